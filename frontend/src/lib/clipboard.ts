/**
 * The text on the system clipboard, whatever program put it there. Call it
 * from the handler of the user's click: the window grants our page the read
 * for that gesture. The asynchronous clipboard sees only a "text/plain"
 * offer, which many programs (terminals, editors) never make; a paste into a
 * scratch field takes every text format the system knows. Where that paste
 * does not happen, the asynchronous clipboard answers.
 */
export function readClipboardText(): Promise<string> {
  let pasted: string | null = null;
  const scratch = document.createElement("textarea");
  scratch.setAttribute("aria-hidden", "true");
  scratch.tabIndex = -1;
  Object.assign(scratch.style, { position: "fixed", top: "0", left: "0", width: "1px", height: "1px", opacity: "0" });
  scratch.addEventListener("paste", (e) => {
    e.preventDefault();
    pasted = e.clipboardData?.getData("text/plain") ?? "";
  });
  const focused = document.activeElement;
  document.body.append(scratch);
  scratch.focus({ preventScroll: true });
  try {
    document.execCommand?.("paste");
  } catch {
    // not offered here: the asynchronous clipboard answers
  } finally {
    scratch.remove();
    if (focused instanceof HTMLElement) focused.focus({ preventScroll: true });
  }
  return pasted !== null ? Promise.resolve(pasted) : navigator.clipboard.readText();
}
