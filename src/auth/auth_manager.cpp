/*
 * Enforces the master-password rules, stores one Argon2id PHC string and its salt in the users
 * table, and later checks a password against that row and derives a 32-byte session key. Every
 * Argon2 call goes through HashQueue::passwords(), so the calling thread blocks until a hashing
 * thread has done the work. verify_and_derive_key only succeeds after set_master_password has
 * written a row.
 */
#include "auth/auth_manager.h"

#include <argon2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "auth/hash_queue.h"
#include "core/secure_random.h"

namespace orvane::auth {

namespace {

// Every hash the program computes: Argon2id v19, 19456 KiB, 2 passes, 1 lane, 32 bytes.
constexpr std::uint32_t kMemoryKiB = 19456;
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kHashLength = 32;
constexpr std::size_t kSaltLength = 16;

// Each 3 bytes give 4 characters and a partial group gives 2 or 3, so 16 bytes give (64+2)/3 = 22.
std::size_t b64_length(std::size_t bytes) {
  return (bytes * 4 + 2) / 3;
}  // no padding

// The PHC string format's B64: standard alphabet, no padding.
std::string b64_encode(const std::uint8_t* data, std::size_t size) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Packs each 3-byte group into 24 bits; a short last group writes only the characters its bytes
  // cover: one trailing byte gives two characters, two give three.
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t n = std::uint32_t(data[i]) << 16;
    if (i + 1 < size) n |= std::uint32_t(data[i + 1]) << 8;
    if (i + 2 < size) n |= data[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (i + 1 < size) out += alphabet[(n >> 6) & 63];
    if (i + 2 < size) out += alphabet[n & 63];
  }
  return out;
}

// Checks the PHC string's shape: $alg[$v=N]$params$salt$hash.
Result<argon2_type> phc_algorithm(const std::string& phc) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  if (phc.empty() || phc[0] != '$') return fail(AppError::text("missing leading `$`"));
  // Splits on each `$` after the first. "$argon2id$v=19$m=19456,t=2,p=1$SALT$HASH" gives argon2id,
  // v=19, the parameters, SALT and HASH, five fields; a trailing `$` adds an empty field, rejected
  // below.
  while (start <= phc.size()) {
    auto next = phc.find('$', start + 1);
    fields.push_back(
        phc.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1));
    if (next == std::string::npos) break;
    start = next;
  }
  // Four fields without the version part, five with it.
  if (fields.size() < 4 || fields.size() > 5)
    return fail(AppError::text("invalid PHC string format"));
  for (const auto& f : fields) {
    if (f.empty()) return fail(AppError::text("empty field in PHC string"));
  }
  const std::string& alg = fields[0];
  if (alg == "argon2id") return Argon2_id;
  if (alg == "argon2i") return Argon2_i;
  if (alg == "argon2d") return Argon2_d;
  // Only a well-formed but unknown name gets "unsupported algorithm", which verify_and_derive_key
  // turns into a plain "Invalid password"; a malformed name is reported as a bad hash.
  for (char c : alg) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return fail(AppError::text("invalid algorithm identifier"));
    }
  }
  return fail(AppError::text(std::string("unsupported algorithm: ") + alg));
}

}  // namespace

Result<void> check_password_rules(std::string_view password) {
  std::size_t count = 0;
  bool upper = false, lower = false, number = false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(password.data());
  std::int32_t length = static_cast<std::int32_t>(password.size());
  // Counts code points, not bytes: "Ä" is two UTF-8 bytes but one of the 8 characters. An
  // ill-formed sequence still counts once but tests no property.
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    ++count;
    if (c < 0) continue;  // not reachable for JSON text, which is valid UTF-8
    upper = upper || u_hasBinaryProperty(c, UCHAR_UPPERCASE);
    lower = lower || u_hasBinaryProperty(c, UCHAR_LOWERCASE);
    auto type = u_charType(c);
    // Letter numbers such as Roman numerals and other numbers such as superscripts also meet the
    // number rule.
    number = number || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
             type == U_OTHER_NUMBER;
  }
  // The checks run in this order, so a short password reports only its length.
  if (count < 8) return fail(AppError::invalid_input("Password must be at least 8 characters"));
  if (!upper) {
    return fail(
        AppError::invalid_input("Password must contain at least one uppercase letter (A-Z)"));
  }
  if (!lower) {
    return fail(
        AppError::invalid_input("Password must contain at least one lowercase letter (a-z)"));
  }
  if (!number) {
    return fail(AppError::invalid_input("Password must contain at least one number (0-9)"));
  }
  return {};
}

Result<void> AuthManager::set_master_password(std::string_view password) {
  if (auto rules = check_password_rules(password); !rules) return rules;
  // Any row in users blocks a new master password.
  auto existing = db_->fetch_optional("SELECT * FROM users LIMIT 1");
  if (!existing) return fail(AppError::database(std::move(existing).error()));
  if (*existing) return fail(AppError::authentication("Master password already exists"));

  std::uint8_t salt[kSaltLength];
  fill_random(salt, sizeof salt);
  // Sized by argon2_encodedlen for these parameters and filled with NULs; argon2_hash writes a
  // NUL-terminated PHC string into it, and the resize below trims at that terminator.
  std::string encoded(
      argon2_encodedlen(kPasses, kMemoryKiB, kLanes, kSaltLength, kHashLength, Argon2_id), '\0');
  // The lambda captures password, salt and encoded by reference, which holds because run returns
  // only after the work has finished.
  int rc = HashQueue::passwords().run([&] {
    return argon2_hash(kPasses, kMemoryKiB, kLanes, password.data(), password.size(), salt,
                       kSaltLength, nullptr, kHashLength, encoded.data(), encoded.size(), Argon2_id,
                       ARGON2_VERSION_13);
  });
  if (rc != ARGON2_OK) {
    return fail(AppError::authentication(std::string("Failed to hash password: ") +
                                         argon2_error_message(rc)));
  }
  encoded.resize(std::char_traits<char>::length(encoded.c_str()));
  // The salt column keeps the salt's text form (22 characters), as the PHC string shows it.
  std::string salt_text = b64_encode(salt, kSaltLength);
  auto inserted = db_->execute("INSERT INTO users (password_hash, salt) VALUES (?, ?)",
                               {db::Value(encoded), db::Value(db::Blob{salt_text})});
  if (!inserted) return fail(AppError::database(std::move(inserted).error()));
  return {};
}

Result<SecretKey> AuthManager::verify_and_derive_key(std::string_view password) {
  auto row = db_->fetch_optional("SELECT * FROM users LIMIT 1");
  if (!row) return fail(AppError::database(std::move(row).error()));
  if (!*row) return fail(AppError::authentication("No master password set"));
  auto hash = (*row)->text("password_hash");
  auto salt = (*row)->blob("salt");
  if (!hash) return fail(AppError::database(std::move(hash).error()));
  if (!salt) return fail(AppError::database(std::move(salt).error()));

  auto algorithm = phc_algorithm(*hash);
  if (!algorithm) {
    if (algorithm.error().message().starts_with("unsupported algorithm")) {
      return fail(AppError::authentication("Invalid password"));
    }
    return fail(
        AppError::authentication("Invalid password hash: " + algorithm.error().to_string()));
  }
  // The bounds below apply to the unpadded Base64 length of the stored salt column's bytes.
  std::size_t salt_text = b64_length(salt->size());
  // Both computations run as one job, so a check holds one hashing thread for
  // the whole of one guess.
  return HashQueue::passwords().run([&]() -> Result<SecretKey> {
    // Recomputes with the parameters the stored string names; compares in constant time.
    if (argon2_verify(hash->c_str(), password.data(), password.size(), *algorithm) != ARGON2_OK) {
      return fail(AppError::authentication("Invalid password"));
    }
    if (salt_text < 4)
      return fail(AppError::authentication("Invalid salt: salt string is too short"));
    if (salt_text > 64)
      return fail(AppError::authentication("Invalid salt: salt string is too long"));
    SecretKey key;
    // Uses the fixed constants, not those the stored string names, with the salt column's bytes as
    // salt, writing raw output into key.bytes and asking for no encoded string.
    int rc = argon2_hash(kPasses, kMemoryKiB, kLanes, password.data(), password.size(),
                         salt->data(), salt->size(), key.bytes.data(), key.bytes.size(), nullptr, 0,
                         Argon2_id, ARGON2_VERSION_13);
    if (rc != ARGON2_OK) {
      return fail(AppError::authentication(std::string("Failed to derive key: ") +
                                           argon2_error_message(rc)));
    }
    return key;
  });
}

}  // namespace orvane::auth
