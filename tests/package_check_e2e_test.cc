// `makeproject --check` through the real program, in scratch packages: a
// small clean package of our own passes; each kind of problem, made in a
// copy of it, gives its line, the summary and status 1; and the run changes
// nothing on disk. Last, the bundled sample package must pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// Runs makeproject --check in `folder` with an empty standard input. With
// `unlistable` the folder cannot be listed during the run (as root the
// program then runs as the user nobody).
RunResult run_check(const fs::path& folder, bool unlistable = false) {
  // The folder is where the program runs, so it decides what is checked: the tests pass the build
  // folder of their scratch package, not the package root.
  ChildRequest request = makeproject_run(folder, "");
  request.arguments.push_back("--check");
  request.unlistable = unlistable;
  return run_child(request);
}

// Writes a file below the package root, making its folders; a folder in its
// place is removed first.
void put(const ScratchPackage& scratch, const std::string& path, const std::string& bytes) {
  // The path must be relative: with an absolute one, operator/ would drop the package root and the
  // next line would delete something outside the scratch package.
  const fs::path file = scratch.package() / path;
  // Removing a path that does not exist is no error, so the same call serves new files and
  // replaced ones. The rows rely on the removal of whole folders too: "src/quorlink" is a folder
  // in the clean package and becomes a plain file in the row on shared subfolders.
  fs::remove_all(file);
  write_file(file, bytes);
}

// The toolchains' support folders, by tag, with the extension of their
// linker files.
const std::pair<const char*, const char*> kSupport[] = {
    {"iar", ".icf"}, {"bf", ".ld"}, {"xw", ".ld"}, {"uv", ".scf"}, {"at", ".ld"}, {"cmake", ".ld"},
};

// One text serves both Keil files, project.uvprojx and project.uvoptx, and holds the six
// placeholders accepted in them. _debuggertool_ is left out on purpose: the row "Keil: the
// debugger ID" puts it into project.uvoptx and expects it to be reported, although
// _debuggertoolnum_ begins almost the same way.
const char* const kKeil =
    "<name>_template_</name><sct>_linker_</sct><tool>_debuggertoolnum_</tool>\r\n"
    "<drv>_debuggertooldrv_</drv><sim>_usesimulator_</sim><tgt>_usetarget_</tgt>\r\n";

// A small package that passes the check: one template folder per toolchain,
// two of them FreeRTOS flavours, each file holding exactly the placeholders
// that its generator replaces; the application sources, the shared
// subfolders with the ports of those flavours, and (added below) the
// linker files. docs (no tag) is no template folder, so what it holds is
// never looked at; nor is a file whose name holds a tag and a '.'. The IAR project file and the
// CrossWorks startup file hold ordinary words beside placeholders (__LINE__, _start), which are no
// misspelt placeholders.
const std::pair<const char*, const char*> kCleanPackage[] = {
    {"build/iar/project.ewp",
     "<name>_template_</name><icf>$PROJ_DIR$\\..\\src\\toolchain\\iar\\_linker_</icf>\r\n"
     "<define>PROJECT_NAME=_template_</define><option>IAR_JLink</option>\r\n"},
    {"build/iar/project.eww", "<workspace/>\r\n"},
    {"build/iar/project.ewd", "<debugger>_debuggertool_</debugger>\r\n"},
    {"build/iar/project.board", "<board/>\r\n"},
    {"build/bf_freertos/.project", "<name>_template_</name>\r\n"},
    {"build/bf_freertos/.cproject", "<name>_template_</name><ld>_linker_</ld>\r\n"},
    {"build/bf_freertos/ReferencedRSESystems.xml", "<host>_template_</host>\r\n"},
    {"build/bf_freertos/Settings/Debugger/_template__FLASH_Segger_J-Link_Trace.launch",
     "_template_\r\n"},
    {"build/bf_freertos/Settings/Debugger/_template__FLASH_PnE_U-MultiLink.launch",
     "_template_\r\n"},
    {"build/bf_freertos/Settings/Debugger/_template__FLASH_Pyxlink.launch", "_template_\r\n"},
    {"build/xw/project.hzp", "<solution Name=\"_template_\"/><ld>_linker_</ld>\r\n"},
    {"build/xw/project.hzs", "<session/>\r\n"},
    {"build/xw/startup/vectors.c",
     "void _start(void);\r\nextern char _estack, __data_start__, _sidata;\r\n"
     "#define HERE __FILE__, __LINE__\r\n"},
    {"build/uv_freertos/project.uvprojx", kKeil},
    {"build/uv_freertos/project.uvoptx", kKeil},
    {"build/at/.project", "<name>_template_</name>\r\n"},
    {"build/at/.cproject", "<name>_template_</name><ld>_linker_</ld>\r\n"},
    {"build/at/.settings/IAR_JLink.launch", "_template_\r\n"},
    {"build/at/.settings/SEGGER_JLink.launch", "_template_\r\n"},
    {"build/at/.settings/PEMicro.launch", "_template_\r\n"},
    {"build/at/.settings/com.atollic.truestudio.debug.hardware_device.prefs",
     "device=QNVxxR256\r\n"},
    {"build/cmake/CMakeLists.txt", "project(_template_)\r\n# _linker_\r\n"},
    {"build/cmake/CMakePresets.json", "{\"displayName\": \"_template_\"}\r\n"},
    {"build/cmake/.vscode/tasks.json", "{\"label\": \"_template_\"}\r\n"},
    {"build/cmake/.vscode/launch.json", "{\"name\": \"_template_\"}\r\n"},
    {"build/project.c", "int main(void) { return 0; }\r\n"},
    {"build/project_freertos.c", "int main(void) { for (;;) {} }\r\n"},
    {"build/appconfig.h", "#define APP_CLOCK 48000000\r\n"},
    {"build/freertos_cfg.h", "#define RTOS_TICK_HZ 1000\r\n"},
    {"build/quorlink_cfg.h", "#define QUORLINK_PORTS 2\r\n"},
    {"build/notes.iar.txt", "_debuggertool_\r\n"},
    {"build/docs/notes.txt", "_template_\r\n"},
    {"src/common/qnv_types.h", "typedef int qnv_int;\r\n"},
    {"src/drivers/qnv_gpio.c", "void gpio(void) {}\r\n"},
    {"src/quorlink/quorlink.c", "void link(void) {}\r\n"},
    {"src/freertos/kernel.c", "void kernel(void) {}\r\n"},
    {"src/freertos/gcc/port.c", "void port(void) {}\r\n"},
    {"src/freertos/uv/port.c", "void port(void) {}\r\n"},
};

// Replaces the sample in a scratch package by the clean package.
void make_clean(const ScratchPackage& scratch) {
  // Both trees must go before the first put, which replaces just the paths it is given. A template
  // folder or source left over from the sample would be checked along with the clean package and
  // could add lines to the reports.
  fs::remove_all(scratch.build());
  fs::remove_all(scratch.src());
  for (const auto& [path, bytes] : kCleanPackage) put(scratch, path, bytes);
  // Six tags with three devices each give 18 linker files, for example
  // src/toolchain/iar/QNVxxR64_flash.icf. A new toolchain needs its tag and extension in kSupport,
  // and then gets its three files here.
  for (const auto& [tag, extension] : kSupport)
    for (const char* device : {"QNVxxR128_flash", "QNVxxR64_flash", "QNVxxR256_flash"})
      put(scratch, std::string("src/toolchain/") + tag + "/" + device + extension,
          "/* memory map */\r\n");
}

// Runs the check in the build folder and tests that the package stayed as it
// was and that nothing went to standard error.
RunResult check(const ScratchPackage& scratch) {
  // The snapshot has to be taken before the run and after the test's own changes, so tests call
  // this function when their package is complete.
  const Tree before = read_tree(scratch.package());
  // As the program runs in the build folder, its report names templates relative to it, such as
  // iar\project.eww, and the sources through the parent folder, such as ..\src\drivers.
  RunResult result = run_check(scratch.build());
  // EXPECT is needed here, not ASSERT: the ASSERT macros of GoogleTest leave the function by a
  // return without a value, which does not compile in a function that returns a RunResult.
  EXPECT_EQ(read_tree(scratch.package()), before) << "the check changed the package";
  EXPECT_EQ(result.err, "");
  // Output and status are left to the caller, since they differ between a package that passes and
  // one with problems.
  return result;
}

// Paths are relative to the package root, as in put. One that does not exist is passed over
// silently, so a misspelt path leaves the package as it was and shows up at most through the
// report.
void remove_paths(const ScratchPackage& scratch, const std::vector<const char*>& paths) {
  for (const char* path : paths) fs::remove_all(scratch.package() / path);
}

// The other tests that call make_clean build on this result. As the unchanged package gives no
// line, the lines in their reports come from the changes they make; if this test fails, start here
// before reading the other failures.
TEST(PackageCheckTest, CleanPackagePasses) {
  ScratchPackage scratch;
  make_clean(scratch);
  RunResult result = check(scratch);
  EXPECT_EQ(result.out, "No problem found\n");
  EXPECT_EQ(result.status, 0);
}

// One change to the clean package: a file written (a folder in its place is
// replaced), or, with contents nullptr, a path removed.
struct Change {
  const char* path;  // below the package root
  // An empty string is not the same as nullptr: it would write an empty file, while nullptr
  // removes the path. Being a C string, the contents end at the first zero byte.
  const char* contents;
};

// Both tables, kProblemCases and kAuthorMistakeCases, use this type, and expect_report runs their
// rows in the same way.
struct ProblemCase {
  const char* what;
  // Applied in the order given, which can matter: to put a folder in place of project.board, a row
  // first removes the file and then writes project.board/x. The other way round, the folder could
  // not be made where the file still stands.
  std::vector<Change> changes;
  // Includes the closing count, which must agree with the lines above it and has its own singular:
  // "1 problem found", but "2 problems found".
  const char* out;  // the whole report
};

const ProblemCase kProblemCases[] = {
    {"IAR: missing files that are only copied, a placeholder its rewrite leaves",
     {{"build/iar/project.eww", nullptr},
      {"build/iar/project.board", nullptr},
      {"build/iar/project.ewd", "<name>_template_</name>_debuggertool_ _linker_\r\n"}},
     "iar/project.eww: missing\n"
     "iar/project.ewd: holds _template_, which no rewrite of this file replaces\n"
     "iar/project.ewd: holds _linker_, which no rewrite of this file replaces\n"
     "iar/project.board: missing\n"
     "4 problems found\n"},
    {"IAR: the project file missing, a folder in place of a copied file",
     {{"build/iar/project.ewp", nullptr},
      {"build/iar/project.board", nullptr},
      {"build/iar/project.board/x", "x"}},
     "iar/project.ewp: missing\n"
     "iar/project.board: cannot be read\n"
     "2 problems found\n"},
    {"Brightforge: a launch file missing",
     {{"build/bf_freertos/Settings/Debugger/_template__FLASH_Pyxlink.launch", nullptr}},
     "bf_freertos/Settings/Debugger/_template__FLASH_Pyxlink.launch: missing\n"
     "1 problem found\n"},
    {"Keil: the debugger ID, which only IAR files get",
     {{"build/uv_freertos/project.uvoptx", "<tool>_debuggertool_</tool>\r\n"}},
     "uv_freertos/project.uvoptx: holds _debuggertool_, which no rewrite of this file "
     "replaces\n"
     "1 problem found\n"},
    {"TrueSTUDIO: the linker file in a file that gets only the name, the preferences copied",
     {{"build/at/.project", "<name>_template_</name><ld>_linker_</ld>\r\n"},
      {"build/at/.settings/com.atollic.truestudio.debug.hardware_device.prefs",
       "project=_template_\r\ntarget=_usetarget_\r\n"}},
     "at/.project: holds _linker_, which no rewrite of this file replaces\n"
     "at/.settings/com.atollic.truestudio.debug.hardware_device.prefs: holds _template_, but "
     "this file is only copied\n"
     "at/.settings/com.atollic.truestudio.debug.hardware_device.prefs: holds _usetarget_, but "
     "this file is only copied\n"
     "3 problems found\n"},
    {"CrossWorks: every file of the folder is copied but the projects folder",
     {{"build/xw/project.hzp", "<solution Name=\"_template_\"/>_linker_ _usetarget_\r\n"},
      {"build/xw/project.hzs", "<session path=\"_template_\"/>\r\n"},
      {"build/xw/startup/thumb/crt0.s", "b _linker_\r\n"},
      {"build/xw/projects/old/project.hzs", "<session path=\"_template_\"/>\r\n"}},
     "xw/project.hzp: holds _usetarget_, which no rewrite of this file replaces\n"
     "xw/project.hzs: holds _template_, but this file is only copied\n"
     "xw/startup/thumb/crt0.s: holds _linker_, but this file is only copied\n"
     "3 problems found\n"},
    {"CrossWorks: the project file missing",
     {{"build/xw/project.hzp", nullptr}},
     "xw/project.hzp: missing\n"
     "1 problem found\n"},
    {"CMake: the linker file in the presets, the debug configuration missing",
     {{"build/cmake/CMakePresets.json", "{\"toolchainFile\": \"_linker_\"}\r\n"},
      {"build/cmake/.vscode/launch.json", nullptr}},
     "cmake/CMakePresets.json: holds _linker_, which no rewrite of this file replaces\n"
     "cmake/.vscode/launch.json: missing\n"
     "2 problems found\n"},
    {"a template of a toolchain without support folder is not offered, nor read",
     {{"src/toolchain/uv", nullptr}, {"build/uv_freertos/project.uvoptx", nullptr}},
     "uv_freertos: not offered: no ..\\src\\toolchain\\uv\n"
     "1 problem found\n"},
    {"a folder whose name holds a tag and a '.'",
     {{"build/iar.v2/project.ewp", "<name>_template_</name>\r\n"}},
     "iar.v2: not offered: its name holds a '.', which no template folder's name may hold\n"
     "1 problem found\n"},
    {"files that no generation copies; the whole-folder copy takes every file",
     {{"build/iar/extra_settings.xml", "<settings/>\r\n"},
      {"build/cmake/.vscode/settings.json", "{}\r\n"},
      {"build/at/README.md", "notes\r\n"},
      {"build/xw/README.md", "copied with the folder\r\n"},
      {"build/iar/projects/old/project.ewp", "a project made in the package\r\n"}},
     "iar\\extra_settings.xml: not used: no generation from this template copies it\n"
     "at\\README.md: not used: no generation from this template copies it\n"
     "cmake\\.vscode\\settings.json: not used: no generation from this template copies it\n"
     "3 problems found\n"},
    {"a file whose name makes it a template",
     {{"build/iarnotes", "notes\r\n"}},
     "iarnotes: not a folder\n"
     "1 problem found\n"},
    {"application sources",
     {{"build/appconfig.h", nullptr}, {"build/project_freertos.c", nullptr}},
     "appconfig.h: missing\n"
     "project_freertos.c: missing\n"
     "2 problems found\n"},
    {"shared subfolders",
     {{"src/drivers", nullptr},
      {"src/quorlink", "not a folder\r\n"},
      {"src/freertos/gcc", nullptr}},
     "../src/drivers: missing\n"
     "../src/quorlink: not a readable folder\n"
     "../src/freertos/gcc: missing\n"
     "3 problems found\n"},
    {"linker files, and a support folder that is a file",
     {{"src/toolchain/iar/QNVxxR64_flash.icf", nullptr},
      {"src/toolchain/at/QNVxxR128_flash.ld", nullptr},
      {"src/toolchain/xw", "not a folder\r\n"}},
     "../src/toolchain/xw: not a readable folder\n"
     "../src/toolchain/iar/QNVxxR64_flash.icf: missing\n"
     "../src/toolchain/at/QNVxxR128_flash.ld: missing\n"
     "3 problems found\n"},
};

// The report shows each path with the host's separators, "/" here; the rows
// write them as the program does, with "\\".
std::string shown(const std::string& report) { return replace_all(report, "\\", "/"); }

// Makes the row's changes in a clean package and compares the whole report.
void expect_report(const ProblemCase& row) {
  SCOPED_TRACE(row.what);
  ScratchPackage scratch;
  make_clean(scratch);
  for (const Change& change : row.changes) {
    if (change.contents == nullptr)
      fs::remove_all(scratch.package() / change.path);
    else
      put(scratch, change.path, change.contents);
  }
  RunResult result = check(scratch);
  EXPECT_EQ(result.out, shown(row.out));
  EXPECT_EQ(result.status, 1);
}

// expect_report uses EXPECT checks, so a failing row does not keep the later ones from running.
TEST(PackageCheckTest, EachProblemHasItsLine) {
  for (const ProblemCase& row : kProblemCases) expect_report(row);
}

// What a generation would carry through without a word, and the project
// would then not be what its author meant.
const ProblemCase kAuthorMistakeCases[] = {
    {"misspelt placeholders in rewritten files",
     {{"build/iar/project.ewp",
       "<name>_tempalte_</name><icf>$PROJ_DIR$\\..\\src\\toolchain\\iar\\_linker</icf>\r\n"
       "<title>_Template_</title><name>_tempalte_</name>\r\n"},
      {"build/uv_freertos/project.uvprojx",
       "<name>_template_</name><sct>_linker_</sct><tool>_debuggertoolnum_</tool>\r\n"
       "<drv>_debugertooldrv_</drv><sim>_usesimulator_</sim><tgt>_usetarget_</tgt>\r\n"}},
     "iar\\project.ewp:1: holds _tempalte_, not the placeholder _template_\n"
     "iar\\project.ewp:1: holds _linker, not the placeholder _linker_\n"
     "iar\\project.ewp:2: holds _Template_, not the placeholder _template_\n"
     "iar\\project.ewp:2: holds _tempalte_, not the placeholder _template_\n"
     "uv_freertos\\project.uvprojx:2: holds _debugertooldrv_, not the placeholder "
     "_debuggertooldrv_\n"
     "5 problems found\n"},
    {"misspelt placeholders in copied files, beside a placeholder",
     {{"build/xw/startup/vectors.c", "const char *name = \"_Template_\";\r\n"},
      {"build/at/.settings/com.atollic.truestudio.debug.hardware_device.prefs",
       "device=QNVxxR256\r\nproject=_template_ target=_usetargte_\r\n"}},
     "xw\\startup\\vectors.c:1: holds _Template_, not the placeholder _template_\n"
     "at\\.settings\\com.atollic.truestudio.debug.hardware_device.prefs: holds _template_, but "
     "this file is only copied\n"
     "at\\.settings\\com.atollic.truestudio.debug.hardware_device.prefs:2: holds _usetargte_, "
     "not the placeholder _usetarget_\n"
     "3 problems found\n"},
    {"template folder names with several tags, or their tag inside a word: the last tested "
     "decides; a tag inside a word is one line, its toolchain's files not looked for",
     {{"build/uv_template2/project.uvprojx", kKeil},
      {"build/uv_template2/project.uvoptx", kKeil},
      {"build/xw_iar_uv/project.uvprojx", kKeil},
      {"build/xw_iar_uv/project.uvoptx", kKeil},
      {"build/data/values.csv", "1,2\r\n"}},
     "xw_iar_uv: taken for Keil uVision by its tag uv; it also holds the tags iar and xw\n"
     "data: taken for Atollic TrueStudio by its tag at, found inside the word data\n"
     "uv_template2: taken for Atollic TrueStudio by its tag at, found inside the word template; "
     "it also holds the tag uv\n"
     "3 problems found\n"},
    {"names that no quoting protects: templates, and subfolders a whole-template copy names",
     {{"build/xw\"2/project.hzp", "<solution Name=\"_template_\"/><ld>_linker_</ld>\r\n"},
      {"build/xw\x02/project.hzp", "<solution Name=\"_template_\"/><ld>_linker_</ld>\r\n"},
      {"build/xw/st%rt/crt0.s", "b reset_handler\r\n"},
      {"build/xw/lib\x01/x.c", "int x;\r\n"},
      {"build/at/%temp%/notes.txt", "a subfolder no TrueSTUDIO generation names\r\n"}},
     "xw/lib?: no quoting protects this name on a command line: the generator refuses the "
     "template\n"
     "xw/st%rt: no quoting protects this name on a command line: the generator refuses the "
     "template\n"
     "xw?: no quoting protects this name on a command line: the generator refuses the template\n"
     "xw\"2: no quoting protects this name on a command line: the generator refuses the "
     "template\n"
     "at\\%temp%\\notes.txt: not used: no generation from this template copies it\n"
     "5 problems found\n"},
    {"placeholders and misspelt ones in file and folder names",
     {{"build/bf_freertos/Settings/Debugger/_template__FLASH_Pyxlink.launch", nullptr},
      {"build/bf_freertos/Settings/Debugger/_tempalte__FLASH_Pyxlink.launch", "_template_\r\n"},
      {"build/xw/_template_.hzs", "<session/>\r\n"},
      {"build/xw/_linker_/memory.x", "/* map */\r\n"},
      {"build/xw/startup/_Template__init.c", "void init(void) {}\r\n"},
      {"build/at/.settings/_template__Debug.launch", "_template_\r\n"}},
     "bf_freertos/Settings/Debugger/_template__FLASH_Pyxlink.launch: missing\n"
     "bf_freertos/Settings/Debugger/_tempalte__FLASH_Pyxlink.launch: its name holds "
     "_tempalte_, not the placeholder _template_\n"
     "xw/_linker_: its name holds _linker_, which no copy replaces\n"
     "xw/_template_.hzs: its name holds _template_, which no copy replaces\n"
     "xw/startup/_Template__init.c: its name holds _Template_, not the placeholder "
     "_template_\n"
     "at/.settings/_template__Debug.launch: its name holds _template_, but the generator "
     "does not read it\n"
     "6 problems found\n"},
    {"template folders that differ only in case",
     {{"build/IAR/project.ewp", "<name>_template_</name>\r\n"},
      {"build/Uv_FreeRTOS/project.uvprojx", kKeil}},
     "iar: differs only in letter case from IAR; the menu offers both as iar\n"
     "uv_freertos: differs only in letter case from Uv_FreeRTOS; the menu offers both as "
     "uv_freertos\n"
     "2 problems found\n"},
};

// Misspellings differ from a placeholder in swapped letters (_tempalte_), in case (_Template_), or
// in a lost underscore (_linker). In the first row _tempalte_ stands twice in project.ewp but
// gives one line, so that file has three lines and project.uvprojx one, 4 in all. The row on
// letter case needs a case-sensitive file system: elsewhere build/IAR and build/iar would be one
// folder.
TEST(PackageCheckTest, EachAuthorMistakeHasItsLine) {
  // The least obvious row is uv_template2: the word "template" itself contains the tag "at", which
  // decides over "uv". The folder is then checked as a TrueSTUDIO template, whose six files are
  // missing. With one line for each of the two folders with several tags, that makes 8 problems.
  // In the row on quoting, the control bytes of "xw\x02" and "lib\x01" are expected as "?", and
  // %temp% below the at template gives no line.
  for (const ProblemCase& row : kAuthorMistakeCases) expect_report(row);
}

// Without FreeRTOS templates nothing of FreeRTOS is needed, and without
// plain ones no project.c.
TEST(PackageCheckTest, OnlyWhatTheOfferedTemplatesNeed) {
  // The first set leaves the plain templates iar, xw, at and cmake, the second leaves bf_freertos
  // and uv_freertos. The support folders below src/toolchain stay in both, so the test also shows
  // that a support folder without a template is no problem.
  const std::vector<const char*> cases[] = {
      {"build/bf_freertos", "build/uv_freertos", "build/project_freertos.c", "build/freertos_cfg.h",
       "src/freertos"},
      {"build/iar", "build/xw", "build/at", "build/cmake", "build/project.c"},
  };
  for (const std::vector<const char*>& removed : cases) {
    // The first path names the set in a failure message, so a set must not be empty and should
    // begin with a path of its own.
    SCOPED_TRACE(removed[0]);
    ScratchPackage scratch;
    make_clean(scratch);
    // The paths are taken away from the finished clean package; before make_clean the removal
    // would be undone, as that call writes them again.
    remove_paths(scratch, removed);
    RunResult result = check(scratch);
    EXPECT_EQ(result.out, "No problem found\n");
    EXPECT_EQ(result.status, 0);
  }
}

// The menu takes the first 40 template folders in listing order; the check
// names the ones it drops, by name.
TEST(PackageCheckTest, TemplatesBeyondFortyAreNotOffered) {
  ScratchPackage scratch;
  make_clean(scratch);
  // With these gone, iar is the one template folder left, so the count below depends on the copies
  // alone. my.iar and docs remain, but they are no template folders and take none of the 40
  // places.
  remove_paths(scratch,
               {"build/bf_freertos", "build/xw", "build/uv_freertos", "build/at", "build/cmake"});
  // Makes iar_100 to iar_140. With the original iar that is 42 template folders, two more than the
  // menu takes. Starting at 100 gives the numbers equal length, so that sorting by text is also
  // sorting by number.
  for (int i = 0; i < 41; ++i) {
    std::string name = "iar_" + std::to_string(100 + i);
    // The copies are complete IAR templates, so they add no line of their own about missing files
    // or placeholders.
    fs::copy(scratch.build() / "iar", scratch.build() / name, fs::copy_options::recursive);
  }
  // The order of a directory_iterator is unspecified, so the dropped folders cannot be written
  // down in advance. The test reads the order itself, after the last copy is made, and counts on
  // the program meeting the folders in the same order.
  std::vector<std::string> listed;  // the template folders in the file system's order
  for (const auto& entry : fs::directory_iterator(scratch.build())) {
    std::string name = entry.path().filename().string();
    // With a start position of 0, rfind can match at the beginning alone, which makes this a test
    // for the prefix. my.iar contains the tag but does not begin with it, and so stays out of the
    // list.
    if (name.rfind("iar", 0) == 0) listed.push_back(name);
  }
  // ASSERT stops the test here on a wrong count; with fewer folders, begin() + 40 and dropped[1]
  // below would reach past the end of their vectors.
  ASSERT_EQ(listed.size(), 42u);
  // Positions 0 to 39 are the 40 that are offered; positions 40 and 41 are the two dropped ones.
  std::vector<std::string> dropped(listed.begin() + 40, listed.end());
  // The folders are dropped by listing order but reported by name, so the expected names need
  // sorting before they are put into the text.
  std::sort(dropped.begin(), dropped.end());

  RunResult result = check(scratch);
  // No further line may follow: the dropped templates are reported for their place in the list and
  // for nothing else.
  EXPECT_EQ(result.out, dropped[0] + ": not offered: more than 40 template folders\n" + dropped[1] +
                            ": not offered: more than 40 template folders\n2 problems found\n");
  EXPECT_EQ(result.status, 1);
}

// Outside a package's build folder, where no name is a template folder's,
// the check says where to run it, as every run with options does.
TEST(PackageCheckTest, OutsideAPackageSaysWhereToRun) {
  ScratchPackage scratch;
  make_clean(scratch);
  remove_paths(scratch, {"build/iar", "build/bf_freertos", "build/xw", "build/uv_freertos",
                         "build/at", "build/cmake"});
  RunResult result = run_check(scratch.build());
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: No template found\nRun makeproject in the build folder of a driver package.\n");
  EXPECT_EQ(result.status, 1);
}

// A dry run lists, after its plan, the words close to a placeholder in the
// files the generation reads, with file and line as the plan names them: a
// rewritten file, a file only copied and, where the whole folder is copied,
// any file of it. The run still plans the project.
TEST(PackageCheckTest, DryRunListsTheMisspeltPlaceholders) {
  struct Case {
    const char* tpl;
    Change change;
    const char* listed;
  };
  const Case cases[] = {
      {"iar",
       {"build/iar/project.ewp", "<name>_template_</name>\r\n<x>_tempalte_ _Template_</x>\r\n"},
       "MISSPELT iar\\project.ewp:2: _tempalte_, not the placeholder _template_\n"
       "MISSPELT iar\\project.ewp:2: _Template_, not the placeholder _template_\n"},
      {"iar",
       {"build/iar/project.board", "<board/>\r\n<b>_linkr_</b>\r\n"},
       "MISSPELT iar\\project.board:2: _linkr_, not the placeholder _linker_\n"},
      {"xw",
       {"build/xw/startup/vectors.c", "const char *name = \"_Template_\";\r\n"},
       "MISSPELT xw\\startup\\vectors.c:1: _Template_, not the placeholder _template_\n"},
      {"at", {"build/at/.project", "<name>_template_</name>\r\n"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change.path);
    ScratchPackage scratch;
    make_clean(scratch);
    put(scratch, c.change.path, c.change.contents);
    RunResult result =
        run_makeproject_options(scratch.build(), {"--template", c.tpl, "--name", "p", "--dry-run"});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string listed = c.listed;
    const std::string plan_end = result.out.substr(0, result.out.size() - listed.size());
    EXPECT_EQ(result.out.substr(plan_end.size()), listed) << result.out;
    EXPECT_EQ(plan_end.find("MISSPELT"), std::string::npos) << result.out;
  }
}

// The links a run would refuse, among everything the offered templates
// read, each once and last: in the order a generation meets them, the
// template's files first, then the shared sources, template by template.
// A link inside the package, and links where no generation reads, are no
// problem. The check follows no loop itself: two links to "." in a
// template copied whole would have it walk without end.
TEST(PackageCheckTest, LinksThatARunWouldRefuse) {
  ScratchPackage scratch;
  make_clean(scratch);
  ScratchFolder outside;
  write_file(outside.path() / "board", "<board/>\r\n");
  const fs::path package = scratch.package();
  fs::remove(package / "build/iar/project.board");
  fs::create_symlink(outside.path() / "board", package / "build/iar/project.board");
  fs::create_directory_symlink(".", package / "build/xw/startup/a");
  fs::create_directory_symlink(".", package / "build/xw/startup/b");
  fs::create_directory_symlink(outside.path(), package / "src/drivers/evil");
  fs::create_directory_symlink("..", package / "src/common/loop");
  fs::create_directory_symlink("../quorlink", package / "src/common/fine");
  fs::create_directory_symlink(outside.path(), package / "build/docs/out");
  fs::create_directories(package / "src/freertos/msvc");
  fs::create_directory_symlink("..", package / "src/freertos/msvc/up");
  RunResult result = check(scratch);
  EXPECT_EQ(result.out,
            shown("iar\\project.board: link leads outside the package\n"
            "..\\src\\common\\loop: link loop\n"
            "..\\src\\drivers\\evil: link leads outside the package\n"
            "xw\\startup\\a: link loop\n"
            "xw\\startup\\b: link loop\n"
            "5 problems found\n"));
  EXPECT_EQ(result.status, 1);
}

TEST(PackageCheckTest, UnlistableWorkingFolder) {
  // The helper returns the reason why such a run is impossible here, or an empty string if it can
  // be made.
  std::string unavailable = unlistable_run_unavailable();
  // GTEST_SKIP leaves the test at once and records the reason, so a machine that cannot make this
  // run shows a skipped test, not a failed one.
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  ScratchPackage scratch;
  make_clean(scratch);
  // Calls run_check directly, because check has no way to pass on the unlistable flag. The
  // comparison of the package before and after is therefore not made in this test.
  RunResult result = run_check(scratch.build(), true);
  // The report stops at this one line. A folder that cannot be listed is thus told apart from one
  // that lists but has no templates, which gives ".: no template folder".
  EXPECT_EQ(result.out, ".: not a readable folder\n1 problem found\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

// The bundled sample package must pass.
TEST(SamplePackageCheckTest, SamplePackageIsClean) {
  // make_clean is left out on purpose: without it the scratch package still holds the sample,
  // which is what this test is about.
  ScratchPackage scratch;
  const Tree before = read_tree(scratch.package());
  RunResult result = run_check(scratch.build());
  EXPECT_EQ(result.out, "No problem found\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // Compared last, after the run has ended, so that the sample is also shown to come through the
  // check unchanged.
  EXPECT_EQ(read_tree(scratch.package()), before);
}

}  // namespace
