// What an update does with one file, row by row, and its summary line.
#include "core/update_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Three hashes: the recorded one, the user's edit, the package's change.
const std::string kBase = "1111111111111111";
const std::string kOurs = "2222222222222222";
const std::string kTheirs = "3333333333333333";
// Stands for a side without a hash: as `ours` the file is gone from the project, as `base` it was
// never recorded, as `theirs` the plan does not write it.
const std::string kNone;

// Each row is one file's state, given to decide_update. The hashes matter only by which of them
// are equal. With ours 2222, base 1111 and theirs 3333 both sides changed the file: a text file
// with --from gives merge, the same row without --from gives conflict and write_new.
TEST(UpdatePlanTest, EveryRowOfTheTable) {
  using W = UpdateWord;
  using A = UpdateAction;
  struct Case {
    const char* what;
    // The rows fill these members by position, so the order here must match theirs: the project's
    // file now, the recorded one, the one the plan writes.
    std::string ours, base, theirs;
    // `from` is whether --from was given; `base_differs`, that the old package's bytes are not the
    // recorded ones; `text` false rules out a merge.
    bool from, base_differs, text;
    // Word and action are both checked, since one action serves several words: keep goes with same
    // and keep, write_theirs with update and add.
    UpdateWord word;
    UpdateAction action;
  };
  // Some rows fix which rule wins: with --from and a differing old package, a file equal to the
  // plan's is still same, and a dropped one the user left alone is still removed.
  const Case cases[] = {
      // The project has what the plan writes.
      {"unchanged everywhere", kBase, kBase, kBase, false, false, true, W::same, A::keep},
      {"the user made the package's change", kTheirs, kBase, kTheirs, false, false, true, W::same,
       A::keep},
      {"not recorded, but as the plan writes it", kTheirs, kNone, kTheirs, false, false, true,
       W::same, A::keep},
      {"dropped, and already gone", kNone, kBase, kNone, false, false, true, W::same, A::keep},
      {"the old package differs, nothing to do", kTheirs, kBase, kTheirs, true, true, true, W::same,
       A::keep},
      // One side changed it.
      {"only the package changed it", kBase, kBase, kTheirs, false, false, true, W::update,
       A::write_theirs},
      {"only the package changed it, binary", kBase, kBase, kTheirs, false, false, false, W::update,
       A::write_theirs},
      {"only the user changed it", kOurs, kBase, kBase, false, false, true, W::keep, A::keep},
      {"the user removed it, the package left it", kNone, kBase, kBase, false, false, true, W::keep,
       A::keep},
      {"only the package changed it, --from", kBase, kBase, kTheirs, true, false, true, W::update,
       A::write_theirs},
      {"only the user changed it, --from", kOurs, kBase, kBase, true, false, true, W::keep,
       A::keep},
      // Both changed it.
      {"both, without --from", kOurs, kBase, kTheirs, false, false, true, W::conflict,
       A::write_new},
      {"both, with --from, text", kOurs, kBase, kTheirs, true, false, true, W::merge, A::merge},
      {"both, with --from, binary", kOurs, kBase, kTheirs, true, false, false, W::conflict,
       A::write_new},
      {"the user removed what the package changed", kNone, kBase, kTheirs, false, false, true,
       W::conflict, A::write_new},
      {"the user removed what the package changed, --from", kNone, kBase, kTheirs, true, false,
       true, W::conflict, A::write_new},
      // The old package gives other bytes than the recorded: changed by both.
      {"old package differs, user unchanged", kBase, kBase, kTheirs, true, true, true, W::merge,
       A::merge},
      {"old package differs, package unchanged", kOurs, kBase, kBase, true, true, true, W::merge,
       A::merge},
      {"old package differs, binary", kBase, kBase, kTheirs, true, true, false, W::conflict,
       A::write_new},
      {"a difference said without --from counts for nothing", kBase, kBase, kTheirs, false, true,
       true, W::update, A::write_theirs},
      // New in the plan.
      {"new, nothing there", kNone, kNone, kTheirs, false, false, true, W::add, A::write_theirs},
      {"new, the user has another file there", kOurs, kNone, kTheirs, true, false, true,
       W::conflict, A::write_new},
      // Dropped by the plan.
      {"dropped, unchanged", kBase, kBase, kNone, false, false, true, W::remove, A::remove},
      {"dropped, unchanged, old package differs", kBase, kBase, kNone, true, true, true, W::remove,
       A::remove},
      {"dropped, changed by the user", kOurs, kBase, kNone, true, false, true, W::keep, A::keep},
      {"never recorded, not planned: the user's own", kOurs, kNone, kNone, false, false, true,
       W::keep, A::keep},
  };
  for (const Case& c : cases) {
    // All rows fail at the same lines below, so the trace tells which one it was.
    SCOPED_TRACE(c.what);
    UpdateFile file;
    file.ours = c.ours;
    file.base = c.base;
    file.theirs = c.theirs;
    file.base_differs = c.base_differs;
    file.is_text = c.text;
    const UpdateDecision decision = decide_update(file, c.from);
    // Compared as texts, so that a failure prints the words themselves.
    EXPECT_STREQ(update_word_text(decision.word), update_word_text(c.word));
    EXPECT_EQ(decision.action, c.action);
  }
  // A merge writes its text either way; conflicts left in it are said.
  EXPECT_EQ(merged_decision(0).word, UpdateWord::merge);
  // The argument is the number of conflicts left in the merged text. Unlike the conflict rows
  // above, which go with write_new, this conflict keeps the merge action.
  EXPECT_EQ(merged_decision(2).word, UpdateWord::conflict);
  EXPECT_EQ(merged_decision(2).action, UpdateAction::merge);
}

TEST(UpdatePlanTest, SummaryCountsEveryWord) {
  UpdateCounts counts;
  EXPECT_EQ(update_summary("../build/iar/projects/p", counts),
            "Updated project ../build/iar/projects/p: 0 updated, 0 kept, 0 same, 0 merged, "
            "0 conflicts, 0 added, 0 removed\n");
  // No row for add: its count must still be printed, as 0. The single conflict checks the
  // singular, "1 conflict" against "0 conflicts" above.
  const struct {
    UpdateWord word;
    int times;
  } counted[] = {{UpdateWord::update, 12}, {UpdateWord::keep, 3},     {UpdateWord::same, 40},
                 {UpdateWord::merge, 2},   {UpdateWord::conflict, 1}, {UpdateWord::remove, 1}};
  for (const auto& row : counted)
    for (int i = 0; i < row.times; ++i) count_update(&counts, row.word);
  EXPECT_EQ(update_summary("/home/me/board/build/iar/projects/Blinky", counts),
            "Updated project /home/me/board/build/iar/projects/Blinky: 12 updated, 3 kept, "
            "40 same, 2 merged, 1 conflict, 0 added, 1 removed\n");
  const char* const kTexts[] = {"UPDATE", "KEEP", "SAME", "MERGE", "CONFLICT", "ADD", "REMOVE"};
  // The index is cast to the enum, so kTexts must follow the order of its values and hold
  // kUpdateWordCount entries; a new word needs its text here too.
  for (int i = 0; i < kUpdateWordCount; ++i)
    EXPECT_STREQ(update_word_text(static_cast<UpdateWord>(i)), kTexts[i]);
}

}  // namespace
