// Placeholders and the rewrite of a template file: the token list that a
// rewrite applies and the streaming rewrite itself (rewrite.cc). Tested by
// tests/rewrite_test.cc.
#ifndef MAKEPROJECT_CORE_REWRITE_H_
#define MAKEPROJECT_CORE_REWRITE_H_

#include <string>
#include <vector>

// One placeholder of a token list and the value put in for it.
struct Token {
  std::string placeholder;
  std::string value;
};
using TokenList = std::vector<Token>;

// Replaces every occurrence of placeholder in *line by value, left to right;
// an inserted value is never searched again for the same placeholder.
void replace_token(std::string* line, const std::string& placeholder, const std::string& value);

enum class RewriteStatus {
  done,
  template_not_opened,
  destination_not_opened,
  template_not_read,        // a read of the template failed
  destination_not_written,  // a write or the close of the destination failed
};

// Writes the template to the destination with the token list applied in
// its order, as if each line were rewritten whole by replace_token, token
// after token (a value put in by one token is searched by the later ones,
// never by its own), but streaming: memory stays flat in the size of the
// template and of its lines. The file is written into a temporary file
// that takes the destination's place only when the whole template was read
// and written: any failure leaves the destination as it was. A rewrite that
// is done puts the hash of the bytes it wrote in *hash, when given.
RewriteStatus rewrite_template(const std::string& template_path,
                               const std::string& destination_path, const TokenList& tokens,
                               std::string* hash = nullptr);

// The same rewrite into *bytes, which end as the destination's would: what
// an update compares with the file a project holds. No file is written.
RewriteStatus rewrite_template_bytes(const std::string& template_path, const TokenList& tokens,
                                     std::string* bytes);

#endif  // MAKEPROJECT_CORE_REWRITE_H_
