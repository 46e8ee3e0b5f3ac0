#include "disk/partition_json.h"

#include <vector>

#include "disk/partition_geometry.h"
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
  if (found.read_failed || found.kind == filesystem::none) return "null";
  return "{\"type\": " + json_string(filesystem_name(found.kind)) +
         ", \"label\": " + optional_string(found.label) +
         ", \"uuid\": " + optional_string(found.uuid) + "}";
}

std::string type_json(table_scheme scheme, const partition& p) {
  if (scheme == table_scheme::mbr) {
    return "{\"name\": " + optional_string(mbr_type_name(p.mbr_type)) +
           ", \"code\": " + json_string(mbr_type_code(p.mbr_type)) + "}";
  }
  return "{\"name\": " + optional_string(gpt_type_name(p.type_guid)) +
         ", \"code\": " + json_string(guid_text(p.type_guid)) + "}";
}

std::string attributes_json(const partition_table& table, const partition& p) {
  std::string text = "[";
  if (table.scheme == table_scheme::gpt) {
    for (const std::string_view name : gpt_attribute_names(p)) {
      if (text.size() > 1) text += ", ";
      text += json_string(name);
    }
  }
  return text + "]";
}

/// "first", "last", "lba_first" (and with `lba_last`, "lba_last"), "sectors" of a range.
std::string range_json(const sector_range& range, bool lba_last) {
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
         ", \"attributes\": " + attributes_json(table, p) + ", \"filesystem\": " + found + "}";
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

std::string scheme_name(const disk_layout& layout) {
  if (layout.kind != layout_kind::table) return "none";
  return layout.table.scheme == table_scheme::gpt ? "gpt" : "mbr";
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
  const std::uint64_t sectors =
      layout.disk_bytes / sector_size + (layout.disk_bytes % sector_size != 0 ? 1 : 0);
  std::vector<std::string> partitions;
  std::vector<std::string> free;
  std::vector<std::string> ebrs;
  std::vector<std::string> invalid;
  std::vector<std::string> hybrid;
  if (layout.kind == layout_kind::table) {
    for (const partition& p : table.hybrid_entries) {
      const sector_range range = partition_sectors_in_force(p, table.sector_bytes, sector_size);
      hybrid.push_back(object_json(
          "\"slot\": " + number(p.number) + ", " + range_json(range, true) + ", \"type\": " +
          type_json(table_scheme::mbr, p) + ", \"bootable\": " + (p.bootable ? "true" : "false")));
    }
    for (const partition& p : table.invalid_entries) {
      invalid.push_back(object_json("\"number\": " + number(p.number) + ", \"lba_first\": " +
                                    number(p.first_lba) + ", \"lba_last\": " + number(p.last_lba)));
    }
    for (std::size_t i = 0; i < table.partitions.size(); ++i) {
      partitions.push_back(partition_json(layout, i, sector_size));
    }
    for (const lba_run& run : free_runs(table, layout.disk_bytes)) {
      const sector_range range = free_sectors_in_force(run, table.sector_bytes, sector_size);
      if (range.first <= range.last) free.push_back(object_json(range_json(range, false)));
    }
    for (const ebr_sector& ebr : table.ebrs) {
      const std::uint64_t at = sector_in_force(ebr.lba, table.sector_bytes, sector_size, false);
      std::string item = "{\"sector\": ";
      item += number(at + 1);
      item += ", \"lba\": ";
      item += number(at);
      item += ", \"table_of\": ";
      item += ebr.table_of == 0 ? "null" : number(ebr.table_of);
      ebrs.push_back(item + "}");
    }
  }
  std::string text = "{\n  \"scheme\": " + json_string(scheme_name(layout)) + ",\n  \"disk_id\": " +
                     optional_string(layout.kind == layout_kind::table ? disk_id(table) : "") +
                     ",\n  \"sector_size\": " + number(sector_size) +
                     ",\n  \"sectors\": " + number(sectors);
  if (layout.kind == layout_kind::whole) {
    text += ",\n  \"filesystem\": " + filesystem_json(layout.whole);
  }
  return text + ",\n  \"partitions\": " + list_json(partitions) +
         ",\n  \"free\": " + list_json(free) + ",\n  \"ebrs\": " + list_json(ebrs) +
         (invalid.empty() ? "" : ",\n  \"invalid_entries\": " + list_json(invalid)) +
         (hybrid.empty() ? "" : ",\n  \"mbr_entries\": " + list_json(hybrid)) + "\n}\n";
}
