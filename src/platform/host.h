// The host layer: everything the program needs of the system it runs on.
//
// The rest of the program sees paths only in their Windows form
// (`..\src\common`, `c:\work\proj\build\iar\projects\MyProj`) and never
// includes a system header. Each host has one implementation of this
// interface: host_windows.cc hands command lines to cmd.exe, host_posix.cc
// maps Windows paths onto a POSIX file system and carries its own small
// interpreter for MD, COPY and XCOPY (interpreter_posix.cc).
//
// Shared by both hosts, and declared here too: the path splitter
// (path_split.cc), the CR LF text files (text_file.cc) and the console
// (console.cc).
#ifndef MAKEPROJECT_PLATFORM_HOST_H_
#define MAKEPROJECT_PLATFORM_HOST_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// --- Commands --------------------------------------------------------------

// Runs one command line through the host's command interpreter, waits for it
// and returns its status (0 is success). The console streams are flushed
// first, so that everything shows in order. Nothing the command does goes on
// after the program has ended, however it ended.
int host_run_command(const std::string& line);

// --- Interruptions ------------------------------------------------------------
//
// While a project is being made, an interruption (SIGINT, SIGTERM or SIGHUP
// on POSIX; Ctrl+C, Ctrl+Break or the console closing on Windows) must not
// end the program half-way: it is recorded instead, the running command
// stops at its next safe point, and the program removes what the run made
// before it ends as the interruption would have ended it.

// From now on the interruptions above are recorded, not acted on. A read
// that waits for an answer returns as at the end of input when one comes.
void host_catch_interruptions();

// The interruption recorded since host_catch_interruptions (the signal's
// number: SIGINT, SIGTERM, SIGHUP; on Windows SIGINT for Ctrl+C, SIGBREAK
// for Ctrl+Break, SIGTERM for the console closing), or 0.
int host_interruption();

// Says that the program has undone its run after an interruption. On
// Windows a console that is closing ends the program once its handler
// returns, and the handler waits for this (within the few seconds the
// system allows); on POSIX nothing waits for it.
void host_interruption_undone();

// Ends the program as the recorded interruption would have ended it: the
// signal's default action on POSIX (so the parent sees the signal), the
// status of a console interruption on Windows.
[[noreturn]] void host_end_by_interruption(int interruption);

// Test hook: raises the interruption named "INT", "TERM", "HUP" or "KILL"
// in the program itself, as if it had come from outside (on Windows the
// first three are recorded as the console's, "KILL" ends the process at
// once). False for any other name.
bool host_raise_for_test_hook(const std::string& name);

// --- Undoing a run ------------------------------------------------------------
//
// What the run record needs to make, find and remove the run's own folders
// and files. No call here follows a symbolic link at the path it is given.

// What is at a path, the entry itself (a link is `other`).
enum class EntryKind { none, file, folder, other };
EntryKind host_entry_kind(const std::string& path);

// The outcome of making one folder.
enum class MakeStatus { made, exists, failed };

// Makes one folder, whose parent must exist; `exists` when anything at all
// is there already, a link to nothing included. On failure *error holds
// what the interpreter's MD says ("Access is denied.\n" and the like).
MakeStatus host_make_folder(const std::string& path, std::string* error);

// Removes a file or a link itself. True when nothing is left there.
bool host_remove_file(const std::string& path);

// Removes a folder only when it is empty. True when nothing is left there.
bool host_remove_empty_folder(const std::string& path);

// Removes a folder and everything below it, the links in it as links. True
// when nothing is left there.
bool host_remove_tree(const std::string& path);

// Keeps the bytes of an existing file under `backup`, beside it (on POSIX
// as a second name of the file, which the program's writes, each a rename
// into place, leave as it was); on failure *error holds what the
// interpreter's COPY would say.
bool host_keep_backup(const std::string& path, const std::string& backup, std::string* error);

// Puts a backup back in the place of `path`, replacing what is there.
bool host_restore_backup(const std::string& backup, const std::string& path);

// An open run record: a file created exclusively and held locked (a
// descriptor under flock on POSIX, a handle shared with no writer on
// Windows) while its run lives. A held lock file (below) is one too.
struct RecordHandle {
  long long value = -1;  // the descriptor or the handle; -1 when closed
};

enum class RecordStatus {
  created,    // a new, empty record, now held
  held,       // a record another running run holds: it is at work there
  left_over,  // a record nobody holds, of a run that ended unseen; now held
              // by this run, its contents read
  failed,     // none could be made; *error says why, as MD would
};

// Creates the record at `path` exclusively, or takes over one that nobody
// holds. For left_over, *contents holds its bytes and the handle is kept:
// the caller undoes what it lists, then removes it with host_close_record
// and tries again.
RecordStatus host_open_record(const std::string& path, RecordHandle* handle, std::string* contents,
                              std::string* error);

// Appends a line (its line end included) and hands it to the system
// before returning, so that it outlives the program's own end. On failure
// *error holds what COPY would say of the reason ("There is not enough
// space on the disk.\n" only for a full disk or a file-size limit).
bool host_append_record(const RecordHandle& handle, const std::string& line, std::string* error);

// Closes the record, and removes it first when `remove` is set.
void host_close_record(const std::string& path, RecordHandle* handle, bool remove);

// --- Runs at once ---------------------------------------------------------------
//
// Runs that share a folder take turns at it: each holds a lock file there
// while it looks at the disk and changes it. The lock is the system's (a
// descriptor under flock on POSIX, a handle shared with no writer on
// Windows), so that the end of its holder, however it ends, gives it up; a
// lock file that a killed holder left is taken over by the next run, which
// removes it at its end.

enum class LockStatus {
  held,         // the lock is this run's
  busy,         // another run holds it (asked not to wait)
  interrupted,  // an interruption came while waiting
  no_folder,    // its folder is not there (any more)
  unavailable,  // none can be had there: its folder cannot be written or
                // is no folder, a file system without locks; whatever keeps
                // the lock out keeps the run's own commands out as well
};

// Takes the lock file at `path`, creating it where none is; waits for its
// holder when `wait` is set, until an interruption comes.
LockStatus host_take_lock(const std::string& path, bool wait, RecordHandle* handle);

// Removes the lock file, then gives the lock up.
void host_release_lock(const std::string& path, RecordHandle* handle);

// True while a run holds the lock at `path`; nothing is made. With `wait`,
// waits until none does (or until an interruption) instead.
bool host_lock_busy(const std::string& path, bool wait);

// --- The working directory and the file system ----------------------------

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  bool is_folder = false;  // a folder, also through a link
  bool is_link = false;    // a symbolic link (on Windows also a junction)
};

// Lists a folder by its Windows path ("." is the working directory): every
// entry in the file system's order, "." and ".." included. False when the
// folder cannot be opened or a read of it fails (what was read until then
// stays in *entries); *error, when given, then holds what the host's XCOPY
// says of a source folder it cannot read ("Access denied\n").
bool list_folder(const std::string& folder, std::vector<FolderEntry>* entries,
                 std::string* error = nullptr);

// The program's arguments after its name, in UTF-8 like every text of the
// program: on Windows read again from the system's wide command line, since
// the C runtime hands them to main in the machine's code page; on POSIX the
// arguments as given.
std::vector<std::string> host_arguments(int argc, char** argv);

// True when anything, file or folder, exists at the path.
bool host_path_exists(const std::string& path);

// What a write at a path meets: nothing; a folder, also through a link; or
// any other entry: a file, or a link that leads nowhere, which a write
// would follow.
enum class TargetKind { none, folder, other };
TargetKind host_target_kind(const std::string& path);

// True when the file at the path, itself and not a link, may not be
// written by its owner: the read-only attribute on Windows, no owner write
// bit on POSIX.
bool host_file_read_only(const std::string& path);

// Lets the owner write the file at the path: its read-only attribute
// cleared on Windows, the owner's write bit added on POSIX. A link or a
// folder there is left as it is.
void host_make_file_writable(const std::string& path);

// True when `file` and `copy` are regular files of the same bytes; `copy`
// is taken as it is at its path, and a link there is no copy of anything.
bool host_same_file_contents(const std::string& file, const std::string& copy);

// Opens a file by its Windows path in binary mode ("rb" or "wb");
// nullptr on failure. Only a regular file opens for reading, and the open
// never waits (a named pipe is refused, not waited on).
std::FILE* host_open_file(const std::string& path, const char* mode);

// --- Files written whole --------------------------------------------------------
//
// A file the program writes never shows half-made under its own name: it is
// written under a temporary name beside it, then renamed over it once
// complete (a file or a link already there is replaced whole, never written
// through), and removed on any failure. Each process has temporary names of
// its own, so two runs writing one file never mix their bytes, and a later
// run that knows a killed run's process id finds that run's leftovers.

// What a temporary name adds to its target's name: ".mp-", the process id
// in decimal, ".tmp". At most this many characters, for the longest process
// id of any host (ten digits), so that a check of path lengths can count it.
constexpr std::size_t kTemporarySuffixMaxLength = 18;

// This process's id, as temporary names and the run record carry it.
unsigned long host_process_id();

// A file name (the last component of a path) longer than this keeps only
// its first this many bytes in its temporary name (never half a UTF-8
// character), so that with the suffix it stays within the 255 that file
// systems allow a name.
constexpr std::size_t kTemporaryNameKept = 255 - kTemporarySuffixMaxLength;

// The temporary name for a target, in the target's own folder, of the given
// process: "<path>.mp-<process id>.tmp", the file name cut as above. Works
// on either form of path.
std::string host_temporary_name(const std::string& path, unsigned long process_id);

// Creates this process's temporary file for the target (by its Windows path)
// for writing in binary mode: exclusively, so a link placed at that name is
// never followed. A leftover under the name is a dead process's (the id is
// this one's) and is removed first. Refused when the target is a folder; a
// read-only file there is replaced all the same, and the file that takes
// its place can be written by its owner. Sets *temporary to the temporary
// name; nullptr on failure.
std::FILE* host_create_temporary(const std::string& target, std::string* temporary);

// Renames a complete temporary file over its target (Windows paths),
// replacing whatever file or link is there, a read-only one too; false on
// failure.
bool host_replace_file(const std::string& temporary, const std::string& target);

// Why the last of these file calls that failed on this thread failed, in
// the words of the host's COPY ("Access is denied.\n", "The system cannot
// find the file specified.\n" and the like): host_open_file,
// host_create_temporary, host_replace_file, or a write or close of a stream
// they opened, which its writer notes with host_note_stream_failure right
// after it fails.
std::string host_file_failure();
void host_note_stream_failure();

// True when a standalone project path may start with "/" instead of a drive
// letter (POSIX hosts).
bool host_accepts_rooted_path();

// A typed standalone path as the program takes it: on Windows every "/"
// becomes "\", since the interpreter reads "/" as the start of a switch,
// and A to Z are made lower case, which the file system ignores; on POSIX,
// whose names keep their case, the path stays exactly as typed.
std::string host_typed_path(const std::string& path);

// A path as the lines written for the user show it (the closing line, the
// refusals that name a folder): as it is on disk, in the host's own
// separators. On POSIX the mapped path, "/" between its components, each
// existing one of a relative path named as the file system names it and an
// absolute one (a standalone root) as written; on Windows the path as the
// program writes it.
std::string host_shown_path(const std::string& path);

// The absolute form of a path as the host resolves it, in the host's own
// separators: on POSIX the mapped path resolved from the working directory
// as the system will resolve it when a command makes it (component by
// component, each symbolic link followed where it stands, a link that leads
// nowhere to where its target would be made, a missing component a plain
// folder, ".." the parent of what the path has reached so far); on
// Windows the system's full path name, its existing part named as the file
// system names it (links and junctions followed, short names made long).
std::string host_full_path(const std::string& path);

// True when the host's file system can carry the text in a name or a path:
// on Windows, whose names are UTF-16, only UTF-8 text; on POSIX, whose
// names are bytes, any text.
bool host_can_name(const std::string& text);

// The text with the case of its letters folded as the host's file system
// folds it when it compares names, so that two names it takes for one fold
// alike: on Windows every letter that has an upper-case form is made upper
// case by the system's file-system casing; on POSIX A to Z are made lower
// case, as the program's own matching of names ignores only their case.
std::string host_case_folded(const std::string& text);

// True when the host's own commands cannot use the path: on Windows when
// its full path reaches 260 characters; never on POSIX, whose limits the
// program checks itself.
bool host_path_too_long(const std::string& path);

// True when host_path_too_long may hold for some path (Windows); where it
// never does, nobody needs to walk a tree to ask it of every file.
bool host_has_path_limit();

// True unless the folder at the path, or where it does not exist yet the
// nearest folder above it that does, is refused for writing (no right to
// it, or a read-only file system); *refused, when given, then names that
// folder as host_full_path names it. POSIX asks access(2); Windows, whose
// access rules only a write can ask, makes a hidden file there and deletes
// it at once. Whatever else is wrong with the path is left to the commands.
bool host_folder_writable(const std::string& path, std::string* refused = nullptr);

// --- What a run reads ---------------------------------------------------------
//
// A package is something users download: a link in it must not carry what
// lies outside it (a user's ~/.ssh) into a project, and a link back into a
// folder on its own way would be copied without end. A source a run reads
// counts as lying where its links lead; the package is the folder given to
// host_guard_sources, its real path resolved.

// How a source stands to the package.
enum class SourceCheck {
  inside,   // no link on its way, or every link leads inside the package
  outside,  // a link on its way leads out of the package
  loop,     // a link on its way leads back into a folder on that way (the
            // folder that holds it or one above), or into a loop of links
};

// From now on (for the rest of the process) the sources are judged against
// this package: with `follow_links`, links may lead out of it; loops are
// refused either way. Until it is called, links may lead anywhere.
void host_guard_sources(const std::string& package, bool follow_links);

// Judges a file or folder the run reads, by its Windows path, one link at a
// time from the working directory: at the first link that leads outside or
// loops, *link names it as the path does (the path cut after that link).
// A path that names nothing further on is inside as far as it goes.
SourceCheck host_check_source(const std::string& path, std::string* link);

// True when the host's own XCOPY stops at a source folder it cannot list
// and at a link of its source tree that host_check_source refuses, and
// tells it through host_failed_copy (the POSIX interpreter). Where it does
// not (cmd's XCOPY passes over an unreadable subfolder and follows every
// link), the program walks each XCOPY's source before handing it over.
bool host_checks_source_trees();

// What the host's own XCOPY was copying when it failed, as the command
// names it (its arguments joined with the path below them).
struct FailedCopy {
  // The file; or the source folder it could not list, or the link it
  // stopped at (when `link` is not `inside`).
  std::string source;
  std::string target;                      // where that file or folder was copied to
  SourceCheck link = SourceCheck::inside;  // outside or loop: stopped at a link
};

// After an XCOPY that failed: what it was copying, where the host's own
// interpreter tells it (POSIX); false where it cannot tell.
bool host_failed_copy(FailedCopy* failed);

// --- Paths (shared) -----------------------------------------------------------

// A path split by the Windows rules: "\" and "/" both separate.
struct PathParts {
  std::string drive;      // "c:" when the second character is ':', else empty
  std::string directory;  // up to and including the last separator
  std::string file_name;  // the last component up to its last '.'
  std::string extension;  // from that '.' on, or empty
};

PathParts split_path(const std::string& path);

// True for the two separators of Windows paths, "\" and "/".
bool is_separator(char c);

// The text with A to Z made lower (upper) case; every other byte stays as
// it is, as Windows file names fold only these letters.
std::string lower_case(std::string text);
std::string upper_case(std::string text);

// --- Text files (shared) --------------------------------------------------------
//
// Files hold CR LF line ends on disk and LF in memory: reading turns each
// CR LF into LF, writing turns each LF into CR LF. A lone CR stays as it is,
// and Ctrl-Z is an ordinary character. Lines may have any length.

// How many bytes the reader takes from its file at a time.
constexpr std::size_t kTextReadSize = 1 << 16;

struct TextReader {
  std::FILE* file = nullptr;
  std::string buffer;      // bytes read from the file and not yet delivered
  std::size_t offset = 0;  // first undelivered byte of buffer
  bool at_end = false;
};

enum class ReadStatus { line, end, error };

bool open_text_reader(const std::string& path, TextReader* reader);
// Delivers the next line, its LF included (the last line may lack one).
ReadStatus read_text_line(TextReader* reader, std::string* line);
// Delivers the next piece of the text, in *data and *size: what one read of
// the file gave, its CR LF made LF, and valid until the next call. A CR that
// ends a read is held back until the next byte is known, so a piece never
// ends between the two halves of a CR LF; `line` stands for a piece here.
// A reader is read by lines or by pieces, not both.
ReadStatus read_text_piece(TextReader* reader, const char** data, std::size_t* size);
void close_text_reader(TextReader* reader);

// Writes a file whole (see "Files written whole"): the bytes go to a
// temporary file, which becomes the target only at a successful close.
struct TextWriter {
  std::FILE* file = nullptr;
  std::string buffer;  // converted bytes not yet handed to the file
  bool failed = false;
  std::string target;     // the file being made, as given
  std::string temporary;  // where its bytes go until the close
};

bool open_text_writer(const std::string& path, TextWriter* writer);
// False once any write has failed.
bool write_text(TextWriter* writer, const std::string& text);
bool write_text(TextWriter* writer, const char* data, std::size_t size);
// Writes what is buffered, closes and puts the file in place; false when
// anything failed, and then the target is as it was before the writer.
bool close_text_writer(TextWriter* writer);
// Closes without putting the file in place (its input failed): the target
// stays as it was.
void discard_text_writer(TextWriter* writer);

// --- The console (shared) -----------------------------------------------------
//
// Every answer, wait_for_key and every question the interpreter asks read
// from the one buffered standard input (host_read_byte). Standard output is flushed
// before each read, so a prompt always shows before the wait.

// Prepares the console before the first read. On Windows standard input
// from a pipe or a file is made unbuffered: the interpreter's questions read
// the input handle itself, and must find there every answer the program has
// not read yet (a console hands over one line a read anyway). The console
// reads and writes UTF-8 until the program ends. Called first of all: on
// POSIX it also makes a closed reader of standard output and a file-size
// limit failures of the write at hand (EPIPE, EFBIG) instead of signals
// that would end the program half-way.
void host_prepare_console();

// One byte of standard input, or EOF at its end; host_unread_byte gives one
// byte back to be read again. On Windows a console is read in UTF-16 and
// handed over in UTF-8 (its own reads in UTF-8 lose letters beyond ASCII on
// some systems), each CR LF as LF, a Ctrl+Z ending the input; pipes and
// files are read as they are, from the C runtime's standard input.
int host_read_byte();
void host_unread_byte(int c);

// Standard output is written on whatever happens to it: a failed write
// (a closed pipe, a full disk) never stops the program, and is told at the
// end by standard_output_failed.
void write_out(const std::string& text);
void write_out_line(const std::string& text);
void write_err(const std::string& text);

// Hands what standard output holds to the system at once: a line the user
// must see while the program waits.
void flush_out();

// True when any write to standard output has failed, its last flush
// included.
bool standard_output_failed();

enum class NumberStatus { number, out_of_range, none };

// Reads a decimal number as "%d" does: white space skipped, an optional sign,
// digits. Nothing converted leaves *value as it was (none); a number that
// does not fit 32 bits is consumed whole and reported as out_of_range.
NumberStatus read_number(int* value);

enum class WordStatus { word, too_long, none };

// Reads one word as "%s" does: white space skipped, then everything up to
// the next white space, which stays unread. A word longer than max_length is
// consumed whole, *word keeps its first max_length characters and the result
// is too_long. At the end of input *word is left as it was (none).
WordStatus read_word(std::string* word, std::size_t max_length);

// Reads a path or name answer: one word as read_word reads it, except that
// a word that begins with a double quote holds everything up to the next
// one, blanks included, and goes on after it to the next white space; those
// two quotes are removed ("C:\Users\John Smith\Blinky" is one word), any
// other quote is kept. A quote left open runs to the end of the line, whose
// line end stays unread.
WordStatus read_answer_word(std::string* word, std::size_t max_length);

// True when standard input is a terminal (on Windows a console): a person
// types the answers there, a line at a time, and reads what the program
// prints in between.
bool host_input_is_terminal();

// Where a question's answer typed at a terminal begins.
enum class TypedLine {
  answer,  // an answer follows on the line, left unread
  empty,   // the line ends before any: an empty line, its line end taken
  end,     // the input has ended
};

// Before a question whose answer is typed at a terminal: with
// `after_answer`, the rest of the line that held the last answer is passed
// over, its line end too, when it holds only blanks (so that the line end
// that closed that answer is no empty line); then the blanks before the
// answer. Several answers typed on one line are found one after another.
TypedLine next_typed_answer(bool after_answer);

// Passes over the rest of the line, its line end too.
void skip_line();

// Takes one character from standard input and ignores it and the end of
// input; after set_unattended it neither reads nor waits.
void wait_for_key();

// For runs that nobody attends (scripts): no wait for a key from now on,
// and no question of the interpreter is asked (each is answered No).
void set_unattended();

// True after set_unattended.
bool console_unattended();

enum class OverwriteAnswer { yes, no, all };

// Asks whether to replace a file, as COPY and XCOPY ask: the question again
// until an answer begins with Y, N or A (either case). The end of input is
// No, and so is an interruption; after set_unattended nothing is asked and
// the answer is No.
OverwriteAnswer ask_overwrite(const std::string& question);

#endif  // MAKEPROJECT_PLATFORM_HOST_H_
