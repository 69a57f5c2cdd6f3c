import { invoke } from "./bridge";
import type {
  GeneratedPassword,
  PasswordOptions,
  PortForward,
  PortForwardInput,
  SSHKeyGenOptions,
  SSHKeyPair,
} from "./types";

// Port forwards live in the back end's memory only and send no events: the
// list is polled for their status.
export const portForwardList = (serverId: string): Promise<PortForward[]> =>
  invoke("port_forward_list", { serverId });
/** Creates the forward stopped; `sessionId` is required though unused until a start. */
export const portForwardCreate = (
  sessionId: string,
  serverId: string,
  input: PortForwardInput,
): Promise<PortForward> =>
  invoke("port_forward_create", { sessionId, serverId, input });
/** A running forward keeps its old settings until it is stopped and started again. */
export const portForwardUpdate = (serverId: string, forwardId: string, input: PortForwardInput): Promise<null> =>
  invoke("port_forward_update", { serverId, forwardId, input });
export const portForwardStart = (sessionId: string, serverId: string, forwardId: string): Promise<null> =>
  invoke("port_forward_start", { sessionId, serverId, forwardId });
export const portForwardStop = (serverId: string, forwardId: string): Promise<null> =>
  invoke("port_forward_stop", { serverId, forwardId });
export const portForwardDelete = (serverId: string, forwardId: string): Promise<null> =>
  invoke("port_forward_delete", { serverId, forwardId });

// Generators
export const passwordGenerate = (options: PasswordOptions): Promise<GeneratedPassword> =>
  invoke("password_generate", { options });
export const sshKeygenGenerate = (options: SSHKeyGenOptions): Promise<SSHKeyPair> =>
  invoke("ssh_keygen_generate", { options });
