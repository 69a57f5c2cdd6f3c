// A restored workspace's file manager, its tab mounted the moment the workspace
// comes back: both panes open where they were when the workspace was saved.
import { render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { type FeatureViews, FeatureViewsContext } from "./components/featureViews";
import { bridgeFor, entry, type Tree } from "./files/fileFixtures";
import { FileManagerView } from "./files/FileManagerView";
import { keys } from "./store/storage";
import { logTexts, resetStore, server } from "./test/workspaceFixtures";
import { attemptRestoration } from "./workspaces/persistence";
import { WorkspaceArea } from "./workspaces/WorkspaceArea";

// jsdom has no scrollIntoView of its own; the tab strip calls it.
Element.prototype.scrollIntoView ??= () => {};

const views: FeatureViews = {
  TerminalView: () => null,
  ServerForm: () => null,
  FileManagerView,
  EditorView: () => null,
  ExternalFilesList: () => null,
  SyncConfirmationInline: () => null,
  ToolsDashboard: () => null,
  InsightsDashboard: () => null,
};

const remote: Tree = {
  "/": [entry("/", "srv", { is_directory: true })],
  "/srv/www": [entry("/srv/www", "saved.txt")],
};
const local: Tree = {
  "/home/ada": [entry("/home/ada", "home.txt")],
  "/home/ada/db": [entry("/home/ada/db", "db.sql")],
};

const paneOf = (side: "Remote" | "Local") => screen.getByRole("region", { name: `${side} files` });
const shownPath = (side: "Remote" | "Local") => paneOf(side).querySelector(".fm-pane-path")?.textContent;

beforeEach(() => resetStore([server("web", "Web")]));

describe("a restored file manager", () => {
  it.each([
    // saved remote folder, where the panes open, what the log says after the start
    ["/srv/www", ["/srv/www", "/home/ada/db"], "saved.txt", []],
    // The tab carries no user name, so without its folder it starts at the root.
    ["/gone", ["/", "/home/ada"], "srv", ["warning: Failed to restore SFTP session: Cannot access remote path: /gone"]],
  ])("saved at %s opens at %j the moment it mounts", async (saved, [remotePath, localPath], shown, warnings) => {
    let sessions = 0;
    bridgeFor(remote, local, {
      get_server: ({ id }) => server(id as string, "Web"),
      ssh_connect: () => `ssh-${++sessions}`,
    });
    localStorage.setItem(
      keys.workspaces,
      JSON.stringify({
        version: 1,
        workspaces: [
          {
            id: "w",
            serverId: "web",
            serverName: "Web",
            tabs: [{ id: "files", sessionId: "old", title: "Files", type: "filemanager" }],
            activeTabId: "files",
            splitMode: "none",
            sftpState: { remotePath: saved, localPath: "/home/ada/db" },
          },
        ],
        activeWorkspaceId: "w",
        timestamp: Date.now(),
        profileName: "Ada",
      }),
    );
    render(
      <FeatureViewsContext value={views}>
        <WorkspaceArea />
      </FeatureViewsContext>,
    );
    await attemptRestoration();

    expect(await within(paneOf("Remote")).findByText(shown)).toBeInTheDocument();
    expect(await within(paneOf("Local")).findByText(localPath === "/home/ada" ? "home.txt" : "db.sql")).toBeInTheDocument();
    expect([shownPath("Remote"), shownPath("Local")]).toEqual([remotePath, localPath]);
    // Nothing moves them afterwards.
    await new Promise((r) => setTimeout(r, 50));
    expect([shownPath("Remote"), shownPath("Local")]).toEqual([remotePath, localPath]);
    expect(logTexts().filter((l) => !l.startsWith("info:"))).toEqual([...warnings, "success: Restored workspace for Web"]);
  });
});
