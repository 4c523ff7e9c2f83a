// The processors the copy pool may keep busy. The machine's count says
// nothing about a pinned run (taskset, a container's CPU set) or a
// container given a share of the machine's time: threads beyond what the
// process may run at once only queue behind each other. So the count is the
// affinity mask's, lowered by a cgroup CPU quota where one is set (a quota
// of 150 ms in 100 ms is two processors, one of them half used). A file that
// cannot be read or makes no sense sets no bound: the mask alone counts.
// Tested by tests/usable_cpus_test.cc.
#include "platform/usable_cpus_posix.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The first line of the file, or "" where it cannot be read.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  return line;
}

// Processors' worth of `quota` microseconds every `period`, rounded up; 0
// for no quota.
unsigned processors_of(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// The quota of one version-2 cgroup folder: cpu.max holds "max 100000" or
// "<quota> <period>".
unsigned cpu_max_limit(const std::string& folder) {
  long long quota = 0, period = 0;
  std::string line = first_line(folder + "/cpu.max");
  if (std::sscanf(line.c_str(), "%lld %lld", &quota, &period) != 2) return 0;
  return processors_of(quota, period);
}

// The quota of one version-1 cpu controller folder (-1: none).
unsigned cfs_limit(const std::string& folder) {
  long long quota = 0, period = 0;
  if (std::sscanf(first_line(folder + "/cpu.cfs_quota_us").c_str(), "%lld", &quota) != 1 ||
      std::sscanf(first_line(folder + "/cpu.cfs_period_us").c_str(), "%lld", &period) != 1)
    return 0;
  return processors_of(quota, period);
}

// The smallest nonzero of two limits.
unsigned tighter(unsigned a, unsigned b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// The tightest limit of the cgroup `path` ("/a/b") below `base` and of each
// cgroup above it, up to `base` itself.
template <typename Limit>
unsigned limit_on_the_way(const std::string& base, std::string path, Limit limit_of) {
  unsigned limit = 0;
  for (;;) {
    limit = tighter(limit, limit_of(base + path));
    if (path.empty() || path == "/") return limit;
    path.erase(path.find_last_of('/'));
  }
}

// True when the comma-separated controllers name `cpu`.
bool names_cpu(const std::string& controllers) {
  std::stringstream list(controllers);
  std::string name;
  while (std::getline(list, name, ','))
    if (name == "cpu") return true;
  return false;
}

}  // namespace

unsigned cgroup_cpu_limit(const std::string& membership, const std::string& root) {
  std::stringstream lines(membership);
  std::string line;
  unsigned limit = 0;
  while (std::getline(lines, line)) {
    // "<id>:<controllers>:<path>"; version 2 has id 0 and no controllers.
    std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.empty() || path[0] != '/') continue;
    if (controllers.empty()) {
      for (const std::string& base : {root, root + "/unified"})
        limit = tighter(limit, limit_on_the_way(base, path, cpu_max_limit));
    } else if (names_cpu(controllers)) {
      limit = tighter(limit, limit_on_the_way(root + "/" + controllers, path, cfs_limit));
    }
  }
  return limit;
}

unsigned usable_cpus() {
  // The machine's count where the mask cannot be read (a host without one,
  // or more processors than a cpu_set_t holds).
  unsigned count = std::max(1u, std::thread::hardware_concurrency());
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0)
    count = static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
  std::ifstream in("/proc/self/cgroup");
  std::stringstream membership;
  membership << in.rdbuf();
  unsigned quota = cgroup_cpu_limit(membership.str(), "/sys/fs/cgroup");
  return quota == 0 ? count : std::min(count, quota);
}
