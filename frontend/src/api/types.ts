// Records exchanged with the back end, with the back end's keys. Optional
// fields the back end writes come back as null, never missing; the optional
// fields of inputs may be left out or sent as null, which both mean absent.
// Each type that mirrors a back-end record is held to it at the end of this file.
import type * as Back from "./contract.gen";

export interface ProfileMetadata {
  id: string;
  displayName: string;
  lastUsedAt: string;
  dbPath: string;
}

/** A file's bytes on the wire: one number from 0 to 255 per byte. */
export type ByteList = number[];

// ---- servers, folders, backups -------------------------------------------

export type AuthType = "password" | "privateKey";

/** "ssh", "ftp" or "ftps" from the server form; stored as free text. */
export type ServerProtocol = string;

/** A saved server; it never carries its secrets (see `ServerCredentials`). */
export interface Server {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authType: AuthType;
  protocol: ServerProtocol;
  usePassiveMode: boolean | null;
  folderId: string | null;
  createdAt: string;
  updatedAt: string;
}

/** On update, an absent password or private key keeps the stored one. */
export interface ServerInput {
  name: string;
  host: string;
  port: number;
  username: string;
  authType: AuthType;
  protocol: ServerProtocol;
  usePassiveMode?: boolean | null;
  password?: string | null;
  privateKey?: string | null;
  folderId?: string | null;
}

/** A secret the server does not have is left out rather than sent as null. */
export interface ServerCredentials {
  password?: string;
  privateKey?: string;
}

export interface Folder {
  id: string;
  name: string;
  parentId: string | null;
  createdAt: string;
  updatedAt: string;
}

/** One server of the servers backup, its secrets still sealed. */
export interface ServerBackup {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authType: string;
  protocol: string;
  usePassiveMode: boolean | null;
  encryptedPassword?: ByteList | null;
  encryptedPrivateKey?: ByteList | null;
  folderId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface ServersBackup {
  version: string;
  appVersion: string;
  exportedAt: string;
  serverCount: number;
  servers: ServerBackup[];
}

export interface ImportResult {
  success: boolean;
  importedCount: number;
  failedCount: number;
  errors: string[];
}

// ---- files ----------------------------------------------------------------

/** A remote (SFTP) or local directory entry. */
export interface FileEntry {
  name: string;
  path: string;
  size: number;
  /** UTC "YYYY-MM-DD HH:MM:SS", or "Unknown". */
  modified: string;
  is_directory: boolean;
  permissions: string;
}

/** An FTP directory entry, taken from the server's listing line as written. */
export interface FtpFile {
  name: string;
  path: string;
  size: number;
  is_directory: boolean;
  /** Month, day and time or year, never parsed as a date. */
  modified: string;
  permissions: string;
}

// ---- external editor ------------------------------------------------------

export interface ExternalEditorFile {
  id: string;
  sessionId: string;
  remotePath: string;
  localTempPath: string;
  /** Seconds since 1970 of the local copy. */
  lastModified: number;
  isSynced: boolean;
  workspaceId: string;
  createdAt: string;
}

export type EditorType = "vscode" | "vscode-insiders" | "sublime" | "atom" | "custom";

export interface EditorPreferences {
  enabled: boolean;
  /** Saved as given; only the `EditorType` values launch anything. */
  editorType: string;
  customCommand: string | null;
  autoSync: boolean;
  cleanupOnClose: boolean;
}

// ---- vault ----------------------------------------------------------------

export interface VaultProject {
  id: string;
  name: string;
  description: string | null;
  icon: string | null;
  color: string | null;
  archived: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface VaultProjectInput {
  name: string;
  description?: string | null;
  icon?: string | null;
  color?: string | null;
}

export interface VaultNote {
  id: string;
  projectId: string;
  title: string;
  content: string | null;
  pinned: boolean;
  createdAt: string;
  updatedAt: string;
}

/** `projectId` is required on update too, though a record never changes project. */
export interface VaultNoteInput {
  projectId: string;
  title: string;
  content?: string | null;
  pinned?: boolean | null;
}

export interface VaultCredential {
  id: string;
  projectId: string;
  name: string;
  username: string | null;
  password: string | null;
  url: string | null;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface VaultCredentialInput {
  projectId: string;
  name: string;
  username?: string | null;
  password?: string | null;
  url?: string | null;
  notes?: string | null;
}

/** The form offers "password", "privatekey" and "both"; the back end keeps any text. */
export type VaultSshAuthType = string;

export interface VaultSshRecord {
  id: string;
  projectId: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authType: VaultSshAuthType;
  password: string | null;
  privateKey: string | null;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface VaultSshRecordInput {
  projectId: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authType: VaultSshAuthType;
  password?: string | null;
  privateKey?: string | null;
  notes?: string | null;
}

export interface VaultApiKey {
  id: string;
  projectId: string;
  name: string;
  keyValue: string;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface VaultApiKeyInput {
  projectId: string;
  name: string;
  keyValue: string;
  notes?: string | null;
}

export interface VaultCommand {
  id: string;
  projectId: string;
  name: string;
  command: string;
  description: string | null;
  shellType: string | null;
  osType: string | null;
  riskLevel: string | null;
  tags: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface VaultCommandInput {
  projectId: string;
  name: string;
  command: string;
  description?: string | null;
  shellType?: string | null;
  osType?: string | null;
  riskLevel?: string | null;
  tags?: string | null;
}

// ---- port forwards and generators -----------------------------------------

export type PortForwardType = "local-to-remote" | "remote-to-local" | "dynamic";
export type PortForwardStatus = "stopped" | "active" | "error";

export interface PortForward {
  id: string;
  name: string;
  type: PortForwardType;
  localPort: number;
  remoteHost: string;
  remotePort: number;
  status: PortForwardStatus;
  autoStart: boolean;
  autoReconnect: boolean;
  bytesTransferred: number;
  errorMessage: string | null;
  createdAt: string;
  serverId: string;
}

/** All seven keys are required by the back end. */
export interface PortForwardInput {
  name: string;
  type: PortForwardType;
  localPort: number;
  remoteHost: string;
  remotePort: number;
  autoStart: boolean;
  autoReconnect: boolean;
}

/** The back end has no defaults: every key must be sent. */
export interface PasswordOptions {
  length: number;
  uppercase: boolean;
  lowercase: boolean;
  numbers: boolean;
  symbols: boolean;
  easyToRead: boolean;
  easyToSay: boolean;
  allCharacters: boolean;
  excludeChars: string;
  minUppercase: number;
  minLowercase: number;
  minNumbers: number;
  minSymbols: number;
}

export type PasswordStrength = "weak" | "fair" | "good" | "strong" | "very-strong";

export interface GeneratedPassword {
  password: string;
  strength: PasswordStrength;
  /** Bits. */
  entropy: number;
}

export interface SSHKeyGenOptions {
  /** "rsa", "ed25519", "ecdsa" or "dsa"; passed on unchecked. */
  keyType: string;
  /** Used only for "rsa". */
  keySize?: number | null;
  comment?: string | null;
  passphrase?: string | null;
}

export interface SSHKeyPair {
  privateKey: string;
  publicKey: string;
  fingerprint: string;
  keyType: string;
  keySize: number | null;
  comment: string | null;
}

// ---- insights -------------------------------------------------------------

export type OsType =
  | { type: "Ubuntu" | "Debian" | "Fedora" | "CentOS" | "RedHat" | "Arch" | "Unsupported" }
  | { type: "Other"; value: string };

export interface NetworkInterface {
  name: string;
  ip_address: string;
  cidr: string;
}

export interface SystemInfo {
  os_version: string;
  cpu_model: string;
  cpu_count: number;
  /** Such as "15.52 GB". */
  total_memory: string;
  total_swap: string;
  kernel_name: string;
  kernel_release: string;
  kernel_version: string;
  architecture: string;
  hostname: string;
  uptime: string;
  boot_time: string;
  logged_in_user: string;
  user_group: string;
  network_interfaces: NetworkInterface[];
}

export interface CurrentMetrics {
  cpu_percent: number;
  memory_percent: number;
  memory_used: number;
  memory_total: number;
  swap_percent: number;
  swap_used: number;
  swap_total: number;
  network_in_rate: number;
  network_out_rate: number;
}

export interface Service {
  name: string;
  load_state: string;
  active_state: string;
  sub_state: string;
  description: string;
}

export type ServiceAction = "start" | "stop" | "restart" | "reload" | "enable" | "disable";

export interface NetworkConnection {
  protocol: string;
  local_address: string;
  remote_address: string;
  state: string;
  process: string;
}

// ---- event payloads -------------------------------------------------------

export interface TransferProgressPayload {
  transfer_id: string;
  /** Whole percent. */
  progress: number;
  bytes_transferred: number;
  total_bytes: number;
  /** Such as "512 B/s" or "1.25 MB/s". */
  speed: string;
}

export interface TransferCompletePayload {
  transfer_id: string;
}

export interface TransferErrorPayload {
  transfer_id: string;
  error: string;
}

export interface ExternalFileOpenedPayload {
  file_id: string;
  workspace_id: string;
}

export interface ExternalFilePayload {
  file_id: string;
}

export interface ExternalFileChangedPayload extends ExternalFilePayload {
  /** Whether the back end uploads this change itself: the automatic-sync value it used for the file. */
  auto_sync?: boolean;
}

export interface ExternalFileSyncErrorPayload {
  file_id: string;
  error: string;
}

/** Physical pixels of the window's new size. */
export interface WindowResizedPayload {
  width: number;
  height: number;
}

// ---- held to the back end's records ----------------------------------------

/** The page's own type for each record the back end's commands send or answer (contract.gen.ts). */
interface PageRecords {
  ProfileMetadata: ProfileMetadata;
  ServerInput: ServerInput;
  Server: Server;
  Folder: Folder;
  FileEntry: FileEntry;
  ExternalEditorFile: ExternalEditorFile;
  EditorPreferences: EditorPreferences;
  BackupFile: ServersBackup;
  ServerBackup: ServerBackup;
  ImportResult: ImportResult;
  SystemInfo: SystemInfo;
  NetworkInterface: NetworkInterface;
  CurrentMetrics: CurrentMetrics;
  Service: Service;
  NetworkConnection: NetworkConnection;
  PasswordOptions: PasswordOptions;
  GeneratedPassword: GeneratedPassword;
  SSHKeyGenOptions: SSHKeyGenOptions;
  SSHKeyPair: SSHKeyPair;
  PortForward: PortForward;
  PortForwardInput: PortForwardInput;
  FtpFile: FtpFile;
  VaultProjectInput: VaultProjectInput;
  VaultProject: VaultProject;
  VaultNoteInput: VaultNoteInput;
  VaultNote: VaultNote;
  VaultCredentialInput: VaultCredentialInput;
  VaultCredential: VaultCredential;
  VaultSshRecordInput: VaultSshRecordInput;
  VaultSshRecord: VaultSshRecord;
  VaultApiKeyInput: VaultApiKeyInput;
  VaultApiKey: VaultApiKey;
  VaultCommandInput: VaultCommandInput;
  VaultCommand: VaultCommand;
}

type OnlyIn<A, B> = Exclude<keyof A, keyof B>;
/** Fields whose page type holds values the back end does not read or write there. */
type OtherTyped<P, B> = { [K in keyof P & keyof B]-?: P[K] extends B[K] ? never : K }[keyof P & keyof B];
/** true, or what differs: the type checker's message names the record and the fields. */
type FieldsMatch<P, B> = [OnlyIn<P, B> | OnlyIn<B, P>] extends [never]
  ? [OtherTyped<P, B>] extends [never]
    ? true
    : { fieldsOfAnotherType: OtherTyped<P, B> }
  : { fieldsOnlyInThePage: OnlyIn<P, B>; fieldsOnlyInTheBackEnd: OnlyIn<B, P> };

type AllMatch<T extends { [N in keyof Back.Records]: true }> = T;
/**
 * Fails to type-check when a type above differs from the back end's record:
 * a field it lacks or adds, or of another type. After a change on either
 * side, `make contract` writes contract.gen.ts anew and this says what to fix.
 */
export type RecordsMatchTheBackEnd = AllMatch<{
  [N in keyof Back.Records]: N extends keyof PageRecords
    ? FieldsMatch<PageRecords[N], Back.Records[N]>
    : "add the page's type for this record to PageRecords in types.ts";
}>;
