import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { bridgeFor, deferred, entry, panePaths, restorePanes, tabParts, type Tree } from "./fileFixtures";
import { logTexts, resetStore, server, toastTexts } from "../test/workspaceFixtures";
import { Busy, createListings, type SideState, useListings } from "./listings";
import { createTabLink, type Side } from "./tabLink";
import { sftpFiles } from "./remoteFiles";

const remote: Tree = {
  "/home": [entry("/home", "deploy", { is_directory: true })],
  "/home/deploy/www": [entry("/home/deploy/www", "index.html")],
};
const local: Tree = {
  "/home": [entry("/home", "ada", { is_directory: true })],
  "/home/ada/db": [entry("/home/ada/db", "db.sql")],
};

beforeEach(() => {
  resetStore([server("srv", "web")]);
  restorePanes("/", "/");
});

describe("listings", () => {
  it.each([
    ["remote", "sftp_list_directory"],
    ["local", "get_local_directory"],
  ] as const)("keep the newest %s listing when an older one answers last", async (side, cmd) => {
    const slow = deferred<void>();
    const tree = side === "remote" ? remote : local;
    const newer = side === "remote" ? "/home/deploy/www" : "/home/ada/db";
    bridgeFor(remote, local, {
      [cmd]: async (a) => {
        if (a.path === "/home") await slow.promise;
        return tree[a.path as string];
      },
    });
    const { listings } = tabParts();
    const older = listings.navigate(side, "/home");
    await listings.navigate(side, newer);
    slow.resolve();
    expect(await older).toBe(true);
    expect(panePaths()[side]).toBe(newer);
  });

  it.each([
    // side, asked by the user, the failure
    ["remote", true, "Failed to load remote directory: No such file or directory"],
    ["local", true, "Failed to load local directory: No such file or directory"],
    ["remote", false, "Failed to load remote directory: No such file or directory"],
    ["local", false, "Failed to load local directory: No such file or directory"],
  ] as const)("a %s folder that does not list (the user's move: %s) is logged, and shown to a user who moved", async (side, byUser, message) => {
    bridgeFor(remote, local);
    const { listings } = tabParts();
    const own = side === "remote" ? listings.listRemote : listings.listLocal;
    expect(await (byUser ? listings.navigate(side, "/nowhere") : own("/nowhere"))).toBe(false);
    expect(logTexts()).toEqual([`error: ${message}`]);
    expect(toastTexts()).toEqual(byUser ? [`error: ${message}`] : []);
    expect(panePaths()).toEqual({ remote: "/", local: "/" });
  });

  it("a listing that says the connection is gone marks it lost, and the remote side lists no more", async () => {
    const b = bridgeFor(remote, local, { sftp_list_directory: () => { throw "SFTP error: Connection reset by peer"; } });
    const { link, listings } = tabParts();
    await listings.refresh("remote");
    expect(link.isLost()).toBe(true);
    expect(await listings.navigate("remote", "/home")).toBe(false);
    expect(logTexts().at(-1)).toBe("error: Cannot load directory - connection lost");
    expect(b.names().filter((n) => n === "sftp_list_directory")).toHaveLength(1);
  });
});

describe("loading", () => {
  it("a side is busy from its first listing until its last ends, failed or not", async () => {
    const seen: [Side, boolean][] = [];
    const busy = new Busy((side, on) => seen.push([side, on]));
    const first = deferred<void>();
    const one = busy.run("remote", () => first.promise);
    const two = busy.run("remote", () => Promise.reject(new Error("gone"))).catch(() => "failed");
    expect(await two).toBe("failed");
    expect(busy.idle("remote")).toBe(false);
    expect(busy.idle("local")).toBe(true);
    first.resolve();
    await one;
    expect(busy.idle("remote")).toBe(true);
    expect(seen).toEqual([["remote", true], ["remote", true], ["remote", false]]);
  });

  it("the view sees which side loads", async () => {
    const slow = deferred<void>();
    bridgeFor(remote, local, { get_local_directory: async () => (await slow.promise, []) });
    const link = createTabLink(sftpFiles, "s-t");
    const { result } = renderHook(() => useListings(link));
    act(() => void result.current.listings.navigate("local", "/home"));
    expect(result.current.sides).toEqual({
      remote: { loading: false, listed: false, failure: null },
      local: { loading: true, listed: false, failure: null },
    });
    await act(async () => slow.resolve());
    await waitFor(() => expect(result.current.sides.local).toEqual({ loading: false, listed: true, failure: null }));
  });
});

describe("what a pane shows when its folder does not list", () => {
  const states = (side: Side) => {
    const { link } = tabParts();
    const seen: SideState[] = [];
    const listings = createListings(link, (s, state) => s === side && seen.push(state));
    return { listings, last: () => seen.at(-1) };
  };
  const failure = (path: string) => ({ path, error: "No such file or directory" });

  it.each(["remote", "local"] as const)("%s: the failure, kept until a listing lands", async (side) => {
    bridgeFor(remote, local);
    const { listings, last } = states(side);
    const own = side === "remote" ? listings.listRemote : listings.listLocal;
    await own("/nowhere");
    expect(last()).toEqual({ loading: false, listed: false, failure: failure("/nowhere") });
    // Nothing listed yet: the user's move that fails is what the pane shows.
    await listings.navigate(side, "/elsewhere");
    expect(last()?.failure).toEqual(failure("/elsewhere"));
    await listings.navigate(side, "/home");
    expect(last()).toEqual({ loading: false, listed: true, failure: null });
  });

  it.each(["remote", "local"] as const)("%s: the user's move away from a listed folder fails where they acted; the pane's own folder failing shows", async (side) => {
    const tree = side === "remote" ? { ...remote } : { ...local };
    bridgeFor(side === "remote" ? tree : remote, side === "local" ? tree : local);
    const { listings, last } = states(side);
    await listings.navigate(side, "/home");
    await listings.navigate(side, "/nowhere");
    expect(last()).toEqual({ loading: false, listed: true, failure: null });
    expect(panePaths()[side]).toBe("/home");
    delete tree["/home"];
    await listings.refresh(side);
    expect(last()?.failure).toEqual(failure("/home"));
    tree["/home"] = [];
    expect(await listings.retry(side)).toBe(true);
    expect(last()).toEqual({ loading: false, listed: true, failure: null });
  });

  it("an older listing that fails after a newer one landed changes nothing", async () => {
    const slow = deferred<void>();
    bridgeFor(remote, local, {
      sftp_list_directory: async (a) => {
        if (a.path === "/gone") {
          await slow.promise;
          throw "No such file or directory";
        }
        return remote[a.path as string];
      },
    });
    const { listings, last } = states("remote");
    const older = listings.listRemote("/gone");
    await listings.listRemote("/home");
    slow.resolve();
    expect(await older).toBe(false);
    expect(last()).toEqual({ loading: false, listed: true, failure: null });
  });

  it("the search for the start folder shows the side loading", async () => {
    const gate = deferred<void>();
    bridgeFor(remote, local);
    const { listings, last } = states("remote");
    const work = listings.loading("remote", () => gate.promise);
    expect(last()).toEqual({ loading: true, listed: false, failure: null });
    gate.resolve();
    await work;
    expect(last()).toEqual({ loading: false, listed: false, failure: null });
  });
});
