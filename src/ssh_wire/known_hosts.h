// libssh passes over a known_hosts line it cannot read, so a host whose only
// line is damaged (host alone, no key, bad Base64) looks new to it, and
// trusting a new host on first use would then take any key the server shows.
// This answers the one question that decides first use: does any line name
// the host at all?
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/expected.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::ssh_wire {

// How known_hosts files name a host: "host", or "[host]:port" off port 22
// (host names in lower case, as the client compares them).
std::string known_hosts_name(const std::string& host, std::uint16_t port);

// Fails, naming the file and line, when a line of `files` names the host:
// plain or hashed (|1|salt|hash), in a comma list, or by a pattern with * and
// ?, read as the client reads them. Lines with a marker (@cert-authority,
// @revoked) are not host entries and are passed over. Call it only once the
// client found no usable entry for the host, so that such a line is one it
// could not read. A missing file names nothing; a file that cannot be read
// fails.
Result<void> check_host_unlisted(const std::string& host, std::uint16_t port,
                                 const std::vector<std::filesystem::path>& files);

// For a host the client found no usable entry for: checks both files with
// `check_host_unlisted`, then makes sure the program's file exists owner-only
// (0600) before the client appends the new host to it.
Result<void> prepare_first_use(const ConnectOptions& options);

}  // namespace orvane::ssh_wire
