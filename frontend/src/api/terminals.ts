import { invoke } from "./bridge";

// SSH sessions; output and the end of a session arrive as events (see events.ts).
/** Answers the new session id. */
export const sshConnect = (serverId: string) => invoke<string>("ssh_connect", { serverId });
export const sshSendInput = (sessionId: string, data: Uint8Array | number[]) =>
  invoke<void>("ssh_send_input", { sessionId, data: Array.from(data) });
export const sshResizeTerminal = (sessionId: string, cols: number, rows: number) =>
  invoke<void>("ssh_resize_terminal", { sessionId, cols, rows });
export const sshDisconnect = (sessionId: string) => invoke<void>("ssh_disconnect", { sessionId });

// The local shell
/** Answers the new session id. */
export const localShellStart = () => invoke<string>("local_shell_start");
export const localShellInput = (sessionId: string, data: string) =>
  invoke<void>("local_shell_input", { sessionId, data });
export const localShellResize = (sessionId: string, cols: number, rows: number) =>
  invoke<void>("local_shell_resize", { sessionId, cols, rows });
export const localShellStop = (sessionId: string) => invoke<void>("local_shell_stop", { sessionId });
