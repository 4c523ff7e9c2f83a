// What is already on disk where a run goes: links that lead into the
// package or nowhere, a folder where a copy's file would be, and a
// standalone root that holds files already. The real program runs in
// scratch packages; every case compares its output, its status and the
// whole scratch tree, links shown as links, with what it should be.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using Arguments = std::vector<std::string>;

const std::string kIarToName = banner() + "Select toolchain:\n[ 1] IAR EWARM (iar)\n>" +
                               kIarDebuggerMenu + kDeviceAndOption;
const std::string kPathPrompt = "Enter project path:\n>";
const std::string kNamePrompt = "Enter project name:\n>";

// Every file below `folder` without following a link: a link is
// "-> <target>".
Tree tree_with_links(const fs::path& folder) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    std::string relative = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink())
      tree[relative] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory() && fs::is_empty(it->path()))
      tree[relative + "/"] = "";
    else if (!it->is_directory())
      tree[relative] = read_file(it->path());
  }
  return tree;
}

// Runs makeproject with options, standard input on a pipe it must not read.
RunResult run_with(const fs::path& folder, const Arguments& arguments) {
  ChildRequest request = makeproject_run(folder, "y\n");
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.input_kind = ChildInput::piped;
  RunResult result = run_child(request);
  EXPECT_EQ(result.unread, "y\n") << "the program read its standard input";
  return result;
}

class ExistingPathsTest : public ::testing::Test {
 protected:
  void SetUp() override { keep_only_templates(scratch_, {"iar"}); }
  ScratchPackage scratch_;
};

// A link at the project folder, to nothing or to a folder elsewhere, is a
// project that exists: the run would write through it. A forced run
// refuses a link to nothing too.
TEST_F(ExistingPathsTest, LinkAtTheProjectFolderIsAnExistingProject) {
  fs::path projects = scratch_.build() / "iar" / "projects";
  fs::create_directories(projects);
  const std::string folder = "..\\build\\iar\\projects\\p";
  const std::string refusal = "Project already exists '" + folder + "'\n" + kWayOut;
  for (bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "a link to nothing" : "a link to a folder");
    fs::path target = scratch_.folder() / "nowhere";
    if (!dangling) fs::create_directory(target);
    fs::create_directory_symlink(target, projects / "p");
    Tree before = tree_with_links(scratch_.folder());

    RunResult dialogue = run_makeproject(scratch_.build(), "1\n1\n1\np\ny\n");
    EXPECT_EQ(dialogue.out, kIarToName + kNamePrompt);
    EXPECT_EQ(dialogue.err, refusal);
    EXPECT_EQ(dialogue.status, 1);
    RunResult options = run_with(scratch_.build(), {"--template", "iar", "--name", "p"});
    EXPECT_EQ(options.out, "");
    EXPECT_EQ(options.err, refusal);
    EXPECT_EQ(options.status, 1);
    if (dangling) {
      RunResult forced = run_with(scratch_.build(), {"--template", "iar", "--name", "p", "--force"});
      EXPECT_EQ(forced.out, "");
      EXPECT_EQ(forced.err, refusal);
      EXPECT_EQ(forced.status, 1);
    }
    EXPECT_EQ(tree_with_links(scratch_.folder()), before);
    fs::remove(projects / "p");
    fs::remove(target);
  }
}

// A standalone root that the system would resolve into the package, through
// links the typed path does not show: refused before anything is made.
TEST_F(ExistingPathsTest, RootsThatLinksLeadIntoThePackageAreRefused) {
  fs::path out = scratch_.folder() / "out";
  fs::create_directory(out);
  fs::create_directory_symlink(scratch_.src(), out / "lnk");
  fs::create_directory_symlink(scratch_.src() / "new", out / "dl");
  fs::create_directory_symlink("../package/src/common", out / "rel");
  fs::create_directory_symlink("dl", out / "chain");
  const char* const roots[] = {
      "nope/../lnk/x",         // a missing folder, "..", then a link into the package
      "nope/more/../../lnk/x", // two of them
      "dl/x",                  // a link to nothing in the package
      "chain/x",               // a link to that link
      "rel/deeper/x",          // a relative link into the package
      "lnk/../x",              // ".." after a link leaves its target
  };
  Tree before = tree_with_links(scratch_.folder());
  for (const char* root : roots) {
    SCOPED_TRACE(root);
    std::string path = (out / root).string();
    std::string refusal = "Wrong project path and name '" + lower_ascii(path) + "' \n";
    RunResult dialogue = run_makeproject(scratch_.build(), "1\n1\n2\n" + path + "\np\n");
    EXPECT_EQ(dialogue.out, kIarToName + kPathPrompt + kNamePrompt);
    EXPECT_EQ(dialogue.err, refusal);
    EXPECT_EQ(dialogue.status, 1);
    RunResult options =
        run_with(scratch_.build(), {"--template", "iar", "--name", "p", "--standalone", path});
    EXPECT_EQ(options.err, refusal);
    EXPECT_EQ(options.status, 1);
    EXPECT_EQ(tree_with_links(scratch_.folder()), before);
  }

  // Links that lead out of the package are roots like any other.
  fs::create_directory(scratch_.folder() / "elsewhere");
  fs::create_directory_symlink(scratch_.folder() / "elsewhere", out / "away");
  RunResult made = run_with(scratch_.build(), {"--template", "iar", "--name", "p", "--standalone",
                                               (out / "nope/../away/x").string()});
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(made.status, 0);
  EXPECT_TRUE(fs::is_regular_file(scratch_.folder() / "elsewhere/x/src/projects/p/p.c"));
}

}  // namespace
