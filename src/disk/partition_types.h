// The names of partition types: MBR type bytes and GPT type GUIDs, as the table shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disk/partition_table.h"

/// "FAT32 (LBA) 0x0c", "Linux 0x83", or "type 0x42" for a byte without a name.
std::string mbr_type_text(std::uint8_t type);

/// The name of an MBR type byte ("Linux"), or of a GPT type GUID ("EFI System"); empty for one
/// without a name.
std::string_view mbr_type_name(std::uint8_t type);
std::string_view gpt_type_name(const guid_bytes& guid);

/// An MBR type byte as "0x83".
std::string mbr_type_code(std::uint8_t type);

/// The GUID in its usual upper-case form, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" (the first
/// three groups stored little-endian, as GPT stores them).
std::string guid_text(const guid_bytes& guid);

/// "EFI System", "Linux filesystem", ..., or the GUID for a type without a name.
std::string gpt_type_text(const guid_bytes& guid);

/// The names of the GPT attributes set on `p`: required, no-block-io, legacy-boot, and for
/// Microsoft basic data read-only, hidden and no-automount.
std::vector<std::string_view> gpt_attribute_names(const partition& p);

/// `p`'s PARTUUID as blkid writes it: its GPT unique GUID in lower case (zeros included), or
/// for an MBR the disk identifier and the number, "8f8378c0-01"; empty for an MBR's 0.
std::string partuuid_text(const partition_table& table, const partition& p);

/// The disk's identity: a GPT's disk GUID in lower case, or an MBR's identifier "0x8f8378c0";
/// empty for an MBR's 0.
std::string disk_id(const partition_table& table);
