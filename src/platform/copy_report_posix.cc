// What the last copy of the POSIX interpreter leaves to tell: the rules
// are in copy_report_posix.h. Tested by tests/interpreter_test.cc
// (XcopyTest.HandsBackTheHashOfEachFileItCopied and the failed copies'
// cases) and end to end by tests/answers_e2e_test.cc.
#include "platform/copy_report_posix.h"

#include <utility>
#include <vector>

namespace {

FailedCopy failed_copy;
bool failed_copy_noted = false;

// A folder at a time, as its files are done in order.
std::vector<CopiedFolder> copied_folders;
bool copied_noted = false;

}  // namespace

void note_failed_copy(const std::string& source, const std::string& target, SourceCheck link) {
  failed_copy = {source, target, link};
  failed_copy_noted = true;
}

bool host_failed_copy(FailedCopy* failed) {
  if (!failed_copy_noted) return false;
  *failed = failed_copy;
  return true;
}

void forget_failed_copy() { failed_copy_noted = false; }

void note_copied_folder(const std::string& below, const std::string& names, std::size_t count) {
  copied_folders.emplace_back();
  CopiedFolder& folder = copied_folders.back();
  folder.below = below;
  folder.names = names;
  folder.hashes.reserve(count);
  folder.copied.reserve(count);
  copied_noted = true;
}

void note_copied(bool copied, std::uint64_t hash) {
  copied_folders.back().hashes.push_back(copied ? hash : 0);
  copied_folders.back().copied.push_back(copied);
}

void note_copied_file(const std::string& name, std::uint64_t hash) {
  note_copied_folder("", name + '\0', 1);
  note_copied(true, hash);
}

bool host_copied_hashes(std::vector<CopiedFolder>* folders) {
  if (!copied_noted) return false;
  *folders = std::move(copied_folders);
  forget_copied_hashes();
  return true;
}

void forget_copied_hashes() {
  copied_folders.clear();
  copied_folders.shrink_to_fit();
  copied_noted = false;
}
