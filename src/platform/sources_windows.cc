// What a run reads, on Windows: each link (a symbolic link or a junction)
// among a run's sources judged against the package. cmd's XCOPY tells
// nothing of what it was copying, so the program walks each XCOPY's source
// itself before handing it over.
//
// A source is judged one component at a time from the working directory:
// where the system's full name of a component (links and junctions
// followed, as host_full_path has it) is not the folder reached so far with
// the component's name added, the component is a link, and is refused when
// its target is one of the folders the path has passed through since its
// last "..", or lies above one, or lies outside the package. Names compare
// as the file system compares them.
//
// Built with MinGW-w64 or MSVC; tested under Wine by tests/wine_e2e_test.cc.
#include <string>
#include <vector>

#include "platform/path_split.h"
#include "platform/paths.h"
#include "platform/sources.h"
#include "platform/windows_host.h"

namespace {

// The package and what a link may do, as host_guard_sources set them.
struct SourceGuard {
  bool set = false;
  std::string package;  // its full path, links followed
  bool follow_links = false;
};
SourceGuard source_guard;

// True when the full path `inner` is `outer` or lies below it.
bool full_within(const std::string& inner, const std::string& outer) {
  std::string a = host_case_folded(inner);
  std::string b = host_case_folded(outer);
  while (b.size() > 1 && b.back() == '\\') b.pop_back();
  if (a.compare(0, b.size(), b) != 0) return false;
  return a.size() == b.size() || a[b.size()] == '\\' || b.back() == '\\';
}

// The verdict on a component that the path reaches through a link.
SourceCheck judge_link(const std::string& target, const std::vector<std::string>& passed) {
  for (const std::string& folder : passed)
    if (full_within(folder, target)) return SourceCheck::loop;
  if (source_guard.set && !source_guard.follow_links && !full_within(target, source_guard.package))
    return SourceCheck::outside;
  return SourceCheck::inside;
}

}  // namespace

void host_guard_sources(const std::string& package, bool follow_links) {
  source_guard.package = host_full_path(package);
  source_guard.follow_links = follow_links;
  source_guard.set = true;
}

SourceCheck host_check_source(const std::string& path, std::string* link) {
  std::size_t at = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  if (at < path.size() && is_separator(path[at])) ++at;
  std::string current = host_full_path(at == 0 ? "." : path.substr(0, at));
  std::vector<std::string> passed = {current};  // the folders on the way
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string component = path.substr(at, end - at);
    const std::string prefix = path.substr(0, end);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      current = host_full_path(prefix);
      passed.assign(1, current);
      continue;
    }
    std::wstring wide;
    if (!to_wide(prefix, &wide) || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES)
      return SourceCheck::inside;
    const std::string real = host_full_path(prefix);
    const std::string expected = current + (current.back() == '\\' ? "" : "\\") + component;
    if (host_case_folded(real) != host_case_folded(expected)) {
      SourceCheck verdict = judge_link(real, passed);
      if (verdict != SourceCheck::inside) {
        *link = prefix;
        return verdict;
      }
    }
    current = real;
    passed.push_back(current);
  }
  return SourceCheck::inside;
}

bool host_checks_source_trees() { return false; }

bool host_failed_copy(FailedCopy*) { return false; }

bool host_copied_hashes(std::vector<CopiedFolder>*) { return false; }
