// Random passwords from a set of character classes, rated by their entropy.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_error.h"
#include "core/record.h"

namespace orvane::generators {

struct PasswordOptions {
  std::uint64_t length = 0;
  bool uppercase = false;
  bool lowercase = false;
  bool numbers = false;
  bool symbols = false;
  bool easy_to_read = false;
  bool easy_to_say = false;
  bool all_characters = false;
  std::string exclude_chars;
  std::uint64_t min_uppercase = 0;
  std::uint64_t min_lowercase = 0;
  std::uint64_t min_numbers = 0;
  std::uint64_t min_symbols = 0;
};

ORVANE_RECORD(PasswordOptions, field("length", &PasswordOptions::length),
              field("uppercase", &PasswordOptions::uppercase),
              field("lowercase", &PasswordOptions::lowercase),
              field("numbers", &PasswordOptions::numbers),
              field("symbols", &PasswordOptions::symbols),
              field("easyToRead", &PasswordOptions::easy_to_read),
              field("easyToSay", &PasswordOptions::easy_to_say),
              field("allCharacters", &PasswordOptions::all_characters),
              field("excludeChars", &PasswordOptions::exclude_chars),
              field("minUppercase", &PasswordOptions::min_uppercase),
              field("minLowercase", &PasswordOptions::min_lowercase),
              field("minNumbers", &PasswordOptions::min_numbers),
              field("minSymbols", &PasswordOptions::min_symbols))

using StrengthText = TextSet<"PasswordStrength", "weak", "fair", "good", "strong", "very-strong">;

struct GeneratedPassword {
  std::string password;
  std::string strength;  // "weak", "fair", "good", "strong" or "very-strong"
  double entropy = 0;    // bits: the requested length times log2 of the pool size
};

ORVANE_RECORD(GeneratedPassword, field("password", &GeneratedPassword::password),
              text_field<StrengthText>("strength", &GeneratedPassword::strength),
              field("entropy", &GeneratedPassword::entropy))

// The most characters one password may have (its length, or its minimums
// when they add up to more): the command runs on the window's thread.
inline constexpr std::uint64_t kMaxPasswordCharacters = 4096;

// Draws every character from the operating system's random source, without
// modulo bias. Fails with a fixed text when the options cannot give a password.
Result<GeneratedPassword> generate_password(const PasswordOptions& options);

}  // namespace orvane::generators
