/*
 * Builds the JSON by joining strings: small helpers return one value or a run of fields, lists_of
 * gathers a table's objects, and layout_json sets the lists in the outer object. Text goes through
 * json_string, so that quotes or control characters in a label can't break the syntax, and an
 * optional text that is empty becomes null. Positions are converted from the table's sectors to
 * those of the size in force, except for invalid entries, which keep the table's own numbers.
 */
#include "disk/partition_json.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "disk/partition_geometry.h"
#include "disk/partition_lines.h"
#include "disk/partition_space.h"
#include "disk/partition_types.h"

namespace {

std::string optional_string(std::string_view text) {
  return text.empty() ? "null" : json_string(text);
}

std::string number(std::uint64_t n) {
  return std::to_string(n);
}

std::string filesystem_json(const filesystem_found& found) {
  // A failed read and a filesystem that was not recognised both come out as null.
  if (found.read_failed || found.kind == filesystem::none) return "null";
  return "{\"type\": " + json_string(filesystem_name(found.kind)) +
         ", \"label\": " + optional_string(found.label) +
         ", \"uuid\": " + optional_string(found.uuid) + "}";
}

// The scheme is a parameter of its own because hybrid_json writes MBR entries whatever the scheme
// of the table that holds them.
std::string type_json(table_scheme scheme, const partition& p) {
  if (scheme == table_scheme::mbr) {
    return "{\"name\": " + optional_string(mbr_type_name(p.mbr_type)) +
           ", \"code\": " + json_string(mbr_type_code(p.mbr_type)) + "}";
  }
  return "{\"name\": " + optional_string(gpt_type_name(p.type_guid)) +
         ", \"code\": " + json_string(guid_text(p.type_guid)) + "}";
}

// An MBR table gives an empty list, as only GPT partitions have their attribute names looked up.
std::string attributes_json(const partition_table& table, const partition& p) {
  std::string text = "[";
  if (table.scheme == table_scheme::gpt) {
    for (const std::string_view name : gpt_attribute_names(p)) {
      // Before the first name the text is just the opening bracket, so a size above 1 means a
      // comma is due.
      if (text.size() > 1) text += ", ";
      text += json_string(name);
    }
  }
  return text + "]";
}

/// "first", "last", "lba_first" (and with `lba_last`, "lba_last"), "sectors" of a range.
std::string range_json(const sector_range& range, bool lba_last) {
  // The range counts sectors from 1 and the lba fields from 0: 2049 to 4096 gives lba_first 2048,
  // lba_last 4095 and 2048 sectors. The range must not be empty or start at 0, or the subtractions
  // wrap.
  std::string text = "\"first\": " + number(range.first) + ", \"last\": " + number(range.last) +
                     ", \"lba_first\": " + number(range.first - 1);
  if (lba_last) text += ", \"lba_last\": " + number(range.last - 1);
  return text + ", \"sectors\": " + number(range.last - range.first + 1);
}

/// "{FIELDS}".
std::string object_json(const std::string& fields) {
  std::string text = "{";
  text += fields;
  text += '}';
  return text;
}

/// ", \"notes\": [...]", the line's notes in its words; empty where it has none.
std::string notes_json(const std::vector<std::string>& notes) {
  // The text brings its own leading comma, so the caller can append it straight after the last
  // field, notes or not.
  if (notes.empty()) return "";
  std::string text = ", \"notes\": [";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i != 0) text += ", ";
    text += json_string(notes[i]);
  }
  return text + "]";
}

// The index `i` picks the partition, its filesystem and its notes, so the layout's lists must stay
// in the same order. identify_partitions fills the filesystems in a separate step; where it has
// not run, the field is null.
std::string partition_json(const disk_layout& layout, std::size_t i, std::uint32_t sector_size) {
  const partition_table& table = layout.table;
  const partition& p = table.partitions[i];
  const sector_range range = partition_sectors_in_force(p, table.sector_bytes, sector_size);
  const std::string found =
      i < layout.filesystems.size() ? filesystem_json(layout.filesystems[i]) : "null";
  return "{\"number\": " + number(p.number) + ", " + range_json(range, true) +
         ", \"type\": " + type_json(table.scheme, p) + ", \"name\": " + optional_string(p.name) +
         ", \"partuuid\": " + optional_string(partuuid_text(table, p)) +
         ", \"bootable\": " + (p.bootable ? "true" : "false") +
         ", \"attributes\": " + attributes_json(table, p) + ", \"filesystem\": " + found +
         notes_json(partition_notes(layout, i, sector_size)) + "}";
}

/// "[\n    A,\n    B\n  ]" of the items.
std::string list_json(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += i == 0 ? "\n    " : ",\n    ";
    text += items[i];
  }
  return text + "\n  ]";
}

// A filesystem on the whole disk also has the scheme "none"; layout_json tells it apart by adding
// a "filesystem" field.
std::string scheme_name(const disk_layout& layout) {
  if (layout.kind != layout_kind::table) return "none";
  return layout.table.scheme == table_scheme::gpt ? "gpt" : "mbr";
}

/// The JSON objects of each of a table's lists.
struct table_lists {
  std::vector<std::string> partitions;
  std::vector<std::string> free;
  std::vector<std::string> ebrs;
  std::vector<std::string> invalid;
  std::vector<std::string> hybrid;
};

std::string ebr_json(const partition_table& table, const ebr_sector& ebr,
                     std::uint32_t sector_size) {
  // Rounded down to the sector that holds the start: lba 8 of a 512-byte table is lba 1, sector 2,
  // at 4096 bytes. The result stays below UINT64_MAX, so the + 1 can't wrap.
  const std::uint64_t at = sector_in_force(ebr.lba, table.sector_bytes, sector_size, false);
  std::string item = "\"sector\": ";
  item += number(at + 1);
  item += ", \"lba\": ";
  item += number(at);
  item += ", \"table_of\": ";
  item += ebr.table_of == 0 ? "null" : number(ebr.table_of);
  return object_json(item);
}

std::string hybrid_json(const partition_table& table, const partition& p,
                        std::uint32_t sector_size) {
  const sector_range range = partition_sectors_in_force(p, table.sector_bytes, sector_size);
  return object_json("\"slot\": " + number(p.number) + ", " + range_json(range, true) +
                     ", \"type\": " + type_json(table_scheme::mbr, p) +
                     ", \"bootable\": " + (p.bootable ? "true" : "false"));
}

// Leaves out range_json, so no sector count is worked out from the ends of an invalid entry.
std::string invalid_json(const partition& p) {
  return object_json("\"number\": " + number(p.number) + ", \"lba_first\": " + number(p.first_lba) +
                     ", \"lba_last\": " + number(p.last_lba));
}

table_lists lists_of(const disk_layout& layout, std::uint32_t sector_size) {
  const partition_table& table = layout.table;
  table_lists lists;
  for (std::size_t i = 0; i < table.partitions.size(); ++i) {
    lists.partitions.push_back(partition_json(layout, i, sector_size));
  }
  for (const lba_run& run : free_runs(table, layout.disk_bytes)) {
    const sector_range range = free_sectors_in_force(run, table.sector_bytes, sector_size);
    // A range whose first is past its last holds no sector, and range_json would give it a count
    // of 0 or a wrapped number.
    if (range.first <= range.last) lists.free.push_back(object_json(range_json(range, false)));
  }
  const auto each = [](const auto& from, std::vector<std::string>& to, const auto& write) {
    std::transform(from.begin(), from.end(), std::back_inserter(to), write);
  };
  each(table.ebrs, lists.ebrs,
       [&](const ebr_sector& ebr) { return ebr_json(table, ebr, sector_size); });
  each(table.invalid_entries, lists.invalid, invalid_json);
  each(table.hybrid_entries, lists.hybrid,
       [&](const partition& p) { return hybrid_json(table, p, sector_size); });
  return lists;
}

}  // namespace

std::string json_string(std::string_view text) {
  constexpr char HEX[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : shown_utf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      quoted += "\\u00";
      quoted += HEX[byte >> 4U];
      quoted += HEX[byte & 0xFU];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string layout_json(const disk_layout& layout, std::uint32_t sector_size) {
  const partition_table& table = layout.table;
  const bool listed = layout.kind == layout_kind::table;
  // A partial sector at the end counts as one: 1000000 bytes in sectors of 512 give 1953 whole
  // ones and a rest, so 1954.
  const std::uint64_t sectors =
      layout.disk_bytes / sector_size + (layout.disk_bytes % sector_size != 0 ? 1 : 0);
  std::string text = "{\n  \"scheme\": " + json_string(scheme_name(layout)) +
                     ",\n  \"disk_id\": " + optional_string(listed ? disk_id(table) : "") +
                     ",\n  \"sector_size\": " + number(sector_size) +
                     ",\n  \"sectors\": " + number(sectors);
  if (layout.kind == layout_kind::whole) {
    text += ",\n  \"filesystem\": " + filesystem_json(layout.whole);
  }
  // Without a table the lists are empty, yet "partitions", "free" and "ebrs" are still written as
  // [], so a script can rely on those keys. The two lists after them appear only when they have
  // entries.
  const table_lists lists = listed ? lists_of(layout, sector_size) : table_lists{};
  text += ",\n  \"partitions\": " + list_json(lists.partitions);
  text += ",\n  \"free\": " + list_json(lists.free);
  text += ",\n  \"ebrs\": " + list_json(lists.ebrs);
  if (!lists.invalid.empty()) text += ",\n  \"invalid_entries\": " + list_json(lists.invalid);
  if (!lists.hybrid.empty()) text += ",\n  \"mbr_entries\": " + list_json(lists.hybrid);
  return text + "\n}\n";
}
