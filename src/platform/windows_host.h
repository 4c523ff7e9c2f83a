// What the Windows host layer keeps to itself, declared for its own rooms
// (windows_host.cc): the crossing between the program's UTF-8 and the
// system's UTF-16, the texts of cmd's failures, and the file attributes
// that several rooms read or clear.
#ifndef MAKEPROJECT_PLATFORM_WINDOWS_HOST_H_
#define MAKEPROJECT_PLATFORM_WINDOWS_HOST_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

// UTF-8 to UTF-16. False for bytes that are not UTF-8: such a name cannot
// be the one typed or listed, so no call is made with a guess at it.
bool to_wide(const std::string& text, std::wstring* wide);

// UTF-16 to UTF-8. False for a name that is not valid UTF-16 (a lone
// surrogate), which no UTF-8 text could name again.
bool to_utf8(const std::wstring& wide, std::string* text);

// What cmd says for the last error of a failed call.
std::string failure_text(DWORD error);

// The attributes of what is at a path, the entry itself (a link's own);
// INVALID_FILE_ATTRIBUTES where there is nothing, or no UTF-16 name for it.
DWORD attributes_of(const std::string& path);

// Windows deletes no read-only file and replaces none by a move; COPY and
// the backups keep a file's attributes, so what a run made or kept aside
// is read-only where its source was.
void clear_read_only(const std::wstring& path);

// True when a removal succeeded, or found nothing to remove.
bool gone(BOOL removed);

#endif  // MAKEPROJECT_PLATFORM_WINDOWS_HOST_H_
