/** Why a port cannot be used, or undefined when it can: the server form and the vault's SSH records share it. */
export function portError(port: number): string | undefined {
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? undefined : "Port must be between 1 and 65535";
}
