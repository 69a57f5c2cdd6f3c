/*
 * Serialises the uploads of each opened file and counts its noticed saves, handled saves and the
 * saves a finished upload covers, all per file id in FileState. A Turn holds the file's upload
 * mutex for its lifetime and snapshots the change count when it begins; uploaded then raises
 * uploaded_through to that snapshot.
 */
#include "external_editor/upload_turns.h"

namespace orvane::external_editor {

// file_ is declared before lock_, so it is set before lock_ locks file_->upload; the constructor
// blocks until any other turn of the file is dropped.
UploadTurns::Turn::Turn(std::shared_ptr<FileState> file)
    : file_(std::move(file)), lock_(file_->upload) {
  std::lock_guard counters(file_->counters);
  changes_at_start_ = file_->changes;
}

bool UploadTurns::Turn::covers(std::uint64_t change) const {
  std::lock_guard counters(file_->counters);
  return file_->uploaded_through >= change;
}

bool UploadTurns::Turn::unchanged() const {
  std::lock_guard counters(file_->counters);
  return file_->changes == changes_at_start_;
}

void UploadTurns::Turn::uploaded() {
  std::lock_guard counters(file_->counters);
  // Only ever raised: with changes 3 at start, success sets uploaded_through to 3, so covers(2) is
  // true and covers(4) false, and an older turn finishing later cannot lower it.
  if (changes_at_start_ > file_->uploaded_through) file_->uploaded_through = changes_at_start_;
}

std::shared_ptr<UploadTurns::FileState> UploadTurns::state(const std::string& file_id) {
  std::lock_guard lock(mutex_);
  auto& file = files_[file_id];
  // Created on first use, so note_change and take work for an id never seen before.
  if (!file) file = std::make_shared<FileState>();
  return file;
}

std::uint64_t UploadTurns::note_change(const std::string& file_id) {
  auto file = state(file_id);
  std::lock_guard counters(file->counters);
  return ++file->changes;
}

std::shared_ptr<UploadTurns::FileState> UploadTurns::find(const std::string& file_id) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(file_id);
  return it == files_.end() ? nullptr : it->second;
}

void UploadTurns::note_handled(const std::string& file_id) {
  auto file = find(file_id);
  if (!file) return;  // closed meanwhile
  std::lock_guard counters(file->counters);
  ++file->handled;
  file->handled_more.notify_all();
}

bool UploadTurns::wait_handled(const std::string& file_id,
                               std::chrono::steady_clock::duration limit) {
  auto file = find(file_id);
  // An id with no state, never noticed or already forgotten, has nothing outstanding and counts as
  // handled at once.
  if (!file) return true;
  std::unique_lock counters(file->counters);
  return file->handled_more.wait_for(counters, limit,
                                     [&] { return file->handled >= file->changes; });
}

UploadTurns::Turn UploadTurns::take(const std::string& file_id) {
  return Turn(state(file_id));
}

void UploadTurns::forget(const std::string& file_id) {
  std::lock_guard lock(mutex_);
  // A Turn or waiter still holding the shared_ptr keeps the erased state alive; a later
  // note_change starts a fresh one from zero.
  files_.erase(file_id);
}

}  // namespace orvane::external_editor
