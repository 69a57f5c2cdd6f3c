// The six record kinds of the vault, each declared once: its table, how its
// list is filtered and ordered, and its own columns in field order with the
// record and input members they map to and whether they are sealed. The
// store builds every statement and step from these declarations.
#pragma once

#include <string_view>
#include <tuple>

#include "vault/vault_records.h"

namespace orvane::vault {

enum class Seal {
  None,      // stored as given
  Optional,  // absent or empty is NULL; a value that does not open reads null
  Required,  // always sealed; a value that does not open reads as stored
};

// One column of a kind's own fields. `input` is null for a column no input
// writes (a project's `archived`).
template <typename R, typename I, typename M, typename N>
struct Column {
  std::string_view name;
  M R::*record;
  N I::*input;
  Seal seal;
};

template <typename R, typename I, typename M, typename N>
constexpr Column<R, I, M, N> column(std::string_view name, M R::*record, N I::*input,
                                    Seal seal = Seal::None) {
  return {name, record, input, seal};
}

struct Projects {
  using Record = VaultProject;
  using Input = VaultProjectInput;
  static constexpr std::string_view table = "vault_projects";
  static constexpr bool in_project = false;
  static constexpr std::string_view list_tail = "WHERE archived = 0 ORDER BY name ASC";
  static constexpr auto columns = std::make_tuple(
      column("name", &Record::name, &Input::name),
      column("description", &Record::description, &Input::description),
      column("icon", &Record::icon, &Input::icon), column("color", &Record::color, &Input::color),
      column("archived", &Record::archived, static_cast<bool Input::*>(nullptr)));
};

struct Notes {
  using Record = VaultNote;
  using Input = VaultNoteInput;
  static constexpr std::string_view table = "vault_notes";
  static constexpr bool in_project = true;
  static constexpr std::string_view list_tail =
      "WHERE project_id = ? ORDER BY pinned DESC, created_at DESC";
  static constexpr auto columns =
      std::make_tuple(column("title", &Record::title, &Input::title),
                      column("content", &Record::content, &Input::content, Seal::Optional),
                      column("pinned", &Record::pinned, &Input::pinned));
};

struct Credentials {
  using Record = VaultCredential;
  using Input = VaultCredentialInput;
  static constexpr std::string_view table = "vault_credentials";
  static constexpr bool in_project = true;
  static constexpr std::string_view list_tail = "WHERE project_id = ? ORDER BY name ASC";
  static constexpr auto columns =
      std::make_tuple(column("name", &Record::name, &Input::name),
                      column("username", &Record::username, &Input::username),
                      column("password", &Record::password, &Input::password, Seal::Optional),
                      column("url", &Record::url, &Input::url),
                      column("notes", &Record::notes, &Input::notes, Seal::Optional));
};

struct SshRecords {
  using Record = VaultSshRecord;
  using Input = VaultSshRecordInput;
  static constexpr std::string_view table = "vault_ssh_records";
  static constexpr bool in_project = true;
  static constexpr std::string_view list_tail = "WHERE project_id = ? ORDER BY name ASC";
  static constexpr auto columns = std::make_tuple(
      column("name", &Record::name, &Input::name), column("host", &Record::host, &Input::host),
      column("port", &Record::port, &Input::port),
      column("username", &Record::username, &Input::username),
      column("auth_type", &Record::auth_type, &Input::auth_type),
      column("password", &Record::password, &Input::password, Seal::Optional),
      column("private_key", &Record::private_key, &Input::private_key, Seal::Optional),
      column("notes", &Record::notes, &Input::notes, Seal::Optional));
};

struct ApiKeys {
  using Record = VaultApiKey;
  using Input = VaultApiKeyInput;
  static constexpr std::string_view table = "vault_api_keys";
  static constexpr bool in_project = true;
  static constexpr std::string_view list_tail = "WHERE project_id = ? ORDER BY name ASC";
  static constexpr auto columns =
      std::make_tuple(column("name", &Record::name, &Input::name),
                      column("key_value", &Record::key_value, &Input::key_value, Seal::Required),
                      column("notes", &Record::notes, &Input::notes, Seal::Optional));
};

struct Commands {
  using Record = VaultCommand;
  using Input = VaultCommandInput;
  static constexpr std::string_view table = "vault_commands";
  static constexpr bool in_project = true;
  static constexpr std::string_view list_tail = "WHERE project_id = ? ORDER BY name ASC";
  static constexpr auto columns = std::make_tuple(
      column("name", &Record::name, &Input::name),
      column("command", &Record::command, &Input::command, Seal::Required),
      column("description", &Record::description, &Input::description, Seal::Optional),
      column("shell_type", &Record::shell_type, &Input::shell_type),
      column("os_type", &Record::os_type, &Input::os_type),
      column("risk_level", &Record::risk_level, &Input::risk_level),
      column("tags", &Record::tags, &Input::tags));
};

}  // namespace orvane::vault
