// Placeholder replacement and the line-by-line rewrite of template files.
//
// Lines are read and rewritten whole, whatever their length, so a
// placeholder is always replaced wherever it stands in its line; memory
// grows with the longest line, not with the file. Every read, write and
// close is checked: a rewrite never ends in a cut file reported as done.
// Tested by tests/rewrite_test.cc.
#include "core/generation.h"
#include "platform/host.h"

void replace_token(std::string* line, const std::string& placeholder, const std::string& value) {
  if (placeholder.empty()) return;
  std::size_t found = line->find(placeholder);
  if (found == std::string::npos) return;
  // Build the result in one pass, so a line with many occurrences costs
  // no more than its length.
  std::string result;
  result.reserve(line->size() + value.size());
  std::size_t from = 0;
  while (found != std::string::npos) {
    result.append(*line, from, found - from);
    result.append(value);
    from = found + placeholder.size();
    found = line->find(placeholder, from);
  }
  result.append(*line, from, std::string::npos);
  line->swap(result);
}

RewriteStatus rewrite_template(const std::string& template_path,
                               const std::string& destination_path, const TokenList& tokens) {
  TextReader reader;
  if (!open_text_reader(template_path, &reader)) return RewriteStatus::template_not_opened;
  TextWriter writer;
  if (!open_text_writer(destination_path, &writer)) {
    close_text_reader(&reader);
    return RewriteStatus::destination_not_opened;
  }
  RewriteStatus status = RewriteStatus::done;
  std::string line;
  for (;;) {
    ReadStatus read = read_text_line(&reader, &line);
    if (read == ReadStatus::end) break;
    if (read == ReadStatus::error) {
      status = RewriteStatus::template_not_read;
      break;
    }
    for (const Token& token : tokens) replace_token(&line, token.placeholder, token.value);
    if (!write_text(&writer, line)) {
      status = RewriteStatus::destination_not_written;
      break;
    }
  }
  close_text_reader(&reader);
  if (!close_text_writer(&writer) && status == RewriteStatus::done)
    status = RewriteStatus::destination_not_written;
  return status;
}
