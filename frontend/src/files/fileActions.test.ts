import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { bridgeFor, entry, restorePanes, tabParts, type Tree } from "./fileFixtures";
import { logTexts, resetStore, server, toastTexts } from "../test/workspaceFixtures";
import { fileActions } from "./fileActions";

beforeEach(() => {
  resetStore([server("srv", "web")]);
  useAppStore.setState({ transfers: [] });
  restorePanes("/home/deploy", "/home/ada");
});

/** The actions of tab "t" on session "s-t", its panes at /home/deploy and /home/ada. */
function actions(protocol?: string) {
  const parts = tabParts(protocol);
  return { ...parts, ...fileActions(parts.link, parts.listings.refresh) };
}

const remoteNames = () => useAppStore.getState().sftpSessions.get("s-t")?.remoteFiles.map((f) => f.name);

describe("changes", () => {
  const at = (name: string) => `/home/deploy/${name}`;
  const ftpChanges = {
    listing: "ftp_list_directory",
    rename: ["ftp_rename", { sessionId: "s-t", from: at("a"), to: at("z") }],
    mkdir: ["ftp_create_directory", { sessionId: "s-t", path: at("logs") }],
    deletes: [
      ["ftp_delete_directory", { sessionId: "s-t", path: at("d") }],
      ["ftp_delete_file", { sessionId: "s-t", path: at("z") }],
    ],
  };
  it.each([
    {
      protocol: undefined,
      listing: "sftp_list_directory",
      rename: ["sftp_rename", { sessionId: "s-t", oldPath: at("a"), newPath: at("z") }],
      mkdir: ["sftp_create_folder", { sessionId: "s-t", path: at("logs") }],
      deletes: [
        ["sftp_delete", { sessionId: "s-t", path: at("d"), isDirectory: true }],
        ["sftp_delete", { sessionId: "s-t", path: at("z"), isDirectory: false }],
      ],
    },
    { protocol: "ftp", ...ftpChanges },
    { protocol: "FTPS", ...ftpChanges },
  ])("protocol $protocol lists, renames, creates and deletes with its own commands", async ({ protocol, listing, rename, mkdir, deletes }) => {
    const dir = entry("/home/deploy", "d", { is_directory: true });
    const remote: Tree = { "/home/deploy": [dir, entry("/home/deploy", "a")] };
    const changes = [rename[0], mkdir[0], ...deletes.map((d) => d[0])] as string[];
    const bridge = bridgeFor(remote, { "/home/ada": [] }, Object.fromEntries(changes.map((cmd) => [cmd, () => null])));
    const tab = actions(protocol);
    // The change commands' fake answers leave the listing as it was; rename it by hand.
    remote["/home/deploy"] = [dir, entry("/home/deploy", "z")];

    await tab.rename("remote", entry("/home/deploy", "a"), "z");
    expect(logTexts()).toContain("success: Renamed to z");
    expect(remoteNames()).toEqual(["d", "z"]);
    await tab.createFolder("remote", "logs");
    expect(logTexts()).toContain("success: Created remote folder logs");
    await tab.remove("remote", [dir, entry("/home/deploy", "z")]);
    expect(logTexts()).toContain("success: Deleted 2 item(s)");

    const sent = (cmds: readonly string[]) => bridge.calls.filter((c) => cmds.includes(c.cmd)).map((c) => [c.cmd, c.args]);
    expect(sent([rename[0] as string])).toEqual([rename]);
    expect(sent([mkdir[0] as string])).toEqual([mkdir]);
    expect(sent(deletes.map((d) => d[0] as string))).toEqual(deletes);
    const other = listing === "ftp_list_directory" ? "sftp" : "ftp_";
    expect(bridge.names().filter((n) => n.startsWith(other))).toEqual([]);
    expect(bridge.names()).toContain(listing);
  });

  it("a remote delete stops at the first that fails and lists the folder again", async () => {
    const remote: Tree = { "/home/deploy": ["a", "b", "c"].map((n) => entry("/home/deploy", n)) };
    const bridge = bridgeFor(remote, { "/home/ada": [] }, {
      sftp_delete: (a) => {
        if (a.path === "/home/deploy/b") throw "Permission denied";
        return null;
      },
    });
    await actions().remove("remote", remote["/home/deploy"]);
    expect(bridge.calls.filter((c) => c.cmd === "sftp_delete").map((c) => c.args.path)).toEqual(["/home/deploy/a", "/home/deploy/b"]);
    expect(bridge.names().at(-1)).toBe("sftp_list_directory");
    expect(logTexts()).not.toContain("success: Deleted 3 item(s)");
  });
});

describe("a failed change", () => {
  const more = {
    sftp_create_folder: () => {
      throw "File exists";
    },
    create_local_folder: () => {
      throw "File exists";
    },
    sftp_delete: () => {
      throw "Directory not empty";
    },
    sftp_rename: () => {
      throw "Permission denied";
    },
  };
  const logs = entry("/home/deploy", "logs", { is_directory: true });
  const changes = {
    "a new folder whose name exists": (tab: ReturnType<typeof actions>, side: "remote" | "local") => tab.createFolder(side, "logs"),
    "deleting a folder that is not empty": (tab: ReturnType<typeof actions>) => tab.remove("remote", [logs]),
    "a refused rename": (tab: ReturnType<typeof actions>) => tab.rename("remote", entry("/home/deploy", "a"), "b"),
  };

  it.each([
    ["remote", "a new folder whose name exists", "Failed to create folder: File exists"],
    ["local", "a new folder whose name exists", "Failed to create folder: File exists"],
    ["remote", "deleting a folder that is not empty", "Failed to delete files: Directory not empty"],
    ["remote", "a refused rename", "Failed to rename: Permission denied"],
  ] as const)("%s: %s is logged and shown where the user acted; the listing stays", async (side, change, message) => {
    const bridge = bridgeFor({ "/home/deploy": [logs, entry("/home/deploy", "a")] }, { "/home/ada": [entry("/home/ada", "x.txt")] }, more);
    const tab = actions();
    await changes[change](tab, side);
    expect(logTexts()).toEqual([`error: ${message}`]);
    expect(toastTexts()).toEqual([`error: ${message}`]);
    expect(bridge.names().at(-1)).toBe(side === "remote" ? "sftp_list_directory" : "get_local_directory");
    expect(tab.link.isLost()).toBe(false);
  });
});

describe("transfers", () => {
  it("downloads over FTP straight to the local file, refuses names that leave the folder, and finishes the transfer", async () => {
    const remote: Tree = {
      "/home/deploy": [entry("/home/deploy", "bin.dat", { size: 5 }), entry("/home/deploy", "..", { is_directory: false }), entry("/home/deploy", "..\\evil")],
    };
    const bridge = bridgeFor(remote, { "/home/ada": [] }, { ftp_download_file: () => null });
    await actions("ftp").transfer("remote", remote["/home/deploy"]);
    expect(logTexts()).toContain("success: Downloaded bin.dat");
    expect(bridge.calls.filter((c) => c.cmd === "ftp_download_file").map((c) => c.args)).toEqual([
      { sessionId: "s-t", remotePath: "/home/deploy/bin.dat", localPath: "/home/ada/bin.dat" },
    ]);
    expect(bridge.names()).not.toContain("write_local_file");
    expect(logTexts().filter((l) => l.startsWith("error: Refused"))).toHaveLength(2);
    expect(useAppStore.getState().transfers).toEqual([
      expect.objectContaining({ filename: "bin.dat", direction: "download", status: "complete", progress: 100, destPath: "/home/ada/bin.dat" }),
    ]);
    expect(useAppStore.getState().transfers[0].id).toMatch(/^download-\d+-bin\.dat$/);
  });

  it("gives a folder's transfer no total: its entry's size is not what it holds", async () => {
    const remote: Tree = {
      "/home/deploy": [entry("/home/deploy", "www", { is_directory: true, size: 4096 }), entry("/home/deploy", "a.txt", { size: 5 })],
    };
    bridgeFor(remote, { "/home/ada": [] }, { sftp_download_dir: () => null, sftp_download_file: () => null });
    await actions().transfer("remote", remote["/home/deploy"]);
    expect(useAppStore.getState().transfers).toEqual([
      expect.objectContaining({ filename: "www", size: null, status: "complete" }),
      expect.objectContaining({ filename: "a.txt", size: 5, transferred: 5, status: "complete" }),
    ]);
  });

  it("uploads over FTP straight from the local file, and shows the back end's refusal", async () => {
    const local: Tree = { "/home/ada": [entry("/home/ada", "pipe"), entry("/home/ada", "up.bin")] };
    const bridge = bridgeFor({ "/home/deploy": [] }, local, {
      ftp_upload_file: (a) => {
        if (a.localPath === "/home/ada/pipe") throw "Failed to read file: not a regular file";
        return null;
      },
    });
    await actions("ftp").transfer("local", local["/home/ada"]);
    expect(logTexts()).toContain("error: Failed to upload pipe: Failed to read file: not a regular file");
    expect(logTexts()).toContain("success: Uploaded up.bin");
    expect(bridge.calls.filter((c) => c.cmd === "ftp_upload_file").map((c) => c.args)).toEqual([
      { sessionId: "s-t", remotePath: "/home/deploy/pipe", content: null, localPath: "/home/ada/pipe" },
      { sessionId: "s-t", remotePath: "/home/deploy/up.bin", content: null, localPath: "/home/ada/up.bin" },
    ]);
    expect(bridge.names()).not.toContain("read_local_file_bytes");
  });

  it("refuses a download once the connection is lost", async () => {
    const bridge = bridgeFor({ "/home/deploy": [] }, { "/home/ada": [] });
    const tab = actions();
    tab.link.setLost(true);
    await tab.transfer("remote", [entry("/home/deploy", "a.txt")]);
    expect(logTexts()).toEqual(["error: Cannot download - connection lost"]);
    expect(bridge.names()).not.toContain("sftp_download_file");
    expect(useAppStore.getState().transfers).toEqual([]);
  });
});
