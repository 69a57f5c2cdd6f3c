import { invoke } from "./bridge";

// SSH sessions; output and the end of a session arrive as events (see events.ts).
/** Answers the new session id. */
export const sshConnect = (serverId: string): Promise<string> => invoke("ssh_connect", { serverId });
export const sshSendInput = (sessionId: string, data: Uint8Array | number[]): Promise<null> =>
  invoke("ssh_send_input", { sessionId, data: Array.from(data) });
export const sshResizeTerminal = (sessionId: string, cols: number, rows: number): Promise<null> =>
  invoke("ssh_resize_terminal", { sessionId, cols, rows });
export const sshDisconnect = (sessionId: string): Promise<null> => invoke("ssh_disconnect", { sessionId });

// The local shell
/** Answers the new session id. */
export const localShellStart = (): Promise<string> => invoke("local_shell_start");
export const localShellInput = (sessionId: string, data: string): Promise<null> =>
  invoke("local_shell_input", { sessionId, data });
export const localShellResize = (sessionId: string, cols: number, rows: number): Promise<null> =>
  invoke("local_shell_resize", { sessionId, cols, rows });
export const localShellStop = (sessionId: string): Promise<null> => invoke("local_shell_stop", { sessionId });
