#include "core/app_handle.h"

namespace orvane {

bool App::manage_erased(const void* tag, std::shared_ptr<void> state) {
  std::lock_guard lock(mutex_);
  if (state_) return false;
  tag_ = tag;
  state_ = std::move(state);
  return true;
}

std::shared_ptr<void> App::state_erased(const void* tag) const {
  std::lock_guard lock(mutex_);
  return tag == tag_ ? state_ : nullptr;
}

namespace {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<void> emit_event(const App& app, std::string_view event, const OrderedJson& payload) {
  if (!valid_event_name(event)) {
    return fail(AppError::text("only alphanumeric, '-', '/', ':', '_' permitted for event names"));
  }
  app.shell().emit(std::string(event), dump_json(payload));
  return {};
}

}  // namespace orvane
