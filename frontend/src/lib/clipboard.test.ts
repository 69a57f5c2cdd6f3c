import { afterEach, describe, expect, it, vi } from "vitest";
import { readClipboardText } from "./clipboard";

/** A paste of `text` into the focused element, as the system's paste delivers it. */
function systemPaste(text: string) {
  return vi.fn((command: string) => {
    if (command !== "paste") return false;
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: { getData: (type: string) => (type === "text/plain" ? text : "") } });
    document.activeElement?.dispatchEvent(event);
    return true;
  });
}

describe("readClipboardText", () => {
  afterEach(() => {
    delete (document as { execCommand?: unknown }).execCommand;
    delete (navigator as { clipboard?: unknown }).clipboard;
    document.body.innerHTML = "";
  });

  it("takes the system's paste, leaves nothing behind and gives the focus back", async () => {
    const button = document.body.appendChild(document.createElement("button"));
    button.focus();
    const readText = vi.fn(async () => "from the async clipboard");
    Object.defineProperty(navigator, "clipboard", { value: { readText }, configurable: true });
    Object.defineProperty(document, "execCommand", { value: systemPaste("copied in a terminal"), configurable: true });
    await expect(readClipboardText()).resolves.toBe("copied in a terminal");
    expect(readText).not.toHaveBeenCalled();
    expect(document.querySelector("textarea")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it.each([
    ["no paste command", undefined],
    ["a paste refused", vi.fn(() => false)],
  ])("with %s asks the asynchronous clipboard", async (_, execCommand) => {
    Object.defineProperty(navigator, "clipboard", { value: { readText: async () => "async text" }, configurable: true });
    if (execCommand) Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
    await expect(readClipboardText()).resolves.toBe("async text");
  });
});
