// The Brightforge generator through the real program: three project files
// and three launch files named after the project in Settings\Debugger, in
// the package and standalone, with and without FreeRTOS; a missing template
// file, an unwritable launch file, a missing RTOS port folder, and a
// placeholder inside the project name.
#include <gtest/gtest.h>

#include "toolchain_e2e_support.h"

namespace {

const Toolchain kBrightforge = {"Brightforge", "gcc", "bf", nullptr};

// The launch configurations, after the leading "_template_" of their names.
const char* const kLaunchFiles[] = {
    "_FLASH_Segger_J-Link_Trace.launch",
    "_FLASH_PnE_U-MultiLink.launch",
    "_FLASH_Pyxlink.launch",
};

// The project folder as the generator leaves it: every file rewritten from
// the template, ".cproject" with the linker file as well.
Outcome bf_outcome(const ScratchPackage& scratch, const Answers& answers) {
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

void expect_bf_project(const ScratchPackage& scratch, const Answers& answers) {
  keep_only_templates(scratch, {answers.tpl});
  expect_generation(scratch, kBrightforge, answers, bf_outcome(scratch, answers));

  // The values themselves, independent of the substitution above.
  fs::path project = project_on_disk(scratch, answers);
  std::string name = project_name(answers);
  EXPECT_NE(read_file(project / ".project").find("<name>" + name + "</name>\r\n"),
            std::string::npos);
  std::string cproject = read_file(project / ".cproject");
  EXPECT_NE(cproject.find("value=\"../QNVxxR256_flash.ld\""), std::string::npos);
  EXPECT_EQ(cproject.find("_linker_"), std::string::npos);
  EXPECT_EQ(cproject.find("_template_"), std::string::npos);
  EXPECT_NE(read_file(project / "Settings" / "Debugger" / (name + "_FLASH_Pyxlink.launch"))
                .find("value=\"Debug/" + name + ".elf\""),
            std::string::npos);
}

TEST(BrightforgeTest, MakesTheProjectInEveryPlaceAndFlavour) {
  const Answers cases[] = {
      {"bf", Where::package, "MyProj"},
      {"bf_freertos", Where::package, "MyProj"},
      {"bf", Where::drive_path, "MyProj"},
      {"bf_freertos", Where::drive_path, "MyProj"},
      {"bf_freertos", Where::posix_path, "MyProj"},
  };
  for (const Answers& answers : cases) {
    ScratchPackage scratch;
    expect_bf_project(scratch, answers);
  }
}

// "_linker_" is replaced after the name is put in, and only in ".cproject":
// there the name's own "_linker_" becomes the linker file; folder and file
// names and the other five files keep the name as typed.
TEST(BrightforgeTest, PlaceholderInTheNameIsReplacedOnlyWhereLinkerFollows) {
  ScratchPackage scratch;
  expect_bf_project(scratch, {"bf", Where::package, "a_linker_b"});
  fs::path project = scratch.build() / "bf" / "projects" / "a_linker_b";
  EXPECT_NE(read_file(project / ".cproject").find("artifactName=\"aQNVxxR256_flash.ldb\""),
            std::string::npos);
  EXPECT_NE(read_file(project / ".project").find("<name>a_linker_b</name>"), std::string::npos);
  EXPECT_NE(read_file(project / "ReferencedRSESystems.xml").find("\"a_linker_b host\""),
            std::string::npos);
  EXPECT_NE(read_file(project / "Settings" / "Debugger" / "a_linker_b_FLASH_Pyxlink.launch")
                .find("value=\"/a_linker_b\""),
            std::string::npos);
  EXPECT_TRUE(fs::exists(scratch.src() / "projects" / "a_linker_b" / "a_linker_b.c"));
}

// The copy of a missing template file fails unnoticed; its rewrite stops the
// generation after ".project" and ".cproject", before the launch files are
// rewritten. The input is kept open: the program ends on the line end typed
// after the name, which is the one key the failure exit waits for.
TEST(BrightforgeTest, MissingTemplateFileStopsAtItsRewrite) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"bf"});
  fs::path tpl = scratch.build() / "bf";
  fs::remove(tpl / "ReferencedRSESystems.xml");
  Tree before = read_tree(scratch.package());
  Answers answers = {"bf", Where::package, "MyProj"};

  RunResult result =
      run_makeproject(scratch.build(), input_for(scratch, answers), ChildInput::kept_open);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, dialogue(kBrightforge, answers) +
                            "        1 file(s) copied.\n"  // .project
                            "        1 file(s) copied.\n"  // .cproject
                            "        0 file(s) copied.\n"  // ReferencedRSESystems.xml
                            "        1 file(s) copied.\n"  // the three launch files
                            "        1 file(s) copied.\n"
                            "        1 file(s) copied.\n"
                            "        1 file(s) copied.\n"  // the application sources
                            "        1 file(s) copied.\n"
                            "        1 file(s) copied.\n");
  EXPECT_EQ(result.err,
            "The system cannot find the file specified.\n"
            "Impossible to open 'bf\\ReferencedRSESystems.xml'\n");
  EXPECT_EQ(result.status, 1);

  Outcome outcome = bf_outcome(scratch, answers);
  Tree made;
  made[".project"] = outcome.project[".project"];
  made[".cproject"] = outcome.project[".cproject"];
  for (const char* launch : kLaunchFiles)  // copied, never rewritten
    made["Settings/Debugger/myproj" + std::string(launch)] =
        read_file(tpl / "Settings" / "Debugger" / ("_template_" + std::string(launch)));
  Tree expected = changed(before, with_prefix("build/bf/projects/myproj/", made));
  expect_package_with_sources(scratch, answers, expected);
}

// A folder standing where a launch file must go: its copy lands inside that
// folder, and the rewrite, the last of six, cannot open it.
TEST(BrightforgeTest, UnwritableLaunchFileStopsAtItsRewrite) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"bf"});
  fs::path launch_folder = scratch.build() / "bf" / "projects" / "myproj" / "Settings" / "Debugger";
  fs::create_directories(launch_folder / "myproj_FLASH_Pyxlink.launch");
  Tree before = read_tree(scratch.package());
  Answers answers = {"bf", Where::package, "MyProj"};

  RunResult result = run_makeproject(scratch.build(), input_for(scratch, answers));
  EXPECT_EQ(result.out, dialogue(kBrightforge, answers) + kCopied + kCopied + kCopied + kCopied +
                            kCopied + kCopied + application_output(answers));
  EXPECT_EQ(result.err,
            "A subdirectory or file ..\\build\\bf\\projects\\myproj already exists.\n"
            "A subdirectory or file ..\\build\\bf\\projects\\myproj\\Settings already exists.\n"
            "A subdirectory or file ..\\build\\bf\\projects\\myproj\\Settings\\Debugger already "
            "exists.\n"
            "Impossible to open "
            "'..\\build\\bf\\projects\\myproj\\Settings\\Debugger\\myproj_FLASH_Pyxlink.launch'\n");
  EXPECT_EQ(result.status, 1);

  Tree made = bf_outcome(scratch, answers).project;
  const std::string pyxlink = "Settings/Debugger/myproj_FLASH_Pyxlink.launch";
  made.erase(pyxlink);
  made[pyxlink + "/_template__FLASH_Pyxlink.launch"] = read_file(
      scratch.build() / "bf" / "Settings" / "Debugger" / "_template__FLASH_Pyxlink.launch");
  Tree expected = changed(before, with_prefix("build/bf/projects/myproj/", made),
                          {"build/bf/projects/myproj/" + pyxlink + "/"});
  expect_package_with_sources(scratch, answers, expected);
}

// Without src\freertos\gcc the port copy fails after the top-level RTOS
// files; the toolchain folder is not copied.
TEST(BrightforgeTest, MissingPortFolderStopsTheSharedCopies) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"bf_freertos"});
  fs::remove_all(scratch.src() / "freertos" / "gcc");
  Tree before = read_tree(scratch.package());
  Answers answers = {"bf_freertos", Where::drive_path, "MyProj"};

  RunResult result = run_makeproject(scratch.build(), input_for(scratch, answers));
  fs::path src = scratch.src();
  EXPECT_EQ(result.out, dialogue(kBrightforge, answers) + bf_outcome(scratch, answers).copies_out +
                            application_output(answers) +
                            xcopy_output("..\\src\\common", src / "common", true) +
                            xcopy_output("..\\src\\drivers", src / "drivers", true) +
                            xcopy_output("..\\src\\quorlink", src / "quorlink", true) +
                            xcopy_output("..\\src\\freertos", src / "freertos", false) +
                            "0 File(s) copied\n");
  EXPECT_EQ(result.err, "File not found - *.*\nImpossible to copy 'freertos\\gcc' subfolder\n");
  EXPECT_EQ(result.status, 1);

  Tree made =
      with_prefix("build/bf_freertos/projects/MyProj/", bf_outcome(scratch, answers).project);
  made = changed(
      made, with_prefix("src/projects/MyProj/", application_sources(scratch.build(), answers)));
  for (const char* folder : {"common", "drivers", "quorlink"})
    made = changed(made, with_prefix("src/" + std::string(folder) + "/", read_tree(src / folder)));
  made = changed(made, with_prefix("src/freertos/", top_level_files(src / "freertos")));
  expect_tree(read_tree(made_root(scratch)), made);
  expect_tree(read_tree(scratch.package()), before);
}

}  // namespace
