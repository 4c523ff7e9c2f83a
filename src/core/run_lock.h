// The folder a run shares with other runs, and its lock: a standalone
// root, whose shared subfolders every project there relies on, or in the
// package the sources folder, which the projects of one name share. A run
// takes the lock before it looks at the disk and keeps it to its end
// (take_run_lock, run_record.h), so runs into that folder take turns; once
// it holds the lock it clears what the runs under it that ended unseen left
// there. Tested end to end by tests/shared_root_e2e_test.cc (runs sharing a
// folder, kills at any moment) and tests/undo_e2e_test.cc (runs at once).
#ifndef MAKEPROJECT_CORE_RUN_LOCK_H_
#define MAKEPROJECT_CORE_RUN_LOCK_H_

#include <string>

#include "core/placement.h"
#include "core/run_record.h"

// The lock file of the folder that the run shares with other runs: inside
// a standalone root; in the package beside the sources folder.
std::string lock_path(const Placement& placement);

// The folder a waiting run names.
std::string shared_folder(const Placement& placement);

// What runs that ended unseen left under the lock, cleared before the run
// looks at the disk: otherwise it would rely on what the next run of such
// a project removes. False when a run at work holds the project's own
// record.
bool clear_left_over_runs(const Placement& placement, RunRecord* record);

// The end of a run that an interruption stopped: everything it made
// undone, and `undone` said where it had made anything, then the program
// ended as the interruption would have ended it.
[[noreturn]] void end_interrupted(RunRecord* run, const char* undone);

// A refusal once the run holds its lock: the lock given up first, so that
// a run waiting for it goes on while this one waits for a key; an
// interruption that came meanwhile ends the program as it would have
// (end_interrupted, with `undone`). Returns the failure's status.
int refuse_locked(RunRecord* run, const char* undone, const char* message,
                  const std::string& argument);

#endif  // MAKEPROJECT_CORE_RUN_LOCK_H_
