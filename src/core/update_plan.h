// What an update does with one file of the project, and the line that sums
// an update up. Three versions of a file meet: ours, the file as the
// project holds it now; base, the bytes the package gave it when the
// project was made or last updated, as the answers file records their hash;
// theirs, the bytes the new plan would write. From their hashes (each may
// be missing), whether the old package was given (--from) and whether the
// file is text, one row of a fixed table decides the word the update says
// and what it does:
//   SAME      ours is theirs already (both missing included): nothing to do
//   UPDATE    ours is unchanged since base: theirs replaces it
//   KEEP      the package did not change it, or the plan dropped a file the
//             user changed: ours stays
//   MERGE     both changed, with --from, a text file: the three merged line
//             by line (a merge that leaves conflicts says CONFLICT)
//   CONFLICT  both changed without --from, or not text, or the user deleted
//             what the package changed, or a new file of the plan meets a
//             different file of the user's: ours stays, theirs is written
//             beside it as <file>.new
//   ADD       new in the plan, nothing there: theirs is written
//   REMOVE    the plan dropped it and the user left it unchanged: removed
// Pure: no disk, no output. Tested by tests/update_plan_test.cc.
#ifndef MAKEPROJECT_CORE_UPDATE_PLAN_H_
#define MAKEPROJECT_CORE_UPDATE_PLAN_H_

#include <cstddef>
#include <string>
#include <string_view>

// The words, in the order the summary counts them.
enum class UpdateWord { update, keep, same, merge, conflict, add, remove };
constexpr int kUpdateWordCount = 7;

// What is done to the file.
enum class UpdateAction {
  keep,          // nothing is written: ours stays (or stays missing)
  write_theirs,  // theirs takes the file's place
  merge,         // the merge of base, ours and theirs takes its place
  write_new,     // theirs is written as <file>.new; ours stays
  remove,        // the file is removed
};

// One file as the update meets it, by views of hashes the caller holds. A
// hash is empty where that version is missing.
struct UpdateFile {
  std::string_view ours;      // the project's file now; empty: not there
  std::string_view base;      // recorded in the answers file; empty: not recorded
  std::string_view theirs;    // what the new plan writes; empty: the plan has no such file
  bool base_differs = false;  // with --from: the bytes the old package gives
                              // again are not the recorded ones, so base is
                              // not known and the file counts as changed
                              // by both
  bool is_text = false;       // ours and theirs may be merged line by line
};

struct UpdateDecision {
  UpdateWord word = UpdateWord::same;
  UpdateAction action = UpdateAction::keep;
};

// The row of the table for one file. `from_old_package`: --from was given,
// so base's bytes can be made again and merged.
UpdateDecision decide_update(const UpdateFile& file, bool from_old_package);

// What a merge that left `conflicts` conflicts is called: MERGE when
// clean, else CONFLICT; the merged text is written either way.
UpdateDecision merged_decision(std::size_t conflicts);

// The word as the update prints it: "UPDATE", "KEEP", ...
const char* update_word_text(UpdateWord word);

// The files counted by word, indexed by UpdateWord.
struct UpdateCounts {
  std::size_t of[kUpdateWordCount] = {};
};

void count_update(UpdateCounts* counts, UpdateWord word);

// "Updated project <folder>: 12 updated, 3 kept, 40 same, 2 merged,
// 1 conflict, 0 added, 0 removed", with its line end.
std::string update_summary(const std::string& folder, const UpdateCounts& counts);

#endif  // MAKEPROJECT_CORE_UPDATE_PLAN_H_
