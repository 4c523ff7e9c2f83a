// Hostile input and failing disks: the real program in scratch packages,
// fed names, paths, numbers and input ends chosen to break it, run against
// destinations that cannot be opened or written, and run again into
// projects that already exist. Every case checks the message, the exit
// status and that nothing was made or changed outside the folders that the
// project owns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "test_support.h"

namespace {

const std::string kPathPrompt = "Enter project path:\n>";
const std::string kNamePrompt = "Enter project name:\n>";
const std::string kNoPath = "The system cannot find the path specified.\n";

// The name of the reference projects; the files of a project with another
// name are theirs with this word replaced.
const std::string kRef = "zzref";

std::string menu(const std::string& line) {
  return banner() + "Select toolchain:\n[ 1] " + line + "\n>";
}

// The tree with `from` replaced by `to` in every path and every file.
Tree renamed(const Tree& tree, const std::string& from, const std::string& to) {
  Tree result;
  for (const auto& [path, bytes] : tree)
    result[replace_all(path, from, to)] = replace_all(bytes, from, to);
  return result;
}

// The tree as paths below `folder`.
Tree under(const std::string& folder, const Tree& tree) {
  Tree result;
  for (const auto& [path, bytes] : tree) result[folder + "/" + path] = bytes;
  return result;
}

// What `after` holds that `before` did not, or held otherwise.
Tree added(const Tree& before, const Tree& after) {
  Tree result;
  for (const auto& [path, bytes] : after) {
    auto old = before.find(path);
    if (old == before.end() || old->second != bytes) result[path] = bytes;
  }
  return result;
}

Tree merged(Tree tree, const Tree& more) {
  for (const auto& [path, bytes] : more) tree[path] = bytes;
  return tree;
}

// The tree a run left against the expected one, made of a renamed
// reference project: its answers file (at `answers` in the tree) is checked
// against the files made below `root` rather than byte for byte, as the
// reference's lists the reference's name in that name's order.
void expect_made(const Tree& left, const Tree& expected, const Tree& made, const std::string& root,
                 const std::string& answers) {
  EXPECT_EQ(without_answers(left), without_answers(expected));
  auto found = left.find(answers);
  ASSERT_NE(found, left.end()) << "no " << answers;
  EXPECT_EQ(answers_mismatch(found->second, below(made, root)), "");
}

// A path of exactly `length` characters that begins with `prefix`, in
// components of at most 200 characters, which every file system holds.
std::string long_path(const std::string& prefix, std::size_t length) {
  std::string path = prefix;
  while (path.size() < length) {
    std::size_t left = length - path.size();
    path += "/" + std::string(left > 202 ? 200 : left - 1, 'd');
  }
  return path;
}

long name_max(const fs::path& folder) { return pathconf(folder.c_str(), _PC_NAME_MAX); }

// Scratch packages that offer only the IAR EWARM template iar, and the
// files of the reference projects made in one.
class HostileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ScratchPackage scratch;
    keep_only_templates(scratch, {"iar"});
    Tree before = read_tree(scratch.folder());
    RunResult in_package = run_makeproject(scratch.build(), "1\n1\n1\n" + kRef + "\n");
    ASSERT_EQ(in_package.status, 0);
    in_package_ = added(before, read_tree(scratch.folder()));
    fs::path root = scratch.folder() / "ref";
    RunResult standalone =
        run_makeproject(scratch.build(), "1\n1\n2\n" + root.string() + "\n" + kRef + "\n");
    ASSERT_EQ(standalone.status, 0);
    standalone_ = read_tree(root);
  }

  void SetUp() override { keep_only_templates(scratch_, {"iar"}); }
  RunResult run(const std::string& input) { return run_makeproject(scratch_.build(), input); }

  // The in-package project of a name, as paths below the scratch folder.
  static Tree in_package(const std::string& name) {
    return renamed(in_package_, kRef, lower_ascii(name));
  }
  // The tree of a standalone project of a name, below its root.
  static Tree standalone(const std::string& name) { return renamed(standalone_, kRef, name); }

  static Tree in_package_;
  static Tree standalone_;
  ScratchPackage scratch_;
};

Tree HostileTest::in_package_;
Tree HostileTest::standalone_;

const std::string kCopies =
    "        1 file(s) copied.\n        1 file(s) copied.\n        1 file(s) copied.\n"
    "        1 file(s) copied.\n        1 file(s) copied.\n        1 file(s) copied.\n";

TEST_F(HostileTest, NamesWithInterpreterCharactersMakeExactlyTheirFolders) {
  const std::string dialogue =
      menu("IAR EWARM (iar)") + kIarDebuggerMenu + kDeviceAndOption + kNamePrompt;
  const char* const in_package_names[] = {
      "x^y",         "(x)", "f(x)", "a,b", "a;b",
      "a=b",         "Hi!", "it's", "C++", "~x",
      "[x]",         "a]",  "{x}",  "b}",  "^(),;=!'+~[]{}",
      "Caf\xc3\xa9",
  };
  for (const char* name : in_package_names) {
    SCOPED_TRACE(name);
    Tree before = read_tree(scratch_.folder());
    RunResult result = run("1\n1\n1\n" + std::string(name) + "\n");
    const std::string folder = lower_ascii(name);
    EXPECT_EQ(result.out,
              dialogue + kCopies +
                  made_line("../build/iar/projects/" + folder, "../src/projects/" + folder));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    expect_made(read_tree(scratch_.folder()), merged(before, in_package(name)), in_package(name),
                "package/", "package/build/iar/projects/" + folder + "/" + kAnswersFile);
  }

  // Standalone: the name keeps its case, the root may hold such characters too.
  const std::pair<const char*, const char*> standalone_names[] = {
      {"Ab(c)", "pk&(1)"},
      {"{X};y=z!", "pk;x=[y]"},
  };
  for (const auto& [name, root] : standalone_names) {
    SCOPED_TRACE(name);
    Tree before = read_tree(scratch_.folder());
    std::string path = (scratch_.folder() / root).string();
    RunResult result = run("1\n1\n2\n" + path + "\n" + name + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const Tree made = under(root, standalone(name));
    expect_made(read_tree(scratch_.folder()), merged(before, made), made, std::string(root) + "/",
                std::string(root) + "/build/iar/projects/" + name + "/" + kAnswersFile);
  }
}

// A run refused through an error exit: what it printed, and nothing made.
struct Refusal {
  std::string input;
  std::string out;
  std::string err;
};

TEST_F(HostileTest, HostileAnswersAreRefusedBeforeAnythingIsMade) {
  const std::string start = menu("IAR EWARM (iar)");
  const std::string to_option = start + kIarDebuggerMenu + kDeviceAndOption;
  const std::string to_name = to_option + kNamePrompt;
  const std::string to_path_and_name = to_option + kPathPrompt + kNamePrompt;
  const std::string root = (scratch_.folder() / "pkg").string();
  const std::string toolchain = "Error: No such compiler tool support available!";
  const std::string debugger = "Error: No such debugger option supported!";
  const std::string option = "Error: No project option supported!";

  std::vector<Refusal> cases;
  const std::string refused_names[] = {
      "%",         "a%b%",        "100%",
      "a\"b\"",    "a\"b",        "say\"hi\"",
      "<x",        "a>b",         "a|b",
      "a\\b",      "..\\..\\x",   "a/b",
      "c:x",       "a*b",         "who?",
      ".",         "..",          "nul",
      "Aux.txt",   "Com1.txt",    "lpt9.a.b",
      "CON",       "trail.",      "name.",
      "x\x01y",    "x\x7fy",      std::string("ab\0cd", 5),
      "R&D",       "&",           "CONIN$",
      "conout$.x", "COM\xc2\xb9", "Lpt\xc2\xb3.h",
  };
  for (const std::string& name : refused_names)
    cases.push_back({"1\n1\n1\n" + name + "\n", to_name, "Wrong project name '" + name + "'\n"});
  for (const std::string name : {"a<b", "x|y", "%", "NUL"})
    cases.push_back({"1\n1\n2\n" + root + "\n" + name + "\n", to_path_and_name,
                     "Wrong project name '" + name + "'\n"});

  // Names: the longest the wizard takes (999) still makes a project folder
  // path beyond 999 characters (from 977 on, one of 1000); any name beyond
  // 255 characters is longer than a folder name may be.
  for (std::size_t length : {256, 481, 977, 998, 999}) {
    std::string name(length, 'n');
    cases.push_back({"1\n1\n1\n" + name + "\n", to_name,
                     "Path too long '..\\build\\iar\\projects\\" + name + "'\n"});
  }
  for (std::size_t length : {1000, 100000})
    cases.push_back({"1\n1\n1\n" + std::string(length, 'n') + "\n", to_name,
                     "Error: Project name is too long!"});

  // Paths that name no package root: no drive, no folder before the root,
  // nothing after the last separator; or a character no quoting protects.
  // One that does not begin at a root is told why.
  cases.push_back({"1\n1\n2\nWork\\NewDir\\Proj\nq\n", to_path_and_name,
                   "Wrong project path and name 'Work\\NewDir\\Proj' \n" + kNotAbsolute});
  for (const std::string path : {"C:\\Work\\", "c:\\w\\%TEMP%\\p", "c:\\w\\a\001b"})
    cases.push_back({"1\n1\n2\n" + path + "\nq\n", to_path_and_name,
                     "Wrong project path and name '" + path + "' \n"});

  // Paths: the copy of the toolchain folder is the longest command line, so
  // 944 characters are refused there, before the first command.
  for (std::size_t length : {998, 999}) {
    std::string path = long_path(root, length);
    cases.push_back({"1\n1\n2\n" + path + "\np\n", to_path_and_name,
                     "Path too long '" + path + "\\build\\iar\\projects\\p'\n"});
  }
  for (std::size_t length : {1000, 100000})
    cases.push_back({"1\n1\n2\n" + long_path(root, length) + "\np\n", to_option + kPathPrompt,
                     "Error: Project path is too long!"});
  std::string path944 = long_path(root, 944);
  cases.push_back({"1\n1\n2\n" + path944 + "\np\n", to_path_and_name,
                   "Command line too long 'XCOPY ..\\src\\toolchain\\iar\\*.* " + path944 +
                       "\\src\\toolchain\\iar\\ /S /Y'\n"});

  // Numbers beyond 32 bits, many of them 1 or 2 in their low 32 or 64 bits.
  const std::vector<std::string> toolchain_numbers = {"2147483648", "-4294967295", "4294967297",
                                                      "18446744073709551617",
                                                      "1" + std::string(99999, '0')};
  for (const std::string& number : toolchain_numbers)
    cases.push_back({number + "\n1\n1\np\n", start, toolchain});
  for (const std::string number : {"4294967297", "-4294967295", "18446744073709551617"})
    cases.push_back({"1\n" + number + "\n1\np\n", start + kIarDebuggerMenu, debugger});
  for (const std::string number : {"4294967298", "-4294967294", "18446744073709551618"})
    cases.push_back({"1\n1\n" + number + "\np\n", to_option, option});

  // Input that ends at each question. With no toolchain number the answer
  // stays 0, which no menu offers.
  cases.push_back({"", start, toolchain});
  cases.push_back({"1", start + kIarDebuggerMenu, debugger});
  cases.push_back({"1\n1\n", to_option, option});
  cases.push_back({"1\n1\n2\n", to_path_and_name, "Wrong project path and name '' \n"});
  cases.push_back({"1\n1\n2\n" + root + "\n", to_path_and_name, "Wrong project name ''\n"});
  cases.push_back({"1\n1\n1", to_name, "Wrong project name ''\n"});
  cases.push_back({"1\n1\n1\n", to_name, "Wrong project name ''\n"});
  // A lone double quote opens a quoted word that the line end closes empty.
  cases.push_back({"1\n1\n1\n\"\nx\n", to_name, "Wrong project name ''\n"});
  cases.push_back({"1\n1\n2\n\"\n\"\n", to_path_and_name, "Wrong project path and name '' \n"});

  // A NUL byte is no blank: it stays in the word, or stops a number and is
  // met by the next numeric question.
  std::string nul_path = root + std::string("\0x", 2);
  cases.push_back({"1\n1\n2\n" + nul_path + "\np\n", to_path_and_name,
                   "Wrong project path and name '" + nul_path + "' \n"});
  cases.push_back({std::string("1\0\n1\n1\np\n", 9), start + kIarDebuggerMenu, debugger});

  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 80));
    Tree before = read_tree(scratch_.folder());
    RunResult result = run(c.input);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_tree(scratch_.folder()), before);
  }
}

TEST_F(HostileTest, LongestNameAndPathThatFit) {
  // The longest path the plan takes makes its whole standalone tree.
  std::string path = long_path((scratch_.folder() / "pkg").string(), 943);
  Tree before = read_tree(scratch_.package());
  RunResult standalone_run = run("1\n1\n2\n" + path + "\np\n");
  EXPECT_EQ(standalone_run.err, "");
  EXPECT_EQ(standalone_run.status, 0);
  expect_made(read_tree(path), standalone("p"), standalone("p"), "",
              "build/iar/projects/p/" + kAnswersFile);
  EXPECT_EQ(read_tree(scratch_.package()), before);

  if (name_max(scratch_.folder()) < 255)
    GTEST_SKIP() << "this file system holds file names shorter than 255 characters";
  // The longest name whose <name>.c fits in a file name makes a whole project.
  std::string fits(253, 'n');
  before = read_tree(scratch_.folder());
  RunResult made = run("1\n1\n1\n" + fits + "\n");
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(made.status, 0);
  expect_made(read_tree(scratch_.folder()), merged(before, in_package(fits)), in_package(fits),
              "package/", "package/build/iar/projects/" + fits + "/" + kAnswersFile);

  // One more and <name>.c could not be made; as the status of that copy is
  // never examined, the name is refused before any command runs. Longer
  // names fail the project folder itself.
  for (std::size_t length : {254, 480}) {
    SCOPED_TRACE(length);
    std::string too_long(length, 'n');
    std::string refused_path = length == 254
                                   ? "..\\src\\projects\\" + too_long + "\\" + too_long + ".c"
                                   : "..\\build\\iar\\projects\\" + too_long;
    before = read_tree(scratch_.folder());
    RunResult refused = run("1\n1\n1\n" + too_long + "\n");
    EXPECT_EQ(refused.err, "Path too long '" + refused_path + "'\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(read_tree(scratch_.folder()), before);
  }
}

// A template folder renamed to `folder` makes the same project as under
// its own name.
struct TemplateName {
  const char* source;  // a template of the sample package
  const char* folder;
  int option;
};

TEST(HostileTemplateTest, FolderNamesWithBlanksSpecialCharactersAndCapitals) {
  const TemplateName cases[] = {
      {"iar", "iar tpl", 1},   {"iar", "iar&x", 1},         {"iar", "iar(1)", 2},
      {"iar", "IAR_Mixed", 1}, {"iar", "IAR Mixed&(x)", 2}, {"xw", "xw tpl", 1},
      {"xw", "XW_Mixed", 1},   {"xw", "XW;x=(1)", 2},       {"bf", "Bf [x]", 1},
      {"uv", "uv^x!", 1},      {"at", "at{x}+~", 1},
  };
  for (const TemplateName& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string source = c.source;
    std::string shown = lower_ascii(c.folder);
    bool debugger = source == "iar" || source == "uv";
    auto answers = [&](const ScratchPackage& scratch) {
      std::string option =
          c.option == 1 ? "1\n" : "2\n" + (scratch.folder() / "new").string() + "\n";
      return "1\n" + std::string(debugger ? "1\n" : "") + option + "p\n";
    };
    ScratchPackage reference;
    keep_only_templates(reference, {source});
    RunResult expected = run_makeproject(reference.build(), answers(reference));
    ASSERT_EQ(expected.status, 0);

    ScratchPackage scratch;
    keep_only_templates(scratch, {source});
    fs::rename(scratch.build() / source, scratch.build() / c.folder);
    RunResult result = run_makeproject(scratch.build(), answers(scratch));
    EXPECT_NE(result.out.find("(" + shown + ")\n>"), std::string::npos);
    // The last line names the project folder in the package as it is on
    // disk, and below a standalone root as the menu shows its template.
    const std::string in_package = "build/" + std::string(c.folder) + "/";
    EXPECT_EQ(replace_all(replace_all(replace_all(result.out, in_package, "build/" + source + "/"),
                                      shown, source),
                          scratch.folder().string(), reference.folder().string()),
              expected.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    // In the package the project goes into the folder as it is written;
    // a standalone tree names it in lower case.
    // The answers file keeps the template's name, in lower case, in the
    // answers and in the paths.
    Tree made;
    for (const auto& [path, bytes] : read_tree(scratch.folder())) {
      std::string mapped = replace_all(path, "package/build/" + std::string(c.folder) + "/",
                                       "package/build/" + source + "/");
      std::string contents = bytes;
      if (path.size() > kAnswersFile.size() &&
          path.compare(path.size() - kAnswersFile.size(), kAnswersFile.size(), kAnswersFile) == 0)
        contents = replace_all(replace_all(bytes, "\"build/" + shown + "/", "\"build/" + source + "/"),
                               "\"template\": \"" + shown + "\"", "\"template\": \"" + source + "\"");
      made[replace_all(mapped, "new/build/" + shown + "/", "new/build/" + source + "/")] = contents;
    }
    EXPECT_EQ(made, read_tree(reference.folder()));
  }
}

// Template files named in other letter case are found as Windows finds
// them: the copies keep the names they have on disk, and each rewrite
// replaces the file of that name, whatever its case.
TEST(HostileTemplateTest, FileNamesInMixedCase) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"iar"});
  fs::path tpl = scratch.build() / "iar";
  const std::pair<const char*, const char*> names[] = {{"project.ewp", "Project.EWP"},
                                                       {"project.eww", "PROJECT.eww"},
                                                       {"project.ewd", "Project.Ewd"},
                                                       {"project.board", "project.BOARD"}};
  for (const auto& [plain, mixed] : names) fs::rename(tpl / plain, tpl / mixed);
  RunResult result = run_makeproject(scratch.build(), "1\n3\n1\np\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  Tree made = read_tree(tpl / "projects" / "p");
  std::vector<std::string> files;
  for (const auto& entry : made) files.push_back(entry.first);
  EXPECT_EQ(files, (std::vector<std::string>{".makeproject.json", "PROJECT.eww", "Project.Ewd",
                                             "project.BOARD", "project.ewp"}));
  EXPECT_EQ(made["project.ewp"],
            replace_all(replace_all(read_file(tpl / "Project.EWP"), "_template_", "p"), "_linker_",
                        "QNVxxR256_flash.icf"));
  EXPECT_EQ(made["Project.Ewd"],
            replace_all(read_file(tpl / "Project.Ewd"), "_debuggertool_", "CMSISDAP_ID"));
}

TEST(HostileTemplateTest, FolderNamesThatQuotingCannotProtect) {
  for (const std::string folder : {"iar\"x", "iar\tx", "iar\nx"}) {
    SCOPED_TRACE(folder);
    ScratchPackage scratch;
    keep_only_templates(scratch, {"iar"});
    fs::rename(scratch.build() / "iar", scratch.build() / folder);
    Tree before = read_tree(scratch.folder());
    RunResult result = run_makeproject(scratch.build(), "1\n1\n1\np\n");
    EXPECT_EQ(result.out, menu("IAR EWARM (" + folder + ")") + kIarDebuggerMenu + kDeviceAndOption +
                              kNamePrompt);
    EXPECT_EQ(result.err, "Wrong template name '" + folder + "'\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_tree(scratch.folder()), before);
  }
}

// A rewritten file of a template (path below the template folder) and the
// message when its destination cannot be opened.
struct Rewritten {
  const char* tpl;
  const char* file;
  const char* open_message;
};

// The project folder exists already, so each run is made by force.
// A link at a destination is replaced by the file made, never written
// through.
TEST(HostileDiskTest, RewritesIntoBlockedOrFullDestinationsFail) {
  const char* open = "Impossible to open '%s'\n";
  const char* open_launch = "Impossible to open '%s' \n";
  const Rewritten files[] = {
      {"bf", ".project", open},
      {"bf", ".cproject", open},
      {"bf", "ReferencedRSESystems.xml", open},
      {"bf", "Settings/Debugger/_template__FLASH_Segger_J-Link_Trace.launch", open},
      {"bf", "Settings/Debugger/_template__FLASH_PnE_U-MultiLink.launch", open},
      {"bf", "Settings/Debugger/_template__FLASH_Pyxlink.launch", open},
      {"xw", "project.hzp", open},
      {"uv", "project.uvprojx", open},
      {"uv", "project.uvoptx", open},
      {"at", ".project", open},
      {"at", ".cproject", open},
      {"at", ".settings/IAR_JLink.launch", open_launch},
      {"at", ".settings/SEGGER_JLink.launch", open_launch},
      {"at", ".settings/PEMicro.launch", open_launch},
  };
  // The extra folders each generator makes in the project folder.
  const std::map<std::string, std::vector<std::string>> extra_folders = {
      {"bf", {"Settings", "Settings/Debugger"}},
      {"xw", {"Settings"}},
      {"uv", {}},
      {"at", {".settings"}}};
  // A folder in the destination's place; a link there to a file outside;
  // a disk that fills while the (large) destination is written.
  enum Mode { folder, link, full };
  for (const Rewritten& file : files) {
    for (Mode mode : {folder, link, full}) {
      SCOPED_TRACE(std::string(file.tpl) + " " + file.file + " mode " + std::to_string(mode));
      std::string tpl = file.tpl;
      ScratchPackage scratch;
      keep_only_templates(scratch, {tpl});
      fs::path project = scratch.build() / tpl / "projects" / "p";
      std::string below = replace_all(file.file, "_template_", "p");
      fs::path blocked = project / below;
      fs::create_directories(blocked.parent_path());
      fs::path outside = scratch.folder() / "outside.txt";
      write_file(outside, "outside\r\n");
      if (mode == folder) fs::create_directory(blocked);
      if (mode == link) fs::create_symlink(outside, blocked);
      if (mode == full) grow_past_full_disk(scratch.build() / tpl / file.file);
      const Tree before = read_tree(scratch.folder());

      ChildRequest request = makeproject_run(scratch.build(), "");
      for (const char* option : {"--template", file.tpl, "--name", "p", "--force"})
        request.arguments.push_back(option);
      request.input_kind = ChildInput::closed;
      if (mode == full) request.file_size_limit = kFullDiskAt;
      RunResult result = run_child(request);
      std::string folder_text = "..\\build\\" + tpl + "\\projects\\p";
      std::string destination = folder_text + "\\" + backslashed(below);
      std::string source = tpl + "\\" + backslashed(file.file);
      // A forced copy meets the blocked file first: XCOPY (the CrossWorks
      // template) and COPY say so, the file they were copying is named,
      // and the run ends there; a launch file's COPY names its file, and a
      // folder in its place takes the copy in, so that its rewrite is what
      // fails, and says why.
      bool launch = below.find(".launch") != std::string::npos;
      const std::string copying = "While copying '" + source + "' to '" + destination + "'\n";
      if (mode == link) {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(outside), "outside\r\n");
        EXPECT_EQ(fs::symlink_status(blocked).type(), fs::file_type::regular);
        continue;
      }
      std::string expected;
      if (mode == full)
        expected = "'" + (tpl == "xw" ? folder_text : destination) + "'\n";
      else if (tpl == "xw")
        expected = "Access denied\n" + copying + "Impossible to copy '" + folder_text + "'\n";
      else if (!launch)
        expected = "Access is denied.\n" + copying + "Impossible to copy '" + destination + "'\n";
      else
        expected = replace_all(file.open_message, "%s", destination) + "Access is denied.\n";
      expected += kRemoved;
      if (mode == full) {
        ASSERT_GE(result.err.size(), expected.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - expected.size()), expected);
      } else {
        EXPECT_EQ(result.err, expected);
      }
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(read_tree(scratch.folder()), before);
      EXPECT_EQ(fs::symlink_status(blocked).type(),
                mode == folder ? fs::file_type::directory : fs::file_type::not_found);
    }
  }
}

// A template file that is a named pipe is no file: the run is not held up
// waiting for a writer, and ends with the message for a template that
// cannot be opened, refused as Windows refuses a folder, through the
// dialogue and with options alike.
TEST(HostileDiskTest, ATemplateThatIsANamedPipeNeverBlocks) {
  for (const char* tpl : {"xw", "iar"}) {
    for (bool dialogue : {true, false}) {
      SCOPED_TRACE(std::string(tpl) + (dialogue ? " by the dialogue" : " by options"));
      ScratchPackage scratch;
      keep_only_templates(scratch, {tpl});
      std::string file = std::string(tpl) == "xw" ? "project.hzp" : "project.ewp";
      fs::path pipe = scratch.build() / tpl / file;
      fs::remove(pipe);
      ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
      ChildRequest request = makeproject_run(scratch.build(), "1\n1\n1\np\n");
      request.input_kind = dialogue ? ChildInput::kept_open : ChildInput::closed;
      if (!dialogue)
        for (const char* option : {"--template", tpl, "--name", "p"})
          request.arguments.push_back(option);
      RunResult result = run_child(request, std::chrono::seconds(10));
      EXPECT_FALSE(result.timed_out);
      std::string message = "Impossible to open '" + std::string(tpl) + "\\" + file +
                            "'\nAccess is denied.\n" + kRemoved;
      ASSERT_GE(result.err.size(), message.size());
      EXPECT_EQ(result.err.substr(result.err.size() - message.size()), message);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
    }
  }
}

// The child's arguments that run the program as the user nobody when the
// tests run as root, whom no right withheld stops: the scratch folder is
// handed to nobody, and the program copied where nobody reaches it. For an
// ordinary user, the program itself.
std::vector<std::string> program_as_nobody_when_root(const fs::path& scratch, const fs::path& bin) {
  if (geteuid() != 0) return {makeproject_binary().string()};
  const fs::perms reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(scratch, reachable);
  EXPECT_EQ(lchown(scratch.c_str(), 65534, 65534), 0);
  for (const auto& entry : fs::recursive_directory_iterator(scratch))
    EXPECT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
  fs::permissions(bin, reachable);
  fs::copy_file(makeproject_binary(), bin / "makeproject", fs::copy_options::overwrite_existing);
  fs::permissions(bin / "makeproject", reachable);
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
          (bin / "makeproject").string()};
}

// A source that cannot be read ends the run: a folder whose listing is
// refused (no right to read it, or only to pass through it) as a file that
// cannot be read does, with XCOPY's words, the folder it was copying and
// where to, the copy's message, and everything undone. So also into an
// existing root, whose shared folders are walked before they are copied,
// and through the dialogue.
TEST(HostileDiskTest, SourcesThatCannotBeReadEndTheRun) {
  if (!unlistable_run_unavailable().empty()) GTEST_SKIP() << unlistable_run_unavailable();
  struct Case {
    const char* what;
    const char* tpl;
    const char* refused;  // below the package: its rights taken
    fs::perms rights;     // what it keeps
    const char* first;    // a project made into the root before, by this
                          // option of the second run; nullptr: none
    bool dialogue;
    const char* err;  // {root}: the root as the commands name it
  };
  const std::string secret =
      "Access denied\nWhile copying '..\\src\\drivers\\secret' to "
      "'{root}\\src\\drivers\\secret'\nImpossible to copy 'drivers' subfolder\n";
  const Case cases[] = {
      {"a drivers subfolder", "bf", "src/drivers/secret", fs::perms::none, nullptr, false,
       secret.c_str()},
      {"one only passed through", "bf", "src/drivers/secret", fs::perms(0311), nullptr, false,
       secret.c_str()},
      {"by the dialogue", "bf", "src/drivers/secret", fs::perms::none, nullptr, true,
       secret.c_str()},
      {"into an existing root", "bf", "src/drivers/secret", fs::perms::none, "", false,
       secret.c_str()},
      {"into an existing root by force", "bf", "src/drivers/secret", fs::perms::none, "--force",
       false, secret.c_str()},
      {"src/common itself", "bf", "src/common", fs::perms::none, nullptr, false,
       "Access denied\nWhile copying '..\\src\\common' to '{root}\\src\\common'\n"
       "Impossible to copy 'common' subfolder\n"},
      {"a file of drivers", "bf", "src/drivers/qnv_gpio.c", fs::perms::none, nullptr, false,
       "Access denied\nWhile copying '..\\src\\drivers\\qnv_gpio.c' to "
       "'{root}\\src\\drivers\\qnv_gpio.c'\nImpossible to copy 'drivers' subfolder\n"},
      {"a subfolder of a template copied whole", "xw", "build/xw/startup", fs::perms::none, nullptr,
       false,
       "Access denied\nWhile copying 'xw\\startup' to '{root}\\build\\xw\\projects\\p\\startup'\n"
       "Impossible to copy '{root}\\build\\xw\\projects\\p\\startup'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchPackage scratch;
    ScratchFolder bin;
    keep_only_templates(scratch, {c.tpl});
    write_file(scratch.src() / "drivers" / "secret" / "key.c", "key\r\n");
    const std::string root = (scratch.folder() / "R").string();
    const std::vector<std::string> program =
        program_as_nobody_when_root(scratch.folder(), bin.path());
    auto run = [&](const std::string& name, const std::vector<std::string>& more) {
      ChildRequest request = makeproject_run(scratch.build(), "1\n2\n" + root + "\n" + name + "\n");
      request.arguments = program;
      if (!c.dialogue) {
        for (const std::string& option :
             {std::string("--template"), std::string(c.tpl), std::string("--name"), name,
              std::string("--standalone"), root})
          request.arguments.push_back(option);
        request.arguments.insert(request.arguments.end(), more.begin(), more.end());
        request.input_kind = ChildInput::closed;
      }
      return run_child(request);
    };
    std::vector<std::string> more;
    if (c.first != nullptr) {
      ASSERT_EQ(run("first", {}).status, 0);
      if (*c.first != '\0') more.push_back(c.first);
    }
    const Tree before = read_tree(scratch.folder());
    const fs::path refused = scratch.package() / c.refused;
    fs::permissions(refused, c.rights);
    RunResult result = run("p", more);
    fs::permissions(refused, fs::perms::owner_all);
    EXPECT_EQ(result.err, replace_all(c.err, "{root}", root) + kRemoved);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_tree(scratch.folder()), before);
  }
}

// Running again into an existing project: refused before anything is
// touched, whatever the user changed in it.
struct ExistingProject {
  std::string tpl;
  std::string answers;   // the run, made twice
  std::string dialogue;  // what it shows up to the last prompt
  std::string folder;    // the project folder as the message names it
};

TEST(HostileRerunTest, ExistingProjectIsRefusedAndKeepsItsEdits) {
  ScratchFolder names;  // only for a standalone root that no other case uses
  const std::string root = (names.path() / "new").string();
  const ExistingProject cases[] = {
      {"iar", "1\n1\n1\np\n",
       menu("IAR EWARM (iar)") + kIarDebuggerMenu + kDeviceAndOption + kNamePrompt,
       "../build/iar/projects/p"},
      {"xw", "1\n1\np\n", menu("CrossWorks (xw)") + kDeviceAndOption + kNamePrompt,
       "../build/xw/projects/p"},
      {"xw", "1\n2\n" + root + "\np\n",
       menu("CrossWorks (xw)") + kDeviceAndOption + kPathPrompt + kNamePrompt,
       root + "/build/xw/projects/p"},
  };
  for (const ExistingProject& c : cases) {
    SCOPED_TRACE(c.answers);
    ScratchPackage scratch;
    keep_only_templates(scratch, {c.tpl});
    ASSERT_EQ(run_makeproject(scratch.build(), c.answers).status, 0);
    for (const fs::path& top : {scratch.folder(), names.path()})
      for (const auto& [path, bytes] : read_tree(top))
        if (path.find("projects/p") != std::string::npos && path.back() != '/')
          write_file(top / path, bytes + "edited\r\n");
    Tree edited = read_tree(scratch.folder());
    Tree edited_root = read_tree(names.path());

    RunResult again = run_makeproject(scratch.build(), c.answers);
    EXPECT_EQ(again.out, c.dialogue);
    EXPECT_EQ(again.err, "Project already exists '" + c.folder + "'\n" + kWayOut);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(read_tree(scratch.folder()), edited);
    EXPECT_EQ(read_tree(names.path()), edited_root);
    fs::remove_all(names.path() / "new");
  }
}

// Projects of one name for several toolchains share their sources folder on
// purpose: the second one's copies ask before they overwrite a file there,
// an answer counts by its first letter, anything else asks again, and the
// end of input is No.
TEST(HostileRerunTest, SharedSourcesFolderAsksBeforeEachFile) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"iar", "at"});
  ASSERT_EQ(run_makeproject(scratch.build(), "1\n1\n1\np\n").status, 0);
  fs::path sources = scratch.src() / "projects" / "p";
  const char* const files[] = {"p.c", "appconfig.h", "quorlink_cfg.h"};
  Tree made;
  for (const char* file : files) {
    made[file] = read_file(sources / file);
    write_file(sources / file, "changed\r\n");
  }
  RunResult result = run_makeproject(scratch.build(), "2\n1\np\nyes\nmaybe\nN\n");
  std::string copies;
  for (int i = 0; i < 6; ++i) copies += kCopied;
  EXPECT_EQ(result.out,
            banner() + "Select toolchain:\n[ 1] IAR EWARM (iar)\n[ 2] Atollic TrueStudio (at)\n>" +
                kDeviceAndOption + kNamePrompt + copies +
                "Overwrite ..\\src\\projects\\p\\p.c? (Yes/No/All): "
                "        1 file(s) copied.\n"
                "Overwrite ..\\src\\projects\\p\\appconfig.h? (Yes/No/All): "
                "Overwrite ..\\src\\projects\\p\\appconfig.h? (Yes/No/All): "
                "        0 file(s) copied.\n"
                "Overwrite ..\\src\\projects\\p\\quorlink_cfg.h? (Yes/No/All): "
                "        0 file(s) copied.\n" +
                made_line("../build/at/projects/p", "../src/projects/p"));
  EXPECT_EQ(result.err, "A subdirectory or file ..\\src\\projects\\p already exists.\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(sources / "p.c"), made["p.c"]);
  EXPECT_EQ(read_file(sources / "appconfig.h"), "changed\r\n");
  EXPECT_EQ(read_file(sources / "quorlink_cfg.h"), "changed\r\n");
}

}  // namespace
