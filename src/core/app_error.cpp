/*
 * Builds the back end's error values and renders each in two forms: display text for the page, and
 * a debug form naming the variant with its payload. AppError pairs a kind with a payload that is
 * either a plain text or a wrapped DbError, MigrateError or IoError. to_string puts the kind's
 * prefix before the payload's display text. debug wraps the payload's debug form in the kind's
 * name. Every debug form quotes its texts through debug_quote.
 */
#include "core/app_error.h"

#include <cstdio>
#include <cstring>

namespace orvane {

// A code of 0 here would make display and debug treat the result as a custom error.
IoError IoError::from_errno(int code) {
  IoError e;
  e.code_ = code;
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  e.message_ = ::strerror_r(code, buf, sizeof buf);
  return e;
}

IoError IoError::custom(std::string message) {
  IoError e;
  e.message_ = std::move(message);
  return e;
}

std::string IoError::display() const {
  // Code 0 marks a custom error, which is shown bare; from_errno(13) shows its message followed by
  // " (os error 13)".
  if (code_ == 0) return message_;
  return message_ + " (os error " + std::to_string(code_) + ")";
}

std::string IoError::debug() const {
  if (code_ == 0) return "Custom { error: " + debug_quote(message_) + " }";
  return "Os { code: " + std::to_string(code_) + ", message: " + debug_quote(message_) + " }";
}

// Each factory sets only the fields its kind uses; the rest keep their defaults (code 0, empty
// texts, an empty custom IoError).
DbError DbError::io(IoError error) {
  DbError e;
  e.kind_ = Kind::Io;
  e.io_ = std::move(error);
  return e;
}

DbError DbError::row_not_found() {
  DbError e;
  e.kind_ = Kind::RowNotFound;
  return e;
}

DbError DbError::database(int code, std::string message) {
  DbError e;
  e.kind_ = Kind::Database;
  e.code_ = code;
  e.message_ = std::move(message);
  return e;
}

DbError DbError::pool_timed_out() {
  DbError e;
  e.kind_ = Kind::PoolTimedOut;
  return e;
}

DbError DbError::column_decode(std::string column, std::string message) {
  DbError e;
  e.kind_ = Kind::ColumnDecode;
  e.column_ = std::move(column);
  e.message_ = std::move(message);
  return e;
}

DbError DbError::other(std::string message) {
  DbError e;
  e.kind_ = Kind::Other;
  e.message_ = std::move(message);
  return e;
}

std::string DbError::display() const {
  switch (kind_) {
    case Kind::Io:
      return "error communicating with database: " + io_.display();
    case Kind::RowNotFound:
      return "no rows returned by a query that expected to return at least one row";
    case Kind::Database:
      return "error returned from database: (code: " + std::to_string(code_) + ") " + message_;
    case Kind::PoolTimedOut:
      return "pool timed out while waiting for an open connection";
    case Kind::ColumnDecode:
      // A column "id" with message "bad" gives: error occurred while decoding column "id": bad.
      return "error occurred while decoding column " + debug_quote(column_) + ": " + message_;
    case Kind::Other:
      break;
  }
  return message_;
}

std::string DbError::debug() const {
  switch (kind_) {
    case Kind::Io:
      return "Io(" + io_.debug() + ")";
    case Kind::RowNotFound:
      return "RowNotFound";
    case Kind::Database:
      return "Database(SqliteError { code: " + std::to_string(code_) +
             ", message: " + debug_quote(message_) + " })";
    case Kind::PoolTimedOut:
      return "PoolTimedOut";
    case Kind::ColumnDecode:
      return "ColumnDecode { index: " + debug_quote(column_) +
             ", source: " + debug_quote(message_) + " }";
    case Kind::Other:
      break;
  }
  return "Other(" + debug_quote(message_) + ")";
}

std::string MigrateError::debug() const {
  return "Migrate(" + debug_quote(message_) + ")";
}

namespace {

struct VariantNames {
  const char* debug;
  const char* prefix;
};

// Indexed by AppError::Kind, in the enumeration's order.
constexpr VariantNames kVariantNames[] = {
    {"Database", "Database error: "},
    {"Migration", "Migration error: "},
    {"SSH", "SSH error: "},
    {"Ftp", "FTP error: "},
    {"Encryption", "Encryption error: "},
    {"Authentication", "Authentication error: "},
    {"NotFound", "Not found: "},
    {"InvalidInput", "Invalid input: "},
    {"Validation", "Validation error: "},
    {"Io", "IO error: "},
    {"Text", ""},
};

// A kind added to the enumeration needs its row at the same position in the table, or the lookup
// reads another kind's row or runs past the end of the table.
const VariantNames& names_of(AppError::Kind kind) {
  return kVariantNames[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view AppError::message() const {
  if (const auto* text = std::get_if<std::string>(&payload_)) return *text;
  return {};
}

std::string AppError::payload_text(bool debug) const {
  return std::visit(
      [debug](const auto& p) -> std::string {
        // Plain texts are quoted only in the debug form; wrapped errors supply their own display
        // and debug text.
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, std::string>) {
          return debug ? debug_quote(p) : p;
        } else {
          return debug ? p.debug() : p.display();
        }
      },
      payload_);
}

std::string AppError::to_string() const {
  // invalid_input("x") gives "Invalid input: x", while text("x") gives just "x", because Text has
  // an empty prefix.
  return names_of(kind_).prefix + payload_text(false);
}

std::string AppError::debug() const {
  // ssh("a b") gives SSH("a b"), and a wrapped row_not_found gives Database(RowNotFound).
  return std::string(names_of(kind_).debug) + "(" + payload_text(true) + ")";
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace orvane
