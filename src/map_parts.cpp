#include "map_parts.h"

#include <cerrno>

#include <unistd.h>

#include "system/map_store.h"
#include "system/output.h"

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
  for (char& c : safe) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return safe;
}

}  // namespace

std::optional<loaded_map> load_mapfile(const console& to, const std::string& name,
                                       const file_identity& input) {
  const map_text read = read_map_text(name, MAP_TEXT_LIMIT);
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
  return loaded_map{std::move(*reading.map), *read.identity};
}

bool may_save_map(const console& to, const std::string& name, const file_identity& input,
                  const std::optional<file_identity>& device) {
  int error = 0;
  const std::optional<file_identity> there = identity_of_name(name, error);
  if (!there && error == ENOENT) return true;
  if (!there) return fail_because(to, "Can't open ", name, {error}) == 0;
  if (same_node(*there, input)) {
    return fail_because(to, "Can't open ", name, {0, "it is the input file"}) == 0;
  }
  if (device && same_node(*there, *device)) {
    return fail_because(to, "Can't open ", name, {0, "it is the output device"}) == 0;
  }
  const map_text read = read_map_text(name, MAP_SIGNATURE_LOOK);
  if (read.error != 0 && read.error != EFBIG) {
    return fail_because(to, "Can't open ", name, {read.error}) == 0;
  }
  if (!written_by_this_program(read.text)) {
    return fail_because(to, "Can't open ", name,
                        {0, "it is a mapfile this program did not write"}) == 0;
  }
  return true;
}

bool map_is_other(const console& to, const std::string& name, const file_identity& other) {
  int error = 0;
  const std::optional<file_identity> there = identity_of_name(name, error);
  if (!there || !same_node(*there, other)) return false;
  fail_because(to, "Can't open ", name, {0, "it is the input file"});
  return true;
}

bool device_is_map(const console& to, const std::string& device_name,
                   const std::optional<file_identity>& device, const file_identity& map) {
  if (!device || !same_node(*device, map)) return false;
  fail_because(to, "Can't open ", device_name, {0, "it is the input file"});
  return true;
}

std::optional<file_identity> device_identity(const std::string& name) {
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
  return {std::string(MAPFILE_SIGNATURE), command};
}

bool save_map(const console& to, const std::string& name, const rescue_map& map,
              const std::vector<std::string>& comments) {
  const int error = replace_map_file(name, write_mapfile(map, comments));
  if (error == 0) return true;
  fail_because(to, "Write error on ", name, {error});
  return false;
}
