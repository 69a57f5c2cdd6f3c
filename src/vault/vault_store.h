// The vault of the open profile: five operations (create, update, get, list,
// delete) over each record kind of `vault_kinds.h`. It keeps no state of its
// own and no cache; every call works on the profile's database, one statement
// at a time, and may run on any thread. Errors are the texts the page gets,
// without a prefix: database failures as the SQL layer words them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "crypto/crypto_manager.h"
#include "db/pool.h"

namespace orvane::vault {

class VaultStore {
 public:
  VaultStore(std::shared_ptr<db::Pool> db, std::shared_ptr<crypto::CryptoManager> crypto)
      : db_(std::move(db)), crypto_(std::move(crypto)) {}

  // Seals the input's secrets (the first failure writes nothing), inserts
  // under a new id and answers the row as read back.
  template <typename Kind>
  Result<typename Kind::Record> create(const typename Kind::Input& input);
  // Writes every field of the input (an absent one clears its column); the
  // record keeps its project.
  template <typename Kind>
  Result<typename Kind::Record> update(const std::string& id, const typename Kind::Input& input);
  template <typename Kind>
  Result<typename Kind::Record> get(const std::string& id);
  // The kind's rows of one project in the kind's order; projects ignore the
  // project id and list every project that is not archived.
  template <typename Kind>
  Result<std::vector<typename Kind::Record>> list(const std::string& project_id);
  // Succeeds also when the id names nothing. A project takes its records
  // with it in the same statement (the schema's cascade), so all go or none.
  template <typename Kind>
  Result<void> remove(const std::string& id);

 private:
  template <typename Kind>
  Result<db::Params> bind_input(const typename Kind::Input& input);
  template <typename Kind>
  Result<typename Kind::Record> decode(const db::Row& row) const;

  std::shared_ptr<db::Pool> db_;
  std::shared_ptr<crypto::CryptoManager> crypto_;  // the profile's one instance
};

}  // namespace orvane::vault
