// The folder tree of one profile: the `folders` table and the folder
// membership of servers. The root is not a row; a folder or server without a
// parent sits at the root.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/record.h"

namespace orvane::db {
class Params;
class Pool;
}  // namespace orvane::db

namespace orvane::folder_manager {

struct Folder {
  std::string id;
  std::string name;                      // as given: not trimmed, not case-folded, may be empty
  std::optional<std::string> parent_id;  // absent at the root
  std::string created_at;
  std::string updated_at;
};
ORVANE_RECORD(Folder, field("id", &Folder::id), field("name", &Folder::name),
              field("parentId", &Folder::parent_id), field("createdAt", &Folder::created_at),
              field("updatedAt", &Folder::updated_at))

// Sibling names are unique and the tree has no cycle; the operations keep
// both. Nothing is cached: every call asks the database afresh.
class FolderManager {
 public:
  explicit FolderManager(std::shared_ptr<db::Pool> db) : db_(std::move(db)) {}

  // Every folder, ordered by name (byte order).
  Result<std::vector<Folder>> list_folders();
  Result<Folder> get_folder(const std::string& id);
  Result<Folder> create_folder(const std::string& name,
                               const std::optional<std::string>& parent_id);
  Result<void> rename_folder(const std::string& id, const std::string& new_name);
  // An absent parent moves the folder to the root.
  Result<void> move_folder(const std::string& id, const std::optional<std::string>& new_parent_id);
  // The folder's servers go to `move_servers_to`, or without one to the
  // folder's own parent. A folder with subfolders is refused.
  Result<void> delete_folder(const std::string& id,
                             const std::optional<std::string>& move_servers_to);
  // An absent folder moves the server to the root; an unknown server is no error.
  Result<void> move_server_to_folder(const std::string& server_id,
                                     const std::optional<std::string>& folder_id);
  // Without a folder id, only the servers at the root, recursive or not.
  Result<std::vector<std::string>> get_servers_in_folder(
      const std::optional<std::string>& folder_id, bool recursive);
  // Every folder below `id`, not `id` itself; empty for an unknown id.
  Result<std::vector<std::string>> get_descendant_ids(const std::string& id);
  Result<bool> is_descendant(const std::string& id, const std::string& candidate);

 private:
  Result<std::int64_t> count(const std::string& sql, const db::Params& params);

  std::shared_ptr<db::Pool> db_;
  // Serialises the writes of this profile, each with the checks that guard
  // it, so two racing calls cannot both pass a check only one may pass.
  std::mutex write_mutex_;
};

}  // namespace orvane::folder_manager
