/*
 * Checks each AppError variant against its two renderings: to_string gives a category prefix plus
 * the inner message, and debug gives the variant name wrapping the inner value. Wrapped database,
 * migration and IO errors nest their own debug forms, and Text errors show with no prefix at all.
 */
#include "core/app_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvane {
namespace {

// An empty message still gets its prefix in display and an empty quoted string in debug.
TEST(AppError, DisplayAndDebugTexts) {
  struct Case {
    AppError error;
    const char* display;
    const char* debug;
  };
  // The escaping cases show that debug backslash-escapes quotes, newlines and backslashes while
  // display leaves them raw; the ENOENT case expects code 2 and its system message as written
  // here, as on common Unix platforms.
  const Case cases[] = {
      {AppError::database(DbError::other("no rows returned by a query that expected to return "
                                         "at least one row")),
       "Database error: no rows returned by a query that expected to return at least one row",
       "Database(Other(\"no rows returned by a query that expected to return at least one "
       "row\"))"},
      {AppError::migration(MigrateError("migration 1 was previously applied but is missing")),
       "Migration error: migration 1 was previously applied but is missing",
       "Migration(Migrate(\"migration 1 was previously applied but is missing\"))"},
      {AppError::ssh("Failed to connect: refused"), "SSH error: Failed to connect: refused",
       "SSH(\"Failed to connect: refused\")"},
      {AppError::ftp("Session not found"), "FTP error: Session not found",
       "Ftp(\"Session not found\")"},
      {AppError::encryption("No session key set"), "Encryption error: No session key set",
       "Encryption(\"No session key set\")"},
      {AppError::authentication("No active profile"), "Authentication error: No active profile",
       "Authentication(\"No active profile\")"},
      {AppError::not_found("Server not found: 7"), "Not found: Server not found: 7",
       "NotFound(\"Server not found: 7\")"},
      {AppError::invalid_input("Password must be at least 8 characters"),
       "Invalid input: Password must be at least 8 characters",
       "InvalidInput(\"Password must be at least 8 characters\")"},
      {AppError::validation("Cannot move folder into its own subfolder"),
       "Validation error: Cannot move folder into its own subfolder",
       "Validation(\"Cannot move folder into its own subfolder\")"},
      {AppError::io(IoError::from_errno(ENOENT)),
       "IO error: No such file or directory (os error 2)",
       "Io(Os { code: 2, message: \"No such file or directory\" })"},
      {AppError::not_found(""), "Not found: ", "NotFound(\"\")"},
      {AppError::ssh("say \"hi\"\n\\"), "SSH error: say \"hi\"\n\\",
       "SSH(\"say \\\"hi\\\"\\n\\\\\")"},
      {AppError::database(DbError::io(IoError::custom("stream did not contain valid UTF-8"))),
       "Database error: error communicating with database: stream did not contain valid UTF-8",
       "Database(Io(Custom { error: \"stream did not contain valid UTF-8\" }))"},
      // The system's own messages show exactly as written, whatever they hold.
      {AppError::text("Session not found"), "Session not found", "Text(\"Session not found\")"},
      {AppError::text("SSH error: say \"hi\"\n"), "SSH error: say \"hi\"\n",
       "Text(\"SSH error: say \\\"hi\\\"\\n\")"},
      {AppError::text(""), "", "Text(\"\")"},
  };
  // Every case is checked even after a failure, since EXPECT_EQ does not stop the test.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

}  // namespace
}  // namespace orvane
