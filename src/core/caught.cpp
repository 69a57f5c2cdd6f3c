/*
 * Runs a body under a catch-all; bad_alloc is caught before std::exception, which it derives from,
 * so it gets its own fixed text.
 */
#include "core/caught.h"

#include <exception>
#include <new>

namespace orvane {

std::optional<std::string> run_caught(const std::function<void()>& body) {
  try {
    body();
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace orvane
