// What a run must never do to a user's work: make a standalone project
// inside the package it is made from, carry the package's earlier projects
// into a new one, or stop half-way because its console went away. Each
// case runs the real program in a scratch package and compares the message,
// the status and the whole tree.
#include <gtest/gtest.h>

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

}  // namespace
