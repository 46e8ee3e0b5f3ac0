// Whether a file holds a disk image: whatever --partitions would show a line for, a partition
// table (even an empty or damaged one) or a filesystem on the whole of it. A listing's device
// is asked this before it is emptied, so that a slip of the hand never wipes an image. Pure:
// the bytes come through read_bytes, from the same readers --partitions uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "disk/disk_bytes.h"

enum class image_finding { none, image, unreadable };

struct image_probe {
  image_finding finding = image_finding::none;
  std::string_view type;  ///< image: "GPT", "MBR", or the filesystem's name ("ext4", "FAT32")
};

/// What the `size` bytes that `read` gives hold, read as sectors of `sector_size` bytes (a GPT
/// written for 512 or 4096 is found at either).
image_probe probe_image(const read_bytes& read, std::uint64_t size, std::uint32_t sector_size);
