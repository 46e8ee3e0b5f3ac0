/*
 * Reads volume descriptors one after another and turns their bytes into titled tables of readable
 * text. `structures` walks the set, and `descriptor_fields` picks a title and a field table by the
 * type byte. The `_field` functions give the text of a single field, looking at the rest of the
 * descriptor through `field.structure` where they need its block size or its Joliet escapes.
 * `failed_checks` compares the halves of both-endian numbers; its list is shown here and also
 * makes `probe_iso9660` turn down a primary that has an entry in it.
 */
#include "disk/formats/iso9660_fields.h"

#include <cstdio>
#include <iterator>

#include "disk/partition_layout.h"

namespace iso9660 {

namespace {

constexpr field_spec PRIMARY_FIELDS[] = {
    TYPE,         STANDARD_ID,    VERSION,      SYSTEM_ID,        VOLUME_ID,     SPACE_SIZE,
    SET_SIZE,     SEQUENCE,       BLOCK_SIZE,   PATH_TABLE_SIZE,  L_PATH_TABLE,  L_PATH_TABLE_2,
    M_PATH_TABLE, M_PATH_TABLE_2, ROOT_EXTENT,  ROOT_SIZE,        VOLUME_SET_ID, PUBLISHER_ID,
    PREPARER_ID,  APPLICATION_ID, COPYRIGHT_ID, ABSTRACT_ID,      BIBLIO_ID,     CREATED,
    MODIFIED,     EXPIRES,        EFFECTIVE,    STRUCTURE_VERSION};
// The primary's fields plus VOLUME_FLAGS and ESCAPES. `failed_checks` walks this table for a
// primary too, so a both-endian field added to PRIMARY_FIELDS alone would go unchecked.
constexpr field_spec SUPPLEMENTARY_FIELDS[] = {
    TYPE,          STANDARD_ID,    VERSION,      VOLUME_FLAGS,   SYSTEM_ID,    VOLUME_ID,
    SPACE_SIZE,    ESCAPES,        SET_SIZE,     SEQUENCE,       BLOCK_SIZE,   PATH_TABLE_SIZE,
    L_PATH_TABLE,  L_PATH_TABLE_2, M_PATH_TABLE, M_PATH_TABLE_2, ROOT_EXTENT,  ROOT_SIZE,
    VOLUME_SET_ID, PUBLISHER_ID,   PREPARER_ID,  APPLICATION_ID, COPYRIGHT_ID, ABSTRACT_ID,
    BIBLIO_ID,     CREATED,        MODIFIED,     EXPIRES,        EFFECTIVE,    STRUCTURE_VERSION};
/// A boot record's fields; El Torito's add the catalog's place.
constexpr field_spec BOOT_FIELDS[] = {TYPE,           STANDARD_ID, VERSION,
                                      BOOT_SYSTEM_ID, BOOT_ID,     BOOT_CATALOG};
// What is shown of a terminator or of a type with no table of its own.
constexpr field_spec HEADER_FIELDS[] = {TYPE, STANDARD_ID, VERSION};

/// The two halves of a both-endian field: little-endian first, then big-endian.
struct halves {
  std::uint32_t little;
  std::uint32_t big;
};

// `size` is that of the whole field, both halves: the four bytes 00 08 08 00 give little 0x0800
// and big 0x0800, both 2048.
halves halves_of(const unsigned char* p, std::uint32_t size) {
  halves h{0, 0};
  const std::uint32_t half = size / 2;
  // Counts down so that the last, most significant byte is shifted in first; testing before the
  // decrement ends the unsigned loop after index 0.
  for (std::uint32_t i = half; i-- > 0;) h.little = h.little << 8U | p[i];
  for (std::uint32_t i = 0; i < half; ++i) h.big = h.big << 8U | p[half + i];
  return h;
}

std::string with_big_half(std::string text, const halves& h) {
  if (h.big != h.little) text += ", big-endian half " + number_text(h.big);
  return text;
}

/// The logical block size a descriptor's block numbers count; 2048 where it names none.
std::uint32_t block_bytes(std::span<const unsigned char> d) {
  // A descriptor too short to hold the field is treated like one that records 0, so callers never
  // get a block size of 0.
  if (d.size() < BLOCK_SIZE.offset + BLOCK_SIZE.size) return DESCRIPTOR_BYTES;
  const std::uint32_t size = le16(d.data() + BLOCK_SIZE.offset);
  return size == 0 ? DESCRIPTOR_BYTES : size;
}

/// Units of Joliet's UCS-2 big-endian text, swapped to little-endian.
std::string ucs2_text(const unsigned char* p, std::size_t size) {
  // An odd last byte is dropped, as it is half a unit: 37 bytes give 36, or 18 units. The loop's
  // `i + 1 < size` stops at the same place.
  std::vector<unsigned char> little(size & ~std::size_t{1});
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    little[i] = p[i + 1];
    little[i + 1] = p[i];
  }
  return utf8_of_utf16le(little.data(), little.size() / 2);
}

/// Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end. For 1970-01-01, y is 1969,
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Does not check its input: the bytes must already be known to be ASCII digits, which `date_field`
// makes sure of before it calls this or `is_date`.
unsigned digits_at(const unsigned char* p, int count) {
  unsigned n = 0;
  for (int i = 0; i < count; ++i) n = n * 10 + static_cast<unsigned>(p[i] - '0');
  return n;
}

/// "+01:00": a date's offset from GMT, in quarter hours.
std::string offset_text(int quarters) {
  // The sign is printed apart from the hours, so an offset under an hour keeps it: -3 quarters
  // give "-00:45", and -14 give "-03:30".
  const int minutes = quarters < 0 ? -quarters * 15 : quarters * 15;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", quarters < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

}  // namespace

bool is_joliet(std::span<const unsigned char> d) {
  if (d.size() < ESCAPES.offset + 3 || d[TYPE.offset] != SUPPLEMENTARY) return false;
  const unsigned char* e = d.data() + ESCAPES.offset;
  return e[0] == '%' && e[1] == '/' && (e[2] == '@' || e[2] == 'C' || e[2] == 'E');
}

std::string type_field(const field_view& field) {
  const unsigned type = field.bytes()[0];
  const char* name = type == BOOT_RECORD     ? "boot record"
                     : type == PRIMARY       ? "primary"
                     : type == SUPPLEMENTARY ? "supplementary"
                     : type == 3             ? "volume partition"
                     : type == TERMINATOR    ? "set terminator"
                                             : "unknown";
  return std::to_string(type) + " (" + name + ")";
}

std::string identifier_field(const field_view& field) {
  const auto* p = field.bytes();
  if (is_joliet(field.structure))
    return quoted_text(without_trailing_spaces(ucs2_text(p, field.spec.size)));
  std::string text(reinterpret_cast<const char*>(p), field.spec.size);
  // Cuts at the first NUL; where there is none, `find` gives npos and the minimum keeps the full
  // size.
  text.resize(std::min(text.find('\0'), text.size()));
  return quoted_text(without_trailing_spaces(text));
}

// Besides making the text, this function marks a field as both-endian: `failed_checks` selects
// specs whose `decode` is this or `both_endian_block_field`. Another decoder for such fields has
// to be added to that test.
std::string both_endian_field(const field_view& field) {
  const halves h = halves_of(field.bytes(), field.spec.size);
  return with_big_half(number_text(h.little), h);
}

namespace {

/// A path table's place; 0 where the descriptor records none.
std::string path_table_text(std::uint32_t block, const field_view& field) {
  if (block == 0) return "0 (none)";
  return place_text(block, block_bytes(field.structure), field.context);
}

}  // namespace

std::string block_field(const field_view& field) {
  return path_table_text(le32(field.bytes()), field);
}

std::string block_be_field(const field_view& field) {
  return path_table_text(be32(field.bytes()), field);
}

// The place is worked out from the little-endian half; the big-endian one is added to the text
// where it differs.
std::string both_endian_block_field(const field_view& field) {
  const halves h = halves_of(field.bytes(), field.spec.size);
  return with_big_half(place_text(h.little, block_bytes(field.structure), field.context), h);
}

/// A month's days, by the Gregorian calendar.
unsigned days_in_month(unsigned year, unsigned month) {
  // `month` must be 1 to 12, since it indexes the table. 2000 is a leap year, 1900 is not.
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

/// Digits that name a real time, with an offset the format allows (-12:00 to +13:00).
bool is_date(const unsigned char* p, int quarters) {
  // The month's range is tested before `days_in_month` is called, which would otherwise index
  // outside its table for month 00 or 13. The last two digits, the hundredths, need no test
  // because any pair is valid.
  const unsigned month = digits_at(p + 4, 2);
  return month >= 1 && month <= 12 && digits_at(p + 6, 2) >= 1 &&
         digits_at(p + 6, 2) <= days_in_month(digits_at(p, 4), month) &&
         digits_at(p + 8, 2) <= 23 && digits_at(p + 10, 2) <= 59 && digits_at(p + 12, 2) <= 59 &&
         quarters >= -48 && quarters <= 52;
}

std::string date_field(const field_view& field) {
  const unsigned char* p = field.bytes();
  const std::string digits(reinterpret_cast<const char*>(p), 16);
  // The 17th byte is a signed count of quarter hours: 0xF2 is -14, or -03:30.
  const auto quarters = static_cast<signed char>(p[16]);
  if (digits.find_first_not_of("0123456789") != std::string::npos)
    return quoted_field_text(digits) + " (not a date)";
  // Zeros with a nonzero offset do not count as unset; they go on to `is_date`, which refuses
  // month 00.
  if (digits.find_first_not_of('0') == std::string::npos && quarters == 0) return "not set";
  if (!is_date(p, quarters)) return quoted_field_text(digits) + " (not a date)";
  const unsigned year = digits_at(p, 4);
  const unsigned month = digits_at(p + 4, 2);
  const unsigned day = digits_at(p + 6, 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %.2s:%.2s:%.2s.%.2s", year, month, day,
                digits.c_str() + 8, digits.c_str() + 10, digits.c_str() + 12, digits.c_str() + 14);
  if (quarters == 0) return std::string(text) + " UTC";
  std::string shown = std::string(text) + " " + offset_text(quarters);
  // Local time less its offset gives UTC: 1970-01-02 00:00:00 at +01:00 is 86400 - 4 * 900 = 82800
  // seconds.
  const std::int64_t seconds =
      days_from_civil(year, month, day) * 86400 + std::int64_t{digits_at(p + 8, 2)} * 3600 +
      std::int64_t{digits_at(p + 10, 2)} * 60 + digits_at(p + 12, 2) - std::int64_t{quarters} * 900;
  // The conversion below takes an unsigned time, so a date at or before the start of 1970 UTC is
  // shown in its local form alone.
  if (seconds <= 0) return shown;
  return shown + " (" + unix_time_text(static_cast<std::uint64_t>(seconds)) + ")";
}

std::string volume_flags_field(const field_view& field) {
  constexpr flag_name FLAGS[] = {{1, "escape sequences not registered"}};
  return flags_text(field.bytes()[0], FLAGS);
}

std::string escapes_field(const field_view& field) {
  std::string text = text_field(field);
  if (!is_joliet(field.structure)) return text;
  const unsigned char level = field.bytes()[2];
  // `is_joliet` has already limited the third byte to '@', 'C' or 'E', so the last case can only
  // be 'E'.
  return text + " (Joliet, UCS-2 level " + (level == '@' ? "1" : level == 'C' ? "2" : "3") + ")";
}

std::string catalog_field(const field_view& field) {
  // Counts in fixed units of DESCRIPTOR_BYTES and not through `block_bytes`, because a boot
  // record's table has no block size field to read.
  return place_text(le32(field.bytes()), DESCRIPTOR_BYTES, field.context);
}

std::vector<std::string> failed_checks(std::span<const unsigned char> d) {
  std::vector<std::string> failed;
  for (const field_spec& spec : SUPPLEMENTARY_FIELDS) {
    if (spec.decode != both_endian_field && spec.decode != both_endian_block_field) continue;
    // A field that does not fit in the bytes given is skipped, not reported as a mismatch.
    if (d.size() < spec.offset + spec.size) continue;
    const halves h = halves_of(d.data() + spec.offset, spec.size);
    if (h.little != h.big) {
      failed.push_back(std::string(spec.name) + ": little-endian half " + std::to_string(h.little) +
                       ", big-endian half " + std::to_string(h.big));
    }
  }
  return failed;
}

namespace {

/// One descriptor's title and table.
structure_fields descriptor_fields(std::span<const unsigned char> d, const field_context& context) {
  structure_fields s;
  s.size = DESCRIPTOR_BYTES;
  std::span<const field_spec> table = HEADER_FIELDS;
  const unsigned char type = d[TYPE.offset];
  // Compared before the type is looked at and without a size test, so `d` must reach past the end
  // of this identifier; the result is used for boot records alone.
  const bool el_torito =
      std::string_view(reinterpret_cast<const char*>(d.data()) + BOOT_SYSTEM_ID.offset,
                       EL_TORITO.size()) == EL_TORITO;
  if (type == PRIMARY) {
    s.title = "ISO 9660 primary volume descriptor";
    table = PRIMARY_FIELDS;
  } else if (type == SUPPLEMENTARY) {
    s.title = is_joliet(d) ? "ISO 9660 supplementary volume descriptor (Joliet)"
                           : "ISO 9660 supplementary volume descriptor";
    table = SUPPLEMENTARY_FIELDS;
  } else if (type == BOOT_RECORD) {
    s.title = el_torito ? "ISO 9660 boot record (El Torito)" : "ISO 9660 boot record";
    // Leaves off the last entry for a boot record that is not El Torito, so BOOT_CATALOG must stay
    // last in BOOT_FIELDS.
    table = std::span(BOOT_FIELDS).first(std::size(BOOT_FIELDS) - (el_torito ? 0 : 1));
  } else if (type == TERMINATOR) {
    s.title = "ISO 9660 volume descriptor set terminator";
  } else {
    s.title = "ISO 9660 volume descriptor (type " + std::to_string(type) + ")";
  }
  s.fields = decode_fields(table, d, context);
  // Other types are left out because the same offsets hold different data there, and comparing
  // them as halves would report false mismatches.
  if (type == PRIMARY || type == SUPPLEMENTARY) s.failed_checks = failed_checks(d);
  return s;
}

}  // namespace

void structures(partition_bytes& disk, const std::vector<unsigned char>& /*head*/,
                const field_context& context, std::vector<structure_fields>& out) {
  for (int i = 0; i < DESCRIPTOR_LIMIT; ++i) {
    const std::uint64_t at = DESCRIPTORS_AT + static_cast<std::uint64_t>(i) * DESCRIPTOR_BYTES;
    const std::vector<unsigned char> d = disk.get(at, DESCRIPTOR_BYTES);
    // Ends the walk at the first block without the identifier. Each pass that gets beyond this
    // adds an entry, so `out` is not empty when the loop runs to its bound and `out.back()` is
    // used.
    if (!has(d, STANDARD_ID.offset, STANDARD_IDENTIFIER)) return;
    structure_fields s = descriptor_fields(d, context);
    s.at = context.partition_at + at;
    out.push_back(std::move(s));
    // Tested after the push, so the terminator itself is listed; `probe_iso9660` stops before
    // using it.
    if (d[TYPE.offset] == TERMINATOR) return;
  }
  // The set runs on past the bound: said on the last descriptor shown, not left silent.
  out.back().failed_checks.push_back("no set terminator within the first " +
                                     std::to_string(DESCRIPTOR_LIMIT) + " descriptors");
}

}  // namespace iso9660
