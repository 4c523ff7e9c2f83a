// The Brightforge generator through the real program: three project files
// and three launch files named after the project in Settings\Debugger (the
// runs in the package and standalone, with and without FreeRTOS, with a
// placeholder inside the name and without the RTOS port folder are rows of
// toolchains_e2e_test.cc, and so is a missing template file); an unwritable
// launch file.
#include <gtest/gtest.h>

#include "toolchain_e2e_support.h"

namespace {

// The launch configurations, after the leading "_template_" of their names.
const char* const kLaunchFiles[] = {
    "_FLASH_Segger_J-Link_Trace.launch",
    "_FLASH_PnE_U-MultiLink.launch",
    "_FLASH_Pyxlink.launch",
};

// The project folder as the generator leaves it: every file rewritten from
// the template, ".cproject" with the linker file as well.
Outcome bf_outcome(const ScratchPackage& scratch, const Answers& answers, const Substitutions&) {
  fs::path tpl = scratch.build() / answers.tpl;
  std::string name = project_name(answers);
  Substitutions name_only = {{"_template_", name}};
  Outcome outcome;
  outcome.copies_out = kCopied + kCopied + kCopied + kCopied + kCopied + kCopied;
  outcome.project[".project"] = substitute(read_file(tpl / ".project"), name_only);
  outcome.project[".cproject"] =
      substitute(read_file(tpl / ".cproject"), {{"_template_", name}, {"_linker_", kLinkerLd}});
  outcome.project["ReferencedRSESystems.xml"] =
      substitute(read_file(tpl / "ReferencedRSESystems.xml"), name_only);
  for (const char* launch : kLaunchFiles)
    outcome.project["Settings/Debugger/" + name + launch] = substitute(
        read_file(tpl / "Settings" / "Debugger" / ("_template_" + std::string(launch))), name_only);
  return outcome;
}

// The values themselves, independent of the substitution above.
void expect_bf_values(const fs::path& project, const Answers& answers, const Substitutions&) {
  std::string name = project_name(answers);
  expect_eclipse_values(project, name, "bf");
  EXPECT_NE(read_file(project / "Settings" / "Debugger" / (name + "_FLASH_Pyxlink.launch"))
                .find("value=\"Debug/" + name + ".elf\""),
            std::string::npos);
}

// A folder standing where a launch file must go: its copy lands inside that
// folder, and the rewrite, the last of six, cannot open it; the run leaves
// the tree as it found it.
TEST(BrightforgeTest, UnwritableLaunchFileStopsAtItsRewrite) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"bf"});
  fs::path launch_folder = scratch.build() / "bf" / "projects" / "myproj" / "Settings" / "Debugger";
  fs::create_directories(launch_folder / "myproj_FLASH_Pyxlink.launch");
  Tree before = read_tree(scratch.folder());
  Answers answers = {"bf", Where::package, "MyProj"};

  RunResult result =
      run_makeproject_options(scratch.build(), {"--template", "bf", "--name", "MyProj", "--force"});
  EXPECT_EQ(result.out, kCopied + kCopied + kCopied + kCopied + kCopied + kCopied +
                            application_output(answers));
  EXPECT_EQ(result.err,
            "Impossible to open "
            "'..\\build\\bf\\projects\\myproj\\Settings\\Debugger\\myproj_FLASH_Pyxlink.launch'\n"
            "Access is denied.\n" +
                kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch.folder()), before);
}

}  // namespace

const ToolchainUnderTest kBrightforge = {"Brightforge", "gcc",           "bf", nullptr, nullptr,
                                         bf_outcome,    expect_bf_values};
