// A run is all or nothing, end to end: interrupted at every step boundary
// of every template in both options, by each signal the program catches;
// killed where nothing can be caught, then made by a plain run again;
// failing on a full disk, a read-only destination and files it cannot
// read; and run twice at once. Each case compares the whole tree before
// and after, byte for byte. The interruptions are raised through the
// program's test hook, just before the step they name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace {

constexpr const char* kHook = "MAKEPROJECT_TEST_HOOK_INTERRUPT=";

const char* const kTemplates[] = {"iar", "iar_freertos", "bf", "bf_freertos", "xw", "xw_freertos",
                                  "uv",  "uv_freertos",  "at", "at_freertos"};

struct Signal {
  const char* name;  // as the hook takes it
  int number;
};
const Signal kSignals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};

// The options of a run of the template, standalone below `root` when given.
std::vector<std::string> options_for(const std::string& tpl, const fs::path& root) {
  std::vector<std::string> options = {"--template", tpl, "--name", "p"};
  if (!root.empty()) {
    options.push_back("--standalone");
    options.push_back(root.string());
  }
  return options;
}

// makeproject with options, standard input at its end, and the hook set
// when `hook` is given; `wrapper` goes before the program (another user).
RunResult run_options(const fs::path& build, const std::vector<std::string>& options,
                      const std::string& hook = "", const std::vector<std::string>& wrapper = {}) {
  ChildRequest request = makeproject_run(build, "");
  request.input_kind = ChildInput::none;
  request.arguments = wrapper;
  if (!hook.empty()) request.arguments.insert(request.arguments.end(), {"env", kHook + hook});
  request.arguments.push_back(makeproject_binary().string());
  request.arguments.insert(request.arguments.end(), options.begin(), options.end());
  return run_child(request);
}

// The steps a run takes: the lines of its plan but the placeholder values
// under a rewrite, the copies it keeps and its answers file, which the run
// writes beside its steps.
int steps_of(const fs::path& build, std::vector<std::string> options) {
  options.push_back("--dry-run");
  RunResult plan = run_options(build, options);
  EXPECT_EQ(plan.status, 0) << plan.err;
  int steps = 0;
  std::size_t at = 0;
  for (std::size_t end; (end = plan.out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = plan.out.substr(at, end - at);
    if (line.compare(0, 2, "  ") != 0 && line.compare(0, 5, "KEEP ") != 0 &&
        line.compare(0, 8, "ANSWERS ") != 0)
      ++steps;
  }
  return steps;
}

// The tree a whole run makes in a fresh scratch package, with `prepare`
// done first.
template <typename Prepare>
Tree made_tree(const std::string& tpl, bool standalone, Prepare prepare) {
  ScratchPackage reference;
  prepare(reference);
  fs::path root = standalone ? reference.folder() / "made" / "proj" : fs::path();
  RunResult run = run_options(reference.build(), options_for(tpl, root));
  EXPECT_EQ(run.status, 0) << run.err;
  return read_tree(reference.folder());
}

void nothing(const ScratchPackage&) {}

class InterruptionTest : public ::testing::TestWithParam<const char*> {};

// Before every step, and after the last: the signal's own end, the line
// that says so once anything was made, the tree as before; then a run
// that makes the whole project. The signals take turns over the steps,
// and all three come before the middle step.
TEST_P(InterruptionTest, LeavesTheTreeAsItWasAtEveryStep) {
  const std::string tpl = GetParam();
  for (bool standalone : {false, true}) {
    SCOPED_TRACE(standalone ? "standalone" : "in the package");
    ScratchPackage scratch;
    fs::path root = standalone ? scratch.folder() / "made" / "proj" : fs::path();
    const std::vector<std::string> options = options_for(tpl, root);
    const int steps = steps_of(scratch.build(), options);
    ASSERT_GT(steps, 3);
    const Tree before = read_tree(scratch.folder());
    for (int step = 1; step <= steps + 1; ++step) {
      for (std::size_t s = 0; s < 3; ++s) {
        if (step != steps / 2 && s != static_cast<std::size_t>(step) % 3) continue;
        const Signal& signal = kSignals[s];
        SCOPED_TRACE("step " + std::to_string(step) + " of " + std::to_string(steps) + ", SIG" +
                     signal.name);
        RunResult result =
            run_options(scratch.build(), options, std::to_string(step) + ":" + signal.name);
        EXPECT_EQ(result.signal, signal.number) << result.err;
        EXPECT_EQ(result.err, step == 1 ? "" : kRemoved);
        ASSERT_EQ(read_tree(scratch.folder()), before);
      }
    }
    RunResult retry = run_options(scratch.build(), options);
    EXPECT_EQ(retry.status, 0) << retry.err;
    EXPECT_EQ(retry.err, "");
    EXPECT_EQ(read_tree(scratch.folder()), made_tree(tpl, standalone, nothing));
  }
}

INSTANTIATE_TEST_SUITE_P(EachTemplate, InterruptionTest, ::testing::ValuesIn(kTemplates),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A file the user keeps in the sources folder before any project is made.
void user_notes(const ScratchPackage& scratch, bool standalone) {
  fs::path sources = standalone ? scratch.folder() / "made" / "proj" / "src" / "projects" / "p"
                                : scratch.src() / "projects" / "p";
  write_file(sources / "notes.txt", "mine\r\n");
}

// A kill leaves the run's work and its record; the next plain run clears
// what the record lists, and only that, then makes the project.
TEST(KillTest, NextRunClearsTheLeftoversAndMakesTheProject) {
  for (const char* tpl : {"bf", "uv_freertos"}) {
    for (bool standalone : {false, true}) {
      SCOPED_TRACE(std::string(tpl) + (standalone ? " standalone" : " in the package"));
      auto prepare = [standalone](const ScratchPackage& s) { user_notes(s, standalone); };
      const Tree made = made_tree(tpl, standalone, prepare);
      ScratchPackage probe;
      const int steps = steps_of(
          probe.build(), options_for(tpl, standalone ? probe.folder() / "made" / "proj" : ""));
      for (int step : {2, 3, steps / 2, steps, steps + 1}) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        ScratchPackage scratch;
        prepare(scratch);
        fs::path root = standalone ? scratch.folder() / "made" / "proj" : fs::path();
        const std::vector<std::string> options = options_for(tpl, root);
        RunResult killed = run_options(scratch.build(), options, std::to_string(step) + ":KILL");
        EXPECT_EQ(killed.signal, SIGKILL);
        fs::path record = (standalone ? root : scratch.package()) / "build" / tpl / "projects" /
                          "p.makeproject-run";
        EXPECT_TRUE(fs::exists(record));
        RunResult again = run_options(scratch.build(), options);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(read_tree(scratch.folder()), made);
      }
    }
  }
}

// --force clears a killed run's leftovers too.
TEST(KillTest, ForcedRunClearsTheLeftovers) {
  const Tree made = made_tree("iar", false, nothing);
  ScratchPackage scratch;
  std::vector<std::string> options = options_for("iar", {});
  EXPECT_EQ(run_options(scratch.build(), options, "5:KILL").signal, SIGKILL);
  options.push_back("--force");
  RunResult forced = run_options(scratch.build(), options);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.err, "");
  EXPECT_EQ(read_tree(scratch.folder()), made);
}

bool is_root() { return geteuid() == 0; }

// A disk that fills during the shared copies: XCOPY says so, the run
// names the file it was copying and the subfolder, and the disk is as
// empty as before. A forced run on the same disk ends the same way.
TEST(DiskTest, FullDiskLeavesNothing) {
  ScratchPackage scratch;
  fs::path disk = scratch.folder() / "disk";
  Mount mount(disk, "size=256k");
  if (!mount.mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
  write_file(scratch.src() / "drivers" / "big.bin", std::string(1 << 20, 'x'));
  const Tree before = read_tree(scratch.folder());
  std::vector<std::string> options = options_for("iar", disk / "proj");
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "plain");
    if (force) options.push_back("--force");
    RunResult result = run_options(scratch.build(), options);
    EXPECT_EQ(result.err, "Insufficient disk space\nWhile copying '..\\src\\drivers\\big.bin' to '" +
                              (disk / "proj").string() +
                              "\\src\\drivers\\big.bin'\nImpossible to copy 'drivers' subfolder\n" +
                              kRemoved);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_tree(scratch.folder()), before);
  }
}

// A destination on a read-only file system: the standalone root cannot
// be made, which is said before anything is touched, naming the folder
// that refuses it, or, in the package, the sources folder, which the run
// undoes; nothing is left.
TEST(DiskTest, ReadOnlyDestinationLeavesNothing) {
  ScratchPackage scratch;
  fs::path disk = scratch.folder() / "disk";
  Mount standalone_disk(disk, "ro,size=64k");
  Mount sources_disk(scratch.src() / "projects", "ro,size=64k");
  if (!standalone_disk.mounted() || !sources_disk.mounted())
    GTEST_SKIP() << "a read-only tmpfs cannot be mounted here (needs root)";
  const Tree before = read_tree(scratch.folder());
  // A standalone root that cannot be made is said before the first command.
  RunResult result = run_options(scratch.build(), options_for("iar", disk / "proj"));
  EXPECT_EQ(result.err, "Package root not writable '" + fs::canonical(disk).string() + "'\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch.folder()), before);

  result = run_options(scratch.build(), options_for("iar", {}));
  EXPECT_EQ(result.err,
            "Access is denied.\nImpossible to copy '..\\src\\projects\\p'\n" + kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch.folder()), before);
}

// Files the program cannot read: a template it rewrites and an application
// source it copies. As root the run happens as the user nobody, whom the
// scratch package is handed to.
TEST(DiskTest, UnreadableFilesLeaveNothing) {
  struct Case {
    const char* file;  // below the build folder
    std::string err;
  };
  const Case cases[] = {
      {"iar/project.ewp", "Impossible to open 'iar\\project.ewp'\nAccess is denied.\n" + kRemoved},
      {"appconfig.h",
       "Access is denied.\n"
       "While copying 'appconfig.h' to '..\\src\\projects\\p\\appconfig.h'\n"
       "Impossible to copy '..\\src\\projects\\p\\appconfig.h'\n" +
           kRemoved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchPackage scratch;
    std::vector<std::string> wrapper;
    if (is_root()) {
      std::string hand_over = "chmod 755 '" + scratch.folder().string() +
                              "' && chown -R 65534:65534 '" + scratch.folder().string() + "'";
      if (std::system(hand_over.c_str()) != 0) GTEST_SKIP() << "cannot hand the package to nobody";
      wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    // Read while the file can be read, by whoever runs the test.
    const Tree before = read_tree(scratch.folder());
    fs::permissions(scratch.build() / c.file, fs::perms::none);
    RunResult result = run_options(scratch.build(), options_for("iar", {}), "", wrapper);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    fs::permissions(scratch.build() / c.file, fs::perms::owner_read);
    EXPECT_EQ(read_tree(scratch.folder()), before);
  }
}

// Two runs for one project at once: one makes it, the other is refused and
// touches nothing, so the tree is that of one run alone.
TEST(ConcurrencyTest, OfTwoRunsForOneProjectOneMakesIt) {
  const Tree made = made_tree("iar_freertos", true, nothing);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchPackage scratch;
    const std::vector<std::string> options =
        options_for("iar_freertos", scratch.folder() / "made" / "proj");
    RunResult first, second;
    std::thread other([&] { second = run_options(scratch.build(), options); });
    first = run_options(scratch.build(), options);
    other.join();
    const std::string refusal =
        "Project already exists '" +
        (scratch.folder() / "made" / "proj" / "build" / "iar_freertos" / "projects" / "p")
            .string() +
        "'\n" + kWayOut;
    EXPECT_EQ(first.status + second.status, 1) << first.err << second.err;
    EXPECT_EQ((first.status == 1 ? first : second).err, refusal);
    EXPECT_EQ(read_tree(scratch.folder()), made);
  }
}

// Two runs for two templates of one name share the sources folder: both
// make their project, and every file there is whole, one run's or the
// other's, never a mix of both (the main sources differ and are large, so
// that the copies overlap).
TEST(ConcurrencyTest, RunsSharingASourcesFolderNeverMixAFile) {
  const std::string plain(1 << 21, 'a');
  const std::string rtos(1 << 21, 'b');
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchPackage scratch;
    write_file(scratch.build() / "project.c", plain);
    write_file(scratch.build() / "project_freertos.c", rtos);
    RunResult first, second;
    std::thread other(
        [&] { second = run_options(scratch.build(), options_for("bf_freertos", {})); });
    first = run_options(scratch.build(), options_for("bf", {}));
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    const fs::path sources = scratch.src() / "projects" / "p";
    const std::string main_source = read_file(sources / "p.c");
    EXPECT_TRUE(main_source == plain || main_source == rtos) << main_source.size() << " bytes";
    for (const char* header : {"appconfig.h", "quorlink_cfg.h", "freertos_cfg.h"})
      EXPECT_EQ(read_file(sources / header), read_file(scratch.build() / header)) << header;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sources))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"appconfig.h", "freertos_cfg.h", "p.c", "quorlink_cfg.h"}));
  }
}

// An interruption while XCOPY copies a large shared folder, with one
// thread and with a pool: the copy stops between files, the workers are
// joined, and the run removes everything it made. The signal is sent once
// the copy's destination folder shows, so it comes during the copy unless
// the copy has already ended; then the run made the whole project.
TEST(ConcurrencyTest, AnInterruptionDuringALargeCopyLeavesNothing) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    ScratchPackage scratch;
    for (int i = 0; i < 3000; ++i)
      write_file(scratch.src() / "drivers" / "gen" / ("d" + std::to_string(i % 60)) /
                     ("f" + std::to_string(i) + ".c"),
                 "int f" + std::to_string(i) + ";\r\n");
    const Tree before = read_tree(scratch.folder());
    fs::path root = scratch.folder() / "made" / "proj";
    ChildRequest request = makeproject_run(scratch.build(), "");
    request.input_kind = ChildInput::none;
    request.arguments = {
        "sh",
        "-c",
        "MAKEPROJECT_COPY_THREADS=$1 \"$2\" --template iar --name p --standalone \"$3\" & p=$!; "
        "while kill -0 $p 2>/dev/null && [ ! -d \"$3/src/drivers/gen\" ]; do :; done; "
        "kill -INT $p 2>/dev/null; wait $p",
        "sh",
        threads,
        makeproject_binary().string(),
        root.string()};
    RunResult result = run_child(request);
    if (result.status == 0) {
      EXPECT_TRUE(fs::exists(root / "src" / "drivers" / "gen" / "d59" / "f2999.c"));
      continue;
    }
    EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
    EXPECT_EQ(result.err, kRemoved);
    EXPECT_EQ(read_tree(scratch.folder()), before);
  }
}

}  // namespace
