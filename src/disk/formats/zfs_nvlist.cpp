#include "disk/formats/zfs_nvlist.h"

#include <cstring>
#include <string_view>

#include "disk/disk_bytes.h"

namespace {

/// The encoding, the list's version and its flags come before the first pair.
constexpr std::size_t HEADER_BYTES = 12;
/// A pair's encoded size, decoded size and name length come before its name.
constexpr std::size_t PAIR_HEAD = 12;
constexpr std::uint32_t TYPE_UINT64 = 8;
constexpr std::uint32_t TYPE_STRING = 9;

/// One pair of `size` bytes: its name, and where its value (type, count, data) starts.
struct pair_view {
  std::string_view name;
  const unsigned char* value = nullptr;
  std::size_t value_bytes = 0;
};

/// The pair of `size` bytes at `p`; no name where its name runs past it.
pair_view pair_at(const unsigned char* p, std::size_t size) {
  const std::size_t name_bytes = be32(p + 8);
  if (name_bytes > size - PAIR_HEAD) return {};
  const std::size_t padded = (name_bytes + 3) & ~std::size_t{3};
  if (padded > size - PAIR_HEAD) return {};
  return {std::string_view(reinterpret_cast<const char*>(p + PAIR_HEAD), name_bytes),
          p + PAIR_HEAD + padded, size - PAIR_HEAD - padded};
}

/// A string pair's text, up to its first NUL; empty for another type.
std::string string_value(const pair_view& pair) {
  if (pair.value_bytes < 12 || be32(pair.value) != TYPE_STRING || be32(pair.value + 4) != 1)
    return {};
  const std::size_t length = be32(pair.value + 8);
  if (length > pair.value_bytes - 12) return {};
  const char* text = reinterpret_cast<const char*>(pair.value + 12);
  return {text, strnlen(text, length)};
}

/// A 64-bit pair's number; 0 for another type.
std::uint64_t uint64_value(const pair_view& pair) {
  if (pair.value_bytes < 16 || be32(pair.value) != TYPE_UINT64 || be32(pair.value + 4) != 1)
    return 0;
  return be64(pair.value + 8);
}

}  // namespace

zfs_pool zfs_pool_of(const unsigned char* list, std::size_t size) {
  zfs_pool pool;
  // Each pair is at least PAIR_HEAD bytes long, so this ends within size / PAIR_HEAD steps; a
  // size of 0 ends the list.
  for (std::size_t at = HEADER_BYTES; at <= size && size - at >= PAIR_HEAD;) {
    const std::size_t pair_size = be32(list + at);
    if (pair_size < PAIR_HEAD || pair_size > size - at) break;
    const pair_view pair = pair_at(list + at, pair_size);
    if (pair.name == "name" && pool.name.empty()) pool.name = string_value(pair);
    if (pair.name == "pool_guid" && pool.guid == 0) pool.guid = uint64_value(pair);
    if (!pool.name.empty() && pool.guid != 0) break;
    at += pair_size;
  }
  return pool;
}
