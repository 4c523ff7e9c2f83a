// The projects the real program makes from the sample package, read back:
// for each of the twelve templates, in the package and as a standalone tree,
// every path that a file of the project folder writes in its IDE's
// project-relative form (project_files.h) resolves inside the tree that was
// made (a CMake project's build outputs exist only after its build, which
// tests/firmware_e2e_test.cc runs), and the build its project file describes is complete: the main
// source, startup code, the sources folder among the include folders, the
// device's linker file and the project's name as a define. A standalone
// tree holds only the shared folders copied along, so a project file that
// reaches into the rest of the package fails there. Also: no placeholder is
// left in any file made, and every header that a named source includes, or
// a header it includes in turn, is found beside it or in an include folder.
#include <gtest/gtest.h>

#include <set>

#include "project_files.h"

namespace {

const char* const kPlaceholders[] = {"_template_",        "_linker_",          "_debuggertool_",
                                     "_debuggertoolnum_", "_debuggertooldrv_", "_usesimulator_",
                                     "_usetarget_"};

struct Case {
  std::string tpl;
  bool standalone;
};

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const char* tpl : {"iar", "iar_freertos", "bf", "bf_freertos", "xw", "xw_freertos", "uv",
                          "uv_freertos", "at", "at_freertos", "cmake", "cmake_freertos"})
    for (bool standalone : {false, true}) cases.push_back({tpl, standalone});
  return cases;
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.tpl << (c.standalone ? " standalone" : " in the package");
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.tpl + (info.param.standalone ? "_standalone" : "_in_package");
}

// The names that the `#include "..."` lines of a source or header give.
std::vector<std::string> quoted_includes(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : split(text, '\n')) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, 8, "#include") != 0) continue;
    std::string name = first_between(line.substr(at), "\"", "\"");
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

class ReferencesTest : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Templates, ReferencesTest, ::testing::ValuesIn(all_cases()), case_name);

TEST_P(ReferencesTest, EveryPathResolvesInsideTheTreeMade) {
  const Case& c = GetParam();
  const ProjectFormat& format = project_format(c.tpl);
  ScratchPackage scratch;
  MadeProject made = make_project(scratch, c.tpl, c.standalone, "MyProj");
  ASSERT_EQ(made.run.status, 0) << made.run.err;
  fs::path sources_folder = made.root / "src" / "projects" / made.name;

  for (const fs::path& folder : {made.project_folder, sources_folder})
    for (const auto& [path, bytes] : read_tree(folder))
      for (const char* placeholder : kPlaceholders) {
        EXPECT_EQ(path.find(placeholder), std::string::npos) << path;
        EXPECT_EQ(bytes.find(placeholder), std::string::npos) << path << " keeps " << placeholder;
      }

  std::set<std::string> written;
  fs::path outputs = build_output_folder(format.ide, made.project_folder);
  for (const auto& [path, bytes] : read_tree(made.project_folder))
    for (const std::string& w : written_paths(format.ide, bytes)) {
      written.insert(w);
      fs::path target = resolve(format.ide, made.project_folder, w);
      bool output = !outputs.empty() && inside(target, outputs);
      EXPECT_TRUE(inside(target, made.root) && (output || fs::exists(target)))
          << path << " names " << w;
    }

  // The build, each path in the IDE's form and seen by the scan above.
  ProjectBuild build = read_project_build(format, made.project_folder);
  auto located = [&](const std::string& w, bool folder) {
    fs::path target = resolve(format.ide, made.project_folder, w);
    EXPECT_TRUE(!target.empty() && inside(target, made.root) &&
                (folder ? fs::is_directory(target) : fs::is_regular_file(target)))
        << format.project_file << " names " << w;
    EXPECT_EQ(written.count(w), 1u) << w;
    return target;
  };
  std::set<fs::path> sources, folders;
  for (const std::string& w : build.sources) sources.insert(located(w, false));
  for (const std::string& w : build.include_folders) folders.insert(located(w, true));
  fs::path linker = located(build.linker_file, false);

  EXPECT_EQ(sources.count(sources_folder / (made.name + ".c")), 1u);
  EXPECT_TRUE(std::any_of(sources.begin(), sources.end(), [](const fs::path& source) {
    return lower_ascii(source.filename().string()) == "startup_qnvxxr.s";
  }));
  EXPECT_EQ(folders.count(sources_folder), 1u);
  EXPECT_EQ(linker, made.root / "src" / "toolchain" / format.tag /
                        ("QNVxxR256_flash" + std::string(format.linker_ext)));
  // A CMake project makes the word of its name itself.
  const std::string name_define =
      format.ide == Ide::cmake ? "PROJECT_NAME=${name}" : "PROJECT_NAME=" + made.name;
  EXPECT_EQ(std::count(build.defines.begin(), build.defines.end(), name_define), 1);

  std::vector<fs::path> pending(sources.begin(), sources.end());
  std::set<fs::path> seen;
  while (!pending.empty()) {
    fs::path file = pending.back();
    pending.pop_back();
    if (!seen.insert(file).second) continue;
    for (const std::string& header : quoted_includes(read_file(file))) {
      std::vector<fs::path> places = {file.parent_path()};
      places.insert(places.end(), folders.begin(), folders.end());
      auto place = std::find_if(places.begin(), places.end(), [&](const fs::path& folder) {
        return fs::is_regular_file(folder / header);
      });
      if (place == places.end())
        ADD_FAILURE() << file.lexically_relative(made.root) << " includes " << header
                      << ", found in no include folder";
      else
        pending.push_back((*place / header).lexically_normal());
    }
  }
}

}  // namespace
