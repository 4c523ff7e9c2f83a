// Runs that share a folder, and runs killed at any moment, end to end.
//
// Two runs into one standalone root at once, one of them interrupted or
// killed at a random moment: the other always ends with its whole project,
// and the first one's is there whole or not at all, also once it has been
// made again. A run that finds the root held by another waits and says so;
// it can be interrupted while it waits, and a dry run waits too. Runs killed
// outright at random moments (a large rewrite in fresh folders and over an
// existing project, large shared files into an existing root, many small
// ones into a new root): the files a kill met are whole, old or new; the
// next run clears what it left, temporary names included, and no name of
// the program's own is left anywhere. Last, a file-size limit, and a root
// typed through a missing folder and "..".
//
// The random moments come from one seed, printed at the start of each such
// test and named by every failure: MAKEPROJECT_TEST_SEED=<seed> plays a run
// again, and MAKEPROJECT_TEST_TRIALS=<n> runs n trials of each instead of
// the few that make test runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "test_support.h"

namespace {

// Milliseconds as sleep(1) takes them.
std::string seconds(int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%03d", milliseconds / 1000, milliseconds % 1000);
  return text;
}

// A shell script run in `folder` with its arguments as $1, $2, ...
RunResult run_script(const fs::path& folder, const std::string& script,
                     const std::vector<std::string>& arguments) {
  ChildRequest request = makeproject_run(folder, "");
  request.input_kind = ChildInput::none;
  request.arguments = {"sh", "-c", script, "sh"};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  return run_child(request);
}

std::vector<std::string> standalone(const std::string& tpl, const std::string& name,
                                    const fs::path& root) {
  return {"--template", tpl, "--name", name, "--standalone", root.string()};
}

// Small files in a folder of the shared sources, enough for their copy to
// take a while.
void add_shared_files(const ScratchPackage& scratch, int count) {
  for (int i = 0; i < count; ++i)
    write_file(scratch.src() / "drivers" / "gen" / ("d" + std::to_string(i % 40)) /
                   ("f" + std::to_string(i) + ".c"),
               "int f" + std::to_string(i) + ";\r\n");
}

// The paths whose files differ between two trees, the first few of them;
// empty when the trees are the same.
std::string differences(const Tree& a, const Tree& b) {
  std::string text;
  int shown = 0;
  auto note = [&](const std::string& path, const char* how) {
    if (++shown <= 8) text += path + how + "\n";
  };
  for (const auto& [path, bytes] : a) {
    auto other = b.find(path);
    if (other == b.end())
      note(path, " only before");
    else if (other->second != bytes)
      note(path, " differs");
  }
  for (const auto& [path, bytes] : b)
    if (a.count(path) == 0) note(path, " only after");
  if (shown > 8) text += std::to_string(shown - 8) + " more\n";
  return text;
}

// True for a run refused because its project is there: the killed run had
// made it whole, the kill coming as it ended.
bool made_before(const RunResult& run) {
  return run.status == 1 && run.err.compare(0, 24, "Project already exists '") == 0;
}

int elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - since)
                              .count());
}

// A test's name made of its case's description.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// --- Two runs that share a folder ------------------------------------------------

// A starts, B a moment later, and A gets SIGINT or SIGKILL at another
// (SIGINT not ignored, as the shell would have it for a job in the
// background): B ends with its whole project whatever came of A.
// Interrupted, A has left nothing; killed, it is made again by a plain run,
// which leaves both projects whole. They share a standalone root, or in
// the package the sources folder of their one name. $2 and $3 are their
// options after the template, split at blanks; $4 and $5 the moments, $6
// the signal; the statuses and outputs land in the folder $7.
constexpr const char* kTwoRuns =
    "env --default-signal=INT \"$1\" --template bf $2 >\"$7/a.out\" 2>\"$7/a.err\" &\n"
    "a=$!\n"
    "sleep \"$4\"\n"
    "\"$1\" --template bf_freertos $3 >\"$7/b.out\" 2>\"$7/b.err\" & b=$!\n"
    "sleep \"$5\"\n"
    "kill -\"$6\" $a 2>/dev/null\n"
    "wait $a; echo $? >\"$7/a.status\"\n"
    "wait $b; echo $? >\"$7/b.status\"\n";

class TwoRunsTest : public ::testing::TestWithParam<bool> {};  // standalone

TEST_P(TwoRunsTest, OfTwoRunsThatShareAFolderTheOtherAlwaysEndsWhole) {
  const bool into_root = GetParam();
  Trials trials(4);
  ScratchPackage scratch;
  add_shared_files(scratch, 2000);
  const fs::path root = scratch.folder() / "made" / "root";
  const fs::path build = scratch.build();
  const fs::path runs = scratch.folder() / "runs";
  fs::create_directory(runs);
  // What the runs change, made as it was before them.
  const fs::path watched = into_root ? root : scratch.package();
  auto reset = [&] {
    fs::remove_all(root);
    for (const char* tpl : {"bf", "bf_freertos"}) fs::remove_all(build / tpl / "projects");
    fs::remove_all(scratch.src() / "projects");
  };
  // One name in the package, two in a root; names without blanks.
  const std::string a_options = into_root ? "--name A --standalone " + root.string() : "--name p";
  const std::string b_options = into_root ? "--name B --standalone " + root.string() : "--name p";
  auto run = [&](const char* tpl, const std::string& options) {
    return run_script(build, "\"$1\" --template \"$2\" $3 </dev/null",
                      {makeproject_binary().string(), tpl, options});
  };
  ASSERT_EQ(run("bf_freertos", b_options).status, 0);
  const Tree b_alone = read_tree(watched);
  ASSERT_EQ(run("bf", a_options).status, 0);
  const Tree b_then_a = read_tree(watched);
  reset();
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run("bf", a_options).status, 0);
  const int a_takes = elapsed_ms(start);
  ASSERT_EQ(run("bf_freertos", b_options).status, 0);
  const Tree a_then_b = read_tree(watched);
  reset();
  // In the package the first of the two to come provides the shared main
  // source, which the other keeps; the rest of each project is its own.
  auto b_whole = [&](const Tree& now) {
    for (const auto& [path, bytes] : b_alone) {
      auto found = now.find(path);
      if (found == now.end()) return false;
      if (found->second != bytes && (into_root || path.compare(0, 13, "src/projects/") != 0))
        return false;
    }
    return true;
  };
  auto both = [&](const Tree& now) {
    return differences(a_then_b, now).empty() || differences(b_then_a, now).empty();
  };

  SCOPED_TRACE(trials.seed_text());
  std::map<int, int> endings;  // how often A ended with each status
  for (int trial = 0; trial < trials.count(); ++trial) {
    const int b_after = trials.between(0, a_takes / 2);
    const int signal_after = trials.between(0, a_takes);
    const bool kill = trials.between(0, 1) == 1;
    SCOPED_TRACE("trial " + std::to_string(trial) + ": B " + std::to_string(b_after) +
                 " ms after A, SIG" + (kill ? "KILL" : "INT") + " to A " +
                 std::to_string(signal_after) + " ms after B");
    RunResult both_runs =
        run_script(build, kTwoRuns,
                   {makeproject_binary().string(), a_options, b_options, seconds(b_after),
                    seconds(signal_after), kill ? "KILL" : "INT", runs.string()});
    ASSERT_EQ(both_runs.status, 0) << both_runs.err;
    const int a_status = std::atoi(read_file(runs / "a.status").c_str());
    ++endings[a_status];
    EXPECT_EQ(read_file(runs / "b.status"), "0\n") << read_file(runs / "b.err");
    // In the package, MD says of the sources folder that A made it first.
    const std::string b_err = read_file(runs / "b.err");
    EXPECT_TRUE(b_err.empty() ||
                b_err == "A subdirectory or file ..\\src\\projects\\p already exists.\n")
        << b_err;
    const Tree after = read_tree(watched);
    EXPECT_TRUE(b_whole(after)) << "B's project is not whole:\n" << differences(b_alone, after);
    if (a_status == 128 + SIGINT) {
      EXPECT_EQ(differences(b_alone, after), "") << "the interrupted run left something";
    } else if (a_status == 128 + SIGKILL) {
      RunResult again = run("bf", a_options);
      EXPECT_TRUE(again.status == 0 || made_before(again)) << again.err;
      EXPECT_TRUE(both(read_tree(watched))) << differences(a_then_b, read_tree(watched));
    } else {
      EXPECT_EQ(a_status, 0) << read_file(runs / "a.err");
      EXPECT_TRUE(both(after)) << differences(a_then_b, after);
    }
    EXPECT_EQ(stray_names(scratch.folder()), std::vector<std::string>());
    reset();
  }
  std::printf("A ended: %d done, %d interrupted, %d killed\n", endings[0], endings[128 + SIGINT],
              endings[128 + SIGKILL]);
}

INSTANTIATE_TEST_SUITE_P(SharedRootTest, TwoRunsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "IntoOneRoot" : "InThePackage");
                         });

// A run that holds a root: the dialogue into an existing root, which asks
// about a shared file and waits for the answer on a named pipe. Three runs
// then wait for it, each saying so: one is interrupted while it waits, a
// dry run and a run that makes a project of its own go on once the holder
// has its answers (All, for each shared folder).
constexpr const char* kWaiting =
    "mkfifo answers\n"
    "\"$1\" <answers >holder.out 2>holder.err & holder=$!\n"
    "exec 3>answers\n"
    "printf '%s\\n' \"$2\" 2 \"$3\" Second >&3\n"
    "until grep -q Overwrite holder.out; do sleep 0.01; done\n"
    "\"$1\" --template iar --name Interrupted --standalone \"$3\" >1.out 2>1.err & one=$!\n"
    "\"$1\" --template uv --name Planned --standalone \"$3\" --dry-run >2.out 2>2.err & two=$!\n"
    "\"$1\" --template iar --name Third --standalone \"$3\" >3.out 2>3.err & three=$!\n"
    "for n in 1 2 3; do until grep -q Waiting $n.out; do sleep 0.01; done; done\n"
    "kill -INT $one; wait $one; echo $? >1.status\n"
    "printf 'A\\n%.0s' 1 2 3 4 5 6 7 8 >&3; exec 3>&-\n"
    "wait $holder; echo $? >holder.status\n"
    "wait $two; echo $? >2.status\n"
    "wait $three; echo $? >3.status\n";

// All, to each shared folder's first question.
const std::string kAllAnswers = "A\nA\nA\nA\nA\nA\nA\nA\n";

TEST(SharedRootTest, ARunWaitsForTheRunThatHoldsItsRoot) {
  ScratchPackage scratch;
  ScratchPackage reference;
  const fs::path build = scratch.build();
  const fs::path root = scratch.folder() / "made" / "root";
  const fs::path reference_root = reference.folder() / "made" / "root";
  RunResult list = run_makeproject_options(build, {"--list"});
  const std::string holder = std::to_string(menu_number(list.out, "bf_freertos"));
  ASSERT_NE(holder, "0");
  for (const ScratchPackage* s : {&scratch, &reference}) {
    const fs::path r = s == &scratch ? root : reference_root;
    ASSERT_EQ(run_makeproject_options(s->build(), standalone("bf", "First", r)).status, 0);
    // A shared file the user edited, which the holder's dialogue asks about
    // (one with the package's bytes it leaves without a question).
    write_file(r / "src/common/qnv_types.h", "edited\r\n");
  }
  // The reference: the holder's run and the third one, one after the other.
  RunResult second = run_makeproject(
      reference.build(), holder + "\n2\n" + reference_root.string() + "\nSecond\n" + kAllAnswers);
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_EQ(
      run_makeproject_options(reference.build(), standalone("iar", "Third", reference_root)).status,
      0);

  RunResult runs =
      run_script(build, kWaiting, {makeproject_binary().string(), holder, root.string()});
  ASSERT_EQ(runs.status, 0) << runs.err;
  const std::string waiting = "Waiting for another run in '" + root.string() + "'\n";
  for (const char* n : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("waiting run ") + n);
    const std::string out = read_file(build / (std::string(n) + ".out"));
    EXPECT_EQ(out.substr(0, waiting.size()), waiting);
  }
  EXPECT_EQ(read_file(build / "holder.status"), "0\n") << read_file(build / "holder.err");
  // Interrupted while it waited: it ends as the signal ends it, and says
  // nothing, having made nothing.
  EXPECT_EQ(read_file(build / "1.status"), std::to_string(128 + SIGINT) + "\n");
  EXPECT_EQ(read_file(build / "1.err"), "");
  EXPECT_EQ(read_file(build / "1.out"), waiting);
  EXPECT_EQ(read_file(build / "3.status"), "0\n") << read_file(build / "3.err");
  EXPECT_EQ(read_file(build / "3.err"), "");
  EXPECT_EQ(differences(read_tree(reference_root), read_tree(root)), "");
  EXPECT_EQ(stray_names(scratch.folder()), std::vector<std::string>());
  // The dry run's plan is the plan of the disk that the holder left.
  EXPECT_EQ(read_file(build / "2.status"), "0\n") << read_file(build / "2.err");
  RunResult plan = run_makeproject_options(
      build, {"--template", "uv", "--name", "Planned", "--standalone", root.string(), "--dry-run"});
  EXPECT_EQ(read_file(build / "2.out"), waiting + plan.out);
}

// --- Killed at any moment ---------------------------------------------------------

// What makes a run take long enough to be killed in the middle of it.
void large_template(const ScratchPackage& scratch) {
  std::string bytes = read_file(scratch.build() / "bf" / ".cproject");
  const std::string lines(1 << 16, 'x');
  while (bytes.size() < (16u << 20)) bytes += "<value>_template_ " + lines + "</value>\r\n";
  write_file(scratch.build() / "bf" / ".cproject", bytes);
}

void large_shared_files(const ScratchPackage& scratch) {
  for (int i = 0; i < 3; ++i)
    write_file(scratch.src() / "drivers" / ("big" + std::to_string(i) + ".bin"),
               std::string(4u << 20, static_cast<char>('a' + i)));
}

void many_shared_files(const ScratchPackage& scratch) { add_shared_files(scratch, 2000); }

// Appends a line to every file below `folder` that `before` did not hold
// as it is, as a user edits the files of a project.
void edit_new_files(const fs::path& folder, const Tree& before) {
  for (const auto& [path, bytes] : read_tree(folder))
    if (path.back() != '/' && before.count(path) == 0)
      write_file(folder / path, bytes + "edited\r\n");
}

struct KillCase {
  const char* what;
  bool standalone;
  bool existing;  // made once and its files edited first; the run killed and
                  // the one that makes it again then forced
  void (*prepare)(const ScratchPackage&);
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.what; }

const KillCase kKillCases[] = {
    {"a large rewrite in new folders", false, false, large_template},
    {"a large rewrite over an edited project", false, true, large_template},
    {"large shared files into an edited root", true, true, large_shared_files},
    {"many shared files into a new root", true, false, many_shared_files},
};

// A scratch package ready for the case's run, its options, and the tree
// before the run.
struct KillSetup {
  ScratchPackage scratch;
  std::vector<std::string> options;
  Tree before;

  explicit KillSetup(const KillCase& c) {
    c.prepare(scratch);
    options = {"--template", "bf", "--name", "p"};
    if (c.standalone) options.insert(options.end(), {"--standalone", root().string()});
    if (c.existing) {
      const Tree pristine = read_tree(scratch.folder());
      EXPECT_EQ(run_makeproject_options(scratch.build(), options).status, 0);
      edit_new_files(scratch.folder(), pristine);
      options.push_back("--force");
    }
    before = read_tree(scratch.folder());
  }
  fs::path root() const { return scratch.folder() / "made" / "root"; }
};

// The program ($1) with the options after the moment ($2), killed then.
constexpr const char* kKilled =
    "p=$1; t=$2; shift 2\n"
    "\"$p\" \"$@\" >/dev/null 2>&1 & child=$!\n"
    "sleep \"$t\"; kill -KILL $child 2>/dev/null; wait $child\n";

class RandomKillTest : public ::testing::TestWithParam<KillCase> {};

// Killed outright at a random moment: every file that was there is whole,
// its old bytes or its new; the next run clears what the kill left and
// makes the project (over an existing project a plain run refuses it, with
// the edited files back, or all the new ones where the kill came once the
// run was done, and a forced one makes it); no name of the program's own
// is left anywhere.
TEST_P(RandomKillTest, TheNextRunClearsWhatTheKillLeft) {
  const KillCase& c = GetParam();
  KillSetup reference(c);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_makeproject_options(reference.scratch.build(), reference.options).status, 0);
  const int takes = elapsed_ms(start);
  const Tree made = read_tree(reference.scratch.folder());

  Trials trials(3);
  SCOPED_TRACE(trials.seed_text());
  int kills = 0;  // trials whose run the kill met before its end
  for (int trial = 0; trial < trials.count(); ++trial) {
    const int kill_after = trials.between(0, takes + takes / 10);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": killed after " + std::to_string(kill_after) +
                 " ms of " + std::to_string(takes));
    KillSetup setup(c);
    std::vector<std::string> arguments = {makeproject_binary().string(), seconds(kill_after)};
    arguments.insert(arguments.end(), setup.options.begin(), setup.options.end());
    RunResult killed = run_script(setup.scratch.build(), kKilled, arguments);
    ASSERT_TRUE(killed.status == 128 + SIGKILL || killed.status == 0) << killed.status;
    const Tree after = read_tree(setup.scratch.folder());
    if (killed.status == 0) {  // it was done by then
      EXPECT_EQ(differences(made, after), "");
      continue;
    }
    ++kills;
    // Whole: the old bytes, the new, or (copied before its rewrite) those
    // of a file of the package.
    std::set<std::string> whole;
    for (const auto& [path, bytes] : setup.before) whole.insert(bytes);
    for (const auto& [path, bytes] : setup.before) {
      auto now = after.find(path);
      ASSERT_NE(now, after.end()) << path << " is gone";
      EXPECT_TRUE(now->second == made.at(path) || whole.count(now->second) != 0)
          << path << " is cut";
    }
    if (c.existing) {
      // Refused, the edited files back; or, killed once it was done, the
      // new ones, all of them.
      std::vector<std::string> plain = setup.options;
      plain.pop_back();
      RunResult refused = run_makeproject_options(setup.scratch.build(), plain);
      EXPECT_EQ(refused.status, 1) << refused.err;
      const Tree now = read_tree(setup.scratch.folder());
      EXPECT_TRUE(now == setup.before || now == made)
          << "neither the edited files nor the new ones:\n"
          << differences(setup.before, now);
    }
    RunResult again = run_makeproject_options(setup.scratch.build(), setup.options);
    EXPECT_TRUE(again.status == 0 || made_before(again)) << again.err;
    EXPECT_EQ(differences(made, read_tree(setup.scratch.folder())), "");
    EXPECT_EQ(stray_names(setup.scratch.folder()), std::vector<std::string>());
  }
  std::printf("killed before its end in %d of %d trials\n", kills, trials.count());
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomKillTest, ::testing::ValuesIn(kKillCases),
                         case_name<KillCase>);

// --- A file-size limit ---------------------------------------------------------------

// The standard error of a failed run without the line that names the file
// a copy failed on, where the interpreter gives one.
std::string without_copy_detail(const std::string& err) {
  std::string kept;
  std::size_t at = 0;
  for (std::size_t end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
    if (err.compare(at, 14, "While copying ") != 0) kept += err.substr(at, end + 1 - at);
  return kept + err.substr(at);
}

// The standalone root as the run names it in its commands: the target of
// its plan's copy of the shared common folder, less that folder.
std::string root_as_named(const fs::path& build, std::vector<std::string> options) {
  options.push_back("--dry-run");
  RunResult plan = run_makeproject_options(build, options);
  const std::string start = "XCOPY ..\\src\\common\\*.* ";
  std::size_t at = plan.out.find(start);
  if (at == std::string::npos) return "";
  at += start.size();
  return plan.out.substr(at, plan.out.find("\\src\\common\\ /S", at) - at);
}

constexpr long kSizeLimit = 200000;  // beyond every file of the sample package

struct LimitCase {
  const char* what;
  bool standalone;
  bool existing;  // made once first (without the limit), then forced: all it
                  // makes replaces a file, and nothing is removed
  void (*prepare)(const ScratchPackage&);
  std::string err;  // {root} for the root as the run names it
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.what; }

const std::string kFull = "There is not enough space on the disk.\n";

// A template whose rewrite grows past the limit, with the long name below.
void growing_rewrite(const ScratchPackage& scratch) {
  std::string bytes = read_file(scratch.build() / "bf" / ".cproject");
  for (int i = 0; i < 6000; ++i) bytes += "_template_\r\n";
  write_file(scratch.build() / "bf" / ".cproject", bytes);
}
const std::string kLongName(40, 'n');

void large_main_source(const ScratchPackage& scratch) {
  write_file(scratch.build() / "project.c", std::string(kSizeLimit + 1, 'x'));
}

void large_shared_file(const ScratchPackage& scratch) {
  write_file(scratch.src() / "drivers" / "big.bin", std::string(kSizeLimit + 1, 'x'));
}

// Enough shared files that the record of a forced run, a line for each,
// grows past the limit.
void records_past_the_limit(const ScratchPackage& scratch) { add_shared_files(scratch, 3000); }

const LimitCase kLimitCases[] = {
    {"a rewrite", false, false, growing_rewrite,
     "Impossible to write '..\\build\\bf\\projects\\" + kLongName + "\\.cproject'\n"},
    {"a copy", false, false, large_main_source,
     kFull + "Impossible to copy '..\\src\\projects\\" + kLongName + "\\" + kLongName + ".c'\n"},
    {"a shared copy", true, false, large_shared_file,
     "Insufficient disk space\nImpossible to copy 'drivers' subfolder\n"},
    {"the record", true, true, records_past_the_limit,
     "A subdirectory or file {root}\\src\\projects\\" + kLongName + " already exists.\n" + kFull +
         "Impossible to copy '{root}\\src\\drivers'\n"},
};

class FileSizeLimitTest : public ::testing::TestWithParam<LimitCase> {};

// A write beyond the file-size limit fails as on a full disk: the message
// (a rewrite's may name the reason on the line after its own), status 1,
// no signal, and the run undone.
TEST_P(FileSizeLimitTest, IsAFullDiskAndTheRunIsUndone) {
  const LimitCase& c = GetParam();
  if (std::system("command -v prlimit >/dev/null") != 0)
    GTEST_SKIP() << "needs prlimit (Debian package util-linux)";
  ScratchPackage scratch;
  c.prepare(scratch);
  std::vector<std::string> options = {"--template", "bf", "--name", kLongName};
  if (c.standalone)
    options.insert(options.end(), {"--standalone", (scratch.folder() / "made" / "root").string()});
  if (c.existing) {
    ASSERT_EQ(run_makeproject_options(scratch.build(), options).status, 0);
    options.push_back("--force");
  }
  const std::string err = replace_all(c.err, "{root}", root_as_named(scratch.build(), options)) +
                          (c.existing ? "" : kRemoved);
  const Tree before = read_tree(scratch.folder());
  ChildRequest request = makeproject_run(scratch.build(), "");
  request.input_kind = ChildInput::closed;
  request.arguments = {"prlimit", "--fsize=" + std::to_string(kSizeLimit),
                       makeproject_binary().string()};
  request.arguments.insert(request.arguments.end(), options.begin(), options.end());
  RunResult result = run_child(request);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  const std::string got = without_copy_detail(result.err);
  const std::string written = "Impossible to write '";
  if (err.compare(0, written.size(), written) == 0 && got != err) {
    std::size_t line_end = err.find('\n') + 1;
    EXPECT_EQ(got, err.substr(0, line_end) + kFull + err.substr(line_end));
  } else {
    EXPECT_EQ(got, err);
  }
  EXPECT_EQ(differences(before, read_tree(scratch.folder())), "");
}

INSTANTIATE_TEST_SUITE_P(Writes, FileSizeLimitTest, ::testing::ValuesIn(kLimitCases),
                         case_name<LimitCase>);

// --- A root typed through a missing folder and ".." ------------------------------------

// ".../out/a/../b/r" with out/a missing: the run makes out/a to reach
// out/b, and a failure later leaves nothing, through the dialogue and with
// options; a killed run's leftovers are cleared whole by the next run,
// which fails the same way, or makes the project.
TEST(SharedRootTest, ARootThroughAMissingFolderAndDotDotIsUndoneWhole) {
  ScratchPackage scratch;
  ScratchPackage reference;
  auto typed = [](const ScratchPackage& s) { return s.folder().string() + "/out/a/../b/r"; };
  const std::vector<std::string> options = {"--template", "bf",           "--name",
                                            "p",          "--standalone", typed(scratch)};
  RunResult made = run_makeproject_options(
      reference.build(), {"--template", "bf", "--name", "p", "--standalone", typed(reference)});
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path cproject = scratch.build() / "bf" / ".cproject";
  const std::string cproject_bytes = read_file(cproject);
  fs::remove(cproject);  // its copy fails
  const Tree before = read_tree(scratch.folder());
  RunResult list = run_makeproject_options(scratch.build(), {"--list"});
  const std::string answers =
      std::to_string(menu_number(list.out, "bf")) + "\n2\n" + typed(scratch) + "\np\n";
  for (bool dialogue : {false, true}) {
    SCOPED_TRACE(dialogue ? "the dialogue" : "options");
    RunResult failed = dialogue ? run_makeproject(scratch.build(), answers)
                                : run_makeproject_options(scratch.build(), options);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(differences(before, read_tree(scratch.folder())), "");
  }
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "killed, then a run that fails" : "killed, then a run that makes it");
    write_file(cproject, cproject_bytes);
    ChildRequest request = makeproject_run(scratch.build(), "");
    request.input_kind = ChildInput::closed;
    request.arguments = {"env", "MAKEPROJECT_TEST_HOOK_INTERRUPT=8:KILL",
                         makeproject_binary().string()};
    request.arguments.insert(request.arguments.end(), options.begin(), options.end());
    ASSERT_EQ(run_child(request).signal, SIGKILL);
    if (fails) fs::remove(cproject);
    RunResult next = run_makeproject_options(scratch.build(), options);
    EXPECT_EQ(next.status, fails ? 1 : 0) << next.err;
    if (fails) {
      EXPECT_EQ(differences(before, read_tree(scratch.folder())), "");
    }
  }
  EXPECT_EQ(differences(read_tree(reference.folder()), read_tree(scratch.folder())), "");
  EXPECT_EQ(stray_names(scratch.folder()), std::vector<std::string>());
}

}  // namespace
