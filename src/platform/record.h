// Undo, record and lock: what the run record (core/run_record.cc) needs of
// the host to make, find and remove a run's own folders and files, to hold
// the record while its run lives, and to take turns at a folder that runs
// share. record_posix.cc and record_windows.cc are the pair. Tested by
// tests/run_record_test.cc, and end to end by tests/undo_e2e_test.cc and
// tests/shared_root_e2e_test.cc.
#ifndef MAKEPROJECT_PLATFORM_RECORD_H_
#define MAKEPROJECT_PLATFORM_RECORD_H_

#include <string>

// --- Undoing a run ------------------------------------------------------------
//
// What the run record needs to make, find and remove the run's own folders
// and files. No call here follows a symbolic link at the path it is given.

// What is at a path, the entry itself (a link is `other`).
enum class EntryKind { none, file, folder, other };
EntryKind host_entry_kind(const std::string& path);

// The outcome of making one folder.
enum class MakeStatus { made, exists, failed };

// Makes one folder, whose parent must exist; `exists` when anything at all
// is there already, a link to nothing included. On failure *error holds
// what the interpreter's MD says ("Access is denied.\n" and the like).
MakeStatus host_make_folder(const std::string& path, std::string* error);

// Removes a folder only when it is empty. True when nothing is left there.
bool host_remove_empty_folder(const std::string& path);

// Removes a folder and everything below it, the links in it as links. True
// when nothing is left there.
bool host_remove_tree(const std::string& path);

// Keeps the bytes of an existing file under `backup`, beside it (on POSIX
// as a second name of the file, which the program's writes, each a rename
// into place, leave as it was); on failure *error holds what the
// interpreter's COPY would say.
bool host_keep_backup(const std::string& path, const std::string& backup, std::string* error);

// Puts a backup back in the place of `path`, replacing what is there.
bool host_restore_backup(const std::string& backup, const std::string& path);

// An open run record: a file created exclusively and held locked (a
// descriptor under flock on POSIX, a handle shared with no writer on
// Windows) while its run lives. A held lock file (below) is one too.
struct RecordHandle {
  long long value = -1;  // the descriptor or the handle; -1 when closed
};

enum class RecordStatus {
  created,    // a new, empty record, now held
  held,       // a record another running run holds: it is at work there
  left_over,  // a record nobody holds, of a run that ended unseen; now held
              // by this run, its contents read
  failed,     // none could be made; *error says why, as MD would
};

// Creates the record at `path` exclusively, or takes over one that nobody
// holds. For left_over, *contents holds its bytes and the handle is kept:
// the caller undoes what it lists, then removes it with host_close_record
// and tries again.
RecordStatus host_open_record(const std::string& path, RecordHandle* handle, std::string* contents,
                              std::string* error);

// Appends a line (its line end included) and hands it to the system
// before returning, so that it outlives the program's own end. On failure
// *error holds what COPY would say of the reason ("There is not enough
// space on the disk.\n" only for a full disk or a file-size limit).
bool host_append_record(const RecordHandle& handle, const std::string& line, std::string* error);

// Closes the record, and removes it first when `remove` is set.
void host_close_record(const std::string& path, RecordHandle* handle, bool remove);

// --- Runs at once ---------------------------------------------------------------
//
// Runs that share a folder take turns at it: each holds a lock file there
// while it looks at the disk and changes it. The lock is the system's (a
// descriptor under flock on POSIX, a handle shared with no writer on
// Windows), so that the end of its holder, however it ends, gives it up; a
// lock file that a killed holder left is taken over by the next run, which
// removes it at its end.

enum class LockStatus {
  held,         // the lock is this run's
  busy,         // another run holds it (asked not to wait)
  interrupted,  // an interruption came while waiting
  no_folder,    // its folder is not there (any more)
  unavailable,  // none can be had there: its folder cannot be written or
                // is no folder, a file system without locks; whatever keeps
                // the lock out keeps the run's own commands out as well
};

// Takes the lock file at `path`, creating it where none is; waits for its
// holder when `wait` is set, until an interruption comes.
LockStatus host_take_lock(const std::string& path, bool wait, RecordHandle* handle);

// Removes the lock file, then gives the lock up.
void host_release_lock(const std::string& path, RecordHandle* handle);

// True while a run holds the lock at `path`; nothing is made. With `wait`,
// waits until none does (or until an interruption) instead.
bool host_lock_busy(const std::string& path, bool wait);

#endif  // MAKEPROJECT_PLATFORM_RECORD_H_
