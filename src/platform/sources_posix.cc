// What a run reads, on POSIX hosts: each link among a run's sources judged
// against the package, for the program (host_check_source) and for the
// interpreter's XCOPY as it lists its source (check_source_path).
//
// A source is judged one component at a time from the working directory
// (getcwd names it by its real path), keeping the real folders the path
// has passed through since its last "..": a component that is no link
// adds itself; a link is resolved (realpath, or where it leads nowhere,
// where its target would be), and refused when that target is one of
// those folders or lies above one, or lies outside the package. Only a
// link costs more than one lstat.
//
// Tested by tests/interpreter_test.cc (SourceCheckTest, and XCOPY's walk),
// and end to end by tests/safety_e2e_test.cc.
#include "platform/sources_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/path_split.h"
#include "platform/paths.h"
#include "platform/posix_host.h"
#include "platform/sources.h"

namespace {

// The package and what a link may do, as host_guard_sources set them.
struct SourceGuard {
  bool set = false;
  std::string package;  // its real path
  bool follow_links = false;
};
SourceGuard source_guard;

// True when the real path `inner` is `outer` or lies below it.
bool real_within(const std::string& inner, const std::string& outer) {
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

// Where the link at `link`, held by the real folder `folder`, leads; false
// for a loop of links.
bool link_target(const std::string& link, const std::string& folder, std::string* target) {
  char* real = realpath(link.c_str(), nullptr);
  if (real != nullptr) {
    *target = real;
    free(real);
    return true;
  }
  if (errno == ELOOP) return false;
  std::vector<char> text(PATH_MAX + 1);
  ssize_t size = readlink(link.c_str(), text.data(), text.size() - 1);
  if (size < 0) {
    *target = link;
    return true;
  }
  int links = 0;
  *target = resolve_from(folder, std::string(text.data(), static_cast<std::size_t>(size)), &links);
  return links < kMaxLinks;
}

}  // namespace

SourceCheck check_source_path(const std::string& path, std::size_t* culprit) {
  std::string current = "/";
  if (path.empty() || path[0] != '/') {
    std::error_code error;
    current = std::filesystem::current_path(error).string();
    if (error) return SourceCheck::inside;
  }
  std::vector<std::string> passed = {current};  // the real folders on the way
  std::size_t index = 0;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    ++index;
    if (component == ".") continue;
    if (component == "..") {
      std::size_t cut = current.find_last_of('/');
      current = cut == 0 || cut == std::string::npos ? "/" : current.substr(0, cut);
      passed.assign(1, current);
      continue;
    }
    const std::string next = join(current, component);
    struct stat info;
    if (lstat(next.c_str(), &info) != 0) return SourceCheck::inside;
    if (S_ISLNK(info.st_mode)) {
      std::string target;
      SourceCheck verdict = SourceCheck::inside;
      if (!link_target(next, current, &target)) verdict = SourceCheck::loop;
      for (const std::string& folder : passed)
        if (verdict == SourceCheck::inside && real_within(folder, target))
          verdict = SourceCheck::loop;
      if (verdict == SourceCheck::inside && source_guard.set && !source_guard.follow_links &&
          !real_within(target, source_guard.package))
        verdict = SourceCheck::outside;
      if (verdict != SourceCheck::inside) {
        *culprit = index;
        return verdict;
      }
      current = target;
    } else {
      current = next;
    }
    passed.push_back(current);
  }
  return SourceCheck::inside;
}

void host_guard_sources(const std::string& package, bool follow_links) {
  const std::string mapped = map_to_posix_path(package);
  char* real = realpath(mapped.c_str(), nullptr);
  source_guard.package = real != nullptr ? real : host_full_path(package);
  free(real);
  source_guard.follow_links = follow_links;
  source_guard.set = true;
}

// The mapped path keeps the Windows path's components one for one (a
// drive stands for the root and is none), so the link is cut from the
// Windows path by its number.
SourceCheck host_check_source(const std::string& path, std::string* link) {
  std::size_t culprit = 0;
  SourceCheck verdict = check_source_path(map_to_posix_path(path), &culprit);
  if (verdict == SourceCheck::inside) return verdict;
  std::size_t at = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  for (std::size_t count = 0; at < path.size();) {
    while (at < path.size() && is_separator(path[at])) ++at;
    while (at < path.size() && !is_separator(path[at])) ++at;
    if (++count == culprit) break;
  }
  *link = path.substr(0, at);
  return verdict;
}

bool host_checks_source_trees() { return true; }
