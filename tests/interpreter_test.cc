// The POSIX host's own MD, COPY and XCOPY, run on a real scratch disk:
// what each prints on standard output and standard error, what it asks and
// how the answers (read from standard input) are taken, its status, and
// what ends up on disk. Also the mapping of Windows paths onto the file
// system, matching the existing names of a relative path without regard to
// letter case and those of an absolute one exactly. Copies are
// whole or absent: a full disk (a file-size limit, and a small tmpfs where
// the tests run as root), a source that vanishes or is no file, a link at
// the target, an interruption and an unattended run each leave a target
// that is what it was or complete, and never a temporary file. What marks
// the whole process (an interruption, the unattended console) runs in a
// child process of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/placement.h"
#include "platform/content_hash.h"
#include "platform/copy_pool_posix.h"
#include "platform/host.h"
#include "platform/interpreter_posix.h"
#include "platform/posix_host.h"
#include "platform/sources_posix.h"
#include "test_support.h"

namespace {

// Every entry below the working directory, '/'-separated: a file with its
// bytes, a folder as "name/", anything else (a named pipe, a link to
// nothing) as "<not a file>", unread.
std::map<std::string, std::string> tree() {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    std::string name = entry.path().lexically_relative(".").generic_string();
    if (entry.is_directory())
      entries[name + "/"] = "";
    else if (entry.is_regular_file())
      entries[name] = read_file(entry.path());
    else
      entries[name] = "<not a file>";
  }
  return entries;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::string unread;  // what the command left of its input
};

const std::string kCopied = "        1 file(s) copied.\n";
const std::string kNotCopied = "        0 file(s) copied.\n";

// Every case runs with one copying thread (MAKEPROJECT_COPY_THREADS=1), with
// the default pool (which copies trees this small with one thread) and with
// a pool of four, and must print, return and leave the same. No wait of the
// pool may end by its timeout for nothing: that is a lost wake-up.
class InterpreterTest : public ::testing::TestWithParam<const char*> {
 protected:
  InterpreterTest() {
    const char* saved = std::getenv("MAKEPROJECT_COPY_THREADS");
    if (saved != nullptr) saved_threads_ = saved;
    if (*GetParam() != '\0')
      setenv("MAKEPROJECT_COPY_THREADS", GetParam(), 1);
    else
      unsetenv("MAKEPROJECT_COPY_THREADS");
  }
  void TearDown() override {
    EXPECT_EQ(copy_pool_lost_wakeups(), lost_wakeups_)
        << "a wait of the copy pool was ended by its timeout, though no interruption came";
  }
  ~InterpreterTest() override {
    if (saved_threads_.empty())
      unsetenv("MAKEPROJECT_COPY_THREADS");
    else
      setenv("MAKEPROJECT_COPY_THREADS", saved_threads_.c_str(), 1);
  }

  // Runs one command line with `input` as the whole of standard input.
  Outcome run(const std::string& line, const std::string& input = "") {
    fs::path file = inputs_.path() / ("in" + std::to_string(++runs_));
    std::ofstream(file, std::ios::binary) << input;
    Outcome result{-1, "", "", ""};
    if (std::freopen(file.c_str(), "rb", stdin) == nullptr) {
      ADD_FAILURE() << "cannot reopen standard input";
      return result;
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.status = interpret_command(line);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    for (int c = std::getchar(); c != EOF; c = std::getchar())
      result.unread.push_back(static_cast<char>(c));
    return result;
  }

  fs::path at(const std::string& relative) const { return work_.path() / relative; }

  std::string saved_threads_;  // MAKEPROJECT_COPY_THREADS before the case
  ScratchFolder work_;         // the working directory
  ScratchFolder inputs_;       // standard input of each run, kept out of the way
  // The pool's lost wake-ups before the case.
  std::size_t lost_wakeups_ = copy_pool_lost_wakeups();
  InFolder in_{work_.path()};
  int runs_ = 0;
};

std::string mode_name(const ::testing::TestParamInfo<const char*>& info) {
  return *info.param != '\0' ? std::string("Threads") + info.param : "DefaultPool";
}

// A command run in a child process, with its standard input a pipe that
// stays open: once `prompt` shows on its standard output, `meanwhile` is
// done, `answer` written and `signal` sent (each when given). The child
// records interruptions as a run does.
struct ChildCommand {
  std::string line;
  bool unattended = false;   // set_unattended first
  bool interrupted = false;  // an interruption recorded before the command
  std::string prompt;        // empty: act at once
  std::function<void()> meanwhile;
  std::string answer;
  int signal = 0;
};

struct ChildOutcome {
  int status = -1;  // its exit status; -1 when it did not exit
  std::string out;
  std::string err;
  bool ended = false;  // false: still running after the timeout, then killed
};

bool take(int fd, std::string* text) {
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) text->append(buffer, static_cast<std::size_t>(got));
  return got > 0;
}

ChildOutcome run_in_child(const ChildCommand& command) {
  ChildOutcome outcome;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "no pipes";
    return outcome;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::clearerr(stdin);
    if (command.unattended) set_unattended();
    host_catch_interruptions();
    if (command.interrupted) raise(SIGINT);
    int status = interpret_command(command.line);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  auto start = std::chrono::steady_clock::now();
  auto acted = start;
  bool acting = true, out_open = true, err_open = true;
  while (out_open || err_open) {
    auto now = std::chrono::steady_clock::now();
    if (now - start > std::chrono::seconds(20)) break;
    if (acting && outcome.out.find(command.prompt) != std::string::npos) {
      if (command.meanwhile) command.meanwhile();
      if (!command.answer.empty() && write(in[1], command.answer.data(), command.answer.size()) < 0)
        ADD_FAILURE() << "the answer was not written";
      if (command.signal != 0) kill(pid, command.signal);
      acting = false;
      acted = now;
    } else if (!acting && command.signal != 0 && now - acted > std::chrono::seconds(1)) {
      // Sent again, should the first have come just before the read began.
      kill(pid, command.signal);
      acted = now;
    }
    pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (poll(fds, 2, 50) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) out_open = take(out[0], &outcome.out);
    if (fds[1].revents != 0) err_open = take(err[0], &outcome.err);
  }
  outcome.ended = !out_open && !err_open;
  if (!outcome.ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  for (int fd : {in[1], out[0], err[0]}) close(fd);
  return outcome;
}

// A small tmpfs mounted on a folder until the end of the scope. Empty
// reason() when it is mounted.
class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, const std::string& size) : folder_(folder) {
    fs::create_directories(folder);
    if (geteuid() != 0) {
      reason_ = "a tmpfs is mounted only as root";
    } else if (mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      reason_ = std::string("tmpfs not mounted: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (reason_.empty()) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  const std::string& reason() const { return reason_; }

 private:
  fs::path folder_;
  std::string reason_;
};

// True when a name below the working directory is a temporary file.
bool has_temporary_file(const std::map<std::string, std::string>& entries) {
  for (const auto& entry : entries)
    if (entry.first.find(".mp-") != std::string::npos) return true;
  return false;
}

// What host_failed_copy tells, as one line: "<source> -> <target>", and a
// link's verdict.
std::string failed_copy() {
  FailedCopy failed;
  if (!host_failed_copy(&failed)) return "(nothing told)";
  const char* const verdicts[] = {"", " (a link outside)", " (a link loop)"};
  return failed.source + " -> " + failed.target + verdicts[static_cast<int>(failed.link)];
}

// --- MD ---------------------------------------------------------------------

TEST_P(InterpreterTest, MdMakesEveryMissingFolder) {
  Outcome made = run("MD new\\nested\\folder");
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");
  EXPECT_TRUE(fs::is_directory(at("new/nested/folder")));

  Outcome again = run("md NEW\\Nested\\folder");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "A subdirectory or file NEW\\Nested\\folder already exists.\n");

  Outcome quoted = run("MD \"my dir\\a b\"");
  EXPECT_EQ(quoted.status, 0);
  EXPECT_TRUE(fs::is_directory(at("my dir/a b")));
}

TEST_P(InterpreterTest, MdOverAFileFails) {
  write_file(at("file"), "x");
  Outcome existing = run("MD file");
  EXPECT_EQ(existing.status, 1);
  EXPECT_EQ(existing.err, "A subdirectory or file file already exists.\n");

  Outcome below = run("MD file\\sub");
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(below.out, "");
  EXPECT_EQ(below.err, "The system cannot find the path specified.\n");
  EXPECT_EQ(read_file(at("file")), "x");

  // A link to nothing exists too, and is not followed.
  fs::create_symlink(at("nowhere"), at("dangling"));
  Outcome link = run("MD dangling");
  EXPECT_EQ(link.status, 1);
  EXPECT_EQ(link.err, "A subdirectory or file dangling already exists.\n");
  EXPECT_FALSE(fs::exists(at("nowhere")));
}

TEST_P(InterpreterTest, MdTakesAPosixAbsolutePath) {
  std::string absolute = (work_.path() / "abs" / "made").string();
  Outcome made = run("MD " + quote_argument(absolute));
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(fs::is_directory(at("abs/made")));
}

// --- COPY -------------------------------------------------------------------

TEST_P(InterpreterTest, CopyIntoAFolderAndToAFilePath) {
  write_file(at("src.txt"), "bytes\r\n\x1a");
  fs::create_directory(at("Dest"));

  Outcome into = run("COPY src.txt dest /-Y");
  EXPECT_EQ(into.status, 0);
  EXPECT_EQ(into.out, kCopied);
  EXPECT_EQ(into.err, "");
  EXPECT_EQ(read_file(at("Dest/src.txt")), "bytes\r\n\x1a");

  Outcome to_file = run("COPY SRC.TXT dest\\renamed.txt");
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, kCopied);
  EXPECT_EQ(read_file(at("Dest/renamed.txt")), "bytes\r\n\x1a");

  // A POSIX absolute path is an argument, not a switch.
  std::string absolute = (work_.path() / "Dest" / "abs.txt").string();
  Outcome posix = run("COPY src.txt " + quote_argument(absolute) + " /Y");
  EXPECT_EQ(posix.status, 0) << posix.err;
  EXPECT_EQ(read_file(at("Dest/abs.txt")), "bytes\r\n\x1a");
}

// Also the bits the umask would take away, and over a target that had
// others; the owner's write bit is added, so that a copy of a read-only
// file is the user's to change. XCOPY alike, into a new folder and into
// one that holds the file.
TEST_P(InterpreterTest, CopyKeepsPermissionBitsAndAddsTheOwnersWrite) {
  write_file(at("over.sh"), "old");
  fs::permissions(at("over.sh"), fs::perms(0600));
  for (unsigned mode : {0754u, 0666u, 0777u, 0600u, 0444u, 0555u}) {
    SCOPED_TRACE(mode);
    const fs::perms expected = fs::perms(mode) | fs::perms::owner_write;
    std::string name = "tool" + std::to_string(mode) + ".sh";
    write_file(at(name), "#!/bin/sh\n");
    fs::permissions(at(name), fs::perms(mode));
    EXPECT_EQ(run("COPY " + name + " copied.sh").status, 0);
    EXPECT_EQ(fs::status(at("copied.sh")).permissions(), expected);
    EXPECT_EQ(run("COPY " + name + " over.sh /Y").status, 0);
    EXPECT_EQ(fs::status(at("over.sh")).permissions(), expected);
    fs::remove(at("copied.sh"));
    fs::create_directory(at("tool"));
    fs::rename(at(name), at("tool/" + name));
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(run("XCOPY tool\\*.* made\\ /S /Y").status, 0);
      EXPECT_EQ(fs::status(at("made/" + name)).permissions(), expected) << "again " << again;
    }
    fs::remove_all(at("tool"));
    fs::remove_all(at("made"));
  }
  EXPECT_EQ(read_file(at("over.sh")), "#!/bin/sh\n");
}

// A link at the target is replaced by the copy, never written through.
TEST_P(InterpreterTest, CopyReplacesALinkAtTheTarget) {
  write_file(at("src.txt"), "new");
  write_file(at("outside.txt"), "outside");
  fs::create_symlink(at("outside.txt"), at("link.txt"));
  fs::create_symlink(at("nowhere.txt"), at("dangling.txt"));
  for (const char* name : {"link.txt", "dangling.txt"}) {
    Outcome copy = run(std::string("COPY src.txt ") + name + " /Y");
    EXPECT_EQ(copy.status, 0) << name;
    EXPECT_EQ(copy.out, kCopied) << name;
    EXPECT_EQ(fs::symlink_status(at(name)).type(), fs::file_type::regular) << name;
  }
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"dangling.txt", "new"},
                                                        {"link.txt", "new"},
                                                        {"outside.txt", "outside"},
                                                        {"src.txt", "new"}}));
}

// A named pipe is no file: it is never opened to wait for a writer.
TEST_P(InterpreterTest, ANamedPipeIsNoSource) {
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
  Outcome copy = run("COPY pipe copied /Y");
  EXPECT_EQ(copy.status, 1);
  EXPECT_EQ(copy.err, "The system cannot find the file specified.\n");
  EXPECT_EQ(copy.out, kNotCopied);

  write_file(at("s/a.txt"), "a");
  ASSERT_EQ(mkfifo(at("s/pipe").c_str(), 0644), 0);
  Outcome xcopy = run("XCOPY s\\*.* d\\ /Y");
  EXPECT_EQ(xcopy.status, 0);
  EXPECT_EQ(xcopy.out, "s\\a.txt\n1 File(s) copied\n");
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"d/", ""},
                                                        {"d/a.txt", "a"},
                                                        {"pipe", "<not a file>"},
                                                        {"s/", ""},
                                                        {"s/a.txt", "a"},
                                                        {"s/pipe", "<not a file>"}}));
  // The host's own opening refuses it at once, as it refuses a folder.
  struct stat info;
  errno = 0;
  EXPECT_EQ(open_regular_file(AT_FDCWD, "pipe", &info), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(host_open_file("pipe", "rb"), nullptr);
  EXPECT_EQ(host_open_file("s", "rb"), nullptr);
  std::FILE* file = host_open_file("S\\A.TXT", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fgetc(file), 'a');
  std::fclose(file);
}

TEST_P(InterpreterTest, CopyOfAMissingSource) {
  Outcome missing = run("COPY missing.txt somewhere.txt /-Y");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "The system cannot find the file specified.\n");
  EXPECT_EQ(missing.out, kNotCopied);
  EXPECT_FALSE(fs::exists(at("somewhere.txt")));
}

TEST_P(InterpreterTest, CopyOntoItself) {
  write_file(at("Self.txt"), "self");
  for (const char* line :
       {"COPY Self.txt Self.txt /Y", "COPY self.txt SELF.TXT", "COPY Self.txt ."}) {
    Outcome self = run(line);
    EXPECT_EQ(self.status, 1) << line;
    EXPECT_EQ(self.err, "The file cannot be copied onto itself.\n") << line;
    EXPECT_EQ(self.out, kNotCopied) << line;
    EXPECT_EQ(read_file(at("Self.txt")), "self") << line;
  }
}

struct OverwriteCase {
  std::string line;
  std::string input;
  std::string out;  // what the run prints, the question included
  bool overwritten;
  std::string unread;  // what the answers leave of the input
};

std::vector<OverwriteCase> overwrite_cases() {
  const std::string ask = "Overwrite old\\new.txt? (Yes/No/All): ";
  return {
      {"COPY new.txt old /Y", "y\n", kCopied, true, "y\n"},
      {"COPY new.txt old /-Y", "y\n", ask + kCopied, true, "\n"},
      {"COPY new.txt old /-Y", "Yes please\n", ask + kCopied, true, " please\n"},
      {"COPY new.txt old /-Y", "n\n", ask + kNotCopied, false, "\n"},
      {"COPY new.txt old /-Y", "all\n", ask + kCopied, true, "\n"},
      {"COPY new.txt old /-Y", "maybe\ny\n", ask + ask + kCopied, true, "\n"},
      {"COPY new.txt old /-Y", "", ask + kNotCopied, false, ""},   // end of input: No
      {"COPY new.txt old", "N\n", ask + kNotCopied, false, "\n"},  // asks by default
      {"COPY new.txt old\\new.txt /-Y", "A\n", ask + kCopied, true, "\n"},
  };
}

TEST_P(InterpreterTest, CopyOverAnExistingFile) {
  write_file(at("new.txt"), "new");
  for (const OverwriteCase& row : overwrite_cases()) {
    write_file(at("old/new.txt"), "old");
    Outcome copy = run(row.line, row.input);
    std::string what = row.line + " answered '" + row.input + "'";
    EXPECT_EQ(copy.status, 0) << what;
    EXPECT_EQ(copy.out, row.out) << what;
    EXPECT_EQ(copy.err, "") << what;
    EXPECT_EQ(read_file(at("old/new.txt")), row.overwritten ? "new" : "old") << what;
    EXPECT_EQ(copy.unread, row.unread) << what;
  }
}

TEST_P(InterpreterTest, CopyWithQuotedArguments) {
  write_file(at("my src/f.txt"), "f");
  fs::create_directory(at("my dest"));
  Outcome copy = run("COPY \"my src\\f.txt\" \"my dest\"\\ /-Y");
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.out, kCopied);
  EXPECT_EQ(read_file(at("my dest/f.txt")), "f");
}

// --- XCOPY ------------------------------------------------------------------

class XcopyTest : public InterpreterTest {
 protected:
  void SetUp() override {
    // One file at each level, so the order of the output is fixed.
    write_file(at("s/a.txt"), "a");
    write_file(at("s/sub/b.txt"), "b");
    write_file(at("s/sub/deep/c.txt"), "c");
    fs::create_directories(at("s/empty"));
    fs::create_directories(at("s/hollow/empty"));
  }
};

TEST_P(XcopyTest, TopLevelOnlyWithoutS) {
  Outcome copy = run("XCOPY s\\*.* d\\ /Y");
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(copy.out, "s\\a.txt\n1 File(s) copied\n");
  EXPECT_EQ(copy.err, "");
  EXPECT_EQ(read_file(at("d/a.txt")), "a");
  EXPECT_FALSE(fs::exists(at("d/sub")));
}

TEST_P(XcopyTest, WithSubfoldersButNotEmptyOnes) {
  Outcome copy = run("xcopy S\\*.* d\\ /s /y");
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(copy.out, "S\\a.txt\nS\\sub\\b.txt\nS\\sub\\deep\\c.txt\n3 File(s) copied\n");
  EXPECT_EQ(copy.err, "");
  std::map<std::string, std::string> made;
  for (const auto& [name, bytes] : tree())
    if (name.rfind("d/", 0) == 0) made[name] = bytes;
  EXPECT_EQ(made, (std::map<std::string, std::string>{{"d/", ""},
                                                      {"d/a.txt", "a"},
                                                      {"d/sub/", ""},
                                                      {"d/sub/b.txt", "b"},
                                                      {"d/sub/deep/", ""},
                                                      {"d/sub/deep/c.txt", "c"}}));
}

TEST_P(XcopyTest, ManyFilesInListingOrder) {
  for (int i = 0; i < 12; ++i) write_file(at("m/f" + std::to_string(i)), std::to_string(i));
  Outcome copy = run("XCOPY m\\*.* d\\ /S /Y");
  EXPECT_EQ(copy.status, 0);
  std::vector<std::string> printed, expected;
  std::istringstream lines(copy.out);
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  ASSERT_EQ(printed.size(), 13u);
  EXPECT_EQ(printed.back(), "12 File(s) copied");
  printed.pop_back();
  std::sort(printed.begin(), printed.end());
  for (int i = 0; i < 12; ++i) expected.push_back("m\\f" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(printed, expected);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(read_file(at("d/f" + std::to_string(i))), std::to_string(i));
}

TEST_P(XcopyTest, MissingSourceFolder) {
  Outcome copy = run("XCOPY nothing\\*.* d\\ /S /Y");
  EXPECT_EQ(copy.status, 4);
  EXPECT_EQ(copy.err, "File not found - *.*\n");
  EXPECT_FALSE(fs::exists(at("d")));
}

TEST_P(XcopyTest, CyclicCopyIsRefused) {
  auto before = tree();
  for (const char* line : {"XCOPY s\\*.* s\\inner\\ /S /Y", "XCOPY s\\*.* S\\Sub\\New /S /-Y"}) {
    Outcome copy = run(line);
    EXPECT_EQ(copy.status, 4) << line;
    EXPECT_EQ(copy.err, "Cannot perform a cyclic copy\n") << line;
    EXPECT_EQ(tree(), before) << line;
  }
  // Without /S the top-level files may go to a folder inside the source.
  Outcome flat = run("XCOPY s\\*.* s\\inner\\ /Y");
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(read_file(at("s/inner/a.txt")), "a");
}

TEST_P(XcopyTest, OntoItself) {
  Outcome copy = run("XCOPY s\\*.* S /Y");
  EXPECT_EQ(copy.status, 4);
  EXPECT_EQ(copy.err, "File cannot be copied onto itself\n");
  EXPECT_EQ(read_file(at("s/a.txt")), "a");
}

struct XcopyAnswerCase {
  const char* line;
  const char* input;
  const char* out;
  const char* a;  // d/a.txt afterwards
  const char* b;  // d/sub/b.txt afterwards
};

const XcopyAnswerCase kXcopyAnswerCases[] = {
    {"XCOPY s\\*.* d\\ /S /Y", "",
     "s\\a.txt\ns\\sub\\b.txt\ns\\sub\\deep\\c.txt\n3 File(s) copied\n", "a", "b"},
    {"XCOPY s\\*.* d\\ /S /-Y", "n\nall\n",
     "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? "
     "s\\sub\\b.txt\nOverwrite d\\sub\\b.txt (Yes/No/All)? "
     "s\\sub\\deep\\c.txt\n2 File(s) copied\n",
     "old a", "b"},
    // All stands for the rest of the command: the second file is not asked.
    {"XCOPY s\\*.* d\\ /S /-Y", "All\n",
     "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? "
     "s\\sub\\b.txt\ns\\sub\\deep\\c.txt\n3 File(s) copied\n",
     "a", "b"},
    {"XCOPY s\\*.* d\\ /S", "y\nx\nN\n",
     "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? "
     "s\\sub\\b.txt\nOverwrite d\\sub\\b.txt (Yes/No/All)? Overwrite d\\sub\\b.txt (Yes/No/All)? "
     "s\\sub\\deep\\c.txt\n2 File(s) copied\n",
     "a", "old b"},
    // At the end of input nothing is overwritten.
    {"XCOPY s\\*.* d\\ /S /-Y", "",
     "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? "
     "s\\sub\\b.txt\nOverwrite d\\sub\\b.txt (Yes/No/All)? "
     "s\\sub\\deep\\c.txt\n1 File(s) copied\n",
     "old a", "old b"},
};

TEST_P(XcopyTest, ExistingFilesAndTheAnswers) {
  for (const XcopyAnswerCase& row : kXcopyAnswerCases) {
    fs::remove_all(at("d"));
    write_file(at("d/a.txt"), "old a");
    write_file(at("d/sub/b.txt"), "old b");
    Outcome copy = run(row.line, row.input);
    std::string what = std::string(row.line) + " answered '" + row.input + "'";
    EXPECT_EQ(copy.status, 0) << what;
    EXPECT_EQ(copy.out, row.out) << what;
    EXPECT_EQ(copy.err, "") << what;
    EXPECT_EQ(read_file(at("d/a.txt")), row.a) << what;
    EXPECT_EQ(read_file(at("d/sub/b.txt")), row.b) << what;
    EXPECT_EQ(read_file(at("d/sub/deep/c.txt")), "c") << what;
  }
}

// What host_copied_hashes tells of a copy, as the lines its printed names
// and the source's bytes say it must be: each folder's files in the order
// printed, with their hashes, and "-" for a file kept as it was.
std::string hashes_told() {
  std::vector<CopiedFolder> folders;
  if (!host_copied_hashes(&folders)) return "(none)";
  std::string told;
  for (const CopiedFolder& folder : folders) {
    told += "[" + folder.below + "] " + replace_all(folder.names, std::string(1, '\0'), " ") + "\n";
    for (std::size_t k = 0; k < folder.hashes.size(); ++k)
      told += "  " + (folder.copied[k] ? content_hash_text(folder.hashes[k]) : "-") + "\n";
  }
  return told;
}

std::string hashes_expected(const std::string& out, const std::string& source,
                            const std::set<std::string>& kept = {}) {
  std::vector<std::pair<std::string, std::vector<std::string>>> folders;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t asked = line.rfind("(Yes/No/All)? ");
    if (asked != std::string::npos) line.erase(0, asked + 14);
    std::size_t name_at = line.rfind('\\');
    if (line.rfind(source + "\\", 0) != 0 || name_at == std::string::npos) continue;
    std::string below =
        name_at > source.size() ? line.substr(source.size() + 1, name_at - source.size() - 1) : "";
    if (folders.empty() || folders.back().first != below) folders.push_back({below, {}});
    folders.back().second.push_back(line.substr(name_at + 1));
  }
  std::string told;
  for (const auto& [below, names] : folders) {
    std::string joined;
    for (const std::string& name : names) joined += name + " ";
    told += "[" + below + "] " + joined + "\n";
    for (const std::string& name : names) {
      const std::string file = source + "/" + (below.empty() ? "" : below + "/") + name;
      std::string relative = file;
      std::replace(relative.begin(), relative.end(), '\\', '/');
      told += "  " + (kept.count(relative) ? "-" : content_hash_of(read_file(relative))) + "\n";
    }
  }
  return told;
}

// The copies hash what they copy as it passes: a new tree (by the pool's
// workers, with a pool), files asked about (one kept), a file of many reads,
// and COPY's one file.
TEST_P(XcopyTest, HandsBackTheHashOfEachFileItCopied) {
  for (int i = 0; i < 40; ++i) write_file(at("s/many/f" + std::to_string(i)), std::string(i, 'x'));
  write_file(at("s/sub/large.bin"), std::string((3 << 20) + 5, 'L'));
  Outcome fresh = run("XCOPY s\\*.* d\\ /S /Y");
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(hashes_told(), hashes_expected(fresh.out, "s"));

  Outcome asked = run("XCOPY s\\*.* d\\ /S /-Y", "n\nall\n");
  ASSERT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(hashes_told(), hashes_expected(asked.out, "s", {"s/a.txt"}));

  Outcome copy = run("COPY s\\sub\\b.txt e.txt");
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(hashes_told(), "[] b.txt \n  " + content_hash_of("b") + "\n");
  // A command that copies nothing tells nothing.
  run("MD x");
  EXPECT_EQ(hashes_told(), "(none)");
}

TEST_P(XcopyTest, QuotedArgumentsWithBlanks) {
  write_file(at("my src/f.txt"), "f");
  write_file(at("my src/in ner/g.txt"), "g");
  Outcome copy = run("XCOPY \"my src\\*.*\" \"my dest\"\\ /S /Y");
  EXPECT_EQ(copy.status, 0) << copy.err;
  std::string out = copy.out;
  EXPECT_TRUE(out == "my src\\f.txt\nmy src\\in ner\\g.txt\n2 File(s) copied\n") << out;
  EXPECT_EQ(read_file(at("my dest/f.txt")), "f");
  EXPECT_EQ(read_file(at("my dest/in ner/g.txt")), "g");
}

TEST_P(XcopyTest, PosixAbsoluteDestination) {
  std::string absolute = (work_.path() / "abs").string();
  Outcome copy = run("XCOPY s\\*.* " + quote_argument(absolute + "/") + " /S /Y");
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(read_file(at("abs/sub/deep/c.txt")), "c");
}

// --- Failures and interruptions leave the targets whole ---------------------

// A disk that fills during a copy: Windows' words, the failure's status, the
// target as it was and no temporary file. `disk` is the destination's folder.
struct FullDiskCase {
  const char* line;  // "%d" stands for the destination folder
  int status;
  const char* out;
  const char* err;
};

const FullDiskCase kFullDiskCases[] = {
    {"COPY s\\sub\\big.bin %d\\old.bin /Y", 1, "        0 file(s) copied.\n",
     "There is not enough space on the disk.\n"},
    {"COPY s\\sub\\big.bin %d", 1, "        0 file(s) copied.\n",
     "There is not enough space on the disk.\n"},
    {"XCOPY s\\*.* %d\\ /S /Y", 5, "s\\a.txt\ns\\sub\\big.bin\n1 File(s) copied\n",
     "Insufficient disk space\n"},
};

void expect_full_disk(const std::string& disk,
                      const std::function<Outcome(const std::string&)>& run) {
  for (const FullDiskCase& row : kFullDiskCases) {
    std::string line = row.line;
    line.replace(line.find("%d"), 2, disk);
    write_file(fs::path(disk) / "old.bin", "old");
    fs::remove_all(fs::path(disk) / "sub");
    fs::remove(fs::path(disk) / "a.txt");
    fs::remove(fs::path(disk) / "big.bin");
    Outcome copy = run(line);
    EXPECT_EQ(copy.status, row.status) << line;
    EXPECT_EQ(copy.out, row.out) << line;
    EXPECT_EQ(copy.err, row.err) << line;
    std::map<std::string, std::string> left;
    for (const auto& [name, bytes] : tree())
      if (name.rfind(disk + "/", 0) == 0 && name.size() > disk.size() + 1)
        left[name.substr(disk.size() + 1)] = bytes;
    std::map<std::string, std::string> expected = {{"old.bin", "old"}};
    if (row.status == 5) expected.insert({{"a.txt", "a"}, {"sub/", ""}});
    EXPECT_EQ(left, expected) << line;
  }
}

class FullDiskTest : public InterpreterTest {
 protected:
  void SetUp() override {
    write_file(at("s/a.txt"), "a");
    write_file(at("s/sub/big.bin"), std::string(256 << 10, 'b'));
  }
};

TEST_P(FullDiskTest, AFileSizeLimit) {
  fs::create_directories(at("disk"));
  expect_full_disk("disk", [this](const std::string& line) {
    // Above what the captured output needs, below the large file.
    FileSizeLimit full(16 << 10);
    EXPECT_TRUE(full.ok());
    return run(line);
  });
}

TEST_P(FullDiskTest, ASmallTmpfs) {
  SmallDisk disk(at("disk"), "64k");
  if (!disk.reason().empty()) GTEST_SKIP() << disk.reason();
  expect_full_disk("disk", [this](const std::string& line) { return run(line); });
}

// A source removed while the question waits: Windows' words for a missing
// file, and the target as it was.
TEST_P(XcopyTest, ASourceThatVanishes) {
  write_file(at("d/a.txt"), "old a");
  ChildCommand xcopy;
  xcopy.line = "XCOPY s\\*.* d\\ /S /-Y";
  xcopy.prompt = "(Yes/No/All)? ";
  xcopy.meanwhile = [this] { fs::remove(at("s/sub/b.txt")); };
  xcopy.answer = "y\n";
  ChildOutcome vanished = run_in_child(xcopy);
  EXPECT_TRUE(vanished.ended);
  EXPECT_EQ(vanished.status, 4);
  EXPECT_EQ(vanished.out,
            "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? s\\sub\\b.txt\n1 File(s) copied\n");
  EXPECT_EQ(vanished.err, "File not found - b.txt\n");

  ChildCommand copy;
  copy.line = "COPY s\\a.txt d /-Y";
  copy.prompt = "(Yes/No/All): ";
  copy.meanwhile = [this] { fs::remove(at("s/a.txt")); };
  copy.answer = "y\n";
  ChildOutcome missing = run_in_child(copy);
  EXPECT_TRUE(missing.ended);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "Overwrite d\\a.txt? (Yes/No/All): " + kNotCopied);
  EXPECT_EQ(missing.err, "The system cannot find the file specified.\n");

  auto left = tree();
  EXPECT_EQ(left["d/a.txt"], "a");
  EXPECT_EQ(left.count("d/sub/b.txt"), 0u);
  EXPECT_FALSE(has_temporary_file(left));
}

// An interruption, recorded before the command or arriving while a
// question waits (the read ends instead of going on), stops the command at
// once: nothing more printed, a failure's status, nothing changed.
struct InterruptionCase {
  const char* line;
  const char* prompt;  // empty: recorded before the command
  int signal;
  int status;
  const char* out;
};

const InterruptionCase kInterruptionCases[] = {
    {"COPY s\\a.txt d /-Y", "(Yes/No/All): ", SIGINT, 1, "Overwrite d\\a.txt? (Yes/No/All): "},
    {"COPY s\\a.txt d", "(Yes/No/All): ", SIGTERM, 1, "Overwrite d\\a.txt? (Yes/No/All): "},
    {"XCOPY s\\*.* d\\ /S", "(Yes/No/All)? ", SIGHUP, 2,
     "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? "},
    {"COPY s\\sub\\b.txt d\\new.txt /Y", "", 0, 1, ""},
    {"XCOPY s\\*.* d\\ /S /Y", "", 0, 2, ""},
};

TEST_P(XcopyTest, InterruptionsStopAtOnce) {
  write_file(at("d/a.txt"), "old a");
  auto before = tree();
  for (const InterruptionCase& row : kInterruptionCases) {
    ChildCommand command;
    command.line = row.line;
    command.prompt = row.prompt;
    command.signal = row.signal;
    command.interrupted = row.signal == 0;
    auto started = std::chrono::steady_clock::now();
    ChildOutcome stopped = run_in_child(command);
    EXPECT_TRUE(stopped.ended) << row.line;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << row.line;
    EXPECT_EQ(stopped.status, row.status) << row.line;
    EXPECT_EQ(stopped.out, row.out) << row.line;
    EXPECT_EQ(stopped.err, "") << row.line;
    EXPECT_EQ(tree(), before) << row.line;
  }
}

// Nobody attends: no question is printed, each is answered No, and the
// existing files are kept; /Y still overwrites.
TEST_P(XcopyTest, UnattendedRunsAreNeverAsked) {
  write_file(at("d/a.txt"), "old a");
  write_file(at("d/sub/b.txt"), "old b");
  const char* const lines[][2] = {
      {"COPY s\\a.txt d", "        0 file(s) copied.\n"},
      {"XCOPY s\\*.* d\\ /S /-Y",
       "s\\a.txt\ns\\sub\\b.txt\ns\\sub\\deep\\c.txt\n1 File(s) copied\n"},
  };
  for (const auto& row : lines) {
    ChildCommand command;
    command.line = row[0];
    command.unattended = true;
    ChildOutcome kept = run_in_child(command);
    EXPECT_TRUE(kept.ended) << row[0];
    EXPECT_EQ(kept.status, 0) << row[0];
    EXPECT_EQ(kept.out, row[1]) << row[0];
    EXPECT_EQ(read_file(at("d/a.txt")), "old a") << row[0];
    EXPECT_EQ(read_file(at("d/sub/b.txt")), "old b") << row[0];
  }
  EXPECT_EQ(read_file(at("d/sub/deep/c.txt")), "c");
  ChildCommand forced;
  forced.line = "COPY s\\a.txt d /Y";
  forced.unattended = true;
  EXPECT_EQ(run_in_child(forced).out, kCopied);
  EXPECT_EQ(read_file(at("d/a.txt")), "a");
  EXPECT_FALSE(has_temporary_file(tree()));
}

// --- One thread and a pool ------------------------------------------------------

// A source of many folders, some reached only through a folder without
// files of its own, so that a pool has folders to make ahead and files to
// copy beyond a failure; one folder holds many more files than the others,
// so that its files are waited for a batch at a time.
void write_wide_tree(const fs::path& root) {
  for (int f = 0; f < 24; ++f) {
    std::string folder = "f" + std::to_string(f) + (f % 3 == 0 ? "/deep" : "");
    for (int i = 0; i < (f == 4 ? 60 : 5); ++i)
      write_file(root / folder / ("x" + std::to_string(i) + ".c"), folder + std::to_string(i));
  }
}

struct AgreementCase {
  const char* what;
  const char* line;
  const char* input;
  const char* too_big;  // a file beyond a file-size limit, or none
  bool existing;        // some destination folders and files are there already
  const char* stop = nullptr;  // a folder that holds a link back to the top,
                               // or (ending in "/") one that cannot be listed
                               // (but by root); or none
};

const AgreementCase kAgreementCases[] = {
    {"a new tree", "XCOPY w\\*.* d\\ /S /Y", "", nullptr, false},
    {"a full disk half-way", "XCOPY w\\*.* d\\ /S /Y", "", "w/f10/x2.c", false},
    {"a full disk deep in a large folder", "XCOPY w\\*.* d\\ /S /Y", "", "w/f4/x37.c", false},
    {"existing files asked about", "XCOPY w\\*.* d\\ /S", "n\ny\nx\nn\n", nullptr, true},
    {"a full disk after the questions", "XCOPY w\\*.* d\\ /S /-Y", "y\nn\n", "w/f10/x2.c", true},
    {"a link loop half-way", "XCOPY w\\*.* d\\ /S /Y", "", nullptr, false, "w/f10"},
    {"a folder half-way that cannot be listed", "XCOPY w\\*.* d\\ /S /Y", "", nullptr, false,
     "w/f10/"},
};

// The parameter is the pool's size, forced, so that a machine of one
// processor has a pool too: it must print, ask, return and leave exactly
// what one thread does, a failure half-way included.
class AgreementTest : public InterpreterTest {
 protected:
  Outcome run_with(const char* threads, const AgreementCase& row) {
    fs::remove_all(at("d"));
    if (row.existing) {
      write_file(at("d/f5/x1.c"), "old");
      write_file(at("d/f13/x3.c"), "old");
      fs::create_directories(at("d/f9"));
      write_file(at("d/f21/deep/x4.c"), "old");
    }
    setenv("MAKEPROJECT_COPY_THREADS", threads, 1);
    if (row.too_big == nullptr) return run(row.line, row.input);
    FileSizeLimit full(16 << 10);
    EXPECT_TRUE(full.ok());
    return run(row.line, row.input);
  }

  // Runs the row with one thread, then with the pool, whose status,
  // output and tree must be one thread's; one thread's status.
  int expect_pool_as_one(const AgreementCase& row, const std::string& what) {
    Outcome one = run_with("1", row);
    auto one_tree = tree();
    Outcome pool = run_with(GetParam(), row);
    EXPECT_EQ(pool.status, one.status) << what;
    EXPECT_EQ(pool.out, one.out) << what;
    EXPECT_EQ(pool.err, one.err) << what;
    EXPECT_EQ(tree(), one_tree) << what;
    return one.status;
  }
};

TEST_P(AgreementTest, OneThreadAndAPoolAgree) {
  for (const AgreementCase& row : kAgreementCases) {
    write_wide_tree(at("w"));
    if (row.too_big != nullptr) write_file(at(row.too_big), std::string(64 << 10, 'z'));
    const std::string stop = row.stop != nullptr ? row.stop : "";
    const bool unlistable = !stop.empty() && stop.back() == '/';
    if (!stop.empty() && !unlistable) fs::create_directory_symlink("..", at(stop + "/up"));
    auto run_at_stop = [&](const char* threads) {
      if (unlistable) fs::permissions(at(stop), fs::perms::none);
      Outcome outcome = run_with(threads, row);
      if (unlistable) fs::permissions(at(stop), fs::perms::owner_all);
      return outcome;
    };
    Outcome one = run_at_stop("1");
    auto one_tree = tree();
    Outcome pool = run_at_stop(GetParam());
    EXPECT_EQ(pool.status, one.status) << row.what;
    EXPECT_EQ(pool.out, one.out) << row.what;
    EXPECT_EQ(pool.err, one.err) << row.what;
    EXPECT_EQ(pool.unread, one.unread) << row.what;
    EXPECT_EQ(tree(), one_tree) << row.what;
    const bool stops = row.too_big != nullptr || (!stop.empty() && (!unlistable || geteuid() != 0));
    EXPECT_EQ(one.status, stops ? 5 : 0) << row.what << one.err;
    EXPECT_FALSE(has_temporary_file(one_tree)) << row.what;
    if (!stop.empty() && !unlistable) fs::remove(at(stop + "/up"));
  }
}

// A folder too large for one worker is copied in several units, each in
// order by one worker, while the command's thread waits for a few files
// at a time: no wait may reach across two units, whose workers do not know
// of each other, and a failure in a later unit stops the copy there.
TEST_P(AgreementTest, AFolderInSeveralUnits) {
  const char* const stops[] = {nullptr, "w/x1500.c"};
  for (const char* too_big : stops) {
    fs::remove_all(at("w"));
    for (int i = 0; i < 2100; ++i)
      write_file(at("w/x" + std::to_string(i) + ".c"), std::to_string(i));
    write_wide_tree(at("w"));
    if (too_big != nullptr) write_file(at(too_big), std::string(64 << 10, 'z'));
    const AgreementCase row{"a large folder", "XCOPY w\\*.* d\\ /S /Y", "", too_big, false};
    const std::string what = too_big != nullptr ? "stopped in its second unit" : "copied whole";
    EXPECT_EQ(expect_pool_as_one(row, what), too_big != nullptr ? 5 : 0) << what;
  }
}

// Two folders of many files for a pool of more workers than folders: the
// workers left without one join a folder under way from its other end, so
// that its files are done out of order, and the command's thread can no
// longer wait for a batch by its last file. A failure at either end of a
// folder must still stop the copy where one thread stops it.
TEST_P(AgreementTest, FewFoldersSharedByTheWorkers) {
  const char* const stops[] = {nullptr, "w/a/x3.c", "w/a/x36.c", "w/b/x39.c"};
  for (const char* too_big : stops) {
    fs::remove_all(at("w"));
    for (const std::string folder : {"w/a/", "w/b/"})
      for (int i = 0; i < 40; ++i)
        write_file(at(folder + "x" + std::to_string(i) + ".c"),
                   std::string(2000, static_cast<char>('a' + i % 26)));
    if (too_big != nullptr) write_file(at(too_big), std::string(64 << 10, 'z'));
    const AgreementCase row{"two folders", "XCOPY w\\*.* d\\ /S /Y", "", too_big, false};
    const std::string what = too_big != nullptr ? too_big : "copied whole";
    EXPECT_EQ(expect_pool_as_one(row, what), too_big != nullptr ? 5 : 0) << what;
  }
}

// Two processes copying one tree into one new folder at once: each finds
// folders and files that the other made meanwhile (a folder planned as new
// is there when a worker comes to make it, a file is there at its
// exclusive create), and both must copy every file and leave the tree
// whole.
TEST_P(AgreementTest, TwoCopiesIntoOneNewFolderAtOnce) {
  write_wide_tree(at("w"));
  setenv("MAKEPROJECT_COPY_THREADS", GetParam(), 1);
  for (int round = 0; round < 10; ++round) {
    fs::remove_all(at("d"));
    pid_t children[2];
    std::fflush(stdout);
    std::fflush(stderr);
    for (pid_t& child : children) {
      child = fork();
      if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        set_unattended();
        _exit(interpret_command("XCOPY w\\*.* d\\ /S /Y"));
      }
    }
    for (pid_t child : children) {
      int status = -1;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(read_tree(at("d")), read_tree(at("w"))) << "round " << round;
  }
}

// A case made from a printed seed: a source tree below "w" of folders
// (some without files of their own, some reached only through those) and
// files of random names and sizes, destination folders and files that are
// there already, the switches and the answers, and at most one place where
// the copy stops.
struct GeneratedCase {
  enum class Stop { none, too_big, loop, unlistable, dangling, blocked };
  std::string line;
  std::string input;
  std::vector<std::string> folders;          // below w, each ending in "/"
  std::map<std::string, std::string> files;  // below w: path and bytes
  std::vector<std::string> folders_there;    // below d, made before each run
  std::vector<std::string> files_there;      // below d, written before each run
  Stop stop = Stop::none;
  std::string stop_at;  // the file or folder below w (or d, when blocked) it concerns

  std::string summary() const {
    const char* const stops[] = {"none",
                                 "a file too big",
                                 "a link loop",
                                 "an unlistable folder",
                                 "a link to nothing",
                                 "a file where a folder goes"};
    std::string answers;
    for (char c : input) answers += c == '\n' ? std::string("|") : std::string(1, c);
    return line + ", answers '" + answers + "', " + std::to_string(files.size()) + " files, " +
           std::to_string(folders_there.size()) + " folders and " +
           std::to_string(files_there.size()) +
           " files there, stop: " + stops[static_cast<int>(stop)] + " " + stop_at;
  }
};

// A name of one to eight letters and digits, so that folders list in an
// order of their own.
std::string random_name(Trials* trials) {
  const char* const letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name;
  for (int n = trials->between(1, 8); n > 0; --n) name += letters[trials->between(0, 35)];
  return name;
}

GeneratedCase generate_case(Trials* trials) {
  GeneratedCase c;
  std::vector<std::string>& folders = c.folders;  // each after its parent
  folders.push_back("");
  for (int i = 1, count = trials->between(0, 24); i <= count; ++i)
    folders.push_back(folders[trials->between(0, i - 1)] + random_name(trials) + "_" +
                      std::to_string(i) + "/");
  std::vector<std::string> paths;  // of the files, in no order that matters
  for (const std::string& folder : folders) {
    const int kind = trials->between(0, 19);  // mostly a few files, now and then many
    const int count = kind < 4    ? 0
                      : kind < 16 ? trials->between(1, 6)
                      : kind < 19 ? trials->between(7, 24)
                                  : trials->between(25, 70);
    for (int j = 0; j < count; ++j) {
      paths.push_back(folder + random_name(trials) + "_" + std::to_string(j) + ".c");
      c.files[paths.back()] = std::string(trials->between(0, 3) == 0 ? 0 : trials->between(1, 3000),
                                          static_cast<char>('a' + j % 26));
    }
  }
  if (trials->between(0, 2) == 0) {
    for (std::size_t i = 1; i < folders.size(); ++i)
      if (trials->between(0, 2) == 0) c.folders_there.push_back(folders[i]);
    for (const std::string& path : paths)
      if (trials->between(0, 4) == 0) c.files_there.push_back(path);
  }
  const char* const switches[] = {"", " /Y", " /-Y", " /Y /-Y", " /-Y /Y"};
  c.line = std::string("XCOPY w\\*.* d\\") + (trials->between(0, 4) != 0 ? " /S" : "") +
           switches[trials->between(0, 4)];
  const char* const answers[] = {"y", "n", "a", "x", "No", "", "Y"};
  for (int n = trials->between(0, 8); n > 0; --n)
    c.input += std::string(answers[trials->between(0, 6)]) + "\n";
  c.stop = static_cast<GeneratedCase::Stop>(std::max(0, trials->between(-2, 5)));
  if ((c.stop == GeneratedCase::Stop::too_big || c.stop == GeneratedCase::Stop::dangling) &&
      paths.empty())
    c.stop = GeneratedCase::Stop::none;
  if (c.stop != GeneratedCase::Stop::too_big && c.stop != GeneratedCase::Stop::none &&
      folders.size() == 1)
    c.stop = GeneratedCase::Stop::none;
  if (c.stop == GeneratedCase::Stop::too_big) {
    c.stop_at = paths[trials->between(0, static_cast<int>(paths.size()) - 1)];
    c.files[c.stop_at] = std::string(64 << 10, 'z');
  } else if (c.stop == GeneratedCase::Stop::dangling) {
    const std::string& near = paths[trials->between(0, static_cast<int>(paths.size()) - 1)];
    c.stop_at = near.substr(0, near.rfind('/') + 1) + "zz_gone";
  } else if (c.stop != GeneratedCase::Stop::none) {
    c.stop_at = folders[trials->between(1, static_cast<int>(folders.size()) - 1)];
  }
  if (c.stop == GeneratedCase::Stop::blocked) {
    // Nothing of the blocked folder is there as a folder.
    auto below = [&c](const std::string& path) { return path.rfind(c.stop_at, 0) == 0; };
    c.folders_there.erase(std::remove_if(c.folders_there.begin(), c.folders_there.end(), below),
                          c.folders_there.end());
    c.files_there.erase(std::remove_if(c.files_there.begin(), c.files_there.end(), below),
                        c.files_there.end());
  }
  return c;
}

// Generated trees, stops and answers, a few each time from a printed seed
// (MAKEPROJECT_TEST_SEED=<seed> plays them again, MAKEPROJECT_TEST_TRIALS=<n>
// runs n): the pool must print, ask, return, tell and leave exactly what
// one thread does, in interleavings that no written case tries.
TEST_P(AgreementTest, GeneratedCasesAgree) {
  Trials trials(12);
  using Stop = GeneratedCase::Stop;
  for (int trial = 0; trial < trials.count(); ++trial) {
    const GeneratedCase c = generate_case(&trials);
    fs::remove_all(at("w"));
    for (const std::string& folder : c.folders) fs::create_directories(at("w/" + folder));
    for (const auto& file : c.files) write_file(at("w/" + file.first), file.second);
    if (c.stop == Stop::loop) fs::create_directory_symlink("..", at("w/" + c.stop_at + "up"));
    if (c.stop == Stop::dangling) fs::create_symlink("nowhere", at("w/" + c.stop_at));
    auto run_with = [&](const char* threads) {
      fs::remove_all(at("d"));
      for (const std::string& folder : c.folders_there) fs::create_directories(at("d/" + folder));
      for (const std::string& file : c.files_there) write_file(at("d/" + file), "old");
      if (c.stop == Stop::blocked)
        write_file(at("d/" + c.stop_at.substr(0, c.stop_at.size() - 1)), "a file");
      if (c.stop == Stop::unlistable) fs::permissions(at("w/" + c.stop_at), fs::perms::none);
      setenv("MAKEPROJECT_COPY_THREADS", threads, 1);
      Outcome outcome;
      if (c.stop == Stop::too_big) {
        FileSizeLimit full(16 << 10);
        EXPECT_TRUE(full.ok());
        outcome = run(c.line, c.input);
      } else {
        outcome = run(c.line, c.input);
      }
      if (c.stop == Stop::unlistable) fs::permissions(at("w/" + c.stop_at), fs::perms::owner_all);
      return std::make_pair(outcome, failed_copy());
    };
    const auto one = run_with("1");
    const auto one_tree = tree();
    const auto pool = run_with(GetParam());
    const std::string what =
        trials.seed_text() + ", trial " + std::to_string(trial) + ": " + c.summary();
    EXPECT_EQ(pool.first.status, one.first.status) << what;
    EXPECT_EQ(pool.first.out, one.first.out) << what;
    EXPECT_EQ(pool.first.err, one.first.err) << what;
    EXPECT_EQ(pool.first.unread, one.first.unread) << what;
    EXPECT_EQ(pool.second, one.second) << what;
    EXPECT_EQ(tree(), one_tree) << what;
    EXPECT_FALSE(has_temporary_file(one_tree)) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Pool, AgreementTest, ::testing::Values("4", "16"), mode_name);

// --- What a copy reads ------------------------------------------------------------
//
// The sources of a run are judged against its package: below the working
// directory a package "pkg" whose shared sources hold links of every kind,
// and a folder "outside" beside it.

// The guard is the process's: each test that sets one gives links their
// freedom back at its end, as before any guard (loops are refused always).
struct GuardReset {
  ~GuardReset() { host_guard_sources("/", true); }
};

TEST(SourceCheckTest, JudgesEachLinkOnTheWay) {
  ScratchFolder work;
  InFolder in(work.path());
  GuardReset reset;
  const fs::path common = work.path() / "pkg/src/common";
  write_file(common / "a.c", "a");
  write_file(work.path() / "pkg/src/drivers/x.c", "x");
  write_file(work.path() / "outside/id_rsa", "secret");
  const std::pair<const char*, fs::path> links[] = {
      {"in", "../drivers"},
      {"in_file", "../drivers/x.c"},
      {"out", "../../../outside"},
      {"out_file", work.path() / "outside/id_rsa"},
      {"gone", "../nowhere"},
      {"gone_out", "../../../nowhere"},
      {"up", ".."},
      {"self", "."},
      {"ring1", "ring2"},
      {"ring2", "ring1"},
  };
  for (const auto& [name, target] : links) fs::create_symlink(target, common / name);
  fs::create_directory_symlink("../common", work.path() / "pkg/src/drivers/back");

  struct Row {
    const char* path;
    SourceCheck check;
    const char* link;  // as the path names it, when refused
  };
  const Row rows[] = {
      {"pkg\\src\\common\\a.c", SourceCheck::inside, ""},
      {"pkg\\src\\common\\in\\x.c", SourceCheck::inside, ""},
      {"pkg\\src\\common\\in_file", SourceCheck::inside, ""},
      {"pkg\\src\\common\\gone", SourceCheck::inside, ""},
      {"pkg\\src\\missing\\deeper", SourceCheck::inside, ""},
      {"PKG\\Src/Common\\out\\id_rsa", SourceCheck::outside, "PKG\\Src/Common\\out"},
      {"pkg\\src\\common\\out_file", SourceCheck::outside, "pkg\\src\\common\\out_file"},
      {"pkg\\src\\common\\gone_out", SourceCheck::outside, "pkg\\src\\common\\gone_out"},
      {"pkg\\src\\common\\up\\drivers", SourceCheck::loop, "pkg\\src\\common\\up"},
      {"pkg\\src\\common\\self", SourceCheck::loop, "pkg\\src\\common\\self"},
      {"pkg\\src\\common\\ring1", SourceCheck::loop, "pkg\\src\\common\\ring1"},
      // Back to a folder on the way through a second link.
      {"pkg\\src\\common\\in\\back\\a.c", SourceCheck::loop, "pkg\\src\\common\\in\\back"},
      // A ".." is no link: the folders after it are the way.
      {"pkg\\src\\common\\..\\drivers\\back\\a.c", SourceCheck::inside, ""},
  };
  for (bool follow : {false, true}) {
    host_guard_sources("pkg", follow);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.path) + (follow ? " following links" : ""));
      const bool followed = follow && row.check == SourceCheck::outside;
      std::string link = "(none)";
      EXPECT_EQ(host_check_source(row.path, &link), followed ? SourceCheck::inside : row.check);
      EXPECT_EQ(link, followed || row.check == SourceCheck::inside ? "(none)" : row.link);
    }
  }
}

// A source folder that cannot be listed (no right to read it, or only to
// pass through) ends the copy at its turn, as a file that cannot be read:
// XCOPY's words and status 5, the files before it copied, no folder made
// for it; the program learns which folder it was.
TEST_P(XcopyTest, StopsAtAFolderItCannotList) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root lists every folder (the end-to-end tests run this case as nobody)";
  for (fs::perms mode : {fs::perms::none, fs::perms::owner_write | fs::perms::owner_exec}) {
    fs::permissions(at("s/sub"), mode);
    Outcome copy = run("XCOPY s\\*.* d\\ /S /Y");
    fs::permissions(at("s/sub"), fs::perms::owner_all);
    EXPECT_EQ(copy.status, 5);
    EXPECT_EQ(copy.out, "s\\a.txt\n1 File(s) copied\n");
    EXPECT_EQ(copy.err, "Access denied\n");
    EXPECT_EQ(failed_copy(), "s\\sub -> d\\sub");
    EXPECT_EQ(read_file(at("d/a.txt")), "a");
    EXPECT_FALSE(fs::exists(at("d/sub")));
    fs::remove_all(at("d"));
  }
  fs::permissions(at("s"), fs::perms::none);
  Outcome top = run("XCOPY s\\*.* d\\ /S /Y");
  fs::permissions(at("s"), fs::perms::owner_all);
  EXPECT_EQ(top.status, 5);
  EXPECT_EQ(top.out, "0 File(s) copied\n");
  EXPECT_EQ(top.err, "Access denied\n");
  EXPECT_FALSE(fs::exists(at("d")));
}

// A link that the guard refuses stops the copy at the folder that holds
// it, silently (the program tells it), before that folder's files; one it
// allows is copied as what it leads to. A link that leads nowhere is a
// file that cannot be found.
TEST_P(XcopyTest, StopsAtALinkItMayNotFollow) {
  GuardReset reset;
  write_file(at("outside/secret"), "secret");
  fs::create_directory_symlink(at("outside"), at("s/sub/out"));
  for (bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "following links" : "keeping to the package");
    host_guard_sources("s", follow);
    Outcome copy = run("XCOPY s\\*.* d\\ /S /Y");
    if (follow) {
      EXPECT_EQ(copy.status, 0) << copy.err;
      EXPECT_EQ(fs::symlink_status(at("d/sub/out/secret")).type(), fs::file_type::regular);
      continue;
    }
    EXPECT_EQ(copy.status, 5);
    EXPECT_EQ(copy.out, "s\\a.txt\n");
    EXPECT_EQ(copy.err, "");
    EXPECT_EQ(failed_copy(), "s\\sub\\out -> d\\sub\\out (a link outside)");
    EXPECT_FALSE(fs::exists(at("d/sub")));
    fs::remove_all(at("d"));
  }
  fs::remove(at("s/sub/out"));

  // Loops are refused whatever the guard: one back to the top, and two
  // links to the folder that holds them, which would grow without end.
  fs::create_directory_symlink("..", at("s/sub/deep/up"));
  Outcome up = run("XCOPY s\\*.* d\\ /S /Y");
  EXPECT_EQ(up.status, 5);
  EXPECT_EQ(up.out, "s\\a.txt\ns\\sub\\b.txt\n");
  EXPECT_EQ(failed_copy(), "s\\sub\\deep\\up -> d\\sub\\deep\\up (a link loop)");
  fs::remove(at("s/sub/deep/up"));
  fs::create_directory_symlink(".", at("s/sub/a"));
  fs::create_directory_symlink(".", at("s/sub/b"));
  Outcome twice = run("XCOPY s\\*.* e\\ /S /Y");
  EXPECT_EQ(twice.status, 5);
  EXPECT_NE(failed_copy().find("(a link loop)"), std::string::npos);

  fs::create_directories(at("g"));
  fs::create_symlink("nowhere", at("g/gone"));
  Outcome gone = run("XCOPY g\\*.* h\\ /Y");
  EXPECT_EQ(gone.status, 4);
  EXPECT_EQ(gone.out, "g\\gone\n0 File(s) copied\n");
  EXPECT_EQ(gone.err, "File not found - gone\n");
  EXPECT_EQ(failed_copy(), "g\\gone -> h\\gone");
}

// --- Anything else --------------------------------------------------------------

TEST_P(InterpreterTest, UnknownCommand) {
  for (const char* word : {"FOO", "Del", "cmd.exe"}) {
    Outcome unknown = run(std::string(word) + " a b /Y");
    EXPECT_EQ(unknown.status, 1) << word;
    EXPECT_EQ(unknown.out, "") << word;
    EXPECT_EQ(unknown.err, std::string("'") + word +
                               "' is not recognized as an internal or external command,\n"
                               "operable program or batch file.\n");
  }
}

// --- Paths ----------------------------------------------------------------------

TEST_P(InterpreterTest, MapToPosixPath) {
  fs::create_directories(at("IAR_FreeRTOS/Sub"));
  for (const char* variant : {"dup", "Dup", "dUp", "DuP"}) fs::create_directories(at(variant));
  fs::create_directory_symlink("IAR_FreeRTOS", at("lnk"));
  fs::create_symlink("nowhere", at("dangling"));
  const char* const cases[][2] = {
      {"iar_freertos", "IAR_FreeRTOS"},
      {"iar_freertos\\sub\\project.ewp", "IAR_FreeRTOS/Sub/project.ewp"},
      {"IAR_FREERTOS/New\\Sub", "IAR_FreeRTOS/New/Sub"},
      {"dup", "dup"},  // an exact match wins
      {"Dup", "Dup"},
      {"DUP", "DuP"},  // else the first match in byte order, whatever the listing's
      {"duP\\x", "DuP/x"},
      {"missing\\iar_freertos", "missing/iar_freertos"},
      // Through links, as the system resolves them: ".." after a link
      // leaves the link's target.
      {"lnk\\sub", "lnk/Sub"},
      {"lnk\\..\\DUP\\x", "lnk/../DuP/x"},
      {"dangling", "dangling"},
      {"Dangling\\x", "dangling/x"},
      {"..\\src", "../src"},
      {".\\iar_freertos\\.\\sub", "./IAR_FreeRTOS/./Sub"},
      {"a\\\\b\\", "a/b"},
      {"c:\\x", "/x"},
      {"C:/x\\y", "/x/y"},
      {"/x", "/x"},
      {"\\x", "/x"},
      {"c:", "/"},
  };
  for (const auto& row : cases) EXPECT_EQ(map_to_posix_path(row[0]), row[1]) << row[0];
}

// An absolute path is a standalone root as typed: its folders are named as
// POSIX names them, so one typed in other letter cases is another folder.
TEST_P(InterpreterTest, MapToPosixPathKeepsAnAbsolutePathAsTyped) {
  fs::create_directories(at("Home/Me/Work"));
  const std::string work = work_.path().string();
  EXPECT_EQ(map_to_posix_path(backslashed("c:" + work + "/Home/Me/Work/New")),
            work + "/Home/Me/Work/New");
  EXPECT_EQ(map_to_posix_path(backslashed("c:" + work + "/home/me/WORK/New")),
            work + "/home/me/WORK/New");
  EXPECT_EQ(map_to_posix_path(work + "\\HOME//Me\\work\\"), work + "/HOME/Me/work");
}


// XCOPY's test of a cyclic copy resolves both folders as weakly_canonical
// does, with fewer calls: every path of a tree of links, missing names,
// dots and a file on the way resolves to the same text, relative and
// absolute alike, and a folder that cannot be searched gives nothing.
TEST(WeaklyResolvedTest, AgreesWithWeaklyCanonical) {
  ScratchFolder work;
  InFolder in(work.path());
  fs::create_directories("s/inner/deep");
  write_file("s/file.txt", "f");
  fs::create_directory_symlink("s/inner", "to_inner");
  fs::create_directory_symlink("../..", "s/inner/up");
  fs::create_symlink("s/file.txt", "to_file");
  fs::create_symlink("nowhere/x", "dangling");
  fs::create_symlink("ring2", "ring1");
  fs::create_symlink("ring1", "ring2");
  fs::create_directories("shut/in");
  const char* const paths[] = {
      "s", "s/inner/deep", "s/new", "s/new/deeper", "missing", "missing/x/..", "to_inner",
      "to_inner/new/x", "to_inner/..", "to_inner/../new", "s/inner/up/s", "s/inner/up/new",
      "to_file", "to_file/x", "s/file.txt/x/..", "dangling", "dangling/x", "ring1",
      "ring1/x", ".", "./s/./new", "s/new/..", "s/new/../..", "s/new/../../..", "s/inner/",
      "s/new/", "s//new", "..", "../new", "shut/in/x", "shut/new", "",
  };
  fs::permissions("shut", fs::perms::owner_write | fs::perms::owner_read);
  for (const char* path : paths) {
    for (const std::string& form : {std::string(path), (work.path() / path).string()}) {
      std::error_code error;
      const fs::path expected = fs::weakly_canonical(form, error);
      EXPECT_EQ(weakly_resolved(form), expected.string()) << form;
    }
  }
  fs::permissions("shut", fs::perms::owner_all);
}
INSTANTIATE_TEST_SUITE_P(Modes, InterpreterTest, ::testing::Values("1", "", "4"), mode_name);
INSTANTIATE_TEST_SUITE_P(Modes, XcopyTest, ::testing::Values("1", "", "4"), mode_name);
INSTANTIATE_TEST_SUITE_P(Modes, FullDiskTest, ::testing::Values("1", "", "4"), mode_name);

}  // namespace
