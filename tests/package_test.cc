// The install and the packages, tested from this build folder: an install
// into a scratch prefix and the installed program run in the installed
// sample package; the .deb and .tar.gz of make package; make test without
// GoogleTest; and the Windows .zip where the MinGW-w64 build
// is here. Each group is a CTest test of its own (label package).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kVersion = MAKEPROJECT_VERSION;
const fs::path kSource = MAKEPROJECT_SOURCE_DIR;
const fs::path kBuild = MAKEPROJECT_BUILD_DIR;

// Configuring and building the whole program takes longer than any run of
// the program itself; within the time CTest gives a package test.
constexpr std::chrono::milliseconds kToolTimeout = std::chrono::minutes(4);

// Runs a tool (a path, or a name on PATH) to its end, with an empty input;
// a failure shows its output.
RunResult tool(const std::string& program, const std::vector<std::string>& arguments,
               const fs::path& folder = ".") {
  ChildRequest request;
  request.arguments = {program};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.folder = folder;
  request.input_kind = ChildInput::piped;
  RunResult result = run_child(request, kToolTimeout);
  EXPECT_EQ(result.status, 0) << program << "\n" << result.out << result.err;
  return result;
}

// True when a program of that name is on PATH.
bool on_path(const std::string& name) {
  ChildRequest request;
  request.arguments = {"sh", "-c", "command -v \"$0\" >/dev/null", name};
  return run_child(request).status == 0;
}

bool holds_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool has_line_ending_in(const std::string& text, const std::string& tail) {
  return text.find(tail + "\n") != std::string::npos;
}

// The one file in `folder` whose name ends in `suffix`.
fs::path made_file(const fs::path& folder, const std::string& suffix) {
  fs::path found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found = entry.path();
  }
  return found;
}

// The users' README of a package, not the developers' of the repository:
// what the program does, the sample package copied before a run, the
// options; no line left marked for one host.
void expect_users_readme(const std::string& readme) {
  EXPECT_NE(readme, read_file(kSource / "README.md"));
  EXPECT_EQ(readme.rfind("# makeproject\n", 0) == 0 || readme.rfind("# makeproject\r\n", 0) == 0,
            true)
      << readme.substr(0, 100);
  for (const char* text :
       {"one of six toolchains", "examples", "--template NAME", "--dry-run", "--check"})
    EXPECT_NE(readme.find(text), std::string::npos) << text;
  for (const char* text : {"[posix]", "[windows]", "make demo", "make test"})
    EXPECT_EQ(readme.find(text), std::string::npos) << text;
}

// The bytes of a gzip-compressed file.
std::string decompressed(const fs::path& path) { return tool("gzip", {"-dc", path.string()}).out; }

// The names every package holds below its root.
const char* const kPackaged[] = {
    "share/man/man1/makeproject.1.gz",
    "share/doc/makeproject/README.md",
    "share/doc/makeproject/copyright",
    "share/doc/makeproject/changelog.gz",
    "share/makeproject/examples/package/build/project.c",
    "share/makeproject/examples/package/build/iar/project.ewp",
    "share/makeproject/examples/package/src/toolchain/iar/",
};

TEST(Install, InstalledProgramMakesTheProjectOfTheBuiltOne) {
  ScratchFolder prefix;
  tool(MAKEPROJECT_CMAKE, {"--install", kBuild.string(), "--prefix", prefix.path().string()});
  fs::path program = prefix.path() / "bin" / "makeproject";
  ASSERT_TRUE(fs::exists(program));
  EXPECT_EQ(decompressed(prefix.path() / "share/man/man1/makeproject.1.gz"),
            read_file(kSource / "docs" / "makeproject.1"));
  fs::path docs = prefix.path() / "share/doc/makeproject";
  EXPECT_EQ(read_file(docs / "copyright"), read_file(kSource / "LICENSE"));
  const std::string readme = read_file(docs / "README.md");
  expect_users_readme(readme);
  EXPECT_NE(readme.find("cp -R /usr/share/makeproject/examples/package"), std::string::npos);
  EXPECT_EQ(readme.find('\r'), std::string::npos);
  for (const auto& entry : fs::directory_iterator(kSource / "docs")) {
    if (entry.path().extension() == ".md") {
      EXPECT_EQ(read_file(docs / entry.path().filename()), read_file(entry.path()));
    }
  }
  // The sample package byte for byte, its CR LF line ends included.
  fs::path installed_sample = prefix.path() / "share/makeproject/examples/package";
  EXPECT_EQ(read_tree(installed_sample), read_tree(sample_package()));

  EXPECT_EQ(tool(program.string(), {"--version"}).out, "makeproject " + kVersion + "\n");
  ScratchFolder copy;
  fs::copy(installed_sample, copy.path() / "package", fs::copy_options::recursive);
  const std::vector<std::string> request = {"--template", "uv_freertos", "--name",
                                            "Blinky",     "--debugger",  "ulink"};
  RunResult installed = tool(program.string(), request, copy.path() / "package" / "build");
  ScratchPackage scratch;
  RunResult built = tool(makeproject_binary().string(), request, scratch.build());
  EXPECT_EQ(installed.out, built.out);
  EXPECT_EQ(read_tree(copy.path()), read_tree(scratch.folder()));
}

TEST(Packages, DebAndTarGzHoldTheInstall) {
  ScratchFolder out;
  tool(MAKEPROJECT_CPACK, {"-G", "DEB;TGZ", "--config", (kBuild / "CPackConfig.cmake").string(),
                           "-B", out.path().string()});

  fs::path tarball = out.path() / ("makeproject-" + kVersion + "-Linux.tar.gz");
  ASSERT_TRUE(fs::exists(tarball));
  std::string listed = tool(MAKEPROJECT_CMAKE, {"-E", "tar", "tzf", tarball.string()}).out;
  const std::string top = "makeproject-" + kVersion + "-Linux/";
  EXPECT_TRUE(holds_line(listed, top + "bin/makeproject")) << listed;
  for (const char* name : kPackaged) EXPECT_TRUE(holds_line(listed, top + name)) << name;

  fs::path deb = made_file(out.path(), ".deb");
  ASSERT_FALSE(deb.empty());
  EXPECT_EQ(deb.filename().string().rfind("makeproject_" + kVersion + "_", 0), 0u) << deb;
  if (!on_path("dpkg-deb")) GTEST_SKIP() << "dpkg-deb not found (Debian package dpkg)";
  std::string info = tool("dpkg-deb", {"--info", deb.string()}).out;
  EXPECT_TRUE(holds_line(info, " Package: makeproject")) << info;
  EXPECT_TRUE(holds_line(info, " Version: " + kVersion)) << info;
  std::string contents = tool("dpkg-deb", {"--contents", deb.string()}).out;
  EXPECT_TRUE(has_line_ending_in(contents, " ./usr/bin/makeproject")) << contents;
  for (const char* name : kPackaged)
    EXPECT_TRUE(has_line_ending_in(contents, std::string(" ./usr/") + name)) << name;
  EXPECT_TRUE(holds_line(info, " Maintainer: makeproject developers <makeproject@example.org>"))
      << info;
  std::string toolchains = info;  // the description, its lines joined
  toolchains.erase(std::remove(toolchains.begin(), toolchains.end(), '\n'), toolchains.end());
  for (const char* toolchain :
       {"IAR EWARM", "Brightforge", "CrossWorks", "Keil uVision", "Atollic TrueStudio", "CMake"})
    EXPECT_NE(replace_all(toolchains, "  ", " ").find(toolchain), std::string::npos)
        << toolchain << "\n"
        << info;
  ScratchFolder unpacked;
  tool("dpkg-deb", {"-x", deb.string(), unpacked.path().string()});
  EXPECT_EQ(read_file(unpacked.path() / "usr/share/doc/makeproject/copyright"),
            read_file(kSource / "LICENSE"));
  EXPECT_EQ(decompressed(unpacked.path() / "usr/share/man/man1/makeproject.1.gz"),
            read_file(kSource / "docs" / "makeproject.1"));

  if (!on_path("lintian")) GTEST_SKIP() << "lintian not found (Debian package lintian)";
  std::string lint = tool("lintian", {"--fail-on", "error", deb.string()}).out;
  EXPECT_EQ(("\n" + lint).find("\nE: "), std::string::npos) << lint;
}

// make test as a user who may not install packages (INSTALL_MISSING=no
// stands for one): the program builds, and the run fails naming what is
// missing and the command that installs it, having run no test.
TEST(BuildWithoutGTest, MakeTestBuildsTheProgramAndFailsNamingTheCommand) {
  if (!on_path("make")) GTEST_SKIP() << "make not found (Debian package make)";
  ScratchFolder build;
  ChildRequest request;
  // Free of the jobserver of a make test that runs this one.
  request.arguments = {"sh",
                       "-c",
                       "unset MAKEFLAGS MAKELEVEL MFLAGS; exec make --no-print-directory -C \"$0\" "
                       "test BUILD=\"$1\" CMAKE_ARGS=\"$2\" INSTALL_MISSING=no JOBS=4",
                       kSource.string(),
                       build.path().string(),
                       "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DMAKEPROJECT_WINE=OFF"};
  request.input_kind = ChildInput::none;
  RunResult made = run_child(request, kToolTimeout);
  EXPECT_NE(made.status, 0) << made.out << made.err;
  EXPECT_NE(made.out.find("GoogleTest not found (Debian package libgtest-dev)"), std::string::npos)
      << made.out;
  EXPECT_NE(made.err.find("*** make test ran no test: GoogleTest not found (Debian package "
                          "libgtest-dev)\n*** install what the tests need with: "),
            std::string::npos)
      << made.err;
  if (on_path("apt-get")) {
    EXPECT_NE(made.err.find("with: sudo .ci/packages install\n"), std::string::npos) << made.err;
  }
  EXPECT_EQ(made.out.find("Test project"), std::string::npos) << made.out;
  EXPECT_EQ(tool((build.path() / "makeproject").string(), {"--version"}).out,
            "makeproject " + kVersion + "\n");
}

// make demo, with its answers piped in: it builds the program alone, runs
// the wizard in a scratch copy of the sample package, keeps the copy where
// the wizard made a project and names it, and removes it otherwise. The
// wizard's refusal of an answer is the wizard's to tell: make adds no error.
TEST(Demo, BuildsTheProgramAloneAndKeepsTheScratchCopyOnlyWithAProject) {
  if (!on_path("make")) GTEST_SKIP() << "make not found (Debian package make)";
  ScratchFolder build;
  ScratchFolder temporary;  // TMPDIR: where the scratch copies go
  auto demo = [&](const std::string& answers) {
    ChildRequest request;
    request.arguments = {"sh",
                         "-c",
                         "unset MAKEFLAGS MAKELEVEL MFLAGS; export TMPDIR=\"$2\"; exec make "
                         "--no-print-directory -C \"$0\" demo BUILD=\"$1\" JOBS=4",
                         kSource.string(),
                         build.path().string(),
                         temporary.path().string()};
    request.input = answers;
    return run_child(request, kToolTimeout);
  };
  const std::string kept = "The project is in the scratch copy, which stays: ";
  RunResult made = demo("1\n1\n1\nBlinky\n");
  EXPECT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_EQ(made.out.rfind("Building makeproject (the program only; make test builds the "
                           "tests)...\nScratch copy of the sample package: " +
                               temporary.path().string() + "/makeproject-demo-",
                           0),
            0u)
      << made.out;
  const std::size_t at = made.out.find(kept);
  ASSERT_NE(at, std::string::npos) << made.out;
  const fs::path copy = made.out.substr(at + kept.size(), made.out.size() - at - kept.size() - 1);
  EXPECT_EQ(made.out.substr(at - 1), "\n" + kept + copy.string() + "\n");
  EXPECT_TRUE(fs::is_regular_file(copy / "package/build/iar/projects/blinky/project.ewp"));
  fs::remove_all(copy);
  EXPECT_FALSE(fs::exists(build.path() / "tests" / "unit_tests")) << "built the tests too";

  RunResult refused = demo("99\n");
  EXPECT_EQ(refused.status, 0) << refused.out << refused.err;
  EXPECT_EQ(refused.err, "Error: No such compiler tool support available!");
  EXPECT_NE(refused.out.find("\nNo project was made; the scratch copy is removed.\n"),
            std::string::npos)
      << refused.out;
  EXPECT_TRUE(fs::is_empty(temporary.path()));
}

TEST(WindowsZip, HoldsTheProgramTheDocsAndTheSamplePackage) {
#ifndef MAKEPROJECT_WINDOWS_BUILD_DIR
  GTEST_SKIP() << "no MinGW-w64 build here (Debian packages g++-mingw-w64-x86-64 and wine64)";
#else
  const fs::path windows = MAKEPROJECT_WINDOWS_BUILD_DIR;
  ScratchFolder out;
  tool(MAKEPROJECT_CPACK, {"-G", "ZIP", "--config", (windows / "CPackConfig.cmake").string(), "-B",
                           out.path().string()});
  fs::path zip = out.path() / ("makeproject-" + kVersion + "-win64.zip");
  ASSERT_TRUE(fs::exists(zip));
  std::string listed = tool(MAKEPROJECT_CMAKE, {"-E", "tar", "tf", zip.string()}).out;
  const std::string top = "makeproject-" + kVersion + "-win64/";
  for (const char* name :
       {"makeproject.exe", "LICENSE", "docs/README.md", "docs/makeproject.1",
        "examples/package/build/project.c", "examples/package/build/iar/project.ewp"})
    EXPECT_TRUE(holds_line(listed, top + name)) << name << "\n" << listed;
  tool(MAKEPROJECT_CMAKE, {"-E", "tar", "xf", zip.string()}, out.path());
  EXPECT_EQ(read_file(out.path() / top / "LICENSE"), read_file(kSource / "LICENSE"));

  // The users' README as Windows reads it, with CR LF line ends, telling
  // how to start makeproject.exe from a package's build folder.
  const std::string readme = read_file(out.path() / top / "docs/README.md");
  expect_users_readme(readme);
  EXPECT_EQ(crlf(lf(readme)), readme) << "a line not ended by CR LF";
  EXPECT_NE(readme.find(
                "cd /d C:\\Work\\sample-package\\build\r\nC:\\Tools\\makeproject\\makeproject.exe"),
            std::string::npos);

  // The manual as Windows reads it: plain text with CR LF line ends, no
  // terminal bold or underline (backspaces) and no escape sequences.
  if (!on_path("groff")) GTEST_SKIP() << "groff not found (Debian package groff)";
  std::string manual = read_file(out.path() / top / "docs/makeproject.txt");
  EXPECT_EQ(manual.rfind("MAKEPROJECT(1)", 0), 0u) << manual.substr(0, 200);
  EXPECT_NE(manual.find("\r\nSYNOPSIS\r\n"), std::string::npos) << manual.substr(0, 400);
  EXPECT_NE(manual.find("--template"), std::string::npos);
  std::string lines = manual;
  lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
  EXPECT_EQ(crlf(lines), manual) << "a line not ended by CR LF";
  EXPECT_EQ(manual.find_first_of("\b\x1b"), std::string::npos);
#endif
}

}  // namespace
