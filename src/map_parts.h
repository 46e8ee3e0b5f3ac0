// What a listing does with mapfiles: reading --mapfile's (refused whole before anything is
// written where it is bad), looking at --save-map's before the run (only a map this program
// wrote is replaced), and saving the run's map after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "disk/mapfile.h"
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

/// True where --save-map's `name` may be written: nothing is there, or a map this program
/// wrote, that is neither FILE nor DEVICE (`device`: what DEVICE's name opens, where it
/// exists); a message says why not.
bool may_save_map(const console& to, const std::string& name, const file_identity& input,
                  const std::optional<file_identity>& device);

/// True where --save-map's `name` is OTHER (`other`), the file a --compare reads; the message
/// says so.
bool map_is_other(const console& to, const std::string& name, const file_identity& other);

/// True where DEVICE (`device`: what its name opens, where it exists) is `map`, which a listing
/// must not write over; the message says so.
bool device_is_map(const console& to, const std::string& device_name,
                   const std::optional<file_identity>& device, const file_identity& map);

/// What DEVICE's name opens now (standard output's names: standard output); none where
/// nothing is there yet.
std::optional<file_identity> device_identity(const std::string& name);

/// "# Mapfile. Created by tulvo VERSION" and the command line, as the saved map's comments.
std::vector<std::string> map_comments(const std::vector<std::string>& arguments);

/// Saves `map` as `name` with `comments`; false (a message said why) where it failed.
bool save_map(const console& to, const std::string& name, const rescue_map& map,
              const std::vector<std::string>& comments);
