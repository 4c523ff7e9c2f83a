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
// and no later folder is made before its files are done. Each name is
// printed once every file before it is done, so a failure stops the copy
// at the first failing file in the listing's order, as a single thread
// would; what the workers made beyond it, and the folders made ahead for
// later files, are removed again, so that the output, the status and the
// disk are those of one thread. An interruption stops the workers between
// files and between chunks.
//
// The workers are started once and serve every XCOPY of the process; a
// worker reports each file through that file's own atomic state, and wakes
// the command's thread only when it waits for that very file, so that a
// file costs no lock and no wake-up where the workers keep ahead. The
// rules that make every copy finish are written at the pool, below.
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
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/interruptions.h"

namespace {

// Some files of one run, files [first, end) of its names, taken by one
// worker at a time.
struct WorkUnit {
  std::shared_ptr<FolderRun> run;
  std::size_t first = 0;
  std::size_t end = 0;
};

// A unit of several files that a worker took: the files of it that no
// worker has begun, [front, back) counted from the unit's first, in one
// word, so that one compare-and-swap claims a file. The worker that took
// the unit claims from the front, in order; a worker that finds nothing
// queued joins it and claims from the back, one file at a time.
struct OpenUnit {
  explicit OpenUnit(const WorkUnit& taken) : unit(taken), left(span(0, taken.end - taken.first)) {}

  static std::uint64_t span(std::size_t front, std::size_t back) {
    return std::uint64_t{front} << 32 | back;
  }
  std::size_t unclaimed() const {
    const std::uint64_t now = left.load();
    const std::size_t front = now >> 32, back = now & 0xffffffffu;
    return front < back ? back - front : 0;
  }
  // The next file from the front or the back into *k; false when none is
  // left.
  bool claim(bool from_back, std::size_t* k) {
    std::uint64_t now = left.load();
    for (;;) {
      const std::size_t front = now >> 32, back = now & 0xffffffffu;
      if (front >= back) return false;
      const std::uint64_t after = from_back ? span(front, back - 1) : span(front + 1, back);
      if (left.compare_exchange_weak(now, after)) {
        *k = unit.first + (from_back ? back - 1 : front);
        return true;
      }
    }
  }
  // No file of it is to be begun any more.
  void close() { left.store(0); }

  const WorkUnit unit;
  std::atomic<std::uint64_t> left;
  unsigned joined = 0;  // workers that joined it and copy from it still, under the pool's lock
};

// A run handed over whole goes in units of at most this many files, each
// taken by one worker that copies it in order: a folder is best left to one
// worker, since files created in one folder at once queue on its lock, but
// a large one is spread over several. Workers with nothing else to do join
// a unit under way from its other end: a few large files are then spread
// over the threads, and the last folders of a command over the workers
// that would wait for them.
constexpr std::size_t kUnitFiles = 1024;

// At most this many workers join one unit: three that create small files
// in one folder keep its lock busy, and more only queue on it (a 20,000-file
// tree's last folders, shared by all the workers, spent a tenth of the run
// spinning on their locks).
constexpr unsigned kJoinersAUnit = 2;
static_assert(kUnitFiles < (std::size_t{1} << 32), "a unit's files fit half of OpenUnit::left");

// The command's thread waits for this many files of a unit that one worker
// copies in order before it is woken, unless one fails first.
constexpr std::size_t kFilesAWake = 16;

// The longest the command's thread waits at a time before it looks for an
// interruption itself (see "The timed wait" below).
constexpr std::chrono::milliseconds kInterruptionPoll{50};

// Timed waits of the command's thread that the timeout ended for nothing,
// in every pool of the process (copy_pool_lost_wakeups).
std::atomic<std::size_t> lost_wakeups{0};

}  // namespace

// --- The pool's rules -----------------------------------------------------------
//
// Who calls what. The command's thread calls the calls of
// copy_pool_posix.h, and through them the public members below; the
// workers run work(), and start the workers the pool still wants. Nothing
// else touches the pool.
//
// What guards what.
// - mutex_ guards the queue of units (units_), the units under way that
//   others may join (open_), busy_, asleep_, limit_ and listed_, and the workers
//   the pool is to have and has (wanted_, which the command's thread
//   raises, workers_ and no_more_, which the workers follow). queued_
//   follows the queue's length, written under mutex_, for a joining worker
//   to read without it. Every wait on one of the condition variables is a
//   wait on mutex_.
// - A unit under way's files not yet begun (OpenUnit::left) are claimed
//   one at a time by compare-and-swap, from the front by the worker that
//   took the unit and from the back by those that join it; only the
//   worker whose swap claimed a file copies it, and only that worker
//   stores its state.
// - A file's state (FileResult::state) is written once, by the worker
//   that copied the file, through set_file_state, after the file's
//   `failure` and `hash`; the command's thread reads the state and then,
//   once it is not `waiting`, the failure and the hash (and, once the
//   pool has ended, the states of the files done ahead, to remove them).
// - A run's folder state (FolderRun::folder) changes only through
//   set_folder_state: from pending to making by the first worker to come
//   to the run, its claim, and from making to what came of it by that
//   worker alone. The run's own fields (to, from, fresh, error, made) are
//   written by that worker before it settles the folder, and read by the
//   other workers and by the command's thread only after they have read
//   the settled state.
// - stop_after_, the first failed file (counted across runs), only falls,
//   by compare-and-swap, in the worker whose file failed, once it has
//   stored that file's state; cancelled_ is set by a worker that met an
//   interruption and by end(); awaited_, the file the command's thread
//   waits for, is the command's thread's, set and cleared under mutex_.
//
// The order of memory. Every atomic takes the default, sequentially
// consistent order, and the pool rests on two of its guarantees:
// - Release and acquire: a state's store publishes what its thread wrote
//   before it (a file's failure, a folder's fields) to the thread whose
//   load sees it.
// - One order of all: the command's thread stores awaited_ and then loads
//   the file's state; the worker stores the file's state and then loads
//   awaited_. In the one order of the four, at least one store comes
//   before the other thread's load, so either the command's thread sees
//   the state and does not wait, or the worker sees awaited_ and wakes it.
//   With release and acquire alone both could miss.
// A notice goes out after pass_lock: the waiter looks at what it waits for
// and begins its wait under mutex_, so it has either seen the new state
// or is waiting when the notice comes.
//
// First in, first out. Units are queued in the listing's order and taken
// in that order. A worker waits for its own run's folder only where
// another worker claimed it first, and for another run's folder (`after`)
// only for an earlier run's, whose first unit was queued, and so taken,
// before any unit of its own: either way the folder it waits for is
// already claimed, by a worker that makes it or gives it up (`abandoned`)
// and waits for nothing but a folder earlier still. The chain ends at a
// run that waits for none, so every wait of a worker ends. A worker joins
// only a unit that was taken, so the same holds for the folders it waits
// for. end() clears only units that no worker took, whose folders nobody
// can be waiting for, and closes those under way.
//
// Joining. Once the command hands over no more units, a worker with no
// unit queued joins the unit under way with the most files unclaimed and
// copies from its back until a unit is queued (or none is left). Not
// before: workers that share a folder of small files queue on its lock,
// and while the listing goes on, units to come are better. Nothing waits on a join: the worker that took a unit
// claims its files until none is left, so every file of it is begun
// whether or not anyone joins, and a worker asleep while a unit could be
// joined only leaves time unused. That worker closes its unit when a file
// of it fails, since all it has not claimed lie beyond that file; a
// joining worker whose file fails does not, as files before its own are
// still to be copied.
//
// The bound of the command's thread. It waits only for the file it is to
// print next (for a run copied in order, for up to kFilesAWake files from
// there within the unit that holds it, by the batch's last file, since
// the worker that took the unit copies it in order; once that file is
// settled ahead of the one to print, as in a unit that others joined, for
// the file itself), and never past stop_after_: a batch it waits for is
// ready once a file in it failed. A file beyond stop_after_ is abandoned (never
// started, its state left `waiting`), and the command's thread never
// waits for one, since it stops at the failed file, which comes first in
// the listing's order. An interruption cancels the pool: the worker that
// meets it stores its file as failed and wakes the command's thread,
// which also looks at cancelled_ and at the interruption itself at each
// turn of its wait.
//
// The timed wait. A signal's handler cannot notify a condition variable,
// so the command's thread waits kInterruptionPoll at a time, to see an
// interruption that no worker reports before the next file or chunk (a
// worker in the middle of a large file on a slow disk, say). The timeout
// is never what should end a wait otherwise: a settled folder and a
// failed file always wake the command's thread, and the worker that
// stores the state of the file it waits for finds awaited_ (by the one
// order above) and wakes it. A worker that finds awaited_ elsewhere notes
// the file as passed over; a wait that the timeout ends where the file it
// waits for was passed over is a lost wake-up, counted
// (copy_pool_lost_wakeups), and the pool's tests fail on one. The count
// rests on what the worker decided, not on how long anything took, so a
// busy machine, which may hold a worker back for longer than the timeout,
// adds nothing to it. A notice lost on the workers' own waits, which have
// no timeout, would hang a test instead.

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
  // once, the missing ones started. False when it has none.
  bool begin(unsigned threads) {
    want_workers(threads);
    bool call = false;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      limit_ = threads;
      listed_ = false;
      stop_after_.store(SIZE_MAX);
      cancelled_.store(false);
      awaited_.store(SIZE_MAX);
      if (workers_ == 0) return false;
      call = workers_ < wanted_ && asleep_ > 0;
    }
    if (call) work_.notify_one();
    return true;
  }

  // Lets the command use up to `threads` workers at once from now on, the
  // missing ones started; the workers asleep take what is queued.
  void widen(unsigned threads) {
    want_workers(threads);
    bool call = false;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      limit_ = std::max<std::size_t>(limit_, threads);
      call = asleep_ > 0 && (!units_.empty() || workers_ < wanted_);
    }
    if (call) work_.notify_all();
  }

  // The command hands over no more units: from now on a worker with
  // nothing queued joins a unit under way.
  void listed() {
    bool call = false;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      listed_ = true;
      call = asleep_ > 0 && !open_.empty();
    }
    if (call) work_.notify_all();
  }

  // Hands the run's files to the workers, in units of up to kUnitFiles
  // files (`whole`) or one unit a file.
  void hand_over(const std::shared_ptr<FolderRun>& run, bool whole) {
    std::size_t count = run->names.size();
    const std::size_t size = whole ? kUnitFiles : 1;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (std::size_t i = 0; i < count; i += size)
        units_.push_back({run, i, std::min(i + size, count)});
      queued_.store(units_.size());
    }
    if (count <= size)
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
      // A unit is waited for some files at a time: the worker that took it
      // copies them in order, so once the batch's last file is settled so
      // are those before it, unless other workers joined the unit. Where
      // that last file is settled (or may never be) ahead of this one, the
      // wait is for this file itself.
      const std::size_t unit_end = std::min((k / kUnitFiles + 1) * kUnitFiles, run->names.size());
      const std::size_t last = run->whole ? std::min(k + kFilesAWake, unit_end) - 1 : k;
      std::size_t target = SIZE_MAX;  // the file of the run that awaited_ names
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        state = result.state.load();
        const bool batch_over = last == k ||
                                run->results[last].state.load() != FileState::waiting ||
                                stop_after_.load() <= run->first + last;
        folder = run->folder->load();
        if ((state != FileState::waiting && batch_over) || folder_settled(folder) ||
            cancelled_.load() || host_interruption() != 0)
          break;
        const std::size_t wanted = batch_over ? k : last;
        if (wanted != target) {
          // Named first, then its state looked at again (the one order).
          target = wanted;
          awaited_.store(run->first + target);
          continue;
        }
        const bool timed_out = woken_.wait_for(lock, kInterruptionPoll) == std::cv_status::timeout;
        if (timed_out && run->results[target].passed_over.load()) lost_wakeups.fetch_add(1);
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
    queued_.store(0);
    for (const auto& open : open_) open->close();
    open_.clear();
    idle_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  CopyPool() = default;

  // The pool to have `threads` workers. Only the first is started here,
  // so that the command knows it has one; the workers start the others
  // (start_more), since a thread's start cost the command's thread 40 to
  // 300 microseconds, while workers copied, that its listing then waited
  // for. The workers take no signal: an interruption reaches the command's
  // thread, whose wait for an answer it must end; a thread started by a
  // worker takes its mask.
  void want_workers(unsigned threads) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      wanted_ = std::max(wanted_, threads);
      if (workers_ > 0 || no_more_) return;
      workers_ = 1;
    }
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    start_thread();
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }

  // Starts up to `count` workers while the pool has fewer than it wants.
  void start_more(unsigned count) {
    for (; count > 0; --count) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (workers_ >= wanted_ || no_more_) return;
        ++workers_;
      }
      if (!start_thread()) return;
    }
  }

  // Starts a worker, counted in workers_ already. A thread that cannot be
  // started is reported only by an exception: the pool makes do with those
  // it has, and starts no more.
  bool start_thread() {
    try {
      std::thread(&CopyPool::work, this).detach();
      return true;
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> guard(mutex_);
      --workers_;
      no_more_ = true;
      return false;
    }
  }

  // The folder will not be made by a worker: the command's thread goes on
  // without waiting for its files.
  static bool folder_settled(FolderState state) {
    return state == FolderState::returned || state == FolderState::failed;
  }

  // Where the workers waiting for the folder wait: one of a few condition
  // variables, so that what came of a folder wakes few besides its own
  // (waking every worker waiting for any folder, each of which then took
  // mutex_ to look, held a worker that had made a folder for 0.3 ms and
  // more before it copied a file there).
  std::condition_variable& folder_waits(const std::atomic<FolderState>& folder) {
    const auto address = reinterpret_cast<std::uintptr_t>(&folder);
    return folders_[(address / alignof(std::max_align_t)) % kFolderWaits];
  }

  // Waits until the folder is made, or will not be; what it came to.
  FolderState await_folder(const std::atomic<FolderState>& folder) {
    std::unique_lock<std::mutex> lock(mutex_);
    folder_waits(folder).wait(lock, [&folder] {
      FolderState state = folder.load();
      return state != FolderState::pending && state != FolderState::making;
    });
    return folder.load();
  }

  // Every change of a folder's state: from `from` to `to`; false, and
  // nothing changed, where the folder was not at `from` (another worker
  // claimed it first). What came of a folder is told to the workers that
  // wait for it, and to the command's thread where it goes on without the
  // run's files, since for a folder that is ready it waits for the files
  // themselves.
  bool set_folder_state(std::atomic<FolderState>& folder, FolderState from, FolderState to) {
    if (!folder.compare_exchange_strong(from, to)) return false;
    if (to == FolderState::making) return true;
    pass_lock();
    folder_waits(folder).notify_all();
    if (folder_settled(to)) woken_.notify_all();
    return true;
  }

  // Every change of a file's state: what came of its copy, stored by the
  // worker that copied it once its `failure` is written, then the notice
  // it owes. A failure lowers stop_after_ to it (and one by an
  // interruption cancels the pool) and wakes the command's thread; any
  // other state wakes it only where it waits for this very file, and else
  // notes the file as passed over.
  void set_file_state(FileResult& result, std::size_t index, FileState state) {
    const bool interrupted = result.failure.interrupted;
    result.state.store(state);
    if (state == FileState::failed) {
      std::size_t after = stop_after_.load();
      while (index < after && !stop_after_.compare_exchange_weak(after, index)) {
      }
      if (interrupted) cancelled_.store(true);
      wake_command();
    } else if (awaited_.load() == index) {
      wake_command();
    } else {
      result.passed_over.store(true);
    }
  }

  // The run's folders made, by this worker if it is the first to come to
  // the run, else by the one that is; true when its files are for the
  // workers. A unit that is not to be copied at all gives the folder up.
  bool ready_folders(FolderRun* run, bool copy) {
    std::atomic<FolderState>& folder = *run->folder;
    if (!set_folder_state(folder, FolderState::pending, FolderState::making))
      return copy && await_folder(folder) == FolderState::ready;
    FolderState state = FolderState::abandoned;
    if (copy) {
      FolderState after = run->after ? await_folder(*run->after) : FolderState::ready;
      if ((after == FolderState::ready || after == FolderState::returned) && !cancelled_.load())
        state = make_planned_folders(run);
    }
    set_folder_state(folder, FolderState::making, state);
    return state == FolderState::ready;
  }

  void wake_command() {
    pass_lock();
    woken_.notify_all();
  }

  // Taken and given back before a notice, once the state a waiter looks
  // for is stored (see the rules). The notice itself goes out without the
  // lock, so the thread it wakes does not at once wait for the lock (on a
  // busy machine each such wait cost about half a millisecond).
  void pass_lock() { std::lock_guard<std::mutex> guard(mutex_); }

  void work() {
    // Two more at once, so that a pool of n is there after about log2(n)
    // starts, one after the other.
    start_more(2);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      std::shared_ptr<OpenUnit> joined;
      for (;;) {
        // One more where the pool wants more, then work.
        if (workers_ < wanted_ && !no_more_) {
          lock.unlock();
          start_more(1);
          lock.lock();
        }
        if (busy_ < limit_ && !units_.empty()) break;
        if (busy_ < limit_ && (joined = most_unclaimed())) break;
        ++asleep_;
        work_.wait(lock);
        --asleep_;
      }
      ++busy_;
      if (joined) {
        ++joined->joined;
        lock.unlock();
        join(joined.get());
        lock.lock();
        --joined->joined;
      } else {
        WorkUnit unit = std::move(units_.front());
        units_.pop_front();
        queued_.store(units_.size());
        std::shared_ptr<OpenUnit> open;
        if (unit.end - unit.first > 1) {
          open = std::make_shared<OpenUnit>(unit);
          open_.push_back(open);
        }
        // A worker asleep while nothing is queued is called to join it.
        const bool call = open && listed_ && units_.empty() && asleep_ > 0 && busy_ < limit_;
        lock.unlock();
        if (call) work_.notify_one();
        copy_unit(unit, open.get());
        // The next unit, if any, is this worker's own: hand_over woke a
        // worker for each.
        lock.lock();
        auto at = std::find(open_.begin(), open_.end(), open);
        if (at != open_.end()) open_.erase(at);  // end() may have let it go
      }
      --busy_;
      if (busy_ == 0) idle_.notify_all();
    }
  }

  // The unit under way with the most files that no worker has begun, if
  // any has one and room for another worker, once the command hands over
  // no more units.
  std::shared_ptr<OpenUnit> most_unclaimed() const {
    std::shared_ptr<OpenUnit> most;
    if (!listed_) return most;
    std::size_t files = 0;
    for (const auto& open : open_) {
      const std::size_t left = open->unclaimed();
      if (left > files && open->joined < kJoinersAUnit) {
        most = open;
        files = left;
      }
    }
    return most;
  }

  // The unit's files in order, claimed one by one from its front where
  // others may join it (`open`), until a failure or a stop; a file that
  // fails leaves the rest of it, all beyond that file, unbegun.
  void copy_unit(const WorkUnit& unit, OpenUnit* open) {
    FolderRun& run = *unit.run;
    bool copy = !cancelled_.load() && run.first + unit.first <= stop_after_.load();
    if (!ready_folders(&run, copy)) {
      if (open != nullptr) open->close();
      return;
    }
    std::size_t k = unit.first;
    while (open != nullptr ? open->claim(false, &k) : k < unit.end) {
      if (!copy_file(&run, k)) {
        if (open != nullptr) open->close();
        return;
      }
      if (open == nullptr) ++k;
    }
  }

  // Files of a unit under way, claimed one by one from its back, until
  // none is left, one fails or stops, or a unit is queued, which comes
  // first. A failure here does not close the unit: the files before it are
  // still to be copied.
  void join(OpenUnit* open) {
    FolderRun& run = *open->unit.run;
    std::size_t k = 0;
    if (!open->claim(true, &k)) return;
    bool copy = !cancelled_.load() && run.first + k <= stop_after_.load();
    if (!ready_folders(&run, copy)) return;
    do {
      if (!copy_file(&run, k)) return;
    } while (queued_.load() == 0 && open->claim(true, &k));
  }

  // Copies file k of the run unless the copy stops before it; false when
  // it stopped or the file failed.
  bool copy_file(FolderRun* run, std::size_t k) {
    const std::size_t index = run->first + k;
    if (cancelled_.load() || index > stop_after_.load()) return false;
    FileResult& result = run->results[k];
    const char* name = run->names[k];
    FileState state =
        copy_new_file({run->from, name}, {run->to, name}, &result.failure, &result.hash);
    // From here the command's thread may be done with the run (its
    // folders closed); the unit keeps it alive, and the worker touches
    // nothing of it but this file's result.
    set_file_state(result, index, state);
    return state != FileState::failed;
  }

  std::mutex mutex_;
  std::condition_variable work_;     // a unit is there
  std::condition_variable woken_;    // a file the command's thread waits for is done
  std::condition_variable idle_;     // no worker is copying
  static constexpr std::size_t kFolderWaits = 16;
  std::condition_variable folders_[kFolderWaits];  // a run's folder is made, or will not be
  std::deque<WorkUnit> units_;
  std::vector<std::shared_ptr<OpenUnit>> open_;  // units of several files under way
  std::size_t busy_ = 0;    // workers copying a unit, or joining one
  std::size_t asleep_ = 0;  // workers waiting for work
  bool listed_ = false;     // the command hands over no more units
  std::size_t limit_ = 0;  // workers the command may use at once
  unsigned wanted_ = 0;    // workers the pool is to have
  unsigned workers_ = 0;   // started, or being started
  bool no_more_ = false;   // starting a thread failed
  // Shared without the lock, as the rules say:
  std::atomic<std::size_t> stop_after_{SIZE_MAX};  // no file beyond it is started
  std::atomic<bool> cancelled_{false};             // no file at all is started
  std::atomic<std::size_t> awaited_{SIZE_MAX};     // the file the command's thread waits for
  std::atomic<std::size_t> queued_{0};             // units_.size(), for joining workers
};

CopyPool* copy_pool_begin(unsigned threads) {
  CopyPool* pool = &CopyPool::get();
  return pool->begin(threads) ? pool : nullptr;
}

void copy_pool_widen(CopyPool* pool, unsigned threads) { pool->widen(threads); }

void copy_pool_listed(CopyPool* pool) { pool->listed(); }

void copy_pool_hand_over(CopyPool* pool, const std::shared_ptr<FolderRun>& run, bool whole) {
  pool->hand_over(run, whole);
}

FileState copy_pool_await(CopyPool* pool, FolderRun* run, std::size_t k, CopyFailure* failure) {
  return pool->await(run, k, failure);
}

void copy_pool_end(CopyPool* pool) { pool->end(); }

std::size_t copy_pool_lost_wakeups() { return lost_wakeups.load(); }
