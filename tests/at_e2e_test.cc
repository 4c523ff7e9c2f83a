// The Atollic TrueSTUDIO generator through the real program: the project
// description and build settings, and in .settings three launch files and
// the hardware-device preferences (the runs in the package and standalone,
// with and without FreeRTOS and with a placeholder inside the name are rows
// of toolchains_e2e_test.cc); a missing preferences file, which goes
// unnoticed, an unwritable build-settings file and an unwritable launch
// file, whose message has a blank before its line end.
#include <gtest/gtest.h>

#include "toolchain_e2e_support.h"

namespace {

const char* const kLaunchFiles[] = {"IAR_JLink.launch", "SEGGER_JLink.launch", "PEMicro.launch"};
const std::string kPrefs = "com.atollic.truestudio.debug.hardware_device.prefs";

// Every file but the preferences rewritten from the template, ".cproject"
// with the linker file as well; the preferences only copied.
Outcome at_outcome(const ScratchPackage& scratch, const Answers& answers, const Substitutions&) {
  fs::path tpl = scratch.build() / answers.tpl;
  Substitutions name_only = {{"_template_", project_name(answers)}};
  Outcome outcome;
  outcome.copies_out = kCopied + kCopied + kCopied + kCopied + kCopied + kCopied;
  outcome.project[".project"] = substitute(read_file(tpl / ".project"), name_only);
  outcome.project[".cproject"] =
      substitute(read_file(tpl / ".cproject"),
                 {{"_template_", project_name(answers)}, {"_linker_", kLinkerLd}});
  for (const char* launch : kLaunchFiles)
    outcome.project[std::string(".settings/") + launch] =
        substitute(read_file(tpl / ".settings" / launch), name_only);
  outcome.project[".settings/" + kPrefs] = read_file(tpl / ".settings" / kPrefs);
  return outcome;
}

// The preferences are only copied: a placeholder put there stays.
void prepare_at(const ScratchPackage& scratch, const Answers& answers) {
  fs::path prefs = scratch.build() / answers.tpl / ".settings" / kPrefs;
  write_file(prefs, read_file(prefs) + "PROJECT_NAME=_template_\r\n");
}

// The values themselves, independent of the substitution above.
void expect_at_values(const fs::path& project, const Answers& answers, const Substitutions&) {
  std::string name = project_name(answers);
  expect_eclipse_values(project, name, "at");
  for (const char* launch : kLaunchFiles)
    EXPECT_NE(read_file(project / ".settings" / launch).find("value=\"Debug/" + name + ".elf\""),
              std::string::npos)
        << launch;
  EXPECT_NE(read_file(project / ".settings" / kPrefs).find("PROJECT_NAME=_template_\r\n"),
            std::string::npos);
}

// A missing preferences file ends the run at its copy, which names it; the
// run leaves the tree as it found it.
TEST(TrueStudioTest, MissingPreferencesStopTheRun) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"at"});
  fs::remove(scratch.build() / "at" / ".settings" / kPrefs);
  Tree before = read_tree(scratch.folder());
  Answers answers = {"at", Where::package, "MyProj"};

  RunResult result = run_makeproject(scratch.build(), input_for(scratch, answers));
  EXPECT_EQ(result.out, dialogue(kTrueStudio, answers) +
                            "        1 file(s) copied.\n"  // .project
                            "        1 file(s) copied.\n"  // .cproject
                            "        1 file(s) copied.\n"  // the three launch files
                            "        1 file(s) copied.\n"
                            "        1 file(s) copied.\n"
                            "        0 file(s) copied.\n");  // the preferences
  EXPECT_EQ(result.err,
            "The system cannot find the file specified.\n"
            "While copying 'at\\.settings\\" +
                kPrefs + "' to '..\\build\\at\\projects\\myproj\\.settings\\" + kPrefs +
                "'\n"
                "Impossible to copy '..\\build\\at\\projects\\myproj\\.settings\\" +
                kPrefs + "'\n" + kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch.folder()), before);
}

// A folder standing where ".cproject" must go in a project made again by
// force: its copy cannot overwrite it, which ends the run there.
TEST(TrueStudioTest, UnwritableBuildSettingsStopAtTheirCopy) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"at"});
  fs::create_directories(scratch.build() / "at" / "projects" / "myproj" / ".cproject");
  Tree before = read_tree(scratch.folder());

  RunResult result =
      run_makeproject_options(scratch.build(), {"--template", "at", "--name", "MyProj", "--force"});
  EXPECT_EQ(result.out,
            "        1 file(s) copied.\n"
            "        0 file(s) copied.\n");
  EXPECT_EQ(result.err,
            "Access is denied.\n"
            "While copying 'at\\.cproject' to '..\\build\\at\\projects\\myproj\\.cproject'\n"
            "Impossible to copy '..\\build\\at\\projects\\myproj\\.cproject'\n" +
                kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch.folder()), before);
}

// A folder standing where a launch file must go in a standalone project:
// its copy lands inside that folder; ".project", ".cproject" and the first
// launch file are rewritten, then the message names the destination, with
// one backslash before the file name and a blank before the line end, and
// the reason, and no shared subfolder is copied; all of it is undone.
TEST(TrueStudioTest, UnwritableLaunchFileIsReportedWithABlankBeforeTheLineEnd) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"at_freertos"});
  fs::path settings =
      made_root(scratch) / "build" / "at_freertos" / "projects" / "MyProj" / ".settings";
  fs::create_directories(settings / "SEGGER_JLink.launch");
  Tree before = read_tree(scratch.folder());
  Answers answers = {"at_freertos", Where::drive_path, "MyProj"};

  RunResult result = run_makeproject_options(
      scratch.build(), {"--template", "at_freertos", "--name", "MyProj", "--standalone",
                        drive_path(typed_root(scratch)), "--force"});
  std::string root = drive_path(typed_root(scratch));
  std::string project = root + "\\build\\at_freertos\\projects\\MyProj";
  EXPECT_EQ(result.out, at_outcome(scratch, answers, {}).copies_out + application_output(answers));
  EXPECT_EQ(result.err, "Impossible to open '" + project +
                            "\\.settings\\SEGGER_JLink.launch' \nAccess is denied.\n" + kRemoved);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_tree(scratch.folder()), before);
}

}  // namespace

const ToolchainUnderTest kTrueStudio = {
    "Atollic TrueStudio", "gcc", "at", nullptr, prepare_at, at_outcome, expect_at_values};
