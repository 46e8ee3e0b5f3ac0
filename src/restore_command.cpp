#include "restore_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "restore/restore.h"
#include "restore/summary.h"
#include "system/file_identity.h"
#include "system/input.h"
#include "system/interrupts.h"
#include "system/output.h"
#include "system/standard_streams.h"

namespace {

/// A typed OUTPUT cannot be standard output: the banner and the prompts are there already.
constexpr std::string_view BANNER_THERE = "standard output already holds the banner";

/// What OUTPUT allows the listing's pages, from what it is. A size given must be the listing's:
/// with `disk`, OUTPUT's own where it is a disk that tells it (elsewhere no size is asked for,
/// and the listing's own is used).
listing_bounds bounds_for(const settings& given, const name_source& output_name) {
  listing_bounds bounds;
  bounds.sector_size = size_in_force(given, 0);
  bounds.size_given = given.sector_size_given && !given.sector_size_of_disk;
  bounds.undo = given.undo;
  if (output_name.overlong) return bounds;  // never opened
  const output_outlook outlook = look_at_output(output_name.name);
  bounds.sector_size = size_in_force(given, outlook.sector_size);
  if (given.sector_size_of_disk) bounds.size_given = is_sector_size(outlook.sector_size);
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

}  // namespace

int restore_command(const console& to, const settings& given, const name_source& listing_name,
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
  // Undone pages go back to their own places among the sectors left as they are.
  if (given.undo && !output_name.overlong && !bounds.gaps_allowed) {
    close_input(listing);
    return cannot_open(to, output_name, {0, "--undo needs an OUTPUT that seeks"});
  }
  output_device output = no_output_device();
  const auto open_target = [&]() -> restore_target {
    if (!output_name.overlong) {
      output = open_output(output_name.name, listing.identity, output_mode::bytes);
    }
    if (output.outcome == opening::opened && output.shares_standard_output && typed_after_banner) {
      // The name has come to stand for standard output since it was looked at.
      close_output(output);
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
      fail(to, bad_listing_message(listing_name.name, outcome.error, outcome.pages_written), "");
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
  if (outcome.result != restore_result::restored) return EXIT_FAILURE;
  // Said once every byte is on storage: what the restore did, and what it left alone.
  tell(to, restored_message(output_name.name, outcome.tally), "");
  return EXIT_SUCCESS;
}
