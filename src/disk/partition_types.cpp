/*
 * Turns the type bytes, GUIDs and attribute bits of partition entries into text. Names come from
 * linear searches of constant tables; a miss is an empty view, which the functions that build the
 * full type text replace with the code or the GUID itself. GUIDs are compared as text in the form
 * guid_text writes, so the GUID constants here must be upper case, with dashes, or they would
 * never match. Identifiers start from the same form and are lowered afterwards. No state is kept
 * between calls.
 */
#include "disk/partition_types.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

constexpr char HEX_UPPER[] = "0123456789ABCDEF";
constexpr char HEX_LOWER[] = "0123456789abcdef";

struct mbr_name {
  std::uint8_t type;
  std::string_view name;  // cppcheck-suppress unusedStructMember ; read through find_if's result
};

// Several bytes share a name (0x04, 0x06 and 0x0e are all FAT16), so a name alone does not
// identify the type; mbr_type_text adds the code for that reason.
constexpr mbr_name MBR_NAMES[] = {
    {0x01, "FAT12"},     {0x04, "FAT16"},          {0x06, "FAT16"},      {0x0e, "FAT16"},
    {0x0b, "FAT32"},     {0x0c, "FAT32 (LBA)"},    {0x07, "NTFS/exFAT"}, {0x05, "Extended"},
    {0x0f, "Extended"},  {0x85, "Extended"},       {0x82, "Linux swap"}, {0x83, "Linux"},
    {0x8e, "Linux LVM"}, {0xee, "GPT protective"}, {0xef, "EFI System"}, {0xfd, "Linux RAID"},
};

struct gpt_name {
  std::string_view guid;
  std::string_view name;  // cppcheck-suppress unusedStructMember ; read through find_if's result
};

constexpr gpt_name GPT_NAMES[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
};

}  // namespace

std::string_view mbr_type_name(std::uint8_t type) {
  const auto* known = std::find_if(std::begin(MBR_NAMES), std::end(MBR_NAMES),
                                   [type](const mbr_name& name) { return name.type == type; });
  // The view points at a string literal, so it stays valid after the call.
  return known == std::end(MBR_NAMES) ? std::string_view{} : known->name;
}

std::string mbr_type_code(std::uint8_t type) {
  std::string code = "0x";
  // High half first, one digit for each four bits: 0x83 gives '8', then '3'.
  code += HEX_LOWER[type >> 4U];
  code += HEX_LOWER[type & 0xFU];
  return code;
}

std::string mbr_type_text(std::uint8_t type) {
  const std::string_view name = mbr_type_name(type);
  if (name.empty()) return "type " + mbr_type_code(type);
  return std::string(name) + " " + mbr_type_code(type);
}

std::string guid_text(const guid_bytes& guid) {
  // Bytes in the order they are written: the first three groups reversed.
  constexpr int ORDER[] = {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
  std::string text;
  // A negative index stands for a dash, the others pick a stored byte. Stored bytes 28 73 2A C1
  // are read as 3, 2, 1, 0 and come out as "C12A7328"; the last two groups keep their stored
  // order.
  for (const int index : ORDER) {
    if (index < 0) {
      text += '-';
      continue;
    }
    const unsigned char byte = guid[static_cast<std::size_t>(index)];
    text += HEX_UPPER[byte >> 4U];
    text += HEX_UPPER[byte & 0xFU];
  }
  return text;
}

std::string_view gpt_type_name(const guid_bytes& guid) {
  const std::string text = guid_text(guid);
  const auto* known = std::find_if(std::begin(GPT_NAMES), std::end(GPT_NAMES),
                                   [&text](const gpt_name& name) { return name.guid == text; });
  return known == std::end(GPT_NAMES) ? std::string_view{} : known->name;
}

std::string gpt_type_text(const guid_bytes& guid) {
  const std::string_view name = gpt_type_name(guid);
  // The GUID is the fallback only; unlike an MBR type, a known name is shown without its code.
  return name.empty() ? guid_text(guid) : std::string(name);
}

namespace {

constexpr std::string_view BASIC_DATA = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

struct attribute_name {
  std::string_view name;  // cppcheck-suppress unusedStructMember ; read in the loop below
  unsigned bit;
  bool basic_data_only;
};

// The names come out in the order of this list. Bits 60, 62 and 63 are named only for basic data,
// since the meaning of the high bits depends on the partition type.
constexpr attribute_name ATTRIBUTE_NAMES[] = {
    {"required", 0, false},  {"no-block-io", 1, false}, {"legacy-boot", 2, false},
    {"read-only", 60, true}, {"hidden", 62, true},      {"no-automount", 63, true},
};

// Only A to F are changed, which is enough for hexadecimal text; digits and dashes pass through.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// Fills from the last digit back, so short numbers keep leading zeros (5 in two digits is "05")
// and bits beyond `digits` are dropped.
std::string hex_lower(std::uint64_t n, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, n >>= 4U) {
    text[static_cast<std::size_t>(i)] = HEX_LOWER[n & 0xFU];
  }
  return text;
}

}  // namespace

std::vector<std::string_view> gpt_attribute_names(const partition& p) {
  std::vector<std::string_view> names;
  const bool basic_data = guid_text(p.type_guid) == BASIC_DATA;
  for (const attribute_name& a : ATTRIBUTE_NAMES) {
    // The shift binds tighter than the &, so this tests the single bit a.bit. With bits 0 and 63
    // set, a basic data partition gives "required" and "no-automount", another type just
    // "required".
    if ((p.attributes >> a.bit & 1U) != 0 && (basic_data || !a.basic_data_only)) {
      names.push_back(a.name);
    }
  }
  return names;
}

std::string partuuid_text(const partition_table& table, const partition& p) {
  // A GPT's GUIDs are shown even when all zero, as sfdisk and fdisk show them.
  if (table.scheme == table_scheme::gpt) return lower(guid_text(p.unique_guid));
  if (table.mbr_disk_id == 0) return "";
  // The number is hexadecimal too: partition 10 ends in "-0a". Two digits are enough, as a chain
  // of at most 128 EBRs numbers its logical partitions up to 132, which is 0x84.
  return hex_lower(table.mbr_disk_id, 8) + "-" + hex_lower(p.number, 2);
}

std::string disk_id(const partition_table& table) {
  if (table.scheme == table_scheme::gpt) return lower(guid_text(table.disk_guid));
  return table.mbr_disk_id == 0 ? "" : "0x" + hex_lower(table.mbr_disk_id, 8);
}
