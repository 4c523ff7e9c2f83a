// The POSIX host's file unit: what its rooms and its interpreter share of
// the file system. Windows paths are mapped onto it here, matching the
// existing components of the package's relative paths without regard to
// the case of A to Z, as Windows does, and those of an absolute path (a
// standalone root) exactly; a path is resolved as the system resolves it;
// a failed call is told in the Windows interpreter's words; and the two
// ways a copy opens its files (a regular file for reading, never waiting,
// and a new file, never through a link) are here. Calls nothing of the
// host's rooms. Tested by tests/interpreter_test.cc.
#include "platform/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/path_split.h"

namespace {

// The name under which `component` exists in `folder`: the exact name when
// there is one, else the first of the case-insensitive matches in byte
// order; empty when there is none.
std::string match_component(const std::string& folder, const std::string& component) {
  if (entry_exists(join(folder, component))) return component;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return "";
  const std::string folded = lower_case(component);
  std::string best;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (lower_case(entry->d_name) == folded && (!found || best > entry->d_name)) {
      best = entry->d_name;
      found = true;
    }
  }
  closedir(dir);
  return best;
}

// The start `from` ("" or "/") and the first `count` components joined.
std::string written_path(const std::string& from, const std::vector<std::string>& components,
                         std::size_t count) {
  std::string path = from;
  for (std::size_t i = 0; i < count; ++i) path = join(path, components[i]);
  return path;
}

}  // namespace

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string resolve_from(const std::string& from, const std::string& path, int* links) {
  std::string current = !path.empty() && path[0] == '/' ? "/" : from;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      std::size_t cut = current.find_last_of('/');
      current = cut == 0 || cut == std::string::npos ? "/" : current.substr(0, cut);
      continue;
    }
    std::string next = join(current, component);
    struct stat info;
    if (lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && *links < kMaxLinks) {
      std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
      ssize_t size = readlink(next.c_str(), target.data(), target.size());
      if (size > 0 && static_cast<std::size_t>(size) < target.size()) {
        ++*links;
        next = resolve_from(current, std::string(target.data(), static_cast<std::size_t>(size)),
                            links);
      }
    }
    current = next;
  }
  return current;
}

namespace {

// What stat says of a path: there, missing (ENOENT, ENOTDIR: a component
// is no folder), or not known.
enum class Lookup { found, missing, unknown };

Lookup look_up(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return Lookup::found;
  return errno == ENOENT || errno == ENOTDIR ? Lookup::missing : Lookup::unknown;
}

// The real path of an existing path, relative ones from the working
// directory; empty when the system cannot give it.
std::string real_path(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string resolved = real != nullptr ? real : "";
  free(real);
  return resolved;
}

}  // namespace

std::string weakly_resolved(const std::string& path) {
  const Lookup whole = look_up(path);
  if (whole == Lookup::found) return real_path(path);
  if (whole == Lookup::unknown) return "";
  const std::filesystem::path written = path;
  const std::vector<std::filesystem::path> elements(written.begin(), written.end());
  auto start = [&elements](std::size_t count) {
    std::filesystem::path joined;
    for (std::size_t i = 0; i < count; ++i) joined /= elements[i];
    return joined.native();
  };
  // The longest start that exists: every start of an existing one exists
  // too, as the system resolves a path one component after the other, so
  // it is found by halving, where weakly_canonical asks of each start in
  // turn. The first start that does not exist fails as the whole path
  // failed (the system stopped at the same component), so it is missing.
  std::size_t found = 0, missing = elements.size();
  while (missing > found + 1) {
    const std::size_t middle = found + (missing - found) / 2;
    if (look_up(start(middle)) == Lookup::found)
      found = middle;
    else
      missing = middle;
  }
  std::string resolved;
  if (found > 0) {
    resolved = real_path(start(found));
    if (resolved.empty()) return "";
  }
  // The rest as written, made lexically normal; plain names need nothing
  // done to them.
  bool plain = true;
  for (std::size_t i = found; i < elements.size() && plain; ++i) {
    const std::string& name = elements[i].native();
    plain = !name.empty() && name != "." && name != ".." && name != "/";
  }
  if (!plain) {
    std::filesystem::path rest = resolved;
    for (std::size_t i = found; i < elements.size(); ++i) rest /= elements[i];
    return rest.lexically_normal().native();
  }
  for (std::size_t i = found; i < elements.size(); ++i) resolved = join(resolved, elements[i]);
  return resolved;
}

bool entry_exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string failure_text(int error) {
  if (error == EACCES || error == EPERM || error == EROFS)
    return message_text(Reason::access_denied);
  if (disk_full(error)) return message_text(Reason::disk_full);
  if (error == ENAMETOOLONG) return message_text(Reason::name_too_long);
  return message_text(Reason::path_not_found);
}

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string xcopy_failure_text(int error) {
  return message_text(disk_full(error) ? Reason::xcopy_disk_full : Reason::xcopy_access_denied);
}

std::string map_to_posix_path(const std::string& path) {
  struct stat info;
  return map_to_posix_path(path, &info);
}

std::string map_to_posix_path(const std::string& path, struct stat* info) {
  info->st_mode = 0;
  std::size_t at = 0;
  std::string mapped;  // empty: relative to the working directory
  if (path.size() >= 2 && path[1] == ':') {
    mapped = "/";
    at = 2;
  } else if (!path.empty() && is_separator(path[0])) {
    mapped = "/";
  }
  // An absolute path is a standalone root as typed, or a path below one:
  // the program's own paths into the package are all relative. It names
  // its folders as POSIX does, each exactly as written: on a host whose
  // names keep their case, "/w/Board" beside "/w/board" is another folder.
  // Its components are joined by one "/" in a single pass, as most of a
  // run's paths are of this kind.
  if (mapped == "/") {
    mapped.reserve(path.size() - at + 1);
    for (; at < path.size(); ++at) {
      if (!is_separator(path[at]))
        mapped.push_back(path[at]);
      else if (mapped.back() != '/')
        mapped.push_back('/');
    }
    if (mapped.size() > 1 && mapped.back() == '/') mapped.pop_back();
    return mapped;
  }
  std::vector<std::string> components;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > at) components.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  // Where the path exists as written up to some component, the exact name
  // wins at each component up to there, and none of those folders needs
  // reading: the longest such start is found with a few stat calls (the
  // whole path first, which is the usual case), as every folder on the way
  // to an existing entry exists too.
  auto written = [&mapped, &components](std::size_t count) {
    return written_path(mapped, components, count);
  };
  auto exists_as_written = [&written](std::size_t count, struct stat* found) {
    std::string path = written(count);
    return stat(path.empty() ? "." : path.c_str(), found) == 0;
  };
  std::size_t exact = 0;  // components known to exist as written
  struct stat probe;
  if (!components.empty() && exists_as_written(components.size(), info)) {
    exact = components.size();
  } else {
    info->st_mode = 0;
    std::size_t missing = components.size();  // fewest components known not to
    while (missing > exact + 1) {
      std::size_t middle = exact + (missing - exact) / 2;
      if (exists_as_written(middle, &probe))
        exact = middle;
      else
        missing = middle;
    }
  }
  mapped = written(exact);
  // Past a component that names nothing, nothing exists: the rest as written.
  bool beyond_missing = false;
  for (std::size_t i = exact; i < components.size(); ++i) {
    const std::string& component = components[i];
    std::string name = component;
    if (!beyond_missing && component != "." && component != "..") {
      name = match_component(mapped, component);
      beyond_missing = name.empty();
      if (beyond_missing) name = component;
    }
    mapped = join(mapped, name);
  }
  if (mapped.empty()) mapped = ".";
  return mapped;
}

int open_regular_file(int folder, const std::string& name, struct stat* info) {
  int fd = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  bool regular = fstat(fd, info) == 0 && S_ISREG(info->st_mode);
  // F_SETFL sets only the status flags: 0 clears O_NONBLOCK, and the
  // access mode stays. Linux ignores O_NONBLOCK on a regular file, so
  // there the call is saved (it is one of a copied file's few).
#ifdef __linux__
  bool cleared = true;
#else
  bool cleared = regular && fcntl(fd, F_SETFL, 0) == 0;
#endif
  if (!regular || !cleared) {
    int error = regular ? errno : ENOENT;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int create_exclusive(int folder, const std::string& name, unsigned mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(folder, name.c_str(), kFlags, static_cast<mode_t>(mode));
  if (fd < 0 && errno == EEXIST && unlinkat(folder, name.c_str(), 0) == 0)
    fd = openat(folder, name.c_str(), kFlags, static_cast<mode_t>(mode));
  return fd;
}
