import type { FileEntry } from "../api/types";

export { isConnectionLost } from "../api/connectionLost";

// The file manager's pure rules: order, names, paths, texts shown for sizes
// and speeds, and which failures mean the connection is gone.

export type SortOrder = "name-asc" | "name-desc" | "size-asc" | "size-desc" | "date-asc" | "date-desc";

export const sortLabels: Record<SortOrder, string> = {
  "name-asc": "Name (A → Z)",
  "name-desc": "Name (Z → A)",
  "size-asc": "Size (Low → High)",
  "size-desc": "Size (High → Low)",
  "date-asc": "Date (Oldest First)",
  "date-desc": "Date (Newest First)",
};

const months = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];

/**
 * Milliseconds since 1970 for the two forms the back end sends: "YYYY-MM-DD
 * HH:MM:SS" (UTC) and an FTP listing's "Mon DD HH:MM" or "Mon DD YYYY". A time
 * without a year is in the last twelve months, as a listing means it. Anything
 * else is null and sorts as the oldest.
 */
export function parseModified(text: string, now: Date = new Date()): number | null {
  let m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text);
  if (m) {
    const [y, mo, d, h, mi, s] = m.slice(1).map(Number);
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return null;
    return Date.UTC(y, mo - 1, d, h, mi, s);
  }
  m = /^([A-Za-z]{3})\s+(\d{1,2})\s+(?:(\d{1,2}):(\d{2})|(\d{4}))$/.exec(text.trim());
  if (!m) return null;
  const month = months.indexOf(m[1].toLowerCase());
  const day = Number(m[2]);
  if (month < 0 || day < 1 || day > 31) return null;
  if (m[5]) return Date.UTC(Number(m[5]), month, day);
  const [h, mi] = [Number(m[3]), Number(m[4])];
  if (h > 23 || mi > 59) return null;
  const year = now.getUTCFullYear();
  const t = Date.UTC(year, month, day, h, mi);
  // A day of slack for the server's clock and time zone.
  return t > now.getTime() + 86_400_000 ? Date.UTC(year - 1, month, day, h, mi) : t;
}

const collator = new Intl.Collator();

/** Directories first, then the chosen order; a new array. */
export function sortEntries<T extends FileEntry>(entries: readonly T[], order: SortOrder, now = new Date()): T[] {
  const dates = new Map<T, number>();
  const dateOf = (e: T) => {
    let d = dates.get(e);
    if (d === undefined) {
      d = parseModified(e.modified, now) ?? Number.NEGATIVE_INFINITY;
      dates.set(e, d);
    }
    return d;
  };
  const byKey = (a: T, b: T): number => {
    switch (order) {
      case "name-asc":
        return collator.compare(a.name, b.name);
      case "name-desc":
        return collator.compare(b.name, a.name);
      case "size-asc":
        return a.size - b.size;
      case "size-desc":
        return b.size - a.size;
      case "date-asc":
        return compareNumbers(dateOf(a), dateOf(b));
      case "date-desc":
        return compareNumbers(dateOf(b), dateOf(a));
    }
  };
  return [...entries].sort((a, b) => Number(b.is_directory) - Number(a.is_directory) || byKey(a, b));
}

function compareNumbers(a: number, b: number): number {
  return a === b ? 0 : a < b ? -1 : 1;
}

export type FileKind = "directory" | "image" | "archive" | "code" | "config" | "text" | "other";

const kindsByExtension: [FileKind, string[]][] = [
  ["image", ["jpg", "jpeg", "png", "gif", "svg", "webp"]],
  ["archive", ["zip", "tar", "gz", "rar", "7z"]],
  ["code", ["js", "ts", "jsx", "tsx", "py", "rs", "java", "cpp", "c", "go"]],
  ["config", ["json", "yaml", "yml", "toml", "xml", "conf", "config"]],
  ["text", ["txt", "md", "log"]],
];

export function fileKind(entry: Pick<FileEntry, "name" | "is_directory">): FileKind {
  if (entry.is_directory) return "directory";
  const dot = entry.name.lastIndexOf(".");
  const ext = dot > 0 ? entry.name.slice(dot + 1).toLowerCase() : "";
  return kindsByExtension.find(([, exts]) => exts.includes(ext))?.[0] ?? "other";
}

/**
 * A name usable as one path component inside a chosen folder. Names come from
 * the server's listing, so a hostile one ("..", "a/b", "..\\x") must not lead
 * a write outside that folder.
 */
export function isSingleComponent(name: string): boolean {
  return name !== "" && name !== "." && name !== ".." && !/[/\\\0]/.test(name);
}

/** `name` inside `dir`, with one "/" between them. */
export function joinPath(dir: string, name: string): string {
  return dir.endsWith("/") ? `${dir}${name}` : `${dir}/${name}`;
}

/** `name` inside `dir`; null when the name is not a single path component. */
export function childPath(dir: string, name: string): string | null {
  return isSingleComponent(name) ? joinPath(dir, name) : null;
}

/** The path after renaming the entry at `oldPath` to `name`, in the path's own separator style. */
export function renamedPath(oldPath: string, name: string): string {
  const sep = oldPath.includes("\\") && !oldPath.startsWith("/") ? "\\" : "/";
  const cut = oldPath.lastIndexOf(sep);
  let parent = cut >= 0 ? oldPath.slice(0, cut) : "";
  if (parent === "") parent = sep === "\\" ? "" : "/";
  return parent === "" || parent === sep ? `${parent}${name}` : `${parent}${sep}${name}`;
}

/** The path bar's buttons: each segment with the path it leads to. */
export function pathSegments(path: string): { name: string; path: string }[] {
  const parts = path.split("/").filter((p) => p !== "");
  return parts.map((name, i) => ({ name, path: `/${parts.slice(0, i + 1).join("/")}` }));
}

/** Where the remote pane may start, in the order they are tried. */
export function startCandidates(username: string | undefined): string[] {
  if (!username) return [];
  return username === "root" ? ["/root", "~", "/"] : [`/home/${username}`, "~", "/"];
}

/** Names a failed external-editor start shows when the editor is missing. */
export function missingEditorText(error: string): string | null {
  const at = error.indexOf("EDITOR_NOT_FOUND");
  if (at < 0) return null;
  const colon = error.indexOf(":", at);
  const editor = colon >= 0 ? error.slice(colon + 1).trim() : "";
  return `${editor || "configured editor"} is not installed or not found in PATH`;
}
