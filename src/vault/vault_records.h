// The vault's records as answered to the page and its inputs as read from it.
// Secret fields are plain text here; only the table holds them sealed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace orvane::vault {

// One project row as read back by the store; unlike the other kinds it has no project_id, and none
// of its columns is sealed.
struct VaultProject {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  // No input member writes this column, so create and update leave it alone; the project list
  // shows only rows where it is 0.
  bool archived = false;
  // Both timestamps are only read: the store never binds created_at, and update sets updated_at to
  // CURRENT_TIMESTAMP in SQL rather than from a member.
  std::string created_at;
  std::string updated_at;
};
// Maps members to the page's camelCase names (created_at answers as createdAt); the store reads
// table columns by their snake_case names from vault_kinds.h instead.
ORVANE_RECORD(VaultProject, field("id", &VaultProject::id), field("name", &VaultProject::name),
              field("description", &VaultProject::description), field("icon", &VaultProject::icon),
              field("color", &VaultProject::color), field("archived", &VaultProject::archived),
              field("createdAt", &VaultProject::created_at),
              field("updatedAt", &VaultProject::updated_at))

struct VaultProjectInput {
  // The project input carries no archived flag, so no update through it can archive or restore a
  // project.
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::optional<std::string> color;
};
ORVANE_RECORD(VaultProjectInput, field("name", &VaultProjectInput::name),
              field("description", &VaultProjectInput::description),
              field("icon", &VaultProjectInput::icon), field("color", &VaultProjectInput::color))

struct VaultNote {
  std::string id;
  std::string project_id;
  std::string title;
  // Sealed as optional: an empty or absent content is stored as NULL and reads back absent, as
  // does a stored value that decodes but does not open.
  std::optional<std::string> content;
  // Read through the boolean column reader; the list puts pinned notes first, newest first within
  // each group.
  bool pinned = false;
  std::string created_at;
  std::string updated_at;
};
ORVANE_RECORD(VaultNote, field("id", &VaultNote::id), field("projectId", &VaultNote::project_id),
              field("title", &VaultNote::title), field("content", &VaultNote::content),
              field("pinned", &VaultNote::pinned), field("createdAt", &VaultNote::created_at),
              field("updatedAt", &VaultNote::updated_at))

struct VaultNoteInput {
  // Bound only on create; update's SET list has no project_id, so a changed value here is ignored
  // and the note stays in its project.
  std::string project_id;
  std::string title;
  std::optional<std::string> content;
  // Absent is bound as false on both create and update, so an update that omits it unpins the
  // note.
  std::optional<bool> pinned;
};
ORVANE_RECORD(VaultNoteInput, field("projectId", &VaultNoteInput::project_id),
              field("title", &VaultNoteInput::title), field("content", &VaultNoteInput::content),
              field("pinned", &VaultNoteInput::pinned))

struct VaultCredential {
  std::string id;
  std::string project_id;
  std::string name;
  std::optional<std::string> username;
  // Sealed as optional, like notes below: an empty password comes back absent, not as an empty
  // string.
  std::optional<std::string> password;
  std::optional<std::string> url;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;
};
ORVANE_RECORD(VaultCredential, field("id", &VaultCredential::id),
              field("projectId", &VaultCredential::project_id),
              field("name", &VaultCredential::name), field("username", &VaultCredential::username),
              field("password", &VaultCredential::password), field("url", &VaultCredential::url),
              field("notes", &VaultCredential::notes),
              field("createdAt", &VaultCredential::created_at),
              field("updatedAt", &VaultCredential::updated_at))

struct VaultCredentialInput {
  std::string project_id;
  std::string name;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> url;
  std::optional<std::string> notes;
};
ORVANE_RECORD(VaultCredentialInput, field("projectId", &VaultCredentialInput::project_id),
              field("name", &VaultCredentialInput::name),
              field("username", &VaultCredentialInput::username),
              field("password", &VaultCredentialInput::password),
              field("url", &VaultCredentialInput::url),
              field("notes", &VaultCredentialInput::notes))

struct VaultSshRecord {
  std::string id;
  std::string project_id;
  std::string name;
  std::string host;
  // Read from an integer column; a stored value below 0 or above 65535 fails the whole read with a
  // column decode error instead of wrapping.
  std::uint16_t port = 0;
  std::string username;
  std::string auth_type;
  std::optional<std::string> password;
  // Sealed as optional together with password and notes; the other SSH columns, host and username
  // included, are stored as given.
  std::optional<std::string> private_key;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;
};
ORVANE_RECORD(VaultSshRecord, field("id", &VaultSshRecord::id),
              field("projectId", &VaultSshRecord::project_id), field("name", &VaultSshRecord::name),
              field("host", &VaultSshRecord::host), field("port", &VaultSshRecord::port),
              field("username", &VaultSshRecord::username),
              field("authType", &VaultSshRecord::auth_type),
              field("password", &VaultSshRecord::password),
              field("privateKey", &VaultSshRecord::private_key),
              field("notes", &VaultSshRecord::notes),
              field("createdAt", &VaultSshRecord::created_at),
              field("updatedAt", &VaultSshRecord::updated_at))

struct VaultSshRecordInput {
  std::string project_id;
  std::string name;
  std::string host;
  // Bound as a 64-bit integer, so every value of the type is accepted on write.
  std::uint16_t port = 0;
  std::string username;
  std::string auth_type;
  std::optional<std::string> password;
  std::optional<std::string> private_key;
  std::optional<std::string> notes;
};
ORVANE_RECORD(VaultSshRecordInput, field("projectId", &VaultSshRecordInput::project_id),
              field("name", &VaultSshRecordInput::name), field("host", &VaultSshRecordInput::host),
              field("port", &VaultSshRecordInput::port),
              field("username", &VaultSshRecordInput::username),
              field("authType", &VaultSshRecordInput::auth_type),
              field("password", &VaultSshRecordInput::password),
              field("privateKey", &VaultSshRecordInput::private_key),
              field("notes", &VaultSshRecordInput::notes))

struct VaultApiKey {
  std::string id;
  std::string project_id;
  std::string name;
  // Required seal: even an empty key is sealed, and a stored value that does not open is answered
  // as stored rather than cleared.
  std::string key_value;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;
};
ORVANE_RECORD(VaultApiKey, field("id", &VaultApiKey::id),
              field("projectId", &VaultApiKey::project_id), field("name", &VaultApiKey::name),
              field("keyValue", &VaultApiKey::key_value), field("notes", &VaultApiKey::notes),
              field("createdAt", &VaultApiKey::created_at),
              field("updatedAt", &VaultApiKey::updated_at))

struct VaultApiKeyInput {
  std::string project_id;
  std::string name;
  std::string key_value;
  std::optional<std::string> notes;
};
ORVANE_RECORD(VaultApiKeyInput, field("projectId", &VaultApiKeyInput::project_id),
              field("name", &VaultApiKeyInput::name),
              field("keyValue", &VaultApiKeyInput::key_value),
              field("notes", &VaultApiKeyInput::notes))

struct VaultCommand {
  std::string id;
  std::string project_id;
  std::string name;
  // Required seal, like an API key's value; description is optionally sealed, while shell_type,
  // os_type, risk_level and tags are plain text.
  std::string command;
  std::optional<std::string> description;
  std::optional<std::string> shell_type;
  std::optional<std::string> os_type;
  std::optional<std::string> risk_level;
  // Held as one text column; nothing in the store splits or joins it.
  std::optional<std::string> tags;
  std::string created_at;
  std::string updated_at;
};
ORVANE_RECORD(VaultCommand, field("id", &VaultCommand::id),
              field("projectId", &VaultCommand::project_id), field("name", &VaultCommand::name),
              field("command", &VaultCommand::command),
              field("description", &VaultCommand::description),
              field("shellType", &VaultCommand::shell_type),
              field("osType", &VaultCommand::os_type),
              field("riskLevel", &VaultCommand::risk_level), field("tags", &VaultCommand::tags),
              field("createdAt", &VaultCommand::created_at),
              field("updatedAt", &VaultCommand::updated_at))

struct VaultCommandInput {
  // As with every kind but projects, project_id fixes the record's project at create and is not
  // rewritten by update.
  std::string project_id;
  std::string name;
  std::string command;
  std::optional<std::string> description;
  std::optional<std::string> shell_type;
  std::optional<std::string> os_type;
  std::optional<std::string> risk_level;
  std::optional<std::string> tags;
};
ORVANE_RECORD(VaultCommandInput, field("projectId", &VaultCommandInput::project_id),
              field("name", &VaultCommandInput::name),
              field("command", &VaultCommandInput::command),
              field("description", &VaultCommandInput::description),
              field("shellType", &VaultCommandInput::shell_type),
              field("osType", &VaultCommandInput::os_type),
              field("riskLevel", &VaultCommandInput::risk_level),
              field("tags", &VaultCommandInput::tags))

}  // namespace orvane::vault
