/*
 * Expands a wildcard pattern into the paths that exist. The pattern is split on "/" into
 * components, and each one is checked before anything is read from disk. Matcher then walks the
 * file system from the root, or from the current folder for a relative pattern, one component at a
 * time, and appends each full match to its out list. A literal component is probed directly, a
 * wildcard component is matched against a sorted listing, and "**" recurses through real
 * subfolders.
 */
#include "quorvex/glob_pattern.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

#include "quorvex/dir_listing.h"

namespace orvane::quorvex {

namespace {

std::vector<std::string> sorted_names(const std::string& dir) {
  std::vector<std::string> names = list_dir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// This follows links, unlike exists, so a link to a folder can stand as a middle component.
bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// This uses lstat, so a dangling link still counts as existing when it is the last component.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// An empty dir means the current folder, so relative results carry no "./" prefix; a dir of "/"
// gives "/name".
std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A class must close; "**" stands alone in its component.
std::optional<std::string> check_component(const std::string& c) {
  // For example, "a**" and "**b" are rejected here, while "**" alone passes.
  if (c.find("**") != std::string::npos && c != "**") {
    return "wildcards are either regular `*` or recursive `**`";
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] != '[') continue;
    std::size_t j = i + 1;
    if (j < c.size() && (c[j] == '!' || c[j] == '^')) ++j;
    if (j < c.size() && c[j] == ']') ++j;  // a leading ] is a member
    while (j < c.size() && c[j] != ']') ++j;
    if (j >= c.size()) return "invalid range pattern";
    i = j;
  }
  return std::nullopt;
}

class Matcher {
 public:
  explicit Matcher(std::vector<std::string> parts) : parts_(std::move(parts)) {}
  std::vector<std::string> out;

  void match(const std::string& dir, std::size_t at) {
    if (at == parts_.size()) {
      if (!dir.empty()) out.push_back(dir);
      return;
    }
    const std::string& part = parts_[at];
    if (part == "**") {
      // Links to folders are not entered, so a link loop cannot trap the walk.
      bool last = at + 1 == parts_.size();
      match(dir, at + 1);  // no folder at all
      for (const auto& name : sorted_names(dir)) {
        std::string child = join(dir, name);
        struct stat st {};
        if (::lstat(child.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          match(child, at);
        } else if (last) {
          out.push_back(child);
        }
      }
      return;
    }
    if (!has_wildcards(part)) {
      std::string child = join(dir, part);
      // The last component only has to exist, while a middle one must be a folder to descend into.
      if (at + 1 == parts_.size() ? exists(child) : is_dir(child)) match(child, at + 1);
      return;
    }
    for (const auto& name : sorted_names(dir)) {
      if (::fnmatch(part.c_str(), name.c_str(), 0) != 0) continue;
      std::string child = join(dir, name);
      if (at + 1 == parts_.size() || is_dir(child)) match(child, at + 1);
    }
  }

 private:
  std::vector<std::string> parts_;
};

}  // namespace

bool has_wildcards(const std::string& text) {
  return text.find_first_of("*?[") != std::string::npos;
}

ContainerResult<std::vector<std::string>> expand_glob(const std::string& pattern) {
  std::vector<std::string> parts;
  std::string root;
  std::size_t start = 0;
  if (!pattern.empty() && pattern[0] == '/') {
    root = "/";
    start = 1;
  }
  while (start <= pattern.size()) {
    std::size_t slash = pattern.find('/', start);
    if (slash == std::string::npos) slash = pattern.size();
    std::string part = pattern.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  for (const auto& part : parts) {
    if (auto problem = check_component(part)) {
      return fail(
          ContainerError::other("Invalid glob pattern: Pattern syntax error near position " +
                                std::to_string(pattern.find(part)) + ": " + *problem));
    }
  }
  Matcher m(std::move(parts));
  m.match(root, 0);
  return std::move(m.out);
}

}  // namespace orvane::quorvex
