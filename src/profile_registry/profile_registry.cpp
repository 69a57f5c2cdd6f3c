/*
 * Keeps the profile list in memory, read once from profiles.json in the app directory, which load
 * creates as a private directory. Unreadable bytes and invalid UTF-8 fail the load, while any JSON
 * or shape error yields an empty registry. list_profiles copies entries under a read view and
 * sorts the copy; save writes the whole registry atomically.
 */
#include "profile_registry/profile_registry.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/fs_util.h"
#include "core/owner_only.h"

namespace orvane::profile_registry {

namespace {

AppError registry_io_error(IoError e) {
  return AppError::database(DbError::io(std::move(e)));
}

RegistryData parse_registry(const std::string& text) {
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // A damaged file loads as empty rather than failing, and the next save overwrites it.
  if (j.is_discarded()) return {};
  auto data = from_json<RegistryData>(j);
  if (!data) return {};
  return std::move(*data);
}

}  // namespace

ProfileRegistry::ProfileRegistry(std::filesystem::path app_dir, RegistryData data)
    : app_dir_(std::move(app_dir)),
      registry_path_(app_dir_ / "profiles.json"),
      data_(std::move(data)) {}

Result<std::shared_ptr<ProfileRegistry>> ProfileRegistry::load(
    const std::filesystem::path& app_dir) {
  if (auto created = create_private_dir(app_dir); !created) {
    return fail(registry_io_error(std::move(created).error()));
  }
  RegistryData data;
  std::error_code ec;
  std::filesystem::path path = app_dir / "profiles.json";
  // A missing file gives an empty registry; only an error while checking for it fails.
  if (std::filesystem::exists(path, ec)) {
    auto text = read_file(path);
    if (!text) return fail(registry_io_error(std::move(text).error()));
    if (!is_valid_utf8(*text)) {
      return fail(registry_io_error(IoError::custom("stream did not contain valid UTF-8")));
    }
    data = parse_registry(*text);
  } else if (ec) {
    return fail(registry_io_error(IoError::from_errno(ec.value())));
  }
  return std::make_shared<ProfileRegistry>(app_dir, std::move(data));
}

std::vector<ProfileMetadata> ProfileRegistry::list_profiles() const {
  std::vector<ProfileMetadata> out;
  {
    auto data = data_.read();
    out.reserve(data->profiles.size());
    for (const auto& [id, meta] : data->profiles) out.push_back(meta);
  }
  // Sorted after the read view is released; the sort is newest first, and stable_sort keeps map
  // order among equal times.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.last_used_at > b.last_used_at;  // byte order; every text has the same UTC form
  });
  return out;
}

std::string ProfileRegistry::serialize(const RegistryData& data) {
  return dump_json(to_json(data), 2);
}

Result<void> ProfileRegistry::save() const {
  // Serializes saves so two writers do not race on the same file.
  std::lock_guard save_lock(save_mutex_);
  auto data = data_.read();  // held across the write: no change slips in between
  auto written = write_file_atomic(registry_path_, serialize(*data));
  if (!written) return fail(registry_io_error(std::move(written).error()));
  return {};
}

Result<void> save_profile_registry(const ProfileRegistry& registry) {
  return registry.save();
}

}  // namespace orvane::profile_registry
