// The runs that every generator shares, as tables of cases over the six
// toolchains: a project in the package and standalone (typed with a drive
// or as a POSIX path), with and without FreeRTOS, and with each debugger
// choice where the toolchain asks; a placeholder inside the project name;
// a missing template file that stops the run at its rewrite; and a
// standalone copy that stops at a missing RTOS port folder. Each row
// runs the real program in a scratch package of its own and checks its
// whole output, status and tree; a failing row is named in the test's name
// and printed whole.
#include <gtest/gtest.h>

#include <ostream>

#include "toolchain_e2e_support.h"

namespace {

// One run: the toolchain, the answers, and what the debugger choice puts in.
struct GenerationCase {
  const ToolchainUnderTest* toolchain;
  Answers answers;
  Substitutions debugger;
};

void PrintTo(const GenerationCase& row, std::ostream* out) {
  *out << "{" << row.toolchain->tag << ": " << row.answers.tpl << ", "
       << where_name(row.answers.where) << ", name " << row.answers.name << ", debugger "
       << row.answers.debugger;
  for (const auto& [placeholder, value] : row.debugger) *out << ", " << placeholder << "=" << value;
  *out << "}";
}

std::string row_name(const Answers& answers) {
  std::string name = answers.tpl + "_" + where_name(answers.where);
  if (answers.debugger != 0) name += "_debugger" + std::to_string(answers.debugger);
  return name;
}

// --- Every place and flavour ----------------------------------------------------

const Substitutions kJlink = keil_debugger("6", "Segger\\JL2CM3.dll", "0", "1");

const GenerationCase kGenerations[] = {
    {&kIar, {"iar", Where::package, "MyProj", 1}, iar_debugger("JLINK_ID")},
    {&kIar, {"iar", Where::package, "MyProj", 2}, iar_debugger("PEMICRO_ID")},
    {&kIar, {"iar", Where::package, "MyProj", 3}, iar_debugger("CMSISDAP_ID")},
    {&kIar, {"iar", Where::package, "MyProj", 4}, iar_debugger("ARMSIM_ID")},
    {&kIar, {"iar_freertos", Where::package, "MyProj", 1}, iar_debugger("JLINK_ID")},
    {&kIar, {"iar_freertos", Where::package, "MyProj", 2}, iar_debugger("PEMICRO_ID")},
    {&kIar, {"iar_freertos", Where::package, "MyProj", 3}, iar_debugger("CMSISDAP_ID")},
    {&kIar, {"iar_freertos", Where::package, "MyProj", 4}, iar_debugger("ARMSIM_ID")},
    {&kIar, {"iar", Where::drive_path_with_extension, "MyProj", 2}, iar_debugger("PEMICRO_ID")},
    {&kIar, {"iar", Where::posix_path, "MyProj", 2}, iar_debugger("PEMICRO_ID")},
    {&kIar,
     {"iar_freertos", Where::drive_path_with_extension, "MyProj", 2},
     iar_debugger("PEMICRO_ID")},
    {&kIar, {"iar_freertos", Where::posix_path, "MyProj", 2}, iar_debugger("PEMICRO_ID")},

    {&kBrightforge, {"bf", Where::package, "MyProj"}, {}},
    {&kBrightforge, {"bf_freertos", Where::package, "MyProj"}, {}},
    {&kBrightforge, {"bf", Where::drive_path, "MyProj"}, {}},
    {&kBrightforge, {"bf_freertos", Where::drive_path, "MyProj"}, {}},
    {&kBrightforge, {"bf_freertos", Where::posix_path, "MyProj"}, {}},

    {&kCrossWorks, {"xw", Where::package, "MyProj"}, {}},
    {&kCrossWorks, {"xw_freertos", Where::package, "MyProj"}, {}},
    {&kCrossWorks, {"xw", Where::drive_path, "MyProj"}, {}},
    {&kCrossWorks, {"xw_freertos", Where::drive_path, "MyProj"}, {}},
    {&kCrossWorks, {"xw_freertos", Where::posix_path, "MyProj"}, {}},

    {&kKeil, {"uv", Where::package, "MyProj", 1}, kJlink},
    {&kKeil,
     {"uv_freertos", Where::package, "MyProj", 2},
     keil_debugger("14", "PEMicro\\Pemicro_ArmCortexInterface.dll", "0", "1")},
    {&kKeil,
     {"uv", Where::drive_path, "MyProj", 3},
     keil_debugger("7", "BIN\\ULP2CM3.DLL", "0", "1")},
    {&kKeil,
     {"uv_freertos", Where::drive_path, "MyProj", 4},
     keil_debugger("12", "BIN\\CMSIS_AGDI.dll", "0", "1")},
    {&kKeil,
     {"uv_freertos", Where::posix_path, "MyProj", 5},
     keil_debugger("6", "Segger\\JL2CM3.dll", "1", "0")},

    {&kTrueStudio, {"at", Where::package, "MyProj"}, {}},
    {&kTrueStudio, {"at_freertos", Where::package, "MyProj"}, {}},
    {&kTrueStudio, {"at", Where::drive_path, "MyProj"}, {}},
    {&kTrueStudio, {"at_freertos", Where::drive_path, "MyProj"}, {}},
    {&kTrueStudio, {"at", Where::posix_path, "MyProj"}, {}},

    {&kCMake, {"cmake", Where::package, "MyProj"}, {}},
    {&kCMake, {"cmake_freertos", Where::package, "MyProj"}, {}},
    {&kCMake, {"cmake", Where::drive_path, "MyProj"}, {}},
    {&kCMake, {"cmake_freertos", Where::drive_path, "MyProj"}, {}},
    {&kCMake, {"cmake_freertos", Where::posix_path, "MyProj"}, {}},
};

class GenerationTest : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(GenerationTest, MakesTheProject) {
  ScratchPackage scratch;
  expect_project(scratch, *GetParam().toolchain, GetParam().answers, GetParam().debugger);
}

INSTANTIATE_TEST_SUITE_P(EveryPlaceAndFlavour, GenerationTest, ::testing::ValuesIn(kGenerations),
                         [](const ::testing::TestParamInfo<GenerationCase>& info) {
                           return row_name(info.param.answers);
                         });

// --- A placeholder inside the project name ----------------------------------------

// The name "a_linker_b": where a token list replaces "_linker_" after
// "_template_", the name's own "_linker_" becomes the linker file; folder
// and file names, and the files without "_linker_" in their list, keep the
// name as typed.
struct PlaceholderCase {
  GenerationCase run;
  // Files below the package root, each with a text it must hold ("": the
  // file must exist).
  std::vector<std::pair<std::string, std::string>> holds;
};

void PrintTo(const PlaceholderCase& row, std::ostream* out) { PrintTo(row.run, out); }

const PlaceholderCase kPlaceholderCases[] = {
    {{&kBrightforge, {"bf", Where::package, "a_linker_b"}, {}},
     {{"build/bf/projects/a_linker_b/.cproject", "artifactName=\"aQNVxxR256_flash.ldb\""},
      {"build/bf/projects/a_linker_b/.project", "<name>a_linker_b</name>"},
      {"build/bf/projects/a_linker_b/ReferencedRSESystems.xml", "\"a_linker_b host\""},
      {"build/bf/projects/a_linker_b/Settings/Debugger/a_linker_b_FLASH_Pyxlink.launch",
       "value=\"/a_linker_b\""},
      {"src/projects/a_linker_b/a_linker_b.c", ""}}},
    // The session file is only copied and keeps its placeholders.
    {{&kCrossWorks, {"xw", Where::package, "a_linker_b"}, {}},
     {{"build/xw/projects/a_linker_b/project.hzp", "<solution Name=\"aQNVxxR256_flash.ldb\""},
      {"build/xw/projects/a_linker_b/project.hzp",
       "build_output_file_name=\"$(OutDir)/aQNVxxR256_flash.ldb.elf\""},
      {"build/xw/projects/a_linker_b/project.hzs", "path=\"_template_\""},
      {"src/projects/a_linker_b/a_linker_b.c", ""}}},
    // Both files replace "_linker_", with the scatter file.
    {{&kKeil, {"uv", Where::package, "a_linker_b", 1}, kJlink},
     {{"build/uv/projects/a_linker_b/project.uvprojx",
       "<TargetName>aQNVxxR256_flash.scfb</TargetName>"},
      {"build/uv/projects/a_linker_b/project.uvoptx", "-OaQNVxxR256_flash.scfb.axf"},
      {"src/projects/a_linker_b/a_linker_b.c", ""}}},
    {{&kTrueStudio, {"at_freertos", Where::package, "a_linker_b"}, {}},
     {{"build/at_freertos/projects/a_linker_b/.cproject", "artifactName=\"aQNVxxR256_flash.ldb\""},
      {"build/at_freertos/projects/a_linker_b/.project", "<name>a_linker_b</name>"},
      {"build/at_freertos/projects/a_linker_b/.settings/PEMicro.launch", "value=\"/a_linker_b\""},
      {"src/projects/a_linker_b/a_linker_b.c", ""}}},
    // The build description puts the linker file into the name; the other
    // files keep it.
    {{&kCMake, {"cmake", Where::package, "a_linker_b"}, {}},
     {{"build/cmake/projects/a_linker_b/CMakeLists.txt", "project(\"aQNVxxR256_flash.ldb\" C ASM)"},
      {"build/cmake/projects/a_linker_b/CMakeLists.txt",
       "/src/toolchain/cmake/QNVxxR256_flash.ld\r\n"},
      {"build/cmake/projects/a_linker_b/CMakePresets.json",
       "\"displayName\": \"a_linker_b, Debug\""},
      {"build/cmake/projects/a_linker_b/.vscode/launch.json", "/out/a_linker_b.elf\""},
      {"src/projects/a_linker_b/a_linker_b.c", ""}}},
};

class PlaceholderInTheNameTest : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(PlaceholderInTheNameTest, IsReplacedOnlyWhereLinkerFollows) {
  const GenerationCase& run = GetParam().run;
  ScratchPackage scratch;
  expect_project(scratch, *run.toolchain, run.answers, run.debugger);
  for (const auto& [path, text] : GetParam().holds) {
    fs::path file = scratch.package() / path;
    EXPECT_TRUE(fs::is_regular_file(file)) << path;
    EXPECT_NE(read_file(file).find(text), std::string::npos) << path << " holds no " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(EachToolchain, PlaceholderInTheNameTest,
                         ::testing::ValuesIn(kPlaceholderCases),
                         [](const ::testing::TestParamInfo<PlaceholderCase>& info) {
                           return std::string(info.param.run.toolchain->tag);
                         });

// --- A missing RTOS port folder -----------------------------------------------------

// Without src\freertos\<port> the port copy fails after the top-level RTOS
// files; the toolchain folder is not copied, and the package is unchanged.
const GenerationCase kMissingPortCases[] = {
    {&kBrightforge, {"bf_freertos", Where::drive_path, "MyProj"}, {}},
    {&kKeil, {"uv_freertos", Where::posix_path, "MyProj", 1}, kJlink},
};

class MissingPortFolderTest : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(MissingPortFolderTest, StopsTheSharedCopies) {
  const ToolchainUnderTest& toolchain = *GetParam().toolchain;
  const Answers& answers = GetParam().answers;
  ScratchPackage scratch;
  keep_only_templates(scratch, {answers.tpl});
  fs::path src = scratch.src();
  fs::remove_all(src / "freertos" / toolchain.rtos_port);
  Tree before = read_tree(scratch.folder());
  Outcome outcome = toolchain.outcome(scratch, answers, GetParam().debugger);

  RunResult result = run_makeproject(scratch.build(), input_for(scratch, answers));
  EXPECT_EQ(result.out,
            dialogue(toolchain, answers) + outcome.copies_out + application_output(answers) +
                xcopy_output("..\\src\\common", src / "common", true) +
                xcopy_output("..\\src\\drivers", src / "drivers", true) +
                xcopy_output("..\\src\\quorlink", src / "quorlink", true) +
                xcopy_output("..\\src\\freertos", src / "freertos", false) + "0 File(s) copied\n");
  const std::string port = "freertos\\" + std::string(toolchain.rtos_port);
  EXPECT_EQ(result.err, "File not found - *.*\nWhile copying '..\\src\\" + port + "' to '" +
                            typed_path(scratch, answers.where) + "\\src\\" + port +
                            "'\nImpossible to copy '" + port + "' subfolder\n" + kRemoved);
  EXPECT_EQ(result.status, 1);
  expect_tree(read_tree(scratch.folder()), before);
}

INSTANTIATE_TEST_SUITE_P(EachToolchain, MissingPortFolderTest,
                         ::testing::ValuesIn(kMissingPortCases),
                         [](const ::testing::TestParamInfo<GenerationCase>& info) {
                           return std::string(info.param.toolchain->tag);
                         });

// --- A missing template file --------------------------------------------------------

// A template file taken away: its copy, where it has one, fails and ends the
// run, naming the file it was copying; a file that only a rewrite reads (the
// CrossWorks template is one XCOPY, which copies what it finds) ends it at
// that rewrite, which says why. Either way the run leaves the tree as it
// found it.
struct MissingFileCase {
  GenerationCase run;
  const char* file;  // below the template folder, '/'-separated
  ChildInput input_kind;
  const char* copies_out;  // what the template copies print; nullptr: as in a
                           // whole run, an XCOPY naming only the files it
                           // finds, and the application sources after it
  std::string err;
};

void PrintTo(const MissingFileCase& row, std::ostream* out) {
  PrintTo(row.run, out);
  *out << " without " << row.file;
}

const std::string kNoFile = "The system cannot find the file specified.\n";

const MissingFileCase kMissingFileCases[] = {
    {{&kIar, {"iar", Where::package, "p", 1}, iar_debugger("JLINK_ID")},
     "project.ewd",
     ChildInput::bytes,
     "        1 file(s) copied.\n"   // project.eww
     "        0 file(s) copied.\n",  // project.ewd
     kNoFile + "While copying 'iar\\project.ewd' to '..\\build\\iar\\projects\\p\\project.ewd'\n" +
         "Impossible to copy '..\\build\\iar\\projects\\p\\project.ewd'\n" + kRemoved},
    // The input is kept open: the program ends on the line end typed after
    // the name, which is the one key the failure exit waits for.
    {{&kBrightforge, {"bf", Where::package, "MyProj"}, {}},
     "ReferencedRSESystems.xml",
     ChildInput::kept_open,
     "        1 file(s) copied.\n"   // .project
     "        1 file(s) copied.\n"   // .cproject
     "        0 file(s) copied.\n",  // ReferencedRSESystems.xml
     kNoFile +
         "While copying 'bf\\ReferencedRSESystems.xml' to "
         "'..\\build\\bf\\projects\\myproj\\ReferencedRSESystems.xml'\n"
         "Impossible to copy '..\\build\\bf\\projects\\myproj\\ReferencedRSESystems.xml'\n" +
         kRemoved},
    {{&kCrossWorks, {"xw", Where::package, "MyProj"}, {}},
     "project.hzp",
     ChildInput::bytes,
     nullptr,
     "Impossible to open 'xw\\project.hzp'\n" + kNoFile + kRemoved},
    {{&kKeil,
      {"uv", Where::package, "MyProj", 3},
      keil_debugger("7", "BIN\\ULP2CM3.DLL", "0", "1")},
     "project.uvoptx",
     ChildInput::bytes,
     "        1 file(s) copied.\n"   // project.uvprojx
     "        0 file(s) copied.\n",  // project.uvoptx
     kNoFile +
         "While copying 'uv\\project.uvoptx' to '..\\build\\uv\\projects\\myproj\\project.uvoptx'\n"
         "Impossible to copy '..\\build\\uv\\projects\\myproj\\project.uvoptx'\n" +
         kRemoved},
};

class MissingTemplateFileTest : public ::testing::TestWithParam<MissingFileCase> {};

TEST_P(MissingTemplateFileTest, StopsTheRun) {
  const MissingFileCase& row = GetParam();
  const ToolchainUnderTest& toolchain = *row.run.toolchain;
  const Answers& answers = row.run.answers;
  ScratchPackage scratch;
  keep_only_templates(scratch, {answers.tpl});
  fs::path tpl = scratch.build() / answers.tpl;
  fs::remove(tpl / row.file);
  Tree before = read_tree(scratch.folder());
  Outcome outcome = toolchain.outcome(scratch, answers, row.run.debugger);

  RunResult result = run_makeproject(scratch.build(), input_for(scratch, answers), row.input_kind);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, dialogue(toolchain, answers) +
                            (row.copies_out ? row.copies_out
                                            : outcome.copies_out + application_output(answers)));
  EXPECT_EQ(result.err, row.err);
  EXPECT_EQ(result.status, 1);
  expect_tree(read_tree(scratch.folder()), before);
}

INSTANTIATE_TEST_SUITE_P(EachToolchain, MissingTemplateFileTest,
                         ::testing::ValuesIn(kMissingFileCases),
                         [](const ::testing::TestParamInfo<MissingFileCase>& info) {
                           return std::string(info.param.run.toolchain->tag);
                         });

// A name that a toolchain's files cannot carry is refused before anything
// is made, with the reason on the next line, in the dialogue and with
// options; the same name makes the project of another toolchain.
TEST(ToolchainNameTest, ANameItsFilesCannotCarryIsRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* tpl;
    const char* answers;  // after the toolchain; empty: the run takes options
    const char* name;
    const char* reason;  // empty: the project is made
  };
  const Case cases[] = {
      {"cmake", "1\na;b\n", "a;b",
       "A CMake project's name holds no ';' or '$', which CMake reads as a list separator and a "
       "variable.\n"},
      {"cmake", "", "cost$5",
       "A CMake project's name holds no ';' or '$', which CMake reads as a list separator and a "
       "variable.\n"},
      {"uv", "1\n1\n\"My Blinky\"\n", "My Blinky",
       "A Keil uVision project's name holds no blank or ';', which its project file puts between "
       "defines and folders.\n"},
      {"xw", "", "a;b",
       "A CrossWorks project's name holds no ';', which its project file puts between defines and "
       "folders.\n"},
      {"bf", "", "a;b $x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tpl) + " " + c.name);
    ScratchPackage scratch;
    keep_only_templates(scratch, {c.tpl});
    const Tree before = read_tree(scratch.folder());
    RunResult result =
        *c.answers != '\0'
            ? run_makeproject(scratch.build(), "1\n" + std::string(c.answers))
            : run_makeproject_options(scratch.build(), {"--template", c.tpl, "--name", c.name});
    if (*c.reason == '\0') {
      EXPECT_EQ(result.status, 0) << result.err;
      continue;
    }
    EXPECT_EQ(result.err, "Wrong project name '" + std::string(c.name) + "'\n" + c.reason);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_tree(scratch.folder()), before);
  }
}

}  // namespace
