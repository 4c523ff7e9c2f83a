// The pool of threads that copies the files of the folders an XCOPY makes,
// on the POSIX host (copy_pool_posix.cc, whose opening says how it works
// and why it always finishes).
#ifndef MAKEPROJECT_PLATFORM_COPY_POOL_POSIX_H_
#define MAKEPROJECT_PLATFORM_COPY_POOL_POSIX_H_

#include <cstddef>
#include <memory>

#include "platform/copy_file_posix.h"
#include "platform/folder_runs_posix.h"

// The workers and what one XCOPY at a time shares with them.
class CopyPool;

// The process's pool, readied for a command that may use `threads`
// workers at once, the missing ones started; nullptr when it has none.
// Only the command's thread calls these.
CopyPool* copy_pool_begin(unsigned threads);

// Lets the command begun use up to `threads` workers at once from now on
// (more than it began with), the missing ones started.
void copy_pool_widen(CopyPool* pool, unsigned threads);

// The command hands over no more runs: the workers left without a unit
// may join those under way.
void copy_pool_listed(CopyPool* pool);

// Hands the run's files to the workers, in units of files that one worker
// copies in order (`whole`), or one unit a file.
void copy_pool_hand_over(CopyPool* pool, const std::shared_ptr<FolderRun>& run, bool whole);

// The result of file k of the run, once a worker has it; an
// interruption that a worker or this thread saw is its result too.
FileState copy_pool_await(CopyPool* pool, FolderRun* run, std::size_t k, CopyFailure* failure);

// Ends the command's part: no unit of it is left or still being copied
// once this returns, so that its runs may go.
void copy_pool_end(CopyPool* pool);

// For the pool's tests: how many waits of the command's thread its timeout
// ended where the file it waited for had been passed over by its worker,
// without a wake (copy_pool_posix.cc, "The timed wait"), in this process
// so far. Each is a lost wake-up.
std::size_t copy_pool_lost_wakeups();

#endif  // MAKEPROJECT_PLATFORM_COPY_POOL_POSIX_H_
