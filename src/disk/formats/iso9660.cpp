// ISO 9660: volume descriptors from 32 KiB on. The label is the primary descriptor's volume
// identifier, or the Joliet descriptor's (UTF-16BE) where there is one, completed from the
// primary's where Joliet's 16 characters cut it short; the identifier blkid
// gives is the volume's creation date.
#include <string>
#include <vector>

#include "disk/formats/format_probe.h"
#include "disk/formats/iso9660_fields.h"

namespace {

using namespace iso9660;

constexpr magic ISO9660_MAGICS[] = {{DESCRIPTORS_AT + STANDARD_ID.offset, STANDARD_IDENTIFIER}};
constexpr std::size_t VOLUME_ID_AT = VOLUME_ID.offset;
constexpr std::size_t VOLUME_ID_SIZE = VOLUME_ID.size;

/// The Joliet volume identifier's 16 UTF-16 units, byte-swapped to little-endian.
std::vector<unsigned char> joliet_units(const std::vector<unsigned char>& d) {
  std::vector<unsigned char> little(VOLUME_ID_SIZE);
  for (std::size_t i = 0; i < VOLUME_ID_SIZE; i += 2) {
    little[i] = d[VOLUME_ID_AT + i + 1];
    little[i + 1] = d[VOLUME_ID_AT + i];
  }
  return little;
}

/// Whether Joliet's character `unit` is the primary's `ascii`: the same letter in either case,
/// or the primary's '_' that stands for what its character set lacks.
bool same_character(std::uint32_t unit, unsigned char ascii) {
  const auto upper = [](std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  return ascii == '_' || (unit < 0x80 && upper(unit) == upper(ascii));
}

/// The label of a disc with a Joliet descriptor. Joliet holds only 16 characters; where they
/// agree with the start of the primary's 32, the primary's rest completes them, as blkid does.
std::string joliet_label(const std::vector<unsigned char>& joliet,
                         const std::vector<unsigned char>& primary) {
  std::vector<unsigned char> units = joliet_units(joliet);
  const std::size_t count = VOLUME_ID_SIZE / 2;
  std::size_t ascii = 0;
  for (std::size_t u = 0; u < count; ++u, ++ascii) {
    const std::uint32_t unit = le16(units.data() + 2 * u);
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && u + 1 < count &&
                      units[2 * u + 3] >= 0xDC && units[2 * u + 3] <= 0xDF;
    if (pair ? primary[VOLUME_ID_AT + ascii] != '_'
             : !same_character(unit, primary[VOLUME_ID_AT + ascii])) {
      return without_trailing_spaces(utf8_of_utf16le(units.data(), count));
    }
    if (pair) ++u;
  }
  for (; ascii < VOLUME_ID_SIZE; ++ascii) {
    units.push_back(primary[VOLUME_ID_AT + ascii]);
    units.push_back(0);
  }
  return without_trailing_spaces(utf8_of_utf16le(units.data(), units.size() / 2));
}

/// "2026-12-25-11-50-33-00" from a date's 16 digits; empty where they are not digits or all 0.
std::string date_text(const std::vector<unsigned char>& d, const field_spec& date) {
  const std::size_t at = date.offset;
  std::string digits(d.begin() + static_cast<std::ptrdiff_t>(at),
                     d.begin() + static_cast<std::ptrdiff_t>(at + 16));
  if (digits.find_first_not_of("0123456789") != std::string::npos ||
      digits.find_first_not_of('0') == std::string::npos) {
    return "";
  }
  std::string text = digits.substr(0, 4);
  for (std::size_t i = 4; i < 16; i += 2) {
    text += '-';
    text.append(digits, i, 2);
  }
  return text;
}

filesystem_found probe_iso9660(partition_bytes& disk, const std::vector<unsigned char>& /*head*/) {
  std::vector<unsigned char> primary;
  std::vector<unsigned char> joliet;
  for (int i = 0; i < DESCRIPTOR_LIMIT; ++i) {
    const std::vector<unsigned char> d = disk.get(
        DESCRIPTORS_AT + static_cast<std::uint64_t>(i) * DESCRIPTOR_BYTES, DESCRIPTOR_BYTES);
    if (!has(d, 1, ISO9660_MAGICS[0].bytes) || d[TYPE.offset] == TERMINATOR) break;
    if (d[TYPE.offset] == PRIMARY && primary.empty()) primary = d;
    if (is_joliet(d) && joliet.empty()) joliet = d;
  }
  // A primary whose both-endian halves disagree fails its own checks: --fields names it.
  if (primary.empty() || !failed_checks(primary).empty()) return {};
  std::string uuid = date_text(primary, CREATED);
  if (uuid.empty()) uuid = date_text(primary, MODIFIED);
  std::string label = joliet.empty() ? label_at(primary, VOLUME_ID_AT, VOLUME_ID_SIZE)
                                     : joliet_label(joliet, primary);
  return identified(filesystem::iso9660, std::move(label), std::move(uuid));
}

}  // namespace

const filesystem_format iso9660_format{probe_iso9660, nullptr, iso9660::structures};
