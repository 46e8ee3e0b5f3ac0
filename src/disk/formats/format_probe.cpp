/*
 * Pulls labels, identifiers and whole structures out of a partition's bytes. The *_at helpers work
 * on a buffer already read and return empty text when their range runs past it, so a short head
 * needs no check beforehand. named_structure_bytes instead reads through the partition and records
 * a failed read in the output list.
 */
#include "disk/formats/format_probe.h"

#include "disk/formats/table_fields.h"

std::string label_at(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t size) {
  if (bytes.size() < at + size) return "";
  const auto* begin = reinterpret_cast<const char*>(bytes.data() + at);
  // strnlen stops at the field's end when no NUL ends the label.
  return without_trailing_spaces(std::string(begin, strnlen(begin, size)));
}

std::string hex_upper(std::uint64_t n, int digits) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  // Fills from the right; higher digits that do not fit are dropped.
  for (int i = digits - 1; i >= 0; --i, n >>= 4U)
    text[static_cast<std::size_t>(i)] = DIGITS[n & 0xFU];
  return text;
}

std::string uuid_at(const std::vector<unsigned char>& bytes, std::size_t at) {
  constexpr char DIGITS[] = "0123456789abcdef";
  if (bytes.size() < at + 16) return "";
  const unsigned char* u = bytes.data() + at;
  if (std::all_of(u, u + 16, [](unsigned char b) { return b == 0; })) return "";
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += DIGITS[u[i] >> 4U];
    text += DIGITS[u[i] & 0xFU];
  }
  return text;
}

std::string serial_at(const std::vector<unsigned char>& bytes, std::size_t at) {
  if (bytes.size() < at + 4) return "";
  const std::uint32_t serial = le32(bytes.data() + at);
  return hex_upper(serial >> 16U, 4) + "-" + hex_upper(serial & 0xFFFFU, 4);
}

std::string without_trailing_spaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<unsigned char> named_structure_bytes(partition_bytes& disk, std::uint64_t at,
                                                 std::uint32_t size, const std::string& title,
                                                 const field_context& context,
                                                 std::vector<structure_fields>& out) {
  // get only ever sets the flag, so it is cleared here to tell this read's failure from an earlier
  // one.
  const bool failed_before = disk.failed;
  disk.failed = false;
  std::vector<unsigned char> bytes = disk.get(at, size);
  // A range past the partition leaves the flag clear and adds nothing to the list.
  if (disk.failed && at <= UINT64_MAX - context.partition_at)
    out.push_back(unread_structure(context.partition_at + at, size, title));
  // Puts an earlier failure back for the caller.
  disk.failed = disk.failed || failed_before;
  return bytes;
}
