// What a listing does with mapfiles: reading --mapfile's (refused whole before anything is
// written where it is bad), looking at --save-map's before the run (only a map this program
// wrote is replaced), and saving the run's map after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_parts.h"
#include "disk/mapfile.h"
#include "list/lister.h"
#include "list/read_record.h"
#include "list/rescue_mask.h"
#include "system/console.h"
#include "system/file_identity.h"

/// --mapfile's map, read. `input` is FILE, which it may not be.
struct loaded_map {
  rescue_map map;
  file_identity identity;
};

/// The map named `name`, or none where it cannot be read, is bad or is FILE (a message said
/// why).
std::optional<loaded_map> load_mapfile(const console& to, const std::string& name,
                                       const file_identity& input);

/// DEVICE as a map's name is held to it: what its name opens, or where it leads while nothing
/// is there yet ("": not known).
struct device_place {
  std::optional<file_identity> identity;
  std::string path;
};

/// True where --save-map's `name` may be written: it leads (through links, judged as DEVICE's
/// are) to `path`, where a new file can be made in its folder, and nothing is there or a
/// regular file, a map this program wrote, that is neither FILE nor DEVICE; a message says why
/// not.
bool may_save_map(const console& to, const std::string& name, const file_identity& input,
                  const device_place& device, std::string& path);

/// True where --save-map's `name` is OTHER (`other`), the file a --compare reads; the message
/// says so.
bool map_is_other(const console& to, const std::string& name, const file_identity& other);

/// True where --save-map's `name`, leading to `path`, is DEVICE (`device`, as opened): so a
/// name that reaches DEVICE some way the looks before the open did not tell is refused still.
bool map_is_device(const console& to, const std::string& name, const std::string& path,
                   const file_identity& device);

/// True where DEVICE (`device`: what its name opens, where it exists) is `map`, which a listing
/// must not write over; the message says so.
bool device_is_map(const console& to, const std::string& device_name,
                   const std::optional<file_identity>& device, const file_identity& map);

/// What DEVICE's name opens now (standard output's names: standard output); none where
/// nothing is there yet.
std::optional<file_identity> device_identity(const std::string& name);

/// "# Mapfile. Created by tulvo VERSION" and the command line, as the saved map's comments.
std::vector<std::string> map_comments(const std::vector<std::string>& arguments);

/// Saves `map` at `path` (named `name`) with `comments`; false (a message said why) where it
/// failed.
bool save_map(const console& to, const std::string& name, const std::string& path,
              const rescue_map& map, const std::vector<std::string>& comments);

/// The maps of a listing: --mapfile's, read, and --save-map's record of what was read, with
/// the bytes of the range it covers (from the input's start; end 0 where it is not known).
struct run_maps {
  std::optional<loaded_map> given;
  std::optional<rescue_mask> mask;
  std::optional<map_keeper> keeper;
  std::string save_path;  ///< where --save-map's name leads, links followed
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

/// Reads --mapfile and looks at --save-map before anything is written; false where either is
/// refused (a message said why).
bool prepare_maps(const console& to, const settings& given, const input_file& input,
                  const name_source& device_name, run_maps& maps);

/// Once the range is known: where the saved map starts and ends, and the saves while the run
/// goes on (a failed one is left to the save at the end to say).
void start_map_saves(const settings& given, run_maps& maps, const input_file& input,
                     const sector_range& range, std::size_t sector_size);

/// Saves what the run read, where --save-map asks: the rest of the range as not tried where it
/// stopped early (`result`). Where a write to DEVICE failed (not `listing_whole`), only what was
/// noted before the last write known to have reached it. False where the save failed (a
/// message said why).
bool save_run_map(const console& to, const settings& given, const run_maps& maps, listed result,
                  bool listing_whole);

/// "Not rescued in MAP: N sectors", where the mapfile kept any of the run's sectors out.
void tell_unrescued(const console& to, const settings& given, const listing_outcome& outcome);
