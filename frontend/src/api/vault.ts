import { invoke } from "./bridge";
import type {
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
} from "./types";

// Every create and update answers the stored record as read back. An update
// writes every field, so a field left out of `input` is cleared.

// Projects; deleting one deletes all its items.
export const listVaultProjects = (): Promise<VaultProject[]> => invoke("list_vault_projects");
export const getVaultProject = (id: string): Promise<VaultProject> => invoke("get_vault_project", { id });
export const createVaultProject = (input: VaultProjectInput): Promise<VaultProject> =>
  invoke("create_vault_project", { input });
export const updateVaultProject = (id: string, input: VaultProjectInput): Promise<VaultProject> =>
  invoke("update_vault_project", { id, input });
export const deleteVaultProject = (id: string): Promise<null> => invoke("delete_vault_project", { id });

// Notes
export const listVaultNotes = (projectId: string): Promise<VaultNote[]> =>
  invoke("list_vault_notes", { projectId });
export const getVaultNote = (id: string): Promise<VaultNote> => invoke("get_vault_note", { id });
export const createVaultNote = (input: VaultNoteInput): Promise<VaultNote> =>
  invoke("create_vault_note", { input });
export const updateVaultNote = (id: string, input: VaultNoteInput): Promise<VaultNote> =>
  invoke("update_vault_note", { id, input });
export const deleteVaultNote = (id: string): Promise<null> => invoke("delete_vault_note", { id });

// Credentials
export const listVaultCredentials = (projectId: string): Promise<VaultCredential[]> =>
  invoke("list_vault_credentials", { projectId });
export const createVaultCredential = (input: VaultCredentialInput): Promise<VaultCredential> =>
  invoke("create_vault_credential", { input });
export const updateVaultCredential = (id: string, input: VaultCredentialInput): Promise<VaultCredential> =>
  invoke("update_vault_credential", { id, input });
export const deleteVaultCredential = (id: string): Promise<null> => invoke("delete_vault_credential", { id });

// SSH records
export const listVaultSshRecords = (projectId: string): Promise<VaultSshRecord[]> =>
  invoke("list_vault_ssh_records", { projectId });
export const createVaultSshRecord = (input: VaultSshRecordInput): Promise<VaultSshRecord> =>
  invoke("create_vault_ssh_record", { input });
export const updateVaultSshRecord = (id: string, input: VaultSshRecordInput): Promise<VaultSshRecord> =>
  invoke("update_vault_ssh_record", { id, input });
export const deleteVaultSshRecord = (id: string): Promise<null> => invoke("delete_vault_ssh_record", { id });

// API keys; writing one needs the unlocked profile even with an empty value.
export const listVaultApiKeys = (projectId: string): Promise<VaultApiKey[]> =>
  invoke("list_vault_api_keys", { projectId });
export const createVaultApiKey = (input: VaultApiKeyInput): Promise<VaultApiKey> =>
  invoke("create_vault_api_key", { input });
export const updateVaultApiKey = (id: string, input: VaultApiKeyInput): Promise<VaultApiKey> =>
  invoke("update_vault_api_key", { id, input });
export const deleteVaultApiKey = (id: string): Promise<null> => invoke("delete_vault_api_key", { id });

// Stored shell commands, kept only: the back end never runs them.
export const listVaultCommands = (projectId: string): Promise<VaultCommand[]> =>
  invoke("list_vault_commands", { projectId });
export const createVaultCommand = (input: VaultCommandInput): Promise<VaultCommand> =>
  invoke("create_vault_command", { input });
export const updateVaultCommand = (id: string, input: VaultCommandInput): Promise<VaultCommand> =>
  invoke("update_vault_command", { id, input });
export const deleteVaultCommand = (id: string): Promise<null> => invoke("delete_vault_command", { id });
