import { useState } from "react";
import { errorText } from "../api/bridge";
import { openInExternalEditor } from "../api/externalEditor";
import { readRemoteFile } from "../api/files";
import type { FileEntry } from "../api/types";
import { newId } from "../store/workspaceIds";
import { missingEditorText } from "./model";
import type { Refusal } from "./remoteFiles";
import { log, store, type TabLink } from "./tabLink";

/**
 * Opening a remote file in the built-in editor (a new tab of the workspace) or
 * the external one; `opening` is true while an opening runs.
 */
export function useEditorOpening(link: TabLink, workspaceId: string) {
  const [opening, setOpening] = useState(false);

  const whileOpening = async (run: () => Promise<void>) => {
    if (link.isLost()) {
      log("error", "Cannot open file - connection lost");
      return;
    }
    setOpening(true);
    try {
      await run();
    } finally {
      setOpening(false);
    }
  };

  /** Warns where the protocol cannot edit in place; a lost connection is told by the opening instead. */
  const refuses = (refusal: Refusal | undefined) => {
    if (!refusal || link.isLost()) return false;
    log("warning", refusal.log);
    store().addToast("warning", refusal.toast);
    return true;
  };

  const openInEditor = (entry: FileEntry) => {
    if (refuses(link.remote.editRefusal?.editor)) return Promise.resolve();
    return whileOpening(async () => {
      log("info", `Opening ${entry.name} in editor...`);
      const sid = link.session();
      try {
        const text = await readRemoteFile(sid, entry.path);
        store().addTab(workspaceId, {
          id: newId("tab-"),
          sessionId: sid,
          title: entry.name,
          type: "editor",
          filePath: entry.path,
          fileContent: text,
        });
        log("success", `Opened ${entry.name} in editor`);
      } catch (e) {
        const text = errorText(e);
        log("error", `Failed to open ${entry.name}: ${text}`);
        link.classify(text);
      }
    });
  };

  const openExternally = (entry: FileEntry) => {
    if (refuses(link.remote.editRefusal?.external)) return Promise.resolve();
    return whileOpening(async () => {
      log("info", `Opening ${entry.name} in external editor...`);
      try {
        const record = await openInExternalEditor(link.session(), entry.path, workspaceId);
        log("success", `Opened ${entry.name} in external editor (ID: ${record.id})`);
      } catch (e) {
        const text = errorText(e);
        const missing = missingEditorText(text);
        if (missing) {
          log("error", missing);
          return;
        }
        log("error", `Failed to open ${entry.name} in external editor: ${text}`);
        link.classify(text);
      }
    });
  };

  return { opening, openInEditor, openExternally };
}
