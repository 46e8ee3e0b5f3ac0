// A disk's layout as --partitions shows it and --sectors=pN uses it: its partition table (or a
// filesystem on the whole disk), what starts each partition, the table's text, and a
// partition's sectors in the program's numbering. Pure: bytes come through read_bytes, and the
// sector size in force is a parameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_bytes.h"
#include "disk/filesystem_signature.h"
#include "disk/partition_table.h"
#include "disk/sector_range.h"

enum class layout_kind { none, whole, table };

struct disk_layout {
  layout_kind kind = layout_kind::none;
  partition_table table;
  std::vector<filesystem_found> filesystems;  ///< one for each of table.partitions, once identified
  filesystem_found whole;                     ///< layout_kind::whole: the disk's filesystem
  /// An MBR whose sector 0 is also a FAT, exFAT or NTFS boot sector: that filesystem.
  filesystem boot_sector_also = filesystem::none;
  std::uint64_t disk_bytes = 0;
  bool read_failed = false;  ///< a read failed: the layout is not known
};

/// Reads the layout of a disk of `disk_bytes` bytes: a GPT; else an MBR with partitions (as the
/// kernel reads one, even where sector 0 is also a boot sector); else a filesystem at the
/// start; else an MBR without partitions; else none. What starts each partition is not read
/// yet.
disk_layout read_disk_layout(const read_bytes& read, std::uint64_t disk_bytes,
                             std::uint32_t sector_size);

/// Fills in the filesystem at the start of each partition (none for an extended one or one
/// that starts past the disk's end; read_failed where its start could not be read); false
/// when the layout is incomplete.
bool identify_partitions(const read_bytes& read, disk_layout& layout);

/// True when a read the table needed failed (an EBR, a partition's start): the table shows
/// what could be read and says where the rest could not be.
bool layout_incomplete(const disk_layout& layout);

/// The table --partitions writes, each line ending in LF; `name` as it is to be shown.
std::string layout_text(const disk_layout& layout, std::string_view name,
                        std::uint32_t sector_size);

/// "32.0 MiB": the largest binary unit (KiB to TiB) in which it is at least 1, one decimal,
/// rounded half up; "N bytes" under 1 KiB.
std::string size_text(std::uint64_t bytes);

/// `text` as UTF-8 that is safe to show: a control character, or a character that reorders
/// the line (is_unshown_character), becomes one '?', and so does each byte that is not part of
/// a valid UTF-8 sequence.
std::string shown_utf8(std::string_view text);

/// A label or name in double quotes, as shown_utf8 gives it, '"' and '\' after a '\'.
std::string quoted_text(std::string_view text);

/// True for an MBR entry that marks a GPT's place (0xee) where no sound GPT was found: neither
/// copy of the GPT (header and entry array) is sound, and the entry is no partition whose
/// sectors could be listed.
bool stands_for_damaged_gpt(const partition_table& table, const partition& p);

enum class partition_lookup {
  found,
  no_table,
  no_partition,
  past_partition_end,
  gpt_damaged,            ///< the entry stands for a GPT that is damaged
  invalid_entry,          ///< a GPT entry whose first LBA is after its last
  off_sector_boundaries,  ///< it starts or ends inside a sector of the size in force
};

struct partition_sectors {
  partition_lookup outcome;
  sector_range range;  ///< found: the disk's own sectors to list
};

/// Sectors `within` (counted from 1 inside partition `number`) as the disk's sectors, cut at
/// the partition's end; only for a partition that fills whole sectors of the size in force, so
/// that no page holds a byte outside it.
partition_sectors find_partition_sectors(const disk_layout& layout, std::uint64_t number,
                                         const sector_range& within, std::uint32_t sector_size);
