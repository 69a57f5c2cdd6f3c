/// <reference types="vite/client" />
// Holds the front end's commands to the back end's own command table: a key
// the back end does not read, or a missing one, fails here rather than at run
// time with an argument error.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import tableSource from "../../../src/app/command_table.cpp?raw";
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

/**
 * Each command's argument keys, or null when its body reads them itself (not built yet).
 * A body may be a template instantiated for the command (`vault_record<vault::Notes>`).
 */
function parseTable(source: string): Map<string, string[] | null> {
  const table = new Map<string, string[] | null>();
  const entry =
    /\{\s*"([a-z_]+)",\s*CommandKind::\w+,\s*&(command<commands::\w+(?:<[\w:]+>)?((?:\s*,\s*"[^"]*")*)\s*>|commands::\w+)\s*\}/g;
  for (const m of source.matchAll(entry)) {
    const keys = m[2].startsWith("command<") ? [...m[3].matchAll(/"([^"]*)"/g)].map((k) => k[1]) : null;
    table.set(m[1], keys);
  }
  return table;
}

const table = parseTable(tableSource);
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
  it("reads every entry of the table", () => {
    const declared = /static_assert\(kCommands\.size\(\) == (\d+)\)/.exec(tableSource);
    expect(declared).not.toBeNull();
    expect(table.size).toBe(Number(declared![1]));
  });

  it("invokes only names the back end knows", () => {
    const unknown = calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith("plugin:") && !table.has(cmd));
    expect(unknown).toEqual([]);
  });

  const keyed = [...table].filter((e): e is [string, string[]] => e[1] !== null);
  it.each(keyed)("%s sends exactly %j", (cmd, keys) => {
    const sent = calls.filter((c) => c.cmd === cmd);
    expect(sent.length, `no function invokes ${cmd}`).toBeGreaterThan(0);
    for (const c of sent) expect(Object.keys(c.args).sort()).toEqual([...keys].sort());
  });
});
