// What a run must never do to a user's work: make a standalone project
// inside the package it is made from, carry the package's earlier projects
// into a new one, stop half-way because its console went away, or start
// in a package it cannot write. Each
// case runs the real program in a scratch package and compares the message,
// the status and the whole tree.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "test_support.h"

namespace {

const std::string kIarToName = banner() + "Select toolchain:\n[ 1] IAR EWARM (iar)\n>" +
                               kIarDebuggerMenu + kDeviceAndOption + "Enter project path:\n>" +
                               "Enter project name:\n>";

// A standalone root that is the package, or lies anywhere inside it, would
// leave the new project among the package's own sources: refused before
// anything is made, whether typed in the Windows form, as a POSIX path, in
// other letter case, or through a symbolic link.
TEST(SafetyTest, StandaloneRootInsideThePackageIsRefused) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"iar"});
  fs::create_directory_symlink(scratch.src() / "common", scratch.folder() / "link");
  std::string package = scratch.package().string();
  std::string upper_package = package;
  for (char& c : upper_package)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::string roots[] = {
      drive_path(scratch.package()),
      package + "/",
      package + "/src/common/newpkg",
      drive_path(scratch.build() / "iar" / "projects" / "deeper" / "pkg"),
      upper_package + "/SRC/new",
      package + "/build/../src/x",
      (scratch.folder() / "link" / "inner").string(),
  };
  Tree before = read_tree(scratch.folder());
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    RunResult result = run_makeproject(scratch.build(), "1\n1\n2\n" + root + "\np\n");
    EXPECT_EQ(result.out, kIarToName);
    EXPECT_EQ(result.err, "Wrong project path and name '" + lower_ascii(root) + "' \n");
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(read_tree(scratch.folder()), before);
  // Beside the package, under a name that only begins like it, is fine.
  RunResult beside = run_makeproject(scratch.build(), "1\n1\n2\n" + package + "x\np\n");
  EXPECT_EQ(beside.status, 0) << beside.err;
}

// Roots that name no real place on Windows are refused on every host.
TEST(SafetyTest, StandaloneRootsThatNameNoRealPlaceAreRefused) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"iar"});
  std::string base = scratch.folder().string();
  const std::string roots[] = {
      "C:work\\proj",          base + "/con/p",     base + "/Aux.txt/p", base + "/nul.x",
      base + "/COM\xc2\xb9/p", base + "/conout$/p", base + "/r./x",
  };
  Tree before = read_tree(scratch.folder());
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    RunResult result = run_makeproject(scratch.build(), "1\n1\n2\n" + root + "\np\n");
    EXPECT_EQ(result.err, "Wrong project path and name '" + lower_ascii(root) + "' \n");
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(read_tree(scratch.folder()), before);
}

// A standalone CrossWorks project gets the template without its projects
// folder, where the package keeps the projects made in it before.
TEST(SafetyTest, StandaloneCrossWorksProjectLeavesThePackagesProjects) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"xw"});
  ASSERT_EQ(run_makeproject(scratch.build(), "1\n1\nold\n").status, 0);
  fs::path root = scratch.folder() / "new";
  RunResult result = run_makeproject(scratch.build(), "1\n2\n" + root.string() + "\np\n");
  EXPECT_EQ(result.status, 0) << result.err;
  fs::path project = root / "build" / "xw" / "projects" / "p";
  EXPECT_TRUE(fs::exists(project / "project.hzp"));
  EXPECT_TRUE(fs::exists(project / "startup"));
  EXPECT_FALSE(fs::exists(project / "projects"));
}

// A console that goes away (a closed pipe) or cannot take more (a full
// device) cuts nothing: the whole project is made, and the run ends with
// the message and status 1.
TEST(SafetyTest, LostStandardOutputCutsNothing) {
  for (bool pipe_closed : {true, false}) {
    SCOPED_TRACE(pipe_closed ? "closed pipe" : "full device");
    if (!pipe_closed && !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ScratchPackage scratch;
    keep_only_templates(scratch, {"iar_freertos"});
    for (int i = 0; i < 200; ++i)
      write_file(scratch.src() / "common" / ("extra" + std::to_string(i) + ".c"), "x\r\n");
    fs::path root = scratch.folder() / "new";
    std::string input = "1\n1\n2\n" + root.string() + "\np\n";
    ChildRequest request = makeproject_run(scratch.build(), input);
    request.output = pipe_closed ? ChildOutput::closed_pipe : ChildOutput::full_device;
    RunResult result = run_child(request);
    EXPECT_EQ(result.err, "Impossible to write standard output\n");
    EXPECT_EQ(result.status, 1);

    ScratchPackage reference;
    keep_only_templates(reference, {"iar_freertos"});
    for (int i = 0; i < 200; ++i)
      write_file(reference.src() / "common" / ("extra" + std::to_string(i) + ".c"), "x\r\n");
    fs::path reference_root = reference.folder() / "new";
    ASSERT_EQ(
        run_makeproject(reference.build(), "1\n1\n2\n" + reference_root.string() + "\np\n").status,
        0);
    EXPECT_EQ(read_tree(root), read_tree(reference_root));
  }
}

// Makes a folder read-only until the end of the scope: as root, whom
// permission bits do not stop, by a read-only bind mount of the folder over
// itself; otherwise by taking the write bits of the folder and everything
// in it (ScratchFolder gives them back). unavailable() says why neither
// could be done.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    if (geteuid() != 0) {
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
      fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
      return;
    }
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      unavailable_ = std::string("as root a read-only bind mount is needed, and mount failed: ") +
                     std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      unavailable_ = std::string("the bind mount could not be made read-only: ") +
                     std::strerror(errno);
  }
  ~ReadOnlyFolder() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  const std::string& unavailable() const { return unavailable_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  std::string unavailable_;
};

// An installed package is read-only: a run there is refused before its
// first command, naming the package root, in the dialogue and with options,
// a dry run alike. A standalone project made from it elsewhere only reads
// it; one whose root lies below a read-only folder is refused in the same
// way, naming that folder, the nearest that exists.
TEST(SafetyTest, PackageRootThatCannotBeWrittenIsRefused) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"iar"});
  ScratchFolder locked;
  Tree before = read_tree(scratch.folder());
  ReadOnlyFolder read_only(scratch.package());
  if (!read_only.unavailable().empty()) GTEST_SKIP() << read_only.unavailable();
  ReadOnlyFolder locked_read_only(locked.path());
  if (!locked_read_only.unavailable().empty()) GTEST_SKIP() << locked_read_only.unavailable();

  const std::string message =
      "Package root not writable '" + fs::canonical(scratch.package()).string() + "'\n";
  RunResult asked = run_makeproject(scratch.build(), "1\n1\n1\nBlinky\n");
  EXPECT_EQ(asked.out, banner() + "Select toolchain:\n[ 1] IAR EWARM (iar)\n>" + kIarDebuggerMenu +
                           kDeviceAndOption + "Enter project name:\n>");
  EXPECT_EQ(asked.err, message);
  EXPECT_EQ(asked.status, 1);
  for (bool dry_run : {false, true}) {
    std::vector<std::string> options = {"--template", "iar", "--name", "Blinky"};
    if (dry_run) options.push_back("--dry-run");
    RunResult scripted = run_makeproject_options(scratch.build(), options);
    EXPECT_EQ(scripted.out, "");
    EXPECT_EQ(scripted.err, message);
    EXPECT_EQ(scripted.status, 1);
  }
  RunResult below = run_makeproject_options(
      scratch.build(), {"--template", "iar", "--name", "Blinky", "--standalone",
                        (locked.path() / "Work" / "NewPkg").string()});
  EXPECT_EQ(below.err,
            "Package root not writable '" + fs::canonical(locked.path()).string() + "'\n");
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(read_tree(scratch.folder()), before);

  ScratchFolder elsewhere;
  RunResult standalone = run_makeproject_options(
      scratch.build(), {"--template", "iar", "--name", "Blinky", "--standalone",
                        (elsewhere.path() / "NewPkg").string()});
  EXPECT_EQ(standalone.status, 0) << standalone.err;
  EXPECT_TRUE(fs::exists(elsewhere.path() / "newpkg" / "src" / "projects" / "Blinky" / "Blinky.c"));
}

}  // namespace
