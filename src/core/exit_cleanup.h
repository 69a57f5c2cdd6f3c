// What a command's helper program, its working folder and a file still
// being written must not outlive: the program's end. `process_exit` (the
// window's close) ends the registered children, waits briefly for them and
// removes the registered folders and files before the process goes. On any
// other end (a crash, a kill) the system ends the children
// (`SpawnSpec::ends_with_program`); their folders are left for their owner
// to sweep at its next start.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "core/app_error.h"

namespace orvane {

// Runs `start` with the registry locked and registers the child it started,
// so the program's end never comes between the start and the registration.
Result<pid_t> start_child_ended_at_exit(const std::function<Result<pid_t>()>& start);

// The child has ended and is about to be reaped: its id is no longer its own
// once reaped, so it is never signalled again.
void forget_child_ended_at_exit(pid_t pid);

// `folder` is removed, with all it holds, if the program ends before
// `remove_folder_now` is called for it.
void remove_folder_at_exit(const std::filesystem::path& folder);

// Removes `folder` with all it holds (errors ignored) and forgets it; while
// the program is ending, waits for the end instead.
void remove_folder_now(const std::filesystem::path& folder);

// Runs `create` with the registry locked; the file at the path it answers
// (none when it made nothing) is removed if the program ends before
// `forget_file_at_exit` is called for it. A file still being written (a
// download, a container) is cut by the end and never finished.
void create_file_removed_at_exit(
    const std::function<std::optional<std::filesystem::path>()>& create);

// The file was finished and renamed, or removed: it is no longer the end's.
void forget_file_at_exit(const std::filesystem::path& file);

// The program's last step before it ends the process: kills the registered
// children, waits up to a moment for them to end, removes the registered
// folders and files. Nothing registers or forgets afterwards.
void clean_up_before_exit();

}  // namespace orvane
