#pragma once

#include <filesystem>
#include <memory>

#include "db/pool.h"

namespace orvane {

// Files of one profile opened in an external editor; the temporary folder is
// shared by all profiles.
class ExternalEditor {
 public:
  ExternalEditor(std::filesystem::path temp_dir, std::shared_ptr<db::Pool> db)
      : temp_dir_(std::move(temp_dir)), db_(std::move(db)) {}

  const std::filesystem::path& temp_dir() const { return temp_dir_; }

 private:
  std::filesystem::path temp_dir_;
  std::shared_ptr<db::Pool> db_;
};

}  // namespace orvane
