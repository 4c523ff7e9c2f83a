// IAR EWARM projects made by the real program in scratch copies of the
// sample package: the dialogue, what the interpreter prints, every file made
// byte for byte, the failure exits, and the refusals that come before any
// command runs.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const char* const kDebuggerIds[] = {"JLINK_ID", "PEMICRO_ID", "CMSISDAP_ID", "ARMSIM_ID"};

std::string replaced(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& tokens) {
  for (const auto& [placeholder, value] : tokens) {
    std::string out;
    std::size_t from = 0, at;
    while ((at = text.find(placeholder, from)) != std::string::npos) {
      out += text.substr(from, at - from) + value;
      from = at + placeholder.size();
    }
    text = out + text.substr(from);
  }
  return text;
}

std::string backslashed(const fs::path& path) {
  std::string text = path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// A scratch package that offers one IAR EWARM template, so its menu entry is 1.
class IarTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { keep_only_templates(scratch_, {tpl()}); }

  const std::string& tpl() const { return GetParam(); }
  bool rtos() const { return tpl().find("freertos") != std::string::npos; }

  std::string dialogue() const {
    return banner() + "Select toolchain:\n[ 1] IAR EWARM (" + tpl() + ")\n>" + kIarDebuggerMenu +
           kDeviceAndOption;
  }

  std::string template_file(const std::string& name) const {
    return read_file(sample_package() / "build" / tpl() / name);
  }

  // The four project files and the sources a project named `name` gets.
  std::map<std::string, std::string> expected_project(const std::string& name, int debugger) const {
    std::string build = "build/" + tpl() + "/projects/" + name + "/";
    std::string sources = "src/projects/" + name + "/";
    fs::path app = sample_package() / "build";
    std::map<std::string, std::string> files = {
        {build + "project.ewp",
         replaced(template_file("project.ewp"),
                  {{"_template_", name}, {"_linker_", "QNVxxR256_flash.icf"}})},
        {build + "project.eww", template_file("project.eww")},
        {build + "project.ewd",
         replaced(template_file("project.ewd"), {{"_debuggertool_", kDebuggerIds[debugger - 1]}})},
        {build + "project.board", template_file("project.board")},
        {sources + name + ".c", read_file(app / (rtos() ? "project_freertos.c" : "project.c"))},
        {sources + "appconfig.h", read_file(app / "appconfig.h")},
        {sources + "quorlink_cfg.h", read_file(app / "quorlink_cfg.h")},
    };
    if (rtos()) files[sources + "freertos_cfg.h"] = read_file(app / "freertos_cfg.h");
    return files;
  }

  std::string copies() const {
    std::string text;
    for (int i = 0; i < (rtos() ? 7 : 6); ++i) text += kCopied;
    return text;
  }

  ScratchPackage scratch_;
};

INSTANTIATE_TEST_SUITE_P(Templates, IarTest, ::testing::Values("iar", "iar_freertos"));

TEST_P(IarTest, InPackageProjectForEachDebugger) {
  for (int debugger = 1; debugger <= 4; ++debugger) {
    SCOPED_TRACE(debugger);
    ScratchPackage scratch;
    keep_only_templates(scratch, {tpl()});
    auto before = read_tree(scratch.package());
    RunResult result =
        run_makeproject(scratch.build(), "1\n" + std::to_string(debugger) + "\n1\nMyProj\n");
    EXPECT_EQ(result.out, dialogue() + "Enter project name:\n>" + copies());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    auto expected = before;
    for (const auto& [path, bytes] : expected_project("myproj", debugger)) expected[path] = bytes;
    EXPECT_EQ(read_tree(scratch.package()), expected);
  }
}

TEST_P(IarTest, StandaloneProjectAtADriveOrPosixPath) {
  const bool forms[] = {true, false};
  for (bool drive_form : forms) {
    SCOPED_TRACE(drive_form ? "drive path" : "POSIX path");
    ScratchPackage scratch;
    keep_only_templates(scratch, {tpl()});
    auto before = read_tree(scratch.package());
    fs::path root = scratch.folder() / "newpkg";
    std::string typed = drive_form ? "C:" + backslashed(scratch.folder()) + "\\NewPkg.X"
                                   : scratch.folder().string() + "/NewPkg";
    RunResult result = run_makeproject(scratch.build(), "1\n2\n2\n" + typed + "\nMyProj\n");

    fs::path src = scratch.src();
    auto xcopy = [&](const std::string& folder, bool subfolders) {
      std::string written = folder;
      for (char& c : written)
        if (c == '/') c = '\\';
      std::string lines = xcopy_lines("..\\src\\" + written, src / folder, subfolders);
      std::size_t count = 0;
      for (char c : lines) count += c == '\n';
      return lines + std::to_string(count) + " File(s) copied\n";
    };
    std::string shared = xcopy("common", true) + xcopy("drivers", true) + xcopy("quorlink", true);
    if (rtos()) shared += xcopy("freertos", false) + xcopy("freertos/iar", true);
    shared += xcopy("toolchain/iar", true);
    EXPECT_EQ(result.out,
              dialogue() + "Enter project path:\n>Enter project name:\n>" + copies() + shared);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);

    EXPECT_EQ(read_tree(scratch.package()), before);
    auto expected = expected_project("MyProj", 2);
    auto add_tree = [&](const std::string& folder) {
      for (const auto& [path, bytes] : read_tree(src / folder))
        expected["src/" + folder + "/" + path] = bytes;
    };
    add_tree("common");
    add_tree("drivers");
    add_tree("quorlink");
    add_tree("toolchain/iar");
    if (rtos()) {
      for (const auto& entry : fs::directory_iterator(src / "freertos"))
        if (entry.is_regular_file())
          expected["src/freertos/" + entry.path().filename().string()] = read_file(entry.path());
      add_tree("freertos/iar");
    }
    EXPECT_EQ(read_tree(root), expected);
  }
}

// Failures of a generation: each message, its status, and what stays made.
class IarFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { keep_only_templates(scratch_, {"iar"}); }
  RunResult run(const std::string& answers) { return run_makeproject(scratch_.build(), answers); }
  fs::path project() const { return scratch_.build() / "iar" / "projects" / "p"; }
  ScratchPackage scratch_;
};

TEST_F(IarFailureTest, MissingDebuggerFileStopsAfterTheProjectFile) {
  fs::remove(scratch_.build() / "iar" / "project.ewd");
  RunResult result = run("1\n1\n1\np\n");
  // Its copy failed unnoticed; the project file was rewritten before it.
  EXPECT_EQ(result.err,
            "The system cannot find the file specified.\n"
            "Impossible to open 'iar\\project.ewd'\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::exists(project() / "project.ewp"));
  EXPECT_FALSE(fs::exists(project() / "project.ewd"));
}

TEST_F(IarFailureTest, MissingBoardFileGoesUnnoticed) {
  fs::remove(scratch_.build() / "iar" / "project.board");
  RunResult result = run("1\n1\n1\np\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(project() / "project.ewd"));
  EXPECT_FALSE(fs::exists(project() / "project.board"));
}

TEST_F(IarFailureTest, DestinationThatCannotBeOpened) {
  fs::create_directories(project() / "project.ewp");
  RunResult result = run("1\n1\n1\np\n");
  EXPECT_EQ(result.err,
            "A subdirectory or file ..\\build\\iar\\projects\\p already exists.\n"
            "Impossible to open '..\\build\\iar\\projects\\p\\project.ewp'\n");
  EXPECT_EQ(result.status, 1);
  // The debugger file keeps its verbatim copy.
  EXPECT_EQ(read_file(project() / "project.ewd"),
            read_file(scratch_.build() / "iar" / "project.ewd"));
}

TEST_F(IarFailureTest, DestinationWhoseWritesFail) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no full device";
  fs::create_directories(project());
  fs::create_symlink("/dev/full", project() / "project.ewp");
  RunResult result = run("1\n1\n1\np\n");
  EXPECT_EQ(result.err,
            "A subdirectory or file ..\\build\\iar\\projects\\p already exists.\n"
            "Impossible to write '..\\build\\iar\\projects\\p\\project.ewp'\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(IarFailureTest, TemplateThatCannotBeRead) {
  fs::remove(scratch_.build() / "iar" / "project.ewp");
  fs::create_directory(scratch_.build() / "iar" / "project.ewp");
  RunResult result = run("1\n1\n1\np\n");
  EXPECT_EQ(result.err, "Impossible to read 'iar\\project.ewp'\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(IarFailureTest, MissingSharedSubfolderStopsTheCopies) {
  fs::remove_all(scratch_.src() / "quorlink");
  std::string root = scratch_.folder().string() + "/pkg";
  RunResult result = run("1\n1\n2\n" + root + "\np\n");
  EXPECT_EQ(result.err, "File not found - *.*\nImpossible to copy 'quorlink' subfolder\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::exists(scratch_.folder() / "pkg" / "src" / "drivers" / "uart"));
  EXPECT_FALSE(fs::exists(scratch_.folder() / "pkg" / "src" / "toolchain"));
}

TEST_F(IarFailureTest, LongLineHasEveryPlaceholderReplaced) {
  std::string line = std::string(995, 'x') + "_template_" + std::string(20, 'y') + "_linker_";
  write_file(scratch_.build() / "iar" / "project.ewp", line + "\r\n" + line);
  RunResult result = run("1\n1\n1\np\n");
  EXPECT_EQ(result.status, 0);
  std::string done = std::string(995, 'x') + "p" + std::string(20, 'y') + "QNVxxR256_flash.icf";
  EXPECT_EQ(read_file(project() / "project.ewp"), done + "\r\n" + done);
}

// Requests refused before any command runs: nothing is made.
struct RefusedRequest {
  std::string answers;
  std::string err;
};

TEST_F(IarFailureTest, UnsafeRequestsAreRefusedBeforeAnyCommand) {
  std::string root = "c:\\w\\p";
  std::string long_name(999 - std::string("..\\build\\iar\\projects\\").size() + 1, 'n');
  const RefusedRequest cases[] = {
      {"1\n1\n1\n..\\..\\x\n", "Wrong project name '..\\..\\x'\n"},
      {"1\n1\n1\n", "Wrong project name ''\n"},
      {"1\n1\n1\na/b\n", "Wrong project name 'a/b'\n"},
      {"1\n1\n1\n100%\n", "Wrong project name '100%'\n"},
      {"1\n1\n1\nsay\"hi\"\n", "Wrong project name 'say\"hi\"'\n"},
      {"1\n1\n1\nCom1.txt\n", "Wrong project name 'Com1.txt'\n"},
      {"1\n1\n1\nname.\n", "Wrong project name 'name.'\n"},
      {"1\n1\n2\nc:\\w\\%TEMP%\\p\nq\n", "Wrong project path and name 'c:\\w\\%temp%\\p' \n"},
      {"1\n1\n2\nc:\\w\\a\x01"
       "b\nq\n",
       "Wrong project path and name 'c:\\w\\a\x01"
       "b' \n"},
      {"1\n1\n2\nWork\\NewDir\\Proj\nq\n", "Wrong project path and name 'work\\newdir\\proj' \n"},
      {"1\n1\n2\nC:\\Work\\\nq\n", "Wrong project path and name 'c:\\work\\' \n"},
      {"1\n1\n1\n" + long_name + "\n",
       "Path too long '..\\build\\iar\\projects\\" + long_name + "'\n"},
  };
  auto before = read_tree(scratch_.folder());
  for (const RefusedRequest& c : cases) {
    SCOPED_TRACE(c.answers);
    RunResult result = run(c.answers);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.find("copied"), std::string::npos);
  }
  EXPECT_EQ(read_tree(scratch_.folder()), before);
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
