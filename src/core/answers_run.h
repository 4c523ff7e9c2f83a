// The answers file of a run that makes a project (its format is
// answers.h's): written as the run goes, as one more file the run makes,
// under its record (run_record.h), so that an undo removes it with the
// rest and a kill leaves no name of it that the next run does not clear.
//
// It is begun once the run holds its project folder: recorded (made, or
// kept aside where a forced run finds one), then written under its
// temporary name, and put in place when the last step is done. Every file
// a step writes is listed, and every file the run leaves as it is or keeps
// (SAME, KEEP, a No), with the hash of the bytes the package gave it: a
// copy's source, a rewrite's result. The hashes of what a copy copied come
// from the host where its interpreter hashes as it copies (POSIX); else the
// program reads the source itself.
//
// Both hosts write the same bytes for the same run, though their listings
// come in other orders (Windows' sorted, POSIX's the file system's): the
// project's own files, few, are held until the first shared folder and
// written sorted by path, a rewrite taking the place of the copy before
// it; each shared folder, which may hold many thousand files, is walked
// once its copy is done, a folder at a time with its files sorted by name
// and then its subfolders sorted, so that nothing but a folder's listing is
// held while its lines are written. Tested end to end by
// tests/answers_e2e_test.cc and the Wine suite, which compares the two
// builds' files byte for byte.
#ifndef MAKEPROJECT_CORE_ANSWERS_RUN_H_
#define MAKEPROJECT_CORE_ANSWERS_RUN_H_

#include <map>
#include <string>
#include <vector>

#include "core/answers.h"
#include "core/generation.h"
#include "core/placement.h"
#include "core/run_record.h"
#include "core/toolchain_layout.h"
#include "platform/host.h"

// The answers file of a run under way.
struct AnswersRun {
  std::string path;       // the answers file, in the project folder
  std::string temporary;  // where its lines go until the run is done
  std::string root;       // the project's root, as the plan names it
  std::string opening;    // the lines before the files: the version, the answers
  AnswersWriter writer;
  // The project's own files by compare_key of their paths, until they are
  // written: a later write of a file takes the place of the one before.
  std::map<std::string, AnsweredFile> own;
  bool own_written = false;
  std::vector<Step> shared;          // the planned copies of the shared folders
  std::string group;                 // the label of the shared folder under way
  bool group_whole = false;          // its copy ran as the one planned XCOPY
  std::vector<CopiedFolder> copied;  // what the host told of that copy
};

// The answers file of a project folder.
std::string answers_path(const std::string& project_folder);

// The request's answers, as the answers file keeps them.
ProjectAnswers request_answers(const GenerationRequest& request, const Placement& placement,
                               const DebuggerValues& debugger);

// The answers file of a plan, before anything of it is written: `planned`
// are the plan's steps, before they were fitted to the run.
void plan_answers(const Placement& placement, const ProjectAnswers& answers,
                  const std::vector<Step>& planned, AnswersRun* file);

// Begins the answers file of a run that holds its project folder: recorded,
// and its opening written under its temporary name. False, with the
// failure's lines in *error, when it cannot be.
bool open_answers(RunRecord* run, AnswersRun* file, std::string* error);

// Notes the files of a step at its turn, once it ran (`ran`) or was left
// out; `rewritten` is the hash of what a rewrite wrote. False, with the
// failure's lines in *error, when the file cannot be written.
bool answer_step(AnswersRun* file, const Step& step, bool ran, const std::string& rewritten,
                 std::string* error);

// After the last step: the rest written and the file put in place.
bool close_answers(AnswersRun* file, std::string* error);

#endif  // MAKEPROJECT_CORE_ANSWERS_RUN_H_
