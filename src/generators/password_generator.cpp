#include "generators/password_generator.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "core/secure_random.h"

namespace orvane::generators {

namespace {

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "!@#$%^&*()_+-=[]{}|;:,.<>?";
constexpr std::string_view kAllSymbols = "!@#$%^&*()_+-=[]{}|;:,.<>?/~`'\"\\";
constexpr std::string_view kLookAlike = "0OIl1";

// Uniform picks from the operating system's random source, read in blocks so
// a password costs a few system calls rather than one per character.
class RandomPicker {
 public:
  // A value in [0, n), n > 0: draws outside the largest multiple of n are
  // thrown away, so no value is more likely than another.
  std::uint64_t below(std::uint64_t n) {
    const std::uint64_t limit =
        std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
    for (;;) {
      std::uint64_t v = next();
      if (v < limit) return v % n;
    }
  }

 private:
  std::uint64_t next() {
    if (used_ == block_.size()) {
      fill_random(block_.data(), sizeof block_);
      used_ = 0;
    }
    return block_[used_++];
  }

  std::array<std::uint64_t, 64> block_{};
  std::size_t used_ = block_.size();
};

std::string without(std::string_view chars, std::string_view removed) {
  std::string out;
  for (char c : chars) {
    if (removed.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

const char* strength_for(double entropy) {
  if (entropy >= 80) return "very-strong";
  if (entropy >= 60) return "strong";
  if (entropy >= 40) return "good";
  if (entropy >= 25) return "fair";
  return "weak";
}

}  // namespace

Result<GeneratedPassword> generate_password(const PasswordOptions& options) {
  if (options.length < 4)
    return fail(AppError::text("Password length must be at least 4 characters"));
  if (!options.uppercase && !options.lowercase && !options.numbers && !options.symbols) {
    return fail(AppError::text("At least one character type must be selected"));
  }
  struct CharacterClass {
    bool on;
    std::uint64_t minimum;
    std::string_view chars;
    bool look_alikes;  // letters and digits lose the look-alike characters
  };
  const std::array<CharacterClass, 4> classes{{
      {options.uppercase, options.min_uppercase, kUpper, true},
      {options.lowercase, options.min_lowercase, kLower, true},
      {options.numbers, options.min_numbers, kDigits, true},
      {options.symbols, options.min_symbols, options.all_characters ? kAllSymbols : kSymbols,
       false},
  }};

  // The size is checked before anything is drawn, so a huge request answers
  // at once instead of holding the window's thread.
  std::uint64_t size = options.length;
  std::uint64_t minimums = 0;
  for (const auto& c : classes) {
    if (c.on) minimums = saturating_add(minimums, c.minimum);
  }
  if (std::max(size, minimums) > kMaxPasswordCharacters) {
    return fail(AppError::text("Password length must be at most " +
                               std::to_string(kMaxPasswordCharacters) + " characters"));
  }

  const bool easy = options.easy_to_read || options.easy_to_say;
  std::array<std::string, classes.size()> remaining;
  std::string pool;
  bool unfillable = false;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    const auto& c = classes[k];
    if (!c.on) continue;
    std::string chars(c.chars);
    if (easy && c.look_alikes) chars = without(chars, kLookAlike);
    remaining[k] = without(chars, options.exclude_chars);
    pool += remaining[k];
    // A class that must appear but has nothing left cannot be honoured.
    unfillable = unfillable || (remaining[k].empty() && c.minimum > 0);
  }
  if (pool.empty() || unfillable)
    return fail(AppError::text("No valid characters available for password generation"));

  RandomPicker random;
  std::string password;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    if (!classes[k].on) continue;
    for (std::uint64_t i = 0; i < classes[k].minimum; ++i) {
      password += remaining[k][random.below(remaining[k].size())];
    }
  }
  while (password.size() < options.length) password += pool[random.below(pool.size())];
  for (std::size_t i = password.size() - 1; i > 0; --i) {
    std::swap(password[i], password[random.below(i + 1)]);
  }
  const double entropy =
      static_cast<double>(options.length) * std::log2(static_cast<double>(pool.size()));
  return GeneratedPassword{std::move(password), strength_for(entropy), entropy};
}

}  // namespace orvane::generators
