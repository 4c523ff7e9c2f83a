// The answers file a run writes into its project folder, end to end: the
// whole file of a project in the package and of a standalone one, written
// out (its paths in their order; each hash that of the bytes made); what it
// records of the files an existing root or sources folder holds already
// (the package's bytes, whatever the user's file holds); a forced run over
// a project that has one, interrupted and run to its end; and a run that
// cannot write it. Every other generation test checks the file against the
// files it made (toolchain_e2e_support.h), and the Wine suite compares the
// two builds' files byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/content_hash.h"
#include "test_support.h"

namespace {

using Arguments = std::vector<std::string>;

// The hook's moment after the last step of the run the options ask for:
// one past the steps its plan lists (not the placeholder values under a
// rewrite, nor the answers file).
std::string after_the_last_step(const fs::path& build, Arguments options) {
  options.push_back("--dry-run");
  RunResult plan = run_makeproject_hooked(build, options);
  int steps = 0;
  std::size_t from = 0;
  for (std::size_t end; (end = plan.out.find('\n', from)) != std::string::npos; from = end + 1)
    if (plan.out.compare(from, 2, "  ") != 0 && plan.out.compare(from, 8, "ANSWERS ") != 0) ++steps;
  return std::to_string(steps + 1) + ":INT";
}

// The line of one file below `root`, its hash that of the bytes there.
std::string file_line(const fs::path& root, const std::string& path) {
  return "    {\"path\": \"" + path + "\", \"hash\": \"" +
         content_hash_of(read_file(root / path)) + "\"}";
}

// The whole file: the answers as written, then the files in their order.
std::string answers_text(const std::string& answers, const fs::path& root,
                         const std::vector<std::string>& paths) {
  std::string text = "{\n  \"makeproject\": \"" MAKEPROJECT_VERSION "\",\n  \"answers\": {\n" +
                     answers + "  },\n  \"files\": [\n";
  for (std::size_t i = 0; i < paths.size(); ++i)
    text += file_line(root, paths[i]) + (i + 1 < paths.size() ? ",\n" : "\n");
  return text + "  ]\n}\n";
}

TEST(AnswersFileTest, InThePackageListsTheProjectsOwnFilesSortedByPath) {
  ScratchPackage scratch;
  RunResult made = run_makeproject_hooked(scratch.build(), {"--template", "iar", "--name", "Blinky",
                                                 "--debugger", "cmsisdap", "--device", "64k"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The rewritten files carry the hash of what the rewrite wrote.
  EXPECT_EQ(read_file(scratch.build() / "iar/projects/blinky" / kAnswersFile),
            answers_text("    \"template\": \"iar\",\n"
                         "    \"name\": \"blinky\",\n"
                         "    \"debugger\": \"cmsisdap\",\n"
                         "    \"device\": \"64k\",\n"
                         "    \"standalone\": false\n",
                         scratch.package(),
                         {"build/iar/projects/blinky/project.board",
                          "build/iar/projects/blinky/project.ewd",
                          "build/iar/projects/blinky/project.ewp",
                          "build/iar/projects/blinky/project.eww",
                          "src/projects/blinky/appconfig.h", "src/projects/blinky/blinky.c",
                          "src/projects/blinky/quorlink_cfg.h"}));
}

TEST(AnswersFileTest, StandaloneListsTheSharedFoldersAsTheyAreCopied) {
  ScratchPackage scratch;
  const fs::path root = scratch.folder() / "board";
  RunResult made = run_makeproject_hooked(
      scratch.build(),
      {"--template", "iar_freertos", "--name", "Blinky", "--standalone", root.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  // The project's own files sorted by path (B before a), then each shared
  // folder in the order of its copy: a folder's files sorted by name, then
  // its subfolders.
  EXPECT_EQ(read_file(root / "build/iar_freertos/projects/Blinky" / kAnswersFile),
            answers_text("    \"template\": \"iar_freertos\",\n"
                         "    \"name\": \"Blinky\",\n"
                         "    \"debugger\": \"jlink\",\n"
                         "    \"device\": \"256k\",\n"
                         "    \"standalone\": true\n",
                         root,
                         {"build/iar_freertos/projects/Blinky/project.board",
                          "build/iar_freertos/projects/Blinky/project.ewd",
                          "build/iar_freertos/projects/Blinky/project.ewp",
                          "build/iar_freertos/projects/Blinky/project.eww",
                          "src/projects/Blinky/Blinky.c",
                          "src/projects/Blinky/appconfig.h",
                          "src/projects/Blinky/freertos_cfg.h",
                          "src/projects/Blinky/quorlink_cfg.h",
                          "src/common/qnv_assert.c",
                          "src/common/qnv_assert.h",
                          "src/common/qnv_semihost.c",
                          "src/common/qnv_semihost.h",
                          "src/common/qnv_types.h",
                          "src/drivers/qnv_gpio.c",
                          "src/drivers/qnv_gpio.h",
                          "src/drivers/uart/qnv_uart.c",
                          "src/drivers/uart/qnv_uart.h",
                          "src/quorlink/quorlink.c",
                          "src/quorlink/quorlink.h",
                          "src/freertos/kernel.c",
                          "src/freertos/queue.c",
                          "src/freertos/rtos.h",
                          "src/freertos/iar/port.c",
                          "src/freertos/iar/portmacro.h",
                          "src/toolchain/iar/QNVxxR128_flash.icf",
                          "src/toolchain/iar/QNVxxR256_flash.icf",
                          "src/toolchain/iar/QNVxxR64_flash.icf",
                          "src/toolchain/iar/startup_qnvxxr.s"}));
}

// The files of `folder` below the package's src, as paths below a root.
Tree package_sources(const ScratchPackage& scratch, const std::string& folder) {
  Tree tree;
  for (const auto& [path, bytes] : read_tree(scratch.src() / folder))
    tree["src/" + folder + "/" + path] = bytes;
  return tree;
}

// A second project into a root that holds the shared folders, one shared
// file edited by the user: an unattended run keeps it and leaves the others
// SAME, the dialogue keeps it on No, and either way the answers file
// records the bytes the package gave, as a forced run writes them.
TEST(AnswersFileTest, AnExistingRootsFilesAreRecordedWithThePackagesBytes) {
  struct Case {
    const char* what;
    Arguments extra;    // beside the options
    std::string input;  // for the dialogue; empty: options
  };
  ScratchPackage scratch;
  keep_only_templates(scratch, {"bf"});
  const fs::path root = scratch.folder() / "board";
  const std::vector<Case> cases = {
      {"unattended", {}, ""},
      {"forced", {"--force"}, ""},
      {"answered No", {}, "1\n2\n" + root.string() + "\nthird\nn\n"},
  };
  ASSERT_EQ(
      run_makeproject_hooked(scratch.build(),
                  {"--template", "bf", "--name", "first", "--standalone", root.string()})
          .status,
      0);
  Tree shared;
  for (const char* folder : {"common", "drivers", "quorlink", "toolchain/bf"})
    for (const auto& [path, bytes] : package_sources(scratch, folder)) shared[path] = bytes;
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(root / "src/drivers/qnv_gpio.c", "edited by hand\r\n");
    const std::string name = "p" + std::to_string(++made);
    RunResult run;
    if (c.input.empty()) {
      Arguments options = {"--template", "bf", "--name", name, "--standalone", root.string()};
      options.insert(options.end(), c.extra.begin(), c.extra.end());
      run = run_makeproject_hooked(scratch.build(), options);
    } else {
      run = run_makeproject(scratch.build(), replace_all(c.input, "third", name));
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string project = "build/bf/projects/" + name;
    Tree expected = shared;
    for (const auto& [path, bytes] : read_tree(root / project)) expected[project + "/" + path] = bytes;
    for (const auto& [path, bytes] : read_tree(root / "src/projects" / name))
      expected["src/projects/" + name + "/" + path] = bytes;
    EXPECT_EQ(answers_mismatch(read_file(root / project / kAnswersFile), expected), "");
  }
}

// In the package, the projects of one name for several toolchains share
// their sources folder: the second keeps the first one's files, edited or
// not, and records the package's bytes for them.
TEST(AnswersFileTest, ASharedSourcesFolderIsRecordedWithThePackagesBytes) {
  ScratchPackage scratch;
  ASSERT_EQ(run_makeproject_hooked(scratch.build(), {"--template", "iar", "--name", "b"}).status,
            0);
  write_file(scratch.src() / "projects/b/b.c", "edited by hand\r\n");
  ASSERT_EQ(run_makeproject_hooked(scratch.build(), {"--template", "uv", "--name", "b"}).status, 0);
  EXPECT_EQ(read_file(scratch.src() / "projects/b/b.c"), "edited by hand\r\n");
  Tree expected;
  for (const auto& [path, bytes] : read_tree(scratch.build() / "uv/projects/b"))
    expected["build/uv/projects/b/" + path] = bytes;
  expected["src/projects/b/b.c"] = read_file(scratch.build() / "project.c");
  expected["src/projects/b/appconfig.h"] = read_file(scratch.build() / "appconfig.h");
  expected["src/projects/b/quorlink_cfg.h"] = read_file(scratch.build() / "quorlink_cfg.h");
  EXPECT_EQ(answers_mismatch(read_file(scratch.build() / "uv/projects/b" / kAnswersFile), expected),
            "");
}

// A forced run over a project keeps its answers file aside: interrupted
// after its last step it puts back the one the user had, run to its end it
// writes the package's again.
TEST(AnswersFileTest, AForcedRunReplacesTheFileAndItsUndoPutsItBack) {
  ScratchPackage scratch;
  const Arguments options = {"--template", "iar", "--name", "b", "--force"};
  ASSERT_EQ(run_makeproject_hooked(scratch.build(), options).status, 0);
  const fs::path answers = scratch.build() / "iar/projects/b" / kAnswersFile;
  const std::string first = read_file(answers);
  write_file(answers, "{\"mine\": true}\n");
  write_file(scratch.src() / "projects/b/b.c", "edited by hand\r\n");
  const Tree before = read_tree(scratch.folder());

  RunResult interrupted =
      run_makeproject_hooked(scratch.build(), options,
                             after_the_last_step(scratch.build(), options));
  EXPECT_EQ(interrupted.signal, SIGINT) << interrupted.err;
  EXPECT_EQ(read_tree(scratch.folder()), before);

  RunResult forced = run_makeproject_hooked(scratch.build(), options);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_file(answers), first);
  EXPECT_EQ(stray_names(scratch.folder()), std::vector<std::string>());
}

// Where the answers file cannot be written (a folder in its place), the run
// fails as a rewrite that cannot open its file does, and is undone.
TEST(AnswersFileTest, ARunThatCannotWriteItIsUndone) {
  ScratchPackage scratch;
  const Arguments options = {"--template", "iar", "--name", "b", "--force"};
  fs::create_directories(scratch.build() / "iar/projects/b" / kAnswersFile);
  const Tree before = read_tree(scratch.folder());
  RunResult run = run_makeproject_hooked(scratch.build(), options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Impossible to open '..\\build\\iar\\projects\\b\\.makeproject.json'\n"
                     "Access is denied.\n" +
                         kRemoved);
  EXPECT_EQ(read_tree(scratch.folder()), before);
  EXPECT_EQ(stray_names(scratch.folder()), std::vector<std::string>());
}

}  // namespace
