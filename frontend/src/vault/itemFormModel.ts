import { portError } from "../components/portCheck";
import type { VaultItem, ItemKind } from "./kinds";

export interface FieldSpec {
  key: string;
  label: string;
  required?: boolean;
  /** Kept out of sight until the master password is given again. */
  secret?: boolean;
  type?: "text" | "number" | "textarea" | "select";
  placeholder?: string;
  hint?: string;
  options?: { value: string; label: string }[];
  /** Shown only while this holds for the values. */
  when?: (values: Record<string, string>) => boolean;
}

const usesPassword = (v: Record<string, string>) => v.authType === "password" || v.authType === "both";
const usesKey = (v: Record<string, string>) => v.authType === "privatekey" || v.authType === "both";

/** The fields of each kind's form. The API-key record keeps no address or expiry, so neither is offered. */
export const formFields: Record<ItemKind, FieldSpec[]> = {
  credentials: [
    { key: "name", label: "Name", required: true },
    { key: "username", label: "Username" },
    { key: "password", label: "Password", secret: true },
    { key: "url", label: "URL" },
  ],
  ssh: [
    { key: "name", label: "Name", required: true },
    { key: "host", label: "Host", required: true },
    { key: "port", label: "Port", required: true, type: "number" },
    { key: "username", label: "Username", required: true },
    {
      key: "authType",
      label: "Auth Type",
      type: "select",
      options: [
        { value: "password", label: "Password" },
        { value: "privatekey", label: "Private Key" },
        { value: "both", label: "Password + Private Key" },
      ],
    },
    { key: "password", label: "Password", secret: true, when: usesPassword },
    {
      key: "privateKey",
      label: "Private Key",
      secret: true,
      type: "textarea",
      placeholder: "-----BEGIN OPENSSH PRIVATE KEY-----",
      hint: "Paste your SSH private key here. It will be encrypted before storage.",
      when: usesKey,
    },
    { key: "notes", label: "Notes", type: "textarea" },
  ],
  apikeys: [
    { key: "name", label: "Name", required: true },
    { key: "keyValue", label: "API Key Value", required: true, secret: true },
    { key: "notes", label: "Notes", type: "textarea", placeholder: "Additional notes about this API key..." },
  ],
  commands: [
    { key: "name", label: "Name", required: true },
    { key: "command", label: "Command", required: true, type: "textarea" },
    { key: "description", label: "Description" },
  ],
};

/** The form's starting values: the edited record's, or a new record's defaults. */
export function initialValues(kind: ItemKind, item?: VaultItem): Record<string, string> {
  const record = (item ?? {}) as unknown as Record<string, unknown>;
  const values: Record<string, string> = {};
  for (const f of formFields[kind]) values[f.key] = record[f.key] == null ? "" : String(record[f.key]);
  if (kind === "ssh" && !item) Object.assign(values, { port: "22", authType: "password" });
  return values;
}

/** The first field that must be filled and is blank, by its label. */
export function missingField(kind: ItemKind, values: Record<string, string>): string | null {
  return formFields[kind].find((f) => f.required && (!f.when || f.when(values)) && values[f.key].trim() === "")?.label ?? null;
}

/** Why a filled-in value cannot be saved, or null; the back end would refuse it only with a raw argument error. */
export function invalidValue(kind: ItemKind, values: Record<string, string>): string | null {
  return kind === "ssh" ? (portError(Number(values.port)) ?? null) : null;
}

/**
 * The record sent. Every field of the kind goes, so the back end's update
 * (which writes every column) keeps what the user did not change; a secret
 * of an auth type not chosen is sent empty so it is not kept by accident.
 */
export function buildInput(kind: ItemKind, projectId: string, values: Record<string, string>): Record<string, unknown> {
  const input: Record<string, unknown> = { projectId };
  for (const f of formFields[kind]) {
    const shown = !f.when || f.when(values);
    input[f.key] = f.type === "number" ? Number(values[f.key]) : shown ? values[f.key] : null;
  }
  return input;
}
