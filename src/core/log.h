// Console lines: every diagnostic line the program prints goes through here.
// Each call writes one whole line, so lines from several threads never
// interleave. Secrets are never passed here, only whether one is present.
//
// A component names itself once and then writes its lines:
//   constexpr console::Tag kTag{"SSHManager::connect", console::Stream::Out};
//   console::line(kTag, console::Symbol::Ok, "Shell started");
// prints "✅ [SSHManager::connect] Shell started" to standard output.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

namespace console {

enum class Stream { Out, Err };

// What a line reports, printed as its leading emoji.
enum class Symbol {
  Ok,          // ✅ a step succeeded
  Error,       // ❌ a step failed
  Warning,     // ⚠️ went on despite something odd
  Info,        // ℹ️ nothing to do
  Details,     // 📋 what was found or is about to be used
  Done,        // 🎉 the whole operation finished
  Export,      // 📤
  Import,      // 📥
  Item,        // 📦 one entry of a batch
  Edit,        // ✏️ a record is changed
  Save,        // 💾 written to the database
  Reuse,       // ♻️ the stored value is kept
  Key,         // 🔑 authentication, and whether a secret is present
  Secure,      // 🔐 credentials fetched, encrypted, or a login started
  Unlock,      // 🔓 decrypting
  Config,      // ⚙️
  Connect,     // 🔌 a connection is opened or closed
  Network,     // 🌐 reaching a host
  Id,          // 🆔 an identifier was made
  Channel,     // 📺 opening a channel
  Terminal,    // 🖥️ a pseudo-terminal
  Shell,       // 🐚 a shell
  Input,       // ⌨️ bytes sent to a session
  Resize,      // 📐 a terminal's size
  Read,        // 📖 a reader starts
  Received,    // 📨 bytes arrived
  EndOfInput,  // 📭 the peer sent EOF
  Closed,      // 🔒 a channel or session closes
  Exit,        // 🚪 an exit status
  Stop,        // 🛑 a reader stops
  Launch,      // 🚀 something is being started
  Delete,      // 🗑️ a record is deleted
  Link,        // 🔗 a connection arrived
  Relay,       // 📡 where connections are carried
};

// A component as its lines name it between brackets ("ServerManager::get_credentials",
// "Port Forward"), and the stream all its lines go to.
struct Tag {
  std::string_view name;
  Stream stream;
};

// "<symbol> [name] text"
void line(const Tag& tag, Symbol symbol, std::string_view text);
// "[name] text": for lines that carry no symbol.
void line(const Tag& tag, std::string_view text);
// The text alone.
void plain(Stream stream, std::string_view text);

// Receives each line without its newline.
using Sink = std::function<void(Stream, std::string_view line)>;

// Writes each line whole to `out` or `err` (what the program uses, on
// standard output and standard error).
Sink file_sink(std::FILE* out, std::FILE* err);

// Sends every later line to `sink` (an empty one restores standard output
// and standard error) and returns the sink it replaces.
Sink set_sink(Sink sink);

}  // namespace console

inline std::string yes_no(bool value) {
  return value ? "true" : "false";
}

}  // namespace orvane
