/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import { connectionEndTexts } from "../api/contract.gen";
import type { FileEntry } from "../api/types";
import {
  childPath,
  fileKind,
  isConnectionLost,
  missingEditorText,
  parseModified,
  pathSegments,
  renamedPath,
  type SortOrder,
  sortEntries,
  startCandidates,
} from "./model";

const entry = (name: string, size: number, modified: string, is_directory = false): FileEntry => ({
  name,
  path: `/d/${name}`,
  size,
  modified,
  is_directory,
  permissions: "644",
});

describe("sortEntries", () => {
  const now = new Date(Date.UTC(2026, 5, 15, 12));
  const entries = [
    entry("b.txt", 300, "2026-01-02 10:00:00"),
    entry("zeta", 4096, "2020-01-01 00:00:00", true),
    entry("A.log", 20, "Mar 03 09:15"),
    entry("c.bin", 1000, "Unknown"),
    entry("alpha", 4096, "2026-03-01 00:00:00", true),
    entry("d.tar", 5, "Dec 24  2019"),
  ];
  it.each<[SortOrder, string[]]>([
    ["name-asc", ["alpha", "zeta", "A.log", "b.txt", "c.bin", "d.tar"]],
    ["name-desc", ["zeta", "alpha", "d.tar", "c.bin", "b.txt", "A.log"]],
    ["size-asc", ["zeta", "alpha", "d.tar", "A.log", "b.txt", "c.bin"]],
    ["size-desc", ["zeta", "alpha", "c.bin", "b.txt", "A.log", "d.tar"]],
    // Both back-end forms on one time line; an unreadable date is the oldest.
    ["date-asc", ["zeta", "alpha", "c.bin", "d.tar", "b.txt", "A.log"]],
    ["date-desc", ["alpha", "zeta", "A.log", "b.txt", "d.tar", "c.bin"]],
  ])("%s keeps directories first", (order, names) => {
    expect(sortEntries(entries, order, now).map((e) => e.name)).toEqual(names);
  });
});

describe("parseModified", () => {
  const now = new Date(Date.UTC(2026, 1, 10, 12));
  it.each<[string, number | null]>([
    ["2026-02-03 04:05:06", Date.UTC(2026, 1, 3, 4, 5, 6)],
    ["Feb 03 04:05", Date.UTC(2026, 1, 3, 4, 5)],
    ["feb  3 04:05", Date.UTC(2026, 1, 3, 4, 5)],
    // A listing's time without a year is never in the future: December was last year.
    ["Dec 24 18:00", Date.UTC(2025, 11, 24, 18)],
    ["Jun 01  2019", Date.UTC(2019, 5, 1)],
    ["Unknown", null],
    ["", null],
    ["2026-13-01 00:00:00", null],
    ["Foo 01 10:00", null],
    ["Feb 03 25:00", null],
    // Forms a loose date parser would take are refused.
    ["2026/02/03", null],
    ["3 February 2026", null],
    ["1700000000", null],
  ])("%j", (text, ms) => {
    expect(parseModified(text, now)).toBe(ms);
  });
});

describe("renamedPath", () => {
  it.each([
    ["/a.txt", "b.txt", "/b.txt"],
    ["/srv/www/a.txt", "b.txt", "/srv/www/b.txt"],
    ["a.txt", "b.txt", "/b.txt"],
    ["C:\\Users\\ada\\a.txt", "b.txt", "C:\\Users\\ada\\b.txt"],
    ["a.txt\\", "b", "a.txt\\b"],
    ["\\a.txt", "b.txt", "b.txt"],
    ["/odd\\name", "new", "/new"],
  ])("%s renamed to %s is %s", (oldPath, name, expected) => {
    expect(renamedPath(oldPath, name)).toBe(expected);
  });
});

describe("childPath", () => {
  it.each<[string, string, string | null]>([
    ["/home/ada", "report.pdf", "/home/ada/report.pdf"],
    ["/", "etc", "/etc"],
    ["/home/ada/", "x", "/home/ada/x"],
    ["/home/ada", "..", null],
    ["/home/ada", ".", null],
    ["/home/ada", "", null],
    ["/home/ada", "../.bashrc", null],
    ["/home/ada", "a/b", null],
    ["/home/ada", "..\\..\\x", null],
    ["/home/ada", "nul\0byte", null],
    ["/home/ada", "..hidden", "/home/ada/..hidden"],
  ])("%s + %j", (dir, name, expected) => {
    expect(childPath(dir, name)).toBe(expected);
  });
});

describe("isConnectionLost", () => {
  it.each([
    ["Session disconnected", true],
    ["SFTP error: Connection lost", true],
    ["Connection reset by peer", true],
    ["connect: Connection refused", true],
    ["write: Broken pipe", true],
    ["Network unreachable", true],
    ["No such file or directory", false],
    ["Permission denied (disconnect)", false],
    ["Directory not empty", false],
    ["File exists", false],
    ["Session not found", false],
    ["", false],
  ])("%j → %s", (text, lost) => {
    expect(isConnectionLost(text)).toBe(lost);
  });

  // Why the back end's connection ended, as its own code words it: every such
  // reason reaches the page inside an operation's failure.
  const endReasons = [...connectionEndTexts];

  it("finds the back end's end reasons", () => {
    expect(endReasons).toEqual(expect.arrayContaining(["the connection was lost", "the connection is closed"]));
  });

  it.each(endReasons)("knows the back end's %j as a lost connection", (reason) => {
    expect(isConnectionLost(`Failed to load remote directory: SSH error: Failed to open channel: ${reason}`)).toBe(true);
    expect(isConnectionLost(`SSH error: ${reason}`)).toBe(true);
  });
});

describe("small rules", () => {
  it("splits the path bar into segments that lead to their prefix", () => {
    expect(pathSegments("/var/log/nginx")).toEqual([
      { name: "var", path: "/var" },
      { name: "log", path: "/var/log" },
      { name: "nginx", path: "/var/log/nginx" },
    ]);
    expect(pathSegments("/")).toEqual([]);
  });

  it.each([
    ["root", ["/root", "~", "/"]],
    ["deploy", ["/home/deploy", "~", "/"]],
    [undefined, []],
  ])("start candidates for %s", (user, expected) => {
    expect(startCandidates(user)).toEqual(expected);
  });

  it.each([
    ["a.PNG", "image"],
    ["x.tar", "archive"],
    ["main.rs", "code"],
    ["app.yml", "config"],
    ["README.md", "text"],
    ["Makefile", "other"],
    [".bashrc", "other"],
  ])("%s is %s", (name, kind) => {
    expect(fileKind({ name, is_directory: false })).toBe(kind);
    expect(fileKind({ name, is_directory: true })).toBe("directory");
  });

  it.each<[string, string | null]>([
    ["EDITOR_NOT_FOUND:vscode", "vscode is not installed or not found in PATH"],
    ["EDITOR_NOT_FOUND", "configured editor is not installed or not found in PATH"],
    ["Failed to open: EDITOR_NOT_FOUND:subl", "subl is not installed or not found in PATH"],
    ["Failed to start editor", null],
  ])("missing editor %j", (error, text) => {
    expect(missingEditorText(error)).toBe(text);
  });
});
