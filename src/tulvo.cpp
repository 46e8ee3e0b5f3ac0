// tulvo: lists a file in hexadecimal and ASCII, one sector per page, to a file or device.
//
//   tulvo [--sectors=RANGE|pN[:RANGE]] [--sector-size=SIZE] [--squeeze] [--keep-going]
//         [--find=PATTERN | --find-text=TEXT | --compare=OTHER] [FILE [DEVICE]]
//   tulvo --partitions [--sector-size=SIZE] [FILE [DEVICE]]
//   tulvo --restore [--sector-size=SIZE] [LISTING [OUTPUT]]
//
// A name missing from the command line is asked for. Every failure is one line on standard
// output and exit status 1; a complete listing ends with 0, an interrupted one by its signal.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "command_line.h"
#include "console.h"
#include "file_identity.h"
#include "input.h"
#include "interrupts.h"
#include "lister.h"
#include "listing_limits.h"
#include "listing_stream.h"
#include "output.h"
#include "partition_listing.h"
#include "progress.h"
#include "restore.h"
#include "sector_filter.h"
#include "sector_reader.h"
#include "standard_streams.h"

#ifndef TULVO_VERSION
#define TULVO_VERSION "unknown"
#endif

namespace {

/// A name from the command line, or typed at `prompt`.
struct name_source {
  std::string name;
  bool overlong;
  bool typed;
};

std::optional<name_source> obtain_name(const console& to, const settings& given, std::size_t index,
                                       std::string_view prompt, bool& input_ended) {
  if (given.names.size() > index) return name_source{given.names[index], false, false};
  const typed_name typed_in = ask_name(to, prompt, input_ended);
  if (typed_in.outcome == typed::end_of_input) return std::nullopt;
  if (typed_in.outcome == typed::read_error) {
    fail_because(to, "Read error on ", "standard input", {typed_in.error});
    return std::nullopt;
  }
  return name_source{typed_in.name, typed_in.overlong, true};
}

/// "Can't open NAME", with "..." after a typed name that was cut to the limit (and never tried).
int cannot_open(const console& to, const name_source& source, const failure_cause& why) {
  if (source.overlong) return fail_because(to, "Can't open ", source.name + "...", {ENAMETOOLONG});
  return fail_because(to, "Can't open ", source.name, why);
}

/// The device or OUTPUT that open_output did not give.
int cannot_open(const console& to, const name_source& source, const output_device& device) {
  return cannot_open(to, source, {device.error, refusal_reason(device.outcome)});
}

/// A typed OUTPUT cannot be standard output: the banner and the prompts are there already.
constexpr std::string_view BANNER_THERE = "standard output already holds the banner";

/// The input or listing, opened unless its name was cut short (cannot_open tells why then).
input_opening open_named_input(const name_source& source) {
  if (source.overlong) return {std::nullopt, 0};
  return open_input(source.name);
}

int past_the_end(const console& to, const sector_range& range, const name_source& input_name) {
  return fail(to, "Sector " + std::to_string(range.first) + " is past the end of ",
              input_name.name);
}

/// The sector size in force: the one given, or with `disk` the disk's own where `disk_size`
/// (what the system told, 0 for no disk) is one the listing can use, 512 otherwise.
std::size_t size_in_force(const settings& given, std::size_t disk_size) {
  if (!given.sector_size_of_disk) return given.sector_size;
  return is_sector_size(disk_size) ? disk_size : SECTOR_SIZE;
}

/// The size in force for a listing of `input`: with `disk`, the input's own.
std::size_t input_sector_size(const settings& given, const input_file& input) {
  return size_in_force(given, logical_sector_size(input.fd, input.identity.kind));
}

std::uint64_t total_sectors(const input_file& input, const sector_range& range,
                            std::size_t sector_size) {
  std::uint64_t last = range.last;
  if (input.size) {
    last = std::min(last, (*input.size + sector_size - 1) / sector_size);
  }
  return last == std::numeric_limits<std::uint64_t>::max() || last < range.first
             ? 0
             : last - range.first + 1;
}

/// True where a run took in all it could: the output then holds what the run claims it wrote.
bool reached_its_end(listed outcome) {
  return outcome == listed::complete || outcome == listed::past_end ||
         outcome == listed::read_error || outcome == listed::other_read_error;
}

/// Ends the output: synced to storage first where `synced`, then closed. 0, or the errno of
/// the sync or close that failed.
int end_output(output_device& device, bool synced) {
  const int sync_failure = synced ? sync_output(device) : 0;
  const int close_failure = close_output(device);
  return sync_failure != 0 ? sync_failure : close_failure;
}

/// After --keep-going passed over sectors: "Read error on NAME: N sectors could not be read",
/// the cause being that of the first of them.
int unreadable_sectors(const console& to, const listing_outcome& outcome,
                       const name_source& input_name) {
  const std::uint64_t sectors = outcome.unreadable_sectors;
  return fail_because(to, "Read error on ", input_name.name, {outcome.unreadable_errno},
                      ": " + std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors") +
                          " could not be read");
}

/// What a listing was made of: its input and device, the file compared with ("": none), and
/// the filter that chose its sectors.
struct listing_parts {
  const name_source& input_name;
  const name_source& device_name;
  std::string_view other_name;
  const sector_filter& filter;
};

int report(const console& to, const listing_outcome& outcome, const sector_reader& reader,
           const listing_parts& parts, const sector_range& range, listing_stream& listing,
           output_device& device) {
  const name_source& input_name = parts.input_name;
  const name_source& device_name = parts.device_name;
  flush_listing(listing);
  // The errno of the write that failed, or of the sync or close after the last page.
  int write_failure = listing.write_error;
  const int end_failure =
      end_output(device, write_failure == 0 && reached_its_end(outcome.result) && !interrupted());
  if (write_failure == 0) write_failure = end_failure;
  // A signal during the sync stops the run as one during the listing does.
  if (outcome.result == listed::interrupted || interrupted()) {
    std::fflush(to.stream);
    end_by_signal(pending_interrupt());
  }
  int status = outcome.result == listed::past_end
                   ? EXIT_FAILURE
                   : report_filter(to, parts.filter, input_name.name, parts.other_name);
  if (outcome.result == listed::read_error) {
    status = fail_because(to, "Read error on ", input_name.name, {reader.error});
  } else if (outcome.unreadable_sectors > 0) {
    status = unreadable_sectors(to, outcome, input_name);
  }
  if (outcome.result == listed::past_end) status = past_the_end(to, range, input_name);
  if (outcome.result == listed::write_error || write_failure != 0) {
    return fail_because(to, "Write error on ", device_name.name, {write_failure});
  }
  return status;
}

/// The header's name: a terminal gets its control characters shown harmless, at the same length.
std::string shown_name(const output_device& device, const name_source& input_name) {
  return device.identity.kind == file_kind::terminal ? shown_on_terminal(input_name.name)
                                                     : input_name.name;
}

/// The offset at which sector `sector` starts (beyond any offset: the largest).
std::uint64_t sector_offset(std::uint64_t sector, std::size_t sector_size) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  return sector - 1 < MAX / sector_size ? (sector - 1) * sector_size : MAX;
}

/// Which sectors the listing shows, as the settings say; `other` is the file compared with.
sector_filter make_filter(const settings& given, input_file* other, std::string shown_other,
                          std::size_t sector_size, std::uint64_t start, bool on_terminal) {
  if (given.find) return finding(*given.find, sector_size, start);
  if (other != nullptr) {
    if (on_terminal) shown_other = shown_on_terminal(shown_other);
    return comparing(*other, std::move(shown_other), given.keep_going, sector_size, start);
  }
  return all_sectors();
}

int list(const console& to, const settings& given, const name_source& input_name,
         const name_source& device_name) {
  input_opening opened = open_named_input(input_name);
  if (!opened.input) return cannot_open(to, input_name, {opened.error});
  input_file& input = *opened.input;
  const std::size_t sector_size = input_sector_size(given, input);
  sector_range range =
      given.sectors.value_or(sector_range{1, std::numeric_limits<std::uint64_t>::max()});
  if (given.partition) {
    const std::optional<sector_range> in_partition = partition_range(
        to, input, input_name.name, *given.partition, static_cast<std::uint32_t>(sector_size));
    if (!in_partition) return EXIT_FAILURE;
    range = *in_partition;
  }
  if (past_known_end(input, range.first, sector_size)) return past_the_end(to, range, input_name);
  std::optional<input_file> other;
  if (given.compare) {
    compared_opening compared = open_compared(*given.compare);
    if (compared.refused) {
      return fail_because(to, "Can't open ", *given.compare,
                          {0, "only a file or a disk can be compared"});
    }
    if (!compared.input) return fail_because(to, "Can't open ", *given.compare, {compared.error});
    other = compared.input;
  }

  output_device device = no_output_device();
  if (!device_name.overlong) {
    device = open_output(device_name.name, input.identity, output_mode::listing,
                         other ? &other->identity : nullptr);
  }
  if (device.outcome != opening::opened) return cannot_open(to, device_name, device);

  catch_interrupts();
  const std::string header_name = shown_name(device, input_name);
  listing_stream listing =
      make_listing_stream(device.fd, header_name, sector_size, has_storage(device));
  const bool on_terminal = device.identity.kind == file_kind::terminal;
  sector_filter filter =
      make_filter(given, other ? &*other : nullptr, given.compare.value_or(""), sector_size,
                  sector_offset(range.first, sector_size), on_terminal);
  sector_reader reader =
      make_sector_reader(input, sector_size, range.first, range.last,
                         given.squeeze || filter_skips_holes(filter), given.keep_going);
  progress_meter progress =
      make_progress_meter(device.identity, total_sectors(input, range, sector_size));
  std::uint64_t sector = 0;
  const listing_outcome outcome = list_input({header_name, range.first, given.squeeze}, reader,
                                             filter, listing, progress, sector);
  const int status =
      report(to, outcome, reader, {input_name, device_name, given.compare.value_or(""), filter},
             range, listing, device);
  end_filter(filter);
  if (other) close_input(*other);
  close_sector_reader(reader);
  close_input(input);
  return status;
}

/// Writes the input's partition table onto the device, which is opened only once it is known.
int show_partitions(const console& to, const settings& given, const name_source& input_name,
                    const name_source& device_name) {
  input_opening opened = open_named_input(input_name);
  if (!opened.input) return cannot_open(to, input_name, {opened.error});
  input_file& input = *opened.input;
  // The table's sector numbers count in the size in force.
  const auto sector_size = static_cast<std::uint32_t>(input_sector_size(given, input));
  const std::optional<input_partitions> partitions =
      input_layout(to, input, input_name.name, sector_size);
  if (!partitions) return EXIT_FAILURE;
  output_device device = no_output_device();
  if (!device_name.overlong)
    device = open_output(device_name.name, input.identity, output_mode::listing);
  if (device.outcome != opening::opened) return cannot_open(to, device_name, device);
  int write_failure = write_table(
      device.fd, layout_text(partitions->layout, shown_name(device, input_name), sector_size));
  const int end_failure = end_output(device, write_failure == 0);
  if (write_failure == 0) write_failure = end_failure;
  close_input(input);
  const int status = table_status(to, *partitions, input_name.name);
  if (write_failure != 0) {
    return fail_because(to, "Write error on ", device_name.name, {write_failure});
  }
  return status;
}

/// What OUTPUT allows the listing's pages, from what it is: with `disk`, its own sector size.
listing_bounds bounds_for(const settings& given, const name_source& output_name) {
  listing_bounds bounds;
  bounds.sector_size = size_in_force(given, 0);
  if (output_name.overlong) return bounds;  // never opened
  const output_outlook outlook = look_at_output(output_name.name);
  bounds.sector_size = size_in_force(given, outlook.sector_size);
  bounds.gaps_allowed = outlook.positioned;
  if (outlook.size) bounds.end = std::min(*outlook.size, MAX_FILE_END);
  return bounds;
}

/// Ends an interrupted restore by its signal, once the pages before it are on storage.
[[noreturn]] void end_interrupted(const console& to, output_device& output) {
  end_output(output, true);
  std::fflush(to.stream);
  end_by_signal(pending_interrupt());
}

/// Turns a listing back into bytes; OUTPUT is opened only once the listing has passed.
int restore(const console& to, const settings& given, const name_source& listing_name,
            const name_source& output_name) {
  // The banner and the prompts went to standard output, unless that is a disk.
  const bool typed_after_banner = output_name.typed && to.stream == stdout;
  if (typed_after_banner && !output_name.overlong && is_standard_output(output_name.name)) {
    return cannot_open(to, output_name, {0, BANNER_THERE});
  }
  input_opening opened = open_named_input(listing_name);
  if (!opened.input) return cannot_open(to, listing_name, {opened.error});
  input_file& listing = *opened.input;
  const listing_bounds bounds = bounds_for(given, output_name);
  output_device output = no_output_device();
  const auto open_target = [&]() -> restore_target {
    if (!output_name.overlong) {
      output = open_output(output_name.name, listing.identity, output_mode::bytes);
    }
    if (output.outcome == opening::opened && output.shares_standard_output && typed_after_banner) {
      // The name has come to stand for standard output since it was looked at.
      output = no_output_device();
      cannot_open(to, output_name, {0, BANNER_THERE});
      return {-1, false, false};
    }
    if (output.outcome == opening::opened) {
      // A disk gets no banner: its sectors go to their places as when it is named.
      return make_restore_target(output.fd, output.shares_standard_output &&
                                                output.identity.kind != file_kind::block_device);
    }
    cannot_open(to, output_name, output);
    return {-1, false, false};
  };
  catch_interrupts();
  const restore_source source{listing.fd, listing.identity.kind == file_kind::regular,
                              input_streams(listing), wait_for_descriptor, interrupted};
  const restore_outcome outcome = restore_listing(source, bounds, open_target);
  close_input(listing);
  if (outcome.result == restore_result::interrupted || interrupted()) {
    end_interrupted(to, output);
  }
  // A listing that could not be read or checked to its end leaves the pages before the fault
  // written: they are synced as a whole listing's are.
  const bool reached_end = outcome.result == restore_result::restored ||
                           outcome.result == restore_result::bad_listing ||
                           outcome.result == restore_result::read_error;
  // The errno of the write that failed, or of the sync or close after the last page.
  int write_failure = outcome.result == restore_result::write_error ? outcome.cause : 0;
  const int end_failure = end_output(output, reached_end);
  if (write_failure == 0) write_failure = end_failure;
  if (interrupted()) end_interrupted(to, output);
  switch (outcome.result) {
    case restore_result::open_failed:
      return EXIT_FAILURE;
    case restore_result::bad_listing:
      fail(to,
           bad_listing_message(listing_name.name, outcome.error, outcome.pages_written,
                               bounds.sector_size),
           "");
      break;
    case restore_result::read_error:
      fail_because(to, "Read error on ", listing_name.name, {outcome.cause},
                   outcome.pages_written ? PAGES_WRITTEN : "");
      break;
    case restore_result::write_error:
    case restore_result::restored:
    case restore_result::interrupted:
      break;
  }
  if (outcome.result == restore_result::write_error || write_failure != 0) {
    return fail_because(to, "Write error on ", output_name.name, {write_failure});
  }
  return outcome.result == restore_result::restored ? EXIT_SUCCESS : EXIT_FAILURE;
}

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
  // A restore into standard output leaves it the bytes alone: the rest goes to standard error.
  const console to = restoring && given.names.size() > 1 && is_standard_output(given.names[1])
                         ? console_on_standard_error()
                         : standard;
  say(to, "tulvo " TULVO_VERSION " - sector lister\n");
  say(to, restoring ? "This program turns a listing back into bytes.\n\n"
                    : "This program lists a file in HEX and ASCII.\n\n");
  if (given.error) return fail(to, given.error->message, given.error->name, given.error->detail);
  bool input_ended = false;  // a terminal's end of input does not repeat by itself
  const std::optional<name_source> input_name =
      obtain_name(to, given, 0, restoring ? "Enter listing: " : "Enter filename: ", input_ended);
  if (!input_name) return EXIT_FAILURE;
  const std::optional<name_source> device_name = obtain_name(
      to, given, 1, restoring ? "Enter output file: " : "Enter output device: ", input_ended);
  if (!device_name) return EXIT_FAILURE;
  // Whatever is on the console already must come before output sent to it.
  std::fflush(to.stream);
  if (restoring) return restore(to, given, *input_name, *device_name);
  if (given.partitions) return show_partitions(to, given, *input_name, *device_name);
  return list(to, given, *input_name, *device_name);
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
