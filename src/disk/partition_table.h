// Partition tables: the MBR with its extended chain, and the GPT with its CRC-32 checks and its
// backup header. Pure: the bytes come through a read_bytes callback, and the parser asks only
// for bytes inside the disk, a bounded number of times (at most 128 EBRs followed, GPT entry
// arrays of up to 1 MiB).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_bytes.h"

enum class table_scheme { none, mbr, gpt };

/// Bytes of a GPT entry array, at most.
inline constexpr std::size_t GPT_ENTRIES_LIMIT = std::size_t{1024} * 1024;
/// EBRs of an extended chain that are followed, at most.
inline constexpr std::size_t EBR_LIMIT = 128;
/// The MBR type of the entry that marks a GPT's place.
inline constexpr std::uint8_t GPT_PROTECTIVE_TYPE = 0xEE;

using guid_bytes = std::array<unsigned char, 16>;

struct partition {
  std::uint64_t number;          ///< pN: 1-4 primary, 5 on logical (MBR); the entry's index (GPT)
  std::uint64_t first_lba;       ///< in the table's own sectors
  std::uint64_t last_lba;        ///< included
  std::uint8_t mbr_type;         ///< MBR: the type byte
  guid_bytes type_guid;          ///< GPT: the type GUID as stored
  std::string name;              ///< GPT: the entry's name in UTF-8 (empty: none)
  bool bootable = false;         ///< MBR: its status byte is 0x80
  std::uint64_t attributes = 0;  ///< GPT: the entry's attribute bits
  guid_bytes unique_guid{};      ///< GPT: the entry's own GUID as stored
};

/// An EBR of the extended chain: where it is, and the logical partition it describes (0: none).
struct ebr_sector {
  std::uint64_t lba;  ///< in the table's own sectors
  std::uint64_t table_of;
};

enum class chain_stop { none, looped, past_disk_end, too_many, no_signature, unreadable };

/// Why the extended chain ended early, where it did.
/// Sectors `first` to `last` of the table's size, counted from 0, both included.
struct lba_run {
  std::uint64_t first;
  std::uint64_t last;
};

struct chain_end {
  chain_stop why = chain_stop::none;
  std::uint64_t ebr_lba = 0;     ///< the EBR read last (no_signature, unreadable: the one at fault)
  std::uint64_t target_lba = 0;  ///< where its link points
};

struct partition_table {
  table_scheme scheme = table_scheme::none;
  std::uint32_t sector_bytes = 0;  ///< the sector size its numbers count
  bool from_backup = false;        ///< GPT: the primary is damaged, the backup was used
  bool protective_mbr = false;     ///< GPT: sector 0 holds an MBR with a 0xee entry
  std::vector<partition> partitions;
  std::vector<ebr_sector> ebrs;  ///< MBR: the extended chain in the order it was followed
  /// GPT behind a hybrid MBR: the MBR's entries beside its 0xee one, numbered by slot (1-4).
  std::vector<partition> hybrid_entries;
  /// GPT: entries in use whose first LBA is after their last; no partitions, but shown.
  std::vector<partition> invalid_entries;
  chain_end chain;
  std::uint32_t mbr_disk_id = 0;   ///< MBR: the disk identifier at byte 440 (0: none)
  guid_bytes disk_guid{};          ///< GPT: the disk's GUID as stored
  std::uint64_t first_usable = 0;  ///< GPT: the first and last LBA partitions may use
  std::uint64_t last_usable = 0;
  /// GPT: the headers and entry arrays, primary and backup, which no free run may hold.
  std::vector<lba_run> table_sectors;
  /// Sector 0 could not be read, or no copy of a GPT is sound and one could not be read (the
  /// entry array of a sound header, or a header where the MBR marks a GPT): nothing else here
  /// counts.
  bool read_failed = false;
};

/// True for the MBR types of an extended partition (0x05, 0x0f, 0x85).
bool is_extended_type(std::uint8_t type);

/// The table of a disk of `disk_bytes` bytes whose sectors are `sector_size` bytes: a GPT
/// written for that size, or else for 512 or 4096 bytes (its numbers are then in those), the
/// primary header before the backup; otherwise an MBR (with sector 0's boot signature and
/// sound boot flags), possibly with no partitions; otherwise none. A GPT header or entry array
/// that cannot be read counts as damaged while another copy is sound; with none sound, it is a
/// failed read where a sound header was found or the MBR marks a GPT (0xee). An EBR that
/// cannot be read ends the chain.
partition_table read_partition_table(const read_bytes& read, std::uint64_t disk_bytes,
                                     std::uint32_t sector_size);
