// How the end of a connection is worded. The page takes an error quoting any
// of these as "the session is gone", not as one operation's failure; the
// build writes the list out for it.
#pragma once

#include <array>
#include <string_view>

namespace orvane {

inline constexpr std::string_view kConnectionLost = "the connection was lost";
inline constexpr std::string_view kServerStoppedAnswering = "the server stopped answering";
inline constexpr std::string_view kConnectionIdleTooLong = "the connection was idle too long";
inline constexpr std::string_view kConnectionDisconnected = "the connection was closed";
inline constexpr std::string_view kConnectionClosed = "the connection is closed";

inline constexpr std::array kConnectionEndTexts{kConnectionLost, kServerStoppedAnswering,
                                                kConnectionIdleTooLong, kConnectionDisconnected,
                                                kConnectionClosed};

}  // namespace orvane
