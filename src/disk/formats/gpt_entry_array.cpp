// A GPT's entry array as --fields reads it: whole where it can be, else piece by piece, so that
// one sector that fails or a disk's end that cuts the array short hides only the entries there.
#include "disk/formats/gpt_entry_array.h"

#include <algorithm>

#include "disk/partition_table.h"

namespace {

/// Why a header's entry array is not read at all; empty where its size is sound.
std::string refused_array(const entry_array_place& header, std::uint32_t table) {
  if (header.entry_size < gpt_fields::ENTRY_BYTES_MIN || header.entry_size % 8 != 0) {
    return "the entry size is out of range";
  }
  if (header.entry_size > GPT_ENTRIES_LIMIT ||
      header.count > GPT_ENTRIES_LIMIT / header.entry_size) {
    return "the entry array is larger than " + std::to_string(GPT_ENTRIES_LIMIT / 1024) + " KiB";
  }
  if (header.lba > UINT64_MAX / table) return "the entry array lies past the disk's end";
  return "";
}

}  // namespace

entry_array_read entry_array(table_reader& disk, const entry_array_place& place,
                             std::uint32_t table) {
  entry_array_read array;
  array.problem = refused_array(place, table);
  if (!array.problem.empty()) return array;
  const std::size_t size = std::size_t{place.count} * place.entry_size;
  const std::uint64_t start = place.lba * table;
  array.bytes = disk.get(start, size);
  if (!array.bytes.empty() || size == 0) {
    array.held = size;
    return array;
  }
  // One sector that fails, or an array cut short by the disk's end, still leaves the rest.
  const std::size_t inside =
      start < disk.disk_bytes
          ? static_cast<std::size_t>(std::min<std::uint64_t>(size, disk.disk_bytes - start))
          : 0;
  array.bytes.assign(size, 0);
  array.unread.assign((inside + table - 1) / table, false);
  for (std::size_t piece = 0; piece < array.unread.size(); ++piece) {
    const std::size_t at = piece * table;
    const std::vector<unsigned char> bytes =
        disk.get(start + at, std::min<std::size_t>(table, inside - at));
    array.unread[piece] = bytes.empty();
    std::copy(bytes.begin(), bytes.end(), array.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  array.held = inside;
  const auto unread = std::count(array.unread.begin(), array.unread.end(), true);
  if (inside < size) {
    array.problem = "the entry array runs past the disk's end";
  } else if (unread != 0 && static_cast<std::size_t>(unread) == array.unread.size()) {
    array.problem = "the entry array cannot be read";
  } else if (unread != 0) {
    array.problem = "part of the entry array cannot be read";
  }
  return array;
}

/// Whether bytes `from` to `to` (excluded) of the array were read.
bool all_read(const entry_array_read& array, std::size_t from, std::size_t to,
              std::uint32_t table) {
  if (to > array.held) return false;
  for (std::size_t piece = from / table; piece < array.unread.size() && piece * table < to;
       ++piece) {
    if (array.unread[piece]) return false;
  }
  return true;
}
