// The server form's state, its rules and the record it sends, apart from the view.
import type { AuthType, Server, ServerInput } from "../api/types";
import { portError } from "../components/portCheck";
import { isFtpProtocol } from "../lib/protocol";

export type FormProtocol = "ssh" | "ftp" | "ftps";

export interface ServerFormState {
  name: string;
  host: string;
  /** NaN while the field is empty; refused on submit. */
  port: number;
  username: string;
  authType: AuthType;
  protocol: FormProtocol;
  usePassiveMode: boolean;
  password: string;
  privateKey: string;
  folderId: string | null;
}

export type ServerFormField = "name" | "host" | "port" | "username" | "password" | "privateKey";
export type ServerFormErrors = Partial<Record<ServerFormField, string>>;

export const defaultPort = (protocol: FormProtocol) => (protocol === "ssh" ? 22 : 21);

function formProtocol(text: string | null | undefined): FormProtocol {
  const p = (text ?? "").toLowerCase();
  return isFtpProtocol(p) ? (p as FormProtocol) : "ssh";
}

export function newServerForm(folderId: string | null = null): ServerFormState {
  return {
    name: "",
    host: "",
    port: 22,
    username: "",
    authType: "password",
    protocol: "ssh",
    usePassiveMode: true,
    password: "",
    privateKey: "",
    folderId,
  };
}

/** The listed server's fields; its secrets are never listed, so they start empty. */
export function editServerForm(server: Server): ServerFormState {
  return {
    name: server.name,
    host: server.host,
    port: server.port,
    username: server.username,
    authType: server.authType,
    protocol: formProtocol(server.protocol),
    usePassiveMode: server.usePassiveMode ?? true,
    password: "",
    privateKey: "",
    folderId: server.folderId ?? null,
  };
}

/** FTP and FTPS carry only passwords, and each protocol brings its usual port. */
export function withProtocol(form: ServerFormState, protocol: FormProtocol): ServerFormState {
  return {
    ...form,
    protocol,
    port: defaultPort(protocol),
    authType: protocol === "ssh" ? form.authType : "password",
  };
}

/**
 * Every failing field at once. `original` is the server being edited: its
 * stored secret may be kept, unless the method changes, since a server that
 * switches method has no stored secret of the new kind to fall back on.
 */
/** A new server, or an edit that changes the kind of secret, has no stored secret to keep. */
export function secretRequired(form: ServerFormState, original?: Server): boolean {
  return !original || original.authType !== form.authType;
}

export function validateServerForm(form: ServerFormState, original?: Server): ServerFormErrors {
  const errors: ServerFormErrors = {};
  if (!form.name.trim()) errors.name = "Name is required";
  if (!form.host.trim()) errors.host = "Host is required";
  const port = portError(form.port);
  if (port) errors.port = port;
  if (!form.username.trim()) errors.username = "Username is required";
  const secretNeeded = secretRequired(form, original);
  if (secretNeeded && form.authType === "password" && form.password === "") {
    errors.password = "Password is required";
  }
  if (secretNeeded && form.authType === "privateKey" && form.privateKey === "") {
    errors.privateKey = "Private key is required";
  }
  return errors;
}

/**
 * The record to send. An empty secret is left out rather than sent empty:
 * the back end keeps the stored secret only when the key is absent.
 */
export function serverFormOutput(form: ServerFormState): ServerInput {
  const out: ServerInput = {
    name: form.name.trim(),
    host: form.host.trim(),
    username: form.username.trim(),
    port: form.port,
    authType: form.authType,
    protocol: form.protocol,
    usePassiveMode: form.usePassiveMode,
    folderId: form.folderId,
  };
  if (form.authType === "password" && form.password !== "") out.password = form.password;
  if (form.authType === "privateKey" && form.privateKey !== "") out.privateKey = form.privateKey;
  return out;
}

/** A listed server as an input record: no secret keys, so update and create leave secrets alone. */
export function serverInputOf(server: Server, changes: Partial<ServerInput> = {}): ServerInput {
  return {
    name: server.name,
    host: server.host,
    port: server.port,
    username: server.username,
    authType: server.authType,
    protocol: server.protocol,
    usePassiveMode: server.usePassiveMode,
    folderId: server.folderId,
    ...changes,
  };
}
