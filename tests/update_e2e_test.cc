// --update, end to end: a project made from the sample package, edited as
// a user edits one (the main source, a configuration header, a line of the
// IDE project file, a shared driver; a file removed), the package changed
// as a vendor changes it (a template line, drivers, a file added, a file
// dropped, another debugger asked for), then the update run with and
// without the old package. Each case compares the update's lines, its
// status and every file of the project, byte for byte; what the package
// gives each file is taken from a project made afresh from the new package,
// and the answers file written after the update must hold those bytes'
// hashes. Then the refusals, and updates interrupted at every step
// boundary and by signals at random moments, which leave the project as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>

#include "core/answers.h"
#include "platform/content_hash.h"
#include "test_support.h"
#include "update_edits.h"

namespace {

using Arguments = std::vector<std::string>;

const std::string kAnswers = kProject + "/.makeproject.json";

// The paths where two trees differ, one a line.
std::string differences(const Tree& a, const Tree& b) {
  std::string text;
  for (const auto& [path, bytes] : a)
    if (b.count(path) == 0 || b.at(path) != bytes)
      text += path + (b.count(path) ? " differs\n" : " only before\n");
  for (const auto& [path, bytes] : b)
    if (a.count(path) == 0) text += path + " only after\n";
  return text;
}

// The hashes an answers file records, by path.
std::map<std::string, std::string> recorded_hashes(const std::string& text, AnswersFile* answers) {
  std::string error;
  EXPECT_TRUE(parse_answers(text, answers, &error)) << error;
  std::map<std::string, std::string> hashes;
  for (const AnsweredFile& file : answers->files) hashes[file.path] = file.hash;
  return hashes;
}

// The hashes of the files of a tree, the answers file left out.
std::map<std::string, std::string> hashes_of(const Tree& tree) {
  std::map<std::string, std::string> hashes;
  for (const auto& [path, bytes] : tree)
    if (path != kAnswers) hashes[path] = content_hash_of(bytes);
  return hashes;
}

// A standalone IAR project "Blinky" made from the scratch package at
// <scratch>/board, its answers file written; a copy of the package as it
// was made from at <scratch>/old; the user's and the vendor's edits.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_only_templates(scratch_, {"iar"});
    fs::copy(scratch_.package(), old(), fs::copy_options::recursive);
    ASSERT_EQ(run_makeproject_hooked(scratch_.build(), {"--template", "iar", "--name", "Blinky",
                                                        "--standalone", root().string()})
                  .status,
              0);
    base_ = read_tree(root());
  }
  fs::path root() const { return scratch_.folder() / "board"; }
  fs::path old() const { return scratch_.folder() / "old"; }

  void user_edits() { make_user_edits(root()); }
  void vendor_edits() { make_vendor_edits(scratch_.package()); }
  // What the new package gives each file: a project made afresh from it.
  Tree theirs(const Arguments& debugger) {
    fs::path fresh = scratch_.folder() / "fresh";
    Arguments options = {"--template", "iar", "--name", "Blinky", "--standalone", fresh.string()};
    options.insert(options.end(), debugger.begin(), debugger.end());
    EXPECT_EQ(run_makeproject_hooked(scratch_.build(), options).status, 0);
    Tree tree = read_tree(fresh);
    fs::remove_all(fresh);
    return tree;
  }
  RunResult update(const Arguments& more) {
    Arguments options = {"--update", (root() / kProject).string()};
    options.insert(options.end(), more.begin(), more.end());
    return run_makeproject_hooked(scratch_.build(), options);
  }
  std::string summary(const std::string& counts) const {
    return "Updated project " + (root() / kProject).string() + ": " + counts + "\n";
  }

  ScratchPackage scratch_;
  Tree base_;  // the project as it was made
};

// The user's files with what the package changed and the user did not:
// the debugger file and the UART driver updated, a file added, a file
// dropped.
Tree with_package_changes(const Tree& ours, const Tree& package) {
  Tree expected = ours;
  for (const char* path :
       {"build/iar/projects/Blinky/project.ewd", "src/drivers/uart/qnv_uart.c", kVendorAdded})
    expected[path] = package.at(path);
  expected.erase(kVendorDropped);
  return expected;
}

// The words of the update without the old package, one line a file in
// the order of their paths.
const std::string kWordsWithoutFrom =
    "SAME build/iar/projects/Blinky/project.board\n"
    "UPDATE build/iar/projects/Blinky/project.ewd\n"
    "CONFLICT build/iar/projects/Blinky/project.ewp -> build/iar/projects/Blinky/project.ewp.new\n"
    "SAME build/iar/projects/Blinky/project.eww\n"
    "SAME src/common/qnv_assert.c\n"
    "SAME src/common/qnv_assert.h\n"
    "SAME src/common/qnv_semihost.c\n"
    "REMOVE src/common/qnv_semihost.h\n"
    "SAME src/common/qnv_types.h\n"
    "ADD src/drivers/qnv_adc.h\n"
    "CONFLICT src/drivers/qnv_gpio.c -> src/drivers/qnv_gpio.c.new\n"
    "SAME src/drivers/qnv_gpio.h\n"
    "UPDATE src/drivers/uart/qnv_uart.c\n"
    "SAME src/drivers/uart/qnv_uart.h\n"
    "KEEP src/projects/Blinky/Blinky.c\n"
    "CONFLICT src/projects/Blinky/appconfig.h -> src/projects/Blinky/appconfig.h.new\n"
    "SAME src/projects/Blinky/quorlink_cfg.h\n"
    "SAME src/quorlink/quorlink.c\n"
    "KEEP src/quorlink/quorlink.h\n"
    "SAME src/toolchain/iar/QNVxxR128_flash.icf\n"
    "SAME src/toolchain/iar/QNVxxR256_flash.icf\n"
    "SAME src/toolchain/iar/QNVxxR64_flash.icf\n"
    "SAME src/toolchain/iar/startup_qnvxxr.s\n";

// Without the old package, a file both sides changed stays the user's and
// the package's version is written beside it; the answers file then holds
// the hashes of the package's bytes, and an update right after it changes
// nothing.
TEST_F(UpdateTest, WithoutTheOldPackageBothChangedGetsANewFileBesideIt) {
  user_edits();
  vendor_edits();
  const Tree ours = read_tree(root());
  const Tree package = theirs({"--debugger", "cmsisdap"});

  RunResult dry = update({"--debugger", "cmsisdap", "--dry-run"});
  const std::string counts =
      "2 updated, 2 kept, 14 same, 0 merged, 3 conflicts, 1 added, 1 removed";
  EXPECT_EQ(dry.out, kWordsWithoutFrom + summary(counts));
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(read_tree(root()), ours) << "a dry run wrote";

  RunResult applied = update({"--debugger", "cmsisdap"});
  EXPECT_EQ(applied.out, dry.out);
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(applied.status, 3);
  Tree expected = with_package_changes(ours, package);
  for (const char* path : {"build/iar/projects/Blinky/project.ewp", "src/drivers/qnv_gpio.c",
                           "src/projects/Blinky/appconfig.h"})
    expected[std::string(path) + ".new"] = package.at(path);
  Tree after = read_tree(root());
  const std::string answers_text = after[kAnswers];
  expected[kAnswers] = answers_text;
  EXPECT_EQ(after, expected);
  EXPECT_EQ(stray_names(scratch_.folder()), std::vector<std::string>());

  AnswersFile answers;
  EXPECT_EQ(recorded_hashes(answers_text, &answers), hashes_of(package));
  EXPECT_EQ(answers.answers.debugger, "cmsisdap");
  EXPECT_EQ(answers.answers.project_name, "Blinky");
  EXPECT_EQ(answers_text.find('\r'), std::string::npos);

  // The next update finds the package's bytes recorded: the user's files
  // stay, the rest is the same.
  RunResult again = update({});
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out.substr(again.out.rfind("Updated")),
            summary("0 updated, 5 kept, 17 same, 0 merged, 0 conflicts, 0 added, 0 removed"));
  EXPECT_EQ(read_tree(root()), after);
}

// With the old package, each file both sides changed is merged: a clean
// merge written as it is, overlapping changes between conflict marks, CR
// LF kept.
TEST_F(UpdateTest, WithTheOldPackageBothChangedAreMerged) {
  user_edits();
  vendor_edits();
  const Tree ours = read_tree(root());
  const Tree package = theirs({"--debugger", "cmsisdap"});

  RunResult applied = update({"--debugger", "cmsisdap", "--from", (old() / "build").string()});
  std::string words = kWordsWithoutFrom;
  words = replace_all(words,
                      "CONFLICT build/iar/projects/Blinky/project.ewp -> "
                      "build/iar/projects/Blinky/project.ewp.new\n",
                      "MERGE build/iar/projects/Blinky/project.ewp\n");
  words = replace_all(words, "CONFLICT src/drivers/qnv_gpio.c -> src/drivers/qnv_gpio.c.new\n",
                      "CONFLICT src/drivers/qnv_gpio.c\n");
  words = replace_all(
      words, "CONFLICT src/projects/Blinky/appconfig.h -> src/projects/Blinky/appconfig.h.new\n",
      "MERGE src/projects/Blinky/appconfig.h\n");
  EXPECT_EQ(
      applied.out,
      words + summary("2 updated, 2 kept, 14 same, 2 merged, 1 conflict, 1 added, 1 removed"));
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(applied.status, 3);

  Tree expected = with_package_changes(ours, package);
  // Clean merges: the user's line and the vendor's both in.
  const std::string ewp = "build/iar/projects/Blinky/project.ewp";
  expected[ewp] = replace_all(ours.at(ewp), kVendorEdits[0].from, kVendorEdits[0].to);
  const std::string config = "src/projects/Blinky/appconfig.h";
  expected[config] = replace_all(ours.at(config), kVendorEdits[1].from, kVendorEdits[1].to);
  // The overlapping change, between marks that end their lines as the file does.
  const std::string gpio = "src/drivers/qnv_gpio.c";
  const std::string line = "#define QNV_GPIO_DIR  (*(volatile qnv_u32 *)";
  expected[gpio] = replace_all(ours.at(gpio), line + "0x40010100UL)\r\n",
                               "<<<<<<< project\r\n" + line + "0x40010100UL)\r\n=======\r\n" +
                                   line + "0x40010200UL)\r\n>>>>>>> package\r\n");
  Tree after = read_tree(root());
  expected[kAnswers] = after[kAnswers];
  EXPECT_EQ(after, expected);
  AnswersFile answers;
  EXPECT_EQ(recorded_hashes(after[kAnswers], &answers), hashes_of(package));
}

// An old package that is not the one the project was made from: its file
// is said to differ and counts as changed by both, so the user's main
// source, which the package did not change, is merged against it rather
// than kept unseen.
TEST_F(UpdateTest, AnOldPackageThatDiffersIsSaid) {
  user_edits();
  edit(old() / "build/project.c", "int main", "int  main");
  const Tree ours = read_tree(root());
  RunResult applied = update({"--from", (old() / "build").string()});
  const std::string folder = (root() / kProject).string();
  EXPECT_EQ(applied.out.substr(0, applied.out.find('\n') + 1),
            "The old package differs from the one '" + folder + "' was made from\n");
  EXPECT_NE(applied.out.find("\nMERGE src/projects/Blinky/Blinky.c\n"), std::string::npos)
      << applied.out;
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(applied.status, 0);
  // Both sides have the line as it was: the user's file comes out whole.
  EXPECT_EQ(read_file(root() / kSources / "Blinky.c"), ours.at(kSources + "/Blinky.c"));
}

// The permission bits of what an update writes: a file it adds, and the
// package's version written beside a user's file, get those of the
// package's file with the owner's write bit, as the run that copies it
// gives them; a file it replaces keeps the user's.
TEST_F(UpdateTest, WrittenFilesKeepTheirModes) {
  user_edits();
  vendor_edits();
  const fs::path package = scratch_.package();
  const auto mode_of = [](const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
  };
  using fs::perms;
  fs::permissions(package / kVendorAdded,
                  perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec);
  fs::permissions(package / "src/drivers/qnv_gpio.c", perms::owner_read | perms::others_read);
  const fs::path updated = root() / "src/drivers/uart/qnv_uart.c";
  fs::permissions(updated, perms::owner_read | perms::owner_write);

  RunResult applied = update({});
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(applied.status, 3);
  EXPECT_NE(applied.out.find("\nADD src/drivers/qnv_adc.h\n"), std::string::npos) << applied.out;
  EXPECT_NE(applied.out.find("\nUPDATE src/drivers/uart/qnv_uart.c\n"), std::string::npos);
  EXPECT_EQ(mode_of(root() / kVendorAdded),
            perms::owner_all | perms::group_read | perms::group_exec);
  EXPECT_EQ(mode_of(root() / "src/drivers/qnv_gpio.c.new"),
            perms::owner_read | perms::owner_write | perms::others_read);
  EXPECT_EQ(mode_of(updated), perms::owner_read | perms::owner_write);
}

// --- Where the update writes ------------------------------------------------------

// A project in a package, updated from a newer package unpacked elsewhere:
// only the project's own folders in the package that holds it change; the
// package the update runs in, and the rest of the one that holds the
// project, stay as they were.
TEST(UpdateInPackageTest, OnlyTheProjectsOwnFoldersChange) {
  ScratchPackage holder;
  keep_only_templates(holder, {"iar"});
  ASSERT_EQ(
      run_makeproject_hooked(holder.build(), {"--template", "iar", "--name", "Blinky"}).status, 0);
  ScratchPackage newer;
  keep_only_templates(newer, {"iar"});
  edit(newer.package() / kVendorEdits[0].path, kVendorEdits[0].from, kVendorEdits[0].to);
  edit(newer.package() / kVendorEdits[1].path, kVendorEdits[1].from, kVendorEdits[1].to);
  edit(holder.package() / "src/projects/blinky/blinky.c", "int main", "int  main");
  const Tree newer_before = read_tree(newer.folder());
  Tree expected = read_tree(holder.folder());

  const fs::path folder = holder.build() / "iar" / "projects" / "blinky";
  RunResult result =
      run_makeproject_hooked(newer.build(), {"--update", folder.string(), "--device", "64k"});
  EXPECT_EQ(result.out,
            "SAME build/iar/projects/blinky/project.board\n"
            "SAME build/iar/projects/blinky/project.ewd\n"
            "UPDATE build/iar/projects/blinky/project.ewp\n"
            "SAME build/iar/projects/blinky/project.eww\n"
            "UPDATE src/projects/blinky/appconfig.h\n"
            "KEEP src/projects/blinky/blinky.c\n"
            "SAME src/projects/blinky/quorlink_cfg.h\n"
            "Updated project " +
                folder.string() +
                ": 2 updated, 1 kept, 4 same, 0 merged, 0 conflicts, 0 added, 0 removed\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_tree(newer.folder()), newer_before);
  expected["package/src/projects/blinky/appconfig.h"] = read_file(newer.build() / "appconfig.h");
  std::string ewp = read_file(newer.build() / "iar" / "project.ewp");
  ewp = replace_all(replace_all(ewp, "_template_", "blinky"), "_linker_", "QNVxxR64_flash.icf");
  expected["package/build/iar/projects/blinky/project.ewp"] = ewp;
  Tree after = read_tree(holder.folder());
  expected["package/" + replace_all(kAnswers, "Blinky", "blinky")] =
      after["package/" + replace_all(kAnswers, "Blinky", "blinky")];
  EXPECT_EQ(after, expected);
  AnswersFile answers;
  recorded_hashes(after["package/" + replace_all(kAnswers, "Blinky", "blinky")], &answers);
  EXPECT_EQ(answers.answers.device, "64k");
  EXPECT_EQ(answers.files.size(), 7u);
}

// The IAR EWARM and Brightforge projects "Blinky" made in one standalone
// root, each with its answers file; the package holds those templates only.
void make_two_projects(ScratchPackage& scratch, const fs::path& root) {
  keep_only_templates(scratch, {"iar", "bf"});
  for (const char* tpl : {"iar", "bf"}) {
    ASSERT_EQ(run_makeproject_hooked(scratch.build(), {"--template", tpl, "--name", "Blinky",
                                                       "--standalone", root.string()})
                  .status,
              0);
  }
}

// Two projects in one standalone root share its sources: an update of one
// gives the other's answers file the new hashes of the shared files it
// changed, and keeps a shared file the package dropped while the other
// still lists it; the other's update then removes it.
TEST(UpdateSharedRootTest, TheOtherProjectsAnswersFollowTheSharedFiles) {
  ScratchPackage scratch;
  const fs::path root = scratch.folder() / "board";
  ASSERT_NO_FATAL_FAILURE(make_two_projects(scratch, root));
  edit(scratch.package() / kVendorEdits[3].path, kVendorEdits[3].from, kVendorEdits[3].to);
  fs::remove(scratch.package() / kVendorDropped);
  const std::string bf_answers = read_file(root / "build/bf/projects/Blinky/.makeproject.json");
  const std::string old_uart = read_file(root / "src/drivers/uart/qnv_uart.c");

  RunResult first =
      run_makeproject_hooked(scratch.build(), {"--update", (root / kProject).string()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("\nUPDATE src/drivers/uart/qnv_uart.c\n"), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("\nKEEP src/common/qnv_semihost.h\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("\nAlso updated for: bf/Blinky\nUpdated project "), std::string::npos)
      << first.out;
  EXPECT_TRUE(fs::exists(root / kVendorDropped));
  AnswersFile bf;
  std::map<std::string, std::string> hashes =
      recorded_hashes(read_file(root / "build/bf/projects/Blinky/.makeproject.json"), &bf);
  EXPECT_EQ(hashes.at("src/drivers/uart/qnv_uart.c"),
            content_hash_of(read_file(scratch.src() / "drivers/uart/qnv_uart.c")));
  // Nothing else of it changed.
  EXPECT_EQ(
      read_file(root / "build/bf/projects/Blinky/.makeproject.json"),
      replace_all(bf_answers, content_hash_of(old_uart), hashes.at("src/drivers/uart/qnv_uart.c")));

  RunResult second = run_makeproject_hooked(
      scratch.build(), {"--update", (root / "build/bf/projects/Blinky").string()});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("\nSAME src/drivers/uart/qnv_uart.c\n"), std::string::npos);
  EXPECT_NE(second.out.find("\nREMOVE src/common/qnv_semihost.h\n"), std::string::npos);
  EXPECT_EQ(second.out.find("Also updated for"), std::string::npos);
  EXPECT_FALSE(fs::exists(root / kVendorDropped));
}

// Another project's answers file reached through a link (its projects
// folder links elsewhere) is none of the root's: the update neither counts
// nor rewrites it.
TEST(UpdateSharedRootTest, AnotherProjectThroughALinkIsNoneOfTheRoots) {
  ScratchPackage scratch;
  const fs::path root = scratch.folder() / "board";
  ASSERT_NO_FATAL_FAILURE(make_two_projects(scratch, root));
  const fs::path elsewhere = scratch.folder() / "elsewhere";
  fs::rename(root / "build/bf/projects", elsewhere);
  fs::create_directory_symlink(elsewhere, root / "build/bf/projects");
  const std::string linked = read_file(elsewhere / "Blinky/.makeproject.json");
  edit(scratch.package() / kVendorEdits[3].path, kVendorEdits[3].from, kVendorEdits[3].to);
  fs::remove(scratch.package() / kVendorDropped);

  RunResult result =
      run_makeproject_hooked(scratch.build(), {"--update", (root / kProject).string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.find("Also updated for"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nREMOVE src/common/qnv_semihost.h\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(read_file(elsewhere / "Blinky/.makeproject.json"), linked);
}

// --- Refusals --------------------------------------------------------------------

// What is refused before anything is written: a folder that is no project
// made by the program, an answers file of another project or one that
// names what is none of the project's, a <file>.new of the user's where the
// update would write one, a link on the way to a file, a debugger the
// project's toolchain does not offer. The project stays as it was.
TEST_F(UpdateTest, RefusalsChangeNothing) {
  user_edits();
  vendor_edits();
  const fs::path project = root() / kProject;
  const std::string answers = read_file(root() / kAnswers);
  struct Case {
    const char* name;
    std::function<void()> setup;  // changes the project
    std::function<void()> undo;   // and back
    Arguments options;
    int status;
    std::string err;
  };
  const std::string not_updatable =
      "An update needs the folder <root>/build/<template>/projects/<name> of a project that\n"
      "makeproject made, with its answers file .makeproject.json.\n";
  const fs::path other = root() / "build/iar/projects/Other";
  // The number of the first entry of src/common in the list, from 1.
  AnswersFile recorded;
  recorded_hashes(answers, &recorded);
  std::string first_common;
  for (std::size_t i = 0; i < recorded.files.size() && first_common.empty(); ++i)
    if (recorded.files[i].path.compare(0, 11, "src/common/") == 0)
      first_common = std::to_string(i + 1);
  const fs::path outside = scratch_.folder() / "quorlink";
  const Case cases[] = {
      {"the root itself",
       [] {},
       [] {},
       {"--update", root().string()},
       1,
       "No project to update '" + root().string() + "'\n" + not_updatable},
      {"no answers file",
       [&] { fs::remove(root() / kAnswers); },
       [&] { write_file(root() / kAnswers, answers); },
       {"--update", project.string()},
       1,
       "No project to update '" + project.string() + "'\n" + not_updatable},
      {"another project's answers",
       [&] { write_file(other / ".makeproject.json", answers); },
       [&] { fs::remove_all(other); },
       {"--update", other.string()},
       1,
       "Wrong answers file '" + other.string() +
           "/.makeproject.json'\nIt is the answers file of build/iar/projects/Blinky.\n"},
      {"a file that is none of the project's",
       [&] {
         write_file(root() / kAnswers, replace_all(answers, "[\n",
                                                   "[\n    {\"path\": \"build/bf/projects/x/x.c\", "
                                                   "\"hash\": \"0123456789abcdef\"},\n"));
       },
       [&] { write_file(root() / kAnswers, answers); },
       {"--update", project.string()},
       1,
       "Wrong answers file '" + project.string() +
           "/.makeproject.json'\nIt names a file that is none of the project's: "
           "build/bf/projects/x/x.c\n"},
      {"a path out of the root",
       [&] { write_file(root() / kAnswers, replace_all(answers, "src/common/", "src/../../")); },
       [&] { write_file(root() / kAnswers, answers); },
       {"--update", project.string()},
       1,
       "Wrong answers file '" + project.string() + "/.makeproject.json'\n\"files\" entry " +
           first_common + ": the path does not stay below the project's root\n"},
      {"a .new file of the user's",
       [&] { write_file(project / "project.ewp.new", "mine"); },
       [&] { fs::remove(project / "project.ewp.new"); },
       {"--update", project.string()},
       1,
       "File in the way '" + project.string() +
           "/project.ewp.new'\n"
           "The update writes the package's version of a file beside it under this name:\n"
           "move that file away, then run the update again.\n"},
      {"a link below the root",
       [&] {
         fs::rename(root() / "src/quorlink", outside);
         fs::create_directory_symlink(outside, root() / "src/quorlink");
       },
       [&] {
         fs::remove(root() / "src/quorlink");
         fs::rename(outside, root() / "src/quorlink");
       },
       {"--update", project.string()},
       1,
       "Link inside the project '" + root().string() +
           "/src/quorlink'\n"
           "An update writes nothing through a link: put what it leads to in its place first.\n"},
      {"a debugger the toolchain does not offer",
       [] {},
       [] {},
       {"--update", project.string(), "--debugger", "ulink"},
       2,
       "makeproject: debugger 'ulink' is not offered for template 'iar'\n"
       "Try 'makeproject --help'.\n"},
  };
  const Tree before = read_tree(scratch_.folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    const Tree set_up = read_tree(scratch_.folder());
    for (bool dry : {true, false}) {
      Arguments options = c.options;
      if (dry) options.push_back("--dry-run");
      RunResult result = run_makeproject_hooked(scratch_.build(), options);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(read_tree(scratch_.folder()), set_up);
    }
    c.undo();
    ASSERT_EQ(read_tree(scratch_.folder()), before);
  }
}

// --- Interrupted updates ---------------------------------------------------------

struct Signal {
  const char* name;  // as the test hook takes it
  int number;
};
const Signal kSignals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};

// Interrupted before each of its steps (each file it writes or removes,
// then each answers file) and after the last, an update leaves the project
// as it was and no name of its own; one past that it is done.
TEST_F(UpdateTest, InterruptedAtEveryStepLeavesTheProjectAsItWas) {
  user_edits();
  vendor_edits();
  const Tree before = read_tree(scratch_.folder());
  const Arguments options = {"--update", (root() / kProject).string()};
  const int steps = 6 + 1 + 1;  // the files, the answers file, after them
  for (int step = 1; step <= steps; ++step) {
    const Signal& signal = kSignals[step % 3];
    SCOPED_TRACE("before step " + std::to_string(step) + ", SIG" + signal.name);
    RunResult result =
        run_makeproject_hooked(scratch_.build(), options, std::to_string(step) + ":" + signal.name);
    EXPECT_EQ(result.signal, signal.number) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, step == 1 ? "" : "The update was undone; the project is as it was.\n");
    EXPECT_EQ(differences(read_tree(scratch_.folder()), before), "");
    EXPECT_EQ(stray_names(scratch_.folder()), std::vector<std::string>());
  }
  RunResult done =
      run_makeproject_hooked(scratch_.build(), options, std::to_string(steps + 1) + ":INT");
  EXPECT_EQ(done.status, 3) << done.err;
}

// A write that fails half-way (a disk that fills: no file may grow past
// 600 bytes, which the IDE project file does, after the debugger file has
// been written) undoes every file the update wrote before it, with status
// 1.
TEST_F(UpdateTest, AFailedWriteUndoesTheUpdate) {
  user_edits();
  vendor_edits();
  const Tree before = read_tree(scratch_.folder());
  ChildRequest request = makeproject_run(scratch_.build(), "");
  request.input_kind = ChildInput::none;
  request.arguments.insert(request.arguments.end(), {"--update", (root() / kProject).string()});
  request.file_size_limit = 600;
  RunResult result = run_child(request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Impossible to write '" + (root() / kProject).string() +
                            "/project.ewp.new'\n"
                            "There is not enough space on the disk.\n"
                            "The update was undone; the project is as it was.\n");
  EXPECT_EQ(differences(read_tree(scratch_.folder()), before), "");
  EXPECT_EQ(stray_names(scratch_.folder()), std::vector<std::string>());
}

// Milliseconds as sleep(1) takes them.
std::string seconds(int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%03d", milliseconds / 1000, milliseconds % 1000);
  return text;
}

// The update started, then sent the signal after the time given; its
// status, 128 and the signal's number where the signal ended it.
constexpr const char* kSignalled =
    "p=$1; t=$2; s=$3; shift 3\n"
    "\"$p\" \"$@\" >/dev/null 2>&1 & child=$!\n"
    "sleep \"$t\"; kill -$s $child 2>/dev/null; wait $child\n";

// Signals at random moments of an update of many files: one that the
// program catches leaves the project as it was, or done whole; after a
// kill that nothing catches, the next update clears what it left and
// makes the same project as an update that was never stopped.
TEST(UpdateRandomSignalTest, LeavesTheProjectAsItWasOrDone) {
  ScratchPackage scratch;
  keep_only_templates(scratch, {"iar"});
  for (int i = 0; i < 600; ++i)
    write_file(scratch.src() / "drivers" / "gen" / ("d" + std::to_string(i % 20)) /
                   ("f" + std::to_string(i) + ".c"),
               std::string(2000, 'a' + i % 26) + "\r\n");
  const fs::path root = scratch.folder() / "board";
  ASSERT_EQ(run_makeproject_hooked(scratch.build(), {"--template", "iar", "--name", "Blinky",
                                                     "--standalone", root.string()})
                .status,
            0);
  edit(root / kSources / "appconfig.h", kUserEdits[1].from, kUserEdits[1].to);
  for (int i = 0; i < 600; i += 2)
    write_file(scratch.src() / "drivers" / "gen" / ("d" + std::to_string(i % 20)) /
                   ("f" + std::to_string(i) + ".c"),
               "changed\r\n");
  const fs::path pristine = scratch.folder() / "pristine";
  fs::copy(root, pristine, fs::copy_options::recursive);
  const Tree before = read_tree(root);
  const Arguments options = {"--update", (root / kProject).string()};

  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_makeproject_hooked(scratch.build(), options).status, 0);
  const int takes = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
  const Tree done = read_tree(root);
  ASSERT_NE(done, before);

  Trials trials(4);
  SCOPED_TRACE(trials.seed_text());
  int stopped = 0;
  for (int trial = 0; trial < trials.count(); ++trial) {
    fs::remove_all(root);
    fs::copy(pristine, root, fs::copy_options::recursive);
    const int after = trials.between(0, takes + takes / 10);
    const bool kill = trial % 2 == 1;
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + (kill ? "KILL" : "INT") + " after " +
                 std::to_string(after) + " ms of " + std::to_string(takes));
    Arguments arguments = {makeproject_binary().string(), seconds(after), kill ? "KILL" : "INT"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ChildRequest request = makeproject_run(scratch.build(), "");
    request.input_kind = ChildInput::none;
    request.arguments = {"sh", "-c", kSignalled, "sh"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    RunResult signalled = run_child(request);
    if (signalled.status == 0) {
      EXPECT_EQ(read_tree(root), done);
      continue;
    }
    ++stopped;
    if (!kill) {
      EXPECT_EQ(signalled.status, 128 + SIGINT);
      EXPECT_EQ(differences(read_tree(root), before), "");
    } else {
      EXPECT_EQ(signalled.status, 128 + SIGKILL);
      RunResult again = run_makeproject_hooked(scratch.build(), options);
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(read_tree(root), done);
    }
    EXPECT_EQ(stray_names(scratch.folder()), std::vector<std::string>());
  }
  std::printf("stopped before its end in %d of %d trials\n", stopped, trials.count());
}

}  // namespace
