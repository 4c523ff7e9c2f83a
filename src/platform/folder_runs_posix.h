// The folders of an XCOPY's source that hold files, as the POSIX
// interpreter copies them (folder_runs_posix.cc): each folder's run of
// files, where each file's copy and the run's destination folder stand,
// and the making of those folders, ahead of the command's thread where the
// pool makes them (copy_pool_posix.cc).
#ifndef MAKEPROJECT_PLATFORM_FOLDER_RUNS_POSIX_H_
#define MAKEPROJECT_PLATFORM_FOLDER_RUNS_POSIX_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/copy_file_posix.h"
#include "platform/source_walk_posix.h"

// What a worker made of one file: `returned` when the worker left the
// whole run to the command's thread (its folder was there already).
enum class FileState { waiting, done, exists, failed, returned };

// One file's result, written by the worker that copied it: `failure` and
// `hash` first, then `state`, which the command's thread reads.
struct FileResult {
  std::atomic<FileState> state{FileState::waiting};
  CopyFailure failure;
  std::uint64_t hash = 0;  // of the bytes copied, once `done`
  // Its worker did not wake the command's thread for it, which did not
  // wait for it then (copy_pool_posix.cc, "The timed wait").
  std::atomic<bool> passed_over{false};
};

// Where the destination folder of a run given to the pool stands: the
// first worker to come to the run makes it (and the missing ones on its
// way), the others wait for it. `returned`: it was there already, or its
// source cannot be opened, and the command's thread copies the run the
// usual way; `abandoned`: the copy stopped before it was made.
enum class FolderState { pending, making, ready, returned, failed, abandoned };
using SharedFolderState = std::shared_ptr<std::atomic<FolderState>>;

// One folder of the source that holds files, and what the copy needs of it.
struct FolderRun {
  RelativePath below;                       // the folder below the source
  std::filesystem::path source_folder;      // that folder
  std::filesystem::path target_folder;      // and where it is copied to
  NameList names;                           // its files, in listing order
  WalkStop stop;                            // or where the walk stopped, with no files
  std::size_t first = 0;                    // how many files the walk listed before these
  int from = -1;                            // the source folder, or -1: reached by path
  int to = -1;                              // the destination folder
  bool fresh = false;                       // the destination was made by this command
  int error = 0;                            // the destination could not be made: errno
  std::vector<std::filesystem::path> made;  // the folders made for it, outermost first
  bool pooled = false;                      // its files go to the workers
  bool whole = false;                       // ...in units each copied in order, else one by one
  std::unique_ptr<FileResult[]> results;    // when pooled, one a file
  // When pooled, what the worker making its folders needs: the folders to
  // make (outermost first, its own last) once the one they go into, which
  // an earlier run makes, stands (`after`), and where its own stands.
  std::vector<std::filesystem::path> to_make;
  SharedFolderState after;
  SharedFolderState folder;
};

// Opens the run's folders, making the destination where it is missing.
// `likely_new`: the destination is likely missing (the run before it was
// made by this command), so it is made first and only looked for where
// that fails.
void prepare_run(FolderRun* run, bool likely_new);

// The folders a worker will make for a run given to the pool, noted in
// `planned` (path to where it stands) so that later runs wait for them
// rather than look for them. False when the run's destination is there
// already or cannot be made; the command's thread prepares such a run
// itself.
using PlannedFolders = std::unordered_map<std::string, SharedFolderState>;
bool plan_folders(const std::filesystem::path& destination, FolderRun* run,
                  PlannedFolders* planned);

// Makes and opens a planned run's folders, on a worker: `ready` when its
// files are copied there by the workers.
FolderState make_planned_folders(FolderRun* run);

// Closes the run's two folders.
void close_run(FolderRun* run);

// Copies a file into a folder that the command itself has just made,
// created exclusively under its own name: a partial file there lies only in
// a folder that undoing the run removes whole, and renaming each file of a
// new tree would slow the copy of a whole tree by a quarter. `exists` when
// another run has put a file there meanwhile, and nothing was touched: that
// one goes the asking way. The hash of the bytes of a file copied goes to
// *hash.
FileState copy_new_file(const Location& from, const Location& to, CopyFailure* failure,
                        std::uint64_t* hash);

// After the copy stopped at file `at` (counted across runs): what the
// workers made from there on removed, and the folders made for the runs
// that begin at `folders_from` or later, as a single thread would never
// have made them.
void remove_work_ahead(const std::deque<std::shared_ptr<FolderRun>>& window, std::size_t at,
                       std::size_t folders_from);

#endif  // MAKEPROJECT_PLATFORM_FOLDER_RUNS_POSIX_H_
