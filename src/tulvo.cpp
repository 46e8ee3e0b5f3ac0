// tulvo: lists a file in hexadecimal and ASCII, one sector per page, to a file or device.
//
//   tulvo [--sectors=RANGE] [--squeeze] [--keep-going] [FILE [DEVICE]]
//   tulvo --restore [LISTING [OUTPUT]]
//
// A name missing from the command line is asked for. Every failure is one line on standard
// output and exit status 1; a complete listing ends with 0, an interrupted one by its signal.

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "command_line.h"
#include "console.h"
#include "input.h"
#include "interrupts.h"
#include "lister.h"
#include "listing_limits.h"
#include "listing_stream.h"
#include "output.h"
#include "progress.h"
#include "restore.h"
#include "sector_reader.h"

#ifndef TULVO_VERSION
#define TULVO_VERSION "unknown"
#endif

namespace {

/// A name from the command line, or typed at `prompt`.
struct name_source {
  std::string name;
  bool overlong;
};

std::optional<name_source> obtain_name(const settings& given, std::size_t index,
                                       std::string_view prompt, bool& input_ended) {
  if (given.names.size() > index) return name_source{given.names[index], false};
  const typed_name typed_in = ask_name(prompt, input_ended);
  if (typed_in.outcome == typed::end_of_input) return std::nullopt;
  if (typed_in.outcome == typed::read_error) {
    fail("Read error on ", "standard input");
    return std::nullopt;
  }
  return name_source{typed_in.name, typed_in.overlong};
}

/// "Can't open NAME", with "..." after a typed name that was cut to the limit.
int cannot_open(const name_source& source, std::string_view detail = "") {
  return fail("Can't open ", source.name, source.overlong ? "..." : detail);
}

int past_the_end(const sector_range& range, const name_source& input_name) {
  return fail("Sector " + std::to_string(range.first) + " is past the end of ", input_name.name);
}

std::uint64_t total_sectors(const input_file& input, const sector_range& range) {
  std::uint64_t last = range.last;
  if (input.size) {
    last = std::min(last, (*input.size + SECTOR_SIZE - 1) / SECTOR_SIZE);
  }
  return last == std::numeric_limits<std::uint64_t>::max() || last < range.first
             ? 0
             : last - range.first + 1;
}

/// After --keep-going passed over sectors: "Read error on NAME: N sectors could not be read".
int unreadable_sectors(std::uint64_t sectors, const name_source& input_name) {
  return fail("Read error on ", input_name.name,
              ": " + std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors") +
                  " could not be read");
}

int report(const listing_outcome& outcome, const name_source& input_name,
           const name_source& device_name, const sector_range& range, listing_stream& listing,
           output_device& device) {
  const bool flushed = flush_listing(listing);
  const bool closed = close_output(device);
  if (outcome.result == listed::interrupted) {
    std::fflush(stdout);
    end_by_signal(pending_interrupt());
  }
  const bool unreadable = outcome.unreadable_sectors > 0 && outcome.result != listed::read_error;
  if (outcome.result == listed::write_error || !flushed || !closed) {
    if (outcome.result == listed::read_error) fail("Read error on ", input_name.name);
    if (unreadable) unreadable_sectors(outcome.unreadable_sectors, input_name);
    return fail("Write error on ", device_name.name);
  }
  if (outcome.result == listed::read_error) return fail("Read error on ", input_name.name);
  if (outcome.result == listed::past_end) return past_the_end(range, input_name);
  if (unreadable) return unreadable_sectors(outcome.unreadable_sectors, input_name);
  return EXIT_SUCCESS;
}

int list(const settings& given, const name_source& input_name, const name_source& device_name) {
  std::optional<input_file> input;
  if (!input_name.overlong) input = open_input(input_name.name);
  if (!input) return cannot_open(input_name);
  const sector_range range =
      given.sectors.value_or(sector_range{1, std::numeric_limits<std::uint64_t>::max()});
  if (past_known_end(*input, range.first)) return past_the_end(range, input_name);

  output_device device{opening::failed, -1, false, {}};
  if (!device_name.overlong)
    device = open_output(device_name.name, input->identity, output_mode::listing);
  if (device.outcome == opening::input_file)
    return cannot_open(device_name, ": it is the input file");
  if (device.outcome != opening::opened) return cannot_open(device_name);

  catch_interrupts();
  listing_stream listing = make_listing_stream(device.fd, input_name.name);
  sector_reader reader =
      make_sector_reader(*input, range.first, range.last, given.squeeze, given.keep_going);
  progress_meter progress = make_progress_meter(device.identity, total_sectors(*input, range));
  std::uint64_t sector = 0;
  const listing_outcome outcome =
      list_input({input_name.name, range.first, given.squeeze}, reader, listing, progress, sector);
  const int status = report(outcome, input_name, device_name, range, listing, device);
  close_sector_reader(reader);
  close_input(*input);
  return status;
}

/// Turns a listing back into bytes; OUTPUT is opened only once the listing has passed.
int restore(const name_source& listing_name, const name_source& output_name) {
  std::optional<input_file> listing;
  if (!listing_name.overlong) listing = open_input(listing_name.name);
  if (!listing) return cannot_open(listing_name);
  output_device output{opening::failed, -1, false, {}};
  const auto open_target = [&]() -> restore_target {
    if (!output_name.overlong) {
      output = open_output(output_name.name, listing->identity, output_mode::bytes);
    }
    if (output.outcome == opening::opened) {
      return make_restore_target(output.fd, output.shares_standard_output);
    }
    cannot_open(output_name, output.outcome == opening::input_file ? ": it is the input file" : "");
    return {-1, false};
  };
  const restore_outcome outcome =
      restore_listing(listing->fd, listing->identity.kind == file_kind::regular, open_target);
  const bool closed = close_output(output);
  close_input(*listing);
  switch (outcome.result) {
    case restore_result::open_failed:
      return EXIT_FAILURE;
    case restore_result::bad_listing:
      return fail(bad_listing_message(listing_name.name, outcome.error, outcome.pages_written), "");
    case restore_result::read_error:
      return fail("Read error on ", listing_name.name);
    case restore_result::write_error:
      return fail("Write error on ", output_name.name);
    case restore_result::restored:
      break;
  }
  return closed ? EXIT_SUCCESS : fail("Write error on ", output_name.name);
}

/// The whole run: the banner, then a listing or a restore.
int run(int argc, char** argv) {
  const settings given = parse_command_line(argc, argv);
  if (given.what == command::help) {
    say(usage_text());
    return EXIT_SUCCESS;
  }
  if (given.what == command::version) {
    say("tulvo " TULVO_VERSION "\n");
    return EXIT_SUCCESS;
  }
  say("tulvo " TULVO_VERSION " - sector lister\n");
  say("This program lists a file in HEX and ASCII.\n\n");
  if (!given.error.empty()) return fail(given.error, "");
  bool input_ended = false;  // a terminal's end of input does not repeat by itself
  const std::optional<name_source> input_name =
      obtain_name(given, 0, "Enter filename: ", input_ended);
  if (!input_name) return EXIT_FAILURE;
  const std::optional<name_source> device_name =
      obtain_name(given, 1, "Enter output device: ", input_ended);
  if (!device_name) return EXIT_FAILURE;
  // Whatever is on the console already must come before output sent to it.
  std::fflush(stdout);
  if (given.what == command::restore) return restore(*input_name, *device_name);
  return list(given, *input_name, *device_name);
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  // Messages that could not reach the console must not pass for success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("tulvo: write error on standard output\n", stderr);
    return EXIT_FAILURE;
  }
  return status;
}
