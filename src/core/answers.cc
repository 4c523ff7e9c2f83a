// The answers file: its lines written around values the JSON library
// writes, and its reader over the library's event parser, which follows
// where each value stands and takes the ones it knows. The format is
// described in answers.h. Tested by tests/answers_test.cc and
// fuzz/answers_fuzzer.cc.
#include "core/answers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <nlohmann/json.hpp>

#include "core/generation.h"
#include "platform/content_hash.h"
#include "platform/host.h"

namespace {

using nlohmann::json;

// True for UTF-8 text by RFC 3629: no overlong form, no surrogate, nothing
// beyond U+10FFFF; what the JSON library writes as it is.
bool is_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
      length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
      length = 4;
    else if (lead >= 0x80)
      return false;
    if (text.size() - at < length) return false;
    unsigned long code = lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    at += length;
  }
  return true;
}

// True for a text of printable ASCII without a quote or a backslash, which
// the library writes as it is between quotes: most paths and every hash.
bool is_plain(const std::string& text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  return true;
}

// A text as a JSON value: a string, or {"hex": ...} for bytes that are not
// UTF-8. The library replaces what it cannot write rather than failing,
// which the test above leaves it nothing of. A plain text is put between
// quotes by add_text_value, as the library would: a standalone project
// lists many thousand paths, each of which the library would first make a
// value of.
std::string text_value(const std::string& text) {
  if (is_utf8(text)) return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return "{\"hex\": \"" + hex + "\"}";
}

// The same added to *out; a plain text without a value made of it.
void add_text_value(std::string* out, const std::string& text) {
  if (is_plain(text))
    out->append(1, '"').append(text).append(1, '"');
  else
    out->append(text_value(text));
}

// The bytes of a {"hex": ...} text; false when the digits are not pairs of
// hex digits.
bool bytes_of_hex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    int value = 0;
    for (std::size_t k = at; k < at + 2; ++k) {
      const char c = hex[k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    *bytes += static_cast<char>(value);
  }
  return true;
}

// True for a path that names a file below the root and nothing else.
bool is_safe_relative_path(const std::string& path) {
  if (path.empty() || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos || (path.size() >= 2 && path[1] == ':'))
    return false;
  for (std::size_t at = 0;;) {
    std::size_t end = path.find('/', at);
    const std::string_view component =
        std::string_view(path).substr(at, end == std::string::npos ? end : end - at);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string::npos) return true;
    at = end + 1;
  }
}

// --- The reader's events ------------------------------------------------------

// The values the reader knows, by where they stand.
enum class Field {
  none,  // anything else: skipped, so that a later version may add keys
  version,
  template_name,
  project_name,
  debugger,
  device,
  standalone,
  file,  // an element of "files"
  file_path,
  file_hash,
};

// What the text must have held once it has been read.
enum Seen : unsigned {
  kSeenVersion = 1u << 0,
  kSeenAnswers = 1u << 1,
  kSeenTemplate = 1u << 2,
  kSeenName = 1u << 3,
  kSeenDevice = 1u << 4,
  kSeenStandalone = 1u << 5,
  kSeenFiles = 1u << 6,
};

struct FieldName {
  Seen seen;
  const char* name;  // for the message when it is missing
};
constexpr FieldName kRequired[] = {
    {kSeenVersion, "\"makeproject\""}, {kSeenAnswers, "\"answers\""},
    {kSeenTemplate, "\"template\""},   {kSeenName, "\"name\""},
    {kSeenDevice, "\"device\""},       {kSeenStandalone, "\"standalone\""},
    {kSeenFiles, "\"files\""},
};

// The handler of the library's event parser. `where` is the place of the
// next value: the keys from the top object down, "" for an element of an
// array; an object pushes a place that its keys then name.
struct AnswersEvents {
  AnswersFile* answers = nullptr;
  std::string* error = nullptr;
  std::vector<std::string> where;
  bool started = false;  // the top object has begun
  unsigned seen = 0;     // Seen bits
  AnsweredFile file;     // the file whose entry is being read
  bool file_has_path = false;
  bool file_has_hash = false;

  Field field_at(std::size_t depth) const {
    if (depth == 1) {
      return where[0] == "makeproject" ? Field::version : Field::none;
    }
    if (depth == 2 && where[0] == "answers") {
      const std::string& key = where[1];
      return key == "template"     ? Field::template_name
             : key == "name"       ? Field::project_name
             : key == "debugger"   ? Field::debugger
             : key == "device"     ? Field::device
             : key == "standalone" ? Field::standalone
                                   : Field::none;
    }
    if (where[0] != "files" || depth < 2 || !where[1].empty()) return Field::none;
    if (depth == 2) return Field::file;
    if (depth == 3) {
      return where[2] == "path"   ? Field::file_path
             : where[2] == "hash" ? Field::file_hash
                                  : Field::none;
    }
    return Field::none;
  }
  Field field() const { return where.empty() ? Field::none : field_at(where.size()); }

  bool fail(const std::string& message) {
    *error = message;
    return false;
  }
  std::string entry_name() const {
    return "\"files\" entry " + std::to_string(answers->files.size() + 1);
  }
  // A value the field at hand does not take.
  bool wrong_kind() {
    if (field() == Field::file) return fail(entry_name() + " is no object");
    if (where.size() >= 3 && where[0] == "files" && where[1].empty())
      return fail(entry_name() + ": \"" + where[2] + "\" has a value of the wrong kind");
    std::string place;
    for (const std::string& key : where)
      if (!key.empty()) place += (place.empty() ? "" : ".") + key;
    return fail("\"" + place + "\" has a value of the wrong kind");
  }

  // A text value for the field `at`, from a string or from its {"hex": ...}
  // form.
  bool take_text(Field at, const std::string& text) {
    switch (at) {
      case Field::version:
        answers->version = text;
        seen |= kSeenVersion;
        return true;
      case Field::template_name:
        answers->answers.template_name = text;
        seen |= kSeenTemplate;
        return true;
      case Field::project_name:
        answers->answers.project_name = text;
        seen |= kSeenName;
        return true;
      case Field::debugger:
        answers->answers.debugger = text;
        return true;
      case Field::device:
        answers->answers.device = text;
        seen |= kSeenDevice;
        return true;
      case Field::file_path:
        if (!is_safe_relative_path(text))
          return fail(entry_name() + ": the path does not stay below the project's root");
        file.path = text;
        file_has_path = true;
        return true;
      case Field::file_hash:
        if (!is_content_hash(text))
          return fail(entry_name() + ": the hash is not 16 lower-case hex digits");
        file.hash = text;
        file_has_hash = true;
        return true;
      default:
        return wrong_kind();
    }
  }

  // Any value but a string, an object or a list.
  bool scalar(bool is_null, bool is_boolean, bool flag) {
    if (!started) return fail("not an answers file: no object at the top");
    const Field at = field();
    if (at == Field::none) return true;
    if (at == Field::debugger && is_null) {
      answers->answers.debugger.clear();
      return true;
    }
    if (at == Field::standalone && is_boolean) {
      answers->answers.project_option = flag ? kProjectStandalone : kProjectInPackage;
      seen |= kSeenStandalone;
      return true;
    }
    return wrong_kind();
  }

  // nlohmann's event interface.
  bool null() { return scalar(true, false, false); }
  bool boolean(bool value) { return scalar(false, true, value); }
  bool number_integer(json::number_integer_t) { return scalar(false, false, false); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(false, false, false); }
  bool number_float(json::number_float_t, const json::string_t&) {
    return scalar(false, false, false);
  }
  bool binary(json::binary_t&) { return scalar(false, false, false); }

  bool string(json::string_t& value) {
    if (!started) return fail("not an answers file: no object at the top");
    const Field at = field();
    if (at == Field::file) return wrong_kind();
    if (at != Field::none) return take_text(at, value);
    // The bytes of a text that is not UTF-8, in the place of its string.
    if (where.size() >= 2 && where.back() == "hex") {
      const Field text_at = field_at(where.size() - 1);
      if (text_at != Field::none && text_at != Field::file) {
        std::string bytes;
        if (!bytes_of_hex(value, &bytes)) return fail("\"hex\" holds no pairs of hex digits");
        return take_text(text_at, bytes);
      }
    }
    return true;
  }

  bool start_object(std::size_t) {
    if (!started) {
      started = true;
    } else {
      const Field at = field();
      if (at == Field::standalone) return wrong_kind();
      if (at == Field::file) {
        file = AnsweredFile();
        file_has_path = file_has_hash = false;
      }
      if (where.size() == 1 && where[0] == "answers") seen |= kSeenAnswers;
      if (where.size() == 1 && where[0] == "files") return fail("\"files\" is no list");
    }
    where.emplace_back();
    return true;
  }
  bool key(json::string_t& name) {
    where.back() = name;
    return true;
  }
  bool end_object() {
    where.pop_back();
    if (field() != Field::file) return true;
    if (!file_has_path) return fail(entry_name() + ": no \"path\"");
    if (!file_has_hash) return fail(entry_name() + ": no \"hash\"");
    answers->files.push_back(std::move(file));
    return true;
  }
  bool start_array(std::size_t) {
    if (!started) return fail("not an answers file: no object at the top");
    if (!where.empty() && field() != Field::none) return wrong_kind();
    if (where.size() == 1 && where[0] == "answers") return fail("\"answers\" is no object");
    if (where.size() == 1 && where[0] == "files") seen |= kSeenFiles;
    where.emplace_back();
    return true;
  }
  bool end_array() {
    where.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception& failure) {
    // The library's text after its own tag: "parse error at line 3, column
    // 5: syntax error while parsing ...".
    std::string text = failure.what();
    const std::size_t tag_end = text.find("] ");
    return fail(tag_end == std::string::npos ? text : text.substr(tag_end + 2));
  }
};

}  // namespace

std::string answers_opening(const std::string& version, const ProjectAnswers& answers) {
  return "{\n"
         "  \"makeproject\": " +
         text_value(version) +
         ",\n"
         "  \"answers\": {\n"
         "    \"template\": " +
         text_value(answers.template_name) +
         ",\n"
         "    \"name\": " +
         text_value(answers.project_name) +
         ",\n"
         "    \"debugger\": " +
         (answers.debugger.empty() ? "null" : text_value(answers.debugger)) +
         ",\n"
         "    \"device\": " +
         text_value(answers.device) +
         ",\n"
         "    \"standalone\": " +
         (answers.project_option == kProjectStandalone ? "true" : "false") +
         "\n"
         "  },\n"
         "  \"files\": [\n";
}

std::string answers_file_line(AnswersWriter* writer, const AnsweredFile& file) {
  std::string lines;
  answers_add_file_line(writer, file.path, file.hash, &lines);
  return lines;
}

void answers_add_file_line(AnswersWriter* writer, const std::string& path, const std::string& hash,
                           std::string* lines) {
  if (!writer->held.empty()) lines->append(writer->held).append(",\n");
  writer->held.assign("    {\"path\": ");
  add_text_value(&writer->held, path);
  writer->held.append(", \"hash\": ");
  add_text_value(&writer->held, hash);
  writer->held.push_back('}');
}

std::string answers_closing(AnswersWriter* writer) {
  std::string lines = writer->held.empty() ? "" : writer->held + "\n";
  writer->held.clear();
  return lines + "  ]\n}\n";
}

bool path_below_root(const std::string& root, const std::string& path, std::string* relative) {
  std::size_t start = root.size();
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  if (!is_separator(root.back())) {
    if (path.size() <= start || !is_separator(path[start])) return false;
    ++start;
  }
  if (start >= path.size()) return false;
  *relative = path.substr(start);
  for (char& c : *relative)
    if (c == '\\') c = '/';
  return true;
}

bool parse_answers(const std::string& text, AnswersFile* answers, std::string* error) {
  *answers = AnswersFile();
  AnswersEvents events;
  events.answers = answers;
  events.error = error;
  if (!json::sax_parse(text, &events)) return false;
  for (const FieldName& row : kRequired)
    if ((events.seen & row.seen) == 0) return events.fail("no " + std::string(row.name));
  return true;
}
