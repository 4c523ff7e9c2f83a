// The Windows build against the POSIX build: makeproject.exe runs under Wine,
// whose own cmd.exe carries out the command lines, and the POSIX makeproject
// runs with its in-process interpreter, each in its own scratch copy of the
// sample package with the same answers. For every template folder, in the
// package (option 1) and as a standalone project typed as a "Z:\..." path
// (option 2, Wine's drive Z: and the POSIX build's drive letters both stand
// for the root), the two trees made must be identical, every file's name
// and bytes: the whole scratch folder, package and standalone tree alike.
//
// Both runs must end with status 0 and print the same dialogue (the Windows
// console ends its lines in CR LF). Standard error must stay empty on both
// hosts: on these paths neither Wine's interpreter nor ours writes to it,
// and Wine's own diagnostics are switched off (WINEDEBUG=-all), so anything
// there is a fault of the program or a message of an interpreter that failed.
// Only success paths run under Wine: its interpreter differs from Windows'
// on failures (its XCOPY answers 0 for a missing source and copies without
// end where Windows refuses a cyclic copy).
//
// Each scratch package holds only the template folder under test, so the
// menu offers it as entry 1 on both hosts whatever their listing order; one
// further run checks the whole menu. Wine gets a scratch prefix of its own,
// made once for the whole run, and its server is shut down at the end;
// everything the suite makes, Wine's server folder included, lies in one
// scratch folder that is removed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace {

// Runs one of Wine's own programs with its arguments and nothing on its
// standard input.
RunResult run_tool(const std::vector<std::string>& arguments) {
  ChildRequest request;
  request.arguments = arguments;
  request.input_kind = ChildInput::none;
  return run_child(request);
}

// The Wine session of the whole run: one scratch folder that holds the
// prefix and serves as the temporary folder of the suite and of Wine's
// server; the prefix is made before the first test, the server shut down
// after the last.
class WineSession : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<ScratchFolder>();
    if (const char* tmpdir = std::getenv("TMPDIR")) saved_tmpdir_ = tmpdir;
    setenv("TMPDIR", root_->path().c_str(), 1);
    setenv("WINEPREFIX", (root_->path() / "prefix").c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    // No menu entries in the home folder, no installers for components
    // that the program does not use.
    setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=d;mshtml=d", 1);
    RunResult boot = run_tool({MAKEPROJECT_WINE64, "wineboot", "--init"});
    ASSERT_EQ(0, boot.status) << boot.out << boot.err;
  }

  void TearDown() override {
    run_tool({MAKEPROJECT_WINESERVER, "-k"});
    run_tool({MAKEPROJECT_WINESERVER, "-w"});
    if (saved_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    root_.reset();
  }

 private:
  std::unique_ptr<ScratchFolder> root_;
  std::optional<std::string> saved_tmpdir_;
};

const ::testing::Environment* const kWineSession =
    ::testing::AddGlobalTestEnvironment(new WineSession);

// A run that timed out may leave the interpreter behind, busy for ever; the
// session's Wine processes are ended with it (the next run starts a fresh
// server on the same prefix).
RunResult run_on_wine(const fs::path& folder, const std::string& input) {
  ChildRequest request;
  request.arguments = {MAKEPROJECT_WINE64, MAKEPROJECT_WINDOWS_BINARY};
  request.folder = folder;
  request.input = input;
  RunResult result = run_child(request);
  if (result.timed_out) run_tool({MAKEPROJECT_WINESERVER, "-k"});
  return result;
}

// Turns each CR LF into LF.
std::string lf(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
  return result;
}

// An absolute POSIX path in the Windows form that both hosts read as the
// same folder.
std::string drive_z_path(const fs::path& path) { return "Z:" + backslashed(path.generic_string()); }

// The wizard's own part of the standard output: everything up to the last
// prompt; what follows is the interpreter's, which differs between hosts.
std::string dialogue(const std::string& out) {
  const std::string last_prompt = "Enter project name:\n>";
  std::size_t at = out.rfind(last_prompt);
  return at == std::string::npos ? "(no name prompt in:)\n" + out
                                 : out.substr(0, at + last_prompt.size());
}

// The differences between two trees, one line each; empty when they are
// identical.
std::string tree_difference(const Tree& wine, const Tree& posix) {
  std::string report;
  for (const auto& [name, bytes] : wine) {
    auto other = posix.find(name);
    if (other == posix.end()) {
      report += "only under Wine: " + name + "\n";
    } else if (other->second != bytes) {
      std::size_t at =
          std::mismatch(bytes.begin(), bytes.end(), other->second.begin(), other->second.end())
              .first -
          bytes.begin();
      report += "differs: " + name + " (" + std::to_string(bytes.size()) + " bytes under Wine, " +
                std::to_string(other->second.size()) + " on POSIX, first difference at byte " +
                std::to_string(at) + ")\n";
    }
  }
  for (const auto& [name, bytes] : posix)
    if (wine.count(name) == 0) report += "only on POSIX: " + name + "\n";
  return report;
}

// One template folder and the answers its runs give. The project names hold
// characters special to the interpreter, so the quoting of the command
// lines meets a real cmd.exe.
struct TemplateCase {
  const char* name;      // the template folder
  const char* debugger;  // the answer to the debugger question; "" when not asked
  const char* project;   // the project name typed
};

// Failure messages name the case by its template folder.
void PrintTo(const TemplateCase& tpl, std::ostream* out) { *out << tpl.name; }

constexpr TemplateCase kTemplates[] = {
    {"iar", "2", "Blinky"},     {"iar_freertos", "4", "Led;Key"},
    {"bf", "", "Demo(2)"},      {"bf_freertos", "", "a,b;c=d"},
    {"xw", "", "x^y!z"},        {"xw_freertos", "", "Tab[1]"},
    {"uv", "3", "Plus+Quote'"}, {"uv_freertos", "5", "Brace{x}"},
    {"at", "", "Tilde~Name"},   {"at_freertos", "", "Mixed_Case"},
};

// The answers of one run: the template (entry 1, the only one), the
// debugger, the option, the path of a standalone project, the name.
std::string answers(const TemplateCase& tpl, int option, const ScratchPackage& scratch) {
  std::string input = "1\n";
  if (tpl.debugger[0] != '\0') input += std::string(tpl.debugger) + "\n";
  input += std::to_string(option) + "\n";
  if (option == 2) input += drive_z_path(scratch.folder() / "Proj") + "\n";
  return input + tpl.project + "\n";
}

// Where the project's main source lands, relative to the scratch folder.
std::string main_source(const TemplateCase& tpl, int option) {
  if (option == 2)
    return std::string("proj/src/projects/") + tpl.project + "/" + tpl.project + ".c";
  std::string name = lower_ascii(tpl.project);
  return "package/src/projects/" + name + "/" + name + ".c";
}

class WineTemplate : public ::testing::TestWithParam<std::tuple<TemplateCase, int>> {};

TEST_P(WineTemplate, MakesTheTreeThePosixBuildMakes) {
  const auto& [tpl, option] = GetParam();
  ScratchPackage on_wine;
  ScratchPackage on_posix;
  keep_only_templates(on_wine, {tpl.name});
  keep_only_templates(on_posix, {tpl.name});

  RunResult wine = run_on_wine(on_wine.build(), answers(tpl, option, on_wine));
  RunResult posix = run_makeproject(on_posix.build(), answers(tpl, option, on_posix));

  EXPECT_EQ(0, wine.status) << wine.err;
  EXPECT_EQ("", wine.err);
  EXPECT_EQ(0, posix.status) << posix.err;
  EXPECT_EQ("", posix.err);
  std::string wine_out = lf(wine.out);
  EXPECT_EQ(1, menu_number(wine_out, tpl.name)) << wine_out;
  EXPECT_EQ(dialogue(posix.out), dialogue(wine_out));

  Tree wine_tree = read_tree(on_wine.folder());
  Tree posix_tree = read_tree(on_posix.folder());
  EXPECT_EQ(1u, wine_tree.count(main_source(tpl, option))) << "no " << main_source(tpl, option);
  EXPECT_EQ("", tree_difference(wine_tree, posix_tree));
}

std::string case_name(const ::testing::TestParamInfo<WineTemplate::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "_option" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryTemplate, WineTemplate,
                         ::testing::Combine(::testing::ValuesIn(kTemplates),
                                            ::testing::Values(1, 2)),
                         case_name);

// The menu lines of a run, in their order.
std::vector<std::string> menu_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1)
    if (out.compare(from, 1, "[") == 0) lines.push_back(out.substr(from, end - from));
  return lines;
}

// The whole package without one toolchain's support folder: the listing of
// the build folder ("." and ".." included on both hosts) and the probes of
// the support folders give the same menu, grouped by kind; only the order
// within a kind may differ.
TEST(WineMenu, ListsTheTemplatesOfThePresentToolchains) {
  ScratchPackage on_wine;
  ScratchPackage on_posix;
  fs::remove_all(on_wine.src() / "toolchain" / "uv");
  fs::remove_all(on_posix.src() / "toolchain" / "uv");

  RunResult wine = run_on_wine(on_wine.build(), "0\n");
  RunResult posix = run_makeproject(on_posix.build(), "0\n");

  std::string wine_out = lf(wine.out);
  for (const RunResult* run : {&wine, &posix}) {
    EXPECT_EQ(1, run->status);
    EXPECT_EQ("Error: No such compiler tool support available!", run->err);
  }
  std::vector<std::string> lines = menu_lines(wine_out);
  std::string menu;
  for (const std::string& line : lines) menu += line + "\n";
  EXPECT_EQ(banner() + "Select toolchain:\n" + menu + ">", wine_out);

  std::vector<std::string> wine_menu = lines;
  std::vector<std::string> posix_menu = menu_lines(posix.out);
  for (std::vector<std::string>* entries : {&wine_menu, &posix_menu}) {
    for (std::string& entry : *entries) entry = entry.substr(entry.find(']') + 2);
    std::sort(entries->begin(), entries->end());
  }
  EXPECT_EQ(posix_menu, wine_menu);
  const std::vector<std::string> expected = {
      "Atollic TrueStudio (at)", "Atollic TrueStudio (at_freertos)",
      "Brightforge (bf)",        "Brightforge (bf_freertos)",
      "CrossWorks (xw)",         "CrossWorks (xw_freertos)",
      "IAR EWARM (iar)",         "IAR EWARM (iar_freertos)",
  };
  EXPECT_EQ(expected, wine_menu);

  // Numbered 1 to 8 and grouped in kind order.
  const char* const kinds[] = {"IAR EWARM",          "IAR EWARM",         "Brightforge",
                               "Brightforge",        "CrossWorks",        "CrossWorks",
                               "Atollic TrueStudio", "Atollic TrueStudio"};
  ASSERT_EQ(8u, lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "[%2d] ", static_cast<int>(i + 1));
    EXPECT_EQ(std::string(number) + kinds[i] + " (", lines[i].substr(0, lines[i].find('(') + 1));
  }
}

}  // namespace
