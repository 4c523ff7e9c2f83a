// What a run must never do to a user's work: make a standalone project
// inside the package it is made from, carry the package's earlier projects
// into a new one, stop half-way because its console went away, or start
// in a package it cannot write. Each
// case runs the real program in a scratch package and compares the message,
// the status and the whole tree.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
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
// other letter case, or through a symbolic link. The message names the
// typed path as POSIX names it.
TEST(SafetyTest, StandaloneRootInsideThePackageIsRefused) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"iar"});
  fs::create_directory_symlink(scratch.src() / "common", scratch.folder() / "link");
  std::string package = scratch.package().string();
  std::string upper_package = package;
  for (char& c : upper_package)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::string deeper = (scratch.build() / "iar" / "projects" / "deeper" / "pkg").string();
  const std::pair<std::string, std::string> roots[] = {
      {drive_path(scratch.package()), package},
      {package + "/", package + "/"},  // no root named after the separator
      {package + "/src/common/newpkg", package + "/src/common/newpkg"},
      {drive_path(deeper), deeper},
      {upper_package + "/SRC/new", upper_package + "/SRC/new"},
      {package + "/build/../src/x", package + "/build/../src/x"},
      {(scratch.folder() / "link" / "inner").string(),
       (scratch.folder() / "link" / "inner").string()},
  };
  Tree before = read_tree(scratch.folder());
  for (const auto& [root, shown] : roots) {
    SCOPED_TRACE(root);
    RunResult result = run_makeproject(scratch.build(), "1\n1\n2\n" + root + "\np\n");
    EXPECT_EQ(result.out, kIarToName);
    EXPECT_EQ(result.err, "Wrong project path and name '" + shown + "' \n");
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
    // Only the drive-relative one does not begin at a root.
    const std::string reason = root.rfind("C:work", 0) == 0 ? kNotAbsolute : "";
    EXPECT_EQ(result.err, "Wrong project path and name '" + root + "' \n" + reason);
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

// A package is something users download: a link in it whose target lies
// outside it would carry what lies there (a user's ~/.ssh) into a project
// that the user then shares. Wherever a run meets such a link (on the way
// to a template file, a template folder or a subfolder copied whole, an
// application source, a shared folder, or below one), it ends with the
// link and the way out: refused before the first command where the link
// lies on the way of a step's own source, undone where a copy meets it
// below its source. Nothing of the run is left. With --follow-links the
// link's target is copied as it is.
TEST(SafetyTest, LinksThatLeadOutOfThePackageEndTheRun) {
  struct Case {
    const char* tpl;
    const char* link;    // below the package: made a link to a copy of it outside
    const char* shown;   // the link as the message names it
    bool during_copy;    // met by a copy under way, which is undone
    const char* copied;  // below the standalone root: a file the followed link brings
  };
  const Case cases[] = {
      {"iar", "build/iar/project.ewp", "iar/project.ewp", false,
       "build/iar/projects/p/project.ewp"},
      {"iar", "build/iar", "iar", false, "build/iar/projects/p/project.eww"},
      {"bf", "build/bf/Settings", "bf/Settings", false,
       "build/bf/projects/p/Settings/Debugger/p_FLASH_Pyxlink.launch"},
      {"xw", "build/xw/startup", "xw/startup", false, "build/xw/projects/p/startup/vectors.c"},
      {"iar", "build/appconfig.h", "appconfig.h", false, "src/projects/p/appconfig.h"},
      {"bf_freertos", "src/freertos", "../src/freertos", false, "src/freertos/kernel.c"},
      {"bf", "src/drivers/uart", "../src/drivers/uart", true, "src/drivers/uart/qnv_uart.c"},
      {"bf", "src/common/qnv_types.h", "../src/common/qnv_types.h", true, "src/common/qnv_types.h"},
  };
  const std::string way_out =
      "Copy the package with its links resolved, or run makeproject again with --follow-links.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    ScratchPackage scratch;
    keep_only_templates(scratch, {c.tpl});
    const fs::path link = scratch.package() / c.link;
    const fs::path outside = scratch.folder() / "outside" / link.filename();
    fs::create_directories(outside.parent_path());
    fs::rename(link, outside);
    fs::create_symlink(outside, link);
    const fs::path root = scratch.folder() / "r";
    const std::vector<std::string> options = {"--template", c.tpl,          "--name",
                                              "p",          "--standalone", root.string()};
    const Tree before = read_tree(scratch.folder());
    RunResult refused = run_makeproject_options(scratch.build(), options);
    EXPECT_EQ(refused.err, "Link leads outside the package '" + std::string(c.shown) + "'\n" +
                               way_out + (c.during_copy ? kRemoved : ""));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(read_tree(scratch.folder()), before);

    std::vector<std::string> following = options;
    following.push_back("--follow-links");
    RunResult followed = run_makeproject_options(scratch.build(), following);
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_EQ(fs::symlink_status(root / c.copied).type(), fs::file_type::regular);
  }
}

// A link whose target lies inside the package is copied as what it leads
// to, in both project options.
TEST(SafetyTest, LinksInsideThePackageAreCopiedAsTheirTargets) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"bf"});
  fs::rename(scratch.src() / "drivers" / "uart", scratch.src() / "uart_shared");
  fs::create_directory_symlink("../uart_shared", scratch.src() / "drivers" / "uart");
  fs::rename(scratch.build() / "bf" / ".cproject", scratch.package() / "bf.cproject");
  fs::create_symlink("../../bf.cproject", scratch.build() / "bf" / ".cproject");
  const fs::path root = scratch.folder() / "r";
  for (bool standalone : {false, true}) {
    std::vector<std::string> options = {"--template", "bf", "--name", "p"};
    if (standalone) options.insert(options.end(), {"--standalone", root.string()});
    RunResult made = run_makeproject_options(scratch.build(), options);
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.status, 0);
  }
  const fs::path uart = root / "src" / "drivers" / "uart" / "qnv_uart.c";
  EXPECT_EQ(fs::symlink_status(uart).type(), fs::file_type::regular);
  EXPECT_EQ(read_file(uart), read_file(scratch.src() / "uart_shared" / "qnv_uart.c"));
  for (const fs::path& project :
       {scratch.build() / "bf" / "projects" / "p", root / "build" / "bf" / "projects" / "p"})
    EXPECT_EQ(fs::symlink_status(project / ".cproject").type(), fs::file_type::regular);
}

// A link that leads back into a folder on its own way would be copied
// without end (two links to "." grow the copy exponentially until the disk
// is full): the run ends with the link, undone, also with --follow-links.
TEST(SafetyTest, LinkLoopsEndTheRunAlsoWhenLinksAreFollowed) {
  struct Case {
    const char* tpl;
    std::vector<std::pair<const char*, const char*>> links;  // below the package, and targets
    std::vector<std::string> shown;                          // the link as the message names it: of
                                     // several, the one first in the listing
    bool standalone;
  };
  const Case cases[] = {
      {"bf", {{"src/common/loop", ".."}}, {"../src/common/loop"}, true},
      {"bf", {{"src/drivers/uart/a", "."}}, {"../src/drivers/uart/a"}, true},
      {"bf",
       {{"src/quorlink/x.h", "y.h"}, {"src/quorlink/y.h", "x.h"}},
       {"../src/quorlink/x.h", "../src/quorlink/y.h"},
       true},
      {"xw", {{"build/xw/startup/thumb/again", "../.."}}, {"xw/startup/thumb/again"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links.front().first);
    ScratchPackage scratch;
    keep_only_templates(scratch, {c.tpl});
    for (const auto& [link, target] : c.links) fs::create_symlink(target, scratch.package() / link);
    const Tree before = read_tree(scratch.folder());
    for (bool follow : {false, true}) {
      std::vector<std::string> options = {"--template", c.tpl, "--name", "p"};
      if (c.standalone)
        options.insert(options.end(), {"--standalone", (scratch.folder() / "r").string()});
      if (follow) options.push_back("--follow-links");
      RunResult result = run_makeproject_options(scratch.build(), options);
      std::vector<std::string> expected;
      for (const std::string& shown : c.shown)
        expected.push_back("Link loop '" + shown + "'\n" + kRemoved);
      EXPECT_NE(std::find(expected.begin(), expected.end(), result.err), expected.end())
          << result.err;
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(read_tree(scratch.folder()), before);
    }
  }
}

// Makes a folder read-only until the end of the scope: as root, whom
// permission bits do not stop, by a read-only bind mount of the folder over
// itself; otherwise by taking the write bits of the folder and of every
// folder in it (ScratchFolder gives them back), so that nothing can be made
// or removed there. Its files keep their modes: a read-only file is a case
// of its own. unavailable() says why neither could be done.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    if (geteuid() != 0) {
      const fs::perms write =
          fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_directory()) fs::permissions(entry.path(), write, fs::perm_options::remove);
      fs::permissions(folder, write, fs::perm_options::remove);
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
  EXPECT_TRUE(fs::exists(elsewhere.path() / "NewPkg" / "src" / "projects" / "Blinky" / "Blinky.c"));
}

}  // namespace
