// What is already on disk where a run goes: links that lead into the
// package or nowhere, a folder where a copy's file would be, and a
// standalone root that holds files already. The real program runs in
// scratch packages; every case compares its output, its status and the
// whole scratch tree, links shown as links, with what it should be.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using Arguments = std::vector<std::string>;

const std::string kIarToName =
    banner() + "Select toolchain:\n[ 1] IAR EWARM (iar)\n>" + kIarDebuggerMenu + kDeviceAndOption;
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
  const std::string folder = "../build/iar/projects/p";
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
      RunResult forced =
          run_with(scratch_.build(), {"--template", "iar", "--name", "p", "--force"});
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
      "nope/../lnk/x",          // a missing folder, "..", then a link into the package
      "nope/more/../../lnk/x",  // two of them
      "dl/x",                   // a link to nothing in the package
      "chain/x",                // a link to that link
      "rel/deeper/x",           // a relative link into the package
      "lnk/../x",               // ".." after a link leaves its target
  };
  Tree before = tree_with_links(scratch_.folder());
  for (const char* root : roots) {
    SCOPED_TRACE(root);
    std::string path = (out / root).string();
    std::string refusal = "Wrong project path and name '" + path + "' \n";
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

namespace {

// A folder where the main source would be: COPY puts the file into it, in
// the dialogue and with options alike; a file of that name already in the
// folder is what the dialogue asks about and an unattended run keeps.
TEST(ExistingPathsCopyTest, FolderAtTheMainSourceTakesTheCopyAsInTheDialogue) {
  for (bool file_in_folder : {false, true}) {
    SCOPED_TRACE(file_in_folder ? "project.c in the folder already" : "an empty folder");
    auto prepared = [&](const ScratchPackage& scratch) {
      keep_only_templates(scratch, {"iar"});
      fs::path folder = scratch.src() / "projects" / "p" / "p.c";
      fs::create_directories(folder);
      if (file_in_folder) write_file(folder / "project.c", "mine\r\n");
    };
    ScratchPackage dialogue_scratch;
    prepared(dialogue_scratch);
    RunResult dialogue = run_makeproject(dialogue_scratch.build(), "1\n1\n1\np\nn\n");
    EXPECT_EQ(dialogue.status, 0) << dialogue.err;
    const std::string question = "Overwrite ..\\src\\projects\\p\\p.c\\project.c? (Yes/No/All): ";
    EXPECT_EQ(dialogue.out.find(question) != std::string::npos, file_in_folder) << dialogue.out;

    ScratchPackage options_scratch;
    prepared(options_scratch);
    RunResult plan =
        run_with(options_scratch.build(), {"--template", "iar", "--name", "p", "--dry-run"});
    const std::string line = file_in_folder ? "\nKEEP ..\\src\\projects\\p\\p.c\\project.c\n"
                                            : "\nCOPY project.c ..\\src\\projects\\p\\p.c /-Y\n";
    EXPECT_NE(plan.out.find(line), std::string::npos) << plan.out;
    RunResult options = run_with(options_scratch.build(), {"--template", "iar", "--name", "p"});
    EXPECT_EQ(options.status, 0) << options.err;
    EXPECT_EQ(read_tree(options_scratch.folder()), read_tree(dialogue_scratch.folder()));
    EXPECT_EQ(read_file(options_scratch.src() / "projects/p/p.c/project.c"),
              file_in_folder ? "mine\r\n" : read_file(options_scratch.build() / "project.c"));
  }
}

// A second standalone project in a root that holds the first one, whose
// shared driver source the user has edited and whose uart folder the user
// has removed. The other shared files the second project copies hold the
// package's bytes: they are left as they are without a question.
class ExistingRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_only_templates(scratch_, {"iar", "at"});
    root_ = scratch_.folder() / "root";
    ASSERT_EQ(run_with(scratch_.build(),
                       {"--template", "iar", "--name", "first", "--standalone", root_.string()})
                  .status,
              0);
    edited_ = root_ / "src" / "drivers" / "qnv_gpio.c";
    write_file(edited_, "edited\r\n");
    fs::remove_all(root_ / "src" / "drivers" / "uart");
  }
  // The shared files that the second project copies and the first made,
  // but the edited one.
  static std::vector<std::string> same_files() {
    return {"common\\qnv_assert.c",   "common\\qnv_assert.h", "common\\qnv_semihost.c",
            "common\\qnv_semihost.h", "common\\qnv_types.h",  "drivers\\qnv_gpio.h",
            "quorlink\\quorlink.c",   "quorlink\\quorlink.h"};
  }
  Arguments second() const {
    return {"--template", "at", "--name", "second", "--standalone", root_.string()};
  }
  // A question of the run about a file below the root's src folder.
  std::string question(const std::string& file) const {
    return "Overwrite " + root_.string() + "\\src\\" + file + " (Yes/No/All)? ";
  }
  // What the dialogue prints after the name's prompt when `asked` are the
  // run's questions: the template's files and the application sources
  // copied, the questions, then the copies of the folders the root lacks.
  std::string after_the_name(const std::string& asked) const {
    std::string out;
    for (int copy = 0; copy < 9; ++copy) out += kCopied;
    return out + asked +
           xcopy_lines("..\\src\\drivers\\uart", scratch_.src() / "drivers" / "uart", true) +
           "2 File(s) copied\n" +
           xcopy_lines("..\\src\\toolchain\\at", scratch_.src() / "toolchain" / "at", true) +
           "4 File(s) copied\n" +
           made_line((root_ / "build/at/projects/second").string(),
                     (root_ / "src/projects/second").string());
  }
  // The root as the second project should leave it: the first project's
  // tree, the second's folders, and uart copied again.
  void expect_made() {
    EXPECT_EQ(read_file(root_ / "src/drivers/uart/qnv_uart.c"),
              read_file(scratch_.src() / "drivers/uart/qnv_uart.c"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "src/projects/second/second.c"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "src/toolchain/at/startup_qnvxxr.S"));
  }

  const std::string kAtToName = banner() +
                                "Select toolchain:\n[ 1] IAR EWARM (iar)\n"
                                "[ 2] Atollic TrueStudio (at)\n>" +
                                kDeviceAndOption + kPathPrompt + kNamePrompt;
  ScratchPackage scratch_;
  fs::path root_;
  fs::path edited_;
};

// One question, about the edited file alone; No keeps it.
TEST_F(ExistingRootTest, TheDialogueAsksAndKeepsOnNo) {
  RunResult result = run_makeproject(scratch_.build(), "2\n2\n" + root_.string() + "\nsecond\nn\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kAtToName + after_the_name(question("drivers\\qnv_gpio.c")));
  EXPECT_EQ(read_file(edited_), "edited\r\n");
  expect_made();
}

// All answers for the rest of its subfolder's copy, and for no other: of
// two edited drivers files only the first is asked about, while an edited
// file of the common folder before them has a question of its own.
TEST_F(ExistingRootTest, AllAnswersForTheRestOfItsSubfolder) {
  const fs::path header = root_ / "src" / "drivers" / "qnv_gpio.h";
  const fs::path common = root_ / "src" / "common" / "qnv_assert.c";
  write_file(header, "edited\r\n");
  write_file(common, "edited\r\n");
  // The drivers file XCOPY lists first is the one asked about.
  std::string first_driver;
  for (const auto& entry : fs::directory_iterator(scratch_.src() / "drivers"))
    if (first_driver.empty() && entry.is_regular_file())
      first_driver = entry.path().filename().string();
  RunResult result =
      run_makeproject(scratch_.build(), "2\n2\n" + root_.string() + "\nsecond\nn\na\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            kAtToName + after_the_name(question("common\\qnv_assert.c") +
                                       question("drivers\\" + first_driver) + kCopied + kCopied));
  EXPECT_EQ(read_file(common), "edited\r\n");
  EXPECT_EQ(read_file(header), read_file(scratch_.src() / "drivers/qnv_gpio.h"));
  EXPECT_EQ(read_file(edited_), read_file(scratch_.src() / "drivers/qnv_gpio.c"));
  expect_made();
}

// A dry run lists each file left as it is and the one kept; the run keeps
// the edit and asks nothing.
TEST_F(ExistingRootTest, AnUnattendedRunKeepsEveryExistingFile) {
  RunResult plan = run_with(scratch_.build(), [&] {
    Arguments dry = second();
    dry.push_back("--dry-run");
    return dry;
  }());
  std::string lowered = root_.string();
  for (const std::string& file : same_files())
    EXPECT_NE(plan.out.find("\nSAME " + lowered + "\\src\\" + file + "\n"), std::string::npos)
        << file;
  EXPECT_NE(plan.out.find("\nKEEP " + lowered + "\\src\\drivers\\qnv_gpio.c\n"), std::string::npos)
      << plan.out;
  EXPECT_NE(plan.out.find("\nXCOPY ..\\src\\drivers\\uart\\*.* " + lowered +
                          "\\src\\drivers\\uart\\ /S /-Y\n"),
            std::string::npos)
      << plan.out;
  RunResult result = run_with(scratch_.build(), second());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find("Overwrite"), std::string::npos) << result.out;
  EXPECT_EQ(read_file(edited_), "edited\r\n");
  expect_made();
}

// On POSIX a standalone root is taken exactly as typed: "Board" beside an
// existing "board" is a folder of its own, left to the other untouched. The
// command lines keep the path as typed; the lines for the user name the
// folders as they are on disk, with "/" between them.
TEST(ExistingRootCaseTest, ARootTypedInOtherLetterCaseIsAnotherFolder) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"iar"});
  const fs::path lower = scratch.folder() / "board";
  ASSERT_EQ(run_with(scratch.build(),
                     {"--template", "iar", "--name", "first", "--standalone", lower.string()})
                .status,
            0);
  const Tree first = read_tree(lower);

  const fs::path mixed = scratch.folder() / "Board";
  RunResult made = run_makeproject(scratch.build(), "1\n1\n2\n" + mixed.string() + "\nSecond\n");
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(made.status, 0);
  const std::string last = made_line((mixed / "build/iar/projects/Second").string(),
                                     (mixed / "src/projects/Second").string());
  ASSERT_GE(made.out.size(), last.size());
  EXPECT_EQ(made.out.substr(made.out.size() - last.size()), last);
  EXPECT_TRUE(fs::is_regular_file(mixed / "src/projects/Second/Second.c"));
  EXPECT_EQ(read_tree(lower), first);

  const std::string typed = drive_path(mixed);
  RunResult plan = run_with(scratch.build(), {"--template", "iar", "--name", "Third",
                                              "--standalone", typed, "--dry-run"});
  EXPECT_EQ(plan.out.rfind("MD " + typed + "\\build\\iar\\projects\\Third\n", 0), 0u) << plan.out;
  RunResult again =
      run_with(scratch.build(), {"--template", "iar", "--name", "Second", "--standalone", typed});
  EXPECT_EQ(again.err, "Project already exists '" + (mixed / "build/iar/projects/Second").string() +
                           "'\n" + kWayOut);
  EXPECT_EQ(again.status, 1);
}

TEST_F(ExistingRootTest, ForceOverwrites) {
  Arguments forced = second();
  forced.push_back("--force");
  RunResult result = run_with(scratch_.build(), forced);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(edited_), read_file(scratch_.src() / "drivers/qnv_gpio.c"));
}

}  // namespace
