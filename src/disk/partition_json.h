// The table --partitions=json writes: one JSON object with the same facts as the text table,
// for scripts. Pure; the program's own few lines, with one string-escaping function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "disk/partition_layout.h"

/// The layout as one JSON object and a line feed: scheme, disk_id, sector_size, sectors,
/// partitions, free and ebrs (and for a filesystem on the whole disk, filesystem).
std::string layout_json(const disk_layout& layout, std::uint32_t sector_size);

/// `text` as a JSON string, quotes included: shown as the table shows text (see shown_utf8),
/// then '"', '\' and control characters escaped.
std::string json_string(std::string_view text);
