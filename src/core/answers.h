// The answers file: what a project was made from, kept in its project
// folder so that a later run can make the same request against a newer
// package and tell the user's edits from the package's changes.
//
// It is JSON, LF line ends, keys in a fixed order, one file a line, and no
// absolute path, so that both hosts write the same bytes for the same run:
//   {
//     "makeproject": "1.0.0",
//     "answers": {
//       "template": "iar",
//       "name": "blinky",
//       "debugger": "jlink",
//       "device": "256k",
//       "standalone": false
//     },
//     "files": [
//       {"path": "build/iar/projects/blinky/blinky.ewp", "hash": "5be2c3a1d0e4f697"},
//       {"path": "src/projects/blinky/main.c", "hash": "0f1e2d3c4b5a6978"}
//     ]
//   }
// The answers are kept as the options take them (--template, --name,
// --debugger by its name, null where the toolchain asks none, --device by
// its size, --standalone), not as menu numbers, which follow the listing
// and the program's tables. Each file's path is relative to the project's
// root (the package root in the package, the standalone root for a
// standalone project), '/'-separated; its hash is that of the bytes the
// package gave it (platform/content_hash.h). A text that is not UTF-8,
// which JSON cannot carry (a POSIX name may be any bytes), is written as
// {"hex": "<its bytes in hex>"} in the string's place.
//
// The file is written as the run goes: the opening with the answers, then
// one line a file as each is made, then the closing; the writer holds only
// the last line, whose comma waits for the next. Values are written by the
// JSON library, the frame around them here. The reader goes through the
// library's event parser, so that a list of many thousand files is never
// held as a document beside the list it yields.
// Tested by tests/answers_test.cc.
#ifndef MAKEPROJECT_CORE_ANSWERS_H_
#define MAKEPROJECT_CORE_ANSWERS_H_

#include <string>
#include <vector>

// Its name, in the project folder. A dot file, which the IDEs' file views
// and project scans leave alone.
constexpr const char* kAnswersFileName = ".makeproject.json";

// The answers of the request, as the options take them.
struct ProjectAnswers {
  std::string template_name;  // the template folder, lower case
  std::string project_name;   // the project's name as its folders have it
  std::string debugger;       // the --debugger name; empty where none is asked
  std::string device;         // the --device size: "256k", "128k", "64k"
  int project_option = 0;     // a ProjectOption
};

// One file of the project.
struct AnsweredFile {
  std::string path;  // below the project's root, '/'-separated
  std::string hash;  // of the bytes the package gave it
};

// An answers file, read.
struct AnswersFile {
  std::string version;  // of the program that wrote it
  ProjectAnswers answers;
  std::vector<AnsweredFile> files;  // in the order they were written
};

// --- Writing -------------------------------------------------------------------

// What the writer holds between the lines it hands out.
struct AnswersWriter {
  std::string held;  // the last file's line, without its line end; empty
                     // before the first
};

// The opening lines, up to the list of files: the version and the answers.
std::string answers_opening(const std::string& version, const ProjectAnswers& answers);

// The lines to write for one more file: the line held before, with its
// comma; this file's line is held until the next one or the closing.
std::string answers_file_line(AnswersWriter* writer, const AnsweredFile& file);

// The same, the lines added to *lines: for the many files of a standalone
// project, without a text made for each.
void answers_add_file_line(AnswersWriter* writer, const std::string& path, const std::string& hash,
                           std::string* lines);

// The closing lines: the held line, and the end of the list and the file.
std::string answers_closing(AnswersWriter* writer);

// A path the program writes, below `root` (as the program names the root:
// ".." or the standalone root), as the answers file records it: relative to
// the root, '/'-separated. False when the path does not lie below the root.
bool path_below_root(const std::string& root, const std::string& path, std::string* relative);

// --- Reading ---------------------------------------------------------------------

// Reads the text of an answers file. False, with what is wrong in *error
// (where the text stops being JSON, or which value is missing or wrong),
// when it is none. A file's path must be relative and stay below the root:
// no leading separator, no drive, no '\', no empty, "." or ".." component,
// since an update writes and removes the files the list names.
bool parse_answers(const std::string& text, AnswersFile* answers, std::string* error);

#endif  // MAKEPROJECT_CORE_ANSWERS_H_
