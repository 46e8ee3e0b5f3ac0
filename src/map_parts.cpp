/*
 * Decides which mapfiles a listing may read or replace, and writes the record of what was read.
 * prepare_maps fills run_maps before the run, start_map_saves adds the byte range and the periodic
 * save once the sectors are known, and save_run_map writes the final map; the keeper's presence
 * tells the later steps that saving was asked for. Existing files are compared by identity, not by
 * name, so that two names for one file are caught. Refusals are reported where they are found, and
 * callers only pass the failure on.
 */
#include "map_parts.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <unistd.h>

#include "system/map_store.h"
#include "system/output.h"
#include "system/shared_folders.h"

namespace {

/// Enough of a file to tell whether this program wrote it.
constexpr std::size_t MAP_SIGNATURE_LOOK = MAPFILE_SIGNATURE.size();

int bad_mapfile(const console& to, const std::string& name, const map_reading& reading) {
  return fail(to, "Bad mapfile ", name,
              " at line " + std::to_string(reading.line) + ": " + std::string(reading.what));
}

/// A map's comment line may not end early nor carry control characters.
std::string comment_safe(std::string_view text) {
  std::string safe(text);
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
  // negative and turn into '?'. An argument "a", newline, "b" becomes "a?b", where a kept newline
  // would start a new line of the map.
  std::replace_if(
      safe.begin(), safe.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
  return safe;
}

/// Says why `name` cannot be opened; false, for the caller to give back.
bool refused(const console& to, const std::string& name, const failure_cause& why) {
  fail_because(to, "Can't open ", name, why);
  return false;
}

}  // namespace

std::optional<loaded_map> load_mapfile(const console& to, const std::string& name,
                                       const file_identity& input) {
  const map_text read = read_map_text(name, MAP_TEXT_LIMIT);
  // Tested before the read error, so that an input too large for a mapfile is still named as the
  // input, not as an oversized map.
  if (read.identity && same_node(*read.identity, input)) {
    fail_because(to, "Can't open ", name, {0, "it is the input file"});
    return std::nullopt;
  }
  if (read.error == EFBIG) {
    fail_because(to, "Can't open ", name, {0, "it is larger than a mapfile can be (64 MiB)"});
    return std::nullopt;
  }
  if (read.error != 0 || !read.identity) {
    fail_because(to, "Can't open ", name, {read.error});
    return std::nullopt;
  }
  map_reading reading = read_mapfile(read.text);
  if (!reading.map) {
    bad_mapfile(to, name, reading);
    return std::nullopt;
  }
  // The identity goes along with the map because prepare_maps must later make sure that DEVICE
  // isn't this same file.
  return loaded_map{std::move(*reading.map), *read.identity};
}

namespace {

/// Where a name written to leads (every link followed, judged as DEVICE's are): the path, or
/// none where it is refused (a message said why).
std::optional<reached_path> reached_for_writing(const console& to, const std::string& name) {
  // An empty name leads nowhere, so it gets the error of a missing file without being followed.
  if (name.empty()) {
    refused(to, name, {ENOENT});
    return std::nullopt;
  }
  reached_path reached = reach_path(name);
  switch (reached.outcome) {
    case reach::reached:
      return reached;
    case reach::others_link:
      refused(to, name, {0, refusal_reason(opening::others_link)});
      break;
    case reach::others_file:
      refused(to, name, {0, refusal_reason(opening::others_file)});
      break;
    case reach::failed:
      refused(to, name, {reached.error});
      break;
  }
  return std::nullopt;
}

}  // namespace

bool may_save_map(const console& to, const std::string& name, const file_identity& input,
                  const device_place& device, std::string& path) {
  const std::optional<reached_path> reached = reached_for_writing(to, name);
  if (!reached) return false;
  // Set before the remaining checks, so `path` may be filled even when the answer is false; it
  // counts only with true.
  path = reached->path;
  int error = check_map_folder(path);
  if (error != 0) return refused(to, name, {error});
  const map_text read = look_at_saved_map(path, MAP_SIGNATURE_LOOK);
  // Nothing is there, so there is no identity to compare. If DEVICE doesn't exist either, only the
  // paths can show that both names would create one file.
  if (read.error == ENOENT && !read.identity) {
    if (!device.identity && !device.path.empty() && same_new_place(path, device.path)) {
      return refused(to, name, {0, "it is the output device"});
    }
    return true;
  }
  if (!read.identity) return refused(to, name, {read.error});
  const file_identity& there = *read.identity;
  // FILE and DEVICE are ruled out before the kind and content are judged, so the message gives the
  // more telling reason: an output device is called that, not "not a regular file".
  if (same_node(there, input)) return refused(to, name, {0, "it is the input file"});
  if (device.identity && same_node(there, *device.identity)) {
    return refused(to, name, {0, "it is the output device"});
  }
  if (there.kind != file_kind::regular) return refused(to, name, {0, "it is not a regular file"});
  // EFBIG is no failure here: the look takes in only as many bytes as the signature has, and a
  // real map is longer than that.
  if (read.error != 0 && read.error != EFBIG) return refused(to, name, {read.error});
  if (!written_by_this_program(read.text)) {
    return refused(to, name, {0, "it is a mapfile this program did not write"});
  }
  return true;
}

bool map_is_other(const console& to, const std::string& name, const file_identity& other) {
  int error = 0;
  // A name that can't be looked up, as when nothing is there yet, counts as not the same file, and
  // the error is dropped.
  const std::optional<file_identity> there = identity_of_name(name, error);
  if (!there || !same_node(*there, other)) return false;
  fail_because(to, "Can't open ", name, {0, "it is the input file"});
  return true;
}

bool map_is_device(const console& to, const std::string& name, const std::string& path,
                   const file_identity& device) {
  int error = 0;
  // The look goes by `path`, where the map will be written, while the message uses the name the
  // user gave.
  const std::optional<file_identity> there = identity_of_name(path, error);
  if (!there || !same_node(*there, device)) return false;
  fail_because(to, "Can't open ", name, {0, "it is the output device"});
  return true;
}

bool device_is_map(const console& to, const std::string& device_name,
                   const std::optional<file_identity>& device, const file_identity& map) {
  if (!device || !same_node(*device, map)) return false;
  fail_because(to, "Can't open ", device_name, {0, "it is the input file"});
  return true;
}

std::optional<file_identity> device_identity(const std::string& name) {
  // Standard output is asked through its descriptor, so where it is redirected to a file, that
  // file's identity is what gets compared.
  if (is_standard_output(name)) return identify(STDOUT_FILENO);
  int error = 0;
  return identity_of_name(name, error);
}

std::vector<std::string> map_comments(const std::vector<std::string>& arguments) {
  std::string command = "# Command line: tulvo";
  for (const std::string& argument : arguments) {
    command += ' ';
    command += comment_safe(argument);
  }
  // The signature must stay first: a later run reads just that many bytes from the start of the
  // file to decide whether it may replace it.
  return {std::string(MAPFILE_SIGNATURE), command};
}

bool save_map(const console& to, const std::string& name, const std::string& path,
              const rescue_map& map, const std::vector<std::string>& comments) {
  const int error = replace_map_file(path, write_mapfile(map, comments));
  if (error == 0) return true;
  fail_because(to, "Write error on ", name, {error});
  return false;
}

bool prepare_maps(const console& to, const settings& given, const input_file& input,
                  const name_source& device_name, run_maps& maps) {
  if (!given.mapfile && !given.save_map) return true;
  if (given.mapfile) {
    maps.given = load_mapfile(to, *given.mapfile, input.identity);
    if (!maps.given) return false;
  }
  device_place device;
  if (!device_name.overlong) device.identity = device_identity(device_name.name);
  // The given map has to be loaded by now, since its identity is what protects it from being
  // listed over.
  if (maps.given && device_is_map(to, device_name.name, device.identity, maps.given->identity)) {
    return false;
  }
  if (given.save_map) {
    // A DEVICE that is not there yet is where its open will create it.
    if (!device_name.overlong && !device.identity) device.path = reach_path(device_name.name).path;
    if (!may_save_map(to, *given.save_map, input.identity, device, maps.save_path)) return false;
  }
  // The mask is handed the address of blocks inside `maps`, so `maps` must stay in place, with
  // `given` unchanged, while the mask is in use.
  if (maps.given) maps.mask = rescue_mask{&maps.given->map.blocks};
  if (given.save_map) maps.keeper.emplace();
  return true;
}

namespace {

/// The offset at which sector `sector` starts, or the largest offset past any.
std::uint64_t offset_of(std::uint64_t sector, std::size_t sector_size) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  // Sectors count from 1: sector 3 of 512 bytes starts at 1024. Dividing the maximum avoids a
  // product that wraps; a start too far out gives the maximum instead.
  return sector - 1 < MAX / sector_size ? (sector - 1) * sector_size : MAX;
}

}  // namespace

void start_map_saves(const settings& given, run_maps& maps, const input_file& input,
                     const sector_range& range, std::size_t sector_size) {
  if (!maps.keeper) return;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  maps.start = offset_of(range.first, sector_size);
  // The end is the start of the sector after the last, so sectors 3 to 4 of 512 bytes cover 1024
  // up to 2048. The largest sector number is handled apart because adding 1 would wrap to 0. An
  // input of 1500 bytes then cuts the end to 1500.
  std::uint64_t end = range.last == MAX ? MAX : offset_of(range.last + 1, sector_size);
  if (input.size) end = std::min(end, *input.size);
  maps.end = end == MAX ? 0 : end;  // not known: nothing is said after what was read
  const std::string name = maps.save_path;
  const std::vector<std::string> comments = map_comments(given.arguments);
  const std::uint64_t start = maps.start;
  const std::uint64_t stop = maps.end;
  // The function owns copies of all it needs, so it doesn't depend on `given` or `maps` when it
  // runs. It passes false for finished, as the run is still going on.
  maps.keeper->save = [name, comments, start, stop](const rescue_map& record) {
    replace_map_file(name, write_mapfile(saved_map(record, start, stop, false), comments));
  };
  maps.keeper->due = std::chrono::steady_clock::now() + MAP_SAVE_EVERY;
}

bool save_run_map(const console& to, const settings& given, const run_maps& maps, listed result,
                  bool listing_whole) {
  if (!given.save_map || !maps.keeper) return true;
  // A copy, since it may be cut back below while the keeper's own record stays whole.
  rescue_map record = maps.keeper->record;
  // After a failed write only the pages known to be on the device count as read.
  if (!listing_whole) keep_before(record, maps.keeper->written);
  // Reading past the end counts as finished too, but neither result does when the listing didn't
  // reach the device whole.
  const bool finished = listing_whole && (result == listed::complete || result == listed::past_end);
  const rescue_map saved = saved_map(record, maps.start, maps.end, finished);
  return save_map(to, *given.save_map, maps.save_path, saved, map_comments(given.arguments));
}

void tell_unrescued(const console& to, const settings& given, const listing_outcome& outcome) {
  const std::uint64_t sectors = outcome.unrescued_sectors;
  if (!given.mapfile || sectors == 0) return;
  tell(to, "Not rescued in ", *given.mapfile,
       ": " + std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors"));
}
