// The Windows build against the POSIX build: makeproject.exe runs under Wine,
// whose own cmd.exe carries out the command lines, and the POSIX makeproject
// runs with its in-process interpreter, each in its own scratch copy of the
// sample package with the same answers. For every template folder, in the
// package (option 1) and as a standalone project typed as a "Z:\..." path
// (option 2, Wine's drive Z: and the POSIX build's drive letters both stand
// for the root), the two trees made must be identical, every file's name
// and bytes, the answers files included: the whole scratch folder, package
// and standalone tree alike.
// Then the paths and names that Windows users type: forward slashes, names
// outside every code page, paths at the Windows limit, roots that Windows
// would put elsewhere, projects that exist already, and template files that
// are folders; both hosts must make or refuse them alike. Then runs that
// are interrupted, fail or are killed, which must leave the tree as it was,
// and the runs after them; links in the package and folders that cannot be
// listed, which end a run alike on both; a run killed while it copies: what
// it started ends with it. Last, read-only packages, which make what
// writable ones make.
//
// Both runs must end with the same status and print the same dialogue and
// the same standard error (the Windows console ends its lines in CR LF).
// Wine's own diagnostics are switched off (WINEDEBUG=-all), so anything on
// standard error is the program's or a message of an interpreter that
// failed. Under Wine only commands that succeed are run: its interpreter
// differs from Windows' on failures (its XCOPY answers 0 for a missing
// source and copies without end where Windows refuses a cyclic copy), so
// its cases either succeed or are refused before the first command or at a
// rewrite that cannot open its file.
//
// Each scratch package holds only the template folder under test, so the
// menu offers it as entry 1 on both hosts whatever their listing order; one
// further run checks the whole menu. Wine gets a scratch prefix of its own,
// made once for the whole run, and its server is shut down at the end;
// everything the suite makes, Wine's server folder included, lies in one
// scratch folder that is removed at the end. Every Wine run is bounded in
// time and output (run_on_wine).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "test_support.h"
#include "update_edits.h"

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

// How long one Wine run may take and how much it may print; the slowest
// takes a few seconds and prints a few kilobytes. Beyond either the run is
// ended at once: Wine's interpreter asks its questions again and again once
// input has ended, so a case that reaches one by mistake would otherwise
// run until the suite's own time is up.
constexpr std::chrono::milliseconds kWineRunTimeout = std::chrono::seconds(30);
constexpr std::size_t kWineOutputLimit = 1 << 20;

// The last `size` bytes of a text.
std::string tail(const std::string& text, std::size_t size = 2000) {
  return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

// The program's test hook: <step>:<INT|TERM|HUP|KILL> raises that
// interruption just before the step, counted from 1 over the steps that
// run. The Windows build records INT as Ctrl+C, TERM and HUP as the
// console closing, and ends itself at once for KILL.
constexpr const char* kHook = "MAKEPROJECT_TEST_HOOK_INTERRUPT=";

// Runs makeproject.exe under Wine with the answers and any arguments, and
// the test hook set when one is given. A run that was ended fails the test
// at once, naming the case and showing the end of what it printed; it may
// leave Windows processes of the session behind, which are ended with the
// server (the next run starts a fresh one on the same prefix).
void run_on_wine(const fs::path& folder, const std::string& input, const std::string& what,
                 RunResult* result, const std::vector<std::string>& arguments = {},
                 const std::string& hook = "", const std::vector<std::string>& wrapper = {}) {
  ChildRequest request;
  request.arguments = {MAKEPROJECT_WINE64, MAKEPROJECT_WINDOWS_BINARY};
  if (!hook.empty()) request.arguments.insert(request.arguments.begin(), {"env", kHook + hook});
  request.arguments.insert(request.arguments.begin(), wrapper.begin(), wrapper.end());
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.folder = folder;
  request.input = input;
  request.output_limit = kWineOutputLimit;
  *result = run_child(request, kWineRunTimeout);
  if (!result->timed_out && !result->output_exceeded) return;
  run_tool({MAKEPROJECT_WINESERVER, "-k"});
  FAIL() << what << ": the Wine run was ended "
         << (result->timed_out ? "after the time a run may take"
                               : "beyond the output a run may print")
         << "\n--- end of its standard output:\n"
         << tail(result->out) << "\n--- end of its standard error:\n"
         << tail(result->err);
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
    {"cmake", "", "Eq=Ke"},     {"cmake_freertos", "", "Tick`Bang!"},
};

// The answers of one run: the template (entry 1, the only one), the
// debugger, the option, the path of a standalone project, the name.
std::string answers(const TemplateCase& tpl, int option, const ScratchPackage& scratch) {
  std::string input = "1\n";
  if (tpl.debugger[0] != '\0') input += std::string(tpl.debugger) + "\n";
  input += std::to_string(option) + "\n";
  if (option == 2) input += drive_z_path(scratch.folder() / "proj") + "\n";
  return input + tpl.project + "\n";
}

// Where the project's main source lands, relative to the scratch folder.
std::string main_source(const TemplateCase& tpl, int option) {
  if (option == 2)
    return std::string("proj/src/projects/") + tpl.project + "/" + tpl.project + ".c";
  std::string name = lower_ascii(tpl.project);
  return "package/src/projects/" + name + "/" + name + ".c";
}

// Where the project's answers file lands, relative to the scratch folder.
std::string answers_file(const TemplateCase& tpl, int option) {
  if (option == 2) return std::string("proj/build/") + tpl.name + "/projects/" + tpl.project +
                          "/.makeproject.json";
  return std::string("package/build/") + tpl.name + "/projects/" + lower_ascii(tpl.project) +
         "/.makeproject.json";
}

// The line a run that made the case's project ends with, as one host
// prints it: the project and sources folders as they are on disk there, in
// the host's own separators. Windows takes the typed root in lower case.
std::string made_line_on(bool wine, const TemplateCase& tpl, int option,
                         const ScratchPackage& scratch) {
  const std::string sep = wine ? "\\" : "/";
  std::string root = "..";
  std::string name = lower_ascii(tpl.project);
  if (option == 2) {
    const fs::path typed = scratch.folder() / "proj";
    root = wine ? lower_ascii(drive_z_path(typed)) : typed.string();
    name = tpl.project;
  }
  return "Made project " + root + sep + "build" + sep + tpl.name + sep + "projects" + sep + name +
         " with its sources in " + root + sep + "src" + sep + "projects" + sep + name + "\n";
}

// The end of a text, as long as `expected`, to compare with it.
std::string end_like(const std::string& text, const std::string& expected) {
  return text.substr(text.size() - std::min(text.size(), expected.size()));
}

class WineTemplate : public ::testing::TestWithParam<std::tuple<TemplateCase, int>> {};

TEST_P(WineTemplate, MakesTheTreeThePosixBuildMakes) {
  const auto& [tpl, option] = GetParam();
  ScratchPackage on_wine;
  ScratchPackage on_posix;
  keep_only_templates(on_wine, {tpl.name});
  keep_only_templates(on_posix, {tpl.name});

  RunResult wine;
  ASSERT_NO_FATAL_FAILURE(
      run_on_wine(on_wine.build(), answers(tpl, option, on_wine), tpl.name, &wine));
  RunResult posix = run_makeproject(on_posix.build(), answers(tpl, option, on_posix));

  EXPECT_EQ(0, wine.status) << wine.err;
  EXPECT_EQ("", wine.err);
  EXPECT_EQ(0, posix.status) << posix.err;
  EXPECT_EQ("", posix.err);
  std::string wine_out = lf(wine.out);
  EXPECT_EQ(1, menu_number(wine_out, tpl.name)) << wine_out;
  EXPECT_EQ(dialogue(posix.out), dialogue(wine_out));
  const std::string wine_made = made_line_on(true, tpl, option, on_wine);
  const std::string posix_made = made_line_on(false, tpl, option, on_posix);
  EXPECT_EQ(wine_made, end_like(wine_out, wine_made));
  EXPECT_EQ(posix_made, end_like(posix.out, posix_made));

  Tree wine_tree = read_tree(on_wine.folder());
  Tree posix_tree = read_tree(on_posix.folder());
  EXPECT_EQ(1u, wine_tree.count(main_source(tpl, option))) << "no " << main_source(tpl, option);
  // The answers files too are the same, byte for byte.
  EXPECT_EQ(1u, wine_tree.count(answers_file(tpl, option))) << "no " << answers_file(tpl, option);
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

  RunResult wine;
  ASSERT_NO_FATAL_FAILURE(run_on_wine(on_wine.build(), "0\n", "the whole menu", &wine));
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
      "CMake (cmake)",           "CMake (cmake_freertos)",
      "CrossWorks (xw)",         "CrossWorks (xw_freertos)",
      "IAR EWARM (iar)",         "IAR EWARM (iar_freertos)",
  };
  EXPECT_EQ(expected, wine_menu);

  // Numbered 1 to 10 and grouped in kind order, CMake last.
  const char* const kinds[] = {
      "IAR EWARM",  "IAR EWARM",          "Brightforge",        "Brightforge", "CrossWorks",
      "CrossWorks", "Atollic TrueStudio", "Atollic TrueStudio", "CMake",       "CMake"};
  ASSERT_EQ(10u, lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "[%2d] ", static_cast<int>(i + 1));
    EXPECT_EQ(std::string(number) + kinds[i] + " (", lines[i].substr(0, lines[i].find('(') + 1));
  }
}

// --- Paths and names as Windows users type them ---------------------------
//
// Each case runs once on each host, in a scratch folder of its own that
// holds the sample package (with one template folder) at the same place
// below it, and both runs must agree byte for byte: standard error, the
// exit status, the wizard's dialogue and the whole scratch folder after the
// run. The paths below the scratch folder are typed in lower case, which
// both hosts take alike: Windows takes a typed path with A to Z in lower
// case, POSIX exactly as typed. In the answers {root} stands for the
// scratch folder in its Z: form and {root/} for the same with forward
// slashes; the expected messages are written as message_on reads them.

// One host's scratch folder: the sample package at <below>/package, with
// only the template folder `tpl`, renamed to `renamed` when one is given.
class HostScratch {
 public:
  HostScratch(const std::string& below, const std::string& tpl, const std::string& renamed = "") {
    package_ = scratch_.path() / fs::u8path(below) / "package";
    fs::create_directories(package_.parent_path());
    fs::copy(sample_package(), package_, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(build()))
      if (entry.is_directory() && entry.path().filename() != tpl) fs::remove_all(entry.path());
    if (!renamed.empty()) fs::rename(build() / tpl, build() / fs::u8path(renamed));
  }
  // The scratch folder as the hosts resolve it (Wine names the working
  // folder after its real path).
  fs::path folder() const { return fs::canonical(scratch_.path()); }
  fs::path package() const { return package_; }
  fs::path build() const { return package_ / "build"; }

 private:
  ScratchFolder scratch_;
  fs::path package_;
};

std::string with_root(const std::string& text, const HostScratch& scratch) {
  std::string root = drive_z_path(scratch.folder());
  std::string forward = root;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  return replace_all(replace_all(text, "{root}", root), "{root/}", forward);
}

enum class Host { wine, posix };

// A message as one host prints it. {lroot} stands for the scratch folder in
// its Z: form as the message names a typed path: in lower case under Wine,
// which takes a typed path so, and as typed on POSIX. A path that follows
// {shown}, up to its closing quote, is one that a line for the user names
// as it is on disk, in the host's own separators: under Wine as the program
// writes it, on POSIX in POSIX form, the drive dropped and "/" between its
// components. {not absolute} is the host's line on a path that does not
// begin at a root: Windows takes none that begins with "/".
std::string message_on(Host host, const std::string& text, const HostScratch& scratch) {
  const std::string root = drive_z_path(scratch.folder());
  std::string message = replace_all(text, "{lroot}", host == Host::wine ? lower_ascii(root) : root);
  message = replace_all(message, "{not absolute}",
                        host == Host::wine
                            ? "The path must be absolute, from a drive: C:\\work\\Blinky, say.\n"
                            : kNotAbsolute);
  const std::string shown = "{shown}";
  for (std::size_t at; (at = message.find(shown)) != std::string::npos;) {
    message.erase(at, shown.size());
    if (host == Host::wine) continue;
    std::size_t end = message.find('\'', at);
    std::string path = message.substr(at, end - at);
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    std::replace(path.begin(), path.end(), '\\', '/');
    message.replace(at, end - at, path);
  }
  return message;
}

// Both hosts' runs of one case, in two scratch folders made alike.
struct Comparison {
  HostScratch wine_scratch;
  HostScratch posix_scratch;
  RunResult wine;
  RunResult posix;
};

// Runs the answers on both hosts; a fatal failure when Wine's run was ended.
void run_both(const std::string& what, const std::string& answers, Comparison* both) {
  ASSERT_NO_FATAL_FAILURE(run_on_wine(both->wine_scratch.build(),
                                      with_root(answers, both->wine_scratch), what, &both->wine));
  both->posix =
      run_makeproject(both->posix_scratch.build(), with_root(answers, both->posix_scratch));
}

// The two runs agree with each other and with the expected status and
// message; their dialogues and scratch folders are the same.
void expect_same(const Comparison& both, int status, const std::string& error) {
  EXPECT_EQ(status, both.wine.status) << both.wine.err;
  EXPECT_EQ(status, both.posix.status) << both.posix.err;
  EXPECT_EQ(crlf(message_on(Host::wine, error, both.wine_scratch)), both.wine.err);
  EXPECT_EQ(message_on(Host::posix, error, both.posix_scratch), both.posix.err);
  EXPECT_EQ(dialogue(both.posix.out), dialogue(lf(both.wine.out)));
  EXPECT_EQ("", tree_difference(read_tree(both.wine_scratch.folder()),
                                read_tree(both.posix_scratch.folder())));
}

struct PathCase {
  const char* what;     // names the case in failures
  const char* below;    // where the package lies below the scratch folder
  const char* tpl;      // the one template folder of the sample package
  const char* renamed;  // its name in the scratch package; "" to keep it
  const char* answers;
  int status;
  const char* error;  // standard error, "" for none
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.what; }

// Typed paths and names that Windows users type, made or refused alike.
const PathCase kPathCases[] = {
    // Forward slashes: separators on both hosts; on Windows every one of
    // them becomes "\" before anything is built.
    {"forward slashes", "", "iar", "", "1\n2\n2\n{root/}/proj\nBlinky\n", 0, ""},
    {"both separators", "", "bf", "", "1\n2\n{root}/work\\sub/proj\nBlinky\n", 0, ""},
    // Names outside every ANSI code page, in templates, projects and roots.
    {"template xw_łódź in the package", "", "xw", "xw_łódź", "1\n1\nBlinky\n", 0, ""},
    {"template xw_łódź standalone", "", "xw", "xw_łódź", "1\n2\n{root}\\proj\nBlinky\n", 0, ""},
    {"name Zażółć in the package", "", "bf", "", "1\n1\nZażółć\n", 0, ""},
    {"name Zażółć standalone", "", "bf", "", "1\n2\n{root}\\proj\nZażółć\n", 0, ""},
    {"package below Ärger", "Ärger", "uv", "", "1\n1\n1\nBlinky\n", 0, ""},
    {"root below Ärger", "Ärger", "uv_freertos", "", "1\n1\n2\n{root}\\Ärger\\proj\nBlinky\n", 0,
     ""},
    // A path or name in double quotes keeps its blanks, as Windows users
    // type them.
    {"quoted path and name with blanks", "", "iar", "",
     "1\n1\n2\n\"{root}\\my boards\\new board\"\n\"My Blinky\"\n", 0, ""},
    {"quoted name in the package", "", "bf", "", "1\n1\n\"My Blinky\"\n", 0, ""},
    {"quoted path on one line", "", "uv", "", "1 1 2 \"{root}\\new board\" Blinky\n", 0, ""},

    // Standalone roots that Windows would put elsewhere than typed, or not
    // make at all: refused before the first command, nothing made.
    {"the package folder itself", "", "iar", "", "1\n1\n2\n{root}\\package\nBlinky\n", 1,
     "Wrong project path and name '{shown}{lroot}\\package' \n"},
    {"inside the package's src common", "", "iar", "",
     "1\n1\n2\n{root}\\package\\src\\common\\proj\nBlinky\n", 1,
     "Wrong project path and name '{shown}{lroot}\\package\\src\\common\\proj' \n"},
    {"inside the template's projects", "", "iar", "",
     "1\n1\n2\n{root}\\package\\build\\iar\\projects\\proj\nBlinky\n", 1,
     "Wrong project path and name '{shown}{lroot}\\package\\build\\iar\\projects\\proj' \n"},
    {"drive-relative", "", "iar", "", "1\n1\n2\nc:work\\proj\nBlinky\n", 1,
     "Wrong project path and name 'c:work\\proj' \n{not absolute}"},
    {"device CON", "", "iar", "", "1\n1\n2\n{root}\\con\\proj\nBlinky\n", 1,
     "Wrong project path and name '{lroot}\\con\\proj' \n"},
    {"device NUL with an extension", "", "iar", "", "1\n1\n2\n{root}\\nul.txt\\proj\nBlinky\n", 1,
     "Wrong project path and name '{lroot}\\nul.txt\\proj' \n"},
    {"device COM1", "", "iar", "", "1\n1\n2\n{root}\\com1\\proj\nBlinky\n", 1,
     "Wrong project path and name '{lroot}\\com1\\proj' \n"},
    {"device LPT1 with two extensions", "", "iar", "", "1\n1\n2\n{root}\\lpt1.a.b\\proj\nBlinky\n",
     1, "Wrong project path and name '{lroot}\\lpt1.a.b\\proj' \n"},
    {"device COM superscript one", "", "iar", "", "1\n1\n2\n{root}\\com¹\\proj\nBlinky\n", 1,
     "Wrong project path and name '{lroot}\\com¹\\proj' \n"},
    {"device CONIN$", "", "iar", "", "1\n1\n2\n{root}\\conin$\\proj\nBlinky\n", 1,
     "Wrong project path and name '{lroot}\\conin$\\proj' \n"},
    {"device AUX as the root", "", "iar", "", "1\n1\n2\n{root}\\work\\aux.c\nBlinky\n", 1,
     "Wrong project path and name '{lroot}\\work\\aux.c' \n"},
    {"device NUL with an extension as the root", "", "iar", "",
     "1\n1\n2\n{root}\\work\\nul.tar.gz\nBlinky\n", 1,
     "Wrong project path and name '{lroot}\\work\\nul.tar.gz' \n"},
    {"folder ending in a dot", "", "iar", "", "1\n1\n2\n{root}\\work.\\proj\nBlinky\n", 1,
     "Wrong project path and name '{lroot}\\work.\\proj' \n"},
    {"root ending in a dot", "", "iar", "", "1\n1\n2\n{root}\\work\\proj..\nBlinky\n", 1,
     "Wrong project path and name '{lroot}\\work\\proj..' \n"},
};

class WinePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(WinePath, MakesOrRefusesWhatThePosixBuildDoes) {
  const PathCase& c = GetParam();
  Comparison both{{c.below, c.tpl, c.renamed}, {c.below, c.tpl, c.renamed}, {}, {}};
  ASSERT_NO_FATAL_FAILURE(run_both(c.what, c.answers, &both));
  expect_same(both, c.status, c.error);
}

// A test name made of the case's description.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Typed, WinePath, ::testing::ValuesIn(kPathCases), case_name<PathCase>);

// The one path typed in mixed case: Windows takes it with A to Z in lower
// case, which its file system ignores, and POSIX, whose names keep their
// case, exactly as typed. Each host's last line names the folders it made,
// in its own separators; but for the root's name the two trees are alike.
TEST(WineMixedCase, EachHostNamesTheRootAsItMadeIt) {
  Comparison both{{"", "iar"}, {"", "iar"}, {}, {}};
  ASSERT_NO_FATAL_FAILURE(
      run_both("mixed case", "1\n1\n2\n\"{root}\\My Work\\Board\"\nBlinky\n", &both));
  EXPECT_EQ(0, both.wine.status) << both.wine.err;
  EXPECT_EQ(0, both.posix.status) << both.posix.err;
  const std::string wine_root =
      lower_ascii(drive_z_path(both.wine_scratch.folder())) + "\\my work\\board";
  const std::string posix_root = (both.posix_scratch.folder() / "My Work" / "Board").string();
  const std::string wine_made = "Made project " + wine_root +
                                "\\build\\iar\\projects\\Blinky with its sources in " + wine_root +
                                "\\src\\projects\\Blinky\n";
  const std::string posix_made = "Made project " + posix_root +
                                 "/build/iar/projects/Blinky with its sources in " + posix_root +
                                 "/src/projects/Blinky\n";
  EXPECT_EQ(wine_made, end_like(lf(both.wine.out), wine_made));
  EXPECT_EQ(posix_made, end_like(both.posix.out, posix_made));
  Tree posix_tree;
  for (const auto& [path, bytes] : read_tree(both.posix_scratch.folder()))
    posix_tree[replace_all(path, "My Work/Board/", "my work/board/")] = bytes;
  EXPECT_EQ(1u, posix_tree.count("my work/board/src/projects/Blinky/Blinky.c"));
  EXPECT_EQ("", tree_difference(read_tree(both.wine_scratch.folder()), posix_tree));
}

// A root typed through another name of a folder inside the package (here a
// symbolic link to it, on Windows also a junction or a short 8.3 name) lies
// inside the package all the same: its copies would read what they write.
TEST(WinePathElsewhere, RootInsideThePackageThroughALinkIsRefused) {
  Comparison both{{"", "iar"}, {"", "iar"}, {}, {}};
  for (const HostScratch* scratch : {&both.wine_scratch, &both.posix_scratch})
    fs::create_directory_symlink(scratch->package(), scratch->folder() / "link");
  ASSERT_NO_FATAL_FAILURE(
      run_both("through a link", "1\n1\n2\n{root}\\link\\src\\common\\proj\nBlinky\n", &both));
  expect_same(both, 1, "Wrong project path and name '{shown}{lroot}\\link\\src\\common\\proj' \n");
}

// A missing folder, "..", then a link into the package: Windows drops the
// folder and its ".." before it follows the link, and the root is refused.
TEST(WinePathElsewhere, RootThroughAMissingFolderAndALinkIsRefused) {
  Comparison both{{"", "iar"}, {"", "iar"}, {}, {}};
  for (const HostScratch* scratch : {&both.wine_scratch, &both.posix_scratch}) {
    fs::create_directory(scratch->folder() / "out");
    fs::create_directory_symlink(scratch->package() / "src", scratch->folder() / "out" / "lnk");
  }
  ASSERT_NO_FATAL_FAILURE(
      run_both("missing folder", "1\n1\n2\n{root}\\out\\nope\\..\\lnk\\x\nBlinky\n", &both));
  expect_same(both, 1, "Wrong project path and name '{shown}{lroot}\\out\\nope\\..\\lnk\\x' \n");
}

// A second standalone project in an existing root whose shared driver
// source the user edited: an unattended run keeps the edit, --force
// replaces it.
TEST(WineExistingRoot, KeptByAnUnattendedRunReplacedByForce) {
  HostScratch scratch("", "iar");
  std::string root = drive_z_path(scratch.folder() / "root");
  RunResult first;
  ASSERT_NO_FATAL_FAILURE(
      run_on_wine(scratch.build(), "", "first project", &first,
                  {"--template", "iar", "--name", "first", "--standalone", root}));
  ASSERT_EQ(first.status, 0) << first.err;
  fs::path edited = scratch.folder() / "root" / "src" / "drivers" / "qnv_gpio.c";
  write_file(edited, "edited\r\n");

  RunResult second;
  ASSERT_NO_FATAL_FAILURE(
      run_on_wine(scratch.build(), "", "unattended", &second,
                  {"--template", "iar", "--name", "second", "--standalone", root}));
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out.find("Overwrite"), std::string::npos) << second.out;
  EXPECT_EQ(read_file(edited), "edited\r\n");
  EXPECT_TRUE(fs::is_regular_file(scratch.folder() / "root/src/projects/second/second.c"));

  RunResult forced;
  ASSERT_NO_FATAL_FAILURE(
      run_on_wine(scratch.build(), "", "forced", &forced,
                  {"--template", "iar", "--name", "third", "--standalone", root, "--force"}));
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_file(edited), read_file(scratch.package() / "src/drivers/qnv_gpio.c"));
}

// The same second project made through the dialogue, on both hosts: the
// shared files that hold the package's bytes are left as they are without
// a question; the edited one is asked about, in the same words on both
// hosts, and a No keeps it. A dry run plans the same on both hosts.
TEST(WineExistingRoot, TheDialogueAsksAndKeepsOnNo) {
  HostScratch wine("", "iar");
  HostScratch posix("", "iar");
  RunResult runs[2];
  std::string plans[2];  // a dry run's, the scratch folder written {scratch}
  for (int host = 0; host < 2; ++host) {
    const HostScratch& scratch = host == 0 ? wine : posix;
    const std::string root = drive_z_path(scratch.folder() / "root");
    auto run = [&](const std::string& input, const std::vector<std::string>& options) {
      RunResult result;
      if (host == 0)
        run_on_wine(scratch.build(), input, "the second project", &result, options);
      else
        result = input.empty() ? run_makeproject_options(scratch.build(), options)
                               : run_makeproject(scratch.build(), input);
      return result;
    };
    RunResult made = run("", {"--template", "iar", "--name", "first", "--standalone", root});
    ASSERT_EQ(made.status, 0) << made.err;
    write_file(scratch.folder() / "root/src/drivers/qnv_gpio.c", "edited\r\n");
    RunResult plan =
        run("", {"--template", "iar", "--name", "second", "--standalone", root, "--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    plans[host] = replace_all(lower_ascii(lf(plan.out)),
                              lower_ascii(drive_z_path(scratch.folder())), "{scratch}");
    runs[host] = run("1\n1\n2\n" + root + "\nsecond\nn\n", {});
  }
  // The same plan on both hosts, each shared file the first project made
  // left as it is but the edited one, which an unattended run keeps; the
  // files of a folder in each host's listing order.
  auto sorted_lines = [](const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
      lines.push_back(text.substr(from, end - from));
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted_lines(plans[0]), sorted_lines(plans[1]));
  EXPECT_NE(plans[1].find("\nkeep {scratch}\\root\\src\\drivers\\qnv_gpio.c\n"), std::string::npos)
      << plans[1];
  EXPECT_NE(plans[1].find("\nsame {scratch}\\root\\src\\drivers\\qnv_gpio.h\n"), std::string::npos)
      << plans[1];
  for (int host = 0; host < 2; ++host) {
    const HostScratch& scratch = host == 0 ? wine : posix;
    SCOPED_TRACE(host == 0 ? "under Wine" : "on POSIX");
    const std::string out = lower_ascii(lf(runs[host].out));
    EXPECT_EQ(runs[host].status, 0) << runs[host].err;
    EXPECT_EQ(runs[host].err, "");
    const std::string question = "overwrite " + lower_ascii(drive_z_path(scratch.folder())) +
                                 "\\root\\src\\drivers\\qnv_gpio.c (yes/no/all)? ";
    EXPECT_NE(out.find(question), std::string::npos) << out;
    EXPECT_EQ(out.find("overwrite "), out.rfind("overwrite ")) << out;
    EXPECT_EQ(read_file(scratch.folder() / "root/src/drivers/qnv_gpio.c"), "edited\r\n");
    EXPECT_EQ(1u, read_tree(scratch.folder()).count("root/src/projects/second/second.c"));
  }
  EXPECT_EQ(dialogue(runs[1].out), dialogue(lf(runs[0].out)));
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), read_tree(posix.folder())));
}

// --- What only Windows refuses -------------------------------------------------
//
// Names that Windows cannot make as typed, or takes for another folder than
// POSIX does: refused there with the name's or the path's message before
// the first command, nothing made, while the POSIX build makes the project.
// Bytes that are not UTF-8 (a name piped in Latin-1) are no UTF-16 name;
// a root below a folder of the package typed with other-case letters beyond
// A to Z lies inside the package to Windows, which ignores the case of every
// letter, and in a new folder beside it to POSIX.
struct WindowsOnlyCase {
  const char* what;
  const char* below;  // where the package lies below the scratch folder
  const char* answers;
  const char* error;  // under Wine, as message_on reads it
};

void PrintTo(const WindowsOnlyCase& c, std::ostream* out) { *out << c.what; }

const WindowsOnlyCase kWindowsOnly[] = {
    {"name in Latin-1 in the package", "", "1\n1\n\xc4rger\n", "Wrong project name '\xc4rger'\n"},
    {"name in Latin-1 standalone", "", "1\n2\n{root}\\Proj\n\xc4rger\n",
     "Wrong project name '\xc4rger'\n"},
    {"root in Latin-1", "", "1\n2\n{root}\\\xc4rger\\Proj\nBlinky\n",
     "Wrong project path and name '{lroot}\\\xc4rger\\proj' \n"},
    {"root below package folder Ärger typed ärger", "Ärger",
     "1\n2\n{root}\\ärger\\package\\src\\Proj\nBlinky\n",
     "Wrong project path and name '{lroot}\\ärger\\package\\src\\proj' \n"},
    {"root below package folder łódź typed ŁÓDŹ", "łódź",
     "1\n2\n{root}\\ŁÓDŹ\\package\\Proj\nBlinky\n",
     "Wrong project path and name '{lroot}\\ŁÓdŹ\\package\\proj' \n"},
};

class WineWindowsOnly : public ::testing::TestWithParam<WindowsOnlyCase> {};

TEST_P(WineWindowsOnly, RefusesBeforeTheFirstCommandWherePosixMakesTheProject) {
  const WindowsOnlyCase& c = GetParam();
  Comparison both{{c.below, "bf"}, {c.below, "bf"}, {}, {}};
  ASSERT_NO_FATAL_FAILURE(run_both(c.what, c.answers, &both));
  EXPECT_EQ(1, both.wine.status);
  EXPECT_EQ(crlf(message_on(Host::wine, c.error, both.wine_scratch)), both.wine.err);
  EXPECT_EQ(dialogue(lf(both.wine.out)), lf(both.wine.out));  // no command ran
  EXPECT_EQ(dialogue(both.posix.out), dialogue(lf(both.wine.out)));
  HostScratch untouched{c.below, "bf"};
  EXPECT_EQ("",
            tree_difference(read_tree(both.wine_scratch.folder()), read_tree(untouched.folder())));
  EXPECT_EQ(0, both.posix.status) << both.posix.err;
  EXPECT_EQ("", both.posix.err);
}

INSTANTIATE_TEST_SUITE_P(Typed, WineWindowsOnly, ::testing::ValuesIn(kWindowsOnly),
                         case_name<WindowsOnlyCase>);

// Where the system can open the folders on a typed root's way it names them
// as they are on disk, whatever the case typed (the cases above). Where it
// cannot open them (here folders that may be passed through but not
// listed or opened) the root keeps the case typed, and only a comparison
// without regard to the case of every letter finds it inside the package.
// As root, Wine and its server run without the capabilities that pass
// over permissions; skipped where they cannot be dropped.
TEST(WinePathElsewhere, RootInsideThePackageThroughFoldersThatCannotBeOpenedIsRefused) {
  const std::vector<std::string> restricted = {
      "setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
  const bool as_root = geteuid() == 0;
  if (as_root) {
    std::vector<std::string> probe = restricted;
    probe.push_back("true");
    if (run_tool(probe).status != 0) GTEST_SKIP() << "setpriv cannot drop root's capabilities";
  }
  HostScratch scratch{"Ärger", "bf"};
  const fs::path passable[] = {scratch.package().parent_path(), scratch.package(),
                               scratch.package() / "src"};
  for (const fs::path& folder : passable)
    fs::permissions(folder, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  ChildRequest request;
  request.arguments = {MAKEPROJECT_WINE64, MAKEPROJECT_WINDOWS_BINARY};
  if (as_root)
    request.arguments.insert(request.arguments.begin(), restricted.begin(), restricted.end());
  request.folder = scratch.build();
  request.input = with_root("1\n2\n{root}\\ärger\\package\\src\\Proj\nBlinky\n", scratch);
  request.output_limit = kWineOutputLimit;
  // The server opens the files for its programs: a fresh one, started by
  // this run, has its rights; the next run starts one with all of them.
  run_tool({MAKEPROJECT_WINESERVER, "-k"});
  run_tool({MAKEPROJECT_WINESERVER, "-w"});
  RunResult wine = run_child(request, kWineRunTimeout);
  run_tool({MAKEPROJECT_WINESERVER, "-k"});
  run_tool({MAKEPROJECT_WINESERVER, "-w"});
  for (const fs::path& folder : passable) fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(1, wine.status) << tail(wine.err);
  EXPECT_EQ(crlf(message_on(Host::wine,
                            "Wrong project path and name '{lroot}\\ärger\\package\\src\\proj' \n",
                            scratch)),
            wine.err);
  EXPECT_EQ(dialogue(lf(wine.out)), lf(wine.out));  // no command ran
  HostScratch untouched{"Ärger", "bf"};
  EXPECT_EQ("", tree_difference(read_tree(scratch.folder()), read_tree(untouched.folder())));
}

// --- Names and paths given as options ----------------------------------------
//
// The same names as arguments: the C runtime hands main its arguments in the
// machine's code page, so the Windows build must take them from the wide
// command line to make, and to name in its messages, what was given.
struct OptionCase {
  const char* what;
  std::vector<std::string> arguments;  // {root} as in the answers
  int status;
  const char* error;
  bool only_ours;  // standard output is the program's own: no command runs
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.what; }

class WineOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(WineOptions, GiveWhatTheDialogueWouldGive) {
  const OptionCase& c = GetParam();
  Comparison both{{"Ärger", "xw", "xw_łódź"}, {"Ärger", "xw", "xw_łódź"}, {}, {}};
  std::vector<std::string> arguments[2];
  for (const std::string& argument : c.arguments) {
    arguments[0].push_back(with_root(argument, both.wine_scratch));
    arguments[1].push_back(with_root(argument, both.posix_scratch));
  }
  ASSERT_NO_FATAL_FAILURE(
      run_on_wine(both.wine_scratch.build(), "", c.what, &both.wine, arguments[0]));
  ChildRequest posix = makeproject_run(both.posix_scratch.build(), "");
  posix.arguments.insert(posix.arguments.end(), arguments[1].begin(), arguments[1].end());
  both.posix = run_child(posix);
  EXPECT_EQ(c.status, both.wine.status) << both.wine.err;
  EXPECT_EQ(c.status, both.posix.status) << both.posix.err;
  EXPECT_EQ(crlf(message_on(Host::wine, c.error, both.wine_scratch)), both.wine.err);
  EXPECT_EQ(message_on(Host::posix, c.error, both.posix_scratch), both.posix.err);
  if (c.only_ours) {
    EXPECT_EQ(crlf(both.posix.out), both.wine.out);
  }
  EXPECT_EQ("", tree_difference(read_tree(both.wine_scratch.folder()),
                                read_tree(both.posix_scratch.folder())));
}

const OptionCase kOptionCases[] = {
    {"in the package", {"--template", "xw_łódź", "--name", "Zażółć"}, 0, "", false},
    {"standalone",
     {"--template", "XW_łódź", "--name", "Zażółć", "--standalone", "{root}\\Ärger\\nowy"},
     0,
     "",
     false},
    {"named in a usage error",
     {"--template", "xw_łódź", "--name", "Zażółć", "--debugger", "jlink"},
     2,
     "makeproject: template 'xw_łódź' has no debugger choice\n"
     "Try 'makeproject --help'.\n",
     true},
    {"listed", {"--list"}, 0, "", true},
    // A blank cannot end a typed word, but it can end an argument.
    {"root with a folder ending in a blank",
     {"--template", "xw_łódź", "--name", "Zażółć", "--standalone", "{root}\\work \\proj"},
     1,
     "Wrong project path and name '{lroot}\\work \\proj' \n",
     false},
    {"root ending in a blank",
     {"--template", "xw_łódź", "--name", "Zażółć", "--standalone", "{root}\\work\\proj "},
     1,
     "Wrong project path and name '{lroot}\\work\\proj ' \n",
     false},
};

INSTANTIATE_TEST_SUITE_P(Names, WineOptions, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                           std::string name = info.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// --- At a console ---------------------------------------------------------------
//
// Every other run reads a file and writes to pipes; here makeproject.exe runs
// on a pseudo-terminal, which Wine makes its console. Typed text reaches the
// program through the console's input code page, which must be UTF-8 for
// "Zażółć" to be read as typed, and in whole lines: a read of one byte gets
// only the first byte of a character. (What the program prints is not
// checked here: Wine's C runtime hands console output to the console as
// characters of its own locale, so UTF-8 shows as Latin-1 whatever the
// console's output code page; the runtime of Windows writes the bytes.)

// What a run at the console showed, and how it ended.
struct ConsoleRun {
  std::string screen;    // the terminal's bytes, control sequences removed
  int status = -1;       // the exit status; -1 when it did not exit
  std::string ended_by;  // why the run was ended; empty when it exited
};

// The terminal's bytes without their control sequences (ESC [ ... and a
// final byte); a cursor moved forward stands for a blank.
std::string without_controls(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      text += bytes[i];
      continue;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
    if (end < bytes.size() && bytes[end] == 'C') text += ' ';
    i = end;
  }
  return text;
}

// Runs makeproject.exe at a console in `folder` and types `typed` (each line
// ended by Enter) once the console reads keys: Wine switches the terminal
// out of its line mode then, and the keys wait in the console for the
// program's reads. Bounded like every Wine run.
ConsoleRun run_on_wine_console(const fs::path& folder, const std::string& typed) {
  ConsoleRun run;
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) {
    run.ended_by = "no pseudo-terminal";
    return run;
  }
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    use_utf8_locale();
    execl(MAKEPROJECT_WINE64, MAKEPROJECT_WINE64, MAKEPROJECT_WINDOWS_BINARY,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string keys = typed;
  std::replace(keys.begin(), keys.end(), '\n', '\r');
  std::string bytes;
  bool typing = false;
  std::size_t sent = 0;  // keys typed so far
  int wait_status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kWineRunTimeout;
  for (;;) {
    if (waitpid(child, &wait_status, WNOHANG) == child) {
      run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) run.ended_by = "the time a run may take";
    if (bytes.size() > kWineOutputLimit) run.ended_by = "the output a run may print";
    if (!run.ended_by.empty()) {
      kill(-child, SIGKILL);  // forkpty's child leads a session of its own
      waitpid(child, &wait_status, 0);
      break;
    }
    termios mode;
    if (!typing && bytes.find('>') != std::string::npos && tcgetattr(terminal, &mode) == 0 &&
        (mode.c_lflag & ICANON) == 0)
      typing = true;
    // A few keys at a time, the screen read in between: the console echoes
    // every key, and a long line would otherwise fill the terminal both ways.
    pollfd screen = {terminal,
                     static_cast<short>(POLLIN | (typing && sent < keys.size() ? POLLOUT : 0)), 0};
    if (poll(&screen, 1, 20) > 0) {
      if (screen.revents & POLLOUT) {
        ssize_t put =
            write(terminal, keys.data() + sent, std::min<std::size_t>(64, keys.size() - sent));
        if (put > 0) sent += static_cast<std::size_t>(put);
      }
      if (screen.revents & POLLIN) {
        char buffer[4096];
        ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  close(terminal);
  run.screen = without_controls(bytes);
  return run;
}

// Types the answers at Wine's console and pipes them (or `piped`, the same
// answers as a script gives them) to the POSIX build in a scratch folder
// made alike: both make the same tree, `made` (below the scratch folder)
// among it. What the console showed is put in *screen.
void expect_typed_as_piped(const HostScratch& wine_scratch, const HostScratch& posix_scratch,
                           const std::string& typed, const std::string& made,
                           const std::string& piped = "", std::string* screen = nullptr) {
  ConsoleRun wine = run_on_wine_console(wine_scratch.build(), typed);
  if (screen != nullptr) *screen = wine.screen;
  ASSERT_EQ("", wine.ended_by) << "the run at the console was ended\n" << tail(wine.screen);
  RunResult posix = run_makeproject(posix_scratch.build(), piped.empty() ? typed : piped);
  EXPECT_EQ(0, wine.status) << tail(wine.screen);
  EXPECT_EQ(0, posix.status) << posix.err;
  const Tree wine_tree = read_tree(wine_scratch.folder());
  EXPECT_EQ("", tree_difference(wine_tree, read_tree(posix_scratch.folder())));
  EXPECT_EQ(1u, wine_tree.count(made)) << tail(wine.screen);
}

TEST(WineConsole, ReadsNamesOutsideTheCodePageAsTyped) {
  HostScratch wine{"Ärger", "xw", "xw_łódź"};
  HostScratch posix{"Ärger", "xw", "xw_łódź"};
  expect_typed_as_piped(wine, posix, "1\n1\nZażółć\n",
                        "Ärger/package/src/projects/zażółć/zażółć.c");
}

// One typed line longer than a read of the console takes, the answers on it
// as words: a letter of the name, two UTF-16 units, begins at the line's
// 4096th unit, so that the pair lies across the end of one console read
// and must be joined. Its four UTF-8 bytes begin just after the line's
// first 4096 bytes (the name's first letter before it takes two bytes and
// one unit): with the letter's bytes there, Wine's console now and then
// made each of them U+FFFD itself, before the program saw anything, as if
// it had read them from the terminal in two pieces.
TEST(WineConsole, ReadsALetterAcrossTheEndOfARead) {
  HostScratch wine{"", "xw"};
  HostScratch posix{"", "xw"};
  const std::string line = "1 1" + std::string(4091, ' ') + "ó😀Zażółć\n";
  ASSERT_EQ(4096u, line.find("😀"));
  expect_typed_as_piped(wine, posix, line, "package/src/projects/ó😀zażółć/ó😀zażółć.c");
}

// At the console an empty line takes a menu's default and a wrong choice is
// told what is allowed and asked again, as on a POSIX terminal: here a
// number beyond the one-entry menu, then the default debugger and project
// option.
TEST(WineConsole, AnEmptyLineTakesTheDefaultAndAWrongChoiceIsAskedAgain) {
  HostScratch wine{"", "iar"};
  HostScratch posix{"", "iar"};
  std::string screen;
  expect_typed_as_piped(wine, posix, "7\n1\n\n\nBlinky\n", "package/src/projects/blinky/blinky.c",
                        "1\n1\n1\nBlinky\n", &screen);
  EXPECT_NE(std::string::npos, screen.find("Type a number from 1 to 1.")) << tail(screen);
}

// --- Paths near the Windows limit ----------------------------------------------
//
// An IAR EWARM project in the package whose name of n characters appears
// twice in its main source file, ..\src\projects\<n>\<n>.c: with n of 18 or
// more that is the longest path of the run, and under Wine its full form is
// the package's Z: form followed by 17 + 2n characters. The package lies
// below a padding folder of one or two characters, which sets the parity,
// and n makes the rest. The name holds letters whose UTF-8 bytes and
// UTF-16 units differ in number, so only a count in units, which is how
// Windows counts, draws the line at the right place.

// UTF-16 units of a UTF-8 text.
std::size_t utf16_units(const std::string& text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xc0) != 0x80) ++units;  // the first byte of a character
    if (c >= 0xf0) ++units;           // beyond the first plane: a surrogate pair
  }
  return units;
}

// A project name of n UTF-16 units: the letter ten times, then "x".
std::string long_name(std::size_t units, const std::string& letter) {
  std::string name;
  for (int i = 0; i < 10; ++i) name += letter;
  return name + std::string(units - 10 * utf16_units(letter), 'x');
}

struct LongPathCase {
  std::size_t longest;  // UTF-16 units of the longest full path
  const char* letter;   // in the name: two UTF-8 bytes and one unit, or four
                        // bytes and two units (a character beyond the first
                        // plane, which Windows counts twice)
  const char* label;
  int wine_status;
  bool refused;  // under Wine; the POSIX build makes the project either way
};

void PrintTo(const LongPathCase& c, std::ostream* out) {
  *out << c.longest << " units, " << c.label;
}

class WineLongPath : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(WineLongPath, RefusesFromTheWindowsLimitOn) {
  const LongPathCase& c = GetParam();
  std::string pad = "p";
  std::size_t package = utf16_units(drive_z_path(HostScratch(pad, "iar").package()));
  // Both scratch folders' names have the same length, so one padding fits both.
  if ((c.longest - 17 - package) % 2 != 0) pad = "pp";
  Comparison both{{pad, "iar"}, {pad, "iar"}, {}, {}};
  package = utf16_units(drive_z_path(fs::canonical(both.wine_scratch.package())));
  ASSERT_EQ(package, utf16_units(drive_z_path(fs::canonical(both.posix_scratch.package()))));
  ASSERT_LE(package + 17 + 2 * 18, c.longest) << "the temporary folder's path is too long";
  const std::string name = long_name((c.longest - 17 - package) / 2, c.letter);
  const std::string main_source = "..\\src\\projects\\" + name + "\\" + name + ".c";
  ASSERT_EQ(c.longest, package + utf16_units(main_source) - 2);  // less ".."

  ASSERT_NO_FATAL_FAILURE(run_both(name, "1\n1\n1\n" + name + "\n", &both));
  EXPECT_EQ(0, both.posix.status) << both.posix.err;
  EXPECT_EQ("", both.posix.err);
  const Tree posix_tree = read_tree(both.posix_scratch.folder());
  const std::string made = pad + "/package/src/projects/" + name + "/" + name + ".c";
  EXPECT_EQ(1u, posix_tree.count(made));
  EXPECT_EQ(dialogue(both.posix.out), dialogue(lf(both.wine.out)));
  EXPECT_EQ(c.wine_status, both.wine.status);
  if (c.refused) {
    EXPECT_EQ("Path too long '" + main_source + "'\r\n", both.wine.err);
    EXPECT_EQ(dialogue(lf(both.wine.out)), lf(both.wine.out));  // no command ran
    HostScratch untouched{pad, "iar"};
    EXPECT_EQ(
        "", tree_difference(read_tree(both.wine_scratch.folder()), read_tree(untouched.folder())));
  } else {
    EXPECT_EQ("", both.wine.err);
    EXPECT_EQ("", tree_difference(read_tree(both.wine_scratch.folder()), posix_tree));
  }
}

INSTANTIATE_TEST_SUITE_P(Limit, WineLongPath,
                         ::testing::Values(LongPathCase{259, "ż", "two_bytes", 0, false},
                                           LongPathCase{260, "ż", "two_bytes", 1, true},
                                           LongPathCase{259, "😀", "four_bytes", 0, false},
                                           LongPathCase{260, "😀", "four_bytes", 1, true}),
                         [](const ::testing::TestParamInfo<LongPathCase>& info) {
                           return std::to_string(info.param.longest) + "_units_" + info.param.label;
                         });

// A forced run keeps each file it may replace aside, under its name with
// ".<process>.makeproject-old" added, until it ends; Windows' limit holds
// for that name too. Measured with the widest process number, the backup
// of the main source is 27 units longer than the file. A project whose
// main source has 27 units to spare below the limit is made anew; with one
// unit less the forced run is refused before the first command, naming the
// backup, although the first run, which kept nothing aside, made it.
struct LongBackupCase {
  std::size_t longest;  // UTF-16 units of the main source's backup
  bool refused;
};

void PrintTo(const LongBackupCase& c, std::ostream* out) { *out << c.longest << " units"; }

class WineLongBackup : public ::testing::TestWithParam<LongBackupCase> {};

TEST_P(WineLongBackup, CountsTheNameAForcedRunKeepsAFileUnder) {
  const LongBackupCase& c = GetParam();
  const std::size_t main_source = c.longest - 27;
  std::string pad = "p";
  std::size_t package = utf16_units(drive_z_path(HostScratch(pad, "iar").package()));
  if ((main_source - 17 - package) % 2 != 0) pad = "pp";
  HostScratch wine{pad, "iar"};
  package = utf16_units(drive_z_path(fs::canonical(wine.package())));
  const std::string name = long_name((main_source - 17 - package) / 2, "ż");
  ASSERT_EQ(main_source, package + 17 + 2 * utf16_units(name));
  const std::vector<std::string> options = {"--template", "iar", "--name", name};
  RunResult first;
  ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", "the first run", &first, options));
  ASSERT_EQ(0, first.status) << first.err;
  const Tree before = read_tree(wine.folder());

  std::vector<std::string> forced = options;
  forced.push_back("--force");
  RunResult again;
  ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", "forced", &again, forced));
  // The forced run makes every file as it was.
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), before));
  if (!c.refused) {
    EXPECT_EQ(0, again.status) << again.err;
    return;
  }
  EXPECT_EQ(1, again.status);
  const std::string start = "Path too long '..\\src\\projects\\" + name + "\\" + name + ".c.";
  const std::string end = ".makeproject-old'\r\n";
  EXPECT_EQ(0u, again.err.rfind(start, 0)) << again.err;
  ASSERT_GE(again.err.size(), start.size() + end.size()) << again.err;
  EXPECT_EQ(end, again.err.substr(again.err.size() - end.size()));
  const std::string process =
      again.err.substr(start.size(), again.err.size() - end.size() - start.size());
  EXPECT_FALSE(process.empty());
  EXPECT_EQ(std::string::npos, process.find_first_not_of("0123456789")) << again.err;
}

INSTANTIATE_TEST_SUITE_P(Limit, WineLongBackup,
                         ::testing::Values(LongBackupCase{259, false}, LongBackupCase{260, true}),
                         [](const ::testing::TestParamInfo<LongBackupCase>& info) {
                           return std::to_string(info.param.longest) + "_units";
                         });

// --- Runs into what is already there -----------------------------------------
//
// The project of each option made once on each host, a file of it edited by
// hand, then the same answers again: refused after the questions, before
// any command, and every file as the first run and the edit left it.
struct RerunCase {
  const char* what;
  const char* answers;
  const char* edited;  // below the scratch folder
  const char* error;
};

void PrintTo(const RerunCase& c, std::ostream* out) { *out << c.what; }

const RerunCase kReruns[] = {
    {"in the package", "1\n1\n1\nBlinky\n", "package/build/iar/projects/blinky/project.ewp",
     "Project already exists '{shown}..\\build\\iar\\projects\\blinky'\n"
     "Remove that folder, or run makeproject again with --force to make the project anew.\n"},
    {"standalone", "1\n1\n2\n{root}\\proj\nBlinky\n", "proj/src/projects/Blinky/Blinky.c",
     "Project already exists '{shown}{lroot}\\proj\\build\\iar\\projects\\Blinky'\n"
     "Remove that folder, or run makeproject again with --force to make the project anew.\n"},
};

class WineRerun : public ::testing::TestWithParam<RerunCase> {};

TEST_P(WineRerun, RefusesAnExistingProjectAndKeepsItsEdits) {
  const RerunCase& c = GetParam();
  Comparison first{{"", "iar"}, {"", "iar"}, {}, {}};
  ASSERT_NO_FATAL_FAILURE(run_both(std::string(c.what) + ", first run", c.answers, &first));
  ASSERT_EQ(0, first.wine.status) << first.wine.err;
  ASSERT_EQ(0, first.posix.status) << first.posix.err;
  for (const HostScratch* scratch : {&first.wine_scratch, &first.posix_scratch}) {
    fs::path edited = scratch->folder() / c.edited;
    ASSERT_TRUE(fs::exists(edited)) << edited;
    write_file(edited, read_file(edited) + "// edited by hand\r\n");
  }
  const Tree wine_before = read_tree(first.wine_scratch.folder());

  Comparison& again = first;  // the same scratch folders
  ASSERT_NO_FATAL_FAILURE(run_both(std::string(c.what) + ", second run", c.answers, &again));
  expect_same(again, 1, c.error);
  EXPECT_EQ("", tree_difference(read_tree(again.wine_scratch.folder()), wine_before));
}

INSTANTIATE_TEST_SUITE_P(Existing, WineRerun, ::testing::ValuesIn(kReruns),
                         [](const ::testing::TestParamInfo<RerunCase>& info) {
                           return std::string(info.param.what[0] == 'i' ? "InPackage"
                                                                        : "Standalone");
                         });

// A CrossWorks project in the package lies inside the template folder; a
// standalone project made from that template afterwards must not take it
// along into its own project folder.
TEST(WineCrossWorks, StandaloneAfterInPackageLeavesTheProjectsFolderBehind) {
  Comparison both{{"", "xw"}, {"", "xw"}, {}, {}};
  ASSERT_NO_FATAL_FAILURE(run_both("in the package", "1\n1\nFirst\n", &both));
  expect_same(both, 0, "");
  ASSERT_NO_FATAL_FAILURE(run_both("standalone", "1\n2\n{root}\\proj\nSecond\n", &both));
  expect_same(both, 0, "");
  const Tree tree = read_tree(both.wine_scratch.folder());
  EXPECT_EQ(1u, tree.count("package/build/xw/projects/first/project.hzp"));
  EXPECT_EQ(1u, tree.count("proj/build/xw/projects/Second/project.hzp"));
  for (const auto& [path, bytes] : tree)
    EXPECT_NE(0u, path.rfind("proj/build/xw/projects/Second/projects", 0)) << path;
}

// A template file that is a folder: the rewrite cannot open it, names it
// and says why, and leaves its destination as it was: absent for IAR EWARM's project file,
// which no command copies first; a folder with a file in it for CrossWorks,
// whose template copy has made one of the template's folder.
struct FolderTemplateCase {
  const char* tpl;
  const char* file;  // below the template folder, made a folder holding one file
  const char* answers;
  const char* error;
};

void PrintTo(const FolderTemplateCase& c, std::ostream* out) { *out << c.tpl; }

class WineFolderTemplate : public ::testing::TestWithParam<FolderTemplateCase> {};

TEST_P(WineFolderTemplate, IsRefusedByNameAndItsDestinationStaysAsItWas) {
  const FolderTemplateCase& c = GetParam();
  Comparison both{{"", c.tpl}, {"", c.tpl}, {}, {}};
  for (const HostScratch* scratch : {&both.wine_scratch, &both.posix_scratch}) {
    fs::path file = scratch->build() / c.tpl / c.file;
    fs::remove(file);
    fs::create_directory(file);
    write_file(file / "inside.txt", "a file in a folder\r\n");
  }
  ASSERT_NO_FATAL_FAILURE(run_both(c.tpl, c.answers, &both));
  expect_same(both, 1, c.error);
}

const FolderTemplateCase kFolderTemplates[] = {
    {"iar", "project.ewp", "1\n1\n1\nBlinky\n",
     "Impossible to open 'iar\\project.ewp'\nAccess is denied.\n"
     "The partial project was removed; nothing of this run is left.\n"},
    {"xw", "project.hzp", "1\n1\nBlinky\n",
     "Impossible to open 'xw\\project.hzp'\nAccess is denied.\n"
     "The partial project was removed; nothing of this run is left.\n"},
};

INSTANTIATE_TEST_SUITE_P(Rewrite, WineFolderTemplate, ::testing::ValuesIn(kFolderTemplates),
                         [](const ::testing::TestParamInfo<FolderTemplateCase>& info) {
                           return std::string(info.param.tpl);
                         });

// --- All or nothing ---------------------------------------------------------------
//
// A run that is interrupted, fails or is killed leaves the whole scratch
// folder as it was before, byte for byte, and a plain run afterwards makes
// the tree that the POSIX build makes in a scratch folder of its own.

// How a run ended by Ctrl+C or by its console closing shows here: Windows
// ends it with STATUS_CONTROL_C_EXIT, of which Wine hands on the low byte.
constexpr int kInterruptedStatus = 0xC000013A & 0xFF;

// How a run the hook ended at once shows: TerminateProcess's status.
constexpr int kKilledStatus = 1;

const TemplateCase& template_case(const std::string& name) {
  for (const TemplateCase& tpl : kTemplates)
    if (tpl.name == name) return tpl;
  ADD_FAILURE() << "no template case " << name;
  return kTemplates[0];
}

// The options of a run of the template: in the package for option 1,
// standalone with its root at "proj" in the scratch folder for option 2.
std::vector<std::string> run_options(const TemplateCase& tpl, int option,
                                     const HostScratch& scratch) {
  std::vector<std::string> options = {"--template", tpl.name, "--name", tpl.project};
  if (option == 2) {
    options.push_back("--standalone");
    options.push_back(drive_z_path(scratch.folder() / "proj"));
  }
  return options;
}

// The plan's steps, one line each: the POSIX build's dry run, which plans
// the same steps as the Windows build, less the placeholder values under
// each rewrite and the answers file's line, which is no step.
std::vector<std::string> planned_steps(const HostScratch& posix, std::vector<std::string> options) {
  options.push_back("--dry-run");
  RunResult plan = run_makeproject_options(posix.build(), options);
  EXPECT_EQ(0, plan.status) << plan.err;
  std::vector<std::string> steps;
  std::size_t from = 0;
  for (std::size_t end; (end = plan.out.find('\n', from)) != std::string::npos; from = end + 1)
    if (plan.out.compare(from, 2, "  ") != 0 && plan.out.compare(from, 8, "ANSWERS ") != 0)
      steps.push_back(plan.out.substr(from, end - from));
  return steps;
}

// What kind of step a plan line is: its command, and for an XCOPY whether
// it copies a shared sources folder or the template's own.
std::string step_kind(const std::string& line) {
  std::string kind = line.substr(0, line.find(' '));
  if (kind == "XCOPY") kind += line.compare(6, 7, "..\\src\\") == 0 ? " shared" : " template";
  return kind;
}

// Makes the run's copies of two files read-only, as files from a read-only
// medium or a checkout often are: an application file that every run
// copies into its sources folder, and a shared source that a standalone
// run copies. COPY keeps the attribute, and Windows deletes no read-only
// file unless it is cleared first.
void make_files_read_only(const HostScratch& scratch) {
  for (const fs::path& file :
       {scratch.build() / "appconfig.h", scratch.package() / "src/drivers/qnv_gpio.c"})
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Calls run_case(0) to run_case(count - 1), a few at a time, each case in
// scratch folders of its own: a Wine run spends most of its time starting.
template <typename RunCase>
void side_by_side(std::size_t count, RunCase run_case) {
  constexpr int kAtOnce = 4;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kAtOnce; ++i)
    workers.emplace_back([&] {
      for (std::size_t k; (k = next++) < count;) run_case(k);
    });
  for (std::thread& worker : workers) worker.join();
}

// One template of each toolchain in the package and the other standalone,
// so that every template and both options come once.
struct UndoCase {
  const char* tpl;
  int option;
};

constexpr UndoCase kUndoCases[] = {
    {"iar", 1}, {"iar_freertos", 2}, {"bf_freertos", 1},    {"bf", 2},
    {"xw", 1},  {"xw_freertos", 2},  {"uv_freertos", 1},    {"uv", 2},
    {"at", 1},  {"at_freertos", 2},  {"cmake_freertos", 1}, {"cmake", 2},
};

// Interrupts the case's run before the first step of every kind but the
// claim of the project folder (a folder, a file copy, a rewrite, the copy
// of the template folder, the copy of a shared sources folder), before the
// claim too when asked, and after the last step; the three interruptions
// take turns over the steps. Then a plain run makes the project.
void interrupt_at_each_kind_of_step(const UndoCase& c, bool before_the_claim) {
  const TemplateCase& tpl = template_case(c.tpl);
  SCOPED_TRACE(std::string(tpl.name) + " option " + std::to_string(c.option));
  HostScratch wine{"", tpl.name};
  HostScratch posix{"", tpl.name};
  make_files_read_only(wine);
  make_files_read_only(posix);
  const std::vector<std::string> plan = planned_steps(posix, run_options(tpl, c.option, posix));
  std::vector<int> boundaries;
  if (before_the_claim) boundaries.push_back(1);
  std::set<std::string> kinds;
  for (std::size_t step = 2; step <= plan.size(); ++step)
    if (kinds.insert(step_kind(plan[step - 1])).second) boundaries.push_back(step);
  boundaries.push_back(static_cast<int>(plan.size()) + 1);

  const std::vector<std::string> options = run_options(tpl, c.option, wine);
  const Tree before = read_tree(wine.folder());
  const char* const interruptions[] = {"INT", "TERM", "HUP"};
  for (int step : boundaries) {
    const std::string hook = std::to_string(step) + ":" + interruptions[step % 3];
    SCOPED_TRACE(hook + ", before " +
                 (step <= static_cast<int>(plan.size()) ? plan[step - 1] : "the end"));
    RunResult run;
    ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", hook, &run, options, hook));
    EXPECT_EQ(kInterruptedStatus, run.status) << run.err;
    EXPECT_EQ(step == 1 ? "" : crlf(kRemoved), run.err);
    ASSERT_EQ("", tree_difference(read_tree(wine.folder()), before));
  }

  RunResult retry;
  ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", "the retry", &retry, options));
  EXPECT_EQ(0, retry.status) << retry.err;
  EXPECT_EQ("", retry.err);
  RunResult clean = run_makeproject_options(posix.build(), run_options(tpl, c.option, posix));
  ASSERT_EQ(0, clean.status) << clean.err;
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), read_tree(posix.folder())));
}

TEST(WineUndo, AnInterruptedRunLeavesTheTreeAsItWas) {
  side_by_side(std::size(kUndoCases),
               [](std::size_t k) { interrupt_at_each_kind_of_step(kUndoCases[k], k == 0); });
}

// A forced run over a project whose files the user edited keeps each aside
// before it replaces it: interrupted after its last step it puts every one
// back, byte for byte; run to its end it leaves no copy behind. (Read-only
// files are in every case of the interruptions above; the files edited here
// are writable, as Windows' COPY refuses to replace a read-only one.)
TEST(WineUndoForced, PutsBackTheFilesItReplacedAndLeavesNoCopyOfThem) {
  const TemplateCase& tpl = template_case("bf");
  HostScratch wine{"", tpl.name};
  HostScratch posix{"", tpl.name};
  const std::vector<std::string> options = run_options(tpl, 1, wine);
  RunResult first;
  ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", "the first run", &first, options));
  ASSERT_EQ(0, first.status) << first.err;
  const fs::path project = wine.build() / "bf" / "projects" / lower_ascii(tpl.project);
  const fs::path edited[] = {wine.folder() / main_source(tpl, 1), project / ".cproject"};
  for (const fs::path& file : edited) {
    write_file(file, read_file(file) + "// edited by hand\r\n");
  }
  std::vector<std::string> forced = options;
  forced.push_back("--force");
  const int steps = static_cast<int>(planned_steps(posix, run_options(tpl, 1, posix)).size());
  const Tree before = read_tree(wine.folder());

  RunResult interrupted;
  const std::string hook = std::to_string(steps + 1) + ":INT";
  ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", "interrupted", &interrupted, forced, hook));
  EXPECT_EQ(kInterruptedStatus, interrupted.status) << interrupted.err;
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), before));

  RunResult whole;
  ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", "run to its end", &whole, forced));
  EXPECT_EQ(0, whole.status) << whole.err;
  RunResult clean = run_makeproject_options(posix.build(), run_options(tpl, 1, posix));
  ASSERT_EQ(0, clean.status) << clean.err;
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), read_tree(posix.folder())));
}

// A run that fails under Wine: the interpreter's own words (Wine's, which
// differ from Windows'), then the file a failed copy was copying, the run's
// message (a rewrite's with the reason after it) and the removed line,
// status 1, and the tree as before.
struct WineFailureCase {
  const char* what;
  const char* tpl;
  int option;
  const char* missing;    // below the package, removed; "" for none
  const char* read_only;  // below the package, a read-only file system
                          // mounted there (as root only); "" for none
  const char* end;        // the end of standard error, {root} as the
                          // project root
};

void PrintTo(const WineFailureCase& c, std::ostream* out) { *out << c.what; }

const WineFailureCase kWineFailures[] = {
    {"a template file missing", "iar", 1, "build/iar/project.ewd", "",
     "While copying 'iar\\project.ewd' to '..\\build\\iar\\projects\\blinky\\project.ewd'\n"
     "Impossible to copy '..\\build\\iar\\projects\\blinky\\project.ewd'\n"},
    {"an application file missing", "bf", 2, "build/appconfig.h", "",
     "While copying 'appconfig.h' to '{root}\\src\\projects\\Demo(2)\\appconfig.h'\n"
     "Impossible to copy '{root}\\src\\projects\\Demo(2)\\appconfig.h'\n"},
    {"the template file a rewrite reads missing", "xw", 2, "build/xw/project.hzp", "",
     "Impossible to open 'xw\\project.hzp'\nThe system cannot find the file specified.\n"},
    {"the sources folder on a read-only disk", "uv", 1, "", "src/projects",
     "Impossible to copy '..\\src\\projects\\plus+quote''\n"},
};

class WineFailure : public ::testing::TestWithParam<WineFailureCase> {};

TEST_P(WineFailure, LeavesTheTreeAsItWas) {
  const WineFailureCase& c = GetParam();
  const TemplateCase& tpl = template_case(c.tpl);
  HostScratch wine{"", tpl.name};
  if (c.missing[0] != '\0') fs::remove(wine.package() / c.missing);
  std::unique_ptr<Mount> mount;
  if (c.read_only[0] != '\0') {
    mount = std::make_unique<Mount>(wine.package() / c.read_only, "ro,size=64k");
    if (!mount->mounted()) GTEST_SKIP() << "a read-only tmpfs cannot be mounted here (needs root)";
  }
  const Tree before = read_tree(wine.folder());
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(
      run_on_wine(wine.build(), "", c.what, &run, run_options(tpl, c.option, wine)));
  EXPECT_EQ(1, run.status) << run.err;
  const std::string root = lower_ascii(drive_z_path(wine.folder() / "proj"));
  const std::string end = crlf(replace_all(c.end, "{root}", root) + kRemoved);
  ASSERT_GE(run.err.size(), end.size()) << run.err;
  EXPECT_EQ(end, run.err.substr(run.err.size() - end.size()));
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), before));
}

INSTANTIATE_TEST_SUITE_P(Failing, WineFailure, ::testing::ValuesIn(kWineFailures),
                         case_name<WineFailureCase>);

// Killed before a few steps, as the task manager ends a program, then run
// plainly again: the next run clears what the killed one left, and only
// that (a file the user keeps in the sources folder stays), then makes the
// project.
TEST(WineKilledByHook, TheNextRunClearsTheLeftoversAndMakesTheProject) {
  struct Kill {
    UndoCase run;
    int step;
    std::size_t made;  // the tree of a whole run, in `made`
  };
  const UndoCase cases[] = {{"bf", 2}, {"uv_freertos", 1}};
  auto prepare = [](const HostScratch& scratch, const UndoCase& c) {
    const TemplateCase& tpl = template_case(c.tpl);
    fs::path sources = (scratch.folder() / main_source(tpl, c.option)).parent_path();
    write_file(sources / "notes.txt", "mine\r\n");
  };
  std::vector<Tree> made;
  std::vector<Kill> kills;
  for (const UndoCase& c : cases) {
    const TemplateCase& tpl = template_case(c.tpl);
    HostScratch reference{"", tpl.name};
    prepare(reference, c);
    const std::vector<std::string> options = run_options(tpl, c.option, reference);
    const int steps = static_cast<int>(planned_steps(reference, options).size());
    RunResult clean = run_makeproject_options(reference.build(), options);
    ASSERT_EQ(0, clean.status) << clean.err;
    made.push_back(read_tree(reference.folder()));
    for (int step : {3, steps / 2, steps + 1}) kills.push_back({c, step, made.size() - 1});
  }

  side_by_side(kills.size(), [&](std::size_t k) {
    const Kill& kill = kills[k];
    const TemplateCase& tpl = template_case(kill.run.tpl);
    const int option = kill.run.option;
    const std::string hook = std::to_string(kill.step) + ":KILL";
    SCOPED_TRACE(std::string(tpl.name) + " option " + std::to_string(option) + ", " + hook);
    HostScratch wine{"", tpl.name};
    prepare(wine, kill.run);
    const std::vector<std::string> options = run_options(tpl, option, wine);
    RunResult killed;
    ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", hook, &killed, options, hook));
    EXPECT_EQ(kKilledStatus, killed.status) << killed.err;
    const std::string project =
        option == 2
            ? std::string("proj/build/") + tpl.name + "/projects/" + tpl.project
            : std::string("package/build/") + tpl.name + "/projects/" + lower_ascii(tpl.project);
    EXPECT_TRUE(fs::exists(wine.folder() / (project + ".makeproject-run")));
    RunResult again;
    ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", "the next run", &again, options));
    // Its standard error holds what MD says of the sources folder, which
    // the user's file keeps.
    EXPECT_EQ(0, again.status) << again.err;
    EXPECT_EQ("", tree_difference(read_tree(wine.folder()), made[kill.made]));
  });
}

// --- What a run reads -------------------------------------------------------------
//
// Links in the package and folders that cannot be listed, on both hosts in
// scratch folders made alike: the same status, the same message (the link
// named in each host's own separators) and the same tree. Wine shows a
// link to a folder as a reparse point, which the Windows build judges as it
// lists a source; a link to a file it shows as the file itself, so a file
// link is seen there only on the way to a step's own source (a template
// file, say), where every component of the path is resolved.

// How a run with a link ends.
enum class LinkEnd {
  made,     // status 0
  refused,  // before its first command: the link leads outside
  undone,   // the link leads outside, met by a copy under way
  loop,     // a link loop, met by a copy under way
};

struct LinkCase {
  const char* what;
  const char* tpl;
  int option;
  const char* link;    // below the package
  const char* target;  // its target; "outside" stands for a folder beside the
                       // package, where the path it replaces is moved to
  bool follow;         // --follow-links
  LinkEnd end;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.what; }

const LinkCase kLinkCases[] = {
    {"a shared folder's link to a folder outside", "bf", 2, "src/drivers/uart", "outside", false,
     LinkEnd::undone},
    {"the same followed", "bf", 2, "src/drivers/uart", "outside", true, LinkEnd::made},
    {"a template file linked outside", "iar", 1, "build/iar/project.ewp", "outside", false,
     LinkEnd::refused},
    {"a link back to the shared sources", "bf", 2, "src/common/loop", "..", false, LinkEnd::loop},
    {"the same with links followed", "bf", 2, "src/common/loop", "..", true, LinkEnd::loop},
    {"a link inside the package", "bf", 2, "src/drivers/more", "../quorlink", false, LinkEnd::made},
};

class WineLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(WineLinks, EndOrMakeTheRunAsOnPosix) {
  const LinkCase& c = GetParam();
  const TemplateCase& tpl = template_case(c.tpl);
  HostScratch wine{"", tpl.name};
  HostScratch posix{"", tpl.name};
  for (const HostScratch* scratch : {&wine, &posix}) {
    const fs::path link = scratch->package() / c.link;
    fs::path target = c.target;
    if (target == "outside") {
      target = scratch->folder() / "outside" / link.filename();
      fs::create_directories(target.parent_path());
      fs::rename(link, target);
    }
    fs::create_symlink(target, link);
  }
  const Tree before = read_tree(wine.folder());
  std::vector<std::string> options[2] = {run_options(tpl, c.option, wine),
                                         run_options(tpl, c.option, posix)};
  for (std::vector<std::string>& host_options : options)
    if (c.follow) host_options.push_back("--follow-links");
  RunResult on_wine;
  ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", c.what, &on_wine, options[0]));
  RunResult on_posix = run_makeproject_options(posix.build(), options[1]);

  // The message names the link by the command's form of its path.
  const std::string link = c.link;
  const std::string shown = link.rfind("build/", 0) == 0 ? link.substr(6) : "../" + link;
  std::string error;
  if (c.end == LinkEnd::loop) error = "Link loop '{link}'\n" + kRemoved;
  if (c.end == LinkEnd::refused || c.end == LinkEnd::undone)
    error =
        "Link leads outside the package '{link}'\n"
        "Copy the package with its links resolved, or run makeproject again with --follow-links.\n";
  if (c.end == LinkEnd::undone) error += kRemoved;
  const int status = c.end == LinkEnd::made ? 0 : 1;
  EXPECT_EQ(status, on_wine.status) << on_wine.err;
  EXPECT_EQ(status, on_posix.status) << on_posix.err;
  EXPECT_EQ(crlf(replace_all(error, "{link}", backslashed(shown))), on_wine.err);
  EXPECT_EQ(replace_all(error, "{link}", shown), on_posix.err);
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), read_tree(posix.folder())));
  if (status != 0) {
    EXPECT_EQ("", tree_difference(read_tree(wine.folder()), before));
  }
}

INSTANTIATE_TEST_SUITE_P(Package, WineLinks, ::testing::ValuesIn(kLinkCases), case_name<LinkCase>);

// A shared folder that cannot be listed: cmd's XCOPY passes over it with
// status 0, so the Windows build lists the folders it hands over first and
// ends the run as the POSIX build's XCOPY does. As root, both run without
// the capabilities that pass over permissions; skipped where they cannot be
// dropped.
TEST(WineSources, AFolderThatCannotBeListedEndsTheRunAsOnPosix) {
  std::vector<std::string> restricted;
  if (geteuid() == 0) {
    restricted = {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
    std::vector<std::string> probe = restricted;
    probe.push_back("true");
    if (run_tool(probe).status != 0) GTEST_SKIP() << "setpriv cannot drop root's capabilities";
  }
  const TemplateCase& tpl = template_case("bf");
  HostScratch wine{"", tpl.name};
  HostScratch posix{"", tpl.name};
  for (const HostScratch* scratch : {&wine, &posix})
    write_file(scratch->package() / "src/drivers/secret/key.c", "key\r\n");
  const Tree before = read_tree(wine.folder());
  auto run = [&](const HostScratch& scratch, const std::vector<std::string>& program) {
    ChildRequest request;
    request.arguments = restricted;
    request.arguments.insert(request.arguments.end(), program.begin(), program.end());
    const std::vector<std::string> options = run_options(tpl, 2, scratch);
    request.arguments.insert(request.arguments.end(), options.begin(), options.end());
    request.folder = scratch.build();
    request.input_kind = ChildInput::none;
    request.output_limit = kWineOutputLimit;
    fs::permissions(scratch.package() / "src/drivers/secret", fs::perms::none);
    RunResult result = run_child(request, kWineRunTimeout);
    fs::permissions(scratch.package() / "src/drivers/secret", fs::perms::owner_all);
    return result;
  };
  // The server opens the files for its programs: one started by this run
  // has its rights.
  run_tool({MAKEPROJECT_WINESERVER, "-k"});
  run_tool({MAKEPROJECT_WINESERVER, "-w"});
  RunResult on_wine = run(wine, {MAKEPROJECT_WINE64, MAKEPROJECT_WINDOWS_BINARY});
  run_tool({MAKEPROJECT_WINESERVER, "-k"});
  run_tool({MAKEPROJECT_WINESERVER, "-w"});
  RunResult on_posix = run(posix, {makeproject_binary().string()});
  const std::string error =
      "Access denied\nWhile copying '..\\src\\drivers\\secret' to "
      "'{lroot}\\proj\\src\\drivers\\secret'\nImpossible to copy 'drivers' subfolder\n" +
      kRemoved;
  EXPECT_EQ(1, on_wine.status) << tail(on_wine.err);
  EXPECT_EQ(1, on_posix.status) << on_posix.err;
  EXPECT_EQ(crlf(message_on(Host::wine, error, wine)), on_wine.err);
  EXPECT_EQ(message_on(Host::posix, error, posix), on_posix.err);
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), before));
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), read_tree(posix.folder())));
}

// cmd's XCOPY does not say which file it failed at: the Windows build
// finds it, the first in XCOPY's order whose copy is not in place, and
// names it as the POSIX build does. Here a folder stands where a forced
// CrossWorks project's file must go.
TEST(WineSources, AFailedXcopyIsToldByTheFileItStoppedAt) {
  const TemplateCase& tpl = template_case("xw");
  HostScratch wine{"", tpl.name};
  HostScratch posix{"", tpl.name};
  const std::string project = lower_ascii(tpl.project);
  for (const HostScratch* scratch : {&wine, &posix})
    write_file(scratch->build() / "xw/projects" / project / "project.hzp/inside.txt", "x\r\n");
  const Tree before = read_tree(wine.folder());
  std::vector<std::string> options[2] = {run_options(tpl, 1, wine), run_options(tpl, 1, posix)};
  for (std::vector<std::string>& host_options : options) host_options.push_back("--force");
  RunResult on_wine;
  ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", "forced", &on_wine, options[0]));
  RunResult on_posix = run_makeproject_options(posix.build(), options[1]);
  const std::string folder = "..\\build\\xw\\projects\\" + project;
  const std::string end = "While copying 'xw\\project.hzp' to '" + folder +
                          "\\project.hzp'\nImpossible to copy '" + folder + "'\n" + kRemoved;
  EXPECT_EQ(1, on_wine.status) << tail(on_wine.err);
  EXPECT_EQ(1, on_posix.status) << on_posix.err;
  for (const std::string& err : {lf(on_wine.err), on_posix.err}) {
    ASSERT_GE(err.size(), end.size()) << err;
    EXPECT_EQ(end, err.substr(err.size() - end.size()));
  }
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), before));
  EXPECT_EQ("", tree_difference(read_tree(wine.folder()), read_tree(posix.folder())));
}

// --- Killed mid-copy -------------------------------------------------------------
//
// makeproject.exe killed with SIGKILL while an XCOPY of a standalone run is
// copying: its interpreter and the XCOPY must end with it, and nothing more
// be written. The shared drivers folder holds some thousands of small files,
// so that the XCOPY takes seconds under Wine.

// The command lines of the processes of this suite's Wine prefix that run a
// command of makeproject.exe: the interpreter and the XCOPY it starts
// ("C:\windows\system32\cmd.exe /c XCOPY ..." and "XCOPY ..."). Found
// through /proc, where each process's environment names its prefix.
std::vector<std::string> command_processes() {
  const std::string prefix = std::string("WINEPREFIX=") + std::getenv("WINEPREFIX");
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environment = read_file(entry.path() / "environ");
    if (("\0" + environment + '\0').find('\0' + prefix + '\0') == std::string::npos) continue;
    std::string command_line = read_file(entry.path() / "cmdline");
    std::replace(command_line.begin(), command_line.end(), '\0', ' ');
    command_line.erase(command_line.find_last_not_of(' ') + 1);  // Wine pads it
    std::string lower = lower_ascii(command_line);
    if (lower.find("cmd.exe") != std::string::npos || lower.find("xcopy") != std::string::npos)
      found.push_back(pid + ": " + command_line);
  }
  return found;
}

// The files directly in a folder, counted while something writes there.
std::size_t file_count(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    ++count;
  return count;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(WineKilled, LeavesNoCommandRunningAndNothingMoreIsWritten) {
  constexpr int kFiles = 3000;
  HostScratch scratch{"", "bf"};
  const fs::path drivers = scratch.package() / "src" / "drivers";
  for (int i = 0; i < kFiles; ++i)
    write_file(drivers / ("many" + std::to_string(i) + ".c"), std::string(512, 'x') + "\r\n");
  const fs::path copied = scratch.folder() / "proj" / "src" / "drivers";
  ASSERT_EQ(std::vector<std::string>(), command_processes()) << "commands of an earlier case";

  pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    if (chdir(scratch.build().c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    use_utf8_locale();
    const std::string root = drive_z_path(scratch.folder() / "proj");
    execl(MAKEPROJECT_WINE64, MAKEPROJECT_WINE64, MAKEPROJECT_WINDOWS_BINARY, "--template", "bf",
          "--name", "Killed", "--standalone", root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The wine64 process becomes makeproject.exe itself; it is killed once
  // the XCOPY has copied a few dozen files.
  bool copying = false;
  int wait_status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + kWineRunTimeout;
  while (!copying && !ended && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(child, &wait_status, WNOHANG) == child;
    copying = file_count(copied) >= 50 && !command_processes().empty();
    if (!copying) usleep(20 * 1000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &wait_status, 0);
  }
  ASSERT_TRUE(copying) << (ended ? "the run ended before" : "no XCOPY came within the time")
                       << " its XCOPY had copied 50 files; " << file_count(copied) << " copied";

  // The system ends the job's processes once it sees the program gone.
  std::vector<std::string> left = command_processes();
  for (int i = 0; i < 250 && !left.empty(); ++i) {
    usleep(20 * 1000);
    left = command_processes();
  }
  EXPECT_EQ("", joined(left)) << "still running five seconds after makeproject.exe was killed";
  const Tree at_kill = read_tree(scratch.folder());
  usleep(2000 * 1000);
  const Tree later = read_tree(scratch.folder());
  if (!left.empty()) run_tool({MAKEPROJECT_WINESERVER, "-k"});
  EXPECT_GT(static_cast<std::size_t>(kFiles), file_count(copied)) << "the XCOPY ended first";
  std::vector<std::string> written;
  for (const auto& [name, bytes] : later) {
    auto before = at_kill.find(name);
    if (before == at_kill.end() || before->second != bytes) written.push_back(name);
  }
  EXPECT_EQ(0u, written.size()) << "files written in the two seconds that followed, the first: "
                                << (written.empty() ? "" : written.front());
}

// --- Read-only packages -----------------------------------------------------
//
// A template file given the read-only attribute by Wine's own attrib +r,
// or a whole package whose files and folders cannot be written: the
// Windows build makes what the POSIX build makes, and no file it made is
// read-only (COPY keeps a source's attribute; the run clears it on the
// files it made). As root, Wine runs without the capabilities that pass
// over permissions, as it runs for an ordinary user, with a server of its
// own.

// What starts a Wine run as an ordinary user would start it; empty where
// nothing is needed, and a fatal failure where root cannot drop them.
std::vector<std::string> as_ordinary_user() {
  if (geteuid() != 0) return {};
  std::vector<std::string> restricted = {"setpriv", "--bounding-set=-dac_override,-dac_read_search",
                                         "--"};
  std::vector<std::string> probe = restricted;
  probe.push_back("true");
  if (run_tool(probe).status != 0) return {"(setpriv cannot drop root's capabilities)"};
  return restricted;
}

struct WineReadOnlyCase {
  const char* what;
  const char* tpl;
  int option;
  const char* read_only;  // a file below the package given +r, "/"-separated; "" for the
                          // whole package
  bool dialogue;          // else options
};

const WineReadOnlyCase kWineReadOnly[] = {
    {"a template file in the package by the dialogue", "iar", 1, "build/iar/project.ewd", true},
    {"a template file standalone by options", "iar", 2, "build/iar/project.ewd", false},
    {"an application file in the package by options", "uv", 1, "build/appconfig.h", false},
    {"the whole package standalone by options", "bf_freertos", 2, "", false},
};

// One case's two scratch folders and its Wine run.
struct WineReadOnlyRun {
  const WineReadOnlyCase* c;
  const TemplateCase* tpl;
  HostScratch wine;
  HostScratch posix;
  RunResult on_wine;
};

// The dialogue's answers: the template (entry 1), the debugger, the option,
// the root typed in lower case (as both hosts make it), the name.
std::string typed_answers(const WineReadOnlyRun& run, const HostScratch& scratch) {
  std::string input = "1\n";
  if (run.tpl->debugger[0] != '\0') input += std::string(run.tpl->debugger) + "\n";
  input += std::to_string(run.c->option) + "\n";
  if (run.c->option == 2) input += drive_z_path(scratch.folder() / "proj") + "\n";
  return input + run.tpl->project + "\n";
}

// The cases' Wine runs go side by side, with one server of their own.
TEST(WineReadOnly, MakesWhatThePosixBuildMakesAndNoFileOfItIsReadOnly) {
  const std::vector<std::string> wrapper = as_ordinary_user();
  if (!wrapper.empty() && wrapper[0][0] == '(') GTEST_SKIP() << wrapper[0];
  std::vector<std::unique_ptr<WineReadOnlyRun>> runs;
  std::string attrib;  // one command line for every file given +r
  for (const WineReadOnlyCase& c : kWineReadOnly) {
    const TemplateCase& tpl = template_case(c.tpl);
    runs.push_back(std::unique_ptr<WineReadOnlyRun>(
        new WineReadOnlyRun{&c, &tpl, {"", tpl.name}, {"", tpl.name}, {}}));
    const WineReadOnlyRun& run = *runs.back();
    if (c.read_only[0] == '\0') {
      take_write_bits(run.wine.package());
      take_write_bits(run.posix.package());
      continue;
    }
    attrib += (attrib.empty() ? "" : " & ") + std::string("attrib +r ") +
              drive_z_path(run.wine.package()) + "\\" + backslashed(c.read_only);
    take_write_bits(run.posix.package() / c.read_only);
  }
  RunResult given = run_tool({MAKEPROJECT_WINE64, "cmd", "/c", attrib});
  ASSERT_EQ(given.status, 0) << given.out << given.err;
  for (const auto& run : runs) {
    if (run->c->read_only[0] != '\0') {
      ASSERT_EQ(files_not_writable(run->wine.package()).size(), 1u)
          << run->c->what << ": attrib +r took no effect";
    }
  }

  run_tool({MAKEPROJECT_WINESERVER, "-k"});
  run_tool({MAKEPROJECT_WINESERVER, "-w"});
  side_by_side(runs.size(), [&](std::size_t k) {
    WineReadOnlyRun& run = *runs[k];
    const bool dialogue_run = run.c->dialogue;
    run_on_wine(
        run.wine.build(), dialogue_run ? typed_answers(run, run.wine) : "", run.c->what,
        &run.on_wine,
        dialogue_run ? std::vector<std::string>() : run_options(*run.tpl, run.c->option, run.wine),
        "", wrapper);
  });
  run_tool({MAKEPROJECT_WINESERVER, "-k"});
  run_tool({MAKEPROJECT_WINESERVER, "-w"});

  for (const auto& owned : runs) {
    const WineReadOnlyRun& run = *owned;
    SCOPED_TRACE(run.c->what);
    RunResult on_posix =
        run.c->dialogue ? run_makeproject(run.posix.build(), typed_answers(run, run.posix))
                        : run_makeproject_options(run.posix.build(),
                                                  run_options(*run.tpl, run.c->option, run.posix));
    EXPECT_EQ(0, run.on_wine.status) << run.on_wine.err;
    EXPECT_EQ("", run.on_wine.err);
    EXPECT_EQ(0, on_posix.status) << on_posix.err;
    if (run.c->dialogue) {
      EXPECT_EQ(dialogue(on_posix.out), dialogue(lf(run.on_wine.out)));
    }
    EXPECT_EQ("", tree_difference(read_tree(run.wine.folder()), read_tree(run.posix.folder())));
    const std::string name = run.c->option == 2 ? run.tpl->project : lower_ascii(run.tpl->project);
    const std::vector<fs::path> made =
        run.c->option == 2
            ? std::vector<fs::path>{run.wine.folder() / "proj"}
            : std::vector<fs::path>{run.wine.build() / run.tpl->name / "projects" / name,
                                    run.wine.package() / "src" / "projects" / name};
    for (const fs::path& folder : made)
      EXPECT_EQ(files_not_writable(folder), std::vector<std::string>()) << folder;
  }
}

}  // namespace

namespace {

// --- Runs at once, and kills at any moment ----------------------------------------
//
// Two runs into one standalone root started together, the first of them
// interrupted or killed by the hook before its last rewrite (a step it runs
// whichever of them comes first: coming second, it finds every shared file
// with the package's bytes and copies none): the second
// ends with its whole project, whichever of them came to the root first;
// the first leaves nothing (interrupted) or is made again by a plain run
// (killed). The tree is the one the POSIX build makes with the same runs
// one after the other, and no name of the program's own is left.

// The sample's bf_freertos template beside the scratch's bf.
void add_rtos_template(const HostScratch& scratch) {
  fs::copy(sample_package() / "build" / "bf_freertos", scratch.build() / "bf_freertos",
           fs::copy_options::recursive);
}

std::vector<std::string> into_root(const HostScratch& scratch, const char* tpl, const char* name) {
  return {
      "--template", tpl, "--name", name, "--standalone", drive_z_path(scratch.folder() / "root")};
}

TEST(WineRunsAtOnce, OfTwoRunsIntoOneRootTheOtherEndsWhole) {
  for (const std::string end : {"INT", "KILL"}) {
    SCOPED_TRACE("the first run's end: " + end);
    HostScratch wine{"", "bf"};
    HostScratch posix{"", "bf"};
    add_rtos_template(wine);
    add_rtos_template(posix);
    RunResult first, second;
    std::thread other([&] {
      run_on_wine(wine.build(), "", "the second run", &second, into_root(wine, "bf_freertos", "B"));
    });
    run_on_wine(wine.build(), "", "the first run", &first, into_root(wine, "bf", "A"), "19:" + end);
    other.join();
    EXPECT_EQ(0, second.status) << second.err;
    EXPECT_EQ(end == "INT" ? kInterruptedStatus : kKilledStatus, first.status) << first.err;
    RunResult made = run_makeproject_options(posix.build(), into_root(posix, "bf_freertos", "B"));
    ASSERT_EQ(0, made.status) << made.err;
    if (end == "KILL") {
      RunResult again;
      ASSERT_NO_FATAL_FAILURE(
          run_on_wine(wine.build(), "", "the first again", &again, into_root(wine, "bf", "A")));
      EXPECT_EQ(0, again.status) << again.err;
      made = run_makeproject_options(posix.build(), into_root(posix, "bf", "A"));
      ASSERT_EQ(0, made.status) << made.err;
    }
    EXPECT_EQ("", tree_difference(read_tree(wine.folder()), read_tree(posix.folder())));
    EXPECT_EQ(std::vector<std::string>(), stray_names(wine.folder()));
  }
}

// makeproject.exe killed outright at a random moment (SIGKILL to its Wine
// process) while a forced run replaces the files of an edited project,
// whose large template takes a while to rewrite: the next forced run
// clears what the kill left, the temporary names of the rewrite and of
// the backups' copies included, and makes the tree that the POSIX build
// makes. The moments come from a printed seed (test_support.h, Trials).

// A template whose rewrite takes a while.
void grow_template(const HostScratch& scratch) {
  const fs::path file = scratch.build() / "bf" / ".cproject";
  std::string bytes = read_file(file);
  const std::string line = "<value>_template_ " + std::string(1 << 16, 'x') + "</value>\r\n";
  while (bytes.size() < (4u << 20)) bytes += line;
  write_file(file, bytes);
}

// The project made once by the POSIX build, then edited by hand.
void made_and_edited(const HostScratch& scratch, const std::vector<std::string>& options) {
  RunResult first = run_makeproject_options(scratch.build(), options);
  ASSERT_EQ(0, first.status) << first.err;
  const fs::path project = scratch.build() / "bf" / "projects" / "p";
  for (const fs::path& file : {project / ".project", project / ".cproject",
                               scratch.package() / "src" / "projects" / "p" / "p.c"})
    write_file(file, read_file(file) + "edited\r\n");
}

// Runs makeproject.exe with the options and kills its Wine process after
// `delay`, then waits for the commands it started to end with it. True
// when it was killed, false when it had ended by then.
bool killed_after(const fs::path& folder, const std::vector<std::string>& options,
                  std::chrono::milliseconds delay) {
  std::vector<std::string> words = {MAKEPROJECT_WINE64, MAKEPROJECT_WINDOWS_BINARY};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    use_utf8_locale();
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) return false;
  std::this_thread::sleep_for(delay);
  int wait_status = 0;
  bool ended = waitpid(child, &wait_status, WNOHANG) == child;
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &wait_status, 0);
  }
  for (int i = 0; i < 250 && !command_processes().empty(); ++i) usleep(20 * 1000);
  return !ended;
}

TEST(WineKilledAtAnyMoment, TheNextForcedRunClearsWhatTheKillLeft) {
  const std::vector<std::string> options = {"--template", "bf", "--name", "p"};
  std::vector<std::string> forced = options;
  forced.push_back("--force");
  HostScratch reference{"", "bf"};
  grow_template(reference);
  ASSERT_NO_FATAL_FAILURE(made_and_edited(reference, options));
  ASSERT_EQ(0, run_makeproject_options(reference.build(), forced).status);
  const Tree made = read_tree(reference.folder());
  // How long a forced run takes under Wine, its start included.
  HostScratch timed{"", "bf"};
  grow_template(timed);
  ASSERT_NO_FATAL_FAILURE(made_and_edited(timed, options));
  const auto start = std::chrono::steady_clock::now();
  RunResult whole;
  ASSERT_NO_FATAL_FAILURE(run_on_wine(timed.build(), "", "a whole forced run", &whole, forced));
  ASSERT_EQ(0, whole.status) << whole.err;
  const int takes = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());

  Trials trials(3);
  SCOPED_TRACE(trials.seed_text());
  int kills = 0;  // trials whose run the kill met before its end
  for (int trial = 0; trial < trials.count(); ++trial) {
    const int kill_after = trials.between(takes / 4, takes);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": killed after " + std::to_string(kill_after) +
                 " ms of " + std::to_string(takes));
    HostScratch wine{"", "bf"};
    grow_template(wine);
    ASSERT_NO_FATAL_FAILURE(made_and_edited(wine, options));
    if (killed_after(wine.build(), forced, std::chrono::milliseconds(kill_after))) ++kills;
    RunResult again;
    ASSERT_NO_FATAL_FAILURE(run_on_wine(wine.build(), "", "the next forced run", &again, forced));
    EXPECT_EQ(0, again.status) << again.err;
    EXPECT_EQ("", tree_difference(read_tree(wine.folder()), made));
    EXPECT_EQ(std::vector<std::string>(), stray_names(wine.folder()));
  }
  std::printf("killed before its end in %d of %d trials\n", kills, trials.count());
}

}  // namespace

namespace {

// --- Updates -------------------------------------------------------------------------
//
// A standalone root of two projects (IAR and Brightforge "Blinky"), edited
// by its user, updated to a package its vendor changed, with the old
// package to merge against: first the IAR project, then the Brightforge
// one, on each host in a scratch copy of its own. Both builds print the
// same lines, end with the same status and leave the same tree, answers
// files byte for byte.

TEST(WineUpdate, UpdatesARootOfTwoProjectsAsThePosixBuildDoes) {
  ScratchPackage hosts[2];  // Wine's, the POSIX build's
  for (ScratchPackage& scratch : hosts) {
    keep_only_templates(scratch, {"iar", "bf"});
    fs::copy(scratch.package(), scratch.folder() / "old", fs::copy_options::recursive);
    for (const char* tpl : {"iar", "bf"}) {
      RunResult made = run_makeproject_options(
          scratch.build(), {"--template", tpl, "--name", "Blinky", "--standalone",
                            (scratch.folder() / "root").string()});
      ASSERT_EQ(made.status, 0) << made.err;
    }
    make_user_edits(scratch.folder() / "root");
    make_vendor_edits(scratch.package());
  }
  for (const char* tpl : {"iar", "bf"}) {
    SCOPED_TRACE(tpl);
    const std::string project = std::string("../../root/build/") + tpl + "/projects/Blinky";
    std::vector<std::string> options = {"--update", project, "--from", "../../old/build"};
    if (tpl == std::string("iar")) options.insert(options.end(), {"--debugger", "cmsisdap"});
    std::vector<std::string> on_windows = options;
    on_windows[1] = backslashed(on_windows[1]);
    on_windows[3] = backslashed(on_windows[3]);
    RunResult wine;
    ASSERT_NO_FATAL_FAILURE(run_on_wine(hosts[0].build(), "", std::string("update of ") + tpl,
                                        &wine, on_windows));
    RunResult posix = run_makeproject_options(hosts[1].build(), options);
    EXPECT_EQ(posix.status, 3) << posix.err;
    EXPECT_EQ(wine.status, posix.status) << wine.err;
    EXPECT_EQ(lf(wine.err), posix.err);
    EXPECT_EQ(replace_all(lf(wine.out), backslashed(project), project), posix.out);
    // The shared files the first update changed are the second's already.
    EXPECT_EQ(posix.out.find("Also updated for: bf/Blinky\n") != std::string::npos,
              tpl == std::string("iar"))
        << posix.out;
    EXPECT_EQ("", tree_difference(read_tree(hosts[0].folder()), read_tree(hosts[1].folder())));
  }
}

}  // namespace
