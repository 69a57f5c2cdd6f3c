// The folders of a restore, walked from the destination one name at a time
// without following links, and kept open along the path last used: items
// restored in index order mostly share their folders, so each folder is
// opened once rather than once an item.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "quorvex/container_error.h"

namespace orvane::quorvex {

class OpenFolders {
 public:
  explicit OpenFolders(UniqueFd root) : root_(std::move(root)) {}

  // The descriptor of the folder named by the first `depth` of `parts`
  // (the destination for 0), each missing folder made when `create`. It
  // stays owned here and valid until the next call.
  ContainerResult<int> at(const std::vector<std::string>& parts, std::size_t depth, bool create);

  int root() const { return root_.get(); }

 private:
  struct Level {
    std::string name;
    UniqueFd fd;  // closed when too many are open; opened again from above
  };
  // At most this many folders are held open, so a deep tree cannot use up
  // the process's descriptors; the shallowest give way first.
  static constexpr std::size_t kMaxOpen = 16;

  void close_shallowest_beyond_limit();

  UniqueFd root_;
  std::vector<Level> path_;  // from the destination down
  std::size_t open_ = 0;
};

}  // namespace orvane::quorvex
