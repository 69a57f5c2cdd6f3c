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
export const listVaultProjects = () => invoke<VaultProject[]>("list_vault_projects");
export const getVaultProject = (id: string) => invoke<VaultProject>("get_vault_project", { id });
export const createVaultProject = (input: VaultProjectInput) =>
  invoke<VaultProject>("create_vault_project", { input });
export const updateVaultProject = (id: string, input: VaultProjectInput) =>
  invoke<VaultProject>("update_vault_project", { id, input });
export const deleteVaultProject = (id: string) => invoke<void>("delete_vault_project", { id });

// Notes
export const listVaultNotes = (projectId: string) => invoke<VaultNote[]>("list_vault_notes", { projectId });
export const getVaultNote = (id: string) => invoke<VaultNote>("get_vault_note", { id });
export const createVaultNote = (input: VaultNoteInput) => invoke<VaultNote>("create_vault_note", { input });
export const updateVaultNote = (id: string, input: VaultNoteInput) =>
  invoke<VaultNote>("update_vault_note", { id, input });
export const deleteVaultNote = (id: string) => invoke<void>("delete_vault_note", { id });

// Credentials
export const listVaultCredentials = (projectId: string) =>
  invoke<VaultCredential[]>("list_vault_credentials", { projectId });
export const getVaultCredential = (id: string) => invoke<VaultCredential>("get_vault_credential", { id });
export const createVaultCredential = (input: VaultCredentialInput) =>
  invoke<VaultCredential>("create_vault_credential", { input });
export const updateVaultCredential = (id: string, input: VaultCredentialInput) =>
  invoke<VaultCredential>("update_vault_credential", { id, input });
export const deleteVaultCredential = (id: string) => invoke<void>("delete_vault_credential", { id });

// SSH records
export const listVaultSshRecords = (projectId: string) =>
  invoke<VaultSshRecord[]>("list_vault_ssh_records", { projectId });
export const getVaultSshRecord = (id: string) => invoke<VaultSshRecord>("get_vault_ssh_record", { id });
export const createVaultSshRecord = (input: VaultSshRecordInput) =>
  invoke<VaultSshRecord>("create_vault_ssh_record", { input });
export const updateVaultSshRecord = (id: string, input: VaultSshRecordInput) =>
  invoke<VaultSshRecord>("update_vault_ssh_record", { id, input });
export const deleteVaultSshRecord = (id: string) => invoke<void>("delete_vault_ssh_record", { id });

// API keys; writing one needs the unlocked profile even with an empty value.
export const listVaultApiKeys = (projectId: string) =>
  invoke<VaultApiKey[]>("list_vault_api_keys", { projectId });
export const getVaultApiKey = (id: string) => invoke<VaultApiKey>("get_vault_api_key", { id });
export const createVaultApiKey = (input: VaultApiKeyInput) =>
  invoke<VaultApiKey>("create_vault_api_key", { input });
export const updateVaultApiKey = (id: string, input: VaultApiKeyInput) =>
  invoke<VaultApiKey>("update_vault_api_key", { id, input });
export const deleteVaultApiKey = (id: string) => invoke<void>("delete_vault_api_key", { id });

// Stored shell commands, kept only: the back end never runs them.
export const listVaultCommands = (projectId: string) =>
  invoke<VaultCommand[]>("list_vault_commands", { projectId });
export const getVaultCommand = (id: string) => invoke<VaultCommand>("get_vault_command", { id });
export const createVaultCommand = (input: VaultCommandInput) =>
  invoke<VaultCommand>("create_vault_command", { input });
export const updateVaultCommand = (id: string, input: VaultCommandInput) =>
  invoke<VaultCommand>("update_vault_command", { id, input });
export const deleteVaultCommand = (id: string) => invoke<void>("delete_vault_command", { id });
