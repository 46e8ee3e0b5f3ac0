// The names of partition types: MBR type bytes and GPT type GUIDs, as the table shows them.
#pragma once

#include <cstdint>
#include <string>

#include "disk/partition_table.h"

/// "FAT32 (LBA) 0x0c", "Linux 0x83", or "type 0x42" for a byte without a name.
std::string mbr_type_text(std::uint8_t type);

/// The GUID in its usual upper-case form, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" (the first
/// three groups stored little-endian, as GPT stores them).
std::string guid_text(const guid_bytes& guid);

/// "EFI System", "Linux filesystem", ..., or the GUID for a type without a name.
std::string gpt_type_text(const guid_bytes& guid);
