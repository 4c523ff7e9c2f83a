// The CrossWorks generator through the real program: the template folder is
// copied into the project folder and its project file rewritten: in both
// options its top level and then each subfolder but `projects`, which in
// the package holds the project folder itself.
// The runs in every place and flavour and with a placeholder inside the
// name are rows of toolchains_e2e_test.cc; here a template with further
// subfolders and unquotable subfolder names (a missing project file is a
// row of toolchains_e2e_test.cc).
#include <gtest/gtest.h>

#include "toolchain_e2e_support.h"

namespace {

// The subfolders of a template folder in listing order, `projects` left out.
std::vector<std::string> copied_subfolders(const fs::path& tpl) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tpl)) {
    std::string name = entry.path().filename().string();
    if (entry.is_directory() && name != "projects") names.push_back(name);
  }
  return names;
}

// What the template copy prints and makes. Every file of the template but
// those below `projects` arrives unchanged, "project.hzp" with the name and
// the linker file; the generator adds an empty Settings folder.
Outcome xw_outcome(const ScratchPackage& scratch, const Answers& answers, const Substitutions&) {
  fs::path tpl = scratch.build() / answers.tpl;
  Outcome outcome;
  // In both options: the top level, then each subfolder but projects.
  outcome.copies_out = xcopy_output(answers.tpl, tpl, false);
  for (const std::string& sub : copied_subfolders(tpl))
    outcome.copies_out += xcopy_output(answers.tpl + "\\" + sub, tpl / sub, true);
  for (const auto& [path, bytes] : read_tree(tpl))
    if (path.rfind("projects/", 0) != 0) outcome.project[path] = bytes;
  outcome.project["project.hzp"] =
      substitute(read_file(tpl / "project.hzp"),
                 {{"_template_", project_name(answers)}, {"_linker_", kLinkerLd}});
  outcome.project["Settings/"] = "";
  return outcome;
}

// The session file is only copied: a placeholder put there stays.
void prepare_xw(const ScratchPackage& scratch, const Answers& answers) {
  fs::path hzs = scratch.build() / answers.tpl / "project.hzs";
  write_file(hzs, read_file(hzs) + "<!-- path=\"_template_\" -->\r\n");
}

// The values themselves, and the template's further files and folders.
void expect_xw_values(const fs::path& project, const Answers& answers, const Substitutions&) {
  std::string name = substitute(project_name(answers), {{"_linker_", kLinkerLd}});
  std::string hzp = read_file(project / "project.hzp");
  EXPECT_NE(hzp.find("<solution Name=\"" + name + "\" target=\"8\""), std::string::npos);
  EXPECT_NE(hzp.find("linker_script_file=\"$(ProjectDir)/../../../../src/toolchain/xw/"
                     "QNVxxR256_flash.ld\""),
            std::string::npos);
  EXPECT_NE(read_file(project / "project.hzs").find("path=\"_template_\""), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(project / "readme.txt"));
  EXPECT_TRUE(fs::is_regular_file(project / "startup" / "vectors.c"));
  EXPECT_TRUE(fs::is_regular_file(project / "startup" / "thumb" / "crt0.s"));
  EXPECT_TRUE(fs::is_directory(project / "Settings"));
  EXPECT_FALSE(fs::exists(project / "projects"));
}

// In the package, a template with a second subfolder and an earlier project
// in its `projects` folder: each subfolder is copied with its own XCOPY, and
// nothing of `projects` reaches the new project.
TEST(CrossWorksTest, PackageProjectCopiesEverySubfolderButProjects) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"xw"});
  fs::path tpl = scratch.build() / "xw";
  fs::create_directories(tpl / "doc" / "images");
  write_file(tpl / "doc" / "notes.txt", "Notes\r\n");
  write_file(tpl / "doc" / "images" / "board.txt", "Board\r\n");
  fs::create_directories(tpl / "projects" / "old");
  write_file(tpl / "projects" / "old" / "project.hzp", "<solution Name=\"old\"/>\r\n");
  Answers answers = {"xw", Where::package, "MyProj"};

  std::vector<std::string> subfolders = copied_subfolders(tpl);
  ASSERT_EQ(subfolders.size(), 2u);
  expect_project(scratch, kCrossWorks, answers, {});
  // Spelled out: the top level, then one XCOPY per subfolder in listing
  // order; the interpreter lists files before subfolders.
  std::string copies = xcopy_lines("xw", tpl, false) + "3 File(s) copied\n";
  for (const std::string& sub : subfolders)
    copies += sub == "doc"
                  ? "xw\\doc\\notes.txt\nxw\\doc\\images\\board.txt\n2 File(s) copied\n"
                  : xcopy_lines("xw\\startup", tpl / "startup", true) + "3 File(s) copied\n";
  EXPECT_EQ(xw_outcome(scratch, answers, {}).copies_out, copies);
  fs::path project = tpl / "projects" / "myproj";
  EXPECT_EQ(read_file(project / "doc" / "images" / "board.txt"), "Board\r\n");
  EXPECT_FALSE(fs::exists(project / "old"));
}

// A subfolder name that no quoting can pass on as one argument refuses the
// template before any command runs.
TEST(CrossWorksTest, UnquotableSubfolderNameIsRefused) {
  const char* names[] = {"a\"b", "50%"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ScratchPackage scratch;
    keep_only_templates(scratch, {"xw"});
    fs::create_directory(scratch.build() / "xw" / name);
    write_file(scratch.build() / "xw" / name / "q.txt", "q\r\n");
    Tree before = read_tree(scratch.folder());
    RunResult result = run_makeproject(scratch.build(), "1\n1\nMyProj\n");
    EXPECT_EQ(result.err, std::string("Wrong template name 'xw\\") + name + "'\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_tree(scratch.folder()), before);
  }
}

}  // namespace

const ToolchainUnderTest kCrossWorks = {"CrossWorks", "gcc",           "xw", nullptr, prepare_xw,
                                        xw_outcome,   expect_xw_values};
