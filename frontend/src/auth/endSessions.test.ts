import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { tab, workspace } from "../test/workspaceFixtures";
import { endWorkspaceSessions } from "./endSessions";

describe("endWorkspaceSessions", () => {
  it.each([
    ["a terminal", tab("t", "terminal"), [["ssh_disconnect", "s-t"]]],
    ["an SFTP browser", tab("t", "filemanager"), [["ssh_disconnect", "s-t"]]],
    ["an editor", tab("t", "editor", { filePath: "/a" }), [["ssh_disconnect", "s-t"]]],
    ["a local terminal", tab("t", "local-terminal", { isLocal: true }), [["local_shell_stop", "s-t"]]],
    ["an FTP browser", tab("t", "filemanager", { protocol: "ftp" }), [["ftp_disconnect", "s-t"]]],
    // Protocols are told apart without regard to letter case, everywhere alike.
    ["an FTPS browser spelt in capitals", tab("t", "filemanager", { protocol: "FTPS" }), [["ftp_disconnect", "s-t"]]],
    ["a local tools tab", tab("t", "tools", { sessionId: "", isLocal: true }), []],
  ] as const)("%s: its session ends with the matching command", async (_, t, ended) => {
    const bridge = installFakeBridge({ ssh_disconnect: () => null, local_shell_stop: () => null, ftp_disconnect: () => null });
    await endWorkspaceSessions([workspace("w", "srv", [t])]);
    expect(bridge.calls.map((c) => [c.cmd, c.args.sessionId])).toEqual(ended);
  });
});
