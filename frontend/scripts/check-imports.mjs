#!/usr/bin/env node
// Feature folders meet only through the shared folders: a feature may import its
// own files and the shared ones; a shared folder imports no feature; only the
// root files (src/App.tsx, src/main.tsx, src/MainView.tsx) put features together.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, posix, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const features = [
  "auth", "servers", "workspaces", "terminal", "settings", "frame",
  "vault", "editor", "tools", "insights", "containers", "files", "activity",
];
export const shared = ["api", "store", "components", "lib", "styles", "test"];

// import … from "x", import "x", export … from "x", import("x"), vi.mock("x")
const specifiers = /(?:\bfrom\s*|\bimport\s*\(?\s*|\bvi\.mock\(\s*)["']([^"']+)["']/g;

/** The folder a path inside src/ belongs to ("" for the root files); "x" alone is folder x's index. */
function area(pathInSrc) {
  const [first, ...rest] = pathInSrc.split("/");
  return rest.length > 0 || features.includes(first) || shared.includes(first) ? first : "";
}

/**
 * The rule's refusals for one file: `file` is its path inside src/ (with "/"),
 * `text` its source. Each refusal names the file, the import and why.
 */
export function refusals(file, text) {
  const from = area(file);
  if (from !== "" && !features.includes(from) && !shared.includes(from)) {
    return [`${file}: folder "${from}/" is neither a feature nor shared; add it to the lists in scripts/check-imports.mjs`];
  }
  if (from === "") return [];
  const found = [];
  for (const [, specifier] of text.matchAll(specifiers)) {
    if (!specifier.startsWith(".")) continue;
    const target = posix.normalize(posix.join(posix.dirname(file), specifier));
    if (target.startsWith("..")) continue;
    const to = area(target);
    if (to === from || shared.includes(to)) continue;
    const why = shared.includes(from)
      ? `shared folder "${from}/" imports ${to === "" ? "the root" : `feature "${to}/"`}`
      : to === ""
        ? `feature "${from}/" imports the root`
        : `feature "${from}/" imports feature "${to}/"`;
    found.push(`${file}: import "${specifier}": ${why}; go through api/, store/ or components/`);
  }
  return found;
}

/** The listed folders that `folders` (the folders of src/) lacks: a stale entry would let a new folder of that name pass unchecked. */
export function missingFolders(folders) {
  return [...features, ...shared].filter((name) => !folders.includes(name));
}

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && /\.(tsx?|css)$/.test(e.name))
    .map((e) => join(e.parentPath, e.name));
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const src = resolve(dirname(fileURLToPath(import.meta.url)), "..", "src");
  const found = sources(src).flatMap((path) =>
    refusals(relative(src, path).split(sep).join("/"), readFileSync(path, "utf8")),
  );
  const folders = readdirSync(src, { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => e.name);
  const missing = missingFolders(folders);
  for (const name of missing) {
    console.error(`src/${name}/: listed in scripts/check-imports.mjs but there is no such folder; remove it from the lists`);
  }
  for (const line of found) console.error(`src/${line}`);
  if (found.length > 0) {
    console.error(`${found.length} import(s) across features`);
    process.exit(1);
  }
  if (missing.length > 0) process.exit(1);
  console.log("imports: features meet only through api/, store/ and components/");
}
