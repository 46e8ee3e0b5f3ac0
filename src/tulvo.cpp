// tulvo: lists a file in hexadecimal and ASCII, one sector per page, to a file or device.
//
//   tulvo [-q] [--sectors=RANGE|pN[:RANGE] | --lba=RANGE] [--sector-size=SIZE] [--squeeze]
//         [--keep-going] [--find=PATTERN | --find-text=TEXT | --compare=OTHER] [FILE [DEVICE]]
//   tulvo [-q] --partitions [--sector-size=SIZE] [FILE [DEVICE]]
//   tulvo [-q] --restore [--sector-size=SIZE] [LISTING [OUTPUT]]
//
// A name missing from the command line is asked for. Every failure is one line on standard
// output (its cause, where known, on standard error) and exit status 1; a complete listing ends
// with 0, an interrupted one by its signal.

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "command_line.h"
#include "command_parts.h"
#include "list_command.h"
#include "partitions_command.h"
#include "restore_command.h"
#include "system/console.h"
#include "system/standard_streams.h"
#include "usage_text.h"

#ifndef TULVO_VERSION
#define TULVO_VERSION "unknown"
#endif

namespace {

constexpr name_prompt LIST_PROMPTS[] = {{"Enter filename: ", "No file name given"},
                                        {"Enter output device: ", "No output device given"}};
constexpr name_prompt RESTORE_PROMPTS[] = {{"Enter listing: ", "No listing given"},
                                           {"Enter output file: ", "No output file given"}};

/// The whole run: the banner, then a listing or a restore.
int run(int argc, char** argv) {
  const settings given = parse_command_line(argc, argv);
  const console standard = console_on_standard_output();
  if (given.what == command::help) {
    say(standard, usage_text());
    return EXIT_SUCCESS;
  }
  if (given.what == command::version) {
    say(standard, "tulvo " TULVO_VERSION "\n");
    return EXIT_SUCCESS;
  }
  const bool restoring = given.what == command::restore;
  // A restore or a partition table into standard output leaves it the bytes or the table
  // alone, for a pipe: the rest goes to standard error. So does a refused command line, whose
  // mode may be the very option it misspells.
  const bool alone = restoring || given.partitions || given.error;
  const console to = alone && given.names.size() > 1 && is_standard_output(given.names[1])
                         ? console_on_standard_error()
                         : standard;
  if (!given.quiet) {
    say(to, "tulvo " TULVO_VERSION " - sector lister\n");
    say(to, restoring ? "This program turns a listing back into bytes.\n\n"
                      : "This program lists a file in HEX and ASCII.\n\n");
  }
  if (given.error) return fail(to, given.error->message, given.error->name, given.error->detail);
  bool input_ended = false;  // a terminal's end of input does not repeat by itself
  const std::optional<name_source> input_name =
      obtain_name(to, given, 0, restoring ? RESTORE_PROMPTS[0] : LIST_PROMPTS[0], input_ended);
  if (!input_name) return EXIT_FAILURE;
  const std::optional<name_source> device_name =
      obtain_name(to, given, 1, restoring ? RESTORE_PROMPTS[1] : LIST_PROMPTS[1], input_ended);
  if (!device_name) return EXIT_FAILURE;
  // Whatever is on the console already must come before output sent to it.
  std::fflush(to.stream);
  if (restoring) return restore_command(to, given, *input_name, *device_name);
  if (given.partitions) return partitions_command(to, given, *input_name, *device_name);
  return list_command(to, given, *input_name, *device_name);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard stream would take the next file opened, and be closed with it.
  if (!reserve_standard_descriptors()) {
    std::fputs("tulvo: cannot open /dev/null for a closed standard stream\n", stderr);
    return EXIT_FAILURE;
  }
  const int status = run(argc, argv);
  // Messages that could not reach the console must not pass for success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("tulvo: write error on standard output\n", stderr);
    return EXIT_FAILURE;
  }
  return status;
}
