// An update: a project made from an older package brought up to the one
// the program runs in, keeping what the user changed.
//
// The project is updated where it is: its root (the package that holds it,
// or its standalone root) comes from its project folder, and every path the
// update writes lies below that root, in the project's own folders; the
// package the program runs in only gives the new files. The request the
// project's answers file records (with a new debugger or device, if given)
// is planned against this package as a generation would plan it, and every
// file that plan writes, and every file the answers file records, meets
// the table of update_plan.h: ours (the project's file), base (the hash
// the answers file recorded) and theirs (the bytes the plan gives it). With
// the old package's build folder (--from), base's bytes are made again
// from it with the recorded answers, so that a file both sides changed is
// merged line by line (merge.h).
//
// Everything is decided before anything is written: the files' words, the
// merges, and the refusals (a <file>.new in the way, a link on the way to a
// file, an answers file that names what is not the project's). Then the
// update runs all or nothing under the run record, as a generation does:
// the project's own record and the lock of the folder it shares, each
// write recorded before it is made (the old bytes of every file it
// replaces or removes kept aside), undone whole on a failure or an
// interruption. Last the answers file is written again with theirs'
// hashes, the base of the next update, and in a root shared by several
// projects the answers files of the others get the new hashes of the
// shared files this update changed. An update that would change no file
// writes nothing, its record neither. A dry run takes no lock, but waits
// for a run at work, and writes nothing.
//
// update_run.cc plans; update_recorded.cc reads what the answers file
// records; update_apply.cc writes and prints; update_root.cc reads and
// writes the answers files of the other projects of the root.
// Tested end to end by tests/update_e2e_test.cc.
#ifndef MAKEPROJECT_CORE_UPDATE_RUN_H_
#define MAKEPROJECT_CORE_UPDATE_RUN_H_

#include <deque>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "core/answers.h"
#include "core/generation.h"
#include "core/placement.h"
#include "core/run_record.h"
#include "core/toolchain_layout.h"
#include "core/update_files.h"
#include "core/update_plan.h"

// The exit status of an update applied with conflicts left to resolve.
constexpr int kUpdateConflicts = 3;

// What the wizard hands to an update.
struct UpdateRequest {
  GenerationRequest request;     // against this package: the recorded answers,
                                 // with --debugger and --device put in
  DebuggerValues debugger;       // of `request`
  GenerationRequest recorded;    // as the answers file has it, for the old package
  DebuggerValues recorded_debugger;
  ProjectAnswers answers;        // what the answers file records from now on
  std::vector<AnsweredFile> recorded_files;
  std::string recorded_text;     // the answers file as it was read
  std::string version;           // of this program, for the answers file
  std::string shown_folder;      // the project folder as the user gave it
  std::string root;              // the project's root, its path resolved
  std::string from_build;        // --from: the old package's build folder; empty: none
  bool dry_run = false;
  bool follow_links = false;
};

// The answers file of another project of the root.
struct OtherProject {
  std::string path;  // its answers file
  AnswersFile answers;
  std::unordered_map<std::string, std::size_t> at;  // index of each file by its path
  bool changed = false;  // a hash of it was made new
};

// One file of the update, decided. Its paths are those of the plan's file,
// or for a file the plan dropped the recorded one's and the update plan's
// own, which outlive the decisions.
struct FileUpdate {
  const std::string* path = nullptr;      // as the program writes it, below the root
  const std::string* relative = nullptr;  // below the root, '/'-separated
  const PlannedFile* theirs = nullptr;  // what the plan gives it; nullptr: dropped
  std::string theirs_hash;
  UpdateDecision decision;
  std::string merged;           // a merge: its result
};

// The source the plan's steps would copy to a recorded file, guessed from
// the steps before their folders are walked: a COPY's source, or below an
// XCOPY's source the rest of the recorded path; none for a rewrite.
struct GuessedSource {
  const Step* step = nullptr;  // the step that copies it; nullptr: none
  std::size_t rest = std::string::npos;  // where the rest begins in the
                                         // recorded path; npos: a COPY's
};

// The files the answers file records, each checked to be the project's
// own, in their order (the answers file itself, and a path named twice,
// left out), and the place of each by its path (a view of the recorded
// path, which the request holds).
struct Recorded {
  std::vector<const AnsweredFile*> files;
  std::unordered_map<std::string_view, std::size_t> at;
  // The source guessed for each; the walk tells whether the guess was
  // right.
  std::vector<GuessedSource> sources;
  // The project's file at each, hashed, then the source guessed for each,
  // in the order recorded_to_hash lists them.
  std::vector<FileHash> hashes;
};

// The update, decided.
struct UpdatePlan {
  Placement placement;
  std::vector<Step> steps;         // the new plan
  PlannedFiles theirs;             // the files the new plan writes
  std::vector<FileUpdate> files;   // by their paths below the root
  std::deque<std::string> dropped_paths;  // of the files the plan dropped, as
                                          // the program writes them
  std::vector<OtherProject> others;
  UpdateCounts counts;
  bool old_package_differs = false;
  bool records_theirs = false;  // the answers file lists the plan's files, each
                                // with theirs' hash, and no other
};

// Updates the project; returns the exit status: 0, kUpdateConflicts, or 1
// after a refusal or a failure, with nothing changed.
int update_project(const UpdateRequest& update, const ToolchainLayout& layout);

// --- The rooms of update_project ----------------------------------------------

// Writes the decided update under the run record, which the caller has
// begun (the lock held); 0, or 1 after its failure exit.
int apply_update(const UpdateRequest& update, const UpdatePlan& plan, RunRecord* run);

// True when the decided update would leave every file as it is: then it
// writes nothing, its record and answers file neither.
bool changes_nothing(const UpdateRequest& update, const UpdatePlan& plan);

// The update's lines: one a file with its word, the other projects whose
// answers files it changed, and the summary.
void print_update(const UpdateRequest& update, const UpdatePlan& plan);

// The recorded files, each checked to be the project's own, in their
// order; false, with the message in *refusal, for one that is not.
bool recorded_files(const UpdateRequest& update, const UpdatePlan& plan, Recorded* recorded,
                    std::string* refusal);

// The path of a recorded file, as the program writes it.
std::string recorded_path(const UpdateRequest& update, const AnsweredFile& file);

// The source each recorded file would get from the plan's steps, the last
// step that writes it deciding: a COPY's source, none for a rewrite, and
// below an XCOPY's target its source with the rest of the path.
void guess_sources(const UpdateRequest& update, const UpdatePlan& plan, Recorded* recorded);

// True when the source guessed for the k-th recorded file is `source`, as
// the walk of the package named it.
bool guessed_right(const Recorded& recorded, std::size_t k, const std::string& source);

// The project's recorded files and their guessed sources, to hash while
// the package is walked; the texts are the request's and the plan's.
std::vector<FileToHash> recorded_to_hash(const UpdateRequest& update, const Recorded& recorded);

// The answers files of the root's other projects (each below
// <root>\build\<template>\projects\<name>), read. False, with the message in
// *refusal, for one that cannot be read.
bool read_other_projects(const std::string& root, const std::string& own_folder,
                         std::vector<OtherProject>* others, std::string* refusal);

// True when another project of the root lists the file.
bool listed_by_others(const std::vector<OtherProject>& others, const std::string& relative);

// The file's new hash put into every other project that lists it.
void note_new_hash(std::vector<OtherProject>* others, const std::string& relative,
                   const std::string& hash);

// The project's answers file after the update: the new answers, and every
// file of the new plan with the hash of theirs, the base of the next
// update, by path.
std::string own_answers_text(const UpdateRequest& update, const UpdatePlan& plan);

// The text of an answers file.
std::string answers_text(const std::string& version, const ProjectAnswers& answers,
                         const std::vector<AnsweredFile>& files);

#endif  // MAKEPROJECT_CORE_UPDATE_RUN_H_
