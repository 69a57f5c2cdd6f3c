import { waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { noteText } from "./noteText";

describe("noteText", () => {
  it.each([
    ["plain text stays as typed", "a < b and c > d\n\n\n\nend", "a < b and c > d\n\n\n\nend"],
    ["one paragraph per line", "<p>first</p><p>second</p><h2>third</h2>", "first\nsecond\nthird"],
    ["line breaks and list items", "one<br>two<br/><ul><li>x</li><li>y</li></ul>", "one\ntwo\nx\ny"],
    ["table rows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "ab\nc"],
    ["runs of blank lines shrink to one", "<div>a</div><p></p><p></p><p></p><div>b</div>", "a\n\nb"],
    ["entities are decoded, not left raw", "<p>x &lt;b&gt; &amp; y</p>", "x <b> & y"],
    ["script bodies are not text", "<p>hi</p><script>steal()</script>", "hi"],
  ])("%s", (_, markup, text) => {
    expect(noteText(markup)).toBe(text);
  });

  // The environment runs inline handlers of the page's own document, and fires a
  // details element's toggle even while it is detached: markup parsed by a live
  // element would run. The control shows that it does here. A handler that runs
  // leaves its name in the page's title.
  it("never runs what a note holds", async () => {
    document.title = "";
    const ran = (who: string) => `window.document.title += '${who};'`;
    const note = (who: string) =>
      `<details open ontoggle="${ran(who)}"></details><img src="x" onerror="${ran(who)}">` +
      `<p>safe</p><script>${ran(who)}</script>`;
    const text = noteText(note("note"));
    document.createElement("div").innerHTML = note("control");
    // The control's handler was queued after any of the note's.
    await waitFor(() => expect(document.title).toContain("control"));
    expect(document.title).toBe("control;");
    expect(text).toBe("safe");
    expect(document.querySelector("img[src=x]")).toBeNull();
  });
});
