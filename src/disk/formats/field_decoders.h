// The decoders the formats' field tables share: numbers in decimal with hex, LBAs with the
// listing's sector beside them, identifiers, texts quoted as the partition table quotes labels,
// times, flags by name and checksums with their verdict. A format writes its own decoder only
// for what is its own (a checksum over its bytes, its flags' names), built from these texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "disk/formats/structure_fields.h"

/// The field's bytes as an unsigned little-endian (or big-endian) number; fields of 1 to 8 bytes.
std::uint64_t field_number(const field_view& field);
std::uint64_t field_number_be(const field_view& field);

/// The little-endian number a table's entry holds in `bytes` (a structure read from its first
/// byte): how a probe reads a field at the place its table gives; 0 where it lies past the end.
std::uint64_t number_at(std::span<const unsigned char> bytes, const field_spec& spec);
/// "5 (0x5), sector 6169": `n` (a cluster, say) whose place is byte `at` of the partition, and
/// the listing's sector (from 1) where that place starts.
std::string place_at_text(std::uint64_t n, std::uint64_t at, const field_context& context);

/// "512 (0x200)"; "0" for zero.
std::string number_text(std::uint64_t n);
/// "0x0000abcd": `digits` lower-case hex digits.
std::string hex_text(std::uint64_t n, int digits);
/// "2048 (0x800), sector 2049": an LBA of the context's table sectors, and the listing's sector
/// (counted from 1, at the listing's sector size) where it starts.
std::string lba_text(std::uint64_t lba, const field_context& context);
/// "8 (0x8), sector 9": `n` units of `unit` bytes from the partition's start (a filesystem's
/// block, a header's byte offset), and the listing's sector (from 1) where that place starts.
std::string place_text(std::uint64_t n, std::uint64_t unit, const field_context& context);
/// "\"NO NAME    \"": up to the first NUL, quoted as the partition table quotes labels.
std::string quoted_field_text(std::string_view text);
/// Names of the bits set in `value`, "a, b"; a bit without a name as "0x40"; "none" for 0.
struct flag_name {
  std::uint64_t bit;
  std::string_view name;
};
std::string flags_text(std::uint64_t value, std::span<const flag_name> names);
/// A value that stands for one of a few things: "1 (crc32c)"; "7 (unknown)" for one without a
/// name.
struct value_name {
  std::uint64_t value;
  std::string_view name;
};
std::string named_value_text(std::uint64_t value, std::span<const value_name> names);
/// "0x1234abcd (matches)" or "0x1234abcd (does not match: computed 0x89abcdef)".
std::string checksum_text(std::uint64_t stored, std::uint64_t computed, int digits);
/// The same for a little-endian CRC-32C at `stored`, its bytes shown in the order they are kept
/// (as the filesystems' own tools print them); `computed` is compared as a number.
std::string stored_order_crc_text(const unsigned char* stored, std::uint32_t computed);
/// "2026-12-25 21:00:00 UTC" for seconds since 1970; "0 (not set)" for 0.
std::string unix_time_text(std::uint64_t seconds);

// Decoders for a table's entries.
std::string decimal_field(const field_view& field);     ///< little-endian number
std::string decimal_be_field(const field_view& field);  ///< big-endian number
std::string hex_field(const field_view& field);         ///< little-endian number in hex only
std::string bytes_field(const field_view& field);       ///< "eb 58 90"
std::string lba_field(const field_view& field);         ///< little-endian LBA
std::string text_field(const field_view& field);        ///< ASCII or UTF-8, up to a NUL
std::string utf16_field(const field_view& field);       ///< UTF-16LE, up to a NUL
std::string uuid_field(const field_view& field);        ///< 16 bytes in stored order
std::string guid_field(const field_view& field);        ///< 16 bytes, first three fields LE
std::string unix_time_field(const field_view& field);   ///< little-endian seconds

// Decoders of boot sectors (FAT, exFAT, NTFS).
/// "55 aa", or "00 00 (not 55 aa)".
std::string boot_signature_field(const field_view& field);
/// A FAT or exFAT volume serial as blkid shows it: "1234-ABCD".
std::string volume_serial_field(const field_view& field);
