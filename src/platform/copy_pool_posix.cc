// The pool of threads that copies the files of the folders an XCOPY makes,
// on the POSIX host.
//
// One thread, the command's own, does all that shows: it lists, prints
// each name in the listing's order, asks every question, counts, and
// decides the status. A folder of the source whose destination is missing
// is given to the worker threads: the first to come to it makes the
// destination (and the missing folders on its way, once the earlier run
// that makes the one it goes into has), then they copy its files, only
// ever creating a file exclusively under its own name, and hand back any
// that exists (put there by someone else meanwhile): the command's thread
// then copies that one the asking way, at its turn. A destination found
// there when a worker comes to make it hands the whole folder back. A
// folder whose destination is there already is the command's thread's own,
// and no later folder is made before its files are done. Each name is printed once every file
// before it is done, so a failure stops the copy at the first failing file
// in the listing's order, as a single thread would; what the workers made
// beyond it, and the folders made ahead for later files, are removed again,
// so that the output, the status and the disk are those of one thread. An
// interruption stops the workers between files and between chunks.
//
// The workers are started once and serve every XCOPY of the process; a
// worker reports each file through that file's own atomic state, and wakes
// the command's thread only when it waits for that very file, so that a
// file costs no lock and no wake-up where the workers keep ahead.
//
// Tested by tests/interpreter_test.cc, whose every XCOPY case runs with
// one thread and with pools, and AgreementTest, which holds a pool's
// output, status and tree to one thread's.
#include "platform/copy_pool_posix.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/interruptions.h"

namespace {

// At most this many copying threads, unless MAKEPROJECT_COPY_THREADS asks
// for more: beyond it the threads mostly wait on each other's folders.
constexpr unsigned kMaxCopyThreads = 8;

// Some files of one run, files [first, end) of its names, taken by one
// worker at a time.
struct WorkUnit {
  std::shared_ptr<FolderRun> run;
  std::size_t first = 0;
  std::size_t end = 0;
};

// The command's thread waits for this many files of a run that one worker
// copies in order before it is woken, unless one fails first.
constexpr std::size_t kFilesAWake = 16;

}  // namespace

unsigned copy_threads(std::size_t files) {
  const char* forced = std::getenv("MAKEPROJECT_COPY_THREADS");
  if (forced != nullptr) {
    char* end = nullptr;
    unsigned long count = std::strtoul(forced, &end, 10);
    if (end != forced && *end == '\0' && count >= 1)
      return static_cast<unsigned>(std::min(count, 256ul));
  }
  std::size_t wanted = std::min<std::size_t>(files / kFilesPerThread, kMaxCopyThreads);
  return static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(), wanted)));
}

// The workers and what one XCOPY at a time shares with them. Only the
// command's thread calls its members; the workers run work().
class CopyPool {
 public:
  // The process's pool. It is never destroyed, as its workers wait on it
  // until the process ends; a process forked from one that had a pool
  // (which has none of its threads) gets a new one.
  static CopyPool& get() {
    static CopyPool* pool = nullptr;
    static pid_t owner = 0;
    if (pool == nullptr || owner != getpid()) {
      pool = new CopyPool;
      owner = getpid();
    }
    return *pool;
  }

  // Readies the pool for a command that may use `threads` workers at
  // once, starting those that are missing. False when it has none.
  bool begin(unsigned threads) {
    start_workers(threads);
    std::lock_guard<std::mutex> guard(mutex_);
    limit_ = std::min<std::size_t>(threads, workers_);
    stop_after_.store(SIZE_MAX);
    cancelled_.store(false);
    awaited_.store(SIZE_MAX);
    return workers_ > 0;
  }

  // Hands the run's files to the workers, as one unit (`whole`) or one
  // unit a file.
  void hand_over(const std::shared_ptr<FolderRun>& run, bool whole) {
    std::size_t count = run->names.size();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (std::size_t i = 0; i < count; i = whole ? count : i + 1)
        units_.push_back({run, i, whole ? count : i + 1});
    }
    if (whole)
      work_.notify_one();
    else
      work_.notify_all();
  }

  // The result of file k of the run, once a worker has it; an
  // interruption that a worker or this thread saw is its result too.
  FileState await(FolderRun* run, std::size_t k, CopyFailure* failure) {
    FileResult& result = run->results[k];
    FileState state = result.state.load();
    FolderState folder = run->folder->load();
    if (state == FileState::waiting && !folder_settled(folder)) {
      // A run copied in order is waited for some files at a time.
      std::size_t last = run->whole ? std::min(k + kFilesAWake, run->names.size()) - 1 : k;
      const std::size_t index = run->first + last;
      std::unique_lock<std::mutex> lock(mutex_);
      awaited_.store(index);
      for (;;) {
        state = result.state.load();
        bool ready = state != FileState::waiting &&
                     (last == k || run->results[last].state.load() != FileState::waiting ||
                      stop_after_.load() <= index);
        folder = run->folder->load();
        if (ready || folder_settled(folder) || cancelled_.load() || host_interruption() != 0) break;
        woken_.wait_for(lock, std::chrono::milliseconds(50));
      }
      awaited_.store(SIZE_MAX);
    }
    if (state == FileState::waiting && folder == FolderState::returned) return FileState::returned;
    if (state == FileState::waiting && folder == FolderState::failed) {
      failure->error = run->error;
      return FileState::failed;
    }
    if (state == FileState::waiting) {
      failure->interrupted = true;
      return FileState::failed;
    }
    *failure = result.failure;
    return state;
  }

  // Ends the command's part: no unit of it is left or still being copied
  // once this returns, so that its runs may go.
  void end() {
    std::unique_lock<std::mutex> lock(mutex_);
    cancelled_.store(true);
    units_.clear();
    idle_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  CopyPool() = default;

  // Starts workers until there are `threads`. The workers take no signal:
  // an interruption reaches the command's thread, whose wait for an answer
  // it must end. A thread that cannot be started is reported only by an
  // exception: the pool makes do with those it has.
  void start_workers(unsigned threads) {
    if (workers_ >= threads || no_more_) return;
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    try {
      for (; workers_ < threads; ++workers_) std::thread(&CopyPool::work, this).detach();
    } catch (const std::system_error&) {
      no_more_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }

  // The folder will not be made by a worker: the command's thread goes on
  // without waiting for its files.
  static bool folder_settled(FolderState state) {
    return state == FolderState::returned || state == FolderState::failed;
  }

  // Waits until the folder is made, or will not be; what it came to.
  FolderState await_folder(const std::atomic<FolderState>& folder) {
    std::unique_lock<std::mutex> lock(mutex_);
    folders_.wait(lock, [&folder] {
      FolderState state = folder.load();
      return state != FolderState::pending && state != FolderState::making;
    });
    return folder.load();
  }

  // Tells the waiters what came of a folder; the command's thread only
  // where it goes on without the files, since for a folder that is ready
  // it waits for the files themselves.
  void settle_folder(std::atomic<FolderState>& folder, FolderState state) {
    folder.store(state);
    pass_lock();
    folders_.notify_all();
    if (folder_settled(state)) woken_.notify_all();
  }

  // The run's folders made, by this worker if it is the first to come to
  // the run, else by the one that is; true when its files are for the
  // workers. A unit that is not to be copied at all gives the folder up.
  bool ready_folders(FolderRun* run, bool copy) {
    std::atomic<FolderState>& folder = *run->folder;
    FolderState expected = FolderState::pending;
    if (!folder.compare_exchange_strong(expected, FolderState::making))
      return copy && await_folder(folder) == FolderState::ready;
    FolderState state = FolderState::abandoned;
    if (copy) {
      FolderState after = run->after ? await_folder(*run->after) : FolderState::ready;
      if ((after == FolderState::ready || after == FolderState::returned) && !cancelled_.load())
        state = make_planned_folders(run);
    }
    settle_folder(folder, state);
    return state == FolderState::ready;
  }

  void wake_command() {
    pass_lock();
    woken_.notify_all();
  }

  // Taken and given back once the state a waiter looks for is stored: a
  // waiter checks under the lock and waits releasing it, so it has either
  // seen the state or is waiting when the notice comes. The notice itself
  // goes out without the lock, so the thread it wakes does not at once
  // wait for the lock (on a busy machine each such wait cost about half a
  // millisecond).
  void pass_lock() { std::lock_guard<std::mutex> guard(mutex_); }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !units_.empty() && busy_ < limit_; });
      WorkUnit unit = units_.front();
      units_.pop_front();
      ++busy_;
      lock.unlock();
      copy_unit(unit);
      // The next unit, if any, is this worker's own: hand_over woke a
      // worker for each.
      lock.lock();
      --busy_;
      if (busy_ == 0) idle_.notify_all();
    }
  }

  void copy_unit(const WorkUnit& unit) {
    FolderRun& run = *unit.run;
    const std::size_t first = run.first;
    bool copy = !cancelled_.load() && first + unit.first <= stop_after_.load();
    if (!ready_folders(&run, copy)) return;
    const int from = run.from, to = run.to;
    for (std::size_t k = unit.first; k < unit.end; ++k) {
      const std::size_t index = first + k;
      if (cancelled_.load() || index > stop_after_.load()) return;
      FileResult& result = run.results[k];
      const std::string& name = run.names[k];
      FileState state = copy_new_file({from, name}, {to, name}, &result.failure);
      bool interrupted = result.failure.interrupted;
      // The last this worker touches of the run: from here the command's
      // thread may be done with it.
      result.state.store(state);
      if (state == FileState::failed) {
        std::size_t after = stop_after_.load();
        while (index < after && !stop_after_.compare_exchange_weak(after, index)) {
        }
        if (interrupted) cancelled_.store(true);
        wake_command();
        return;
      }
      if (awaited_.load() == index) wake_command();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;     // a unit is there
  std::condition_variable woken_;    // a file the command's thread waits for is done
  std::condition_variable idle_;     // no worker is copying
  std::condition_variable folders_;  // a run's folder is made, or will not be
  std::deque<WorkUnit> units_;
  std::size_t busy_ = 0;   // workers copying a unit
  std::size_t limit_ = 0;  // workers the command may use at once
  unsigned workers_ = 0;
  bool no_more_ = false;  // starting a thread failed
  // The command's, shared without the lock:
  std::atomic<std::size_t> stop_after_{SIZE_MAX};  // no file beyond it is started
  std::atomic<bool> cancelled_{false};             // no file at all is started
  std::atomic<std::size_t> awaited_{SIZE_MAX};     // the file the command's thread waits for
};

CopyPool* copy_pool_begin(unsigned threads) {
  CopyPool* pool = &CopyPool::get();
  return pool->begin(threads) ? pool : nullptr;
}

void copy_pool_hand_over(CopyPool* pool, const std::shared_ptr<FolderRun>& run, bool whole) {
  pool->hand_over(run, whole);
}

FileState copy_pool_await(CopyPool* pool, FolderRun* run, std::size_t k, CopyFailure* failure) {
  return pool->await(run, k, failure);
}

void copy_pool_end(CopyPool* pool) { pool->end(); }
