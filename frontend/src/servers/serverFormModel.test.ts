import { describe, expect, it } from "vitest";
import { fieldNumber } from "../components/NumberInput";
import { server } from "./fixtures";
import {
  editServerForm,
  newServerForm,
  type ServerFormState,
  serverFormOutput,
  validateServerForm,
  withProtocol,
} from "./serverFormModel";

const filled = (changes: Partial<ServerFormState> = {}): ServerFormState => ({
  ...newServerForm(),
  name: "Web",
  host: "web.example.com",
  username: "root",
  password: "pw",
  ...changes,
});

describe("validateServerForm", () => {
  const keyServer = server("k", "Keyed", null, { authType: "privateKey" });
  it.each([
    { title: "a complete new server", form: filled(), original: undefined, errors: {} },
    {
      title: "every failing field at once",
      form: { ...newServerForm(), name: "  ", host: " ", port: 0, username: "\t" },
      original: undefined,
      errors: {
        name: "Name is required",
        host: "Host is required",
        port: "Port must be between 1 and 65535",
        username: "Username is required",
        password: "Password is required",
      },
    },
    { title: "port above range", form: filled({ port: 65536 }), original: undefined, errors: { port: "Port must be between 1 and 65535" } },
    { title: "port at the top", form: filled({ port: 65535 }), original: undefined, errors: {} },
    { title: "port field emptied", form: filled({ port: NaN }), original: undefined, errors: { port: "Port must be between 1 and 65535" } },
    { title: "port with a fraction", form: filled({ port: 22.5 }), original: undefined, errors: { port: "Port must be between 1 and 65535" } },
    { title: "new key server without a key", form: filled({ authType: "privateKey" }), original: undefined, errors: { privateKey: "Private key is required" } },
    { title: "a blank password is a password", form: filled({ password: " " }), original: undefined, errors: {} },
    { title: "editing keeps the stored password", form: filled({ password: "" }), original: server("s", "Web"), errors: {} },
    { title: "editing keeps the stored key", form: filled({ authType: "privateKey", password: "" }), original: keyServer, errors: {} },
    {
      title: "editing to a key needs the key",
      form: filled({ authType: "privateKey", password: "" }),
      original: server("s", "Web"),
      errors: { privateKey: "Private key is required" },
    },
    {
      title: "editing to a password needs the password",
      form: filled({ authType: "password", password: "" }),
      original: keyServer,
      errors: { password: "Password is required" },
    },
  ])("$title", ({ form, original, errors }) => {
    expect(validateServerForm(form, original)).toEqual(errors);
  });
});

describe("protocol switching", () => {
  it("FTP brings port 21 and password authentication; SSH again brings 22 and keeps it", () => {
    const ftp = withProtocol(filled({ authType: "privateKey" }), "ftp");
    expect([ftp.port, ftp.authType]).toEqual([21, "password"]);
    const ftps = withProtocol(ftp, "ftps");
    expect([ftps.port, ftps.authType]).toEqual([21, "password"]);
    const ssh = withProtocol(ftps, "ssh");
    expect([ssh.port, ssh.authType]).toEqual([22, "password"]);
  });
});

it.each([
  ["2222", 2222],
  ["", NaN],
  ["  ", NaN],
  ["abc", NaN],
  ["0", 0],
  ["1.5", 1.5],
  ["70000", 70000],
])("number field %j reads as %d", (text, value) => {
  expect(fieldNumber(text)).toBe(value);
});

describe("serverFormOutput", () => {
  it.each([
    { title: "password auth sends the password only", form: filled({ privateKey: "KEY" }), secrets: { password: "pw" } },
    { title: "key auth sends the key only", form: filled({ authType: "privateKey", privateKey: "KEY" }), secrets: { privateKey: "KEY" } },
    { title: "empty secrets are left out", form: filled({ password: "" }), secrets: {} },
  ])("$title", ({ form, secrets }) => {
    const out = serverFormOutput({ ...form, name: "  Web  ", host: " h ", username: " u " });
    expect(out).toEqual({
      name: "Web",
      host: "h",
      username: "u",
      port: 22,
      authType: form.authType,
      protocol: "ssh",
      usePassiveMode: true,
      folderId: null,
      ...secrets,
    });
    // Absent, not null or empty: only an absent key keeps the stored secret.
    if (!("password" in secrets)) expect(out).not.toHaveProperty("password");
    if (!("privateKey" in secrets)) expect(out).not.toHaveProperty("privateKey");
  });
});

it("editing starts from the listed server with empty secrets and filled-in defaults", () => {
  const form = editServerForm(server("s", "Web", "f1", { protocol: "", usePassiveMode: null, port: 2200 }));
  expect(form).toMatchObject({ name: "Web", port: 2200, protocol: "ssh", usePassiveMode: true, password: "", privateKey: "", folderId: "f1" });
});
