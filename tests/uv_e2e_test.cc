// The Keil uVision generator through the real program: the project file and
// its options file, each with the name, the scatter file and the four
// settings of the chosen debugger, for each of the five debugger choices, in
// the package and standalone, with and without FreeRTOS; a missing options
// file, a missing RTOS port folder and a placeholder inside the name.
#include <gtest/gtest.h>

#include "toolchain_e2e_support.h"

namespace {

const Toolchain kKeil = {"Keil uVision", "uv", "uv", kUvDebuggerMenu.c_str()};

// The four settings a debugger choice puts in.
struct KeilSettings {
  std::string tool_number;
  std::string use_simulator;
  std::string driver_path;
  std::string use_target;
};

Substitutions keil_substitutions(const Answers& answers, const KeilSettings& settings) {
  return {{"_template_", project_name(answers)},       {"_linker_", kLinkerScf},
          {"_debuggertoolnum_", settings.tool_number}, {"_debuggertooldrv_", settings.driver_path},
          {"_usesimulator_", settings.use_simulator},  {"_usetarget_", settings.use_target}};
}

Outcome uv_outcome(const ScratchPackage& scratch, const Answers& answers,
                   const KeilSettings& settings) {
  fs::path tpl = scratch.build() / answers.tpl;
  Outcome outcome;
  outcome.copies_out = kCopied + kCopied;
  for (const char* file : {"project.uvprojx", "project.uvoptx"})
    outcome.project[file] =
        substitute(read_file(tpl / file), keil_substitutions(answers, settings));
  return outcome;
}

// Runs the answers and checks the result, then the debugger's values in
// both files line by line, and the placeholder that Keil files keep.
void expect_uv_project(const ScratchPackage& scratch, const Answers& answers,
                       const KeilSettings& s) {
  // IAR's debugger placeholder is none of Keil's: put in the options file,
  // it stays.
  fs::path tpl_optx = scratch.build() / answers.tpl / "project.uvoptx";
  write_file(tpl_optx, read_file(tpl_optx) + "<ToolNote>_debuggertool_</ToolNote>\r\n");
  expect_generation(scratch, kKeil, answers, uv_outcome(scratch, answers, s));
  fs::path project = project_on_disk(scratch, answers);
  std::string name = substitute(project_name(answers), {{"_linker_", kLinkerScf}});
  std::string projx = read_file(project / "project.uvprojx");
  for (const std::string& line :
       {"<TargetName>" + name + "</TargetName>", "<OutputName>" + name + "</OutputName>",
        "<uSim>" + s.use_simulator + "</uSim>", "<uTrg>" + s.use_target + "</uTrg>",
        "<Flash2>" + s.driver_path + "</Flash2>",
        "<DriverSelection>" + s.tool_number + "</DriverSelection>",
        std::string("<LDads><ScatterFile>..\\..\\..\\..\\src\\toolchain\\uv\\QNVxxR256_flash.scf"
                    "</ScatterFile></LDads>")})
    EXPECT_NE(projx.find(line + "\r\n"), std::string::npos) << "project.uvprojx: " << line;
  std::string optx = read_file(project / "project.uvoptx");
  for (const std::string& line :
       {"<TargetName>" + name + "</TargetName>", "<uSim>" + s.use_simulator + "</uSim>",
        "<uTrg>" + s.use_target + "</uTrg>", "<nTsel>" + s.tool_number + "</nTsel>",
        "<pMon>" + s.driver_path + "</pMon>", "<Key>" + s.driver_path + "</Key>",
        "<Name>-S" + s.use_simulator + " -T" + s.use_target + " -N" + s.tool_number +
            " -FF0QNVxxR256_flash.scf -O" + name + ".axf</Name>",
        std::string("<ToolNote>_debuggertool_</ToolNote>")})
    EXPECT_NE(optx.find(line + "\r\n"), std::string::npos) << "project.uvoptx: " << line;
}

TEST(KeilTest, EachDebuggerInEveryPlaceAndFlavour) {
  struct Case {
    Answers answers;
    KeilSettings settings;
  };
  const Case cases[] = {
      {{"uv", Where::package, "MyProj", 1}, {"6", "0", "Segger\\JL2CM3.dll", "1"}},
      {{"uv_freertos", Where::package, "MyProj", 2},
       {"14", "0", "PEMicro\\Pemicro_ArmCortexInterface.dll", "1"}},
      {{"uv", Where::drive_path, "MyProj", 3}, {"7", "0", "BIN\\ULP2CM3.DLL", "1"}},
      {{"uv_freertos", Where::drive_path, "MyProj", 4}, {"12", "0", "BIN\\CMSIS_AGDI.dll", "1"}},
      {{"uv_freertos", Where::posix_path, "MyProj", 5}, {"6", "1", "Segger\\JL2CM3.dll", "0"}},
  };
  for (const Case& c : cases) {
    ScratchPackage scratch;
    keep_only_templates(scratch, {c.answers.tpl});
    expect_uv_project(scratch, c.answers, c.settings);
  }
}

// "_linker_" is replaced after the name is put in, in both files: the
// name's own "_linker_" becomes the scatter file there, while the folders
// and the main source keep the name.
TEST(KeilTest, PlaceholderInTheNameIsReplacedInBothFiles) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"uv"});
  expect_uv_project(scratch, {"uv", Where::package, "a_linker_b", 1},
                    {"6", "0", "Segger\\JL2CM3.dll", "1"});
  fs::path project = scratch.build() / "uv" / "projects" / "a_linker_b";
  EXPECT_NE(
      read_file(project / "project.uvprojx").find("<TargetName>aQNVxxR256_flash.scfb</TargetName>"),
      std::string::npos);
  EXPECT_NE(read_file(project / "project.uvoptx").find("-OaQNVxxR256_flash.scfb.axf"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(scratch.src() / "projects" / "a_linker_b" / "a_linker_b.c"));
}

// The copy of the missing options file fails unnoticed; the project file is
// rewritten, then the options file's rewrite stops the generation.
TEST(KeilTest, MissingOptionsFileStopsAtItsRewrite) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"uv"});
  fs::remove(scratch.build() / "uv" / "project.uvoptx");
  Tree before = read_tree(scratch.package());
  Answers answers = {"uv", Where::package, "MyProj", 3};
  KeilSettings ulink = {"7", "0", "BIN\\ULP2CM3.DLL", "1"};

  RunResult result = run_makeproject(scratch.build(), input_for(scratch, answers));
  EXPECT_EQ(result.out, dialogue(kKeil, answers) +
                            "        1 file(s) copied.\n"  // project.uvprojx
                            "        0 file(s) copied.\n"  // project.uvoptx
                            "        1 file(s) copied.\n"  // the application sources
                            "        1 file(s) copied.\n"
                            "        1 file(s) copied.\n");
  EXPECT_EQ(result.err,
            "The system cannot find the file specified.\n"
            "Impossible to open 'uv\\project.uvoptx'\n");
  EXPECT_EQ(result.status, 1);

  Tree made;
  made["build/uv/projects/myproj/project.uvprojx"] = substitute(
      read_file(scratch.build() / "uv" / "project.uvprojx"), keil_substitutions(answers, ulink));
  Tree expected = changed(before, made);
  expect_package_with_sources(scratch, answers, expected);
}

// Without src\freertos\uv the port copy fails after the top-level RTOS
// files; the toolchain folder is not copied.
TEST(KeilTest, MissingPortFolderStopsTheSharedCopies) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"uv_freertos"});
  fs::remove_all(scratch.src() / "freertos" / "uv");
  Tree before = read_tree(scratch.package());
  Answers answers = {"uv_freertos", Where::posix_path, "MyProj", 1};
  KeilSettings jlink = {"6", "0", "Segger\\JL2CM3.dll", "1"};

  RunResult result = run_makeproject(scratch.build(), input_for(scratch, answers));
  fs::path src = scratch.src();
  EXPECT_EQ(result.out, dialogue(kKeil, answers) + kCopied + kCopied + application_output(answers) +
                            xcopy_output("..\\src\\common", src / "common", true) +
                            xcopy_output("..\\src\\drivers", src / "drivers", true) +
                            xcopy_output("..\\src\\quorlink", src / "quorlink", true) +
                            xcopy_output("..\\src\\freertos", src / "freertos", false) +
                            "0 File(s) copied\n");
  EXPECT_EQ(result.err, "File not found - *.*\nImpossible to copy 'freertos\\uv' subfolder\n");
  EXPECT_EQ(result.status, 1);

  Tree made = with_prefix("build/uv_freertos/projects/MyProj/",
                          uv_outcome(scratch, answers, jlink).project);
  made = changed(
      made, with_prefix("src/projects/MyProj/", application_sources(scratch.build(), answers)));
  for (const char* folder : {"common", "drivers", "quorlink"})
    made = changed(made, with_prefix("src/" + std::string(folder) + "/", read_tree(src / folder)));
  made = changed(made, with_prefix("src/freertos/", top_level_files(src / "freertos")));
  expect_tree(read_tree(made_root(scratch)), made);
  expect_tree(read_tree(scratch.package()), before);
}

}  // namespace
