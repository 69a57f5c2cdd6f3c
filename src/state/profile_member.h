// The open profile's members by type, for code that must not see the whole
// profile: a command takes `FolderManager&` and gets the open profile's.
#pragma once

#include <memory>
#include <type_traits>

#include "core/app_error.h"

namespace orvane {

struct AppState;
class AuthManager;
struct CryptoManager;
class ExternalEditor;
class FolderManager;
class InsightsCollector;
class ServerManager;
class SSHManager;
class VaultStore;
namespace db {
class Pool;
}
namespace sftp {
class SessionCache;
}

template <typename T>
inline constexpr bool is_profile_member =
    std::is_same_v<T, db::Pool> || std::is_same_v<T, CryptoManager> ||
    std::is_same_v<T, AuthManager> || std::is_same_v<T, ServerManager> ||
    std::is_same_v<T, FolderManager> || std::is_same_v<T, SSHManager> ||
    std::is_same_v<T, sftp::SessionCache> || std::is_same_v<T, ExternalEditor> ||
    std::is_same_v<T, VaultStore> || std::is_same_v<T, InsightsCollector>;

// The open profile's member of type T, or Authentication "No active profile".
// Only the member is kept, so a command finishes on the profile it started with.
template <typename T>
requires is_profile_member<T> Result<std::shared_ptr<T>> profile_member(const AppState& state);

// Succeeds when a profile is open, else Authentication "No active profile".
Result<void> require_open_profile(const AppState& state);

}  // namespace orvane
