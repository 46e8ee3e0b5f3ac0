/*
 * Turns the raw bytes of on-disk structures into display lines. decode_fields walks a format's
 * table, wraps each entry that fits in a field_view and calls that entry's decoder; the decoders
 * here mostly read a number or a byte run from the view and hand it to the *_text builders. No
 * state is shared: the structure, the entry and the context travel in the view. Decoders do not
 * check bounds themselves, so they depend on decode_fields having done it.
 */
#include "disk/formats/field_decoders.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "disk/disk_bytes.h"
#include "disk/partition_layout.h"

// Unchecked: the result is valid only for a view whose entry fits the structure.
const unsigned char* field_view::bytes() const {
  return structure.data() + spec.offset;
}

// An entry that does not fit is skipped, so a truncated structure yields fewer lines, not an
// error. Lines keep the table's order.
std::vector<field_line> decode_fields(std::span<const field_spec> table,
                                      std::span<const unsigned char> structure,
                                      const field_context& context) {
  std::vector<field_line> lines;
  for (const field_spec& spec : table) {
    // The offset is tested before the subtraction, which would otherwise wrap. An empty field is
    // skipped because it has no last byte.
    if (spec.size == 0 || spec.offset > structure.size() ||
        spec.size > structure.size() - spec.offset)
      continue;
    const field_view view{structure, spec, context};
    // The second number is the last byte, included: offset 484 with size 4 covers 484 to 487.
    lines.push_back(
        {spec.offset, spec.offset + spec.size - 1, std::string(spec.name), spec.decode(view)});
  }
  return lines;
}

std::uint64_t field_number(const field_view& field) {
  std::uint64_t n = 0;
  const std::size_t size = std::min<std::size_t>(field.spec.size, 8);
  // Runs from the last byte down, so the first ends up lowest: 00 02 gives 512. Of a field wider
  // than 8 bytes, the first 8 count.
  for (std::size_t i = size; i-- > 0;) n = n << 8U | field.bytes()[i];
  return n;
}

std::uint64_t field_number_be(const field_view& field) {
  std::uint64_t n = 0;
  const std::size_t size = std::min<std::size_t>(field.spec.size, 8);
  for (std::size_t i = 0; i < size; ++i) n = n << 8U | field.bytes()[i];
  return n;
}

// Checks its own bounds, as it is called without a view. A caller cannot tell a field past the end
// from a stored 0.
std::uint64_t number_at(std::span<const unsigned char> bytes, const field_spec& spec) {
  if (spec.offset > bytes.size() || spec.size > bytes.size() - spec.offset) return 0;
  std::uint64_t n = 0;
  for (std::size_t i = std::min<std::size_t>(spec.size, 8); i-- > 0;)
    n = n << 8U | bytes[spec.offset + i];
  return n;
}

std::string place_at_text(std::uint64_t n, std::uint64_t at, const field_context& context) {
  std::string text = number_text(n);
  // A zero listing sector would divide by zero, and a sum past 64 bits would name a wrong sector;
  // both leave the number alone.
  if (context.listing_sector == 0 || at > UINT64_MAX - context.partition_at) return text;
  return text + ", sector " +
         std::to_string((context.partition_at + at) / context.listing_sector + 1);
}

// The width is a minimum: longer numbers are not cut. The loop runs once even for 0, so there is
// at least one digit.
std::string hex_text(std::uint64_t n, int digits) {
  constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), DIGITS[n & 0xFU]);
    n >>= 4U;
  } while (n != 0);
  if (static_cast<int>(text.size()) < digits)
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return "0x" + text;
}

std::string number_text(std::uint64_t n) {
  if (n == 0) return "0";
  return std::to_string(n) + " (" + hex_text(n, 0) + ")";
}

// Unlike place_text, this does not add partition_at. With 4096-byte table sectors and a 512-byte
// listing, LBA 6 starts at byte 24576, sector 49.
std::string lba_text(std::uint64_t lba, const field_context& context) {
  std::string text = number_text(lba);
  if (context.table_sector == 0 || context.listing_sector == 0) return text;
  // Where the LBA's first byte falls in the listing; a byte count past 2^64 names no sector.
  const std::uint64_t table = context.table_sector;
  if (lba > UINT64_MAX / table) return text;
  return text + ", sector " + std::to_string(lba * table / context.listing_sector + 1);
}

std::string place_text(std::uint64_t n, std::uint64_t unit, const field_context& context) {
  std::string text = number_text(n);
  // Dividing the room left after partition_at tests the product and the sum without overflowing.
  // With the partition at 1048576 and units of 4096, n = 2 gives byte 1056768, sector 2065 of 512
  // bytes.
  if (context.listing_sector == 0) return text;
  // A place past 2^64 bytes names no sector.
  if (unit != 0 && n > (UINT64_MAX - context.partition_at) / unit) return text;
  return text + ", sector " +
         std::to_string((context.partition_at + n * unit) / context.listing_sector + 1);
}

std::string quoted_field_text(std::string_view text) {
  return quoted_text(text.substr(0, std::min(text.find('\0'), text.size())));
}

std::string flags_text(std::uint64_t value, std::span<const flag_name> names) {
  if (value == 0) return "none";
  std::string text;
  const auto add = [&text](std::string_view part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  std::uint64_t named = 0;
  for (const flag_name& flag : names) {
    // A flag of several bits counts as set when any of them is.
    if ((value & flag.bit) == 0) continue;
    add(flag.name);
    named |= flag.bit;
  }
  // Takes the unnamed bits from the lowest up: rest & (~rest + 1) isolates one, rest & (rest - 1)
  // clears it. A rest of 0x50 adds 0x10, then 0x40.
  for (std::uint64_t rest = value & ~named; rest != 0; rest &= rest - 1)
    add(hex_text(rest & (~rest + 1), 0));
  return text;
}

std::string named_value_text(std::uint64_t value, std::span<const value_name> names) {
  const auto found = std::find_if(names.begin(), names.end(),
                                  [value](const value_name& name) { return name.value == value; });
  return std::to_string(value) + " (" +
         (found == names.end() ? std::string("unknown") : std::string(found->name)) + ")";
}

std::string checksum_text(std::uint64_t stored, std::uint64_t computed, int digits) {
  if (stored == computed) return hex_text(stored, digits) + " (matches)";
  return hex_text(stored, digits) + " (does not match: computed " + hex_text(computed, digits) +
         ")";
}

std::string stored_order_crc_text(const unsigned char* stored, std::uint32_t computed) {
  // Lays the computed value out as it would be stored, so both sides are reordered alike and the
  // verdict is unchanged: 0x11223344 shows as 0x44332211.
  const unsigned char kept[4] = {
      static_cast<unsigned char>(computed), static_cast<unsigned char>(computed >> 8U),
      static_cast<unsigned char>(computed >> 16U), static_cast<unsigned char>(computed >> 24U)};
  return checksum_text(be32(stored), be32(kept), 8);
}

std::string unix_time_text(std::uint64_t seconds) {
  if (seconds == 0) return "0 (not set)";
  // Days to a civil date by Howard Hinnant's algorithm: no time_t range or gmtime_r needed.
  const std::uint64_t days = seconds / 86400;
  const std::uint64_t rest = seconds % 86400;
  // Moves day 0 to 1 March of year 0, which puts the leap day at the end of a year. Day 1 after
  // the epoch becomes 719469: era 4, doe 135081, yoe 369, doy 307, mp 10, hence 1970-01-02.
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil one.
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04llu-%02llu-%02llu %02llu:%02llu:%02llu UTC",
                static_cast<unsigned long long>(year), static_cast<unsigned long long>(month),
                static_cast<unsigned long long>(day), static_cast<unsigned long long>(rest / 3600),
                static_cast<unsigned long long>(rest / 60 % 60),
                static_cast<unsigned long long>(rest % 60));
  return text;
}

std::string decimal_field(const field_view& field) {
  return number_text(field_number(field));
}

std::string decimal_be_field(const field_view& field) {
  return number_text(field_number_be(field));
}

// Two digits per byte keep the leading zeros, with the same 8-byte cap as field_number.
std::string hex_field(const field_view& field) {
  return hex_text(field_number(field),
                  static_cast<int>(2 * std::min<std::uint32_t>(field.spec.size, 8)));
}

std::string bytes_field(const field_view& field) {
  std::string text;
  for (std::uint32_t i = 0; i < field.spec.size; ++i) {
    if (i != 0) text += ' ';
    // Drops the "0x" that hex_text puts in front.
    text += hex_text(field.bytes()[i], 2).substr(2);
  }
  return text;
}

std::string lba_field(const field_view& field) {
  return lba_text(field_number(field), field.context);
}

std::string text_field(const field_view& field) {
  return quoted_field_text(
      std::string_view(reinterpret_cast<const char*>(field.bytes()), field.spec.size));
}

std::string utf16_field(const field_view& field) {
  // The length is passed in 16-bit units; an odd last byte is ignored.
  return quoted_text(utf8_of_utf16le(field.bytes(), field.spec.size / 2));
}

namespace {

std::string hex_run(const unsigned char* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += hex_text(bytes[i], 2).substr(2);
  return text;
}

std::string uuid_of(const unsigned char (&u)[16]) {
  return hex_run(u, 4) + "-" + hex_run(u + 4, 2) + "-" + hex_run(u + 6, 2) + "-" +
         hex_run(u + 8, 2) + "-" + hex_run(u + 10, 6);
}

}  // namespace

std::string uuid_field(const field_view& field) {
  // The copy below takes exactly 16 bytes, so another size is shown as plain bytes.
  if (field.spec.size != 16) return bytes_field(field);
  unsigned char u[16];
  std::memcpy(u, field.bytes(), 16);
  return uuid_of(u);
}

std::string guid_field(const field_view& field) {
  if (field.spec.size != 16) return bytes_field(field);
  unsigned char u[16];
  std::memcpy(u, field.bytes(), 16);
  // Only the first three groups are swapped: 28 73 2a c1 becomes c12a7328. The last 8 bytes keep
  // their stored order.
  std::reverse(u, u + 4);
  std::reverse(u + 4, u + 6);
  std::reverse(u + 6, u + 8);
  return uuid_of(u);
}

std::string unix_time_field(const field_view& field) {
  return unix_time_text(field_number(field));
}

std::string boot_signature_field(const field_view& field) {
  const std::string bytes = bytes_field(field);
  // Compared as text, so a field that is not two bytes long never matches.
  return bytes == "55 aa" ? bytes : bytes + " (not 55 aa)";
}

std::string volume_serial_field(const field_view& field) {
  // As blkid shows it: the number's two halves in upper-case hex.
  constexpr char DIGITS[] = "0123456789ABCDEF";
  const std::uint64_t n = field_number(field);
  std::string text = "0000-0000";
  // Digit i, from the lowest, goes right to left around the hyphen at index 4: digits 0 to 3 fill
  // 8 to 5, digits 4 to 7 fill 3 to 0.
  for (int i = 0; i < 8; ++i)
    text[static_cast<std::size_t>(i < 4 ? 8 - i : 7 - i)] =
        DIGITS[(n >> (4U * static_cast<unsigned>(i))) & 0xFU];
  return text;
}
