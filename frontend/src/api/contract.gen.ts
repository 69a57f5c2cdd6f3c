// Written by the build (its orvane_contract tool) from the command table,
// the events and the record declarations. Do not edit: `make contract`
// writes it anew.

// ---- records and enumerations the commands and events carry ----
// As the page receives them where an answer or an event carries them (a
// nullable field comes as null, an omittable one is left out); else as the
// page may send them (a nullable field may be left out).

export interface ProfileMetadata {
  id: string;
  displayName: string;
  lastUsedAt: string;
  dbPath: string;
}

export interface Server {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authType: AuthType;
  protocol: string;
  usePassiveMode: boolean | null;
  folderId: string | null;
  createdAt: string;
  updatedAt: string;
}

export type AuthType = "password" | "privateKey";

export interface Folder {
  id: string;
  name: string;
  parentId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface FileEntry {
  name: string;
  path: string;
  size: number;
  modified: string;
  is_directory: boolean;
  permissions: string;
}

export interface ExternalEditorFile {
  id: string;
  sessionId: string;
  remotePath: string;
  localTempPath: string;
  lastModified: number;
  isSynced: boolean;
  workspaceId: string;
  createdAt: string;
}

export interface EditorPreferences {
  enabled: boolean;
  editorType: string;
  customCommand: string | null;
  autoSync: boolean;
  cleanupOnClose: boolean;
}

export interface BackupFile {
  version: string;
  appVersion: string;
  exportedAt: string;
  serverCount: number;
  servers: ServerBackup[];
}

export interface ServerBackup {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authType: string;
  protocol: string;
  usePassiveMode: boolean | null;
  encryptedPassword?: number[];
  encryptedPrivateKey?: number[];
  folderId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface ImportResult {
  success: boolean;
  importedCount: number;
  failedCount: number;
  errors: string[];
}

export interface OsSupport {
  type: OsKind;
  value?: string;
}

export type OsKind = "Ubuntu" | "Debian" | "Fedora" | "CentOS" | "RedHat" | "Arch" | "Other" | "Unsupported";

export interface SystemInfo {
  os_version: string;
  cpu_model: string;
  cpu_count: number;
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

export interface NetworkInterface {
  name: string;
  ip_address: string;
  cidr: string;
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

export interface NetworkConnection {
  protocol: string;
  local_address: string;
  remote_address: string;
  state: string;
  process: string;
}

export interface GeneratedPassword {
  password: string;
  strength: PasswordStrength;
  entropy: number;
}

export type PasswordStrength = "weak" | "fair" | "good" | "strong" | "very-strong";

export interface SSHKeyPair {
  privateKey: string;
  publicKey: string;
  fingerprint: string;
  keyType: string;
  keySize: number | null;
  comment: string | null;
}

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

export type PortForwardType = "local-to-remote" | "remote-to-local" | "dynamic";

export type PortForwardStatus = "stopped" | "active" | "error";

export interface FtpFile {
  name: string;
  path: string;
  size: number;
  is_directory: boolean;
  modified: string;
  permissions: string;
}

export interface ServerCredentials {
  password?: string;
  privateKey?: string;
}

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

export interface VaultNote {
  id: string;
  projectId: string;
  title: string;
  content: string | null;
  pinned: boolean;
  createdAt: string;
  updatedAt: string;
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

export interface VaultSshRecord {
  id: string;
  projectId: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authType: string;
  password: string | null;
  privateKey: string | null;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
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

export interface TransferProgressPayload {
  bytes_transferred: number;
  progress: number;
  speed: string;
  total_bytes: number;
  transfer_id: string;
}

export interface TransferCompletePayload {
  transfer_id: string;
}

export interface ExternalFileOpenedPayload {
  file_id: string;
  workspace_id: string;
}

export interface ExternalFileChangedPayload {
  file_id: string;
  auto_sync: boolean;
}

export interface ExternalFilePayload {
  file_id: string;
}

export interface ExternalFileSyncErrorPayload {
  file_id: string;
  error: string;
}

export interface WindowResizedPayload {
  width: number;
  height: number;
}

export type SessionStatus = "disconnected";

export interface ServerInput {
  name: string;
  host: string;
  port: number;
  username: string;
  authType: AuthType;
  protocol: string;
  usePassiveMode?: boolean | null;
  password?: string | null;
  privateKey?: string | null;
  folderId?: string | null;
}

export type ServiceAction = "start" | "stop" | "restart" | "reload" | "enable" | "disable";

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

export interface SSHKeyGenOptions {
  keyType: string;
  keySize?: number | null;
  comment?: string | null;
  passphrase?: string | null;
}

export interface PortForwardInput {
  name: string;
  type: PortForwardType;
  localPort: number;
  remoteHost: string;
  remotePort: number;
  autoStart: boolean;
  autoReconnect: boolean;
}

export interface VaultProjectInput {
  name: string;
  description?: string | null;
  icon?: string | null;
  color?: string | null;
}

export interface VaultNoteInput {
  projectId: string;
  title: string;
  content?: string | null;
  pinned?: boolean | null;
}

export interface VaultCredentialInput {
  projectId: string;
  name: string;
  username?: string | null;
  password?: string | null;
  url?: string | null;
  notes?: string | null;
}

export interface VaultSshRecordInput {
  projectId: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authType: string;
  password?: string | null;
  privateKey?: string | null;
  notes?: string | null;
}

export interface VaultApiKeyInput {
  projectId: string;
  name: string;
  keyValue: string;
  notes?: string | null;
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

/** Every record above, by its name. */
export interface Records {
  ProfileMetadata: ProfileMetadata;
  Server: Server;
  Folder: Folder;
  FileEntry: FileEntry;
  ExternalEditorFile: ExternalEditorFile;
  EditorPreferences: EditorPreferences;
  BackupFile: BackupFile;
  ServerBackup: ServerBackup;
  ImportResult: ImportResult;
  OsSupport: OsSupport;
  SystemInfo: SystemInfo;
  NetworkInterface: NetworkInterface;
  CurrentMetrics: CurrentMetrics;
  Service: Service;
  NetworkConnection: NetworkConnection;
  GeneratedPassword: GeneratedPassword;
  SSHKeyPair: SSHKeyPair;
  PortForward: PortForward;
  FtpFile: FtpFile;
  ServerCredentials: ServerCredentials;
  VaultProject: VaultProject;
  VaultNote: VaultNote;
  VaultCredential: VaultCredential;
  VaultSshRecord: VaultSshRecord;
  VaultApiKey: VaultApiKey;
  VaultCommand: VaultCommand;
  TransferProgressPayload: TransferProgressPayload;
  TransferCompletePayload: TransferCompletePayload;
  ExternalFileOpenedPayload: ExternalFileOpenedPayload;
  ExternalFileChangedPayload: ExternalFileChangedPayload;
  ExternalFilePayload: ExternalFilePayload;
  ExternalFileSyncErrorPayload: ExternalFileSyncErrorPayload;
  WindowResizedPayload: WindowResizedPayload;
  ServerInput: ServerInput;
  PasswordOptions: PasswordOptions;
  SSHKeyGenOptions: SSHKeyGenOptions;
  PortForwardInput: PortForwardInput;
  VaultProjectInput: VaultProjectInput;
  VaultNoteInput: VaultNoteInput;
  VaultCredentialInput: VaultCredentialInput;
  VaultSshRecordInput: VaultSshRecordInput;
  VaultApiKeyInput: VaultApiKeyInput;
  VaultCommandInput: VaultCommandInput;
}

// ---- commands ----

/** The arguments each command reads, by key (a null value is absent). */
export interface CommandArgs {
  check_setup_needed: Record<string, never>;
  check_legacy_db_exists: Record<string, never>;
  get_profiles: Record<string, never>;
  create_profile: { displayName: string; password: string; migrateLegacy: boolean };
  load_profile: { id: string };
  delete_profile: { id: string };
  authenticate: { password: string };
  logout: Record<string, never>;
  reset_database: Record<string, never>;
  create_server: { server: ServerInput };
  list_servers: Record<string, never>;
  get_server: { id: string };
  update_server: { id: string; server: ServerInput };
  delete_server: { id: string };
  create_folder: { name: string; parentId: string | null };
  list_folders: Record<string, never>;
  get_folder: { id: string };
  rename_folder: { id: string; newName: string };
  move_folder: { id: string; newParentId: string | null };
  delete_folder: { id: string; moveServersTo: string | null };
  move_server_to_folder: { serverId: string; folderId: string | null };
  get_servers_in_folder: { folderId: string | null; recursive: boolean };
  export_servers: { serverIds: string[] };
  import_servers: { jsonData: string; targetFolderId: string | null };
  ssh_connect: { serverId: string };
  ssh_send_input: { sessionId: string; data: number[] | Uint8Array };
  ssh_resize_terminal: { sessionId: string; cols: number; rows: number };
  ssh_disconnect: { sessionId: string };
  sftp_list_directory: { sessionId: string; path: string };
  sftp_download_file: { sessionId: string; remotePath: string; localPath: string; transferId: string };
  sftp_upload_dir: { sessionId: string; localDir: string; remoteDir: string };
  sftp_download_dir: { sessionId: string; remoteDir: string; localDir: string };
  sftp_upload_file: { sessionId: string; localPath: string; remotePath: string; transferId: string };
  sftp_create_folder: { sessionId: string; path: string };
  sftp_delete: { sessionId: string; path: string; isDirectory: boolean };
  sftp_rename: { sessionId: string; oldPath: string; newPath: string };
  get_local_directory: { path: string };
  get_home_directory: Record<string, never>;
  read_remote_file: { sessionId: string; path: string };
  write_local_file: { path: string; content: unknown };
  write_remote_file: { sessionId: string; path: string; content: string };
  delete_local_file: { path: string };
  delete_local_files: { paths: string[] };
  create_local_folder: { path: string };
  rename_local_file: { oldPath: string; newPath: string };
  local_shell_start: Record<string, never>;
  local_shell_input: { sessionId: string; data: string };
  local_shell_resize: { sessionId: string; cols: number; rows: number };
  local_shell_stop: { sessionId: string };
  open_in_external_editor: { sessionId: string; remotePath: string; workspaceId: string };
  sync_external_file: { fileId: string };
  close_external_file: { fileId: string; cleanup: boolean };
  get_external_file: { fileId: string };
  list_external_files: { workspaceId: string };
  check_editor_installed: { editorType: string };
  get_editor_preferences: Record<string, never>;
  save_editor_preferences: { preferences: EditorPreferences };
  cleanup_old_temp_files: Record<string, never>;
  cleanup_all_temp_files: Record<string, never>;
  get_unsaved_external_files: Record<string, never>;
  export_full_backup: Record<string, never>;
  import_full_backup: { folderPath: string };
  export_servers_backup: Record<string, never>;
  import_servers_backup: { backupData: BackupFile };
  insights_check_os_support: { sessionId: string };
  insights_get_system_info: { sessionId: string };
  insights_get_current_metrics: { sessionId: string };
  insights_list_services: { sessionId: string };
  insights_execute_service_action: { sessionId: string; action: ServiceAction; serviceName: string };
  insights_list_network_connections: { sessionId: string };
  password_generate: { options: PasswordOptions };
  ssh_keygen_generate: { options: SSHKeyGenOptions };
  port_forward_list: { serverId: string };
  port_forward_create: { sessionId: string; serverId: string; input: PortForwardInput };
  port_forward_start: { sessionId: string; serverId: string; forwardId: string };
  port_forward_stop: { serverId: string; forwardId: string };
  port_forward_delete: { serverId: string; forwardId: string };
  port_forward_update: { serverId: string; forwardId: string; input: PortForwardInput };
  ftp_connect: { sessionId: string; serverId: string };
  ftp_list_directory: { sessionId: string; path: string };
  ftp_download_file: { sessionId: string; remotePath: string; localPath: string | null };
  ftp_upload_file: { sessionId: string; remotePath: string; content: number[] | Uint8Array | null; localPath: string | null };
  ftp_delete_file: { sessionId: string; path: string };
  ftp_delete_directory: { sessionId: string; path: string };
  ftp_create_directory: { sessionId: string; path: string };
  ftp_rename: { sessionId: string; from: string; to: string };
  ftp_disconnect: { sessionId: string };
  read_local_file_bytes: { path: string };
  open_url: { url: string };
  get_server_credentials: { serverId: string };
  encrypt_command: { paths: string[]; output: string | null };
  decrypt_command: { container: string; output: string | null; recoveryKey: string };
  create_vault_project: { input: VaultProjectInput };
  update_vault_project: { id: string; input: VaultProjectInput };
  list_vault_projects: Record<string, never>;
  get_vault_project: { id: string };
  delete_vault_project: { id: string };
  verify_master_password: { password: string };
  create_vault_note: { input: VaultNoteInput };
  update_vault_note: { id: string; input: VaultNoteInput };
  list_vault_notes: { projectId: string };
  get_vault_note: { id: string };
  delete_vault_note: { id: string };
  create_vault_credential: { input: VaultCredentialInput };
  update_vault_credential: { id: string; input: VaultCredentialInput };
  list_vault_credentials: { projectId: string };
  get_vault_credential: { id: string };
  delete_vault_credential: { id: string };
  create_vault_ssh_record: { input: VaultSshRecordInput };
  update_vault_ssh_record: { id: string; input: VaultSshRecordInput };
  list_vault_ssh_records: { projectId: string };
  get_vault_ssh_record: { id: string };
  delete_vault_ssh_record: { id: string };
  create_vault_api_key: { input: VaultApiKeyInput };
  update_vault_api_key: { id: string; input: VaultApiKeyInput };
  list_vault_api_keys: { projectId: string };
  get_vault_api_key: { id: string };
  delete_vault_api_key: { id: string };
  create_vault_command: { input: VaultCommandInput };
  update_vault_command: { id: string; input: VaultCommandInput };
  list_vault_commands: { projectId: string };
  get_vault_command: { id: string };
  delete_vault_command: { id: string };
}

/** What each command answers; one that answers nothing answers null. */
export interface CommandAnswers {
  check_setup_needed: boolean;
  check_legacy_db_exists: boolean;
  get_profiles: ProfileMetadata[];
  create_profile: ProfileMetadata;
  load_profile: null;
  delete_profile: null;
  authenticate: boolean;
  logout: null;
  reset_database: null;
  create_server: Server;
  list_servers: Server[];
  get_server: Server;
  update_server: Server;
  delete_server: null;
  create_folder: Folder;
  list_folders: Folder[];
  get_folder: Folder;
  rename_folder: null;
  move_folder: null;
  delete_folder: null;
  move_server_to_folder: null;
  get_servers_in_folder: string[];
  export_servers: string;
  import_servers: Server[];
  ssh_connect: string;
  ssh_send_input: null;
  ssh_resize_terminal: null;
  ssh_disconnect: null;
  sftp_list_directory: FileEntry[];
  sftp_download_file: null;
  sftp_upload_dir: null;
  sftp_download_dir: null;
  sftp_upload_file: null;
  sftp_create_folder: null;
  sftp_delete: null;
  sftp_rename: null;
  get_local_directory: FileEntry[];
  get_home_directory: string;
  read_remote_file: string;
  write_local_file: null;
  write_remote_file: null;
  delete_local_file: null;
  delete_local_files: null;
  create_local_folder: null;
  rename_local_file: null;
  local_shell_start: string;
  local_shell_input: null;
  local_shell_resize: null;
  local_shell_stop: null;
  open_in_external_editor: ExternalEditorFile;
  sync_external_file: null;
  close_external_file: null;
  get_external_file: ExternalEditorFile | null;
  list_external_files: ExternalEditorFile[];
  check_editor_installed: boolean;
  get_editor_preferences: EditorPreferences;
  save_editor_preferences: null;
  cleanup_old_temp_files: number;
  cleanup_all_temp_files: number;
  get_unsaved_external_files: ExternalEditorFile[];
  export_full_backup: string;
  import_full_backup: string;
  export_servers_backup: BackupFile;
  import_servers_backup: ImportResult;
  insights_check_os_support: OsSupport;
  insights_get_system_info: SystemInfo;
  insights_get_current_metrics: CurrentMetrics;
  insights_list_services: Service[];
  insights_execute_service_action: null;
  insights_list_network_connections: NetworkConnection[];
  password_generate: GeneratedPassword;
  ssh_keygen_generate: SSHKeyPair;
  port_forward_list: PortForward[];
  port_forward_create: PortForward;
  port_forward_start: null;
  port_forward_stop: null;
  port_forward_delete: null;
  port_forward_update: null;
  ftp_connect: null;
  ftp_list_directory: FtpFile[];
  ftp_download_file: Uint8Array | null;
  ftp_upload_file: null;
  ftp_delete_file: null;
  ftp_delete_directory: null;
  ftp_create_directory: null;
  ftp_rename: null;
  ftp_disconnect: null;
  read_local_file_bytes: Uint8Array;
  open_url: null;
  get_server_credentials: ServerCredentials;
  encrypt_command: string;
  decrypt_command: null;
  create_vault_project: VaultProject;
  update_vault_project: VaultProject;
  list_vault_projects: VaultProject[];
  get_vault_project: VaultProject;
  delete_vault_project: null;
  verify_master_password: boolean;
  create_vault_note: VaultNote;
  update_vault_note: VaultNote;
  list_vault_notes: VaultNote[];
  get_vault_note: VaultNote;
  delete_vault_note: null;
  create_vault_credential: VaultCredential;
  update_vault_credential: VaultCredential;
  list_vault_credentials: VaultCredential[];
  get_vault_credential: VaultCredential;
  delete_vault_credential: null;
  create_vault_ssh_record: VaultSshRecord;
  update_vault_ssh_record: VaultSshRecord;
  list_vault_ssh_records: VaultSshRecord[];
  get_vault_ssh_record: VaultSshRecord;
  delete_vault_ssh_record: null;
  create_vault_api_key: VaultApiKey;
  update_vault_api_key: VaultApiKey;
  list_vault_api_keys: VaultApiKey[];
  get_vault_api_key: VaultApiKey;
  delete_vault_api_key: null;
  create_vault_command: VaultCommand;
  update_vault_command: VaultCommand;
  list_vault_commands: VaultCommand[];
  get_vault_command: VaultCommand;
  delete_vault_command: null;
}

export type CommandName = keyof CommandArgs;

export interface CommandInfo {
  name: CommandName;
  kind: "task" | "synchronous";
  /** The argument keys, or null when the body reads its arguments itself. */
  keys: readonly string[] | null;
}

/** The table in the order the back end compares names. */
export const commandTable: readonly CommandInfo[] = [
  { name: "check_setup_needed", kind: "task", keys: [] },
  { name: "check_legacy_db_exists", kind: "task", keys: [] },
  { name: "get_profiles", kind: "task", keys: [] },
  { name: "create_profile", kind: "task", keys: ["displayName", "password", "migrateLegacy"] },
  { name: "load_profile", kind: "task", keys: ["id"] },
  { name: "delete_profile", kind: "task", keys: ["id"] },
  { name: "authenticate", kind: "task", keys: ["password"] },
  { name: "logout", kind: "task", keys: [] },
  { name: "reset_database", kind: "task", keys: [] },
  { name: "create_server", kind: "task", keys: ["server"] },
  { name: "list_servers", kind: "task", keys: [] },
  { name: "get_server", kind: "task", keys: ["id"] },
  { name: "update_server", kind: "task", keys: ["id", "server"] },
  { name: "delete_server", kind: "task", keys: ["id"] },
  { name: "create_folder", kind: "task", keys: ["name", "parentId"] },
  { name: "list_folders", kind: "task", keys: [] },
  { name: "get_folder", kind: "task", keys: ["id"] },
  { name: "rename_folder", kind: "task", keys: ["id", "newName"] },
  { name: "move_folder", kind: "task", keys: ["id", "newParentId"] },
  { name: "delete_folder", kind: "task", keys: ["id", "moveServersTo"] },
  { name: "move_server_to_folder", kind: "task", keys: ["serverId", "folderId"] },
  { name: "get_servers_in_folder", kind: "task", keys: ["folderId", "recursive"] },
  { name: "export_servers", kind: "task", keys: ["serverIds"] },
  { name: "import_servers", kind: "task", keys: ["jsonData", "targetFolderId"] },
  { name: "ssh_connect", kind: "task", keys: ["serverId"] },
  { name: "ssh_send_input", kind: "task", keys: ["sessionId", "data"] },
  { name: "ssh_resize_terminal", kind: "task", keys: ["sessionId", "cols", "rows"] },
  { name: "ssh_disconnect", kind: "task", keys: ["sessionId"] },
  { name: "sftp_list_directory", kind: "task", keys: ["sessionId", "path"] },
  { name: "sftp_download_file", kind: "task", keys: ["sessionId", "remotePath", "localPath", "transferId"] },
  { name: "sftp_upload_dir", kind: "task", keys: ["sessionId", "localDir", "remoteDir"] },
  { name: "sftp_download_dir", kind: "task", keys: ["sessionId", "remoteDir", "localDir"] },
  { name: "sftp_upload_file", kind: "task", keys: ["sessionId", "localPath", "remotePath", "transferId"] },
  { name: "sftp_create_folder", kind: "task", keys: ["sessionId", "path"] },
  { name: "sftp_delete", kind: "task", keys: ["sessionId", "path", "isDirectory"] },
  { name: "sftp_rename", kind: "task", keys: ["sessionId", "oldPath", "newPath"] },
  { name: "get_local_directory", kind: "task", keys: ["path"] },
  { name: "get_home_directory", kind: "task", keys: [] },
  { name: "read_remote_file", kind: "task", keys: ["sessionId", "path"] },
  { name: "write_local_file", kind: "task", keys: ["path", "content"] },
  { name: "write_remote_file", kind: "task", keys: ["sessionId", "path", "content"] },
  { name: "delete_local_file", kind: "task", keys: ["path"] },
  { name: "delete_local_files", kind: "task", keys: ["paths"] },
  { name: "create_local_folder", kind: "task", keys: ["path"] },
  { name: "rename_local_file", kind: "task", keys: ["oldPath", "newPath"] },
  { name: "local_shell_start", kind: "task", keys: [] },
  { name: "local_shell_input", kind: "task", keys: ["sessionId", "data"] },
  { name: "local_shell_resize", kind: "task", keys: ["sessionId", "cols", "rows"] },
  { name: "local_shell_stop", kind: "task", keys: ["sessionId"] },
  { name: "open_in_external_editor", kind: "task", keys: ["sessionId", "remotePath", "workspaceId"] },
  { name: "sync_external_file", kind: "task", keys: ["fileId"] },
  { name: "close_external_file", kind: "task", keys: ["fileId", "cleanup"] },
  { name: "get_external_file", kind: "task", keys: ["fileId"] },
  { name: "list_external_files", kind: "task", keys: ["workspaceId"] },
  { name: "check_editor_installed", kind: "task", keys: ["editorType"] },
  { name: "get_editor_preferences", kind: "task", keys: [] },
  { name: "save_editor_preferences", kind: "task", keys: ["preferences"] },
  { name: "cleanup_old_temp_files", kind: "task", keys: [] },
  { name: "cleanup_all_temp_files", kind: "task", keys: [] },
  { name: "get_unsaved_external_files", kind: "task", keys: [] },
  { name: "export_full_backup", kind: "task", keys: [] },
  { name: "import_full_backup", kind: "task", keys: ["folderPath"] },
  { name: "export_servers_backup", kind: "task", keys: [] },
  { name: "import_servers_backup", kind: "task", keys: ["backupData"] },
  { name: "insights_check_os_support", kind: "task", keys: ["sessionId"] },
  { name: "insights_get_system_info", kind: "task", keys: ["sessionId"] },
  { name: "insights_get_current_metrics", kind: "task", keys: ["sessionId"] },
  { name: "insights_list_services", kind: "task", keys: ["sessionId"] },
  { name: "insights_execute_service_action", kind: "task", keys: ["sessionId", "action", "serviceName"] },
  { name: "insights_list_network_connections", kind: "task", keys: ["sessionId"] },
  { name: "password_generate", kind: "synchronous", keys: ["options"] },
  { name: "ssh_keygen_generate", kind: "task", keys: ["options"] },
  { name: "port_forward_list", kind: "synchronous", keys: ["serverId"] },
  { name: "port_forward_create", kind: "synchronous", keys: ["sessionId", "serverId", "input"] },
  { name: "port_forward_start", kind: "task", keys: ["sessionId", "serverId", "forwardId"] },
  { name: "port_forward_stop", kind: "synchronous", keys: ["serverId", "forwardId"] },
  { name: "port_forward_delete", kind: "synchronous", keys: ["serverId", "forwardId"] },
  { name: "port_forward_update", kind: "synchronous", keys: ["serverId", "forwardId", "input"] },
  { name: "ftp_connect", kind: "task", keys: ["sessionId", "serverId"] },
  { name: "ftp_list_directory", kind: "task", keys: ["sessionId", "path"] },
  { name: "ftp_download_file", kind: "task", keys: ["sessionId", "remotePath", "localPath"] },
  { name: "ftp_upload_file", kind: "task", keys: ["sessionId", "remotePath", "content", "localPath"] },
  { name: "ftp_delete_file", kind: "task", keys: ["sessionId", "path"] },
  { name: "ftp_delete_directory", kind: "task", keys: ["sessionId", "path"] },
  { name: "ftp_create_directory", kind: "task", keys: ["sessionId", "path"] },
  { name: "ftp_rename", kind: "task", keys: ["sessionId", "from", "to"] },
  { name: "ftp_disconnect", kind: "task", keys: ["sessionId"] },
  { name: "read_local_file_bytes", kind: "task", keys: ["path"] },
  { name: "open_url", kind: "task", keys: ["url"] },
  { name: "get_server_credentials", kind: "task", keys: ["serverId"] },
  { name: "encrypt_command", kind: "task", keys: ["paths", "output"] },
  { name: "decrypt_command", kind: "task", keys: ["container", "output", "recoveryKey"] },
  { name: "create_vault_project", kind: "task", keys: ["input"] },
  { name: "update_vault_project", kind: "task", keys: ["id", "input"] },
  { name: "list_vault_projects", kind: "task", keys: [] },
  { name: "get_vault_project", kind: "task", keys: ["id"] },
  { name: "delete_vault_project", kind: "task", keys: ["id"] },
  { name: "verify_master_password", kind: "task", keys: ["password"] },
  { name: "create_vault_note", kind: "task", keys: ["input"] },
  { name: "update_vault_note", kind: "task", keys: ["id", "input"] },
  { name: "list_vault_notes", kind: "task", keys: ["projectId"] },
  { name: "get_vault_note", kind: "task", keys: ["id"] },
  { name: "delete_vault_note", kind: "task", keys: ["id"] },
  { name: "create_vault_credential", kind: "task", keys: ["input"] },
  { name: "update_vault_credential", kind: "task", keys: ["id", "input"] },
  { name: "list_vault_credentials", kind: "task", keys: ["projectId"] },
  { name: "get_vault_credential", kind: "task", keys: ["id"] },
  { name: "delete_vault_credential", kind: "task", keys: ["id"] },
  { name: "create_vault_ssh_record", kind: "task", keys: ["input"] },
  { name: "update_vault_ssh_record", kind: "task", keys: ["id", "input"] },
  { name: "list_vault_ssh_records", kind: "task", keys: ["projectId"] },
  { name: "get_vault_ssh_record", kind: "task", keys: ["id"] },
  { name: "delete_vault_ssh_record", kind: "task", keys: ["id"] },
  { name: "create_vault_api_key", kind: "task", keys: ["input"] },
  { name: "update_vault_api_key", kind: "task", keys: ["id", "input"] },
  { name: "list_vault_api_keys", kind: "task", keys: ["projectId"] },
  { name: "get_vault_api_key", kind: "task", keys: ["id"] },
  { name: "delete_vault_api_key", kind: "task", keys: ["id"] },
  { name: "create_vault_command", kind: "task", keys: ["input"] },
  { name: "update_vault_command", kind: "task", keys: ["id", "input"] },
  { name: "list_vault_commands", kind: "task", keys: ["projectId"] },
  { name: "get_vault_command", kind: "task", keys: ["id"] },
  { name: "delete_vault_command", kind: "task", keys: ["id"] },
];

// ---- events ----

/** The payload of each event the back end sends, by its name; `${string}`
 * stands for the part that varies (a session's id). */
export interface EventPayloads {
  "transfer-progress": TransferProgressPayload;
  "transfer-complete": TransferCompletePayload;
  "external-file-opened": ExternalFileOpenedPayload;
  "external-file-changed": ExternalFileChangedPayload;
  "external-file-synced": ExternalFilePayload;
  "external-file-sync-error": ExternalFileSyncErrorPayload;
  [name: `local-shell-output-${string}`]: string;
  "window:resized": WindowResizedPayload;
  [name: `ssh-output-${string}`]: number[] | Uint8Array;
  [name: `ssh-status-${string}`]: SessionStatus;
}

export type EventName = keyof EventPayloads;

// ---- texts ----

/** How the back end words a connection's end. */
export const connectionEndTexts = [
  "the connection was lost",
  "the server stopped answering",
  "the connection was idle too long",
  "the connection was closed",
  "the connection is closed",
] as const;
