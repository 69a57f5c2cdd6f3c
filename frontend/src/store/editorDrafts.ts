// The text an editor tab holds right now, by tab id. The built-in editor keeps it
// here while the tab is modified, so closing the tab from the tab bar can save it.
const drafts = new Map<string, string>();

export function setEditorDraft(tabId: string, text: string): void {
  drafts.set(tabId, text);
}

export function getEditorDraft(tabId: string): string | undefined {
  return drafts.get(tabId);
}

export function clearEditorDraft(tabId: string): void {
  drafts.delete(tabId);
}
