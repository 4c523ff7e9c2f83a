// The three-way merge: each side's hunks against base, from dtl's shortest
// edit script over the lines (each distinct line numbered once, so that the
// diff compares numbers), then one walk over base that gathers the hunks of
// both sides into regions and writes each region as one side's change, as
// the change both made, or as a conflict. The rules are in merge.h.
// Tested by tests/merge_test.cc, against git merge-file.
#include "core/merge.h"

#include <algorithm>
#include <dtl/dtl.hpp>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Lines = std::vector<std::string_view>;
using Numbers = std::vector<long long>;

// The lines of a text, each with its line end; the last may lack one.
Lines lines_of(const std::string& text) {
  Lines lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.emplace_back(text.data() + at, end - at);
    at = end;
  }
  return lines;
}

// Gives every distinct line one number, the same in all three texts.
struct LineNumbering {
  std::unordered_map<std::string_view, long long> numbers;

  Numbers of(const Lines& lines) {
    Numbers result;
    result.reserve(lines.size());
    for (std::string_view line : lines)
      result.push_back(numbers.emplace(line, static_cast<long long>(numbers.size())).first->second);
    return result;
  }
};

// Base lines [base_begin, base_end) replaced by a side's lines
// [side_begin, side_end); an insertion has an empty base range.
struct Hunk {
  std::size_t base_begin = 0, base_end = 0;
  std::size_t side_begin = 0, side_end = 0;
};

// The hunks of a side against base, in base order: the runs of dtl's edit
// script between two common lines.
std::vector<Hunk> hunks_of(const Numbers& base, const Numbers& side) {
  dtl::Diff<long long, Numbers> diff(base, side);
  diff.compose();
  std::vector<Hunk> hunks;
  bool open = false;
  std::size_t base_at = 0, side_at = 0;
  for (const auto& step : diff.getSes().getSequence()) {
    if (step.second.type == dtl::SES_COMMON) {
      open = false;
      ++base_at;
      ++side_at;
      continue;
    }
    if (!open) hunks.push_back({base_at, base_at, side_at, side_at});
    open = true;
    if (step.second.type == dtl::SES_DELETE)
      hunks.back().base_end = ++base_at;
    else
      hunks.back().side_end = ++side_at;
  }
  return hunks;
}

// The lines [begin, end) of a side that stand for base's [base_begin,
// base_end) with the side's hunks [first, last) applied, at least one; the
// base lines around those hunks are common and map one to one.
struct Range {
  std::size_t begin = 0, end = 0;
};
Range side_range(const std::vector<Hunk>& hunks, std::size_t first, std::size_t last,
                 std::size_t base_begin, std::size_t base_end) {
  return {hunks[first].side_begin - (hunks[first].base_begin - base_begin),
          hunks[last - 1].side_end + (base_end - hunks[last - 1].base_end)};
}

// The line end of the first line that has one, CR LF or LF; empty when
// none has.
std::string first_line_end(const std::string& text) {
  std::size_t end = text.find('\n');
  if (end == std::string::npos) return "";
  return end > 0 && text[end - 1] == '\r' ? "\r\n" : "\n";
}

struct MergeOutput {
  std::string* text;
  std::string line_end;  // of the marks, and of a last line in a conflict
  std::size_t conflicts = 0;

  void lines(const Lines& from, std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end; ++at) text->append(from[at]);
  }
  // One side of a conflict, its last line ended so that the next mark
  // stands on a line of its own.
  void side(const Lines& from, std::size_t begin, std::size_t end) {
    lines(from, begin, end);
    if (end > begin && from[end - 1].back() != '\n') *text += line_end;
  }
  void conflict(const Lines& ours, Range o, const Lines& theirs, Range t) {
    // The lines both sides share at the start and the end are no conflict.
    while (o.begin < o.end && t.begin < t.end && ours[o.begin] == theirs[t.begin]) {
      text->append(ours[o.begin++]);
      ++t.begin;
    }
    std::size_t shared_end = 0;
    while (o.end - shared_end > o.begin && t.end - shared_end > t.begin &&
           ours[o.end - shared_end - 1] == theirs[t.end - shared_end - 1])
      ++shared_end;
    *text += "<<<<<<< project" + line_end;
    side(ours, o.begin, o.end - shared_end);
    *text += "=======" + line_end;
    side(theirs, t.begin, t.end - shared_end);
    *text += ">>>>>>> package" + line_end;
    lines(ours, o.end - shared_end, o.end);
    ++conflicts;
  }
};

bool same_lines(const Lines& a, Range ra, const Lines& b, Range rb) {
  return ra.end - ra.begin == rb.end - rb.begin &&
         std::equal(a.data() + ra.begin, a.data() + ra.end, b.data() + rb.begin);
}

}  // namespace

std::size_t merge_texts(const std::string& base_text, const std::string& ours_text,
                        const std::string& theirs_text, std::string* merged) {
  const Lines base = lines_of(base_text), ours = lines_of(ours_text),
              theirs = lines_of(theirs_text);
  LineNumbering numbering;
  const Numbers base_numbers = numbering.of(base);
  const std::vector<Hunk> ours_hunks = hunks_of(base_numbers, numbering.of(ours));
  const std::vector<Hunk> theirs_hunks = hunks_of(base_numbers, numbering.of(theirs));

  merged->clear();
  MergeOutput out{merged, first_line_end(ours_text)};
  if (out.line_end.empty()) out.line_end = first_line_end(theirs_text);
  if (out.line_end.empty()) out.line_end = "\n";

  std::size_t i = 0, j = 0, written = 0;  // hunks taken; base lines written
  while (i < ours_hunks.size() || j < theirs_hunks.size()) {
    // A region starts at the first hunk left and takes in every hunk of
    // either side that begins at or before its end.
    const bool ours_first =
        j == theirs_hunks.size() ||
        (i < ours_hunks.size() && ours_hunks[i].base_begin <= theirs_hunks[j].base_begin);
    const std::size_t begin = ours_first ? ours_hunks[i].base_begin : theirs_hunks[j].base_begin;
    std::size_t end = begin;
    const std::size_t ours_first_hunk = i, theirs_first_hunk = j;
    for (bool grown = true; grown;) {
      grown = false;
      for (; i < ours_hunks.size() && ours_hunks[i].base_begin <= end; ++i, grown = true)
        end = std::max(end, ours_hunks[i].base_end);
      for (; j < theirs_hunks.size() && theirs_hunks[j].base_begin <= end; ++j, grown = true)
        end = std::max(end, theirs_hunks[j].base_end);
    }
    out.lines(base, written, begin);
    written = end;
    // A side without a hunk in the region left it as base has it.
    if (i == ours_first_hunk) {
      const Range t = side_range(theirs_hunks, theirs_first_hunk, j, begin, end);
      out.lines(theirs, t.begin, t.end);
      continue;
    }
    const Range o = side_range(ours_hunks, ours_first_hunk, i, begin, end);
    if (j == theirs_first_hunk) {
      out.lines(ours, o.begin, o.end);
      continue;
    }
    const Range t = side_range(theirs_hunks, theirs_first_hunk, j, begin, end);
    if (same_lines(ours, o, theirs, t))
      out.lines(ours, o.begin, o.end);
    else
      out.conflict(ours, o, theirs, t);
  }
  out.lines(base, written, base.size());
  return out.conflicts;
}

bool looks_like_text(const std::string& bytes) {
  return bytes.find('\0') >= std::min<std::size_t>(bytes.size(), 8000);
}
