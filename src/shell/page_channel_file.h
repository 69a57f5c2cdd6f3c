// The page channel (the web-process extension) travels inside the
// executable, so the program is one file wherever it is copied. At start its
// bytes are written to a folder only this user may enter, from which WebKit's
// web process loads it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace orvane::shell {

struct EmbeddedFile {
  std::string_view bytes;
  std::string_view digest;  // hex SHA-256 of the bytes: names the folder it goes to
};

// The page channel as built alongside the program.
EmbeddedFile embedded_page_channel();

// A folder the channel may go under: `base` must exist; `folder` is made in
// it, owner-only.
struct ChannelPlace {
  std::filesystem::path base;
  std::string folder;
};

// $XDG_RUNTIME_DIR/orvane when it is set, then orvane-UID in $TMPDIR (else /tmp).
std::vector<ChannelPlace> channel_places_from_environment();

// Writes `file` as <base>/<folder>/page-channel-<digest>/page_channel.so at
// the first place that takes it and returns that last folder (with no link
// on its path), cleared of anything else: WebKit loads every module of it.
// One folder per content, so two instances and an upgrade never write over
// each other's channel; the file is written under a temporary name and
// renamed, unless the folder already holds it, owner-only, byte for byte.
// A place is not used when a folder on the way belongs to another user than
// root or us, or others may write to it without the sticky bit; nor when
// <folder> or the last one is not ours alone, nor on a file system mounted
// noexec. The error says why each place failed.
Result<std::filesystem::path> place_page_channel(const EmbeddedFile& file,
                                                 const std::vector<ChannelPlace>& places);

}  // namespace orvane::shell
