// The list of profiles on this machine, kept in `profiles.json` in the
// application data directory. It knows where each database lies and holds no
// password, hash or key.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/json_io.h"
#include "core/rw_lock.h"

namespace orvane::profile_registry {

struct ProfileMetadata {
  std::string id;
  std::string display_name;
  std::string last_used_at;  // RFC 3339, UTC
  std::string db_path;
};
ORVANE_RECORD(ProfileMetadata, field("id", &ProfileMetadata::id),
              field("displayName", &ProfileMetadata::display_name),
              field("lastUsedAt", &ProfileMetadata::last_used_at),
              field("dbPath", &ProfileMetadata::db_path))

struct RegistryData {
  std::optional<std::string> active_profile_id;
  std::map<std::string, ProfileMetadata> profiles;
};
ORVANE_RECORD(RegistryData, field("active_profile_id", &RegistryData::active_profile_id),
              field("profiles", &RegistryData::profiles))

class ProfileRegistry {
 public:
  // Reads the registry file; an absent, non-JSON or wrongly shaped file gives
  // an empty registry, an unreadable or non-UTF-8 one an error.
  static Result<std::shared_ptr<ProfileRegistry>> load(const std::filesystem::path& app_dir);

  ProfileRegistry(std::filesystem::path app_dir, RegistryData data);

  const std::filesystem::path& app_dir() const { return app_dir_; }
  const std::filesystem::path& registry_path() const { return registry_path_; }

  // Commands change the data under its write lock, release it, then save.
  RwLock<RegistryData>& data() { return data_; }

  // The profiles, most recently used first.
  std::vector<ProfileMetadata> list_profiles() const;

  // Writes the current data to the registry file.
  Result<void> save() const;

  // The file's text for the data: pretty-printed, two-space indent, no final newline.
  static std::string serialize(const RegistryData& data);

 private:
  std::filesystem::path app_dir_;
  std::filesystem::path registry_path_;
  RwLock<RegistryData> data_;
  // One save at a time, so each rename installs a whole snapshot.
  mutable std::mutex save_mutex_;
};

Result<void> save_profile_registry(const ProfileRegistry& registry);

}  // namespace orvane::profile_registry
