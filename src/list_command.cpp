#include "list_command.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "disk/partition_listing.h"
#include "list/field_blocks.h"
#include "list/lister.h"
#include "list/listing_stream.h"
#include "list/progress.h"
#include "list/sector_filter.h"
#include "map_parts.h"
#include "system/file_identity.h"
#include "system/input.h"
#include "system/interrupts.h"
#include "system/output.h"
#include "system/sector_reader.h"
#include "system/terminal_colour.h"

namespace {

int past_the_end(const console& to, const sector_range& range, const name_source& input_name) {
  return fail(to, "Sector " + std::to_string(range.first) + " is past the end of ",
              input_name.name);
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
  const settings& given;
  const run_maps& maps;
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
  // The map is saved once the listing is on the device, and before an interrupt ends the run.
  const bool map_saved = save_run_map(to, parts.given, parts.maps, outcome.result,
                                      write_failure == 0 && outcome.result != listed::write_error);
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
  return map_saved ? status : EXIT_FAILURE;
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

/// The runs of consecutive sectors among `sectors` (in order).
std::vector<sector_range> sector_runs(const std::vector<std::uint64_t>& sectors) {
  std::vector<sector_range> runs;
  for (const std::uint64_t sector : sectors) {
    if (!runs.empty() && runs.back().last + 1 == sector) {
      runs.back().last = sector;
    } else {
      runs.push_back({sector, sector});
    }
  }
  return runs;
}

/// What reading each run of sectors needs besides its range.
struct run_reading {
  input_file& input;
  std::size_t sector_size;
  bool keep_going;
  listing_run run;  ///< its first sector and offset are each run's
};

/// --structures: each run of sectors that hold a structure is read on its own, a seek away from
/// the one before. The outcome is the first run's that ended early, or the last's; `reader` is
/// left as that run's, open.
listing_outcome list_runs(run_reading& reading, const std::vector<sector_range>& runs,
                          sector_filter& filter, listing_stream& listing, progress_meter& progress,
                          sector_reader& reader) {
  listing_outcome total{listed::complete, 0, 0, 0};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    close_sector_reader(reader);
    reader = make_sector_reader(reading.input, reading.sector_size, runs[i].first, runs[i].last,
                                false, reading.keep_going);
    listing_run run = reading.run;
    run.first = runs[i].first;
    run.start = sector_offset(runs[i].first, reading.sector_size);
    std::uint64_t sector = 0;
    const listing_outcome outcome = list_input(run, reader, filter, listing, progress, sector);
    if (total.unreadable_sectors == 0) total.unreadable_errno = outcome.unreadable_errno;
    total.unreadable_sectors += outcome.unreadable_sectors;
    total.unrescued_sectors += outcome.unrescued_sectors;
    total.result = outcome.result;
    if (outcome.result != listed::complete) break;
  }
  return total;
}

}  // namespace

int list_command(const console& to, const settings& given, const name_source& input_name,
                 const name_source& device_name) {
  // A partition is read from a file or a disk only: a FIFO named for one is refused, not waited on.
  const bool with_fields = given.fields || given.structures;
  input_opening opened = open_named_input(input_name, given.partition.has_value() || with_fields);
  if (!opened.input) return cannot_open(to, input_name, {opened.error});
  input_file& input = *opened.input;
  const std::size_t sector_size = input_sector_size(given, input);
  sector_range range =
      given.sectors.value_or(sector_range{1, std::numeric_limits<std::uint64_t>::max()});
  run_maps maps;
  if (!prepare_maps(to, given, input, device_name, maps)) return EXIT_FAILURE;
  if (given.partition) {
    const std::optional<sector_range> in_partition = partition_range(
        to, input, input_name.name, *given.partition, static_cast<std::uint32_t>(sector_size),
        maps.given ? &maps.given->map : nullptr);
    if (!in_partition) return EXIT_FAILURE;
    range = *in_partition;
  }
  if (past_known_end(input, range.first, sector_size)) return past_the_end(to, range, input_name);
  page_fields fields;
  std::vector<sector_range> runs;
  if (with_fields) {
    const file_kind kind = input.identity.kind;
    if (kind != file_kind::regular && kind != file_kind::block_device) {
      return fail_because(to, "Can't open ", input_name.name,
                          {0, given.structures ? "--structures needs a file or a disk"
                                               : "--fields needs a file or a disk"});
    }
    fields = make_page_fields(input_structures(input, static_cast<std::uint32_t>(sector_size),
                                               maps.given ? &maps.given->map : nullptr),
                              sector_size);
  }
  if (given.structures) {
    runs = sector_runs(block_sectors(fields, range.first, range.last));
    if (runs.empty()) return fail(to, "No structure found in ", input_name.name);
  }
  std::optional<input_file> other;
  if (given.compare) {
    compared_opening compared = open_compared(*given.compare);
    if (compared.refused) {
      return fail_because(to, "Can't open ", *given.compare,
                          {0, "only a file or a disk can be compared"});
    }
    if (!compared.input) return fail_because(to, "Can't open ", *given.compare, {compared.error});
    other = compared.input;
    if (given.save_map && map_is_other(to, *given.save_map, other->identity)) return EXIT_FAILURE;
  }

  output_device device =
      open_listing_device(device_name, input.identity, other ? &other->identity : nullptr);
  if (device.outcome != opening::opened) return cannot_open(to, device_name, device);
  if (given.save_map && map_is_device(to, *given.save_map, maps.save_path, device.identity)) {
    close_output(device);
    return EXIT_FAILURE;
  }

  start_map_saves(given, maps, input, range, sector_size);
  catch_interrupts();
  const bool terminal = device.identity.kind == file_kind::terminal;
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // The console is touched only where its colour may be drawn.
  const terminal_colour colour = terminal && asks_terminal_colour(given.colour, no_color, term)
                                     ? take_terminal_colour(device.fd)
                                     : terminal_colour{false, false, 0};
  const bool coloured = colours_listing(given.colour, colour.takes, no_color, term);
  // A coloured page shows control characters of names as a terminal's page does, wherever it
  // goes, so that no name can drive a terminal that shows it.
  const bool on_terminal = terminal || coloured;
  const std::string header_name =
      coloured ? shown_on_terminal(input_name.name) : shown_name(device, input_name);
  listing_stream listing =
      make_listing_stream(device.fd, header_name, sector_size, has_storage(device));
  listing.coloured = coloured;
  if (with_fields) listing.fields = &fields;
  const std::uint64_t start = sector_offset(range.first, sector_size);
  sector_filter filter = make_filter(given, other ? &*other : nullptr, given.compare.value_or(""),
                                     sector_size, start, on_terminal);
  sector_reader reader = make_sector_reader(input, sector_size, range.first, range.last,
                                            given.squeeze || filter_skips_holes(filter),
                                            given.keep_going, filter_read_block(filter));
  std::uint64_t listed_sectors = total_sectors(input, range, sector_size);
  if (given.structures) {
    listed_sectors = std::accumulate(
        runs.begin(), runs.end(), std::uint64_t{0},
        [](std::uint64_t sum, const sector_range& run) { return sum + run.last - run.first + 1; });
  }
  progress_meter progress = make_progress_meter(device.identity, listed_sectors);
  std::uint64_t sector = 0;
  const listing_run run{header_name,
                        range.first,
                        start,
                        given.squeeze,
                        maps.mask ? &*maps.mask : nullptr,
                        maps.keeper ? &*maps.keeper : nullptr};
  run_reading reading{input, sector_size, given.keep_going, run};
  const listing_outcome outcome = given.structures
                                      ? list_runs(reading, runs, filter, listing, progress, reader)
                                      : list_input(run, reader, filter, listing, progress, sector);
  const int status =
      report(to, outcome, reader,
             {input_name, device_name, given.compare.value_or(""), filter, given, maps}, range,
             listing, device);
  tell_unrescued(to, given, outcome);
  end_terminal_colour(device.fd, colour);
  end_filter(filter);
  if (other) close_input(*other);
  close_sector_reader(reader);
  close_input(input);
  return status;
}
