// The options of the real program: help, version, arguments ignored
// without options and refused with them, every usage error, --list against the dialogue's own start, and
// generation from --template and --name against the dialogue's answers for
// every template of the sample package, the debugger and device choices,
// refusals, --dry-run and --force. Every run with options gets input on a
// pipe and must leave all of it unread: nothing is asked, nothing waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "test_support.h"

namespace {

using Arguments = std::vector<std::string>;

// What the options runs get on standard input, and must not read.
const std::string kUnreadInput = "1\n1\n1\nBlinky\n";

const std::string kUsage =
    "Usage: makeproject [options]\n"
    "Makes a new project from the template folders of a driver package; run it\n"
    "in the package's build folder. Without options it asks its questions;\n"
    "with --template and --name it asks nothing. --update brings a project made\n"
    "before up to the package it runs in, keeping your edits.\n"
    "\n"
    "  -h, --help, /?         show this text\n"
    "      --version          show the version\n"
    "      --list             show the toolchain menu of the dialogue; ask nothing\n"
    "      --check            check the package\n"
    "      --template NAME    the template folder, as --list shows it (any case)\n"
    "      --name NAME        the project name (lower-cased in the package)\n"
    "      --debugger D       IAR EWARM: jlink, pemicro, cmsisdap, simulator (1-4);\n"
    "                         Keil uVision: jlink, pemicro, ulink, cmsisdap,\n"
    "                         simulator (1-5); default jlink (1)\n"
    "      --device SIZE      flash size 256k (default), 128k or 64k\n"
    "      --standalone PATH  a standalone project at PATH\n"
    "      --force            make the project again over an existing one\n"
    "      --dry-run          print the plan; change nothing\n"
    "      --follow-links     follow links that lead out of the package\n"
    "      --update FOLDER    update the project in FOLDER to this package, keeping\n"
    "                         your edits; with --dry-run, --debugger, --device,\n"
    "                         --follow-links and --from\n"
    "      --from FOLDER      with --update: the build folder of the package the\n"
    "                         project was made from, so that files changed on both\n"
    "                         sides are merged\n"
    "\n"
    "--help, --version, --list and --check go with no other option. Every other\n"
    "argument is an option's value; -- ends the options.\n"
    "Exit status: 0 done, 1 refused or failed, 2 a usage error, 3 an update applied\n"
    "with conflicts left to resolve.\n";

// What a run with options adds where it finds no template.

constexpr const char* kToolchainMessage =
    "Error: No toolchain support found!\nPlease install toolchain (IAR EWARM 7.40.1 / "
    "Brightforge 10.5 / CrossWorks 3.5.0 / Keil uVision 5.15 / Atollic TrueSTUDIO 5.3.0)";

// A run of makeproject with the arguments in `folder`.
ChildRequest with_arguments(const fs::path& folder, const Arguments& arguments,
                            ChildInput input_kind, const std::string& input) {
  ChildRequest request = makeproject_run(folder, input);
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.input_kind = input_kind;
  return request;
}

// Runs makeproject with options in `folder`, its input on a pipe; checks
// that it read nothing.
RunResult run_options(const fs::path& folder, const Arguments& arguments) {
  RunResult result = run_child(with_arguments(folder, arguments, ChildInput::piped, kUnreadInput));
  EXPECT_EQ(result.unread, kUnreadInput) << "the program read its standard input";
  return result;
}

// The template folders of the sample package.
std::vector<std::string> sample_templates() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(sample_package() / "build"))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool asks_debugger(const std::string& tpl) {
  return tpl.find("iar") != std::string::npos || tpl.find("uv") != std::string::npos;
}

// One project, made once through the dialogue and once through options.
struct Choice {
  std::string tpl;          // as the menu shows it
  std::string written;      // as --template gives it
  bool standalone = false;  // at <scratch folder>/NewPkg
  int debugger = 0;         // the dialogue's answer; 0 when not asked
  Arguments more;           // further options
};

class OptionsTest : public ::testing::Test {
 protected:
  RunResult run(const Arguments& arguments) { return run_options(scratch_.build(), arguments); }

  ScratchPackage scratch_;
};

TEST_F(OptionsTest, HelpAndVersionPrintAndChangeNothing) {
  struct Case {
    Arguments arguments;
    std::string out;
  };
  const std::string version = std::string("makeproject ") + MAKEPROJECT_VERSION + "\n";
  const Case cases[] = {
      {{"--help"}, kUsage},
      {{"-h"}, kUsage},
      {{"/?"}, kUsage},
      {{"--version"}, version},
      {{"--version", "--"}, version},
  };
  Tree before = read_tree(scratch_.folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    RunResult result = run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

TEST_F(OptionsTest, ArgumentsWithoutADashLeaveTheDialogue) {
  keep_only_templates(scratch_, {"iar"});
  RunResult plain = run_makeproject(scratch_.build(), "1\n2\n1\nBlinky\n");
  ScratchPackage other;
  keep_only_templates(other, {"iar"});
  RunResult stray = run_child(with_arguments(other.build(), {"stray", "C:\\x", "/x"},
                                             ChildInput::piped, "1\n2\n1\nBlinky\n"));
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(stray.out, plain.out);
  EXPECT_EQ(stray.err, plain.err);
  EXPECT_EQ(stray.status, plain.status);
  EXPECT_EQ(read_tree(other.folder()), read_tree(scratch_.folder()));
}

TEST_F(OptionsTest, UsageErrorsNameTheFaultAndChangeNothing) {
  struct Case {
    Arguments arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x", "--help"}, "unknown option '-x'"},
      {{"--template", "iar", "--name", "b", "--fast=yes"}, "unknown option '--fast'"},
      {{"-"}, "unknown option '-'"},
      // With options every word must be an option's value; nothing follows "--".
      {{"--template", "iar", "--name", "My", "Project", "--dry-run"},
       "unexpected argument 'Project'"},
      {{"now", "--version", "please"}, "unexpected argument 'now'"},
      {{"/?", "C:\\work"}, "unexpected argument 'C:\\work'"},
      {{"--template", "iar", "--name", "b", "--", "--dry-run"}, "unexpected argument '--dry-run'"},
      {{"--", "Blinky"}, "unexpected argument 'Blinky'"},
      {{"--list=yes"}, "option '--list' takes no value"},
      {{"--force=1", "--template", "iar", "--name", "b"}, "option '--force' takes no value"},
      {{"--name"}, "option '--name' needs a value"},
      {{"--template", "iar", "--name", "--force"}, "option '--name' needs a value"},
      {{"--template", "iar", "--name", "b", "--standalone"}, "option '--standalone' needs a value"},
      {{"--template", "iar"}, "missing option '--name'"},
      {{"--name", "b"}, "missing option '--template'"},
      {{"--dry-run"}, "missing option '--template'"},
      {{"--template", "iar", "--name", "b", "--name", "c"}, "option '--name' given twice"},
      {{"-h", "-h"}, "option '-h' given twice"},
      {{"--help", "--version"}, "option '--help' does not go with '--version'"},
      {{"--list", "--template", "iar", "--name", "b"},
       "option '--list' does not go with '--template'"},
      {{"--name", "b", "--check"}, "option '--name' does not go with '--check'"},
      {{"/?", "--force"}, "option '/?' does not go with '--force'"},
      {{"--template", "iar", "--name", "b", "--device", "32k"},
       "device '32k' is not one of 256k, 128k, 64k"},
      {{"--template", "iar", "--name", "b", "--device", "256"},
       "device '256' is not one of 256k, 128k, 64k"},
      {{"--template", "iar", "--name", "b", "--debugger", "ulink"},
       "debugger 'ulink' is not offered for template 'iar'"},
      {{"--template", "IAR_FreeRTOS", "--name", "b", "--debugger", "5"},
       "debugger '5' is not offered for template 'IAR_FreeRTOS'"},
      {{"--template", "iar", "--name", "b", "--debugger", "0"},
       "debugger '0' is not offered for template 'iar'"},
      {{"--template", "uv", "--name", "b", "--debugger", "6"},
       "debugger '6' is not offered for template 'uv'"},
      {{"--template", "uv", "--name", "b", "--debugger", "j-link"},
       "debugger 'j-link' is not offered for template 'uv'"},
      {{"--template", "xw", "--name", "b", "--debugger", "1"},
       "template 'xw' has no debugger choice"},
      {{"--template", "Bf_FreeRTOS", "--name", "b", "--debugger=jlink"},
       "template 'Bf_FreeRTOS' has no debugger choice"},
  };
  Tree before = read_tree(scratch_.folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult result = run(c.arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              std::string("makeproject: ") + c.message + "\nTry 'makeproject --help'.\n");
    EXPECT_EQ(result.status, 2);
  }
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

// --list shows what the dialogue shows before its first prompt, and ends
// where the dialogue would end with an error.
TEST_F(OptionsTest, ListShowsTheDialoguesStart) {
  struct Case {
    const char* what;
    void (*prepare)(const ScratchPackage&);
    bool shows_menu;  // the dialogue reaches its first question
  };
  const Case cases[] = {
      {"the sample package", [](const ScratchPackage&) {}, true},
      {"two toolchains",
       [](const ScratchPackage& s) {
         keep_only_templates(s, {"uv", "iar_freertos"});
       },
       true},
      {"templates of missing toolchains only",
       [](const ScratchPackage& s) {
         keep_only_templates(s, {"iar"});
         fs::remove_all(s.src() / "toolchain" / "iar");
       },
       true},
      {"no toolchain support",
       [](const ScratchPackage& s) { fs::remove_all(s.src() / "toolchain"); }, false},
      {"no template", [](const ScratchPackage& s) { keep_only_templates(s, {}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchPackage scratch;
    c.prepare(scratch);
    RunResult dialogue = run_makeproject(scratch.build(), "");
    RunResult list = run_options(scratch.build(), {"--list"});
    if (c.shows_menu) {
      EXPECT_EQ(list.out + ">", dialogue.out.substr(0, list.out.size() + 1));
      EXPECT_EQ(list.err, "");
      EXPECT_EQ(list.status, 0);
    } else {
      // Outside a package both tell where to run the program.
      EXPECT_EQ(list.out, dialogue.out);
      EXPECT_EQ(list.err, dialogue.err);
      EXPECT_EQ(list.status, 1);
    }
  }
  RunResult list = run({"--list"});
  EXPECT_EQ(list.out.substr(0, banner().size() + 18), banner() + "Select toolchain:\n");
  for (const std::string& tpl : sample_templates()) EXPECT_NE(menu_number(list.out, tpl), 0) << tpl;
}

// The dialogue's answers for a choice, in a scratch package.
std::string dialogue_input(const ScratchPackage& scratch, const Choice& choice) {
  RunResult list = run_options(scratch.build(), {"--list"});
  std::string input = std::to_string(menu_number(list.out, choice.tpl)) + "\n";
  if (choice.debugger != 0) input += std::to_string(choice.debugger) + "\n";
  if (choice.standalone)
    input += "2\n" + (scratch.folder() / "NewPkg").string() + "\n";
  else
    input += "1\n";
  return input + "Blinky\n";
}

Arguments option_arguments(const ScratchPackage& scratch, const Choice& choice) {
  Arguments arguments = {"--template", choice.written, "--name", "Blinky"};
  if (choice.standalone) {
    arguments.push_back("--standalone");
    arguments.push_back((scratch.folder() / "NewPkg").string());
  }
  arguments.insert(arguments.end(), choice.more.begin(), choice.more.end());
  return arguments;
}

// The line that ends a run: the project folder and the sources folder of
// the choice's project, as they are on disk.
std::string made_line(const ScratchPackage& scratch, const Choice& choice) {
  std::string root = "..";
  std::string name = "blinky";
  if (choice.standalone) {
    root = (scratch.folder() / "NewPkg").string();
    name = "Blinky";
  }
  return ::made_line(root + "/build/" + choice.tpl + "/projects/" + name,
                     root + "/src/projects/" + name);
}

// Makes the choice's project through the dialogue and through options, each
// in a scratch package of its own: the same files, and what the commands
// print, and the line that names the project's folders, is what the
// dialogue prints after its last question.
void expect_same_as_dialogue(const Choice& choice) {
  ScratchPackage asked;
  RunResult dialogue = run_makeproject(asked.build(), dialogue_input(asked, choice));
  ASSERT_EQ(dialogue.status, 0) << dialogue.err;
  ScratchPackage scripted;
  RunResult options = run_options(scripted.build(), option_arguments(scripted, choice));
  EXPECT_EQ(options.err, "");
  EXPECT_EQ(options.status, 0);
  const std::string last_question = "Enter project name:\n>";
  std::size_t tail = dialogue.out.find(last_question);
  ASSERT_NE(tail, std::string::npos);
  const std::string made = made_line(scripted, choice);
  ASSERT_GE(options.out.size(), made.size());
  EXPECT_EQ(options.out.substr(options.out.size() - made.size()), made);
  EXPECT_EQ(replace_all(options.out, scripted.folder().string(), asked.folder().string()),
            dialogue.out.substr(tail + last_question.size()));
  EXPECT_EQ(read_tree(scripted.folder()), read_tree(asked.folder()));
}

TEST(OptionsMakeTheDialoguesProject, EveryTemplateInBothOptions) {
  int row = 0;
  for (const std::string& tpl : sample_templates()) {
    for (bool standalone : {false, true}) {
      Choice choice;
      choice.tpl = tpl;
      // Every other row names the template in capitals.
      std::string upper = tpl;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      choice.written = row++ % 2 == 0 ? tpl : upper;
      choice.standalone = standalone;
      choice.debugger = asks_debugger(tpl) ? 1 : 0;
      SCOPED_TRACE(choice.written + (standalone ? " standalone" : " in the package"));
      expect_same_as_dialogue(choice);
    }
  }
}

TEST(OptionsMakeTheDialoguesProject, DebuggerByNameOrNumber) {
  struct Case {
    const char* tpl;
    const char* debugger;  // as --debugger gives it
    int answer;            // the dialogue's answer
  };
  const Case cases[] = {
      {"iar", "jlink", 1},     {"iar", "pemicro", 2},  {"iar", "cmsisdap", 3},
      {"iar", "simulator", 4}, {"iar", "3", 3},        {"iar", "JLink", 1},
      {"uv", "jlink", 1},      {"uv", "pemicro", 2},   {"uv", "ulink", 3},
      {"uv", "cmsisdap", 4},   {"uv", "simulator", 5}, {"uv", "5", 5},
      {"uv_freertos", "2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tpl) + " " + c.debugger);
    Choice choice;
    choice.tpl = c.tpl;
    choice.written = c.tpl;
    choice.debugger = c.answer;
    choice.more = {"--debugger", c.debugger, "--"};  // "--" may end the options
    expect_same_as_dialogue(choice);
  }
}

// --device changes the linker file name and nothing else, but the device
// the answers file records.
TEST(OptionsMakeTheDialoguesProject, DeviceChoosesTheLinkerFile) {
  struct Case {
    const char* device;
    const char* linker;
  };
  const Case devices[] = {
      {"256k", "QNVxxR256_flash"}, {"128k", "QNVxxR128_flash"}, {"64K", "QNVxxR64_flash"}};
  for (const char* tpl : {"iar", "bf_freertos", "uv"}) {
    ScratchPackage plain;
    ASSERT_EQ(run_options(plain.build(), {"--template", tpl, "--name", "b"}).status, 0);
    Tree made = read_tree(plain.folder());
    bool named = false;
    for (const auto& [path, bytes] : made)
      named = named || bytes.find("QNVxxR256_flash") != std::string::npos;
    ASSERT_TRUE(named) << tpl << " names no linker file";
    for (const Case& c : devices) {
      SCOPED_TRACE(std::string(tpl) + " " + c.device);
      ScratchPackage scratch;
      RunResult result =
          run_options(scratch.build(), {"--template", tpl, "--device", c.device, "--name", "b"});
      EXPECT_EQ(result.status, 0);
      Tree expected;
      for (const auto& [path, bytes] : made)
        expected[path] = replace_all(bytes, "QNVxxR256_flash", c.linker);
      Tree left = read_tree(scratch.folder());
      const std::string answers = "package/build/" + std::string(tpl) + "/projects/b/" + kAnswersFile;
      EXPECT_NE(recorded_answers(left[answers]).find(" " + lower_ascii(c.device) + " "),
                std::string::npos)
          << left[answers];
      EXPECT_EQ(without_answers(left), without_answers(expected));
    }
  }
}

// Requests refused before anything is made: the same message and status as
// the dialogue's answers for them, and the package unchanged.
TEST_F(OptionsTest, RefusalsAreTheDialoguesRefusals) {
  struct Case {
    Arguments arguments;
    std::string answers;  // the same request in the dialogue, after the toolchain
  };
  const std::string long_word(1000, 'w');
  const Case cases[] = {
      {{"--template", "bf", "--name", "Blinky", "--standalone", "no_drive\\NewPkg"},
       "2\nno_drive\\NewPkg\nBlinky\n"},
      {{"--template", "bf", "--name", "Blinky", "--standalone", "C:\\"}, "2\nC:\\\nBlinky\n"},
      {{"--template", "bf", "--name", "Blinky", "--standalone="}, "2\n"},
      {{"--template", "bf", "--name", "a\\b"}, "1\na\\b\n"},
      {{"--template", "bf", "--name", "NUL"}, "1\nNUL\n"},
      {{"--template", "bf", "--name="}, "1\n"},
      {{"--template", "bf", "--name", long_word}, "1\n" + long_word + "\n"},
      {{"--template", "bf", "--name", "b", "--standalone", "/" + long_word},
       "2\n/" + long_word + "\nb\n"},
  };
  Tree before = read_tree(scratch_.folder());
  RunResult list = run({"--list"});
  const std::string bf = std::to_string(menu_number(list.out, "bf")) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.substr(0, 40));
    RunResult dialogue = run_makeproject(scratch_.build(), bf + c.answers);
    ASSERT_EQ(dialogue.status, 1);
    RunResult result = run(c.arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, dialogue.err);
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

TEST_F(OptionsTest, TemplatesTheMenuDoesNotOfferAreRefused) {
  const char* names[] = {"nosuch", "iar_", "iar.x", "Iar_FreeRTOS_", ""};
  Tree before = read_tree(scratch_.folder());
  for (const char* name : names) {
    SCOPED_TRACE(name);
    RunResult result = run({"--template=" + std::string(name), "--name", "b"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: No template '" + std::string(name) + "' in the menu\n");
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

// A folder of the name given that the menu does not offer: the refusal says
// why, and where to look for the package's other problems.
TEST(OptionsNotOffered, TheRefusalSaysWhy) {
  struct Case {
    const char* folder;     // a copy of the uv template folder under this name
    const char* unsupport;  // the toolchain whose support folder is removed; "" for none
    const char* reason;
  };
  const Case cases[] = {
      {"uv_board2", "uv",
       "'uv_board2' is taken for Keil uVision, whose support folder '..\\src\\toolchain\\uv' is "
       "missing"},
      {"uv_template2", "at",
       "'uv_template2' holds the tags 'uv' and 'at', and the last decides: it is taken for Atollic "
       "TrueSTUDIO, whose support folder '..\\src\\toolchain\\at' is missing"},
      {"Uv_Board.2", "", "'Uv_Board.2' holds a '.', which no template folder's name may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ScratchPackage scratch;
    fs::copy(scratch.build() / "uv", scratch.build() / c.folder, fs::copy_options::recursive);
    if (c.unsupport[0] != '\0') fs::remove_all(scratch.src() / "toolchain" / c.unsupport);
    Tree before = read_tree(scratch.folder());
    const std::string given = lower_ascii(c.folder);
    RunResult result = run_options(scratch.build(), {"--template", given, "--name", "b"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: No template '" + given + "' in the menu\nNot offered: " +
                              c.reason + ".\nRun 'makeproject --check' to check the package.\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_tree(scratch.folder()), before);
  }
}

// Where the dialogue stops before its first question, a generation stops
// with the same message; no banner is shown, nothing is awaited, and
// outside a package one more line tells where to run the program.
TEST_F(OptionsTest, DiscoveryErrorsEndAGeneration) {
  ScratchFolder empty;
  RunResult none = run_options(empty.path(), {"--template", "iar", "--name", "b"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Error: No template found" + kWhereToRun);
  EXPECT_EQ(none.status, 1);

  fs::remove_all(scratch_.src() / "toolchain");
  RunResult unsupported = run({"--template", "iar", "--name", "b"});
  EXPECT_EQ(unsupported.out, "");
  EXPECT_EQ(unsupported.err, kToolchainMessage);
  EXPECT_EQ(unsupported.status, 1);
}

TEST_F(OptionsTest, StandalonePathMayHoldBlanks) {
  fs::path root = scratch_.folder() / "My Boards" / "New Board";
  RunResult result =
      run({"--template", "iar_freertos", "--name", "Blinky", "--standalone", root.string()});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  fs::path made = root;
  EXPECT_EQ(read_file(made / "src" / "projects" / "Blinky" / "Blinky.c"),
            read_file(scratch_.build() / "project_freertos.c"));
  EXPECT_TRUE(fs::exists(made / "build" / "iar_freertos" / "projects" / "Blinky" / "project.ewp"));
  EXPECT_EQ(read_tree(made / "src" / "freertos" / "iar"),
            read_tree(scratch_.src() / "freertos" / "iar"));
}

const std::string kIarPlan =
    "MD ..\\build\\iar\\projects\\blinky\n"
    "MD ..\\src\\projects\\blinky\n"
    "COPY iar\\project.eww ..\\build\\iar\\projects\\blinky /-Y\n"
    "COPY iar\\project.ewd ..\\build\\iar\\projects\\blinky /-Y\n"
    "COPY iar\\project.board ..\\build\\iar\\projects\\blinky\n"
    "COPY project.c ..\\src\\projects\\blinky\\blinky.c /-Y\n"
    "COPY appconfig.h ..\\src\\projects\\blinky /-Y\n"
    "COPY quorlink_cfg.h ..\\src\\projects\\blinky /-Y\n"
    "REWRITE iar\\project.ewp -> ..\\build\\iar\\projects\\blinky\\project.ewp\n"
    "  _template_ = blinky\n"
    "  _linker_ = QNVxxR64_flash.icf\n"
    "REWRITE iar\\project.ewd -> ..\\build\\iar\\projects\\blinky\\project.ewd\n"
    "  _debuggertool_ = CMSISDAP_ID\n"
    "ANSWERS ..\\build\\iar\\projects\\blinky\\.makeproject.json\n";

// A dry run prints the plan of the request it was given, the answers file
// last, and changes nothing, in either project option.
TEST_F(OptionsTest, DryRunPrintsThePlanAndChangesNothing) {
  Tree before = read_tree(scratch_.folder());
  RunResult result = run({"--dry-run", "--template", "iar", "--name", "Blinky", "--debugger",
                          "cmsisdap", "--device", "64k"});
  EXPECT_EQ(result.out, kIarPlan);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);

  std::string root = (scratch_.folder() / "NewPkg").string();
  RunResult standalone =
      run({"--template", "uv_freertos", "--name", "Blinky", "--standalone", root, "--dry-run"});
  EXPECT_EQ(standalone.err, "");
  EXPECT_EQ(standalone.status, 0);
  EXPECT_NE(standalone.out.find("\nXCOPY ..\\src\\freertos\\uv\\*.* "), std::string::npos)
      << standalone.out;
  EXPECT_NE(standalone.out.find("\nREWRITE uv_freertos\\project.uvoptx -> "), std::string::npos);
  const std::string answers =
      "\nANSWERS " + root + "\\build\\uv_freertos\\projects\\Blinky\\.makeproject.json\n";
  EXPECT_EQ(standalone.out.rfind(answers), standalone.out.size() - answers.size()) << standalone.out;
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

// What a real run refuses, a dry run refuses alike.
TEST_F(OptionsTest, DryRunRefusesWhatTheRunRefuses) {
  ASSERT_EQ(run({"--template", "bf", "--name", "Blinky"}).status, 0);
  const Arguments cases[] = {
      {"--template", "bf", "--name", "BLINKY"},
      {"--template", "bf", "--name", "b", "--standalone", "relative\\NewPkg"},
      {"--template", "bf", "--name", "b", "--standalone", scratch_.src().string() + "/inside"},
      {"--template", "bf", "--name", "con"},
      {"--template", "nosuch", "--name", "b"},
  };
  Tree before = read_tree(scratch_.folder());
  for (const Arguments& arguments : cases) {
    SCOPED_TRACE(arguments[3] + (arguments.size() > 4 ? " " + arguments[5] : ""));
    RunResult real = run(arguments);
    Arguments dry = arguments;
    dry.push_back("--dry-run");
    RunResult planned = run(dry);
    EXPECT_NE(real.err, "");
    EXPECT_EQ(planned.out, "");
    EXPECT_EQ(planned.err, real.err);
    EXPECT_EQ(planned.status, 1);
    EXPECT_EQ(real.status, 1);
  }
  EXPECT_EQ(read_tree(scratch_.folder()), before);
}

// Makes the template's project, edits every file of it and removes one;
// a second run is refused and changes nothing, and a forced one brings the
// project back as it was made.
void expect_force_restores(const std::string& tpl, bool standalone) {
  ScratchPackage scratch;
  Arguments arguments = {"--template", tpl, "--name", "Blinky"};
  fs::path root = scratch.package();
  std::string project_folder = "../build/" + tpl + "/projects/blinky";
  if (standalone) {
    arguments.push_back("--standalone");
    arguments.push_back((scratch.folder() / "NewPkg").string());
    root = scratch.folder() / "NewPkg";
    project_folder = (root / "build" / tpl / "projects" / "Blinky").string();
  }
  ASSERT_EQ(run_options(scratch.build(), arguments).status, 0);
  Tree made = read_tree(scratch.folder());
  std::string name = standalone ? "Blinky" : "blinky";
  bool removed = false;
  for (const fs::path& folder :
       {root / "build" / tpl / "projects" / name, root / "src" / "projects" / name}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      if (!removed && folder.filename() == name && entry.path().parent_path() == folder) {
        fs::remove(entry.path());
        removed = true;
        continue;
      }
      write_file(entry.path(), read_file(entry.path()) + "edited\r\n");
    }
  }
  Tree edited = read_tree(scratch.folder());

  RunResult again = run_options(scratch.build(), arguments);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "Project already exists '" + project_folder + "'\n" + kWayOut);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(read_tree(scratch.folder()), edited);

  arguments.push_back("--force");
  RunResult forced = run_options(scratch.build(), arguments);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_tree(scratch.folder()), made);
}

TEST(OptionsForce, RestoresAnEditedProject) {
  // Each toolchain once: their template files are copied by confirming and
  // by plain COPYs, or by XCOPY.
  for (const char* tpl : {"iar", "bf_freertos", "xw_freertos", "uv", "at"}) {
    for (bool standalone : {false, true}) {
      SCOPED_TRACE(std::string(tpl) + (standalone ? " standalone" : " in the package"));
      expect_force_restores(tpl, standalone);
    }
  }
}

// A forced run over a project folder whose rewritten file cannot be written
// (a folder stands in its place, or the disk fills while it is written)
// stops at the first step that meets it, with the destination named, and
// leaves the tree as it was.
TEST(OptionsForce, StopsAtADestinationThatCannotBeWritten) {
  struct Case {
    const char* tpl;
    const char* file;  // below the project folder
  };
  const Case cases[] = {
      {"iar", "project.ewp"}, {"uv", "project.uvprojx"},    {"uv", "project.uvoptx"},
      {"xw", "project.hzp"},  {"bf", ".project"},           {"bf", ".cproject"},
      {"at", ".project"},     {"at_freertos", ".cproject"},
  };
  for (const Case& c : cases) {
    for (bool full : {false, true}) {
      SCOPED_TRACE(std::string(c.tpl) + " " + c.file + (full ? " on a full disk" : " a folder"));
      ScratchPackage scratch;
      fs::path blocked = scratch.build() / c.tpl / "projects" / "p" / c.file;
      fs::create_directories(blocked.parent_path());
      if (full)
        grow_past_full_disk(scratch.build() / c.tpl / c.file);
      else
        fs::create_directory(blocked);
      const Tree before = read_tree(scratch.folder());
      ChildRequest request =
          with_arguments(scratch.build(), {"--template", c.tpl, "--name", "p", "--force"},
                         ChildInput::piped, kUnreadInput);
      if (full) request.file_size_limit = kFullDiskAt;
      RunResult result = run_child(request);
      EXPECT_EQ(result.unread, kUnreadInput) << "the program read its standard input";
      // The CrossWorks template is one XCOPY into the project folder. IAR
      // EWARM's project file is made by its rewrite alone, whose message
      // the reason follows.
      std::string destination = std::string("'..\\build\\") + c.tpl + "\\projects\\p";
      if (std::string(c.tpl) != "xw") destination += std::string("\\") + c.file;
      destination += "'\n";
      if (std::string(c.tpl) == "iar")
        destination += full ? "There is not enough space on the disk.\n" : "Access is denied.\n";
      destination += kRemoved;
      ASSERT_GE(result.err.size(), destination.size()) << result.err;
      EXPECT_EQ(result.err.substr(result.err.size() - destination.size()), destination);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(read_tree(scratch.folder()), before);
    }
  }
}

// Files that a run would ask about are kept, and nothing is read: here the
// application sources of a project of the same name for another template.
TEST_F(OptionsTest, UnattendedRunsKeepWhatTheDialogueWouldAskAbout) {
  ASSERT_EQ(run({"--template", "iar", "--name", "Blinky"}).status, 0);
  fs::path main_source = scratch_.src() / "projects" / "blinky" / "blinky.c";
  write_file(main_source, "edited\r\n");
  RunResult result = run({"--template", "uv", "--name", "Blinky"});
  EXPECT_EQ(result.err, "A subdirectory or file ..\\src\\projects\\blinky already exists.\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(main_source), "edited\r\n");
  EXPECT_TRUE(fs::exists(scratch_.build() / "uv" / "projects" / "blinky" / "project.uvprojx"));
}

// With no standard input at all every run with options still ends as it
// should.
TEST_F(OptionsTest, RunsWithStandardInputClosed) {
  struct Case {
    Arguments arguments;
    int status;
  };
  const Case cases[] = {
      {{"--template", "iar", "--name", "Blinky"}, 0},
      {{"--template", "uv", "--name", "Blinky"}, 0},   // keeps the application sources
      {{"--template", "iar", "--name", "Blinky"}, 1},  // the project exists
      {{"--template", "nosuch", "--name", "Blinky"}, 1},
      {{"--template", "uv", "--name", "Blinky", "--standalone", "no\\drive"}, 1},
      {{"--list"}, 0},
      {{"--help"}, 0},
      {{"--name", "Blinky"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    RunResult run =
        run_child(with_arguments(scratch_.build(), c.arguments, ChildInput::closed, ""));
    EXPECT_EQ(run.status, c.status) << run.err;
  }
  ScratchFolder empty;
  RunResult list = run_child(with_arguments(empty.path(), {"--list"}, ChildInput::closed, ""));
  EXPECT_EQ(list.err, "Error: No template found" + kWhereToRun);
  EXPECT_EQ(list.status, 1);
}

// The help text's options, as they are spelled.
std::vector<std::string> option_spellings() {
  std::vector<std::string> spellings;
  std::istringstream lines(kUsage);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    while (words >> word && (word[0] == '-' || word == "/?")) {
      if (word.back() == ',') word.pop_back();
      spellings.push_back(word);
    }
  }
  return spellings;
}

// Each option of the help text has an entry of its own among the manual
// page's options: a tag line after ".TP" that names it.
TEST(ManualPage, NamesEveryOption) {
  std::istringstream page(read_file(MAKEPROJECT_MANUAL_PAGE));
  std::string tags;
  bool in_options = false;
  bool after_tp = false;
  for (std::string line; std::getline(page, line);) {
    if (line.compare(0, 4, ".SH ") == 0) in_options = line == ".SH OPTIONS";
    if (in_options && after_tp) tags += line + "\n";
    after_tp = line == ".TP";
  }
  std::vector<std::string> spellings = option_spellings();
  ASSERT_FALSE(spellings.empty());
  for (const std::string& spelling : spellings)
    EXPECT_NE(tags.find(replace_all(spelling, "-", "\\-")), std::string::npos) << spelling;
}

}  // namespace
