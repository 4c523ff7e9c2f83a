// The host layer on Windows.
//
// The program's text is UTF-8; the system's is UTF-16. Every name and path
// crosses that border here and only here: the program's arguments, the
// listing, the status query, the opening of files and the command lines all
// go through the wide calls, so a name outside the machine's code page is
// read, made and printed as it is. While the program runs the console
// itself reads and writes UTF-8; its own code pages come back at the end.
// The program's own reads of a console take UTF-16 and convert it, since
// the console's conversion for ReadFile cannot be relied on. Names compare
// as the file system compares them, without regard to the case of any
// letter.
//
// Command lines go to the system's own interpreter (cmd.exe /c, found as
// the C runtime's system() finds it), after the console streams have been
// flushed so that the output of both shows in order. The interpreter runs
// in a job that the system ends with the program, so that no command it
// started goes on writing after the program was killed.
//
// Windows itself resolves "\" and "/", drive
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
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/host.h"

namespace {

// What cmd says for the last error of a failed call; defined below.
std::string failure_text(DWORD error);

// The system's error of this thread's last failed file call
// (host_file_failure).
thread_local DWORD file_error = 0;

void note_file_failure(DWORD error) { file_error = error; }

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

// Every command's process, and every process it starts in turn, belongs to
// this job, which the system ends with the last handle to it: the
// program's own, which closes however the program ends (a killed task
// included). So no copy goes on once the program is gone. Null until the
// first command, and when the system makes no such job.
HANDLE volatile command_job = nullptr;

// Set by the main thread once it has undone an interrupted run.
HANDLE run_undone = nullptr;

// How long Windows lets a console program go on after its console was
// closed; the system ends it then, whatever the program is doing.
constexpr DWORD kClosingGrace = 5000;

// Ctrl+C and Ctrl+Break are recorded and handled: the running command gets
// them too and ends, and the run ends itself at its next safe point. The
// console closing is recorded too, but the system ends the program once the
// handler returns or its few seconds are over: the running command (which
// the system is closing too) is ended at once, and the handler holds the
// program until the main thread has undone the run, then passes the event
// on to the system's own handling.
BOOL WINAPI note_console_event(DWORD event) {
  LONG number = 0;
  if (event == CTRL_C_EVENT) number = SIGINT;
  if (event == CTRL_BREAK_EVENT) number = SIGBREAK;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    number = SIGTERM;
  if (number == 0) return FALSE;
  InterlockedCompareExchange(&caught_interruption, number, 0);
  if (number != SIGTERM) return TRUE;
  HANDLE job = command_job;
  if (job != nullptr) TerminateJobObject(job, STATUS_CONTROL_C_EXIT);
  if (run_undone != nullptr) WaitForSingleObject(run_undone, kClosingGrace);
  return FALSE;
}

// A job whose processes end when its last handle closes; null when the
// system cannot make one. Its handle is not inherited, so no command holds
// it open.
HANDLE make_command_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// The value of an environment variable; empty when it is not set.
std::wstring environment_value(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(name, &value[0], size);
  if (length == 0 || length >= size) return std::wstring();
  value.resize(length);
  return value;
}

// cmd.exe in the system folder; empty when the system does not name it.
std::wstring system_interpreter() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(folder, length) + L"\\cmd.exe";
}

// Starts `interpreter /c line` suspended, so that it joins the job before
// it can start anything of its own. It inherits the program's handles and
// console: its output goes where the program's goes, in order, and its
// questions read the program's input.
bool start_suspended(const std::wstring& interpreter, const std::wstring& line,
                     PROCESS_INFORMATION* process) {
  if (interpreter.empty()) return false;
  std::wstring command_line = L"\"" + interpreter + L"\" /c " + line;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  return CreateProcessW(interpreter.c_str(), &command_line[0], nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, process) != 0;
}

void clear_read_only(const std::wstring& path);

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

void host_catch_interruptions() {
  if (run_undone == nullptr) run_undone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(note_console_event, TRUE);
}

int host_interruption() { return static_cast<int>(caught_interruption); }

void host_interruption_undone() {
  if (run_undone != nullptr) SetEvent(run_undone);
}

// The status a console program ends with when Ctrl+C or Ctrl+Break ends it.
void host_end_by_interruption(int) {
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The line goes to the interpreter that the C runtime's system() would
// take: the one COMSPEC names, else cmd.exe of the system folder. It runs
// in the command job; should the system refuse it a place there, it runs
// all the same, as it would have without the job. A line that is not UTF-8
// is not run; its status is a failure, as cmd's would be for a name it
// cannot find, and so is an interpreter that cannot be started (-1, as
// system() says). An interruption recorded before the interpreter runs
// keeps it from running at all.
int host_run_command(const std::string& line) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::wstring wide;
  if (!to_wide(line, &wide)) return 1;
  PROCESS_INFORMATION process = {};
  if (!start_suspended(environment_value(L"COMSPEC"), wide, &process) &&
      !start_suspended(system_interpreter(), wide, &process))
    return -1;
  if (command_job == nullptr) command_job = make_command_job();
  if (command_job != nullptr) AssignProcessToJobObject(command_job, process.hProcess);
  if (caught_interruption != 0)
    TerminateProcess(process.hProcess, STATUS_CONTROL_C_EXIT);
  else
    ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  if (!GetExitCodeProcess(process.hProcess, &status)) status = 1;
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// Lists every entry of a folder. A folder without a single entry (the root
// of an empty drive lacks even "." and "..") is an empty listing, not a
// failure. A name that UTF-8 cannot carry is left out. XCOPY says "Access
// denied" of any source folder it cannot read.
bool list_folder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error) {
  std::wstring pattern;
  bool listed = to_wide(folder + "\\*", &pattern);
  WIN32_FIND_DATAW data;
  HANDLE handle = listed ? FindFirstFileW(pattern.c_str(), &data) : INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE) {
    listed = listed && GetLastError() == ERROR_FILE_NOT_FOUND;
  } else {
    do {
      FolderEntry entry;
      if (!to_utf8(data.cFileName, &entry.name)) continue;
      entry.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      entries->push_back(entry);
    } while (FindNextFileW(handle, &data));
    listed = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(handle);
  }
  if (!listed && error != nullptr) *error = "Access denied\n";
  return listed;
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

// GetFileAttributesW names a link itself; what a link leads to, if
// anything, is asked of a handle opened through it.
TargetKind host_target_kind(const std::string& path) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return TargetKind::none;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return TargetKind::none;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return TargetKind::other;
    BY_HANDLE_FILE_INFORMATION information;
    bool read = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!read) return TargetKind::other;
    attributes = information.dwFileAttributes;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TargetKind::folder : TargetKind::other;
}

// The C runtime keeps the system's own error of a failed open in _doserrno.
std::FILE* host_open_file(const std::string& path, const char* mode) {
  std::wstring wide_path;
  std::wstring wide_mode;
  if (!to_wide(path, &wide_path) || !to_wide(mode, &wide_mode)) {
    note_file_failure(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  _doserrno = 0;
  std::FILE* file = _wfopen(wide_path.c_str(), wide_mode.c_str());
  if (file == nullptr) note_file_failure(_doserrno != 0 ? _doserrno : ERROR_ACCESS_DENIED);
  return file;
}

unsigned long host_process_id() { return GetCurrentProcessId(); }

// CREATE_NEW fails on anything at the name, a link included, so nothing is
// written through one. A read-only target is replaced all the same: the
// replacement clears its attribute first. The new file has none.
std::FILE* host_create_temporary(const std::string& target, std::string* temporary) {
  std::wstring wide_target;
  std::wstring wide_temporary;
  *temporary = host_temporary_name(target, host_process_id());
  if (!to_wide(target, &wide_target) || !to_wide(*temporary, &wide_temporary)) {
    note_file_failure(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  DWORD attributes = GetFileAttributesW(wide_target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    note_file_failure(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto create = [&wide_temporary] {
    return CreateFileW(wide_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE handle = create();
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS &&
      DeleteFileW(wide_temporary.c_str()))
    handle = create();
  if (handle == INVALID_HANDLE_VALUE) {
    note_file_failure(GetLastError());
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    note_file_failure(ERROR_ACCESS_DENIED);
    CloseHandle(handle);
    DeleteFileW(wide_temporary.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    note_file_failure(ERROR_ACCESS_DENIED);
    _close(fd);
    DeleteFileW(wide_temporary.c_str());
  }
  return file;
}

// MoveFileExW replaces no read-only file.
bool host_replace_file(const std::string& temporary, const std::string& target) {
  std::wstring from;
  std::wstring to;
  if (to_wide(temporary, &from) && to_wide(target, &to)) {
    clear_read_only(to);
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
  }
  note_file_failure(GetLastError());
  return false;
}

std::string host_file_failure() { return failure_text(file_error); }

// A write or close of the C runtime keeps the system's error in _doserrno,
// where the system gave one; a full disk is the usual reason.
void host_note_stream_failure() {
  note_file_failure(_doserrno != 0 ? static_cast<DWORD>(_doserrno) : ERROR_DISK_FULL);
}

bool host_accepts_rooted_path() { return false; }

std::string host_typed_path(const std::string& path) {
  std::string typed = lower_case(path);
  for (char& c : typed)
    if (c == '/') c = '\\';
  return typed;
}

std::string host_shown_path(const std::string& path) { return path; }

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
bool host_has_path_limit() { return true; }

bool host_path_too_long(const std::string& path) {
  std::wstring full;
  return full_wide_path(path, &full) && full.size() >= MAX_PATH;
}

// Names on Windows are UTF-16: bytes that are not UTF-8 name nothing.
bool host_can_name(const std::string& text) {
  std::wstring wide;
  return to_wide(text, &wide);
}

// Upper case by the system's mapping without linguistic rules, which is the
// file system's casing; text that is not UTF-8, which names nothing here,
// has A to Z folded alone.
std::string host_case_folded(const std::string& text) {
  std::wstring wide;
  if (!to_wide(text, &wide) || wide.empty()) return upper_case(text);
  std::wstring upper(wide.size(), L'\0');
  int size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                           static_cast<int>(wide.size()), &upper[0], static_cast<int>(upper.size()),
                           nullptr, nullptr, 0);
  std::string folded;
  if (size != static_cast<int>(wide.size()) || !to_utf8(upper, &folded)) return upper_case(text);
  return folded;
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

bool host_folder_writable(const std::string& path, std::string* refused) {
  std::wstring folder;
  if (!full_wide_path(path, &folder)) return true;
  while (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::size_t cut = folder.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return true;
    std::size_t shorter = cut < 3 ? cut + 1 : cut;  // a drive's root keeps its separator
    if (shorter >= folder.size()) return true;
    folder.resize(shorter);
  }
  std::wstring probe_path = folder;
  if (probe_path.back() != L'\\') probe_path += L'\\';
  probe_path += L"makeproject-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE probe = CreateFileW(
      probe_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return true;
  }
  DWORD failure = GetLastError();
  if (failure != ERROR_ACCESS_DENIED && failure != ERROR_WRITE_PROTECT) return true;
  std::string text;
  if (refused != nullptr && to_utf8(folder, &text)) *refused = host_full_path(text);
  return false;
}

// The test hook's interruptions: the console's are recorded as the handler
// records them; a kill ends the process at once, as TerminateProcess does.
bool host_raise_for_test_hook(const std::string& name) {
  LONG number = 0;
  if (name == "INT") number = SIGINT;
  if (name == "TERM" || name == "HUP") number = SIGTERM;
  if (name == "KILL") TerminateProcess(GetCurrentProcess(), 1);
  if (number == 0) return false;
  InterlockedCompareExchange(&caught_interruption, number, 0);
  return true;
}

namespace {

// What cmd says for the last error of a failed call.
std::string failure_text(DWORD error) {
  if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
      error == ERROR_SHARING_VIOLATION)
    return "Access is denied.\n";
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
    return "There is not enough space on the disk.\n";
  if (error == ERROR_FILENAME_EXCED_RANGE) return "The filename or extension is too long.\n";
  if (error == ERROR_FILE_NOT_FOUND) return "The system cannot find the file specified.\n";
  return "The system cannot find the path specified.\n";
}

DWORD attributes_of(const std::string& path) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(wide.c_str());
}

bool gone(BOOL removed) {
  DWORD error = GetLastError();
  return removed || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes everything below a folder, then the folder; a link or junction
// is removed as itself, never entered.
bool remove_wide_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  bool whole = true;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      DWORD attributes = data.dwFileAttributes;
      if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      bool is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      bool is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (is_folder && !is_link)
        whole = remove_wide_tree(path) && whole;
      else if (is_folder)
        whole = gone(RemoveDirectoryW(path.c_str())) && whole;
      else
        whole = gone(DeleteFileW(path.c_str())) && whole;
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  return gone(RemoveDirectoryW(folder.c_str())) && whole;
}

// Windows deletes no read-only file and replaces none by a move; COPY and
// the backups keep a file's attributes, so what a run made or kept aside
// is read-only where its source was.
void clear_read_only(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

}  // namespace

EntryKind host_entry_kind(const std::string& path) {
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::none;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
  return EntryKind::file;
}

namespace {

// Opens an existing file for reading, the entry itself where `itself` (a
// link is not followed); INVALID_HANDLE_VALUE on failure.
HANDLE open_for_reading(const std::string& path, bool itself) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return INVALID_HANDLE_VALUE;
  DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(wide.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

// Reads up to `size` bytes, fewer only at the end of the file; false on an
// error.
bool read_fully(HANDLE file, char* buffer, DWORD size, DWORD* got) {
  *got = 0;
  while (*got < size) {
    DWORD part = 0;
    if (!ReadFile(file, buffer + *got, size - *got, &part, nullptr)) return false;
    if (part == 0) break;
    *got += part;
  }
  return true;
}

}  // namespace

bool host_same_file_contents(const std::string& file, const std::string& copy) {
  DWORD attributes = attributes_of(copy);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return false;
  HANDLE from = open_for_reading(file, false);
  HANDLE to = open_for_reading(copy, true);
  LARGE_INTEGER from_size = {}, to_size = {};
  bool same = from != INVALID_HANDLE_VALUE && to != INVALID_HANDLE_VALUE &&
              GetFileSizeEx(from, &from_size) && GetFileSizeEx(to, &to_size) &&
              from_size.QuadPart == to_size.QuadPart;
  constexpr DWORD kPiece = 1 << 16;
  std::string one(kPiece, '\0'), other(kPiece, '\0');
  while (same) {
    DWORD got = 0, other_got = 0;
    same = read_fully(from, &one[0], kPiece, &got) && read_fully(to, &other[0], kPiece, &other_got) &&
           got == other_got && std::memcmp(one.data(), other.data(), got) == 0;
    if (got == 0) break;
  }
  if (from != INVALID_HANDLE_VALUE) CloseHandle(from);
  if (to != INVALID_HANDLE_VALUE) CloseHandle(to);
  return same;
}

bool host_file_read_only(const std::string& path) {
  DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

void host_make_file_writable(const std::string& path) {
  std::wstring wide;
  if (to_wide(path, &wide)) clear_read_only(wide);
}

MakeStatus host_make_folder(const std::string& path, std::string* error) {
  std::wstring wide;
  if (!to_wide(path, &wide)) {
    *error = failure_text(ERROR_PATH_NOT_FOUND);
    return MakeStatus::failed;
  }
  if (CreateDirectoryW(wide.c_str(), nullptr)) return MakeStatus::made;
  DWORD failure = GetLastError();
  if (failure == ERROR_ALREADY_EXISTS) return MakeStatus::exists;
  *error = failure_text(failure);
  return MakeStatus::failed;
}

bool host_remove_file(const std::string& path) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return false;
  clear_read_only(wide);
  return gone(DeleteFileW(wide.c_str()));
}

bool host_remove_empty_folder(const std::string& path) {
  std::wstring wide;
  return to_wide(path, &wide) && gone(RemoveDirectoryW(wide.c_str()));
}

bool host_remove_tree(const std::string& path) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return false;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return gone(RemoveDirectoryW(wide.c_str()));
  return remove_wide_tree(wide);
}

// A copy, since the system's COPY writes into the file in place: made
// under the backup's temporary name and renamed once whole, so that a
// backup that is there is never cut short.
bool host_keep_backup(const std::string& path, const std::string& backup, std::string* error) {
  std::wstring from, to, copy;
  if (to_wide(path, &from) && to_wide(backup, &to) &&
      to_wide(host_temporary_name(backup, host_process_id()), &copy) &&
      CopyFileW(from.c_str(), copy.c_str(), FALSE) &&
      MoveFileExW(copy.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  *error = failure_text(GetLastError());
  if (!copy.empty()) {
    clear_read_only(copy);
    DeleteFileW(copy.c_str());
  }
  return false;
}

bool host_restore_backup(const std::string& backup, const std::string& path) {
  std::wstring from, to;
  if (!to_wide(backup, &from) || !to_wide(path, &to)) return false;
  clear_read_only(to);  // the backup brings the file's own attributes back
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}


// Created new, and opened by this run with no sharing but for readers: a
// run that finds it can open it for writing only once its run has ended,
// whichever way.
RecordStatus host_open_record(const std::string& path, RecordHandle* handle, std::string* contents,
                              std::string* error) {
  std::wstring wide;
  if (!to_wide(path, &wide)) {
    *error = failure_text(ERROR_PATH_NOT_FOUND);
    return RecordStatus::failed;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle->value = reinterpret_cast<long long>(file);
      return RecordStatus::created;
    }
    DWORD failure = GetLastError();
    if (failure == ERROR_SHARING_VIOLATION) return RecordStatus::held;
    if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) {
      *error = failure_text(failure);
      return RecordStatus::failed;
    }
    file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      failure = GetLastError();
      if (failure == ERROR_SHARING_VIOLATION) return RecordStatus::held;
      if (failure == ERROR_FILE_NOT_FOUND) continue;
      *error = failure_text(failure);
      return RecordStatus::failed;
    }
    contents->clear();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      contents->append(buffer, got);
    handle->value = reinterpret_cast<long long>(file);
    return RecordStatus::left_over;
  }
  *error = failure_text(ERROR_SHARING_VIOLATION);
  return RecordStatus::failed;
}

bool host_append_record(const RecordHandle& handle, const std::string& line, std::string* error) {
  HANDLE file = reinterpret_cast<HANDLE>(handle.value);
  LARGE_INTEGER end = {};
  DWORD wrote = 0;
  if (!SetFilePointerEx(file, end, nullptr, FILE_END) ||
      !WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr)) {
    *error = failure_text(GetLastError());
    return false;
  }
  if (wrote == line.size()) return true;
  *error = failure_text(ERROR_DISK_FULL);  // a short write: the disk is full
  return false;
}

// Removed through the handle itself, which goes on holding the record until
// it closes: no other run finds it free in between.
void host_close_record(const std::string&, RecordHandle* handle, bool remove) {
  if (handle->value == -1) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle->value);
  if (remove) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(file);
  handle->value = -1;
}

// --- What a run reads -----------------------------------------------------------
//
// A source is judged one component at a time from the working directory:
// where the system's full name of a component (links and junctions
// followed, as host_full_path has it) is not the folder reached so far with
// the component's name added, the component is a link, and is refused when
// its target is one of the folders the path has passed through since its
// last "..", or lies above one, or lies outside the package. Names compare
// as the file system compares them.

namespace {

// The package and what a link may do, as host_guard_sources set them.
struct SourceGuard {
  bool set = false;
  std::string package;  // its full path, links followed
  bool follow_links = false;
};
SourceGuard source_guard;

// True when the full path `inner` is `outer` or lies below it.
bool full_within(const std::string& inner, const std::string& outer) {
  std::string a = host_case_folded(inner);
  std::string b = host_case_folded(outer);
  while (b.size() > 1 && b.back() == '\\') b.pop_back();
  if (a.compare(0, b.size(), b) != 0) return false;
  return a.size() == b.size() || a[b.size()] == '\\' || b.back() == '\\';
}

// The verdict on a component that the path reaches through a link.
SourceCheck judge_link(const std::string& target, const std::vector<std::string>& passed) {
  for (const std::string& folder : passed)
    if (full_within(folder, target)) return SourceCheck::loop;
  if (source_guard.set && !source_guard.follow_links && !full_within(target, source_guard.package))
    return SourceCheck::outside;
  return SourceCheck::inside;
}

}  // namespace

void host_guard_sources(const std::string& package, bool follow_links) {
  source_guard.package = host_full_path(package);
  source_guard.follow_links = follow_links;
  source_guard.set = true;
}

SourceCheck host_check_source(const std::string& path, std::string* link) {
  std::size_t at = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  if (at < path.size() && is_separator(path[at])) ++at;
  std::string current = host_full_path(at == 0 ? "." : path.substr(0, at));
  std::vector<std::string> passed = {current};  // the folders on the way
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string component = path.substr(at, end - at);
    const std::string prefix = path.substr(0, end);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      current = host_full_path(prefix);
      passed.assign(1, current);
      continue;
    }
    std::wstring wide;
    if (!to_wide(prefix, &wide) || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES)
      return SourceCheck::inside;
    const std::string real = host_full_path(prefix);
    const std::string expected = current + (current.back() == '\\' ? "" : "\\") + component;
    if (host_case_folded(real) != host_case_folded(expected)) {
      SourceCheck verdict = judge_link(real, passed);
      if (verdict != SourceCheck::inside) {
        *link = prefix;
        return verdict;
      }
    }
    current = real;
    passed.push_back(current);
  }
  return SourceCheck::inside;
}

bool host_checks_source_trees() { return false; }

bool host_failed_copy(FailedCopy*) { return false; }

// The lock file is opened for deleting with no sharing but for readers, so
// that a second run's open fails with a sharing violation while the first
// holds it, and the system closes the handle however its holder ends. Its
// holder removes it through the handle; until that handle closes, every
// open of the file is refused as denied, so a denial where a file is there
// is tried again a few times before it counts as one that cannot be had.
LockStatus host_take_lock(const std::string& path, bool wait, RecordHandle* handle) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return LockStatus::unavailable;
  for (int denied = 0;;) {
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle->value = reinterpret_cast<long long>(file);
      return LockStatus::held;
    }
    DWORD failure = GetLastError();
    if (failure == ERROR_PATH_NOT_FOUND) return LockStatus::no_folder;
    bool held = failure == ERROR_SHARING_VIOLATION;
    bool going = failure == ERROR_ACCESS_DENIED &&
                 (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES ||
                  GetLastError() != ERROR_FILE_NOT_FOUND);
    if (!held && (!going || ++denied > 50)) return LockStatus::unavailable;
    if (held && !wait) return LockStatus::busy;
    if (caught_interruption != 0) return LockStatus::interrupted;
    Sleep(10);
  }
}

void host_release_lock(const std::string& path, RecordHandle* handle) {
  host_close_record(path, handle, true);
}

// Opened for reading with no sharing but for readers, which its holder's
// handle refuses.
bool host_lock_busy(const std::string& path, bool wait) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return false;
  for (;;) {
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return false;
    if (!wait || caught_interruption != 0) return true;
    Sleep(10);
  }
}
