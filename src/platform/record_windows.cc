// Undo, record and lock on Windows: a run's own folders and files made and
// removed by the wide calls (a read-only attribute cleared first, since
// Windows removes no read-only file), a backup kept as a copy, and the run
// record and the lock files held by handles shared with no writer, which
// the system closes however their holder ends. Built with MinGW-w64 or
// MSVC; tested under Wine by tests/wine_e2e_test.cc.
#include <string>

#include "platform/interruptions.h"
#include "platform/path_split.h"
#include "platform/paths.h"
#include "platform/record.h"
#include "platform/windows_host.h"

namespace {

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

}  // namespace

EntryKind host_entry_kind(const std::string& path) {
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::none;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
  return EntryKind::file;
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
    if (host_interruption() != 0) return LockStatus::interrupted;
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
    if (!wait || host_interruption() != 0) return true;
    Sleep(10);
  }
}
