// The run record: its lines, the claim of a project, and the undo. The
// format and its meaning are described in run_record.h. Tested by
// tests/run_record_test.cc and end to end by tests/undo_e2e_test.cc and
// tests/shared_root_e2e_test.cc.
#include "core/run_record.h"

#include <cstdlib>

#include "core/generation.h"
#include "core/messages.h"

namespace {

constexpr const char* kProcessLine = "makeproject-run ";
constexpr const char* kFinishedLine = "finished\n";

struct KindName {
  RecordKind kind;
  const char* name;  // with its blank
};
// Read in both directions, by entry_line when writing and by parse_record when reading. A kind
// without a row here would be written as an empty string, so its work would go unrecorded.
constexpr KindName kKindNames[] = {
    {RecordKind::folder, "folder "},
    {RecordKind::file, "file "},
    {RecordKind::backup, "backup "},
    {RecordKind::tree, "tree "},
};

std::string entry_line(const RecordEntry& entry) {
  for (const KindName& row : kKindNames)
    if (row.kind == entry.kind) return row.name + entry.path + "\n";
  return "";
}

// A text shorter than the prefix compares unequal, so it needs no length check of its own.
bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The folders on the way to `path`, the shortest first: every prefix that
// ends before a separator, less a drive, "." and "..", which are there.
std::vector<std::string> folders_on_the_way(const std::string& path) {
  std::vector<std::string> folders;
  for (std::size_t at = 0; at < path.size(); ++at) {
    // For `C:\a\b\c` the separators give `C:`, which is skipped as a drive, then `C:\a` and
    // `C:\a\b`. The last component has no separator after it and is left to claim_project. Of a
    // doubled separator, the second gives an empty last part and is skipped too.
    if (!is_separator(path[at]) || at == 0) continue;
    std::string prefix = path.substr(0, at);
    std::size_t start = prefix.find_last_of("\\/");
    std::string last = start == std::string::npos ? prefix : prefix.substr(start + 1);
    if (last.empty() || last == "." || last == ".." || (last.size() == 2 && last[1] == ':'))
      continue;
    folders.push_back(prefix);
  }
  return folders;
}

// Trees go into a list because they are matched by prefix; the other kinds need only an exact
// lookup in the set.
void note_covered(RunRecord* run, const RecordEntry& entry) {
  if (entry.kind == RecordKind::tree)
    run->trees.push_back(compare_key(entry.path));
  else
    run->covered.insert(compare_key(entry.path));
}

// A backup entry does not count: it stands for a file that was there before the run.
bool anything_made(const std::vector<RecordEntry>& entries) {
  for (const RecordEntry& entry : entries)
    if (entry.kind != RecordKind::backup) return true;
  return false;
}

// The files, backups and trees in reverse: each backup put back, each file
// and tree removed, and the temporary names of the process beside each
// file and backup (a copy or a rewrite killed half-way, a backup's copy
// cut short) removed too.
void undo_contents(const std::vector<RecordEntry>& entries, int process) {
  const unsigned long id = static_cast<unsigned long>(process);
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    switch (entry->kind) {
      case RecordKind::backup: {
        std::string backup = backup_path(entry->path, process);
        if (host_entry_kind(backup) == EntryKind::file) host_restore_backup(backup, entry->path);
        host_remove_file(host_temporary_name(backup, id));
        host_remove_file(host_temporary_name(entry->path, id));
        break;
      }
      case RecordKind::file:
        host_remove_file(entry->path);
        host_remove_file(host_temporary_name(entry->path, id));
        break;
      case RecordKind::tree:
        host_remove_tree(entry->path);
        break;
      case RecordKind::folder:
        break;
    }
  }
}

void remove_backups(const std::vector<RecordEntry>& entries, int process) {
  for (const RecordEntry& entry : entries)
    if (entry.kind == RecordKind::backup) host_remove_file(backup_path(entry.path, process));
}

// The folders in reverse, each removed when empty.
void remove_empty_folders(const std::vector<RecordEntry>& entries) {
  // Outer folders are recorded before inner ones, so going backwards empties each parent before
  // its own turn comes.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
    if (entry->kind == RecordKind::folder) host_remove_empty_folder(entry->path);
}

void remove_empty_folders(const std::vector<std::string>& folders) {
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    host_remove_empty_folder(*folder);
}

// True when the key `inner` is `outer` or lies below it.
bool key_within(const std::string& inner, const std::string& outer) {
  return inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == '\\' || outer.back() == '\\');
}

// The folder (resolved) joins those that go with the lock: all lie on the
// lock's way, so the shorter is the outer.
void keep_with_lock(RunLock* lock, const std::string& folder) {
  auto at = lock->folders.begin();
  while (at != lock->folders.end() && at->size() < folder.size()) ++at;
  if (at == lock->folders.end() || compare_key(*at) != compare_key(folder))
    lock->folders.insert(at, folder);
}

// The folders in reverse, each removed when empty, but those the lock file
// lies in, which cannot go while it is there: they go with the lock. So
// every other folder is gone before the lock is given up, and a run that
// waited for it never sees one vanish under its own work.
void remove_folders_but_the_locks(const std::vector<RecordEntry>& entries, RunLock* lock) {
  const std::string lock_key = compare_key(lock->path);
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->kind != RecordKind::folder) continue;
    std::string folder = host_full_path(entry->path);
    if (!lock->path.empty() && key_within(lock_key, compare_key(folder)))
      keep_with_lock(lock, folder);
    else
      host_remove_empty_folder(entry->path);
  }
}

// Undoes and removes a record that nobody holds, now held by this run. A
// folder of it that this run's lock lies in cannot be removed while the
// lock is there: it goes with the lock.
void undo_left_over(const std::string& path, RecordHandle* handle, const std::string& text,
                    RunLock* lock) {
  int process = 0;
  std::vector<RecordEntry> entries;
  bool finished = false;
  if (!parse_record(text, &process, &entries, &finished)) entries.clear();
  if (finished) {
    // Its run was done: what is left of its backups goes, nothing else.
    remove_backups(entries, process);
    host_close_record(path, handle, true);
    return;
  }
  undo_contents(entries, process);
  host_close_record(path, handle, true);
  remove_folders_but_the_locks(entries, lock);
}

// The missing folders above `path`, outermost first: from its folder up to
// the first that is there.
std::vector<std::string> missing_folders_above(const std::string& path) {
  std::vector<std::string> missing;
  for (std::string at = path;;) {
    std::size_t cut = at.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0) break;
    at.resize(cut);
    if (at.back() == ':' || host_entry_kind(at) != EntryKind::none) break;
    missing.insert(missing.begin(), at);
  }
  return missing;
}

// A name beside `path`: its own with `ending` added. A name that leaves no
// room for the ending is cut, at a character's start, and a hash of the
// whole name takes the room, so that two names that share their start
// still get names of their own.
std::string name_beside(const std::string& path, const std::string& ending) {
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0: the whole path is then
  // the name.
  std::size_t start = path.find_last_of("\\/") + 1;
  std::string name = path.substr(start);
  if (name.size() + ending.size() <= kMaxComponent) return path + ending;
  unsigned long long hash = 14695981039346656037ull;
  // Hashing the lower-case name gives spellings that differ only in the case of A to Z the same
  // digits.
  for (unsigned char c : lower_case(name)) hash = (hash ^ c) * 1099511628211ull;
  static const char kDigits[] = "0123456789abcdef";
  std::string digits(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = kDigits[hash & 15];
  // Leaves room for "~", the 16 digits and the ending. With the 16 characters of
  // ".makeproject-run", keep starts at kMaxComponent - 33. An ending must stay well below
  // kMaxComponent, as the subtraction is unsigned. The loop below steps back over UTF-8
  // continuation bytes, which can only make the name shorter.
  std::size_t keep = kMaxComponent - ending.size() - 1 - digits.size();
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return path.substr(0, start) + name.substr(0, keep) + "~" + digits + ending;
}

}  // namespace

std::string run_record_path(const std::string& project_folder) {
  return name_beside(project_folder, ".makeproject-run");
}

std::string backup_path(const std::string& path, int process) {
  return name_beside(path, "." + std::to_string(process) + ".makeproject-old");
}

std::string record_text(int process, const std::vector<RecordEntry>& entries) {
  std::string text = kProcessLine + std::to_string(process) + "\n";
  for (const RecordEntry& entry : entries) text += entry_line(entry);
  return text;
}

bool parse_record(const std::string& text, int* process, std::vector<RecordEntry>* entries,
                  bool* finished) {
  std::size_t end = text.find('\n');
  if (end == std::string::npos || !starts_with(text, kProcessLine)) return false;
  std::string number = text.substr(std::char_traits<char>::length(kProcessLine),
                                   end - std::char_traits<char>::length(kProcessLine));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  *process = std::atoi(number.c_str());
  for (std::size_t at = end + 1; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at);
    if (finished != nullptr && line + "\n" == kFinishedLine) *finished = true;
    for (const KindName& row : kKindNames) {
      if (starts_with(line, row.name) && line.size() > std::char_traits<char>::length(row.name)) {
        entries->push_back({row.kind, line.substr(std::char_traits<char>::length(row.name))});
        break;
      }
    }
  }
  return true;
}

std::string compare_key(const std::string& path) {
  std::string key = host_case_folded(path);
  for (char& c : key)
    if (c == '/') c = '\\';
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  return key;
}

bool record_covers(const RunRecord& run, const std::string& path) {
  return run.covered.count(compare_key(path)) != 0 || in_recorded_tree(run, path);
}

bool in_recorded_tree(const RunRecord& run, const std::string& path) {
  std::string key = compare_key(path);
  // The character after the prefix must be a separator: the tree `c:\a\lib` covers `c:\a\lib\x`
  // but not `c:\a\library`.
  for (const std::string& tree : run.trees)
    if (key.size() >= tree.size() && key.compare(0, tree.size(), tree) == 0 &&
        (key.size() == tree.size() || key[tree.size()] == '\\'))
      return true;
  return false;
}

void undo_entries(const std::vector<RecordEntry>& entries, int process) {
  undo_contents(entries, process);
  remove_empty_folders(entries);
}

LockStatus take_run_lock(const std::string& path, const std::string& shown, RunLock* lock) {
  const std::string resolved = host_full_path(path);
  bool said = false;
  // The folder may go while the run waits (the run it waited for undone):
  // it is made again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string error;
    for (const std::string& folder : missing_folders_above(resolved)) {
      MakeStatus made = host_make_folder(folder, &error);
      if (made == MakeStatus::failed) {
        release_run_lock(lock);
        return LockStatus::unavailable;
      }
      if (made == MakeStatus::made) keep_with_lock(lock, folder);
    }
    LockStatus status = host_take_lock(resolved, said, &lock->handle);
    if (status == LockStatus::busy) {
      write_out(formatted(kWaitingMessage, shown));
      flush_out();
      said = true;
      status = host_take_lock(resolved, true, &lock->handle);
    }
    if (status == LockStatus::held) {
      lock->path = resolved;
      return status;
    }
    if (status != LockStatus::no_folder) {
      release_run_lock(lock);
      return status;
    }
  }
  release_run_lock(lock);
  return LockStatus::unavailable;
}

void await_run_lock(const std::string& path, const std::string& shown) {
  const std::string resolved = host_full_path(path);
  if (!host_lock_busy(resolved, false)) return;
  write_out(formatted(kWaitingMessage, shown));
  flush_out();
  host_lock_busy(resolved, true);
}

void release_run_lock(RunLock* lock) {
  host_release_lock(lock->path, &lock->handle);
  lock->path.clear();
  remove_empty_folders(lock->folders);
  lock->folders.clear();
}

bool clear_left_over_record(const std::string& path, RunRecord* run) {
  if (host_entry_kind(path) == EntryKind::none) return true;
  RecordHandle handle;
  std::string text, error;
  switch (host_open_record(path, &handle, &text, &error)) {
    case RecordStatus::held:
      return false;
    case RecordStatus::left_over:
      undo_left_over(path, &handle, text, &run->lock);
      return true;
    case RecordStatus::created:  // gone meanwhile: this one is no use
      host_close_record(path, &handle, true);
      return true;
    case RecordStatus::failed:  // the claim will say why
      return true;
  }
  return true;
}

ClaimStatus claim_project(const std::string& project_folder, bool force, RunRecord* run,
                          std::string* error) {
  // The folders on the way, made before the record that lies among them.
  std::vector<RecordEntry> made;
  for (const std::string& folder : folders_on_the_way(project_folder)) {
    if (host_entry_kind(folder) != EntryKind::none) continue;
    MakeStatus status = host_make_folder(folder, error);
    if (status == MakeStatus::failed) {
      undo_entries(made, 0);
      return ClaimStatus::failed;
    }
    if (status == MakeStatus::made) made.push_back({RecordKind::folder, folder});
  }
  // Reached by this path from now on, whatever the undo removes first.
  run->path = host_full_path(run_record_path(project_folder));
  run->process = static_cast<int>(host_process_id());
  for (;;) {
    std::string text;
    RecordStatus status = host_open_record(run->path, &run->handle, &text, error);
    if (status == RecordStatus::created) break;
    if (status == RecordStatus::left_over) {
      undo_left_over(run->path, &run->handle, text, &run->lock);
      continue;
    }
    undo_entries(made, 0);
    return status == RecordStatus::held ? ClaimStatus::exists : ClaimStatus::failed;
  }
  // The lock's folders first: the record holds them from now on.
  std::vector<RecordEntry> first;
  for (const std::string& folder : run->lock.folders) first.push_back({RecordKind::folder, folder});
  first.insert(first.end(), made.begin(), made.end());
  if (!host_append_record(run->handle, record_text(run->process, first), error)) {
    undo_entries(made, 0);
    host_close_record(run->path, &run->handle, true);
    return ClaimStatus::failed;
  }
  run->lock.folders.clear();
  for (const RecordEntry& entry : first) {
    run->entries.push_back(entry);
    note_covered(run, entry);
  }
  // The project folder itself: made by one call that fails when anything
  // is there, so that of two runs only one has it.
  if (force && host_entry_kind(project_folder) != EntryKind::none) return ClaimStatus::claimed;
  if (!record_entries(run, {{RecordKind::folder, project_folder}}, error)) {
    undo_run(run);
    return ClaimStatus::failed;
  }
  MakeStatus status = host_make_folder(project_folder, error);
  if (status == MakeStatus::made || (status == MakeStatus::exists && force))
    return ClaimStatus::claimed;
  run->entries.pop_back();  // not this run's
  undo_run(run);
  return status == MakeStatus::exists ? ClaimStatus::exists : ClaimStatus::failed;
}

bool record_entries(RunRecord* run, const std::vector<RecordEntry>& entries, std::string* error) {
  if (entries.empty()) return true;
  std::string lines;
  for (const RecordEntry& entry : entries) lines += entry_line(entry);
  if (!host_append_record(run->handle, lines, error)) return false;
  for (const RecordEntry& entry : entries) {
    run->entries.push_back(entry);
    note_covered(run, entry);
  }
  for (const RecordEntry& entry : entries)
    if (entry.kind == RecordKind::backup &&
        !host_keep_backup(entry.path, backup_path(entry.path, run->process), error))
      return false;
  return true;
}

bool undo_run(RunRecord* run) {
  undo_contents(run->entries, run->process);
  host_close_record(run->path, &run->handle, true);
  remove_folders_but_the_locks(run->entries, &run->lock);
  release_run_lock(&run->lock);
  bool made = anything_made(run->entries);
  run->entries.clear();
  return made;
}

// With backups to remove, the record first says that the run is done: a
// kill among the removals leaves a record that the next run finishes
// rather than undoes, which would put back only the files whose backups
// were left. Where that line cannot be written, the record goes first.
void finish_run(RunRecord* run) {
  std::string error;
  bool backups = false;
  for (const RecordEntry& entry : run->entries)
    backups = backups || entry.kind == RecordKind::backup;
  if (backups && !host_append_record(run->handle, kFinishedLine, &error))
    host_close_record(run->path, &run->handle, true);
  remove_backups(run->entries, run->process);
  host_close_record(run->path, &run->handle, true);
  release_run_lock(&run->lock);
}
