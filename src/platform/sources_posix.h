// What the POSIX host's XCOPY needs of the link guard (sources_posix.cc):
// a link judged by its POSIX path, as the walk of a source lists it.
#ifndef MAKEPROJECT_PLATFORM_SOURCES_POSIX_H_
#define MAKEPROJECT_PLATFORM_SOURCES_POSIX_H_

#include <cstddef>
#include <string>

#include "platform/sources.h"

// Judges a POSIX path as host_check_source does; for a link refused, the
// number of the path's components up to and including it in *culprit.
SourceCheck check_source_path(const std::string& path, std::size_t* culprit);

#endif  // MAKEPROJECT_PLATFORM_SOURCES_POSIX_H_
