#pragma once

namespace orvane {

// Watches files opened in the external editor. Lives in the application
// state, so watches outlive logout and profile switches; its maps arrive with
// the external editor.
class FileWatcher {};

}  // namespace orvane
