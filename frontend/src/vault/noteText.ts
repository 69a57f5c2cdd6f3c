// Notes may hold markup from older editors. It is read as text only: the
// parser's document is never attached to the page, so nothing in it runs or loads.

const looksLikeMarkup = /<[a-z][\s\S]*>/i;
const blockEnds = new Set(["P", "H1", "H2", "H3", "H4", "H5", "H6", "DIV", "LI", "TR"]);

function collect(node: Node, out: string[]): void {
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      out.push(child.textContent ?? "");
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      const name = (child as Element).tagName.toUpperCase();
      if (name === "BR") {
        out.push("\n");
        continue;
      }
      // Script and style bodies are code, not the note's words.
      if (name !== "SCRIPT" && name !== "STYLE") collect(child, out);
      if (blockEnds.has(name)) out.push("\n");
    }
  }
}

/** The note's content as plain text: block ends become line feeds, at most one blank line in a row. */
export function noteText(content: string | null | undefined): string {
  if (!content) return "";
  if (!looksLikeMarkup.test(content)) return content;
  const doc = new DOMParser().parseFromString(content, "text/html");
  const out: string[] = [];
  collect(doc.body, out);
  return out.join("").replace(/\n{3,}/g, "\n\n").trim();
}
