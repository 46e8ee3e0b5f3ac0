/*
 * Turns LUKS headers into named, readable field lines and decides which checks a version 2 header
 * fails. structures() branches on the version number: version 1 decodes one header and its key
 * slots, version 2 goes through read_version2 for each copy, and another version yields only the
 * magic and the version. read_version2 gathers the bytes and the failed checks in a
 * version2_header, which the display functions then decode and the probe only tests for failures.
 * Numbers are read big-endian, and the helpers that take a field_spec do no bounds check, so
 * callers make sure of the header's length first.
 */
#include "disk/formats/luks_fields.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "disk/sha256.h"

namespace luks {

namespace {

constexpr field_spec VERSION1_FIELDS[] = {MAGIC,     VERSION,       CIPHER_NAME, CIPHER_MODE,
                                          HASH_SPEC, PAYLOAD,       KEY_BYTES,   MK_DIGEST,
                                          MK_SALT,   MK_ITERATIONS, UUID};
// Offsets here count from the slot's first byte, so these specs are decoded against a slot's own
// 48 bytes, not the whole header.
constexpr field_spec SLOT_FIELDS[] = {SLOT_STATE, SLOT_ITERATIONS, SLOT_SALT, SLOT_KEY_MATERIAL,
                                      SLOT_STRIPES};
constexpr field_spec VERSION2_FIELDS[] = {
    MAGIC, VERSION, HEADER_SIZE, SEQUENCE_ID,   LABEL,   CHECKSUM_ALGORITHM,
    SALT,  UUID,    SUBSYSTEM,   HEADER_OFFSET, CHECKSUM};
// With an unknown version, the layout after these two fields can't be relied on, so nothing more
// is decoded.
constexpr field_spec UNKNOWN_FIELDS[] = {MAGIC, VERSION};

constexpr std::uint32_t SLOT_ACTIVE = 0x00AC71F3;
constexpr std::uint32_t SLOT_DISABLED = 0x0000DEAD;
/// Salts and digests are shown up to this many bytes.
constexpr std::size_t SHOWN_BYTES = 16;
constexpr std::size_t SHA256_BYTES = 32;

// Takes the most significant byte first: version bytes 00 02 give 0 << 8 | 2 = 2. It stops after 8
// bytes, as many as the result holds; `bytes` must reach the field's end.
std::uint64_t be_number(std::span<const unsigned char> bytes, const field_spec& spec) {
  std::uint64_t n = 0;
  for (std::uint32_t i = 0; i < spec.size && i < 8; ++i) n = n << 8U | bytes[spec.offset + i];
  return n;
}

// strnlen ends the text at the first NUL or at the field's size, so a field filled to its last
// byte needs no terminator.
std::string text_at(std::span<const unsigned char> bytes, const field_spec& spec) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data() + spec.offset);
  return {begin, strnlen(begin, spec.size)};
}

/// "a1b2c3": a digest in hex.
std::string hex_run(const unsigned char* p, std::size_t count) {
  std::string text;
  // substr(2) drops hex_text's two-character prefix, leaving the bare digits.
  for (std::size_t i = 0; i < count; ++i) text += hex_text(p[i], 2).substr(2);
  return text;
}

/// Header sizes the format allows are the places of the second header.
bool allowed_size(std::uint64_t size) {
  return std::find(std::begin(SECONDARY_AT), std::end(SECONDARY_AT), size) !=
         std::end(SECONDARY_AT);
}

/// The SHA-256 of a whole version 2 header with its checksum field zeroed, as cryptsetup makes it.
std::array<unsigned char, 32> computed_checksum(std::span<const unsigned char> header) {
  // The header is a read-only view, so the field is zeroed in a copy. All 64 bytes of it are
  // cleared, not just the 32 that a SHA-256 digest fills.
  std::vector<unsigned char> copy(header.begin(), header.end());
  std::fill_n(copy.begin() + CHECKSUM.offset, CHECKSUM.size, 0);
  return sha256(copy.data(), copy.size());
}

/// Whether `header` holds the whole header its size names, checked by SHA-256.
bool checkable(std::span<const unsigned char> header) {
  // A binary header alone is 4096 bytes, less than the smallest allowed size of 16384, so this is
  // false until the JSON area has been read too.
  const std::uint64_t size = be_number(header, HEADER_SIZE);
  return text_at(header, CHECKSUM_ALGORITHM) == "sha256" && allowed_size(size) &&
         header.size() == size;
}

}  // namespace

unsigned version_of(std::span<const unsigned char> header) {
  return static_cast<unsigned>(be_number(header, VERSION));
}

std::uint64_t header_offset(std::span<const unsigned char> header) {
  return be_number(header, HEADER_OFFSET);
}

std::string big_endian_sectors_field(const field_view& field) {
  return place_text(field_number_be(field), 512, field.context);
}

std::string big_endian_place_field(const field_view& field) {
  return place_text(field_number_be(field), 1, field.context);
}

std::string salt_field(const field_view& field) {
  // A 32-byte salt shows its first 16 bytes, then " ... (32 bytes)".
  const std::uint32_t shown = std::min<std::uint32_t>(field.spec.size, SHOWN_BYTES);
  // Its first bytes, as a field of their own.
  const field_spec first{field.spec.offset, shown, field.spec.name, bytes_field};
  std::string text = bytes_field(field_view{field.structure, first, field.context});
  if (shown < field.spec.size) text += " ... (" + std::to_string(field.spec.size) + " bytes)";
  return text;
}

std::string slot_state_field(const field_view& field) {
  const auto state = static_cast<std::uint32_t>(field_number_be(field));
  const std::string hex = hex_text(state, 8);
  if (state == SLOT_ACTIVE) return "active (" + hex + ")";
  if (state == SLOT_DISABLED) return "disabled (" + hex + ")";
  return hex + " (neither active nor disabled)";
}

std::string checksum_field(const field_view& field) {
  // The algorithm's name is another field of the same header, so it is read from the whole
  // structure, not from this field's bytes.
  const std::string algorithm = text_at(field.structure, CHECKSUM_ALGORITHM);
  if (algorithm != "sha256") {
    return hex_run(field.bytes(), field.spec.size) +
           " (not checked: " + quoted_field_text(algorithm) + ")";
  }
  // SHA-256 uses the first 32 of the field's 64 bytes; only those are shown and compared.
  const std::string stored = hex_run(field.bytes(), SHA256_BYTES);
  if (!checkable(field.structure)) return stored + " (not checked: the header size is not sound)";
  const std::array<unsigned char, 32> computed = computed_checksum(field.structure);
  if (std::equal(computed.begin(), computed.end(), field.bytes())) return stored + " (matches)";
  return stored + " (does not match: computed " + hex_run(computed.data(), SHA256_BYTES) + ")";
}

std::string area_size_field(const field_view& field) {
  // The size comes from the spec, which version2_fields builds for the header at hand; the JSON
  // itself is not shown.
  return number_text(field.spec.size) + " bytes";
}

version2_header read_version2(partition_bytes& disk, std::vector<unsigned char> binary,
                              std::uint64_t at) {
  // A failed check doesn't end the reading: each is added to the list, so the display can name
  // them all, while the probe accepts only an empty list. `binary` must hold the whole binary
  // header.
  version2_header header;
  const unsigned version = version_of(binary);
  if (version != 2)
    header.failed_checks.push_back("version " + std::to_string(version) + ", not 2");
  const std::uint64_t offset = be_number(binary, HEADER_OFFSET);
  if (offset != at) {
    header.failed_checks.push_back("header offset " + std::to_string(offset) +
                                   " is not where it lies (" + std::to_string(at) + ")");
  }
  const std::uint64_t size = be_number(binary, HEADER_SIZE);
  if (!allowed_size(size)) {
    // The size is tested before it is used for a read, which bounds the read at 4 MiB. On success
    // the whole header replaces `binary`, since the checksum covers the JSON area as well.
    header.failed_checks.push_back("header size " + std::to_string(size) +
                                   " is not one the format allows");
  } else if (std::vector<unsigned char> whole = disk.get(at, size); !whole.empty()) {
    binary = std::move(whole);
  } else {
    header.failed_checks.push_back("the header's JSON area cannot be read");
  }
  // A bad size or an unreadable JSON area has already been listed above. An algorithm other than
  // sha256 adds no failed check; checksum_field shows it as not checked.
  if (checkable(binary)) {
    const std::array<unsigned char, 32> computed = computed_checksum(binary);
    if (!std::equal(computed.begin(), computed.end(), binary.begin() + CHECKSUM.offset))
      header.failed_checks.push_back("checksum does not match");
  }
  header.bytes = std::move(binary);
  return header;
}

namespace {

structure_fields version1_fields(std::span<const unsigned char> header,
                                 const field_context& context) {
  structure_fields s;
  s.at = context.partition_at;
  s.size = VERSION1_BYTES;
  s.title = "LUKS1 header";
  s.fields = decode_fields(VERSION1_FIELDS, header, context);
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    // Slot 3 starts at 208 + 48 * 3 = 352. The last slot ends at 592, VERSION1_BYTES, which the
    // caller has checked `header` to hold.
    const std::uint32_t at = SLOTS_AT + SLOT_BYTES * static_cast<std::uint32_t>(slot);
    for (field_line line : decode_fields(SLOT_FIELDS, header.subspan(at, SLOT_BYTES), context)) {
      // Decoded lines count from the slot, so both ends are moved to header offsets: slot 3's
      // salt, bytes 8 to 39, becomes 360 to 391.
      line.first += at;
      line.last += at;
      line.name = "key slot " + std::to_string(slot) + " " + line.name;
      s.fields.push_back(std::move(line));
    }
  }
  return s;
}

structure_fields version2_fields(const version2_header& header, std::uint64_t at, const char* copy,
                                 const field_context& context) {
  structure_fields s;
  s.at = context.partition_at + at;
  s.size = static_cast<std::uint32_t>(header.bytes.size());
  s.title = std::string("LUKS2 header (") + copy + ")";
  s.fields = decode_fields(VERSION2_FIELDS, header.bytes, context);
  // Only a header read whole has more than its first 4096 bytes; one of 16384 bytes gets a JSON
  // area of 12288.
  if (header.bytes.size() > BINARY_HEADER) {
    const field_spec json{static_cast<std::uint32_t>(BINARY_HEADER),
                          static_cast<std::uint32_t>(header.bytes.size() - BINARY_HEADER),
                          "JSON area", area_size_field};
    for (field_line& line : decode_fields(std::span(&json, 1), header.bytes, context))
      s.fields.push_back(std::move(line));
  }
  s.failed_checks = header.failed_checks;
  return s;
}

/// Where the second header of a version 2 volume lies: where a sound first header's size
/// says, or else the first place the format allows that holds its magic.
std::uint64_t secondary_place(partition_bytes& disk, const version2_header* primary) {
  // The second header follows directly after the first, so a first header of 0x8000 bytes puts it
  // at 0x8000.
  if (primary != nullptr && primary->failed_checks.empty())
    return be_number(primary->bytes, HEADER_SIZE);
  const auto* found =
      std::find_if(std::begin(SECONDARY_AT), std::end(SECONDARY_AT), [&disk](std::uint64_t at) {
        return has(disk.get(at, SECONDARY_MAGIC_TEXT.size()), 0, SECONDARY_MAGIC_TEXT);
      });
  // 0 can stand for "none", as it is not among the allowed places.
  return found == std::end(SECONDARY_AT) ? 0 : *found;
}

}  // namespace

void structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                const field_context& context, std::vector<structure_fields>& out) {
  // The length is tested before version_of and the slot decoding read anything. A head too short
  // counts as having no first header, and the search for a second one still goes on.
  const bool first = has(head, MAGIC.offset, MAGIC_TEXT) && head.size() >= VERSION1_BYTES;
  const unsigned version = first ? version_of(head) : 0;
  if (first && version == 1) {
    out.push_back(version1_fields(head, context));
    return;
  }
  if (first && version != 2) {
    structure_fields s;
    s.at = context.partition_at;
    s.size = VERSION1_BYTES;
    s.title = "LUKS header";
    s.fields = decode_fields(UNKNOWN_FIELDS, head, context);
    s.failed_checks.push_back("version " + std::to_string(version) + " is neither 1 nor 2");
    out.push_back(std::move(s));
    return;
  }
  // Its bytes stay empty when no first header is read, which is how the search below knows to scan
  // the allowed places.
  version2_header primary;
  if (first && head.size() >= BINARY_HEADER) {
    primary = read_version2(disk, {head.begin(), head.begin() + BINARY_HEADER}, 0);
    out.push_back(version2_fields(primary, 0, "primary", context));
  }
  const std::uint64_t second = secondary_place(disk, primary.bytes.empty() ? nullptr : &primary);
  if (second == 0) return;
  std::vector<unsigned char> binary = disk.get(second, BINARY_HEADER);
  // When the place came from the first header's size, nothing has looked for the magic there yet.
  if (!has(binary, MAGIC.offset, SECONDARY_MAGIC_TEXT)) return;
  out.push_back(version2_fields(read_version2(disk, std::move(binary), second), second, "secondary",
                                context));
}

}  // namespace luks
