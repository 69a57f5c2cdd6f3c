#pragma once

namespace orvane {

// The running local shells. Lives in the application state, so shells keep
// running across profile switches; its sessions arrive with the local shell.
class LocalShellManager {};

}  // namespace orvane
