// Reading the IDE project files that the sample package's templates give:
// what a generated project builds (its sources, include folders, defines and
// linker file, as the project file writes them) and every path a file of the
// project folder writes relative to that folder, resolved on disk. Each IDE
// has one project-relative form, the one the sample's templates use:
//
//   IAR EWARM                 $PROJ_DIR$\..\..\..\..\src\common  ($WS_DIR$\ in the workspace)
//   Keil uVision              ..\..\..\..\src\common              (plain relative)
//   CrossWorks                $(ProjectDir)/../../../../src/common
//   Brightforge, TrueSTUDIO   ${ProjDirPath}/../../../../src/common
//   CMake                     ${CMAKE_CURRENT_SOURCE_DIR}/../../../../src/common
//                             (${sourceDir}/ in the presets, ${workspaceFolder}/
//                             in the editor's files)
//
// The readers know only the elements those templates use; a path written in
// any other form does not resolve, which the tests report.
#ifndef MAKEPROJECT_TESTS_PROJECT_FILES_H_
#define MAKEPROJECT_TESTS_PROJECT_FILES_H_

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

enum class Ide { iar, keil, crossworks, eclipse, cmake };

// What a toolchain's projects are read with.
struct ProjectFormat {
  const char* tag;           // the toolchain's folder tag
  Ide ide;                   // how its files write paths
  const char* linker_ext;    // the linker file's extension
  const char* project_file;  // the file with the build settings
  const char* sources_file;  // the file that lists the sources
};

inline const ProjectFormat kProjectFormats[] = {
    {"iar", Ide::iar, ".icf", "project.ewp", "project.ewp"},
    {"bf", Ide::eclipse, ".ld", ".cproject", ".project"},
    {"xw", Ide::crossworks, ".ld", "project.hzp", "project.hzp"},
    {"uv", Ide::keil, ".scf", "project.uvprojx", "project.uvprojx"},
    {"at", Ide::eclipse, ".ld", ".cproject", ".project"},
    {"cmake", Ide::cmake, ".ld", "CMakeLists.txt", "CMakeLists.txt"},
};

// The format of a template folder's toolchain, by the tag its name begins with.
inline const ProjectFormat& project_format(const std::string& template_name) {
  for (const ProjectFormat& format : kProjectFormats)
    if (template_name.rfind(format.tag, 0) == 0) return format;
  throw std::invalid_argument("no toolchain for " + template_name);
}

// The texts between each `open` and the `close` after it.
inline std::vector<std::string> between(const std::string& text, const std::string& open,
                                        const std::string& close) {
  std::vector<std::string> found;
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    at += open.size();
    std::size_t end = text.find(close, at);
    if (end == std::string::npos) break;
    found.push_back(text.substr(at, end - at));
    at = end + close.size();
  }
  return found;
}

inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find(separator, from)) != std::string::npos; from = end + 1)
    if (end > from) parts.push_back(text.substr(from, end - from));
  if (from < text.size()) parts.push_back(text.substr(from));
  return parts;
}

// The one text between `open` and `close`, empty when there is none.
inline std::string first_between(const std::string& text, const std::string& open,
                                 const std::string& close) {
  std::vector<std::string> found = between(text, open, close);
  return found.empty() ? std::string() : found.front();
}

// The paths and words of a project's build, as its project file writes them.
struct ProjectBuild {
  std::vector<std::string> sources;
  std::vector<std::string> include_folders;
  std::vector<std::string> defines;
  std::string linker_file;
};

namespace project_files_detail {

// IAR EWARM: the <state> lines of an <option>, the <file> entries of the groups.
inline std::vector<std::string> iar_option(const std::string& ewp, const std::string& name) {
  return between(first_between(ewp, "<option><name>" + name + "</name>", "</option>"), "<state>",
                 "</state>");
}

inline ProjectBuild read_iar(const std::string& ewp) {
  ProjectBuild build;
  build.sources = between(ewp, "<file><name>", "</name></file>");
  build.include_folders = iar_option(ewp, "CCIncludePath2");
  build.defines = iar_option(ewp, "CCDefines");
  build.linker_file = first_between(ewp, "<option><name>IlinkIcfFile</name><state>", "</state>");
  return build;
}

inline ProjectBuild read_keil(const std::string& uvprojx) {
  ProjectBuild build;
  build.sources = between(uvprojx, "<FilePath>", "</FilePath>");
  build.include_folders = split(first_between(uvprojx, "<IncludePath>", "</IncludePath>"), ';');
  build.defines = split(first_between(uvprojx, "<Define>", "</Define>"), ' ');
  build.linker_file = first_between(uvprojx, "<ScatterFile>", "</ScatterFile>");
  return build;
}

inline ProjectBuild read_crossworks(const std::string& hzp) {
  ProjectBuild build;
  build.sources = between(hzp, "<file file_name=\"", "\"");
  build.include_folders = split(first_between(hzp, "c_user_include_directories=\"", "\""), ';');
  build.defines = split(first_between(hzp, "c_preprocessor_definitions=\"", "\""), ';');
  build.linker_file = first_between(hzp, "linker_script_file=\"", "\"");
  return build;
}

// Eclipse style: the list values of the options of a value type in
// .cproject, the linker option (its id names a script) and the linked files
// of .project.
inline std::vector<std::string> eclipse_list(const std::string& cproject, const std::string& type) {
  return between(first_between(cproject, "valueType=\"" + type + "\">", "</option>"), "value=\"",
                 "\"");
}

inline ProjectBuild read_eclipse(const std::string& cproject, const std::string& project) {
  ProjectBuild build;
  build.sources = between(project, "<location>", "</location>");
  build.include_folders = eclipse_list(cproject, "includePath");
  build.defines = eclipse_list(cproject, "definedSymbols");
  for (const std::string& option : between(cproject, "<option id=\"", "/>"))
    if (option.find("script") < option.find('"'))
      build.linker_file = first_between(option, "value=\"", "\"");
  return build;
}

// CMake: the words of the image target's source list, include folders,
// definitions and link options (one a line in the sample's templates, a
// word in double quotes taken whole and without them), and of those
// options the one that names a linker script.
inline std::vector<std::string> cmake_words(const std::string& lists, const std::string& call) {
  std::vector<std::string> words;
  std::string block = first_between(lists, call + "(${target}", "\n)");
  std::string word;
  bool quoted = false;
  for (char c : block + "\n") {
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted || std::string(" \r\n").find(c) == std::string::npos) {
      word += c;
    } else if (!word.empty()) {
      if (word != "PRIVATE") words.push_back(word);
      word.clear();
    }
  }
  return words;
}

inline ProjectBuild read_cmake(const std::string& lists) {
  ProjectBuild build;
  build.sources = cmake_words(lists, "add_executable");
  build.include_folders = cmake_words(lists, "target_include_directories");
  build.defines = cmake_words(lists, "target_compile_definitions");
  for (const std::string& option : cmake_words(lists, "target_link_options"))
    if (option.rfind("-T", 0) == 0) build.linker_file = option.substr(2);
  return build;
}

// Where each IDE's project-relative form begins.
inline std::vector<std::string> markers(Ide ide) {
  switch (ide) {
    case Ide::iar:
      return {"$PROJ_DIR$\\", "$WS_DIR$\\"};
    case Ide::keil:
      return {"..\\", ".\\"};
    case Ide::crossworks:
      return {"$(ProjectDir)/"};
    case Ide::eclipse:
      return {"${ProjDirPath}/"};
    case Ide::cmake:
      return {"${CMAKE_CURRENT_SOURCE_DIR}/", "${sourceDir}/", "${workspaceFolder}/"};
  }
  return {};
}

}  // namespace project_files_detail

// The build of the project in `project_folder`.
inline ProjectBuild read_project_build(const ProjectFormat& format,
                                       const fs::path& project_folder) {
  namespace detail = project_files_detail;
  std::string settings = read_file(project_folder / format.project_file);
  switch (format.ide) {
    case Ide::iar:
      return detail::read_iar(settings);
    case Ide::keil:
      return detail::read_keil(settings);
    case Ide::crossworks:
      return detail::read_crossworks(settings);
    case Ide::eclipse:
      return detail::read_eclipse(settings, read_file(project_folder / format.sources_file));
    case Ide::cmake:
      return detail::read_cmake(settings);
  }
  return ProjectBuild();
}

// The path that `written` names, from the project folder; empty when it is
// not written in the IDE's project-relative form.
inline fs::path resolve(Ide ide, const fs::path& project_folder, const std::string& written) {
  for (const std::string& marker : project_files_detail::markers(ide)) {
    if (written.rfind(marker, 0) != 0) continue;
    // Keil's form is the relative path itself; the others drop their macro.
    std::string relative = ide == Ide::keil ? written : written.substr(marker.size());
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return (project_folder / relative).lexically_normal();
  }
  return fs::path();
}

// Every path `text` writes in the IDE's project-relative form: from each
// start of the form (for Keil a "..\" or ".\" that opens an element's text,
// an attribute or a list entry) to the next character that ends a value.
inline std::vector<std::string> written_paths(Ide ide, const std::string& text) {
  std::vector<std::string> paths;
  for (const std::string& marker : project_files_detail::markers(ide)) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + 1)) {
      if (ide == Ide::keil &&
          (at == 0 || std::string(">;\"").find(text[at - 1]) == std::string::npos))
        continue;
      std::size_t end = text.find_first_of("<>\";\r\n", at);
      paths.push_back(text.substr(at, end - at));
    }
  }
  return paths;
}

// A project made by the real program from the one template left in a
// scratch copy of the sample package: in the package (option 1), or as a
// standalone tree typed as <scratch folder>/NewPkg, which is made as typed
// (option 2). IAR EWARM and Keil uVision get the first debugger.
struct MadeProject {
  RunResult run;
  fs::path root;            // the package root the project lies in
  fs::path project_folder;  // <root>/build/<template>/projects/<name>
  std::string name;         // as the folders and files carry it
};

inline MadeProject make_project(const ScratchPackage& scratch, const std::string& tpl,
                                bool standalone, const std::string& typed_name) {
  keep_only_templates(scratch, {tpl});
  Ide ide = project_format(tpl).ide;
  std::string input = ide == Ide::iar || ide == Ide::keil ? "1\n1\n" : "1\n";
  input += standalone ? "2\n" + (scratch.folder() / "NewPkg").string() + "\n" : "1\n";
  MadeProject made;
  // A name with a blank is typed in double quotes, as one answer.
  const bool blank = typed_name.find(' ') != std::string::npos;
  made.run = run_makeproject(scratch.build(),
                             input + (blank ? "\"" + typed_name + "\"" : typed_name) + "\n");
  made.root = standalone ? scratch.folder() / "NewPkg" : scratch.package();
  made.name = typed_name;
  if (!standalone) made.name = lower_ascii(made.name);
  made.project_folder = made.root / "build" / tpl / "projects" / made.name;
  return made;
}

// The folder in which a project's own build puts what it makes, so that its
// files may name paths there before any build: for CMake the presets'
// binary folder, out; empty for the IDEs.
inline fs::path build_output_folder(Ide ide, const fs::path& project_folder) {
  return ide == Ide::cmake ? project_folder / "out" : fs::path();
}

// True when `path` lies inside `root` (both lexically normal).
inline bool inside(const fs::path& path, const fs::path& root) {
  fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

#endif  // MAKEPROJECT_TESTS_PROJECT_FILES_H_
