// The dialogue of the real program: every wizard error exit, the menu, the
// ways answers may be typed, and the wait for a key after an error.
#include <gtest/gtest.h>

#include <climits>

#include "test_support.h"

namespace {

// Feeds scripted answers to makeproject and compares its standard output, standard error and exit
// status with expected text, often exactly, and in several tests the folder tree it leaves.
// Expected output is joined from the banner and the menus in the order the dialogue shows them, so
// the place where a run stopped can be read from where the text ends. Tests on the shared fixture
// start with the templates iar and uv; those that need another starting point change the scratch
// package before the run or build one of their own.
constexpr const char* kToolchainMessage =
    "Error: No toolchain support found!\nPlease install toolchain (IAR EWARM 7.40.1 / "
    "Brightforge 10.5 / CrossWorks 3.5.0 / Keil uVision 5.15 / Atollic TrueSTUDIO 5.3.0)";

// The menu of a scratch package that holds only the templates iar and uv.
const std::string kIarUvMenu =
    "Select toolchain:\n"
    "[ 1] IAR EWARM (iar)\n"
    "[ 2] Keil uVision (uv)\n"
    ">";

// GoogleTest builds a new fixture object for each test, so what one test deletes or generates in
// the package never reaches another. Runs within one test do share the package.
class WizardTest : public ::testing::Test {
 protected:
  // The answers in the tests rely on this choice: with both support folders present, 1 picks iar
  // and 2 picks uv.
  void SetUp() override { keep_only_templates(scratch_, {"iar", "uv"}); }

  RunResult run(const std::string& input) { return run_makeproject(scratch_.build(), input); }

  // The package as it was before the run, to show that an error made nothing.
  void expect_unchanged(const std::map<std::string, std::string>& before) {
    // Compares the whole package, so a stray file under either build or src fails the test.
    EXPECT_EQ(read_tree(scratch_.package()), before);
  }

  ScratchPackage scratch_;
};

TEST_F(WizardTest, NoTemplateFolderWritesNothingToStandardOutput) {
  ScratchFolder empty;
  write_file(empty.path() / "project.c", "int main;\r\n");
  fs::create_directory(empty.path() / "my.iar");
  fs::create_directory(empty.path() / "plain");
  RunResult result = run_makeproject(empty.path(), "");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: No template found" + kWhereToRun);
  EXPECT_EQ(result.status, 1);
}

TEST_F(WizardTest, UnreadableWorkingFolderIsReportedBeforeNoTemplate) {
  std::string unavailable = unlistable_run_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  RunResult result = run_makeproject_unlistable(scratch_.build(), "");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Could not open current directoryError: No template found" + kWhereToRun);
  EXPECT_EQ(result.status, 1);
}

// The templates are still there, so the banner is printed, but the run stops before the menu and
// the answer 1 has no effect.
TEST_F(WizardTest, NoToolchainSupportFolderEndsAfterTheBanner) {
  fs::remove_all(scratch_.src() / "toolchain");
  RunResult result = run("1\n");
  EXPECT_EQ(result.out, banner());
  EXPECT_EQ(result.err, kToolchainMessage);
  EXPECT_EQ(result.status, 1);
}

// An empty file named uv is enough to offer the toolchain. As iar has no support entry here, its
// template is left out and uv moves up to number 1.
TEST_F(WizardTest, SupportFolderThatIsAFileCounts) {
  fs::remove_all(scratch_.src() / "toolchain");
  fs::create_directory(scratch_.src() / "toolchain");
  write_file(scratch_.src() / "toolchain" / "uv", "");
  RunResult result = run("9\n");
  EXPECT_EQ(result.out, banner() + "Select toolchain:\n[ 1] Keil uVision (uv)\n>");
  EXPECT_EQ(result.err, "Error: No such compiler tool support available!");
}

// Here the toolchain folder itself remains, so the dialogue gets as far as the heading and the
// prompt, and even 1 is out of range.
TEST_F(WizardTest, TemplatesOfMissingToolchainsLeaveAnEmptyMenu) {
  fs::remove_all(scratch_.src() / "toolchain" / "iar");
  fs::remove_all(scratch_.src() / "toolchain" / "uv");
  RunResult result = run("1\n");
  EXPECT_EQ(result.out, banner() + "Select toolchain:\n>");
  EXPECT_EQ(result.err, "Error: No such compiler tool support available!");
  EXPECT_EQ(result.status, 1);
}

// Answers that end the run, with what was shown and the message.
struct Refusal {
  const char* input;
  std::string out;
  const char* err;
};

TEST_F(WizardTest, RejectedAnswersEndTheRun) {
  const std::string start = banner() + kIarUvMenu;
  // The rows probe both ends of each menu. Debugger 4 is accepted for iar and 5 refused; for uv 5
  // is accepted and 6 refused. 4294967297 is 2^32 + 1, which would become the valid answer 1 if
  // cut to 32 bits. In "1 1" the input ends after the debugger, so the project option stays 0.
  const Refusal cases[] = {
      {"0\n", start, "Error: No such compiler tool support available!"},
      {"-1\n", start, "Error: No such compiler tool support available!"},
      {"3\n", start, "Error: No such compiler tool support available!"},
      {"4294967297\n", start, "Error: No such compiler tool support available!"},
      {"1\n5\n", start + kIarDebuggerMenu, "Error: No such debugger option supported!"},
      {"1\n0\n", start + kIarDebuggerMenu, "Error: No such debugger option supported!"},
      {"1\n-1\n", start + kIarDebuggerMenu, "Error: No such debugger option supported!"},
      {"1\n2147483647\n", start + kIarDebuggerMenu, "Error: No such debugger option supported!"},
      {"1\n-2147483648\n", start + kIarDebuggerMenu, "Error: No such debugger option supported!"},
      {"2\n6\n", start + kUvDebuggerMenu, "Error: No such debugger option supported!"},
      {"2\n0\n", start + kUvDebuggerMenu, "Error: No such debugger option supported!"},
      {"2\n-2147483648\n", start + kUvDebuggerMenu, "Error: No such debugger option supported!"},
      {"1\n4\n0\n", start + kIarDebuggerMenu + kDeviceAndOption,
       "Error: No project option supported!"},
      {"1\n4\n3\n", start + kIarDebuggerMenu + kDeviceAndOption,
       "Error: No project option supported!"},
      {"2\n5\n-1\n", start + kUvDebuggerMenu + kDeviceAndOption,
       "Error: No project option supported!"},
      {"2\n5\n99999999999\n", start + kUvDebuggerMenu + kDeviceAndOption,
       "Error: No project option supported!"},
      // Input that holds no number, a word or the end of input, leaves the
      // answer at 0, which no menu offers.
      {"x\n", start, "Error: No such compiler tool support available!"},
      {"iar\n", start, "Error: No such compiler tool support available!"},
      {"", start, "Error: No such compiler tool support available!"},
      {"1\nyes\n", start + kIarDebuggerMenu, "Error: No such debugger option supported!"},
      {"1 1", start + kIarDebuggerMenu + kDeviceAndOption, "Error: No project option supported!"},
  };
  auto before = read_tree(scratch_.package());
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.input);
    RunResult result = run(c.input);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
  // One comparison after the loop covers the rows together, since the package is not reset between
  // them.
  expect_unchanged(before);
}

TEST_F(WizardTest, TooLongWordsAreRefusedWhole) {
  const std::string start = banner() + kIarUvMenu + kIarDebuggerMenu + kDeviceAndOption;
  // Project option 1 asks for the name at once, while option 2 asks for the path first. The second
  // run also supplies a name, but its output ends at the path prompt, so the path is refused
  // before the name is asked for.
  std::string long_word(1000, 'a');
  auto before = read_tree(scratch_.package());

  RunResult name = run("1\n1\n1\n" + long_word + "\n");
  EXPECT_EQ(name.out, start + "Enter project name:\n>");
  EXPECT_EQ(name.err, "Error: Project name is too long!");
  EXPECT_EQ(name.status, 1);

  RunResult path = run("1\n1\n2\nc:\\" + long_word + "\nname\n");
  EXPECT_EQ(path.out, start + "Enter project path:\n>");
  EXPECT_EQ(path.err, "Error: Project path is too long!");
  EXPECT_EQ(path.status, 1);
  expect_unchanged(before);
}

// A path that does not begin at a root is refused after the dialogue, as
// any refused path, with a second line that says why; the program expands
// no "~".
TEST_F(WizardTest, PathsThatAreNotAbsoluteAreRefusedWithTheReason) {
  const std::string shown = banner() + kIarUvMenu + kIarDebuggerMenu + kDeviceAndOption +
                            "Enter project path:\n>Enter project name:\n>";
  const std::pair<std::string, std::string> cases[] = {
      {"work/x", "Wrong project path and name 'work/x' \n" + kNotAbsolute},
      {"~/x",
       "Wrong project path and name '~/x' \n"
       "The path must be absolute; makeproject does not expand ~, so type your home folder in "
       "full.\n"},
  };
  auto before = read_tree(scratch_.package());
  for (const auto& [path, err] : cases) {
    SCOPED_TRACE(path);
    RunResult result = run("1\n1\n2\n" + path + "\nBlinky\n");
    EXPECT_EQ(result.out, shown);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, 1);
  }
  expect_unchanged(before);
}

TEST_F(WizardTest, AnswersOnOneLineMakeTheSameProjectAsOneAnswerPerLine) {
  RunResult lines = run("1\n3\n1\nMyProj\n");
  auto by_lines = read_tree(scratch_.package());
  // The first run has already added MyProj to the fixture's package, so the second needs a new one
  // for both trees to grow from the same start.
  ScratchPackage other;
  keep_only_templates(other, {"iar", "uv"});
  // Leading blanks, a tab, repeated blanks and a missing final line break must all be accepted
  // between or after answers.
  RunResult one_line = run_makeproject(other.build(), "  1 3\t1   MyProj");
  EXPECT_EQ(one_line.out, lines.out);
  EXPECT_EQ(one_line.err, lines.err);
  EXPECT_EQ(one_line.status, 0);
  EXPECT_EQ(read_tree(other.package()), by_lines);
}

TEST_F(WizardTest, KindOrderGroupsTheMenuAndListingOrderStaysWithinAKind) {
  ScratchPackage all;
  RunResult result = run_makeproject(all.build(), "");
  // Every template is listed once, grouped by kind in kind order.
  const char* kinds[] = {"iar", "bf", "xw", "uv", "at"};
  // The highest menu number used by the kinds checked so far. iar must take 1 and 2, bf then 3 and
  // 4, and so on up to 9 and 10 for at. The min and max let the plain and the freertos template
  // come in either order.
  int last = 0;
  for (const char* kind : kinds) {
    int plain = menu_number(result.out, kind);
    int rtos = menu_number(result.out, std::string(kind) + "_freertos");
    ASSERT_GT(plain, 0);
    ASSERT_GT(rtos, 0);
    EXPECT_EQ(std::min(plain, rtos), last + 1) << kind;
    EXPECT_EQ(std::max(plain, rtos), last + 2) << kind;
    last += 2;
  }
  // The bracket is left open so that either at template may hold number 10.
  EXPECT_NE(result.out.find("[10] Atollic TrueStudio (at"), std::string::npos);
}

TEST_F(WizardTest, MixedCaseTemplateFolderIsOfferedInLowerCaseAndFound) {
  keep_only_templates(scratch_, {});
  fs::copy(sample_package() / "build" / "iar_freertos", scratch_.build() / "IAR_FreeRTOS",
           fs::copy_options::recursive);
  RunResult result = run("1\n1\n1\nP\n");
  const std::string menu = "Select toolchain:\n[ 1] IAR EWARM (iar_freertos)\n>";
  // Only the start is compared, because a successful run prints more after the menu.
  EXPECT_EQ(result.out.substr(0, banner().size() + menu.size()), banner() + menu);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  fs::path project = scratch_.build() / "IAR_FreeRTOS" / "projects" / "p";
  EXPECT_TRUE(fs::exists(project / "project.ewp"));
  EXPECT_TRUE(fs::exists(project / "project.ewd"));
  EXPECT_TRUE(fs::exists(scratch_.src() / "projects" / "p" / "p.c"));
  // The project must land in the folder as it is spelled on disk, not in a second, lower-case one.
  EXPECT_FALSE(fs::exists(scratch_.build() / "iar_freertos"));
}

// --- At a terminal ---------------------------------------------------------------
//
// Answers typed at a terminal (a pseudo-terminal without echo, so that
// standard output holds only what the program prints): an empty line takes
// a menu's default, or asks again where there is none, and a wrong choice
// is told what is allowed and asked again. Piped answers keep their ways,
// which every other test runs.

class WizardAtATerminal : public WizardTest {
 protected:
  void SetUp() override {
    std::string unavailable = terminal_unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    WizardTest::SetUp();
  }
  RunResult typed(const std::string& input) {
    return run_makeproject(scratch_.build(), input, ChildInput::terminal);
  }
};

// Each typed input and the piped one that makes the same project; {root}
// is the scratch folder. Both print the same and make the same tree.
TEST_F(WizardAtATerminal, EmptyLinesTakeTheDefaultsAndAnswersMayShareALine) {
  const std::pair<const char*, const char*> cases[] = {
      {"1\n\n\nBlinky\n", "1\n1\n1\nBlinky\n"},
      {"2\n  \t\n\nBlinky\n", "2\n1\n1\nBlinky\n"},
      {"1 3\n\nBlinky\n", "1\n3\n1\nBlinky\n"},
      {"1 1 1 Blinky\n", "1\n1\n1\nBlinky\n"},
      {"1\n\n2 \"{root}/New Board\"\n\"My Blinky\"\n",
       "1\n1\n2\n\"{root}/New Board\"\n\"My Blinky\"\n"},
  };
  for (const auto& [typed_input, piped_input] : cases) {
    SCOPED_TRACE(typed_input);
    ScratchPackage at_terminal;
    ScratchPackage piped;
    keep_only_templates(at_terminal, {"iar", "uv"});
    keep_only_templates(piped, {"iar", "uv"});
    RunResult typed_run = run_makeproject(
        at_terminal.build(), replace_all(typed_input, "{root}", at_terminal.folder().string()),
        ChildInput::terminal);
    RunResult piped_run =
        run_makeproject(piped.build(), replace_all(piped_input, "{root}", piped.folder().string()));
    EXPECT_EQ(piped_run.status, 0) << piped_run.err;
    EXPECT_EQ(typed_run.status, 0) << typed_run.err;
    EXPECT_EQ(typed_run.err, piped_run.err);
    EXPECT_EQ(replace_all(typed_run.out, at_terminal.folder().string(), piped.folder().string()),
              piped_run.out);
    EXPECT_EQ(read_tree(at_terminal.folder()), read_tree(piped.folder()));
  }
}

TEST_F(WizardAtATerminal, WrongChoicesAreToldWhatIsAllowedAndAskedAgain) {
  // The toolchain: a number beyond the menu, a word, an empty line; the
  // debugger: too large, negative, then PE Micro; the project option: a
  // word and 0, then an empty line for the default. A wrong answer drops
  // the rest of its line.
  RunResult result = typed("99 1 1\niar\n\n1\n5\n-1\n2\nx\n0\n\nBlinky\n");
  const std::string one_of_two = "Type a number from 1 to 2.\n>";
  const std::string one_of_four = "Type a number from 1 to 4.\n>";
  const std::string dialogue = banner() + kIarUvMenu + one_of_two + one_of_two + ">" +
                               kIarDebuggerMenu + one_of_four + one_of_four + kDeviceAndOption +
                               one_of_two + one_of_two + "Enter project name:\n>";
  ScratchPackage piped;
  keep_only_templates(piped, {"iar", "uv"});
  RunResult expected = run_makeproject(piped.build(), "1\n2\n1\nBlinky\n");
  const std::string piped_dialogue =
      banner() + kIarUvMenu + kIarDebuggerMenu + kDeviceAndOption + "Enter project name:\n>";
  ASSERT_EQ(expected.out.substr(0, piped_dialogue.size()), piped_dialogue);
  EXPECT_EQ(result.out, dialogue + expected.out.substr(piped_dialogue.size()));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_tree(scratch_.folder()), read_tree(piped.folder()));
}

TEST_F(WizardAtATerminal, EmptyLinesAskAgainForThePathAndTheName) {
  const std::string root = (scratch_.folder() / "Board").string();
  RunResult result = typed("1\n1\n2\n\n" + root + "\n\n  \nBlinky\n");
  const std::string dialogue = banner() + kIarUvMenu + kIarDebuggerMenu + kDeviceAndOption +
                               "Enter project path:\n>>Enter project name:\n>>>";
  ASSERT_EQ(result.out.substr(0, dialogue.size()), dialogue);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::is_regular_file(scratch_.folder() / "Board/src/projects/Blinky/Blinky.c"));
}

// What no second try can mend ends the run as a piped run of the same
// bytes does: the end of input, a menu that offers nothing, and what the
// generation refuses after the dialogue.
TEST_F(WizardAtATerminal, WhatCannotBeAskedAgainEndsTheRunAsPiped) {
  const std::string too_long(1000, 'n');
  const struct {
    const char* what;
    std::string input;
    bool empty_menu;
  } cases[] = {
      {"input ends at the toolchain", "", false},
      {"input ends at the debugger", "1\n", false},
      {"input ends at the project option", "1\n1\n", false},
      {"a menu without choices", "\n1\n", true},
      {"a path refused after the dialogue", "1\n1\n2\nwork/x\nBlinky\n", false},
      {"a name too long", "1\n1\n1\n" + too_long + "\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchPackage at_terminal;
    ScratchPackage piped;
    for (const ScratchPackage* scratch : {&at_terminal, &piped}) {
      keep_only_templates(*scratch, {"iar", "uv"});
      if (c.empty_menu) fs::remove_all(scratch->src() / "toolchain");
      if (c.empty_menu) fs::create_directories(scratch->src() / "toolchain" / "bf");
    }
    const Tree before = read_tree(at_terminal.folder());
    RunResult typed_run = run_makeproject(at_terminal.build(), c.input, ChildInput::terminal);
    RunResult piped_run = run_makeproject(piped.build(), c.input);
    EXPECT_EQ(typed_run.out, piped_run.out);
    EXPECT_EQ(typed_run.err, piped_run.err);
    EXPECT_NE(typed_run.err, "");
    EXPECT_EQ(typed_run.status, 1);
    EXPECT_EQ(piped_run.status, 1);
    EXPECT_EQ(read_tree(at_terminal.folder()), before);
  }
}

// A path or name in double quotes is one answer, its blanks kept and its
// quotes removed, on a line of its own or among the other answers; a quote
// left open ends with its line. Each makes exactly the tree that the same
// path and name make as options.
TEST(WizardQuotedAnswers, KeepTheirBlanks) {
  struct Case {
    const char* what;
    const char* answers;  // after the toolchain and debugger; {root} is the scratch folder
    std::vector<std::string> options;  // the same request
    const char* made;                  // its main source, below the scratch folder
  };
  const Case cases[] = {
      {"quoted path and name", "2\n\"{root}/My Boards/New Board\"\n\"My Blinky\"\n",
       {"--name", "My Blinky", "--standalone", "{root}/My Boards/New Board"},
       "My Boards/New Board/src/projects/My Blinky/My Blinky.c"},
      {"on one line", "2 \"{root}/New Board\" Blinky\n",
       {"--name", "Blinky", "--standalone", "{root}/New Board"},
       "New Board/src/projects/Blinky/Blinky.c"},
      {"a quote left open", "2\n\"{root}/New Board\n\"Two Words\n",
       {"--name", "Two Words", "--standalone", "{root}/New Board"},
       "New Board/src/projects/Two Words/Two Words.c"},
      {"a name in the package", "1\n\"My Blinky\"\n", {"--name", "My Blinky"},
       "package/src/projects/my blinky/my blinky.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchPackage asked;
    ScratchPackage scripted;
    keep_only_templates(asked, {"iar"});
    keep_only_templates(scripted, {"iar"});
    RunResult dialogue = run_makeproject(
        asked.build(), "1\n1\n" + replace_all(c.answers, "{root}", asked.folder().string()));
    std::vector<std::string> options = {"--template", "iar"};
    for (const std::string& option : c.options)
      options.push_back(replace_all(option, "{root}", scripted.folder().string()));
    RunResult made = run_makeproject_options(scripted.build(), options);
    EXPECT_EQ(dialogue.err, "");
    EXPECT_EQ(dialogue.status, 0);
    ASSERT_EQ(made.status, 0) << made.err;
    Tree tree = read_tree(asked.folder());
    EXPECT_EQ(tree, read_tree(scripted.folder()));
    EXPECT_EQ(tree.count(c.made), 1u) << c.made;
  }
}

}  // namespace
