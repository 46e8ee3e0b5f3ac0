/*
 * Reduces the layout that read_disk_layout finds to one verdict and a type name; a failed read is
 * tested first, so it comes out as unreadable and not as "no image".
 */
#include "disk/image_probe.h"

#include "disk/partition_layout.h"

image_probe probe_image(const read_bytes& read, std::uint64_t size, std::uint32_t sector_size) {
  const disk_layout layout = read_disk_layout(read, size, sector_size);
  if (layout.read_failed) return {image_finding::unreadable, ""};
  switch (layout.kind) {
    case layout_kind::none:
      break;
    case layout_kind::whole:
      return {image_finding::image, filesystem_name(layout.whole.kind)};
    case layout_kind::table:
      return {image_finding::image, layout.table.scheme == table_scheme::gpt ? "GPT" : "MBR"};
  }
  return {image_finding::none, ""};
}
