// The records exchanged with the back end are its own declarations, written
// out by the build (contract.gen.ts): a record the back end sends comes as it
// declares it (a nullable field as null), and the optional fields of inputs
// may be left out or sent as null, which both mean absent. This file adds
// only the page's own types.
export type {
  AuthType,
  BackupFile,
  CurrentMetrics,
  EditorPreferences,
  ExternalEditorFile,
  ExternalFileChangedPayload,
  ExternalFileOpenedPayload,
  ExternalFilePayload,
  ExternalFileSyncErrorPayload,
  FileEntry,
  Folder,
  FtpFile,
  GeneratedPassword,
  ImportResult,
  NetworkConnection,
  NetworkInterface,
  OsKind,
  OsSupport,
  PasswordOptions,
  PasswordStrength,
  PortForward,
  PortForwardInput,
  PortForwardStatus,
  ProfileMetadata,
  SSHKeyGenOptions,
  SSHKeyPair,
  Server,
  ServerBackup,
  ServerCredentials,
  ServerInput,
  Service,
  ServiceAction,
  SessionStatus,
  SystemInfo,
  TransferCompletePayload,
  TransferProgressPayload,
  VaultApiKey,
  VaultApiKeyInput,
  VaultCommand,
  VaultCommandInput,
  VaultCredential,
  VaultCredentialInput,
  VaultNote,
  VaultNoteInput,
  VaultProject,
  VaultProjectInput,
  VaultSshRecord,
  VaultSshRecordInput,
} from "./contract.gen";

/** The kinds of forward the form offers; the back end keeps any text. */
export type PortForwardType = "local-to-remote" | "remote-to-local" | "dynamic";

/** Physical pixels of the window's new size (the shell's own event). */
export interface WindowResizedPayload {
  width: number;
  height: number;
}
