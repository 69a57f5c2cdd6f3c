// The vault's 30 commands: the five shapes, each instantiated for the six
// record kinds in the command table (`create_vault_record<vault::Notes>` is
// `create_vault_note`). The open profile's store comes from the frame, after
// the arguments, so a malformed call is refused before "No active profile".
#pragma once

#include <string>
#include <vector>

#include "vault/vault_kinds.h"
#include "vault/vault_store.h"

namespace orvane::commands {

template <typename Kind>
Result<typename Kind::Record> create_vault_record(typename Kind::Input input,
                                                  vault::VaultStore& vault) {
  return vault.create<Kind>(input);
}

template <typename Kind>
Result<typename Kind::Record> update_vault_record(std::string id, typename Kind::Input input,
                                                  vault::VaultStore& vault) {
  return vault.update<Kind>(id, input);
}

template <typename Kind>
Result<std::vector<typename Kind::Record>> list_vault_records(std::string project_id,
                                                              vault::VaultStore& vault) {
  return vault.list<Kind>(project_id);
}

// Projects are listed whole: there is no project to filter by.
inline Result<std::vector<vault::VaultProject>> list_vault_projects(vault::VaultStore& vault) {
  return vault.list<vault::Projects>({});
}

template <typename Kind>
Result<typename Kind::Record> get_vault_record(std::string id, vault::VaultStore& vault) {
  return vault.get<Kind>(id);
}

template <typename Kind>
Result<void> delete_vault_record(std::string id, vault::VaultStore& vault) {
  return vault.remove<Kind>(id);
}

}  // namespace orvane::commands
