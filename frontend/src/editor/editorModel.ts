// What the built-in editor shows about a file, apart from the editor component itself.

const languages: Record<string, string> = {
  js: "javascript",
  jsx: "javascript",
  ts: "typescript",
  tsx: "typescript",
  json: "json",
  html: "html",
  css: "css",
  scss: "scss",
  less: "less",
  py: "python",
  rs: "rust",
  go: "go",
  java: "java",
  cpp: "cpp",
  c: "c",
  cs: "csharp",
  php: "php",
  rb: "ruby",
  sh: "shell",
  bash: "shell",
  zsh: "shell",
  sql: "sql",
  md: "markdown",
  xml: "xml",
  yaml: "yaml",
  yml: "yaml",
  toml: "toml",
  ini: "ini",
  conf: "ini",
};

/** The last segment of a path, or the whole path when it has none. */
export function baseName(path: string): string {
  return path.split("/").pop() || path;
}

/** The name the editor's tab and log lines use. */
export function editorFileName(path: string): string {
  return path.split("/").pop() || "file";
}

/** The editor's language for a file, by its extension; anything unknown is plain text. */
export function languageFor(path: string): string {
  const name = editorFileName(path);
  const dot = name.lastIndexOf(".");
  if (dot < 0) return "plaintext";
  return languages[name.slice(dot + 1).toLowerCase()] ?? "plaintext";
}

/** The tab strip marks a modified tab itself, so the title stays the file's name. */
export function tabTitle(name: string): string {
  return name;
}

/** Lines as the status bar counts them: separated by line feeds. */
export function lineCount(text: string): number {
  return text.split("\n").length;
}
