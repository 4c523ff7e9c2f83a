// The three-way merge of a text file, line by line, by diff3's rules: the
// project's version (ours) and the package's new one (theirs) are each
// compared with the version both came from (base). A change is a hunk: a
// run of base lines replaced by other lines, or lines inserted between two
// base lines. Hunks of one side that neither overlap nor touch a hunk of
// the other are applied as they are. Hunks that overlap or touch, with
// every hunk that overlaps or touches those in turn, form one region; where
// both sides made it the same, it is applied once, else it is a conflict:
//   <<<<<<< project
//   the project's lines
//   =======
//   the package's lines
//   >>>>>>> package
// with the lines both sides share at the region's start and end written
// outside the marks. Touching hunks conflict, as with diff3 and git: a line
// added right beside a line the other side changed mostly belongs to that
// change (an argument after a changed call, an entry in a list the other
// side rewrote), so the user is asked to look.
//
// Lines keep their own line ends, so CR LF stays CR LF and a lone CR
// stays; the marks end as the project's lines do (CR LF when its first line
// end is CR LF), or where it has none, the package's. A last line without
// its line end gets one inside a conflict, so that the marks stand on
// lines of their own. The comparisons are dtl's edit scripts.
// Tested by tests/merge_test.cc, against git merge-file on generated edits.
#ifndef MAKEPROJECT_CORE_MERGE_H_
#define MAKEPROJECT_CORE_MERGE_H_

#include <cstddef>
#include <string>

// Merges the changes from base to ours and from base to theirs into
// *merged; returns the number of conflicts written (0: a clean merge).
std::size_t merge_texts(const std::string& base, const std::string& ours, const std::string& theirs,
                        std::string* merged);

// True when the bytes may be merged as text: no NUL byte among the first
// 8000, as git tells text from binary files.
bool looks_like_text(const std::string& bytes);

#endif  // MAKEPROJECT_CORE_MERGE_H_
