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

  it("never runs what a note holds", async () => {
    const w = window as unknown as { hacked?: boolean };
    delete w.hacked;
    const text = noteText('<img src="x" onerror="window.hacked = true"><p>safe</p><script>window.hacked = true</script>');
    await new Promise((r) => setTimeout(r, 50));
    expect(text).toBe("safe");
    expect(w.hacked).toBeUndefined();
    expect(document.querySelector("img[src=x]")).toBeNull();
  });
});
