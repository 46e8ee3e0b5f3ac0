// Fuzzing of the partition table parser, the filesystem signatures and the table's text on a
// disk built from the input (and of the ZFS nvlist reader on the input itself). The first byte
// chooses the form:
//
//   bit 0: sectors of 4096 bytes in force (else 512)
//   bit 1: GPT CRCs made right before parsing, so that mutated headers and entries get past
//          them (at 512 and 4096 bytes, and the backup at the last sector of either size)
//   bits 2-3: the disk's size: the data's own; the data and up to 65535 sectors more (bytes
//          1-2); any 64-bit size (bytes 1-8)
//   bit 4: the data is split in two halves, the second at the end of the disk
//   bit 5: reads that touch one byte fail (the data's last two bytes, times 64, say which)
//
// then 8 bytes of size, then the data; the rest of the disk reads as zeros. Whatever the
// bytes, the parser must not crash, read outside the disk, read without bound, or give
// partitions that the text and the sector lookup cannot take, nor a disk image probe that
// disagrees with the table; a partition's sectors, once found, hold no byte outside it. The
// structures found on it, every format's with the tables', are read within bounds and drawn as
// blocks of lines a page can hold.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "disk/crc32.h"
#include "disk/disk_structures.h"
#include "disk/formats/cluster_chain.h"
#include "disk/formats/luks_fields.h"
#include "disk/formats/zfs_nvlist.h"
#include "disk/image_probe.h"
#include "disk/partition_geometry.h"
#include "disk/partition_json.h"
#include "disk/partition_layout.h"
#include "disk/partition_space.h"
#include "list/field_blocks.h"
#include "list/listing_limits.h"

namespace {

/// Aborts, naming the line of the rule that failed.
void check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "partition fuzz: the check at line %d failed\n", line);
  std::abort();
}

/// With TULVO_FUZZ_JSON_DIR set, each table's JSON goes to a file of its own there, for a
/// JSON parser to read back.
void write_json(const std::string& json) {
  static unsigned written = 0;
  const char* folder = std::getenv("TULVO_FUZZ_JSON_DIR");
  if (folder == nullptr) return;
  const std::string name = std::string(folder) + "/" + std::to_string(written++) + ".json";
  if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
    std::fwrite(json.data(), 1, json.size(), file);
    std::fclose(file);
  }
}

struct virtual_disk {
  std::vector<unsigned char> front;  ///< at offset 0
  std::vector<unsigned char> back;   ///< ending at the disk's end
  std::uint64_t size = 0;
  std::uint64_t reads = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t failing = std::numeric_limits<std::uint64_t>::max();

  bool read(std::uint64_t offset, unsigned char* out, std::size_t count) {
    check(offset <= size && count <= size - offset);
    ++reads;
    bytes_read += count;
    if (failing >= offset && failing - offset < count) return false;
    std::memset(out, 0, count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t at = offset + i;
      if (at < front.size()) {
        out[i] = front[at];
      } else if (at >= size - back.size()) {
        out[i] = back[at - (size - back.size())];
      } else {
        // Zeros up to the next mapped byte: skip them at once.
        const std::uint64_t next = size - back.size();
        if (next > at + 1)
          i += static_cast<std::size_t>(std::min<std::uint64_t>(next - at - 1, count - i - 1));
      }
    }
    return true;
  }
};

/// Makes the CRCs of a GPT header at `h` in `bytes` right, the entry array too where it lies
/// in the same bytes (`base` is the offset of bytes[0] on the disk).
void fix_gpt(std::vector<unsigned char>& bytes, std::uint64_t base, std::uint64_t h,
             std::uint32_t sector) {
  if (h < base || h - base + 92 > bytes.size()) return;
  unsigned char* header = bytes.data() + (h - base);
  if (std::memcmp(header, "EFI PART", 8) != 0) return;
  std::uint32_t header_size = 0;
  std::memcpy(&header_size, header + 12, 4);
  const std::uint64_t entries = le64(header + 72) * sector;
  const std::uint64_t length = static_cast<std::uint64_t>(le32(header + 80)) * le32(header + 84);
  if (le64(header + 72) < (std::uint64_t{1} << 40) && length <= GPT_ENTRIES_LIMIT &&
      entries >= base && entries - base + length <= bytes.size()) {
    const std::uint32_t crc = crc32(bytes.data() + (entries - base), length);
    std::memcpy(header + 88, &crc, 4);
  }
  if (header_size < 92 || header_size > 512 || h - base + header_size > bytes.size()) return;
  std::memset(header + 16, 0, 4);
  const std::uint32_t crc = crc32(header, header_size);
  std::memcpy(header + 16, &crc, 4);
}

/// The structures of the disk with every format's hook, and their blocks on the pages: bounded
/// work (the table read again, each header and entry array of the three sizes, the EBRs, and
/// every format on each partition), in disk order, fields inside their structures, and lines
/// that are one line each of the forms the restore takes.
void check_structures(const read_bytes& read, virtual_disk& disk, std::uint32_t sector_size,
                      std::size_t partitions) {
  disk.reads = 0;
  disk.bytes_read = 0;
  const std::vector<structure_fields> found = find_structures(read, disk.size, sector_size);
  constexpr std::size_t ZFS_BYTES = std::size_t{4 * 128 + 112 + 1} * 1024;
  constexpr std::size_t FORMAT_READS = 2 * (32 + 6 + 2 * DIRECTORY_LIMIT / 512);
  constexpr std::size_t FORMAT_BYTES =
      2 * (2 * DIRECTORY_LIMIT + 65536 + ZFS_BYTES + luks::MOST_BYTES);
  check(disk.reads <= 2 * (32 + EBR_LIMIT) + 12 + FORMAT_READS * (partitions + 1));
  check(disk.bytes_read <=
        14 * (GPT_ENTRIES_LIMIT + 4096) + 2 * EBR_LIMIT * 512 + FORMAT_BYTES * (partitions + 1));
  for (std::size_t i = 0; i < found.size(); ++i) {
    check(i == 0 || found[i - 1].at <= found[i].at);
    for (const field_line& field : found[i].fields) {
      check(field.first <= field.last && field.last < found[i].size);
    }
  }
  page_fields fields = make_page_fields(found, sector_size);
  std::uint64_t sector = 0;
  for (const field_block& block : fields.blocks) {
    if (block.sector == sector) continue;
    sector = block.sector;
    const block_span span = blocks_of(fields, sector);
    std::size_t lines = 0;
    for (const bool colour : {false, true}) {
      std::string text(blocks_capacity(fields, span), '\0');
      text.resize(render_blocks(text.data(), fields, span, colour));
      if (!colour) lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      check(text.find('\f') == std::string::npos && text.ends_with("\r\n"));
    }
    check(lines <= 2 * MAX_FIELD_LINES);
    for (std::size_t i = span.first; i < span.end; ++i) {
      const std::vector<std::string>& own = fields.blocks[i].lines;
      check(own.front().starts_with("\n" + std::string(FIELDS_TITLE)));
      for (std::size_t j = 0; j < own.size(); ++j) {
        const std::string_view line = std::string_view(own[j]).substr(j == 0 ? 1 : 0);
        check(line.ends_with("\r\n"));
        check(std::none_of(line.begin(), line.end() - 2, [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }));
        check(j == 0 || line.starts_with(FIELD_MARK) || line.starts_with(CHECK_MARK));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const unsigned form = data[0];
  std::uint64_t given = 0;
  std::memcpy(&given, data + 1, sizeof given);
  const std::uint32_t sector_size = (form & 1U) != 0 ? 4096 : 512;
  const std::vector<unsigned char> bytes(data + 9, data + size);
  // The ZFS nvlist reader on the data itself, which a mutated disk seldom brings to it: it
  // reads only inside the bytes it is given.
  check(zfs_pool_of(bytes.data(), bytes.size()).name.size() < bytes.size() + 1);

  virtual_disk disk;
  if ((form & 0x10U) != 0) {
    disk.front.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    disk.back.assign(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end());
  } else {
    disk.front = bytes;
  }
  const std::uint64_t mapped = disk.front.size() + disk.back.size();
  switch ((form >> 2U) & 3U) {
    case 0:
      disk.size = mapped;
      break;
    case 1:
      disk.size = mapped + (given & 0xFFFFU) * 512;
      break;
    default:
      disk.size = std::max(given, mapped);
      break;
  }
  if ((form & 2U) != 0) {
    for (const std::uint32_t sector : {512U, 4096U}) {
      fix_gpt(disk.front, 0, sector, sector);
      const std::uint64_t back_base = disk.size - disk.back.size();
      if (disk.size / sector >= 2)
        fix_gpt(disk.back, back_base, (disk.size / sector - 1) * sector, sector);
    }
  }

  if ((form & 0x20U) != 0 && size >= 11) {
    disk.failing = (static_cast<std::uint64_t>(data[size - 2]) << 8 | data[size - 1]) * 64;
  }
  const read_bytes read = [&disk](std::uint64_t offset, unsigned char* out, std::size_t count) {
    return disk.read(offset, out, count);
  };
  disk_layout layout = read_disk_layout(read, disk.size, sector_size);
  // Only a failed read may leave the layout unknown or incomplete.
  const bool fails = (form & 0x20U) != 0;
  check(!layout.read_failed || fails);
  if (layout.read_failed) return 0;
  check(identify_partitions(read, layout) || fails);
  check(layout.filesystems.size() == layout.table.partitions.size());
  const std::size_t partitions = layout.table.partitions.size();
  check(partitions <= 4 + EBR_LIMIT || layout.table.scheme == table_scheme::gpt);
  check(partitions <= GPT_ENTRIES_LIMIT / 128);
  // Bounded work: the GPT tries, the EBRs, for each partition's filesystem a few reads and one
  // root directory of at most DIRECTORY_LIMIT bytes, read a cluster (at least 512 bytes) and
  // its link at a time, or ISO 9660's volume descriptors; bcachefs' superblock; the headers of
  // LUKS2 whose checksums are checked; then the uberblocks of ZFS's four labels and one nvlist.
  constexpr std::size_t ZFS_BYTES = std::size_t{4 * 128 + 112 + 1} * 1024;
  constexpr std::size_t FILESYSTEM_READS = 32 + 6 + 2 * DIRECTORY_LIMIT / 512;
  constexpr std::size_t FILESYSTEM_BYTES =
      2 * DIRECTORY_LIMIT + 65536 + ZFS_BYTES + luks::MOST_BYTES;
  check(disk.reads <= 32 + EBR_LIMIT + FILESYSTEM_READS * (partitions + 1));
  check(disk.bytes_read <= 8 * (GPT_ENTRIES_LIMIT + 4096) + FILESYSTEM_BYTES * (partitions + 1));

  const std::string text = layout_text(layout, "fuzz", sector_size);
  check(!text.empty() && text.back() == '\n');
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const bool damaged_gpt = std::any_of(
      layout.table.partitions.begin(), layout.table.partitions.end(),
      [&layout](const partition& p) { return stands_for_damaged_gpt(layout.table, p); });
  if (layout.kind == layout_kind::table) {
    const partition_table& table = layout.table;
    const std::vector<lba_run> free = free_runs(table, disk.size);
    const auto shown_free = std::count_if(free.begin(), free.end(), [&](const lba_run& run) {
      const sector_range range = free_sectors_in_force(run, table.sector_bytes, sector_size);
      return range.first <= range.last;
    });
    // Free runs neither overlap a partition nor each other, in disk order.
    for (std::size_t i = 0; i < free.size(); ++i) {
      check(free[i].first <= free[i].last && (i == 0 || free[i - 1].last < free[i].first));
    }
    check(lines == 1 + partitions + table.ebrs.size() + static_cast<std::size_t>(shown_free) +
                       table.invalid_entries.size() + table.hybrid_entries.size() +
                       (layout.boot_sector_also != filesystem::none ? 1 : 0) +
                       (table.chain.why != chain_stop::none ? 1 : 0) + (damaged_gpt ? 1 : 0));
  } else {
    check(partitions == 0 && lines == (layout.kind == layout_kind::whole ? 2 : 1));
  }
  const std::string json = layout_json(layout, sector_size);
  check(json.size() > 2 && json.front() == '{' && json.substr(json.size() - 2) == "}\n");
  write_json(json);
  for (const partition& p : layout.table.invalid_entries) {
    check(p.first_lba > p.last_lba);
    const bool also_valid =
        std::any_of(layout.table.partitions.begin(), layout.table.partitions.end(),
                    [&p](const partition& q) { return q.number == p.number; });
    check(also_valid || find_partition_sectors(layout, p.number, {1, 1}, sector_size).outcome ==
                            partition_lookup::invalid_entry);
  }
  const std::uint32_t table_size = layout.table.sector_bytes;
  for (const partition& p : layout.table.partitions) {
    const partition_sectors whole = find_partition_sectors(
        layout, p.number, {1, std::numeric_limits<std::uint64_t>::max()}, sector_size);
    if (stands_for_damaged_gpt(layout.table, p)) {
      check(whole.outcome == partition_lookup::gpt_damaged);
      continue;
    }
    // A partition that does not fill whole sectors of the size in force is refused.
    if (!fits_sectors(p, table_size, sector_size)) {
      check(whole.outcome == partition_lookup::off_sector_boundaries);
      continue;
    }
    check(whole.outcome == partition_lookup::found);
    // Every byte of the pages is the partition's own, where the numbers do not saturate.
    const partition_extent extent = bytes_of(p, table_size);
    if (extent.last < std::numeric_limits<std::uint64_t>::max() / 2) {
      check((whole.range.first - 1) * sector_size == extent.first);
      check(whole.range.last * sector_size - 1 == extent.last);
    }
    const partition_sectors second = find_partition_sectors(layout, p.number, {2, 3}, sector_size);
    if (second.outcome == partition_lookup::found) {
      check(second.range.first == whole.range.first + 1);
      check(second.range.first <= second.range.last && second.range.last <= whole.range.last);
    }
  }
  // A listing's device is refused as an image exactly where the table has something to show.
  const image_probe probe = probe_image(read, disk.size, sector_size);
  check(probe.finding != image_finding::unreadable || fails);
  if (probe.finding != image_finding::unreadable) {
    check((probe.finding == image_finding::image) == (layout.kind != layout_kind::none));
    check(probe.finding == image_finding::none || !probe.type.empty());
  }
  check_structures(read, disk, sector_size, partitions);
  return 0;
}
