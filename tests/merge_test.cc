// The three-way merge: a table of clean merges and conflicts, line ends
// kept, and git merge-file as the reference on generated edits.
#include "core/merge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Checks merge_texts against two kinds of expected result: texts and conflict counts written out
// by hand, and what git merge-file gives for a hundred generated triples. A hand-written case
// holds the three inputs and the exact output, marks included. A generated triple starts as a list
// of lines, is edited for the two sides, joined into texts, written to scratch files for git and
// passed as strings to the merge. The order of the random draws decides those texts.
struct MergeCase {
  const char* what;
  std::string base, ours, theirs;
  std::string merged;
  std::size_t conflicts;
};

TEST(MergeTest, CleanMergesAndConflicts) {
  const std::string base = "a\nb\nc\nd\ne\nf\ng\n";
  // Two changes need an unchanged base line between them to merge cleanly. In "touching lines
  // conflict" one side changes b and the other c, so the region spans both lines and each side
  // shows its own version of the two: B, c against b, C.
  const MergeCase cases[] = {
      {"changes apart are both applied", base, "A\nb\nc\nd\ne\nf\ng\n", "a\nb\nc\nd\ne\nf\nG\n",
       "A\nb\nc\nd\ne\nf\nG\n", 0},
      {"a shortened start and a change at the end", base, "a\ne\nf\ng\n",
       "a\nb\nc\nd\ne\nf\nG\n", "a\ne\nf\nG\n", 0},
      {"a side that changed nothing takes the other's", base, base, "a\nb\nX\nY\ne\nf\ng\n",
       "a\nb\nX\nY\ne\nf\ng\n", 0},
      {"the same change on both sides is applied once", base, "a\nb\nC\nd\ne\nf\n",
       "a\nb\nC\nd\ne\nf\n", "a\nb\nC\nd\ne\nf\n", 0},
      {"an insertion and a deletion apart", base, "a\nb\nc\nnew\nd\ne\nf\ng\n",
       "a\nc\nd\ne\nf\ng\n", "a\nc\nnew\nd\ne\nf\ng\n", 0},
      {"one line changed two ways", base, "a\nb\nours\nd\ne\nf\ng\n", "a\nb\ntheirs\nd\ne\nf\ng\n",
       "a\nb\n<<<<<<< project\nours\n=======\ntheirs\n>>>>>>> package\nd\ne\nf\ng\n", 1},
      {"touching lines conflict", base, "a\nB\nc\nd\ne\nf\ng\n", "a\nb\nC\nd\ne\nf\ng\n",
       "a\n<<<<<<< project\nB\nc\n=======\nb\nC\n>>>>>>> package\nd\ne\nf\ng\n", 1},
      {"an insertion right after a changed line conflicts", base, "a\nB\nc\nd\ne\nf\ng\n",
       "a\nb\nX\nc\nd\ne\nf\ng\n",
       "a\n<<<<<<< project\nB\n=======\nb\nX\n>>>>>>> package\nc\nd\ne\nf\ng\n", 1},
      {"two insertions at one place", base, "a\nb\nours\nc\nd\ne\nf\ng\n",
       "a\nb\ntheirs\nc\nd\ne\nf\ng\n",
       "a\nb\n<<<<<<< project\nours\n=======\ntheirs\n>>>>>>> package\nc\nd\ne\nf\ng\n", 1},
      {"a deletion against a change", base, "a\nb\nd\ne\nf\ng\n", "a\nb\nC\nd\ne\nf\ng\n",
       "a\nb\n<<<<<<< project\n=======\nC\n>>>>>>> package\nd\ne\nf\ng\n", 1},
      {"the lines both share at a conflict's ends stay outside its marks", base,
       "a\nB\nours\nD\ne\nf\ng\n", "a\nB\ntheirs\nD\ne\nf\ng\n",
       "a\nB\n<<<<<<< project\nours\n=======\ntheirs\n>>>>>>> package\nD\ne\nf\ng\n", 1},
      {"hunks that touch in a chain make one region", base, "a\nB\nc\nD\ne\nf\ng\n",
       "a\nb\nC\nd\ne\nf\ng\n",
       "a\n<<<<<<< project\nB\nc\nD\n=======\nb\nC\nd\n>>>>>>> package\ne\nf\ng\n", 1},
      {"two conflicts and a clean change between", base, "1\nb\nc\nours\ne\nf\ng\n",
       "2\nb\nc\ntheirs\ne\nf\nG\n",
       "<<<<<<< project\n1\n=======\n2\n>>>>>>> package\nb\nc\n<<<<<<< project\nours\n"
       "=======\ntheirs\n>>>>>>> package\ne\nf\nG\n",
       2},
      {"from nothing, two different files", "", "x\n", "y\n",
       "<<<<<<< project\nx\n=======\ny\n>>>>>>> package\n", 1},
      {"from nothing, the same file", "", "x\ny\n", "x\ny\n", "x\ny\n", 0},
      {"both emptied", base, "", "", "", 0},
      {"a last line without its line end is kept", "a\nb\nc", "A\nb\nc", "a\nb\nC", "A\nb\nC", 0},
      {"and ended inside a conflict", "a\nb\nc", "a\nb\nours", "a\nb\ntheirs",
       "a\nb\n<<<<<<< project\nours\n=======\ntheirs\n>>>>>>> package\n", 1},
      {"an added line end is a change", "a\nb\nc", "a\nb\nc\n", "a\nb\nc", "a\nb\nc\n", 0},
      {"CR LF lines keep their ends, and the marks take them", "a\r\nb\r\nc\r\nd\r\n",
       "a\r\nours\r\nc\r\nD\r\n", "a\r\ntheirs\r\nc\r\nd\r\n",
       "a\r\n<<<<<<< project\r\nours\r\n=======\r\ntheirs\r\n>>>>>>> package\r\nc\r\nD\r\n", 1},
      {"the marks end as the project's lines do", "a\nb\n", "a\r\nx\r\n", "a\ny\n",
       "<<<<<<< project\r\na\r\nx\r\n=======\r\na\ny\n>>>>>>> package\r\n", 1},
      {"a lone CR is part of its line", "a\rb\nc\n", "a\rb\nC\n", "a\rB\nc\n",
       "<<<<<<< project\na\rb\nC\n=======\na\rB\nc\n>>>>>>> package\n", 1},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts filled so that a merge which appends to its output, or leaves it untouched when the
    // result is empty, fails the comparison.
    std::string merged = "left over";
    EXPECT_EQ(merge_texts(c.base, c.ours, c.theirs, &merged), c.conflicts);
    EXPECT_EQ(merged, c.merged);
  }
}

TEST(MergeTest, TellsTextFromBinary) {
  EXPECT_TRUE(looks_like_text(""));
  EXPECT_TRUE(looks_like_text("int main(void);\r\n\x1a\xff"));
  // The length is given because a plain literal would end at its zero byte and leave only "MZ",
  // which has nothing binary in it.
  EXPECT_FALSE(looks_like_text(std::string("MZ\0\x90", 4)));
  // This pair pins the limit of the search for a zero byte: at index 7999 it still counts, at
  // index 8000 it no longer does.
  EXPECT_FALSE(looks_like_text(std::string(7999, 'x') + '\0'));
  EXPECT_TRUE(looks_like_text(std::string(8000, 'x') + '\0'));
}

// --- git merge-file as the reference ----------------------------------------------

// A base of source-like lines, most of them unique, some repeated as
// braces and blank lines are, which leaves a diff choices to make.
std::vector<std::string> generated_base(std::mt19937* random) {
  static const char* const kRepeated[] = {"}\n", "\n", "    return 0;\n", "{\n"};
  std::vector<std::string> lines;
  // Gives 3 to 30 lines.
  const int count = 3 + static_cast<int>((*random)() % 28);
  // About one line in five is a repeated one; the others carry their index, which keeps them
  // unique within the base.
  for (int i = 0; i < count; ++i)
    lines.push_back((*random)() % 5 == 0 ? kRepeated[(*random)() % 4]
                                         : "line " + std::to_string(i) + "\n");
  return lines;
}

// One to three edits as a user or a vendor makes them: a line changed,
// lines added, lines removed. Changed and added lines are new text tagged
// by the side, so that the two sides' changes differ unless copied.
std::vector<std::string> generated_edit(std::vector<std::string> lines, const std::string& tag,
                                        std::mt19937* random) {
  // Each edit works on the result of the one before, so a later edit can change or remove what an
  // earlier one added.
  const int edits = 1 + static_cast<int>((*random)() % 3);
  for (int e = 0; e < edits; ++e) {
    // An empty list, left by earlier removals, takes position 0: a change then does nothing, an
    // insertion still works and a removal gets an empty range.
    const std::size_t at = lines.empty() ? 0 : (*random)() % lines.size();
    const std::string text = tag + " " + std::to_string((*random)() % 1000) + "\n";
    switch ((*random)() % 3) {
      case 0:
        if (!lines.empty()) lines[at] = text;
        break;
      case 1:
        // Adds one or two copies of the same text before the chosen line, so a list that has lines
        // never grows after its last one.
        lines.insert(lines.begin() + static_cast<long>(at), 1 + (*random)() % 2, text);
        break;
      default:
        // Removes one or two lines, capped at the end: with 5 lines and position 4, a draw of two
        // would reach 6 and is cut to 5, so just the last line goes.
        lines.erase(
            lines.begin() + static_cast<long>(at),
            lines.begin() + static_cast<long>(std::min(lines.size(), at + 1 + (*random)() % 2)));
        break;
    }
  }
  return lines;
}

// Each line already carries its own end, so nothing is put between them.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

TEST(MergeReferenceTest, AgreesWithGitMergeFileOnGeneratedEdits) {
  ChildRequest version;
  version.arguments = {"git", "--version"};
  if (run_child(version).status != 0)
    GTEST_SKIP() << "no git (Debian package git): the merge's reference runs are skipped";
  unsigned seed = 20240527;
  // A value that is not a number becomes seed 0, as strtoul returns 0 for it.
  if (const char* given = std::getenv("MAKEPROJECT_MERGE_SEED"))
    seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  std::printf("merge reference seed: %u (MAKEPROJECT_MERGE_SEED sets another)\n", seed);
  ScratchFolder scratch;
  const fs::path base_file = scratch.path() / "base", ours_file = scratch.path() / "ours",
                 theirs_file = scratch.path() / "theirs";
  const int kCases = 100;
  int agreed = 0, conflicting = 0;
  for (int n = 0; n < kCases; ++n) {
    // A generator of its own for each case lets one be rerun alone: case 7 of seed 100 uses 107,
    // and a run given seed 107 has it as case 0.
    std::mt19937 random(seed + static_cast<unsigned>(n));
    const std::vector<std::string> base_lines = generated_base(&random);
    const std::vector<std::string> ours_lines = generated_edit(base_lines, "ours", &random);
    // Now and then the package makes the user's change too, or one of its own
    // beside it.
    const unsigned kind = random() % 10;
    const std::vector<std::string> theirs_lines =
        kind == 0   ? ours_lines
        : kind == 1 ? generated_edit(ours_lines, "theirs", &random)
                    : generated_edit(base_lines, "theirs", &random);
    std::string base = joined(base_lines), ours = joined(ours_lines), theirs = joined(theirs_lines);
    // All three texts lose the end together, so that the missing end is not itself a change on one
    // side. A text emptied by its edits stays as it is.
    if (random() % 10 == 0) {  // the last line without its line end
      for (std::string* text : {&base, &ours, &theirs})
        if (!text->empty() && text->back() == '\n') text->pop_back();
    }
    write_file(base_file, base);
    write_file(ours_file, ours);
    write_file(theirs_file, theirs);
    ChildRequest merge;
    // With -p the result goes to the output and the project's file is left unchanged. The labels
    // name the files in the order they are passed, and must match the names in the merge's own
    // marks.
    merge.arguments = {"git", "merge-file", "-p", "-L", "project", "-L", "base", "-L", "package"};
    // git takes the project's text first and the base second, while merge_texts takes the base
    // first.
    for (const fs::path& file : {ours_file, base_file, theirs_file})
      merge.arguments.push_back(file.string());
    const RunResult git = run_child(merge);
    // A status above zero is the number of conflicts here, not a failure. An error is negative in
    // git and reaches the caller as a large status, which the upper bound catches.
    ASSERT_GE(git.status, 0) << git.err;
    ASSERT_LT(git.status, 127) << git.err;
    std::string merged;
    const std::size_t conflicts = merge_texts(base, ours, theirs, &merged);
    const bool ours_conflict = conflicts > 0, git_conflict = git.status > 0;
    conflicting += ours_conflict ? 1 : 0;
    // Clean results must match byte for byte. Where both sides report a conflict that is enough:
    // neither the number of conflicts nor the marked text is compared.
    if (ours_conflict == git_conflict && (ours_conflict || merged == git.out)) {
      ++agreed;
      continue;
    }
    // A difference is printed with all its texts but does not fail the test by itself; the total
    // below decides.
    std::printf(
        "case %d differs (seed %u): %s\n--- base\n%s--- project\n%s--- package\n%s"
        "--- this merge (%zu conflicts)\n%s--- git merge-file (status %d)\n%s---\n",
        n, seed + static_cast<unsigned>(n),
        ours_conflict != git_conflict ? "conflict or not" : "the clean results", base.c_str(),
        ours.c_str(), theirs.c_str(), conflicts, merged.c_str(), git.status, git.out.c_str());
  }
  std::printf("merge reference: %d of %d cases agree with git merge-file; %d conflict here\n",
              agreed, kCases, conflicting);
  // Leaves room for two differing cases, since repeated lines can be matched up in more than one
  // valid way.
  EXPECT_GE(agreed, 98);
  // The generated cases are of both kinds.
  EXPECT_GT(conflicting, 10);
  EXPECT_LT(conflicting, 90);
}

}  // namespace
