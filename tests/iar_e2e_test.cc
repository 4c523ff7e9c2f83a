// IAR EWARM projects made by the real program in scratch copies of the
// sample package: what its template copies print and its project folder
// holds (the runs themselves, in every place and flavour and with each
// debugger, and a missing debugger file are rows of toolchains_e2e_test.cc),
// and the failure exits.
#include <gtest/gtest.h>

#include "toolchain_e2e_support.h"

namespace {

const std::string kLinkerIcf = "QNVxxR256_flash.icf";

// The project file gets the name and the linker file, the debugger file the
// debugger's ID; the workspace and the board file are only copied.
Outcome iar_outcome(const ScratchPackage& scratch, const Answers& answers,
                    const Substitutions& debugger) {
  fs::path tpl = scratch.build() / answers.tpl;
  Outcome outcome;
  outcome.copies_out = kCopied + kCopied + kCopied;
  outcome.project["project.ewp"] =
      substitute(read_file(tpl / "project.ewp"),
                 {{"_template_", project_name(answers)}, {"_linker_", kLinkerIcf}});
  outcome.project["project.eww"] = read_file(tpl / "project.eww");
  outcome.project["project.ewd"] = substitute(read_file(tpl / "project.ewd"), debugger);
  outcome.project["project.board"] = read_file(tpl / "project.board");
  return outcome;
}

void expect_iar_values(const fs::path& project, const Answers& answers,
                       const Substitutions& debugger) {
  std::string name = project_name(answers);
  std::string ewp = read_file(project / "project.ewp");
  for (const std::string& text :
       {"<name>" + name + "</name>\r\n", "<state>" + name + ".out</state>",
        std::string("<state>$PROJ_DIR$\\..\\..\\..\\..\\src\\toolchain\\iar\\QNVxxR256_flash.icf"
                    "</state>")})
    EXPECT_NE(ewp.find(text), std::string::npos) << "project.ewp: " << text;
  EXPECT_NE(read_file(project / "project.ewd")
                .find("<state>" + value_of(debugger, "_debuggertool_") + "</state>"),
            std::string::npos);
}

// Failures of a generation: each message, its status, and what stays made.
class IarFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { keep_only_templates(scratch_, {"iar"}); }
  RunResult run(const std::string& answers) { return run_makeproject(scratch_.build(), answers); }
  fs::path project() const { return scratch_.build() / "iar" / "projects" / "p"; }
  ScratchPackage scratch_;
};

// A copy that fails ends the run, which leaves the tree as it was; the
// message names the file it was copying and where to.
TEST_F(IarFailureTest, MissingBoardFileStopsTheRun) {
  fs::remove(scratch_.build() / "iar" / "project.board");
  const Tree before = read_tree(scratch_.folder());
  RunResult result = run("1\n1\n1\np\n");
  EXPECT_EQ(result.err,
            "The system cannot find the file specified.\n"
            "While copying 'iar\\project.board' to '..\\build\\iar\\projects\\p\\project.board'\n"
            "Impossible to copy '..\\build\\iar\\projects\\p\\project.board'\n" +
                kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

// A destination blocked in an existing project folder: only a forced run
// goes on there, and it leaves the folder as it found it.
const std::vector<std::string> kForced = {"--template", "iar", "--name", "p", "--force"};

TEST_F(IarFailureTest, DestinationThatCannotBeOpened) {
  fs::create_directories(project() / "project.ewp");
  const Tree before = read_tree(scratch_.folder());
  RunResult result = run_makeproject_options(scratch_.build(), kForced);
  EXPECT_EQ(result.err,
            "Impossible to open '..\\build\\iar\\projects\\p\\project.ewp'\n"
            "Access is denied.\n" +
                kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

// The disk fills while the project file is written: the rewrite fails with
// its message and the reason, and nothing of the file is left, under its
// name or another.
TEST_F(IarFailureTest, DestinationWhoseWritesFail) {
  fs::create_directories(project());
  grow_past_full_disk(scratch_.build() / "iar" / "project.ewp");
  const Tree before = read_tree(scratch_.folder());
  ChildRequest request = makeproject_run(scratch_.build(), "");
  request.arguments.insert(request.arguments.end(), kForced.begin(), kForced.end());
  request.input_kind = ChildInput::closed;
  request.file_size_limit = kFullDiskAt;
  RunResult result = run_child(request);
  EXPECT_EQ(result.err,
            "Impossible to write '..\\build\\iar\\projects\\p\\project.ewp'\n"
            "There is not enough space on the disk.\n" +
                kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

// A template file that is a folder cannot be opened on either host, which
// both refuse as Windows does; the destination is never made.
TEST_F(IarFailureTest, TemplateThatIsAFolder) {
  fs::remove(scratch_.build() / "iar" / "project.ewp");
  fs::create_directory(scratch_.build() / "iar" / "project.ewp");
  Tree before = read_tree(scratch_.folder());
  RunResult result = run("1\n1\n1\np\n");
  EXPECT_EQ(result.err, "Impossible to open 'iar\\project.ewp'\nAccess is denied.\n" + kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch_.folder()), before);
  // Over an existing destination, which stays as it was.
  write_file(project() / "project.ewp", "edited\r\n");
  before = read_tree(scratch_.folder());
  result = run_makeproject_options(scratch_.build(), kForced);
  EXPECT_EQ(result.err, "Impossible to open 'iar\\project.ewp'\nAccess is denied.\n" + kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

TEST_F(IarFailureTest, MissingSharedSubfolderStopsTheCopies) {
  fs::remove_all(scratch_.src() / "quorlink");
  const Tree before = read_tree(scratch_.folder());
  std::string root = scratch_.folder().string() + "/pkg";
  RunResult result = run("1\n1\n2\n" + root + "\np\n");
  EXPECT_EQ(result.err, "File not found - *.*\nWhile copying '..\\src\\quorlink' to '" +
                            root + "\\src\\quorlink'\n" +
                            "Impossible to copy 'quorlink' subfolder\n" + kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch_.folder()), before);
  EXPECT_FALSE(fs::exists(scratch_.folder() / "pkg"));
}

TEST_F(IarFailureTest, LongLineHasEveryPlaceholderReplaced) {
  std::string line = std::string(995, 'x') + "_template_" + std::string(20, 'y') + "_linker_";
  write_file(scratch_.build() / "iar" / "project.ewp", line + "\r\n" + line);
  RunResult result = run("1\n1\n1\np\n");
  EXPECT_EQ(result.status, 0);
  std::string done = std::string(995, 'x') + "p" + std::string(20, 'y') + "QNVxxR256_flash.icf";
  EXPECT_EQ(read_file(project() / "project.ewp"), done + "\r\n" + done);
}

TEST_F(IarFailureTest, TemplateNameThatQuotingCannotProtect) {
  fs::rename(scratch_.build() / "iar", scratch_.build() / "iar%x%");
  auto before = read_tree(scratch_.folder());
  RunResult result = run("1\n1\n1\np\n");
  EXPECT_EQ(result.err, "Wrong template name 'iar%x%'\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

}  // namespace

const ToolchainUnderTest kIar = {
    "IAR EWARM", "iar", "iar", kIarDebuggerMenu.c_str(), nullptr, iar_outcome, expect_iar_values};
