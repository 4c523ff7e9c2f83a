// The update's table for one file and its summary line; the rows are
// described in update_plan.h. Tested by tests/update_plan_test.cc.
#include "core/update_plan.h"

namespace {

struct WordRow {
  UpdateWord word;
  const char* text;         // as the update's lines print it
  const char* counted;      // in the summary, after the count
  const char* counted_one;  // the same after a count of one
};
constexpr WordRow kWords[kUpdateWordCount] = {
    {UpdateWord::update, "UPDATE", "updated", "updated"},
    {UpdateWord::keep, "KEEP", "kept", "kept"},
    {UpdateWord::same, "SAME", "same", "same"},
    {UpdateWord::merge, "MERGE", "merged", "merged"},
    {UpdateWord::conflict, "CONFLICT", "conflicts", "conflict"},
    {UpdateWord::add, "ADD", "added", "added"},
    {UpdateWord::remove, "REMOVE", "removed", "removed"},
};

constexpr bool rows_in_word_order() {
  for (int i = 0; i < kUpdateWordCount; ++i)
    if (static_cast<int>(kWords[i].word) != i) return false;
  return true;
}
static_assert(rows_in_word_order(), "kWords is indexed by UpdateWord");

}  // namespace

UpdateDecision decide_update(const UpdateFile& file, bool from_old_package) {
  if (file.ours == file.theirs) return {UpdateWord::same, UpdateAction::keep};
  if (file.theirs.empty()) {
    // Dropped by the plan: gone only where the user left it as it was. A
    // file never recorded is none of the project's files and stays.
    if (!file.base.empty() && file.ours == file.base)
      return {UpdateWord::remove, UpdateAction::remove};
    return {UpdateWord::keep, UpdateAction::keep};
  }
  if (file.base.empty()) {
    if (file.ours.empty()) return {UpdateWord::add, UpdateAction::write_theirs};
    return {UpdateWord::conflict, UpdateAction::write_new};
  }
  const bool base_known = !(from_old_package && file.base_differs);
  if (base_known && file.ours == file.base) return {UpdateWord::update, UpdateAction::write_theirs};
  if (base_known && file.theirs == file.base) return {UpdateWord::keep, UpdateAction::keep};
  // Changed by both. A file the user removed has no lines to merge.
  if (from_old_package && file.is_text && !file.ours.empty())
    return {UpdateWord::merge, UpdateAction::merge};
  return {UpdateWord::conflict, UpdateAction::write_new};
}

UpdateDecision merged_decision(std::size_t conflicts) {
  return {conflicts == 0 ? UpdateWord::merge : UpdateWord::conflict, UpdateAction::merge};
}

const char* update_word_text(UpdateWord word) { return kWords[static_cast<int>(word)].text; }

void count_update(UpdateCounts* counts, UpdateWord word) { ++counts->of[static_cast<int>(word)]; }

std::string update_summary(const std::string& folder, const UpdateCounts& counts) {
  std::string line = "Updated project " + folder + ":";
  for (const WordRow& row : kWords) {
    const std::size_t count = counts.of[static_cast<int>(row.word)];
    line += (row.word == UpdateWord::update ? " " : ", ") + std::to_string(count) + " " +
            (count == 1 ? row.counted_one : row.counted);
  }
  return line + "\n";
}
