// The console on Windows. While the program runs the console itself reads
// and writes UTF-8; its own code pages come back at the end. The program's
// own reads of a console take UTF-16 and convert it, since the console's
// conversion for ReadFile cannot be relied on; pipes and files are read as
// they are. The arguments are read again from the system's wide command
// line. Built with MinGW-w64 or MSVC; tested under Wine by
// tests/wine_e2e_test.cc.
#include "platform/windows_host.h"
// After windows.h, which shellapi.h needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

// The console's code pages as the program found them; 0 when it has no
// console.
UINT saved_input_code_page = 0;
UINT saved_output_code_page = 0;

void restore_console_code_pages() {
  if (saved_input_code_page != 0) SetConsoleCP(saved_input_code_page);
  if (saved_output_code_page != 0) SetConsoleOutputCP(saved_output_code_page);
}

// Ctrl+C or a closed console window end the program without its atexit
// work; the code pages are given back here, and the system's own handling
// goes on.
BOOL WINAPI restore_on_console_event(DWORD) {
  restore_console_code_pages();
  return FALSE;
}

// Standard input at a console: read in UTF-16 by ReadConsoleW, since the
// console's own conversion to UTF-8 for ReadFile hands over NUL bytes for
// letters beyond ASCII on some systems, and kept here in UTF-8 until the
// program takes it.
struct ConsoleInput {
  bool is_console = false;     // standard input is a console
  std::string bytes;           // read and converted, not yet all taken
  std::size_t offset = 0;      // first byte of bytes not yet taken
  wchar_t high_surrogate = 0;  // a pair's first half that ended a read; 0 for none
  bool at_end = false;         // the input has ended: no read waits again
};
ConsoleInput console_input;

// UTF-16 units one console read may take: a longer line comes in several.
constexpr DWORD kConsoleReadUnits = 4096;

// Reads what the console hands over next, at most one typed line, into
// console_input.bytes: each CR LF becomes LF, as the C runtime's text mode
// reads it, and a Ctrl+Z ends the input there. A pair of surrogates split
// between two reads is joined; a unit that is no character becomes U+FFFD.
// False at the end of input, which a failed read is too.
bool read_console() {
  std::wstring units(kConsoleReadUnits + 1, L'\0');
  DWORD start = 0;
  if (console_input.high_surrogate != 0) units[start++] = console_input.high_surrogate;
  console_input.high_surrogate = 0;
  DWORD count = 0;
  if (!ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), &units[start], kConsoleReadUnits, &count,
                    nullptr) ||
      count == 0)
    return false;
  units.resize(start + count);
  std::size_t ctrl_z = units.find(L'\x1a');
  bool ends = ctrl_z != std::wstring::npos;
  if (ends) units.resize(ctrl_z);
  if (!ends && IS_HIGH_SURROGATE(units.back())) {
    console_input.high_surrogate = units.back();
    units.pop_back();
  }
  std::wstring line;
  for (std::size_t i = 0; i < units.size(); ++i)
    if (!(units[i] == L'\r' && i + 1 < units.size() && units[i + 1] == L'\n')) line += units[i];
  console_input.bytes.clear();
  console_input.offset = 0;
  int size = line.empty()
                 ? 0
                 : WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size > 0) {
    console_input.bytes.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                        &console_input.bytes[0], size, nullptr, nullptr);
  }
  console_input.at_end = ends;
  return !console_input.bytes.empty() || !ends;
}

}  // namespace

// Standard input from a pipe or a file is made unbuffered: the
// interpreter's questions read the input handle itself, and must find there
// every answer the program has not read yet. A console is read by
// read_console: it hands over one typed line a read, so nothing of a later
// line is taken.
void host_prepare_console() {
  DWORD input_mode = 0;
  console_input.is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input_mode) != 0;
  if (!console_input.is_console) std::setvbuf(stdin, nullptr, _IONBF, 0);
  saved_input_code_page = GetConsoleCP();
  saved_output_code_page = GetConsoleOutputCP();
  if (saved_input_code_page == 0 && saved_output_code_page == 0) return;
  std::atexit(restore_console_code_pages);
  SetConsoleCtrlHandler(restore_on_console_event, TRUE);
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
}

// The wide command line split as the C runtime splits it for argv. Should
// the system not split it, or an argument not be UTF-16, main's own
// arguments stand.
std::vector<std::string> host_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  bool whole = wide != nullptr && count == argc;
  for (int i = 1; whole && i < count; ++i) {
    arguments.emplace_back();
    whole = to_utf8(wide[i], &arguments.back());
  }
  if (wide != nullptr) LocalFree(wide);
  if (whole) return arguments;
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

bool host_input_is_terminal() { return console_input.is_console; }

int host_read_byte() {
  if (!console_input.is_console) return std::getc(stdin);
  while (console_input.offset == console_input.bytes.size()) {
    if (console_input.at_end || !read_console()) {
      console_input.at_end = true;
      return EOF;
    }
  }
  return static_cast<unsigned char>(console_input.bytes[console_input.offset++]);
}

void host_unread_byte(int c) {
  if (!console_input.is_console) {
    std::ungetc(c, stdin);
  } else if (console_input.offset > 0) {
    console_input.bytes[--console_input.offset] = static_cast<char>(c);
  } else {
    console_input.bytes.insert(0, 1, static_cast<char>(c));
  }
}
