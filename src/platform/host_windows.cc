// The host layer on Windows.
//
// The program's text is UTF-8; the system's is UTF-16. Every name and path
// crosses that border here and only here: the program's arguments, the
// listing, the status query, the opening of files and the command lines all
// go through the wide calls, so a name outside the machine's code page is
// read, made and printed as it is. While the program runs the console itself reads and
// writes UTF-8; its own code pages come back at the end.
//
// Command lines go to the system's own interpreter through _wsystem
// (cmd.exe /c), after the console streams have been flushed so that the
// output of both shows in order. Windows itself resolves "\" and "/", drive
// letters, "." and ".." and ignores the case of names; its commands, though,
// read a "/" as the start of a switch and fail on a path of MAX_PATH (260)
// UTF-16 units or more without saying so, which is why a typed path has its
// "/" turned into "\" and the full form of every path is measured. Files
// are opened in binary mode; the CR LF line ends are the shared text-file
// reader's and writer's business. Built with MinGW-w64 or MSVC; tested under
// Wine by tests/wine_e2e_test.cc.

// _wfopen is what both compilers share; MSVC would otherwise warn about it
// and suggest its own _wfopen_s.
#define _CRT_SECURE_NO_WARNINGS
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, which shellapi.h needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/host.h"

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

// The first console interruption caught, as a signal number; 0 for none.
volatile LONG caught_interruption = 0;

// Ctrl+C and Ctrl+Break are recorded and handled; the run ends itself at
// its next safe point. The console closing is recorded too, but the system
// ends the program when the handler returns, so the handler passes it on.
BOOL WINAPI note_console_event(DWORD event) {
  LONG number = 0;
  if (event == CTRL_C_EVENT) number = SIGINT;
  if (event == CTRL_BREAK_EVENT) number = SIGBREAK;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    number = SIGTERM;
  if (number == 0) return FALSE;
  InterlockedCompareExchange(&caught_interruption, number, 0);
  return number == SIGTERM ? FALSE : TRUE;
}

// UTF-8 to UTF-16. False for bytes that are not UTF-8: such a name cannot
// be the one typed or listed, so no call is made with a guess at it.
bool to_wide(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return false;
  wide->resize(static_cast<std::size_t>(size));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), &(*wide)[0], size) == size;
}

// UTF-16 to UTF-8. False for a name that is not valid UTF-16 (a lone
// surrogate), which no UTF-8 text could name again.
bool to_utf8(const std::wstring& wide, std::string* text) {
  text->clear();
  if (wide.empty()) return true;
  int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                 static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  text->resize(static_cast<std::size_t>(size));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                             static_cast<int>(wide.size()), &(*text)[0], size, nullptr,
                             nullptr) == size;
}

// The system's full path name of a path, in UTF-16; false when there is
// none.
bool full_wide_path(const std::string& path, std::wstring* full) {
  std::wstring wide;
  if (!to_wide(path, &wide) || wide.empty()) return false;
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  full->assign(size, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), size, &(*full)[0], nullptr);
  if (length == 0 || length >= size) return false;
  full->resize(length);
  return true;
}

// The full path with its existing part named as the file system names it:
// symbolic links and junctions followed, short 8.3 names made long, every
// name in its case on disk, as the POSIX host resolves its paths. What does
// not exist yet is kept as written. False when not even the root exists.
bool resolved_wide_path(const std::string& path, std::wstring* resolved) {
  std::wstring full;
  if (!full_wide_path(path, &full)) return false;
  std::size_t end = full.size();
  for (;;) {
    HANDLE handle = CreateFileW(full.substr(0, end).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      std::wstring named(MAX_PATH, L'\0');
      DWORD length = GetFinalPathNameByHandleW(handle, &named[0], MAX_PATH, VOLUME_NAME_DOS);
      if (length >= MAX_PATH) {
        named.assign(length, L'\0');
        length = GetFinalPathNameByHandleW(handle, &named[0], length, VOLUME_NAME_DOS);
      }
      CloseHandle(handle);
      if (length == 0 || length >= named.size()) return false;
      named.resize(length);
      // "\\?\C:\..." and "\\?\UNC\server\...": the forms every call takes.
      if (named.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        named = L"\\" + named.substr(7);
      else if (named.compare(0, 4, L"\\\\?\\") == 0)
        named = named.substr(4);
      std::wstring rest = full.substr(end);
      if (!named.empty() && named.back() == L'\\' && !rest.empty()) rest.erase(0, 1);
      *resolved = named + rest;
      return true;
    }
    // One component less; a drive's root keeps its separator.
    std::size_t cut = end == 0 ? std::wstring::npos : full.find_last_of(L"\\/", end - 1);
    if (cut == std::wstring::npos) return false;
    std::size_t shorter = cut < 3 ? cut + 1 : cut;
    if (shorter >= end) return false;
    end = shorter;
  }
}

}  // namespace

// Standard input from a pipe or a file is made unbuffered: the
// interpreter's questions read the input handle itself, and must find there
// every answer the program has not read yet. A console keeps its buffer: it
// hands over one typed line a read, so nothing of a later line is taken,
// and only a read of the whole line gets its UTF-8 whole (a read of one
// byte can take only the first byte of a character).
void host_prepare_console() {
  DWORD input_mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input_mode))
    std::setvbuf(stdin, nullptr, _IONBF, 0);
  saved_input_code_page = GetConsoleCP();
  saved_output_code_page = GetConsoleOutputCP();
  if (saved_input_code_page == 0 && saved_output_code_page == 0) return;
  std::atexit(restore_console_code_pages);
  SetConsoleCtrlHandler(restore_on_console_event, TRUE);
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
}

void host_catch_interruptions() { SetConsoleCtrlHandler(note_console_event, TRUE); }

int host_interruption() { return static_cast<int>(caught_interruption); }

// The status a console program ends with when Ctrl+C or Ctrl+Break ends it.
void host_end_by_interruption(int) {
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// A line that is not UTF-8 is not run; its status is a failure, as cmd's
// would be for a name it cannot find.
int host_run_command(const std::string& line) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::wstring wide;
  if (!to_wide(line, &wide)) return 1;
  return _wsystem(wide.c_str());
}

// Lists every entry of a folder. A folder without a single entry (the root
// of an empty drive lacks even "." and "..") is an empty listing, not a
// failure. A name that UTF-8 cannot carry is left out.
bool list_folder(const std::string& folder, std::vector<FolderEntry>* entries) {
  std::wstring pattern;
  if (!to_wide(folder + "\\*", &pattern)) return false;
  WIN32_FIND_DATAW data;
  HANDLE handle = FindFirstFileW(pattern.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    FolderEntry entry;
    if (!to_utf8(data.cFileName, &entry.name)) continue;
    entry.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entries->push_back(entry);
  } while (FindNextFileW(handle, &data));
  FindClose(handle);
  return true;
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

bool host_path_exists(const std::string& path) {
  std::wstring wide;
  return to_wide(path, &wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* host_open_file(const std::string& path, const char* mode) {
  std::wstring wide_path;
  std::wstring wide_mode;
  if (!to_wide(path, &wide_path) || !to_wide(mode, &wide_mode)) return nullptr;
  return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

unsigned long host_process_id() { return GetCurrentProcessId(); }

// CREATE_NEW fails on anything at the name, a link included, so nothing is
// written through one. A read-only target is refused, as MoveFileExW would
// refuse to replace it at the end.
std::FILE* host_create_temporary(const std::string& target, std::string* temporary) {
  std::wstring wide_target;
  std::wstring wide_temporary;
  if (!to_wide(target, &wide_target)) return nullptr;
  DWORD attributes = GetFileAttributesW(wide_target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
    return nullptr;
  *temporary = host_temporary_name(target, host_process_id());
  if (!to_wide(*temporary, &wide_temporary)) return nullptr;
  auto create = [&wide_temporary] {
    return CreateFileW(wide_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE handle = create();
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS &&
      DeleteFileW(wide_temporary.c_str()))
    handle = create();
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileW(wide_temporary.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
    DeleteFileW(wide_temporary.c_str());
  }
  return file;
}

bool host_replace_file(const std::string& temporary, const std::string& target) {
  std::wstring from;
  std::wstring to;
  return to_wide(temporary, &from) && to_wide(target, &to) &&
         MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool host_remove_file(const std::string& path) {
  std::wstring wide;
  return to_wide(path, &wide) && DeleteFileW(wide.c_str()) != 0;
}

bool host_accepts_rooted_path() { return false; }

std::string host_typed_path(const std::string& path) {
  std::string typed = path;
  for (char& c : typed)
    if (c == '/') c = '\\';
  return typed;
}

std::string host_full_path(const std::string& path) {
  std::wstring full;
  std::string text;
  if (!resolved_wide_path(path, &full) && !full_wide_path(path, &full)) return path;
  if (!to_utf8(full, &text)) return path;
  return text;
}

// Counted as the system counts: UTF-16 units of the full path, so "ł" is
// one unit though UTF-8 needs two bytes for it. A path without a full form
// is left to the calls that use it, which fail on it.
bool host_path_too_long(const std::string& path) {
  std::wstring full;
  return full_wide_path(path, &full) && full.size() >= MAX_PATH;
}
