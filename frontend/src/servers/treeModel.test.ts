import { describe, expect, it } from "vitest";
import { folder, server, treeFolders, treeServers } from "./fixtures";
import {
  buildTreeRows,
  canDropOnFolder,
  folderDeleteBlock,
  folderOptions,
  isSelfOrDescendant,
  type TreeRow,
} from "./treeModel";

// "depth:name", folders marked ▾ (open) or ▸ (closed) when they have shown children.
const outline = (rows: TreeRow[]) =>
  rows.map((r) =>
    r.kind === "folder"
      ? `${r.depth}:${r.folder.name}${r.hasChildren ? (r.expanded ? " ▾" : " ▸") : ""}`
      : `${r.depth}:${r.server.name}`,
  );

describe("buildTreeRows", () => {
  it.each([
    {
      title: "collapsed folders first, then top-level servers",
      expanded: [],
      query: "",
      rows: ["0:Backups ▸", "0:Web ▸", "0:bastion", "0:staging"],
    },
    {
      title: "expanded folders list subfolders before servers",
      expanded: ["backups", "web"],
      query: "",
      rows: ["0:Backups ▾", "1:Offsite ▸", "0:Web ▾", "1:Web Old", "1:api", "0:bastion", "0:staging"],
    },
    {
      title: "a blank query is no search",
      expanded: [],
      query: "   ",
      rows: ["0:Backups ▸", "0:Web ▸", "0:bastion", "0:staging"],
    },
    {
      title: "a match two levels down shows its folders, drawn open; username matches too",
      expanded: [],
      query: "prod",
      rows: ["0:Backups ▾", "1:Offsite ▾", "2:prod-db", "0:staging"],
    },
    {
      title: "case is ignored",
      expanded: [],
      query: "PROD-D",
      rows: ["0:Backups ▾", "1:Offsite ▾", "2:prod-db"],
    },
    {
      title: "host matches",
      expanded: [],
      query: "10.0.0",
      rows: ["0:staging"],
    },
    {
      title: "a folder matched by name is reachable through its parent, its servers filtered",
      expanded: [],
      query: "old",
      rows: ["0:Web ▾", "1:Web Old"],
    },
    {
      title: "nothing matches",
      expanded: ["web"],
      query: "zzz",
      rows: [],
    },
  ])("$title", ({ expanded, query, rows }) => {
    expect(outline(buildTreeRows(treeFolders, treeServers, new Set(expanded), query))).toEqual(rows);
  });

  it("keeps records whose folder is gone at the top level", () => {
    const rows = buildTreeRows([folder("a", "A", "missing")], [server("s", "lost", "deleted")], new Set(), "");
    expect(outline(rows)).toEqual(["0:A", "0:lost"]);
  });

  it("ends on a parent cycle written by other means", () => {
    const cyclic = [folder("a", "loop-a", "b"), folder("b", "loop-b", "a")];
    expect(buildTreeRows(cyclic, [], new Set(), "loop")).toEqual([]);
    expect(isSelfOrDescendant(cyclic, "x", "a")).toBe(false);
  });
});

describe("drop rules", () => {
  // A > B > C, and D beside A.
  const folders = [folder("a", "A"), folder("b", "B", "a"), folder("c", "C", "b"), folder("d", "D")];

  it.each([
    { dragged: "a", target: "a", allowed: false },
    { dragged: "a", target: "b", allowed: false },
    { dragged: "a", target: "c", allowed: false },
    { dragged: "a", target: "d", allowed: true },
    { dragged: "c", target: "a", allowed: true },
    { dragged: "b", target: "d", allowed: true },
  ])("folder $dragged onto $target: $allowed", ({ dragged, target, allowed }) => {
    expect(canDropOnFolder(folders, { kind: "folder", id: dragged }, target)).toBe(allowed);
  });

  it("lets a server go into any folder, even one sharing its id", () => {
    expect(canDropOnFolder(folders, { kind: "server", id: "a" }, "c")).toBe(true);
  });
});

describe("folderDeleteBlock", () => {
  const folders = [folder("a", "A"), folder("b", "B", "a"), folder("c", "C", "a"), folder("e", "Empty")];
  it.each([
    { id: "a", servers: [server("s1", "one", "a")], block: 'Cannot delete folder "A" - it contains 1 server(s)' },
    { id: "a", servers: [], block: 'Cannot delete folder "A" - it contains 2 subfolder(s)' },
    // Servers further down are the subfolders' business.
    { id: "e", servers: [server("s1", "one", "b")], block: null },
  ])("$id", ({ id, servers, block }) => {
    expect(folderDeleteBlock(folders.find((f) => f.id === id)!, folders, servers)).toBe(block);
  });
});

it("folderOptions lists folders depth first with indents below the top", () => {
  const labels = folderOptions([folder("a", "A"), folder("z", "Z"), folder("b", "B", "a"), folder("c", "C", "b")]).map(
    (o) => o.label,
  );
  expect(labels).toEqual(["A", "\u00a0\u00a0└─ B", "\u00a0\u00a0\u00a0\u00a0└─ C", "Z"]);
});
