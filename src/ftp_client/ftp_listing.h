// The Unix long form of a directory listing ("drwxr-xr-x 2 user group 4096
// Jan 1 10:00 docs") read into entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/record.h"

namespace orvane::ftp_client {

struct FtpFile {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  bool is_directory = false;
  std::string modified;  // month, day and time or year, as the server wrote them
  std::string permissions;
};
ORVANE_RECORD(FtpFile, field("name", &FtpFile::name), field("path", &FtpFile::path),
              field("size", &FtpFile::size), field("is_directory", &FtpFile::is_directory),
              field("modified", &FtpFile::modified), field("permissions", &FtpFile::permissions))

// The entries of the listing `text` (lines ending in "\n" or "\r\n") listed
// for `directory`, in order. The name follows the date, whatever columns
// come before it; lines without one are skipped, and so is a name that is
// not one path component. A listing that has lines but none readable is an
// error: it is in a format we do not know, not an empty folder.
Result<std::vector<FtpFile>> parse_listing(std::string_view text, std::string_view directory);
// A list's JSON text, the same as the dump of its tree of values.
std::string json_text(const std::vector<FtpFile>& files);

}  // namespace orvane::ftp_client
