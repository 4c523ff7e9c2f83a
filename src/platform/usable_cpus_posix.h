// How many processors the POSIX host lets this process keep busy at once
// (usable_cpus_posix.cc), which bounds the copy pool: the processors of its
// affinity mask, fewer where a Linux cgroup CPU quota grants less time.
// Tested by tests/usable_cpus_test.cc.
#ifndef MAKEPROJECT_PLATFORM_USABLE_CPUS_POSIX_H_
#define MAKEPROJECT_PLATFORM_USABLE_CPUS_POSIX_H_

#include <string>

// The processors the calling thread may run on, bounded by the cgroup CPU
// quota of the process; at least 1. Looked up anew on each call.
unsigned usable_cpus();

// The processors' worth of time that the cgroups named in `membership` (the
// text of /proc/self/cgroup) grant, their quota files read below `root`
// (where the cgroup file systems are mounted): the smallest quota of the
// process's cgroup and of those above it, rounded up; 0 where none is set.
// Both hierarchies are read: version 2 (cpu.max, at `root` or at
// `root`/unified) and version 1 (cpu.cfs_quota_us and cpu.cfs_period_us in
// the folder of the cpu controller).
unsigned cgroup_cpu_limit(const std::string& membership, const std::string& root);

#endif  // MAKEPROJECT_PLATFORM_USABLE_CPUS_POSIX_H_
