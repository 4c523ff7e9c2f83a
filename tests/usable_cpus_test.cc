// The processors the copy pool may use: the cgroup CPU quota read from
// fixture hierarchies of both versions, and the affinity mask of a thread
// pinned to fewer processors than the machine has.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/usable_cpus_posix.h"
#include "test_support.h"

namespace {

struct QuotaCase {
  const char* name;
  const char* membership;                                  // /proc/self/cgroup
  std::vector<std::pair<const char*, const char*>> files;  // below the root: path, text
  unsigned expected;
};

TEST(UsableCpusTest, CgroupQuotaOfTheProcessAndItsAncestors) {
  const QuotaCase cases[] = {
      {"v2, no quota", "0::/box\n", {{"box/cpu.max", "max 100000\n"}}, 0},
      {"v2, a quota rounded up", "0::/box\n", {{"box/cpu.max", "150000 100000\n"}}, 2},
      {"v2, the parent's tighter quota",
       "0::/box/inner\n",
       {{"box/cpu.max", "100000 100000\n"}, {"box/inner/cpu.max", "400000 100000\n"}},
       1},
      {"v2, the own tighter quota",
       "0::/box/inner\n",
       {{"box/cpu.max", "800000 100000\n"}, {"box/inner/cpu.max", "300000 100000\n"}},
       3},
      {"v2 in a namespace: the root's own file", "0::/\n", {{"cpu.max", "200000 100000\n"}}, 2},
      {"v2 beside v1, mounted as unified",
       "1:name=systemd:/\n0::/box\n",
       {{"unified/box/cpu.max", "50000 100000\n"}},
       1},
      {"v1, a quota",
       "3:cpuset:/\n2:cpu,cpuacct:/box\n",
       {{"cpu,cpuacct/box/cpu.cfs_quota_us", "250000\n"},
        {"cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1, none (-1)",
       "1:cpu:/box\n",
       {{"cpu/box/cpu.cfs_quota_us", "-1\n"}, {"cpu/box/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1, another controller's files are not read",
       "1:cpuacct:/box\n",
       {{"cpuacct/box/cpu.cfs_quota_us", "100000\n"},
        {"cpuacct/box/cpu.cfs_period_us", "100000\n"}},
       0},
      {"a file that makes no sense sets no bound", "0::/box\n", {{"box/cpu.max", "lots\n"}}, 0},
      {"no files at all", "0::/box\n2:cpu:/box\n", {}, 0},
      {"no membership", "", {{"cpu.max", "100000 100000\n"}}, 0},
  };
  for (const QuotaCase& c : cases) {
    ScratchFolder root;
    for (const auto& [path, text] : c.files) {
      fs::create_directories((root.path() / path).parent_path());
      write_file(root.path() / path, text);
    }
    EXPECT_EQ(cgroup_cpu_limit(c.membership, root.path().string()), c.expected) << c.name;
  }
}

// A thread pinned to two processors counts two, whatever the machine has;
// the mask is the calling thread's, so the test's own stays as it was.
TEST(UsableCpusTest, AffinityMaskOfAPinnedThread) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof(mine), &mine), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &mine)) allowed.push_back(cpu);
  if (allowed.size() < 2) GTEST_SKIP() << "this process may run on one processor only";
  unsigned whole = usable_cpus();
  unsigned pinned = 0, one = 0;
  std::thread([&] {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu : allowed) CPU_SET(cpu, &two);
    if (sched_setaffinity(0, sizeof(two), &two) == 0) pinned = usable_cpus();
    cpu_set_t single;
    CPU_ZERO(&single);
    CPU_SET(allowed[0], &single);
    if (sched_setaffinity(0, sizeof(single), &single) == 0) one = usable_cpus();
  }).join();
  EXPECT_EQ(pinned, std::min(2u, whole));
  EXPECT_EQ(one, 1u);
}

}  // namespace
