#include "quorvex/input_scan.h"

#include <sys/stat.h>

#include <chrono>

#include "quorvex/dir_listing.h"
#include "quorvex/glob_pattern.h"
#include "quorvex/restore_tree.h"

namespace orvane::quorvex {

namespace {

// The path's components; "" and "." are dropped, a leading "/" is kept as one.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && path[0] == '/') out.emplace_back("/");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = slash + 1;
  }
  return out;
}

// Trailing separators and "." components trimmed: "a/b/./" is "a/b".
std::string_view trimmed(std::string_view path) {
  for (;;) {
    if (path.size() > 1 && path.back() == '/') {
      path.remove_suffix(1);
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      return path;
    }
  }
}

Timestamp timestamp_of(const struct timespec& t) {
  return {static_cast<std::int64_t>(t.tv_sec), static_cast<std::uint32_t>(t.tv_nsec)};
}

Timestamp now() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return timestamp_of(t);
}

class Scanner {
 public:
  explicit Scanner(FileIndex& index) : index_(index) {}

  // Walks one existing input: itself (followed when it is a link), then a
  // folder's contents depth-first, folders before their contents, links below
  // it passed over. Items that vanish or cannot be listed are passed over.
  ContainerResult<void> walk(const std::string& input) {
    const std::vector<std::string> base = components(parent_of(input));
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) return {};
    ORVANE_TRY(add(input, st, base));
    if (!S_ISDIR(st.st_mode)) return {};
    struct Frame {
      std::string dir;
      std::vector<std::string> names;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({input, list_dir(input)});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.names.size()) {
        stack.pop_back();
        continue;
      }
      std::string item = join(top.dir, top.names[top.next++]);
      if (::lstat(item.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
      ORVANE_TRY(add(item, st, base));
      if (S_ISDIR(st.st_mode)) {
        auto names = list_dir(item);
        stack.push_back({std::move(item), std::move(names)});  // `top` is invalid from here
      }
    }
    return {};
  }

 private:
  static std::string join(const std::string& dir, const std::string& name) {
    return dir.back() == '/' ? dir + name : dir + "/" + name;
  }

  ContainerResult<void> add(const std::string& item, const struct stat& st,
                            const std::vector<std::string>& base) {
    std::vector<std::string> parts = components(item);
    std::size_t skip = 0;
    if (parts.size() >= base.size() && std::equal(base.begin(), base.end(), parts.begin())) {
      skip = base.size();
    }
    std::string relative;
    for (std::size_t i = skip; i < parts.size(); ++i) {
      if (parts[i] == "/" || parts[i] == "..") {
        std::string rel_text;
        for (std::size_t k = skip; k < parts.size(); ++k) {
          if (!rel_text.empty() && rel_text != "/") rel_text += '/';
          rel_text += parts[k];
        }
        return fail(ContainerError::path_traversal(rel_text));
      }
      if (!relative.empty()) relative += '\\';
      relative += parts[i];
    }
    // What the reader would refuse is refused here, before anything is written.
    ORVANE_TRY(entry_components(relative));
    FileEntry entry;
    entry.path = std::move(relative);
    entry.source_path = item;
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    // The real permission bits, so a 0600 key comes back 0600.
    entry.mode = static_cast<std::uint32_t>(st.st_mode & 0777);
    entry.modified = timestamp_of(st.st_mtim);
    index_.total_size += entry.size;
    index_.entries.push_back(std::move(entry));
    return {};
  }

  FileIndex& index_;
};

}  // namespace

std::optional<std::string> last_component(std::string_view path) {
  path = trimmed(path);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

std::string parent_of(std::string_view path) {
  path = trimmed(path);
  if (path == "/") return "";
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

ContainerResult<FileIndex> scan_inputs(const std::vector<std::string>& inputs) {
  FileIndex index;
  index.root_name = "archive";
  if (inputs.size() == 1) {
    // A name the reader would refuse as a folder (a backslash, a drive-like
    // prefix) gives way to the default.
    auto name = last_component(inputs[0]);
    if (name && is_plain_name(*name)) index.root_name = *name;
  }
  Scanner scanner(index);
  for (const auto& input : inputs) {
    // Only a text that names nothing is a pattern, so a file called
    // "report[1].pdf" is itself stored.
    struct stat st {};
    std::vector<std::string> paths;
    if (::lstat(input.c_str(), &st) != 0 && has_wildcards(input)) {
      paths = ORVANE_TRY(expand_glob(input));
    } else {
      paths.push_back(input);
    }
    for (const auto& path : paths) {
      if (::stat(path.c_str(), &st) != 0) return fail(ContainerError::path_not_found(path));
      ORVANE_TRY(scanner.walk(path));
    }
  }
  index.created_at = now();
  return index;
}

}  // namespace orvane::quorvex
