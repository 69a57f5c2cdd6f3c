import * as api from "../api/vault";
import type { VaultApiKey, VaultCommand, VaultCredential, VaultSshRecord } from "../api/types";
import type { VaultTabType } from "../store/vaultSlice";

export type ItemKind = "credentials" | "ssh" | "apikeys" | "commands";
export type Kind = "notes" | ItemKind;

export type VaultItem = VaultCredential | VaultSshRecord | VaultApiKey | VaultCommand;

interface KindInfo {
  /** The kind in running text: "Failed to load credentials", "No SSH records yet". */
  plural: string;
  /** One record, capitalised: "SSH record deleted", "New API key". */
  singular: string;
  /** The dashboard's kind tab. */
  tabLabel: string;
  /** The list tab's title and the "New Tab" menu entry. */
  listTitle: string;
  listType: VaultTabType;
  menuHint: string;
}

/** Display names by kind: the record's names are not derived from the kind's id. */
export const kinds: Record<Kind, KindInfo> = {
  notes: { plural: "notes", singular: "Note", tabLabel: "Notes", listTitle: "Notes", listType: "notes-list", menuHint: "View all notes" },
  credentials: {
    plural: "credentials",
    singular: "Credential",
    tabLabel: "Credentials",
    listTitle: "Credentials",
    listType: "credentials-list",
    menuHint: "Manage credentials",
  },
  ssh: { plural: "SSH records", singular: "SSH record", tabLabel: "SSH", listTitle: "SSH Records", listType: "ssh-list", menuHint: "SSH connections" },
  apikeys: { plural: "API keys", singular: "API key", tabLabel: "API Keys", listTitle: "API Keys", listType: "apikeys-list", menuHint: "Manage API keys" },
  commands: { plural: "commands", singular: "Command", tabLabel: "Commands", listTitle: "Commands", listType: "commands-list", menuHint: "Shell commands" },
};

export const kindOrder: Kind[] = ["notes", "credentials", "ssh", "apikeys", "commands"];
export const itemKinds: ItemKind[] = ["credentials", "ssh", "apikeys", "commands"];

export function kindOfListTab(type: VaultTabType): Kind | null {
  return kindOrder.find((k) => kinds[k].listType === type) ?? null;
}

/** The back-end calls of each item kind; inputs are checked by the forms that build them. */
export const itemApi: Record<
  ItemKind,
  {
    list: (projectId: string) => Promise<VaultItem[]>;
    create: (input: any) => Promise<unknown>;
    update: (id: string, input: any) => Promise<unknown>;
    remove: (id: string) => Promise<unknown>;
  }
> = {
  credentials: { list: api.listVaultCredentials, create: api.createVaultCredential, update: api.updateVaultCredential, remove: api.deleteVaultCredential },
  ssh: { list: api.listVaultSshRecords, create: api.createVaultSshRecord, update: api.updateVaultSshRecord, remove: api.deleteVaultSshRecord },
  apikeys: { list: api.listVaultApiKeys, create: api.createVaultApiKey, update: api.updateVaultApiKey, remove: api.deleteVaultApiKey },
  commands: { list: api.listVaultCommands, create: api.createVaultCommand, update: api.updateVaultCommand, remove: api.deleteVaultCommand },
};

const text = (v: string | null | undefined) => v ?? "";

/** The second line of a list row. */
export function itemSubtitle(kind: ItemKind, item: VaultItem): string {
  switch (kind) {
    case "credentials": {
      const c = item as VaultCredential;
      return text(c.username) || text(c.url);
    }
    case "ssh": {
      const s = item as VaultSshRecord;
      return `${s.username}@${s.host}:${s.port}`;
    }
    case "apikeys":
      return text((item as VaultApiKey).notes) || "No description";
    case "commands": {
      const c = item as VaultCommand;
      return text(c.description) || c.command;
    }
  }
}

/** Whether the row matches the search text (already lower-cased). */
export function itemMatches(item: VaultItem, query: string): boolean {
  if (!query) return true;
  const r = item as Partial<VaultCredential & VaultSshRecord & VaultCommand> & { title?: string };
  return [r.name, r.title, r.username, r.host, r.command, r.description].some((v) => v?.toLowerCase().includes(query));
}

/** Newest first by the time of the last change. */
export function newestFirst<T extends { updatedAt?: string; createdAt?: string }>(items: T[]): T[] {
  // Each time read once, not at every comparison: lists run to tens of thousands.
  const timed = items.map((item) => ({ item, time: Date.parse(item.updatedAt || item.createdAt || "") || 0 }));
  return timed.sort((a, b) => b.time - a.time).map((t) => t.item);
}
