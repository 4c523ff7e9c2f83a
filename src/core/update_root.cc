// The other projects of an update's root: a standalone root holds the
// shared sources of all its projects, and the package those of its
// projects of one name, so each project's answers file lists files that
// others list too. They are found where the program makes them,
// <root>\build\<template>\projects\<name>\.makeproject.json, passing over
// links (an answers file reached through one is none of the root's), and
// read whole. The rules are in update_run.h.
#include <unordered_map>
#include <vector>

#include "core/messages.h"
#include "core/run_record.h"
#include "core/update_run.h"
#include "platform/host.h"

namespace {

// The folders of `folder` that are folders themselves, not links.
std::vector<std::string> subfolders(const std::string& folder) {
  std::vector<std::string> names;
  std::vector<FolderEntry> entries;
  list_folder(folder, &entries);
  for (const FolderEntry& entry : entries)
    if (entry.is_folder && !entry.is_link && entry.name != "." && entry.name != "..")
      names.push_back(folder + "\\" + entry.name);
  return names;
}

}  // namespace

bool read_other_projects(const std::string& root, const std::string& own_folder,
                         std::vector<OtherProject>* others, std::string* refusal) {
  std::unordered_map<std::string, std::string> checked;
  std::string link;
  for (const std::string& tpl : subfolders(root + "\\build")) {
    for (const std::string& project : subfolders(tpl + "\\projects")) {
      if (compare_key(project) == compare_key(own_folder)) continue;
      OtherProject other;
      other.path = project + "\\" + kAnswersFileName;
      // Only a file of the root's own folders: one reached through a link
      // (a linked build or projects folder) lies elsewhere.
      if (host_entry_kind(other.path) != EntryKind::file ||
          !reached_without_links(root, other.path, &checked, &link))
        continue;
      std::string text;
      std::string error;
      if (!read_whole_file(other.path, &text) || !parse_answers(text, &other.answers, &error)) {
        *refusal = formatted(kWrongAnswersMessage, host_shown_path(other.path)) +
                   (error.empty() ? host_file_failure() : error + "\n");
        return false;
      }
      for (std::size_t i = 0; i < other.answers.files.size(); ++i)
        other.at[other.answers.files[i].path] = i;
      others->push_back(std::move(other));
    }
  }
  return true;
}

bool listed_by_others(const std::vector<OtherProject>& others, const std::string& relative) {
  for (const OtherProject& other : others)
    if (other.at.count(relative) != 0) return true;
  return false;
}

void note_new_hash(std::vector<OtherProject>* others, const std::string& relative,
                   const std::string& hash) {
  for (OtherProject& other : *others) {
    auto found = other.at.find(relative);
    if (found == other.at.end()) continue;
    AnsweredFile& file = other.answers.files[found->second];
    if (file.hash == hash) continue;
    file.hash = hash;
    other.changed = true;
  }
}

std::string answers_text(const std::string& version, const ProjectAnswers& answers,
                         const std::vector<AnsweredFile>& files) {
  AnswersWriter writer;
  std::string text = answers_opening(version, answers);
  for (const AnsweredFile& file : files) text += answers_file_line(&writer, file);
  return text + answers_closing(&writer);
}

std::string own_answers_text(const UpdateRequest& update, const UpdatePlan& plan) {
  std::vector<AnsweredFile> files;
  for (const FileUpdate& file : plan.files)
    if (file.theirs != nullptr) files.push_back({*file.relative, file.theirs_hash});
  return answers_text(update.version, update.answers, files);
}
