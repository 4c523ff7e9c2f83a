// Shared pieces of the end-to-end tests of the six generators: the answers
// of one run and the dialogue they give, what the interpreter prints for the
// application-source and shared-subfolder copies, the files those copies
// make, and one check of a whole successful run (output, status, every file
// made and nothing else changed). Each toolchain's own test file describes
// the toolchain as its tests know it (a ToolchainUnderTest below, apart
// from the program's own Toolchain rows): what its template copies print,
// what its project folder must hold, and the values its files must carry,
// written out on their own; toolchains_e2e_test.cc runs the tables of cases
// that all six share.
#ifndef MAKEPROJECT_TESTS_TOOLCHAIN_E2E_SUPPORT_H_
#define MAKEPROJECT_TESTS_TOOLCHAIN_E2E_SUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

using Substitutions = std::vector<std::pair<std::string, std::string>>;

// The values the wizard always passes for the device.
inline const std::string kLinkerLd = "QNVxxR256_flash.ld";
inline const std::string kLinkerScf = "QNVxxR256_flash.scf";

// Plain find-and-replace, one placeholder after the other in the list's
// order, each left to right; what a placeholder's value brings in is seen by
// the later placeholders only.
inline std::string substitute(std::string text, const Substitutions& substitutions) {
  for (const auto& [placeholder, value] : substitutions)
    text = replace_all(text, placeholder, value);
  return text;
}

// True when the text ends in a line end and every line end is CR LF.
inline bool lines_end_in_crlf(const std::string& bytes) {
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  return true;
}

// Where a run puts its project.
enum class Where {
  package,                    // option 1
  drive_path,                 // option 2, the path typed as C:\...
  drive_path_with_extension,  // option 2, typed as C:\...\NewPkg.X: no part of the root
  posix_path,                 // option 2, the path typed as /...
};

// The answers of one run, in a scratch package that holds only `tpl`.
struct Answers {
  std::string tpl;
  Where where = Where::package;
  std::string name;  // as typed
  int debugger = 0;  // typed only when the toolchain asks
};

// What a toolchain's own steps should give: the output of its template
// copies, and the project folder's files (relative to it; an empty folder
// as "path/").
struct Outcome {
  std::string copies_out;
  Tree project;
};

// One toolchain as its tests know it. `debugger` holds what the debugger
// choice puts in, placeholder and value, in the order of the toolchain's
// token lists (empty for the toolchains that do not ask).
struct ToolchainUnderTest {
  const char* menu_name;      // as the toolchain menu shows it
  const char* rtos_port;      // below src\freertos
  const char* tag;            // below src\toolchain
  const char* debugger_menu;  // the debugger question, nullptr when not asked
  // Adds to the scratch package's template, before a run, what the values
  // check looks for beyond the sample's own templates; nullptr: nothing.
  void (*prepare)(const ScratchPackage& scratch, const Answers& answers);
  // What the template copies print and the project folder holds, from the
  // template files.
  Outcome (*outcome)(const ScratchPackage& scratch, const Answers& answers,
                     const Substitutions& debugger);
  // Checks the values in the project folder's files, written out apart from
  // `outcome`.
  void (*expect_values)(const fs::path& project, const Answers& answers,
                        const Substitutions& debugger);
};

// The six, each defined in its own test file.
extern const ToolchainUnderTest kIar;
extern const ToolchainUnderTest kBrightforge;
extern const ToolchainUnderTest kCrossWorks;
extern const ToolchainUnderTest kKeil;
extern const ToolchainUnderTest kTrueStudio;
extern const ToolchainUnderTest kCMake;

// What a debugger choice puts in: IAR EWARM's debugger ID, Keil uVision's
// four settings.
inline Substitutions iar_debugger(const char* id) { return {{"_debuggertool_", id}}; }
inline Substitutions keil_debugger(const char* tool_number, const char* driver_path,
                                   const char* use_simulator, const char* use_target) {
  return {{"_debuggertoolnum_", tool_number},
          {"_debuggertooldrv_", driver_path},
          {"_usesimulator_", use_simulator},
          {"_usetarget_", use_target}};
}

// The value given for a placeholder; a missing one fails the test.
inline std::string value_of(const Substitutions& substitutions, const std::string& placeholder) {
  for (const auto& [name, value] : substitutions)
    if (name == placeholder) return value;
  ADD_FAILURE() << "no value for " << placeholder;
  return "";
}

inline const char* where_name(Where where) {
  switch (where) {
    case Where::package:
      return "package";
    case Where::drive_path:
      return "drive_path";
    case Where::drive_path_with_extension:
      return "drive_path_with_extension";
    case Where::posix_path:
      return "posix_path";
  }
  return "?";
}

inline bool standalone(const Answers& answers) { return answers.where != Where::package; }
inline bool uses_rtos(const Answers& answers) {
  return answers.tpl.find("freertos") != std::string::npos;
}

// A standalone package root is typed as <scratch folder>\NewPkg, and made
// as typed: on POSIX no letter of the path changes case.
inline fs::path typed_root(const ScratchPackage& scratch) { return scratch.folder() / "NewPkg"; }
inline fs::path made_root(const ScratchPackage& scratch) { return typed_root(scratch); }

inline std::string typed_path(const ScratchPackage& scratch, Where where) {
  if (where == Where::drive_path) return drive_path(typed_root(scratch));
  if (where == Where::drive_path_with_extension) return drive_path(typed_root(scratch)) + ".X";
  return typed_root(scratch).string();
}

inline std::string input_for(const ScratchPackage& scratch, const Answers& answers) {
  std::string input = "1\n";
  if (answers.debugger != 0) input += std::to_string(answers.debugger) + "\n";
  if (standalone(answers))
    input += "2\n" + typed_path(scratch, answers.where) + "\n";
  else
    input += "1\n";
  return input + answers.name + "\n";
}

// Everything the wizard prints up to and including the name question.
inline std::string dialogue(const ToolchainUnderTest& toolchain, const Answers& answers) {
  std::string out =
      banner() + "Select toolchain:\n[ 1] " + toolchain.menu_name + " (" + answers.tpl + ")\n>";
  if (toolchain.debugger_menu != nullptr) out += toolchain.debugger_menu;
  out += kDeviceAndOption;
  if (standalone(answers)) out += "Enter project path:\n>";
  return out + "Enter project name:\n>";
}

// The project name as the folders and files carry it.
inline std::string project_name(const Answers& answers) {
  return standalone(answers) ? answers.name : lower_ascii(answers.name);
}

// The project folder and the sources folder, below the package root.
inline std::string project_folder(const Answers& answers) {
  return "build/" + answers.tpl + "/projects/" + project_name(answers);
}
inline std::string sources_folder(const Answers& answers) {
  return "src/projects/" + project_name(answers);
}

// The package root on disk: the scratch package, or the new standalone one.
inline fs::path root_on_disk(const ScratchPackage& scratch, const Answers& answers) {
  return standalone(answers) ? made_root(scratch) : scratch.package();
}
inline fs::path project_on_disk(const ScratchPackage& scratch, const Answers& answers) {
  return root_on_disk(scratch, answers) / project_folder(answers);
}

// The line that ends the run: its project and sources folders.
inline std::string made_line(const ScratchPackage& scratch, const Answers& answers) {
  std::string root = standalone(answers) ? made_root(scratch).string() : "..";
  return ::made_line(root + "/" + project_folder(answers), root + "/" + sources_folder(answers));
}

// What one XCOPY of `folder`, written as `written`, prints.
inline std::string xcopy_output(const std::string& written, const fs::path& folder,
                                bool subfolders) {
  std::string lines = xcopy_lines(written, folder, subfolders);
  return lines + std::to_string(std::count(lines.begin(), lines.end(), '\n')) + " File(s) copied\n";
}

// The entries of `files` with `prefix` put before each path.
inline Tree with_prefix(const std::string& prefix, const Tree& files) {
  Tree tree;
  for (const auto& [path, bytes] : files) tree[prefix + path] = bytes;
  return tree;
}

// The files directly in `folder`, by name.
inline Tree top_level_files(const fs::path& folder) {
  Tree files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

// The sources folder: the main source and the configuration headers.
inline Tree application_sources(const fs::path& build, const Answers& answers) {
  bool rtos = uses_rtos(answers);
  Tree files;
  files[project_name(answers) + ".c"] =
      read_file(build / (rtos ? "project_freertos.c" : "project.c"));
  files["appconfig.h"] = read_file(build / "appconfig.h");
  if (rtos) files["freertos_cfg.h"] = read_file(build / "freertos_cfg.h");
  files["quorlink_cfg.h"] = read_file(build / "quorlink_cfg.h");
  return files;
}

inline std::string application_output(const Answers& answers) {
  std::string out = kCopied + kCopied + kCopied;
  return uses_rtos(answers) ? out + kCopied : out;
}

// The shared subfolders of a standalone package, below its root, and what
// their XCOPYs print: common, drivers, quorlink, with the RTOS the top level
// of freertos and its port folder, then the toolchain folder.
inline Tree shared_subfolders(const fs::path& src, const ToolchainUnderTest& toolchain, bool rtos) {
  Tree tree;
  for (const char* folder : {"common", "drivers", "quorlink"})
    for (const auto& [path, bytes] : read_tree(src / folder))
      tree["src/" + std::string(folder) + "/" + path] = bytes;
  if (rtos) {
    for (const auto& [name, bytes] : top_level_files(src / "freertos"))
      tree["src/freertos/" + name] = bytes;
    std::string port = std::string("freertos/") + toolchain.rtos_port;
    for (const auto& [path, bytes] : read_tree(src / port))
      tree["src/" + port + "/" + path] = bytes;
  }
  std::string tag = std::string("toolchain/") + toolchain.tag;
  for (const auto& [path, bytes] : read_tree(src / tag)) tree["src/" + tag + "/" + path] = bytes;
  return tree;
}

inline std::string shared_output(const fs::path& src, const ToolchainUnderTest& toolchain,
                                 bool rtos) {
  std::string out = xcopy_output("..\\src\\common", src / "common", true) +
                    xcopy_output("..\\src\\drivers", src / "drivers", true) +
                    xcopy_output("..\\src\\quorlink", src / "quorlink", true);
  if (rtos)
    out += xcopy_output("..\\src\\freertos", src / "freertos", false) +
           xcopy_output(std::string("..\\src\\freertos\\") + toolchain.rtos_port,
                        src / "freertos" / toolchain.rtos_port, true);
  return out + xcopy_output(std::string("..\\src\\toolchain\\") + toolchain.tag,
                            src / "toolchain" / toolchain.tag, true);
}

// Names every path that is missing, unexpected or different.
inline void expect_tree(const Tree& actual, const Tree& expected) {
  for (const auto& [path, bytes] : expected) {
    auto found = actual.find(path);
    if (found == actual.end())
      ADD_FAILURE() << "missing: " << path;
    else
      EXPECT_EQ(found->second, bytes) << "contents of " << path;
  }
  for (const auto& [path, bytes] : actual)
    if (expected.count(path) == 0) ADD_FAILURE() << "unexpected: " << path;
}

// `before` with the files of `made` added or replaced and the paths of
// `removed` taken out.
inline Tree changed(Tree before, const Tree& made, const std::vector<std::string>& removed = {}) {
  for (const std::string& path : removed) before.erase(path);
  for (const auto& [path, bytes] : made) before[path] = bytes;
  return before;
}

// Checks the package after a run that stopped in an in-package project
// "myproj": the `expected` tree, plus the application sources the run had
// copied before it stopped.
inline void expect_package_with_sources(const ScratchPackage& scratch, const Answers& answers,
                                        const Tree& expected) {
  expect_tree(read_tree(scratch.package()),
              changed(expected, with_prefix("src/projects/myproj/",
                                            application_sources(scratch.build(), answers))));
}

// Runs the wizard with the answers in a scratch package that holds only the
// answers' template and checks the whole result: standard output (ending
// in the line that names the folders made), empty
// standard error, status 0, the project folder and sources folder byte for
// byte, the shared subfolders of a standalone package, the answers file
// listing all of them, and no other change in the scratch package.
inline void expect_generation(const ScratchPackage& scratch, const ToolchainUnderTest& toolchain,
                              const Answers& answers, const Outcome& outcome) {
  SCOPED_TRACE(answers.tpl + " " + answers.name + " " + input_for(scratch, answers));
  Tree before = read_tree(scratch.package());
  RunResult result = run_makeproject(scratch.build(), input_for(scratch, answers));

  std::string out = dialogue(toolchain, answers) + outcome.copies_out + application_output(answers);
  Tree made = with_prefix(project_folder(answers) + "/", outcome.project);
  for (const auto& [path, bytes] : application_sources(scratch.build(), answers))
    made[sources_folder(answers) + "/" + path] = bytes;
  if (standalone(answers)) {
    out += shared_output(scratch.src(), toolchain, uses_rtos(answers));
    for (const auto& [path, bytes] :
         shared_subfolders(scratch.src(), toolchain, uses_rtos(answers)))
      made[path] = bytes;
  }
  out += made_line(scratch, answers);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // The answers file lists every file made, with the hash of its bytes.
  const std::string answers_file = read_file(project_on_disk(scratch, answers) / kAnswersFile);
  EXPECT_EQ(answers_mismatch(answers_file, made), "");
  made[project_folder(answers) + "/" + kAnswersFile] = answers_file;

  if (standalone(answers)) {
    expect_tree(read_tree(scratch.package()), before);
    expect_tree(read_tree(made_root(scratch)), made);
  } else {
    Tree expected = before;
    for (const auto& [path, bytes] : made) {
      EXPECT_EQ(before.count(path), 0u) << path << " existed before the run";
      expected[path] = bytes;
    }
    expect_tree(read_tree(scratch.package()), expected);
  }
  for (const auto& [path, bytes] : read_tree(project_on_disk(scratch, answers))) {
    if (path.back() == '/' || path == kAnswersFile) continue;
    EXPECT_TRUE(lines_end_in_crlf(bytes)) << path;
  }
}

// The project description and build settings of the Eclipse-based
// toolchains (Brightforge, Atollic TrueSTUDIO): the project's name and the
// linker file, and no placeholder left in the build settings.
inline void expect_eclipse_values(const fs::path& project, const std::string& name,
                                  const std::string& tag) {
  EXPECT_NE(read_file(project / ".project").find("<name>" + name + "</name>\r\n"),
            std::string::npos);
  std::string cproject = read_file(project / ".cproject");
  EXPECT_NE(cproject.find("value=\"${ProjDirPath}/../../../../src/toolchain/" + tag +
                          "/QNVxxR256_flash.ld\""),
            std::string::npos);
  EXPECT_EQ(cproject.find("_linker_"), std::string::npos);
  EXPECT_EQ(cproject.find("_template_"), std::string::npos);
}

// Keeps only the answers' template in the scratch package, prepares it,
// runs the wizard and checks the whole result, then the values the
// toolchain's files carry.
inline void expect_project(const ScratchPackage& scratch, const ToolchainUnderTest& toolchain,
                           const Answers& answers, const Substitutions& debugger) {
  keep_only_templates(scratch, {answers.tpl});
  if (toolchain.prepare != nullptr) toolchain.prepare(scratch, answers);
  expect_generation(scratch, toolchain, answers, toolchain.outcome(scratch, answers, debugger));
  toolchain.expect_values(project_on_disk(scratch, answers), answers, debugger);
}

#endif  // MAKEPROJECT_TESTS_TOOLCHAIN_E2E_SUPPORT_H_
