// The back end's one error type and the errors it wraps. Commands never send
// these as structures: they answer the display text (`AppError::to_string`).
// A `Text` error is the system's own message, shown as it is, with no prefix.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/expected.h"

namespace orvane {

// An operating-system input/output failure.
class IoError {
 public:
  static IoError from_errno(int code);
  // A failure with no OS error number behind it ("background task failed").
  static IoError custom(std::string message);

  int code() const { return code_; }
  std::string display() const;
  std::string debug() const;

 private:
  int code_ = 0;
  std::string message_;
};

// An error of the SQL access layer.
class DbError {
 public:
  enum class Kind { Io, RowNotFound, Database, PoolTimedOut, ColumnDecode, Other };

  static DbError io(IoError error);
  static DbError row_not_found();
  // An error SQLite returned: its extended result code and message.
  static DbError database(int code, std::string message);
  static DbError pool_timed_out();
  static DbError column_decode(std::string column, std::string message);
  static DbError other(std::string message);

  Kind kind() const { return kind_; }
  int code() const { return code_; }
  std::string display() const;
  std::string debug() const;

 private:
  Kind kind_ = Kind::Other;
  int code_ = 0;
  std::string column_;
  std::string message_;
  IoError io_ = IoError::custom("");
};

// An error of the schema migrator.
class MigrateError {
 public:
  explicit MigrateError(std::string message) : message_(std::move(message)) {}
  std::string display() const { return message_; }
  std::string debug() const;

 private:
  std::string message_;
};

class AppError {
 public:
  enum class Kind {
    Database,
    Migration,
    SSH,
    Ftp,
    Encryption,
    Authentication,
    NotFound,
    InvalidInput,
    Validation,
    Io,
    Text,
  };

  static AppError database(DbError e) { return AppError(Kind::Database, std::move(e)); }
  static AppError migration(MigrateError e) { return AppError(Kind::Migration, std::move(e)); }
  static AppError io(IoError e) { return AppError(Kind::Io, std::move(e)); }
  static AppError ssh(std::string m) { return AppError(Kind::SSH, std::move(m)); }
  static AppError ftp(std::string m) { return AppError(Kind::Ftp, std::move(m)); }
  static AppError encryption(std::string m) { return AppError(Kind::Encryption, std::move(m)); }
  static AppError authentication(std::string m) {
    return AppError(Kind::Authentication, std::move(m));
  }
  static AppError not_found(std::string m) { return AppError(Kind::NotFound, std::move(m)); }
  static AppError invalid_input(std::string m) {
    return AppError(Kind::InvalidInput, std::move(m));
  }
  static AppError validation(std::string m) { return AppError(Kind::Validation, std::move(m)); }
  // A message shown exactly as written.
  static AppError text(std::string m) { return AppError(Kind::Text, std::move(m)); }

  Kind kind() const { return kind_; }
  // The carried text of a text variant; empty for the three wrapping variants.
  std::string_view message() const;

  // The display text every command answers with.
  std::string to_string() const;
  // The variant name with its payload in parentheses, for start-up failures and diagnostics.
  std::string debug() const;

 private:
  using Payload = std::variant<std::string, DbError, MigrateError, IoError>;
  AppError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
  std::string payload_text(bool debug) const;

  Kind kind_;
  Payload payload_;
};

template <typename T>
using Result = Expected<T, AppError>;

// Quotes a text the way debug forms show texts: in double quotes, with
// quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text);

}  // namespace orvane
