// Paths and files on Windows. Windows itself resolves "\" and "/", drive
// letters, "." and ".." and ignores the case of names; its commands,
// though, read a "/" as the start of a switch and fail on a path of
// MAX_PATH (260) UTF-16 units or more without saying so, which is why a
// typed path has its "/" turned into "\" and the full form of every path
// is measured. Names compare as the file system compares them, without
// regard to the case of any letter. Files are opened in binary mode; the
// CR LF line ends are the shared text-file reader's and writer's business.
// Built with MinGW-w64 or MSVC; tested under Wine by tests/wine_e2e_test.cc.

// _wfopen is what both compilers share; MSVC would otherwise warn about it
// and suggest its own _wfopen_s.
#define _CRT_SECURE_NO_WARNINGS
#include "platform/windows_host.h"
// After windows.h.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/path_split.h"
#include "platform/paths.h"

namespace {

// The system's error of this thread's last failed file call
// (host_file_failure).
thread_local DWORD file_error = 0;

void note_file_failure(DWORD error) { file_error = error; }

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

namespace {

// Opens an existing file for reading, the entry itself where `itself` (a
// link is not followed); INVALID_HANDLE_VALUE on failure.
HANDLE open_for_reading(const std::string& path, bool itself) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return INVALID_HANDLE_VALUE;
  DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(wide.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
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
}  // namespace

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
  if (!listed && error != nullptr) *error = message_text(Reason::xcopy_access_denied);
  return listed;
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
std::FILE* host_create_temporary(const std::string& target, std::string* temporary,
                                 const std::string& /*mode_source*/) {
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

bool host_remove_file(const std::string& path) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return false;
  clear_read_only(wide);
  return gone(DeleteFileW(wide.c_str()));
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
    same = read_fully(from, &one[0], kPiece, &got) &&
           read_fully(to, &other[0], kPiece, &other_got) && got == other_got &&
           std::memcmp(one.data(), other.data(), got) == 0;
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

bool host_copy_keeps_read_only() { return true; }
