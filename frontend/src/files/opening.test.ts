import { beforeEach, describe, expect, it } from "vitest";
import { bridgeFor, deferred, entry, fileTab, holdingProbe, panePaths, restorePanes, tabParts, type Tree, WS } from "./fileFixtures";
import { useAppStore } from "../store/appStore";
import { logTexts, resetStore, server } from "../test/workspaceFixtures";
import { openPanes } from "./opening";

beforeEach(() => {
  resetStore([server("srv", "web")]);
});

const names = (side: "remoteFiles" | "localFiles") => useAppStore.getState().sftpSessions.get("s-t")?.[side].map((f) => f.name);

/** Opens the tab "t" as its hook does; resolves to the remote start folder found, if any. */
async function open(username = "deploy") {
  fileTab(undefined, username);
  const parts = tabParts();
  let home: string | null = null;
  const opened = openPanes(parts.link, parts.listings, { workspaceId: WS, username }, (h) => (home = h));
  return { ...parts, opened, home: async () => (await opened, home) };
}

describe("the start folder", () => {
  it.each([
    // user, listable remote folders, the start, the candidates tried
    ["root", ["/root", "/"], "/root", ["/root"]],
    ["deploy", ["/home/deploy", "/"], "/home/deploy", ["/home/deploy"]],
    ["deploy", ["~", "/"], "~", ["/home/deploy", "~"]],
    ["deploy", ["/"], "/", ["/home/deploy", "~", "/"]],
  ] as const)("user %s with %j starts at %s", async (user, listable, start, tried) => {
    const tree: Tree = Object.fromEntries(listable.map((p) => [p, [entry(p === "~" ? "/home/x" : p, `in-${p}`)]]));
    const bridge = bridgeFor(tree, { "/home/ada": [entry("/home/ada", "notes.txt")] });
    const tab = await open(user);
    expect(await tab.home()).toBe(start);
    // The local listing is not awaited by the opening.
    await expect.poll(() => names("localFiles")).toEqual(["notes.txt"]);
    expect(useAppStore.getState().sftpSessions.get("s-t")).toMatchObject({ serverId: "srv", remotePath: start, localPath: "/home/ada" });
    expect(names("remoteFiles")).toEqual([`in-${start}`]);
    expect(logTexts()).toContain(`info: Starting at directory: ${start}`);
    const listed = bridge.calls.filter((c) => c.cmd === "sftp_list_directory").map((c) => c.args.path);
    expect(listed).toEqual([...tried, start]);
  });

  it("is the root, logged, when no candidate lists", async () => {
    bridgeFor({ "/": [] }, { "/home/ada": [] }, {
      sftp_list_directory: (a) => {
        if (a.path === "/" && logTexts().some((l) => l.includes("Starting at root"))) return [entry("/", "etc", { is_directory: true })];
        throw "Permission denied";
      },
    });
    const tab = await open();
    expect(await tab.home()).toBeNull();
    expect(logTexts()).toContain("info: Starting at root directory: /");
    expect(names("remoteFiles")).toEqual(["etc"]);
  });
});

describe("the opening and the user's own navigation", () => {
  const remote: Tree = {
    "/home/deploy": [entry("/home/deploy", "start.txt")],
    "/srv/www": [entry("/srv/www", "saved.txt")],
    "/tmp": [entry("/tmp", "mine.txt")],
    "/": [],
  };
  const local: Tree = {
    "/home/ada": [entry("/home/ada", "home.txt")],
    "/home/ada/db": [entry("/home/ada/db", "db.sql")],
    "/tmp": [entry("/tmp", "local-mine.txt")],
  };

  it.each([
    ["a new tab", null],
    ["a restored tab", "/srv/www"],
  ] as const)("%s stays where the user went while the start folder was looked up", async (_, saved) => {
    if (saved) restorePanes(saved, "/home/ada");
    const probe = holdingProbe(remote, "/home/deploy");
    bridgeFor(remote, local, { sftp_list_directory: probe.list });
    const tab = await open();
    await tab.listings.navigate("remote", "/tmp");
    probe.release();
    expect(await tab.home()).toBe("/home/deploy");
    expect(logTexts()).toContain("info: Starting at directory: /home/deploy");
    expect(panePaths().remote).toBe("/tmp");
    expect(names("remoteFiles")).toEqual(["mine.txt"]);
  });

  it("opens the local side at the root, logged, when the home is unknown, and the remote side as ever", async () => {
    bridgeFor({ ...remote }, { ...local, "/": [entry("/", "etc", { is_directory: true })] }, {
      get_home_directory: () => {
        throw "Failed to get home directory";
      },
    });
    const tab = await open();
    await tab.opened;
    await expect.poll(() => names("localFiles")).toEqual(["etc"]);
    expect(panePaths()).toEqual({ remote: "/home/deploy", local: "/" });
    expect(logTexts()).toContain("error: Failed to initialize paths: Failed to get home directory");
  });

  it("keeps the local folder the user went to while the local home was looked up", async () => {
    const home = deferred<string>();
    bridgeFor(remote, local, { get_home_directory: () => home.promise });
    const tab = await open();
    await tab.listings.navigate("local", "/tmp");
    home.resolve("/home/ada");
    await tab.opened;
    expect(panePaths()).toEqual({ remote: "/home/deploy", local: "/tmp" });
    expect(names("localFiles")).toEqual(["local-mine.txt"]);
  });

  it.each([
    // saved remote folder, where the pane ends
    ["/srv/www", "/srv/www", "saved.txt"],
    ["/gone", "/home/deploy", "start.txt"],
  ])("takes a restored tab saved at %s to %s when the user did nothing", async (saved, end, shown) => {
    restorePanes(saved, "/home/ada/db");
    const bridge = bridgeFor(remote, local);
    const tab = await open();
    await tab.opened;
    // The local listing is not awaited by the opening.
    await expect.poll(() => names("localFiles")).toEqual(["db.sql"]);
    expect(names("remoteFiles")).toEqual([shown]);
    expect(panePaths()).toEqual({ remote: end, local: "/home/ada/db" });
    expect(bridge.names()).not.toContain("get_home_directory");
  });
});
