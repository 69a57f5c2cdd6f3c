// Holds the front end's commands to the back end's own command table, as the
// build writes it out (contract.gen.ts): a key the back end does not read, or a
// missing one, fails here rather than at run time with an argument error. The
// type checker holds the same for every call written out literally.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { commandTable } from "./contract.gen";
import * as containers from "./containers";
import * as events from "./events";
import * as externalEditor from "./externalEditor";
import * as files from "./files";
import * as ftp from "./ftp";
import * as insights from "./insights";
import * as profiles from "./profiles";
import * as servers from "./servers";
import * as shell from "./shell";
import * as terminals from "./terminals";
import * as tools from "./tools";
import * as vault from "./vault";

const modules = {
  containers, events, externalEditor, files, ftp, insights, profiles, servers, shell, terminals, tools, vault,
};

const table = new Map(commandTable.map((c) => [c.name as string, c.keys]));
/** Commands the back end keeps that nothing in the page calls. */
const notCalled = new Set<string>([
  "check_legacy_db_exists",
  "get_folder",
  "get_servers_in_folder",
  "export_servers",
  "import_servers",
  "write_local_file",
  "delete_local_file",
  "check_editor_installed",
  "cleanup_old_temp_files",
  "cleanup_all_temp_files",
  "get_unsaved_external_files",
  "export_servers_backup",
  "import_servers_backup",
  "read_local_file_bytes",
  "get_vault_credential",
  "get_vault_ssh_record",
  "get_vault_api_key",
  "get_vault_command",
]);
const calls: { cmd: string; args: Record<string, unknown> }[] = [];
const original = window.__ORVANE__;

beforeAll(async () => {
  window.__ORVANE__ = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      return Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => {}),
  };
  // Positional samples are enough: only the keys are compared. A string is
  // also accepted where bytes are expected.
  for (const [moduleName, mod] of Object.entries(modules)) {
    for (const [name, fn] of Object.entries(mod)) {
      if (typeof fn !== "function") continue;
      const sample = Array.from({ length: Math.max(fn.length, 1) }, (_, i) => `${moduleName}.${name}#${i}`);
      await (fn as (...a: unknown[]) => Promise<unknown>)(...sample);
    }
  }
});

afterAll(() => {
  window.__ORVANE__ = original;
});

describe("commands against the back end's table", () => {
  it("lists each command once", () => {
    expect(table.size).toBe(commandTable.length);
    expect([...notCalled].filter((cmd) => !table.has(cmd))).toEqual([]);
  });

  it("invokes only names the back end knows", () => {
    const unknown = calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith("plugin:") && !table.has(cmd));
    expect(unknown).toEqual([]);
  });

  it.each(commandTable.map((c) => [c.name, c.keys] as const))("%s sends exactly %j", (cmd, keys) => {
    expect(keys, `${cmd} reads its arguments outside the command frame`).not.toBeNull();
    const sent = calls.filter((c) => c.cmd === cmd);
    if (notCalled.has(cmd)) expect(sent.length, `${cmd} is called now: take it off the list`).toBe(0);
    else expect(sent.length, `no function invokes ${cmd}`).toBeGreaterThan(0);
    for (const c of sent) expect(Object.keys(c.args).sort()).toEqual([...keys!].sort());
  });
});
