// The run record: what a run makes and replaces, written down before it
// does it, so that the run can be undone whole: by the run itself after a
// failure or an interruption, and by the next run for the same project
// after an end that nothing could catch (a kill, a power cut).
//
// One record per run, beside the project folder and named after it
// (`<projects folder>\<name>.makeproject-run`), created exclusively and
// held locked while the run lives: holding it is holding the project. Its
// first line names the run's process, which names its backups; then one
// line an entry, each appended and handed to the system before the work it
// announces:
//   folder <path>   a folder the run makes (removed again only when empty)
//   file <path>     a file the run makes where none was
//   backup <path>   an existing file the run may replace, its old bytes
//                   kept beside it as <path>.<process>.makeproject-old
//   tree <path>     a folder that did not exist, filled by a copy: all of
//                   it is the run's
//   finished        the run is done, only its backups are left to remove:
//                   what the record lists stays
// Undoing goes through the entries in reverse and touches nothing else but
// the temporary names that the record's process writes a file or a backup
// under (host.h), which a kill may have left: first the files, backups and
// trees, then the record itself, then the folders, so that a folder that
// an earlier one is reached through (a root typed through "..") goes last.
// The record is reached by its path as the host resolved it when the run
// claimed the project, however the root was typed.
//
// Runs that share a folder take turns at it (host.h, "Runs at once"): a
// run into a standalone root holds the root's lock, and a run in the
// package the lock of its sources folder, which the projects of one name
// for several toolchains share, from before it looks at the disk to its
// end. A second run waits for the first and then finds what it left, made
// or undone; the records there that nobody holds are cleared before the
// run looks at anything. So a run never undoes what another run made or
// relies on.
// Used by the run (execution.cc) and its rooms: step_record.cc, what a
// step puts in the record; run_lock.cc, the records under a lock; and
// plan_checks.cc, the names beside a project. Tested by
// tests/run_record_test.cc and end to end by tests/undo_e2e_test.cc.
#ifndef MAKEPROJECT_CORE_RUN_RECORD_H_
#define MAKEPROJECT_CORE_RUN_RECORD_H_

#include <set>
#include <string>
#include <vector>

#include "platform/host.h"

enum class RecordKind { folder, file, backup, tree };

struct RecordEntry {
  RecordKind kind = RecordKind::folder;
  std::string path;  // as the program writes it, in its Windows form
};

// The lock a run holds on the folder it shares with other runs.
struct RunLock {
  std::string path;  // the lock file, its path resolved; empty: none held
  RecordHandle handle;
  // Folders on the lock's way that the run made for it or took over from
  // a cleared record, outermost first: removed when empty once the lock
  // is given up, unless the record lists them by then.
  std::vector<std::string> folders;
};

struct RunRecord {
  std::string path;  // the record file, its path resolved at the claim
  RecordHandle handle;
  int process = 0;                   // names the backups
  std::vector<RecordEntry> entries;  // in the order they were recorded
  std::set<std::string> covered;     // the files and folders already
                                     // recorded, as compare_key has them
  std::vector<std::string> trees;    // the recorded trees, likewise
  RunLock lock;                      // held from before the claim to the end
};

// The record of the project folder.
std::string run_record_path(const std::string& project_folder);

// The name under which a run keeps the old bytes of `path`.
std::string backup_path(const std::string& path, int process);

// The record's text for its process and entries, and back (*finished set
// where the finished line is there). Only whole lines count: a record cut
// short is read as far as it goes. False for a text that is no record (its
// first line is not the process line).
std::string record_text(int process, const std::vector<RecordEntry>& entries);
bool parse_record(const std::string& text, int* process, std::vector<RecordEntry>* entries,
                  bool* finished = nullptr);

// A path as paths are compared here: its letters folded as the host's
// file system folds them (host_case_folded), "/" as "\".
std::string compare_key(const std::string& path);

// True when the run has recorded the path already, or a tree it lies in.
bool record_covers(const RunRecord& run, const std::string& path);
// True when the path is, or lies in, a tree the run has recorded.
bool in_recorded_tree(const RunRecord& run, const std::string& path);

// Undoes the entries in reverse: each backup put back, each file and tree
// removed (with the temporary names of `process` beside a file and a
// backup), then each folder removed when empty. Never follows a link.
void undo_entries(const std::vector<RecordEntry>& entries, int process);

// Takes the lock file at `path` for the run, the missing folders on its
// way made first (noted in lock->folders). Where another run holds it, the
// waiting line naming `shown` goes to standard output and the run waits
// for it. `held`, `interrupted` (nothing of the run is left), or
// `unavailable`: no lock can be had there, and the run goes on without.
LockStatus take_run_lock(const std::string& path, const std::string& shown, RunLock* lock);

// For a run that changes nothing: while a run holds the lock file at
// `path`, the waiting line naming `shown`, and the wait until it ends.
void await_run_lock(const std::string& path, const std::string& shown);

// Gives the lock up: its file removed, then the folders it keeps, where
// empty.
void release_run_lock(RunLock* lock);

enum class ClaimStatus {
  claimed,  // the record is held and the project folder is the run's (or,
            // forced, there)
  exists,   // the project folder is there, or another run holds its record
  failed,   // something could not be made; *error says what, as MD would
};

// Takes the project for this run: the missing folders on the way to the
// project folder made, the record created and held (its first lines the
// folders its lock keeps, and those made now), the project folder made
// where none is (and, unless forced, refused where one is). A record that
// nobody holds is a run's that ended unseen: what it lists is undone
// first. On `exists` and `failed` nothing of this run is left but its lock.
ClaimStatus claim_project(const std::string& project_folder, bool force, RunRecord* run,
                          std::string* error);

// The record at `path` that an earlier run left, if nobody holds it: what
// it lists undone, then the record removed; its folders that the run's
// lock lies in go with the lock. False when another run holds it.
bool clear_left_over_record(const std::string& path, RunRecord* run);

// Appends the entries to the record, then keeps a backup of each file of a
// `backup` entry. False, with what COPY would say in *error, when either
// fails.
bool record_entries(RunRecord* run, const std::vector<RecordEntry>& entries, std::string* error);

// Undoes the whole run, removes its record and gives its lock up: every
// folder it made is gone before the lock is, but those the lock file lies
// in, which go with it. True when the run had recorded anything that it
// made.
bool undo_run(RunRecord* run);

// After a successful run: the backups and the record removed, the lock
// given up.
void finish_run(RunRecord* run);

#endif  // MAKEPROJECT_CORE_RUN_RECORD_H_
