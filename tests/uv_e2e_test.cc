// The Keil uVision generator through the real program: the project file and
// its options file, each with the name, the scatter file and the four
// settings of the chosen debugger (the runs for each of the five debugger
// choices, in the package and standalone, with and without FreeRTOS, with a
// placeholder inside the name, without the RTOS port folder and without
// the options file are rows of toolchains_e2e_test.cc).
#include <gtest/gtest.h>

#include "toolchain_e2e_support.h"

namespace {

// Both files get the name, the scatter file and the debugger's settings.
Outcome uv_outcome(const ScratchPackage& scratch, const Answers& answers,
                   const Substitutions& debugger) {
  fs::path tpl = scratch.build() / answers.tpl;
  Substitutions substitutions = {{"_template_", project_name(answers)}, {"_linker_", kLinkerScf}};
  substitutions.insert(substitutions.end(), debugger.begin(), debugger.end());
  Outcome outcome;
  outcome.copies_out = kCopied + kCopied;
  for (const char* file : {"project.uvprojx", "project.uvoptx"})
    outcome.project[file] = substitute(read_file(tpl / file), substitutions);
  return outcome;
}

// IAR's debugger placeholder is none of Keil's: put in the options file, it
// stays.
void prepare_uv(const ScratchPackage& scratch, const Answers& answers) {
  fs::path tpl_optx = scratch.build() / answers.tpl / "project.uvoptx";
  write_file(tpl_optx, read_file(tpl_optx) + "<ToolNote>_debuggertool_</ToolNote>\r\n");
}

// The debugger's values in both files line by line, and the placeholder
// that Keil files keep.
void expect_uv_values(const fs::path& project, const Answers& answers,
                      const Substitutions& debugger) {
  std::string name = substitute(project_name(answers), {{"_linker_", kLinkerScf}});
  std::string number = value_of(debugger, "_debuggertoolnum_");
  std::string driver = value_of(debugger, "_debuggertooldrv_");
  std::string simulator = value_of(debugger, "_usesimulator_");
  std::string target = value_of(debugger, "_usetarget_");
  std::string projx = read_file(project / "project.uvprojx");
  for (const std::string& line :
       {"<TargetName>" + name + "</TargetName>", "<OutputName>" + name + "</OutputName>",
        "<uSim>" + simulator + "</uSim>", "<uTrg>" + target + "</uTrg>",
        "<Flash2>" + driver + "</Flash2>", "<DriverSelection>" + number + "</DriverSelection>",
        std::string("<LDads><ScatterFile>..\\..\\..\\..\\src\\toolchain\\uv\\QNVxxR256_flash.scf"
                    "</ScatterFile></LDads>")})
    EXPECT_NE(projx.find(line + "\r\n"), std::string::npos) << "project.uvprojx: " << line;
  std::string optx = read_file(project / "project.uvoptx");
  for (const std::string& line :
       {"<TargetName>" + name + "</TargetName>", "<uSim>" + simulator + "</uSim>",
        "<uTrg>" + target + "</uTrg>", "<nTsel>" + number + "</nTsel>",
        "<pMon>" + driver + "</pMon>", "<Key>" + driver + "</Key>",
        "<Name>-S" + simulator + " -T" + target + " -N" + number + " -FF0QNVxxR256_flash.scf -O" +
            name + ".axf</Name>",
        std::string("<ToolNote>_debuggertool_</ToolNote>")})
    EXPECT_NE(optx.find(line + "\r\n"), std::string::npos) << "project.uvoptx: " << line;
}

}  // namespace

const ToolchainUnderTest kKeil = {
    "Keil uVision", "uv", "uv", kUvDebuggerMenu.c_str(), prepare_uv, uv_outcome, expect_uv_values};
