// One FTP control connection, logged in, with its data-connection mode: the
// commands it sends and the replies it accepts. Not thread-safe (its owner
// serialises use with the session's lock), except `abort`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ftp_client/ftp_socket.h"

namespace orvane::ftp_client {

enum class DataMode { Passive, Active };

struct Reply {
  int code = 0;
  std::string line;  // the last line, as the server sent it
};

// True when `text` can go on a command line: no CR, LF or NUL.
bool fits_command_line(std::string_view text);

// The longest reply line taken, and the longest reply: beyond them a server
// is talking nonsense, and what it sent would only grow the memory.
inline constexpr std::size_t kMaxReplyLine = 8 << 10;
inline constexpr std::size_t kMaxReply = 256 << 10;
// A data connection must move this many bytes within each time limit (or
// end): a server sending a byte now and then fails as one sending nothing.
inline constexpr std::size_t kMinProgress = 16 << 10;
// The most a listing's text may hold: a million entries take about 71 MiB,
// and a listing that never ends must not take all the memory.
inline constexpr std::size_t kMaxListing = 256 << 20;
// The most a download held in memory may hold; the file manager streams
// larger files to disk.
inline constexpr std::size_t kMaxDownloadInMemory = 128 << 20;
// How long an abandoned transfer's closing reply is awaited: a quarter of
// the limit, at most this. A server answers one at once (426), and a silent
// one must not cost a second whole limit.
inline constexpr Millis kAbandonedReplyWait{2000};

class FtpConnection {
 public:
  // Connects and reads the greeting (220) before `deadline`; `limit` bounds
  // each later command (its replies, or a transfer's lack of progress).
  static Result<std::unique_ptr<FtpConnection>> open(const std::string& host, std::uint16_t port,
                                                     Millis limit, Clock::time_point deadline);

  // USER, PASS when asked (331), then TYPE I, all before `deadline`: servers
  // that start in ASCII type would rewrite line ends in every binary file. A
  // server that refuses TYPE I is logged and used in its own type.
  Result<void> login(std::string_view user, std::string_view password, Clock::time_point deadline);
  void set_mode(DataMode mode) { mode_ = mode; }
  DataMode mode() const { return mode_; }

  Result<void> change_directory(std::string_view path);
  // LIST of the working directory: its text, valid UTF-8, in one buffer of
  // at most kMaxListing bytes.
  Result<std::string> list();
  // Receives a download's bytes in order, in blocks of up to 1 MiB; a
  // failure abandons the download with its text.
  using Sink = std::function<Result<void>(std::string_view)>;
  // Gives an upload's next bytes, empty at the end; a failure abandons the
  // upload.
  using Source = std::function<Result<std::string_view>()>;

  // RETR, streamed: `sink` sees every block as it arrives, so memory stays
  // bounded however large the file. Success only once the server confirms.
  Result<void> retrieve(std::string_view path, const Sink& sink);
  // RETR of the whole file into memory, up to kMaxDownloadInMemory bytes.
  Result<std::string> retrieve(std::string_view path);
  // STOR, streamed from `source`. When `source` fails the data connection
  // is reset, not closed, so the server cannot take the part sent for the
  // whole file.
  Result<void> store(std::string_view path, const Source& source);
  // STOR of `content`, sent in pieces of 8192 bytes.
  Result<void> store(std::string_view path, std::span<const std::uint8_t> content);
  Result<void> delete_file(std::string_view path);
  Result<void> remove_directory(std::string_view path);
  Result<void> make_directory(std::string_view path);
  // RNFR, and RNTO only when RNFR was accepted.
  Result<void> rename(std::string_view from, std::string_view to);
  // QUIT; its reply is awaited briefly and not judged. The connection then
  // ends as `abort` ends it.
  void quit();
  // Safe from any thread: what runs on the connection fails at once with
  // "session disconnected", and so does everything later.
  void abort() { cancel_.cancel(); }

 private:
  FtpConnection(UniqueFd control, Millis limit) : control_(std::move(control)), limit_(limit) {}

  // One command's bound: the time limit from now, or a disconnect.
  Until call_until() const { return {Clock::now() + limit_, &cancel_}; }
  Until until(Clock::time_point deadline) const { return {deadline, &cancel_}; }
  Result<Reply> read_reply(Until until);
  // Sends one command line and reads its reply.
  Result<Reply> command(std::string_view line, Until until);
  // The same, failing with the reply's line unless its code is one of `codes`.
  Result<Reply> expect(std::string_view line, std::initializer_list<int> codes, Until until);
  // The closing reply of a transfer: 226 or 250.
  Result<void> expect_final();
  // Reads the closing reply of a transfer given up part-way, so the next
  // command is in step; a server silent past a short wait is dropped.
  void settle_abandoned();
  // Runs `verb argument` over a data connection in the session's mode:
  // `body` moves the bytes, then the data connection closes and the final
  // reply (226 or 250) is read.
  template <typename Body>
  Result<void> transfer(std::string_view verb, std::string_view argument, Body body);
  struct DataEnd;
  Result<DataEnd> prepare_data(Until until);
  Result<UniqueFd> finish_data(DataEnd& end, Until until);
  // A control connection out of step is closed: later commands fail at once.
  void drop();

  UniqueFd control_;
  Millis limit_;
  Canceller cancel_;
  DataMode mode_ = DataMode::Passive;
  std::string pending_;  // bytes read past the last reply
};

}  // namespace orvane::ftp_client
