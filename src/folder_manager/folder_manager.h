#pragma once

#include <memory>

#include "db/pool.h"

namespace orvane {

// The folder tree of one profile. Its operations arrive with the folders.
class FolderManager {
 public:
  explicit FolderManager(std::shared_ptr<db::Pool> db) : db_(std::move(db)) {}

 private:
  std::shared_ptr<db::Pool> db_;
};

}  // namespace orvane
