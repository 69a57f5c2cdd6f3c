import { describe, expect, it } from "vitest";
import { editorFileName, languageFor, lineCount } from "./editorModel";

describe("the editor's view of a file", () => {
  it.each([
    ["/srv/app/main.TSX", "typescript"],
    ["/srv/app/index.jsx", "javascript"],
    ["/etc/nginx/nginx.conf", "ini"],
    ["/home/u/.bashrc", "plaintext"],
    ["/home/u/run.zsh", "shell"],
    ["/srv/Cargo.toml", "toml"],
    ["/srv/ci.yml", "yaml"],
    ["/var/log/syslog", "plaintext"],
    ["/srv/archive.tar.gz", "plaintext"],
    ["/srv/Program.cs", "csharp"],
  ])("%s is edited as %s", (path, language) => {
    expect(languageFor(path)).toBe(language);
  });

  it.each([
    ["/etc/hosts", "hosts"],
    ["/srv/dir/", "file"],
  ])("%s is named %s", (path, name) => {
    expect(editorFileName(path)).toBe(name);
  });

  it.each([
    ["", 1],
    ["one", 1],
    ["a\nb\n", 3],
    ["a\r\nb", 2],
  ])("%j has %i lines", (text, lines) => {
    expect(lineCount(text)).toBe(lines);
  });
});
