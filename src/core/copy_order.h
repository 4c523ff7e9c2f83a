// The files an XCOPY step copied, a folder at a time in the answers file's
// order, each with the hash of its bytes (copy_order.cc).
//
// The order is the same on every host, whatever order the file system
// lists a folder in: the folders as their paths sort, component by
// component (a folder before what lies below it), and a folder's files
// sorted by name. Where the host's own copy told what it copied
// (host_copied_hashes), the files and hashes are its, and nothing is read
// again but the sources of the files an answer kept as they were; else
// (cmd.exe's copies, a copy into a root that held the folder, which went
// file by file) the source is walked and each file that the copy left at
// its target is read for its hash. The walk holds only the folders still
// to list. Tested end to end by tests/answers_e2e_test.cc and the Wine
// suite, whose two builds must list the same files in the same order.
#ifndef MAKEPROJECT_CORE_COPY_ORDER_H_
#define MAKEPROJECT_CORE_COPY_ORDER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "core/placement.h"
#include "platform/host.h"

// One file of a folder of the copy.
struct HashedFile {
  std::string name;
  std::string hash;  // of the bytes the package gave it
};

// Where a walk of the copy stands.
struct CopyOrder {
  const Step* copy = nullptr;
  std::vector<CopiedFolder> told;   // what the host's copy told, if it did
  std::vector<std::size_t> sorted;  // the told folders in their order
  std::size_t next = 0;             // the next of them
  bool listing = false;             // nothing told: the source is walked
  std::vector<std::string> pending;  // the folders still to list, the next last
};

// Begins the walk of an XCOPY step's files, with what the host told of its
// copy (nothing where it told nothing).
void begin_copy_order(const Step& copy, std::vector<CopiedFolder> told, CopyOrder* order);

// The next folder that holds files: its path below the copy's source ("" for
// the source itself, else its components joined by "\") and its files
// sorted by name. False when no folder is left.
bool next_copied_folder(CopyOrder* order, std::string* below, std::vector<HashedFile>* files);

#endif  // MAKEPROJECT_CORE_COPY_ORDER_H_
