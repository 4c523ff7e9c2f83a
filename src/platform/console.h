// The console: the answers read from standard input, the prompts and
// messages written to the standard streams, and the program's arguments.
//
// Every answer, wait_for_key and every question the interpreter asks read
// from the one buffered standard input (host_read_byte). Standard output
// is flushed before each read, so a prompt always shows before the wait.
//
// Reading the answers and writing the texts is shared by both hosts
// (console.cc); what each host's own streams need (getting them ready, a
// byte of input, whether a person types there, the arguments) is the
// host's, in console_posix.cc and console_windows.cc. Tested by
// tests/console_test.cc.
#ifndef MAKEPROJECT_PLATFORM_CONSOLE_H_
#define MAKEPROJECT_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <string>
#include <vector>

// The program's arguments after its name, in UTF-8 like every text of the
// program: on Windows read again from the system's wide command line, since
// the C runtime hands them to main in the machine's code page; on POSIX the
// arguments as given.
std::vector<std::string> host_arguments(int argc, char** argv);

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

#endif  // MAKEPROJECT_PLATFORM_CONSOLE_H_
