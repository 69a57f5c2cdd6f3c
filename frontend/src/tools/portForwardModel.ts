import type { PortForwardInput, PortForwardType } from "../api/types";

export const defaultForwardInput: PortForwardInput = {
  name: "",
  type: "local-to-remote",
  localPort: 3000,
  remoteHost: "localhost",
  remotePort: 3000,
  autoStart: false,
  autoReconnect: true,
};

export const forwardTypes: { value: PortForwardType; label: string }[] = [
  { value: "local-to-remote", label: "Local → Remote (Access remote service locally)" },
  { value: "remote-to-local", label: "Remote → Local (Expose local service to remote)" },
  { value: "dynamic", label: "Dynamic (SOCKS proxy)" },
];

const validPort = (port: number) => Number.isInteger(port) && port >= 1 && port <= 65535;

/** The first thing wrong with the form, or null; a dynamic forward has no remote end to check. An emptied port
 * field is NaN, so it fails the range check. */
export function forwardInputError(input: PortForwardInput): string | null {
  if (!input.name.trim()) return "Please enter a profile name";
  if (!validPort(input.localPort)) return "Local port must be between 1 and 65535";
  if (input.type !== "dynamic") {
    if (!validPort(input.remotePort)) return "Remote port must be between 1 and 65535";
    if (!input.remoteHost.trim()) return "Please enter a remote host";
  }
  return null;
}
