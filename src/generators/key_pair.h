// SSH key pairs made by the system's ssh-keygen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/record.h"
#include "core/secret.h"

namespace orvane::generators {

struct SSHKeyGenOptions {
  std::string key_type;                   // handed to ssh-keygen unchecked
  std::optional<std::uint32_t> key_size;  // bits, for "rsa" only
  std::optional<std::string> comment;
  std::optional<SecretString> passphrase;  // absent or empty: not encrypted
};

ORVANE_RECORD(SSHKeyGenOptions, field("keyType", &SSHKeyGenOptions::key_type),
              field("keySize", &SSHKeyGenOptions::key_size),
              field("comment", &SSHKeyGenOptions::comment),
              field("passphrase", &SSHKeyGenOptions::passphrase))

struct SSHKeyPair {
  std::string private_key;
  std::string public_key;
  std::string fingerprint;  // "Unknown" when ssh-keygen could not tell it
  std::string key_type;
  std::optional<std::uint32_t> key_size;
  std::optional<std::string> comment;
};

ORVANE_RECORD(SSHKeyPair, field("privateKey", &SSHKeyPair::private_key),
              field("publicKey", &SSHKeyPair::public_key),
              field("fingerprint", &SSHKeyPair::fingerprint),
              field("keyType", &SSHKeyPair::key_type), field("keySize", &SSHKeyPair::key_size),
              field("comment", &SSHKeyPair::comment))

// The longest passphrase ssh-keygen takes whole from a prompt answer.
inline constexpr std::size_t kMaxPassphraseBytes = 1023;

// Runs ssh-keygen (found on PATH) to write a key pair into a new owner-only
// folder under the temporary directory, reads both files and the public key's
// fingerprint, and removes the folder before it answers. The passphrase never
// appears in any program's arguments or environment: ssh-keygen asks for it
// through its askpass helper, this program (askpass.h), which reads it from an
// inherited pipe.
// ssh-keygen ends with the program, and so does the folder when the program
// ends through `process_exit`.
Result<SSHKeyPair> generate_key_pair(const SSHKeyGenOptions& options);

// Removes the folders under the temporary directory that generations of a
// program that has since ended (killed, crashed) left behind; for the start.
void remove_abandoned_key_folders();

}  // namespace orvane::generators
