import { describe, expect, it } from "vitest";
import { missingFolders, refusals } from "./check-imports.mjs";

describe("the import rule", () => {
  it.each([
    ["servers/Sidebar.tsx", 'import { x } from "../workspaces/actions";', ['feature "servers/" imports feature "workspaces/"']],
    ["workspaces/View.tsx", 'import "../terminal/terminal.css";', ['feature "workspaces/" imports feature "terminal/"']],
    ["servers/Tree.test.tsx", 'vi.mock("../workspaces/actions", () => ({}));', ['feature "servers/" imports feature "workspaces/"']],
    ["frame/NavBar.tsx", 'const v = await import("../settings/SettingsModal");', ['feature "frame/" imports feature "settings/"']],
    ["auth/Login.tsx", 'export { x } from "../MainView";', ['feature "auth/" imports the root']],
    ["components/Modal.tsx", 'import { x } from "../auth/LockScreen";', ['shared folder "components/" imports feature "auth/"']],
    ["store/appStore.ts", 'import { App } from "../App";', ['shared folder "store/" imports the root']],
    ["newthing/View.tsx", 'import { x } from "../api";', ['folder "newthing/" is neither a feature nor shared']],
    ["servers/Sidebar.tsx", 'import { x } from "./ServerTree";\nimport { y } from "../api";\nimport { z } from "../store/appStore";', []],
    ["terminal/View.tsx", 'import { Terminal } from "@xterm/xterm";\nimport "./terminal.css";\nimport { k } from "../components/keymap";', []],
    ["MainView.tsx", 'import { Sidebar } from "./servers/Sidebar";\nimport { W } from "./workspaces/WorkspaceArea";', []],
  ])("%s: %s", (file, text, expected) => {
    const found = refusals(file, text);
    expect(found).toHaveLength(expected.length);
    expected.forEach((why, i) => expect(found[i]).toContain(why));
    for (const line of found) expect(line.startsWith(`${file}: `)).toBe(true);
  });
});

describe("the lists of folders", () => {
  const all = ["auth", "servers", "workspaces", "terminal", "settings", "frame", "vault", "editor", "tools",
    "insights", "containers", "files", "activity", "api", "store", "components", "lib", "styles", "test"];

  it.each([
    ["every listed folder present", all, []],
    ["a feature gone", all.filter((name) => name !== "vault"), ["vault"]],
    ["a shared folder gone", all.filter((name) => name !== "lib"), ["lib"]],
  ])("%s", (_, folders, expected) => {
    expect(missingFolders(folders)).toEqual(expected);
  });
});
