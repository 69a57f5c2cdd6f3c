import { invoke } from "./bridge";

/** Answers the recovery key, the only way to open the container; a null output lets the back end name it. */
export const encryptCommand = (paths: string[], output: string | null): Promise<string> =>
  invoke("encrypt_command", { paths, output });
/** A null output restores into the container's own folder. */
export const decryptCommand = (container: string, output: string | null, recoveryKey: string): Promise<null> =>
  invoke("decrypt_command", { container, output, recoveryKey });
