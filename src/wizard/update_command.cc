// --update, from the folder the user names to the core's update. The
// folder is taken as the system resolves it, links and all, so that the
// project is updated where it really lies:
// <root>\build\<template>\projects\<name>, whose root is four levels up,
// in the package that holds it or a standalone root, wherever it was moved. Its answers file must be
// a file of that folder and name that very project; its template must be
// offered by this package's menu. The rules are in update_command.h.
#include "wizard/update_command.h"

#include "core/answers.h"
#include "core/messages.h"
#include "core/update_files.h"
#include "core/update_run.h"
#include "platform/host.h"
#include "toolchains/toolchains.h"
#include "wizard/wizard.h"

namespace {

// The folder's path split into the root and the four components below it.
bool split_project_folder(const std::string& full, std::string* root,
                          std::vector<std::string>* below) {
  std::size_t end = full.size();
  while (end > 0 && is_separator(full[end - 1])) --end;
  below->clear();
  while (below->size() < 4) {
    std::size_t start = end;
    while (start > 0 && !is_separator(full[start - 1])) --start;
    if (start == end || start == 0) return false;
    below->insert(below->begin(), full.substr(start, end - start));
    end = start - 1;
  }
  *root = full.substr(0, end);
  return !root->empty() && root->find_first_not_of("\\/") != std::string::npos;
}

bool same_name(const std::string& a, const std::string& b) {
  return host_case_folded(a) == host_case_folded(b);
}

// The project the user names: its root, its folder and its answers file,
// read. False, with the message in *refusal, for anything else.
bool find_project(const std::string& given, std::string* root, std::string* folder,
                  AnswersFile* answers, std::string* text, std::string* refusal) {
  const std::string typed = host_typed_path(given);
  *refusal = formatted(kNotUpdatableMessage, host_shown_path(typed));
  std::vector<std::string> below;
  if (typed.empty() || !split_project_folder(host_full_path(typed), root, &below) ||
      !same_name(below[0], "build") || !same_name(below[2], "projects"))
    return false;
  *folder = *root + "\\" + below[0] + "\\" + below[1] + "\\" + below[2] + "\\" + below[3];
  const std::string file = *folder + "\\" + kAnswersFileName;
  const EntryKind kind = host_entry_kind(file);
  if (kind == EntryKind::other) *refusal = formatted(kProjectLinkMessage, host_shown_path(file));
  if (kind != EntryKind::file) return false;
  std::string error;
  *refusal = formatted(kWrongAnswersMessage, host_shown_path(file));
  if (!read_whole_file(file, text)) {
    *refusal += host_file_failure();
    return false;
  }
  if (!parse_answers(*text, answers, &error)) {
    *refusal += error + "\n";
    return false;
  }
  if (!same_name(below[1], answers->answers.template_name) ||
      !same_name(below[3], answers->answers.project_name)) {
    *refusal += "It is the answers file of build/" + answers->answers.template_name +
                "/projects/" + answers->answers.project_name + ".\n";
    return false;
  }
  return true;
}

// A usage error found once the project's toolchain is known.
int usage_error(const std::string& message) {
  write_err("makeproject: " + message + "\nTry 'makeproject --help'.\n");
  return kUsageError;
}

// The debugger choices, recorded and asked for; false after the message.
bool debugger_choices(const Options& options, const Toolchain& toolchain,
                      const AnswersFile& answers, int* recorded, int* chosen, int* status) {
  *recorded = *chosen = 0;
  const std::string& tpl = answers.answers.template_name;
  if (toolchain.debuggers->empty()) {
    if (options.debugger_value.empty()) return true;
    *status = usage_error("template '" + tpl + "' has no debugger choice");
    return false;
  }
  *recorded = answers.answers.debugger.empty() ? 1 : debugger_number(answers.answers.debugger, toolchain);
  if (*recorded == 0) {
    *status = report_failure("%s", formatted(kWrongAnswersMessage, tpl) +
                                      "Its debugger '" + answers.answers.debugger +
                                      "' is not offered.\n");
    return false;
  }
  *chosen = options.debugger_value.empty() ? *recorded
                                           : debugger_number(options.debugger_value, toolchain);
  if (*chosen != 0) return true;
  *status = usage_error("debugger '" + options.debugger_value + "' is not offered for template '" +
                        tpl + "'");
  return false;
}

}  // namespace

int run_update(const Options& options) {
  Discovery found;
  if (discover_templates(false, &found) != 0) return 1;
  UpdateRequest update;
  AnswersFile answers;
  std::string folder;
  std::string refusal;
  if (!find_project(options.update_folder, &update.root, &folder, &answers,
                    &update.recorded_text, &refusal))
    return report_failure("%s", refusal);
  const TemplateEntry* chosen = nullptr;
  for (const MenuEntry& item : found.menu)
    if (chosen == nullptr && item.entry.name == answers.answers.template_name) chosen = &item.entry;
  if (chosen == nullptr) return refuse_template(answers.answers.template_name, found);
  const Toolchain& toolchain = toolchain_of(chosen->kind);
  int recorded_debugger = 0;
  int debugger = 0;
  int status = 1;
  if (!debugger_choices(options, toolchain, answers, &recorded_debugger, &debugger, &status))
    return status;
  const int recorded_device = device_variant_named(answers.answers.device);
  if (recorded_device == 0)
    return report_failure("%s", formatted(kWrongAnswersMessage,
                                          host_shown_path(folder + "\\" + kAnswersFileName)) +
                                    "Its device '" + answers.answers.device +
                                    "' is none of 256k, 128k, 64k.\n");

  GenerationRequest& recorded = update.recorded;
  recorded.toolchain_kind = chosen->kind;
  recorded.debugger_choice = recorded_debugger;
  recorded.device_variant = recorded_device;
  recorded.project_option = answers.answers.project_option;
  recorded.template_name = chosen->name;
  recorded.project_name = answers.answers.project_name;
  recorded.use_rtos = chosen->rtos;
  update.request = recorded;
  update.request.debugger_choice = debugger;
  if (options.device_given) update.request.device_variant = options.device_variant;
  update.debugger = debugger_values(toolchain, debugger);
  update.recorded_debugger = debugger_values(toolchain, recorded_debugger);
  update.answers = answers.answers;
  update.answers.debugger = debugger == 0 ? "" : (*toolchain.debuggers)[debugger - 1].option_name;
  update.answers.device = device_size_name(update.request.device_variant);
  update.recorded_files = std::move(answers.files);
  update.version = MAKEPROJECT_VERSION;
  update.shown_folder = options.update_folder;
  update.from_build = host_typed_path(options.from_folder);
  update.dry_run = options.dry_run;
  update.follow_links = options.follow_links;
  return update_project(update, toolchain.layout());
}
