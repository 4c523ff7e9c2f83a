// What the Windows host's rooms share. The program's text is UTF-8; the
// system's is UTF-16. Every name and path crosses that border through
// to_wide and to_utf8, and no call is made with a guess at a name that
// does not cross. Built with MinGW-w64 or MSVC; tested under Wine by
// tests/wine_e2e_test.cc.
#include "platform/windows_host.h"

#include <string>

#include "platform/messages.h"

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

std::string failure_text(DWORD error) {
  if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
      error == ERROR_SHARING_VIOLATION)
    return message_text(Reason::access_denied);
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
    return message_text(Reason::disk_full);
  if (error == ERROR_FILENAME_EXCED_RANGE) return message_text(Reason::name_too_long);
  if (error == ERROR_FILE_NOT_FOUND) return message_text(Reason::file_not_found);
  return message_text(Reason::path_not_found);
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

void clear_read_only(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}
