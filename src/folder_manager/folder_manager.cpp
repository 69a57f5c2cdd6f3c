/*
 * Keeps one profile's folder tree in the `folders` table and moves servers between folders. Every
 * method queries the database afresh through `db_`; reads take no lock, while each write holds
 * `write_mutex_` from its first check to its last statement. Writes check through `count`,
 * `get_folder` and `is_descendant`, which never take the mutex, so calling them under it cannot
 * deadlock. Root-level rows have a NULL `parent_id`, so each sibling check has a second query form
 * for the root.
 */
#include "folder_manager/folder_manager.h"

#include <unordered_set>

#include "core/error_text.h"
#include "core/new_id.h"
#include "db/pool.h"

namespace orvane::folder_manager {

namespace {

constexpr const char* kNameTakenHere = "A folder with this name already exists in this location";
constexpr const char* kNameTakenInTarget =
    "A folder with this name already exists in the target location";

// Turns one `folders` row into a Folder, reading the columns in order; the first unreadable column
// ends the read as a database error.
Result<Folder> read_folder(const db::Row& row) {
  Folder folder;
  auto id = row.text("id");
  if (!id) return fail(AppError::database(std::move(id).error()));
  auto name = row.text("name");
  if (!name) return fail(AppError::database(std::move(name).error()));
  auto parent_id = row.optional_text("parent_id");
  if (!parent_id) return fail(AppError::database(std::move(parent_id).error()));
  auto created_at = row.text("created_at");
  if (!created_at) return fail(AppError::database(std::move(created_at).error()));
  auto updated_at = row.text("updated_at");
  if (!updated_at) return fail(AppError::database(std::move(updated_at).error()));
  return Folder{std::move(*id), std::move(*name), std::move(*parent_id), std::move(*created_at),
                std::move(*updated_at)};
}

// Takes the fetch result itself, so a failed query and an unreadable `id` column both come back as
// database errors from one place.
Result<std::vector<std::string>> read_ids(Expected<std::vector<db::Row>, DbError> rows) {
  if (!rows) return fail(AppError::database(std::move(rows).error()));
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (const auto& row : *rows) {
    auto id = row.text("id");
    if (!id) return fail(AppError::database(std::move(id).error()));
    ids.push_back(std::move(*id));
  }
  return ids;
}

}  // namespace

// Reads the column named "COUNT(*)", so the SQL must select `COUNT(*)` without an alias, as every
// caller does.
Result<std::int64_t> FolderManager::count(const std::string& sql, const db::Params& params) {
  auto row = db_->fetch_one(sql, params);
  if (!row) return fail(AppError::database(std::move(row).error()));
  auto n = row->integer("COUNT(*)");
  if (!n) return fail(AppError::database(std::move(n).error()));
  return *n;
}

// One unreadable row fails the whole list rather than dropping that folder.
Result<std::vector<Folder>> FolderManager::list_folders() {
  auto rows = db_->fetch_all("SELECT * FROM folders ORDER BY name");
  if (!rows) return fail(AppError::database(std::move(rows).error()));
  std::vector<Folder> folders;
  folders.reserve(rows->size());
  for (const auto& row : *rows) {
    auto folder = read_folder(row);
    if (!folder) return fail(std::move(folder).error());
    folders.push_back(std::move(*folder));
  }
  return folders;
}

Result<Folder> FolderManager::get_folder(const std::string& id) {
  // An empty result is a not-found error naming the quoted id, not a database error.
  auto row = db_->fetch_optional("SELECT * FROM folders WHERE id = ?", {id});
  if (!row) return fail(AppError::database(std::move(row).error()));
  if (!*row) return fail(AppError::not_found("Folder not found: " + quote_for_error(id)));
  return read_folder(**row);
}

Result<Folder> FolderManager::create_folder(const std::string& name,
                                            const std::optional<std::string>& parent_id) {
  // The id is made before the lock is taken; only the checks and the insert need to be serialised.
  std::string id = new_id();
  std::lock_guard lock(write_mutex_);

  if (parent_id) {
    auto parents = count("SELECT COUNT(*) FROM folders WHERE id = ?", {*parent_id});
    if (!parents) return fail(std::move(parents).error());
    if (*parents == 0) {
      return fail(AppError::not_found("Parent folder not found: " + quote_for_error(*parent_id)));
    }
  }
  // `parent_id = ?` never matches NULL in SQL, so root-level siblings need the separate `IS NULL`
  // query.
  auto taken =
      parent_id
          ? count("SELECT COUNT(*) FROM folders WHERE name = ? AND parent_id = ?",
                  {name, *parent_id})
          : count("SELECT COUNT(*) FROM folders WHERE name = ? AND parent_id IS NULL", {name});
  if (!taken) return fail(std::move(taken).error());
  if (*taken > 0) return fail(AppError::validation(kNameTakenHere));

  if (auto inserted = db_->execute("INSERT INTO folders (id, name, parent_id) VALUES (?, ?, ?)",
                                   {id, name, db::Params::text(parent_id)});
      !inserted) {
    return fail(AppError::database(std::move(inserted).error()));
  }
  // Read back for the times the database filled in.
  return get_folder(id);
}

Result<void> FolderManager::rename_folder(const std::string& id, const std::string& new_name) {
  std::lock_guard lock(write_mutex_);

  auto folder = get_folder(id);
  if (!folder) return fail(std::move(folder).error());
  // `id != ?` leaves the folder itself out, so renaming "Logs" to "Logs" counts 0 and succeeds.
  auto taken =
      folder->parent_id
          ? count("SELECT COUNT(*) FROM folders WHERE name = ? AND parent_id = ? AND id != ?",
                  {new_name, *folder->parent_id, id})
          : count("SELECT COUNT(*) FROM folders WHERE name = ? AND parent_id IS NULL AND id != ?",
                  {new_name, id});
  if (!taken) return fail(std::move(taken).error());
  if (*taken > 0) return fail(AppError::validation(kNameTakenHere));

  if (auto updated =
          db_->execute("UPDATE folders SET name = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                       {new_name, id});
      !updated) {
    return fail(AppError::database(std::move(updated).error()));
  }
  return {};
}

Result<void> FolderManager::move_folder(const std::string& id,
                                        const std::optional<std::string>& new_parent_id) {
  std::lock_guard lock(write_mutex_);

  // Moving to the root skips these checks, since the root is not a row and cannot sit below the
  // folder.
  if (new_parent_id) {
    auto parents = count("SELECT COUNT(*) FROM folders WHERE id = ?", {*new_parent_id});
    if (!parents) return fail(std::move(parents).error());
    if (*parents == 0) {
      return fail(
          AppError::not_found("Parent folder not found: " + quote_for_error(*new_parent_id)));
    }
    // Moving A into A/B/C fails here: C is among A's descendants. A folder moved into itself is
    // caught by comparison, without walking the tree.
    bool into_itself = *new_parent_id == id;
    if (!into_itself) {
      auto below = is_descendant(id, *new_parent_id);
      if (!below) return fail(std::move(below).error());
      into_itself = *below;
    }
    if (into_itself) return fail(AppError::validation("Cannot move folder into its own subfolder"));
  }

  // An unknown `id` passes the descendant check, because it has no descendants, and fails here as
  // not found.
  auto folder = get_folder(id);
  if (!folder) return fail(std::move(folder).error());
  // The folder keeps its name, so the check is for that name among the target's children, leaving
  // itself out so a move into its current parent passes.
  auto taken =
      new_parent_id
          ? count("SELECT COUNT(*) FROM folders WHERE name = ? AND parent_id = ? AND id != ?",
                  {folder->name, *new_parent_id, id})
          : count("SELECT COUNT(*) FROM folders WHERE name = ? AND parent_id IS NULL AND id != ?",
                  {folder->name, id});
  if (!taken) return fail(std::move(taken).error());
  if (*taken > 0) return fail(AppError::validation(kNameTakenInTarget));

  if (auto updated = db_->execute(
          "UPDATE folders SET parent_id = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
          {db::Params::text(new_parent_id), id});
      !updated) {
    return fail(AppError::database(std::move(updated).error()));
  }
  return {};
}

Result<void> FolderManager::delete_folder(const std::string& id,
                                          const std::optional<std::string>& move_servers_to) {
  std::lock_guard lock(write_mutex_);

  // Only direct children are counted; with none, there is nothing deeper to orphan.
  auto children = count("SELECT COUNT(*) FROM folders WHERE parent_id = ?", {id});
  if (!children) return fail(std::move(children).error());
  if (*children > 0) {
    return fail(AppError::validation(
        "Cannot delete folder with subfolders. Please delete or move subfolders first."));
  }

  // The target is taken as given; a missing one is left to the foreign key,
  // which refuses it only when there are servers to move.
  std::optional<std::string> receiver = move_servers_to;
  // With no target given, reading the folder also rejects an unknown id before anything is
  // changed.
  if (!receiver) {
    auto folder = get_folder(id);
    if (!folder) return fail(std::move(folder).error());
    receiver = std::move(folder->parent_id);
  }

  // The servers move before the row is deleted, so no server still points at it when it goes.
  if (auto moved = db_->execute("UPDATE servers SET folder_id = ? WHERE folder_id = ?",
                                {db::Params::text(receiver), id});
      !moved) {
    return fail(AppError::database(std::move(moved).error()));
  }
  auto deleted = db_->execute("DELETE FROM folders WHERE id = ?", {id});
  if (!deleted) return fail(AppError::database(std::move(deleted).error()));
  // Reached only when a target was given, since otherwise `get_folder` has already rejected an
  // unknown id.
  if (*deleted == 0) return fail(AppError::not_found("Folder not found: " + quote_for_error(id)));
  return {};
}

Result<void> FolderManager::move_server_to_folder(const std::string& server_id,
                                                  const std::optional<std::string>& folder_id) {
  std::lock_guard lock(write_mutex_);

  if (folder_id) {
    auto found = count("SELECT COUNT(*) FROM folders WHERE id = ?", {*folder_id});
    if (!found) return fail(std::move(found).error());
    if (*found == 0) {
      return fail(AppError::not_found("Folder not found: " + quote_for_error(*folder_id)));
    }
  }
  // The number of rows changed is ignored, so an update that matches no server still succeeds.
  if (auto updated = db_->execute("UPDATE servers SET folder_id = ? WHERE id = ?",
                                  {db::Params::text(folder_id), server_id});
      !updated) {
    return fail(AppError::database(std::move(updated).error()));
  }
  return {};
}

Result<std::vector<std::string>> FolderManager::get_servers_in_folder(
    const std::optional<std::string>& folder_id, bool recursive) {
  // Recursion is ignored here: root-level servers are only those with a NULL `folder_id`.
  if (!folder_id) return read_ids(db_->fetch_all("SELECT id FROM servers WHERE folder_id IS NULL"));
  if (!recursive) {
    return read_ids(db_->fetch_all("SELECT id FROM servers WHERE folder_id = ?", {*folder_id}));
  }

  // For F with children G and H, the ids become [G, H, F] and the query reads `IN (?,?,?)`. An
  // unknown F still yields just [F].
  auto ids = get_descendant_ids(*folder_id);
  if (!ids) return fail(std::move(ids).error());
  ids->push_back(*folder_id);
  std::string placeholders;
  db::Params params;
  for (const auto& id : *ids) {
    placeholders += placeholders.empty() ? "?" : ",?";
    params.add(id);
  }
  return read_ids(
      db_->fetch_all("SELECT id FROM servers WHERE folder_id IN (" + placeholders + ")", params));
}

// A depth-first walk with an explicit stack, one query per folder reached. The result follows
// discovery order, not name order.
Result<std::vector<std::string>> FolderManager::get_descendant_ids(const std::string& id) {
  std::vector<std::string> result;
  std::vector<std::string> stack{id};
  // The operations never make a cycle, but one written into the table by other
  // means must not hang the walk: every folder is visited at most once, and
  // the start is never counted below itself.
  std::unordered_set<std::string> visited{id};
  while (!stack.empty()) {
    std::string current = std::move(stack.back());
    stack.pop_back();
    auto children =
        read_ids(db_->fetch_all("SELECT id FROM folders WHERE parent_id = ?", {current}));
    if (!children) return fail(std::move(children).error());
    for (auto& child : *children) {
      // A child already seen is skipped, so a cycle such as B under C and C under B stops once
      // both are seen.
      if (!visited.insert(child).second) continue;
      result.push_back(child);
      stack.push_back(std::move(child));
    }
  }
  return result;
}

// Reports whether `candidate` lies strictly below `id`, scanning the full descendant list; an `id`
// equal to `candidate` gives false.
Result<bool> FolderManager::is_descendant(const std::string& id, const std::string& candidate) {
  auto ids = get_descendant_ids(id);
  if (!ids) return fail(std::move(ids).error());
  for (const auto& found : *ids) {
    if (found == candidate) return true;
  }
  return false;
}

}  // namespace orvane::folder_manager
