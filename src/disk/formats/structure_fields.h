// The structures a disk is made of, field by field: each format file declares its fields as a
// table (offset, size, name, decoder), reads its signature, label and UUID at the offsets of
// that table, and hands the table's decoded lines to --fields. Pure: bytes in, lines out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// What a decoder knows besides the structure's bytes.
struct field_context {
  std::uint64_t partition_at = 0;    ///< the partition's first byte, from the start of the input
  std::uint32_t listing_sector = 0;  ///< the sector size the listing is in
  std::uint32_t table_sector = 0;  ///< the sector size LBAs count, from the input's start (0: none)
};

struct field_spec;

/// One field as the decoder sees it: the whole structure, and where in it the field lies.
struct field_view {
  std::span<const unsigned char> structure;
  const field_spec& spec;
  const field_context& context;
  /// The field's own bytes (inside `structure`: a table never names bytes it does not hold).
  const unsigned char* bytes() const;
};

/// The value as it is shown: "512 (0x200)", "2048 (sector 2049)", "\"EFI PART\"", ...
using field_decoder = std::string (*)(const field_view& field);

/// One entry of a format's table of fields.
struct field_spec {
  std::uint32_t offset;  ///< from the structure's first byte
  std::uint32_t size;    ///< bytes
  std::string_view name;
  field_decoder decode;
};

/// A field decoded: bytes `first` to `last` (both included) from the structure's first byte.
struct field_line {
  std::uint32_t first;
  std::uint32_t last;
  std::string name;
  std::string value;
};

/// One structure with its fields, where it lies in the input.
struct structure_fields {
  std::uint64_t at = 0;    ///< its first byte, from the start of the input
  std::uint32_t size = 0;  ///< bytes it spans
  std::string title;       ///< "GPT header (primary)", "ext4 superblock", ...
  std::vector<field_line> fields;
  /// The format's own checks this copy fails, each named ("CRC-32 of the header does not
  /// match"); the fields are shown all the same, since that is how a damage is diagnosed.
  std::vector<std::string> failed_checks;
};

/// The lines of `table` for the structure whose bytes are `structure` (fields that would lie
/// past its end are left out).
std::vector<field_line> decode_fields(std::span<const field_spec> table,
                                      std::span<const unsigned char> structure,
                                      const field_context& context);
