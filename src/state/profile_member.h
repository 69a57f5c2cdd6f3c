// The open profile's members by type, for code that must not see the whole
// profile: a command takes `FolderManager&` and gets the open profile's.
#pragma once

#include <memory>
#include <type_traits>

#include "core/app_error.h"

namespace orvane::auth {
class AuthManager;
}
namespace orvane::crypto {
struct CryptoManager;
}
namespace orvane::db {
class Pool;
}
namespace orvane::external_editor {
class ExternalEditor;
}
namespace orvane::folder_manager {
class FolderManager;
}
namespace orvane::insights {
class InsightsCollector;
}
namespace orvane::server_manager {
class ServerManager;
}
namespace orvane::sftp_client {
class SessionCache;
}
namespace orvane::ssh_client {
class SSHManager;
}
namespace orvane::vault {
class VaultStore;
}

namespace orvane::state {

struct AppState;

template <typename T>
inline constexpr bool is_profile_member =
    std::is_same_v<T, db::Pool> || std::is_same_v<T, crypto::CryptoManager> ||
    std::is_same_v<T, auth::AuthManager> || std::is_same_v<T, server_manager::ServerManager> ||
    std::is_same_v<T, folder_manager::FolderManager> || std::is_same_v<T, ssh_client::SSHManager> ||
    std::is_same_v<T, sftp_client::SessionCache> ||
    std::is_same_v<T, external_editor::ExternalEditor> || std::is_same_v<T, vault::VaultStore> ||
    std::is_same_v<T, insights::InsightsCollector>;

// The open profile's member of type T, or Authentication "No active profile".
// Only the member is kept, so a command finishes on the profile it started with.
template <typename T>
requires is_profile_member<T> Result<std::shared_ptr<T>> profile_member(const AppState& state);

// Succeeds when a profile is open, else Authentication "No active profile".
Result<void> require_open_profile(const AppState& state);

}  // namespace orvane::state
