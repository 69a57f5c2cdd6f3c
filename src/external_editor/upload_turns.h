// Uploads of one opened file take turns, so two saves in quick succession
// cannot interleave their chunks on the server, and an upload that a newer
// save overtook does not mark the file synced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::external_editor {

class UploadTurns {
  struct FileState {
    std::mutex upload;  // held for a whole upload
    std::mutex counters;
    std::condition_variable handled_more;  // `handled` grew
    std::uint64_t changes = 0;             // saves noticed so far
    std::uint64_t handled = 0;             // of those, saves whose handling is over
    std::uint64_t uploaded_through = 0;    // saves covered by a finished upload
  };

 public:
  // One upload's turn: the file's other uploads wait until it is dropped.
  class Turn {
   public:
    explicit Turn(std::shared_ptr<FileState> file);
    // True when an upload that began after save `change` was noticed has
    // already succeeded, so that save is on the server.
    bool covers(std::uint64_t change) const;
    // True when no save was noticed since this turn began.
    bool unchanged() const;
    // This turn's upload succeeded.
    void uploaded();

   private:
    std::shared_ptr<FileState> file_;
    std::unique_lock<std::mutex> lock_;
    std::uint64_t changes_at_start_ = 0;
  };

  // Counts a noticed save of the file and answers its number.
  std::uint64_t note_change(const std::string& file_id);
  // One noticed save's handling is over: uploaded, failed, left to the user
  // or dropped.
  void note_handled(const std::string& file_id);
  // Waits until the handling of every save noticed so far is over, so all
  // that they cause has happened; false when `limit` passed first.
  bool wait_handled(const std::string& file_id, std::chrono::steady_clock::duration limit);
  // Waits until no other upload of the file runs.
  Turn take(const std::string& file_id);
  // Forgets a closed file; an upload still running keeps its own state.
  void forget(const std::string& file_id);

 private:
  std::shared_ptr<FileState> state(const std::string& file_id);
  // The file's state, none when no save was noticed or it was forgotten.
  std::shared_ptr<FileState> find(const std::string& file_id);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FileState>> files_;
};

}  // namespace orvane::external_editor
