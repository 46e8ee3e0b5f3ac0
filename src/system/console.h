// The console: the banner, the prompts, typed names and the one-line messages, on standard
// output (standard error when standard output carries a restore's bytes) and standard input. A
// prompt goes where the person typing sees it. A typed name is read without read-ahead, so
// whatever follows its line end stays in standard input for the listing, and it is kept in
// bounded memory. A message about a failure is followed on standard error by its cause; text
// bound for a terminal shows the control characters of names as '?', so a name cannot drive the
// terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

/// Where the banner, the prompts and the messages of a run go, chosen once at its start.
struct console {
  std::FILE* stream;
  int fd;
};

/// The usual console: standard output, or standard error where standard output is a disk.
console console_on_standard_output();

/// The console of a restore whose OUTPUT is standard output: standard error.
console console_on_standard_error();

/// Which standard streams are terminals.
struct standard_terminals {
  bool input;
  bool output;
  bool error;
};

/// The standard streams as they are now.
standard_terminals terminals_now();

/// Where prompts go: the console, except that a person typing at a terminal whose standard
/// output goes elsewhere (a pipe, a file) is asked on standard error when that is a terminal.
console prompt_console(const console& to, const standard_terminals& terminals);

/// Bytes of a typed name that are kept; a longer name cannot be opened.
inline constexpr std::size_t TYPED_NAME_LIMIT = 65536;

/// A typed line as it is read: the name grows up to the limit, the rest is only counted.
struct name_reader {
  std::string name;
  bool overlong = false;
  bool ended = false;    ///< The line end has been read.
  bool started = false;  ///< At least one byte of the line has been read.
};

/// Takes bytes of the line from `data`, up to and including its LF; returns how many it took.
std::size_t feed_name_reader(name_reader& reader, const char* data, std::size_t size);

enum class typed { name, end_of_input, read_error };

struct typed_name {
  typed outcome;
  std::string name;  ///< With an overlong one, its first TYPED_NAME_LIMIT bytes.
  bool overlong;
  int error = 0;  ///< errno of a read_error
};

/// The name without its line end (LF or CR LF), cut to the limit where it is overlong.
typed_name finished_name(const name_reader& reader);

/// Shows `prompt` on `asked` (the prompt_console) and reads one line from standard input. Once a
/// line has met the end of input, `input_ended` is set and later prompts meet it at once: a
/// terminal would wait again. An end of input before any byte ends the prompt's line.
typed_name ask_name(const console& asked, std::string_view prompt, bool& input_ended);

/// Writes text to the console as data.
void say(const console& to, std::string_view text);

/// Writes a one-line message about `name` to the console: "MESSAGE NAME DETAIL", its control
/// characters shown as '?' on a terminal.
void tell(const console& to, std::string_view message, std::string_view name,
          std::string_view detail = "");

/// Writes a one-line message about `name` to the console, as tell does; returns the failure
/// status.
int fail(const console& to, std::string_view message, std::string_view name,
         std::string_view detail = "");

/// Why something failed: the errno of the call that failed, or the program's own words for a
/// refusal. {errno} or {0, "it is the input file"}; {} when nothing is known.
struct failure_cause {
  int error = 0;
  std::string_view refusal = {};
};

/// Writes "MESSAGE NAME DETAIL" (then ": REFUSAL" for a refusal) as one line to the console
/// and cause_line(name, why) to standard error, so that a log says why too; returns the failure
/// status. fail_because(to, "Read error on ", name, {errno}, ": 3 sectors could not be read").
int fail_because(const console& to, std::string_view message, std::string_view name,
                 const failure_cause& why, std::string_view detail = "");

/// "tulvo: NAME: CAUSE\n", CAUSE being the refusal or the system's text for the error, the name
/// shown as on a terminal; empty when the cause is not known.
std::string cause_line(std::string_view name, const failure_cause& why);

/// `text` as it may reach a terminal: each byte of a control character (C0, 0x7f, C1) or of a
/// character that reorders the line (is_unshown_character), and each byte that is not part of
/// valid UTF-8 (a raw 0x9b included), becomes '?'. The length stays the same.
std::string shown_on_terminal(std::string_view text);
