// HFS+ labels from the catalog B-tree, and the bounds the reader keeps to.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "disk/filesystem_signature.h"
#include "support/disk_image.h"

namespace {

constexpr std::size_t BLOCK = 4096;
constexpr std::size_t HEADER = 1024;
constexpr std::size_t CATALOG_EXTENTS = HEADER + 272 + 16;

void put_be16(disk_image& image, std::size_t at, std::uint16_t v) {
  image.bytes[at] = static_cast<unsigned char>(v >> 8U);
  image.bytes[at + 1] = static_cast<unsigned char>(v);
}

void put_be32(disk_image& image, std::size_t at, std::uint32_t v) {
  put_be16(image, at, static_cast<std::uint16_t>(v >> 16U));
  put_be16(image, at + 2, static_cast<std::uint16_t>(v));
}

/// What an HFS+ catalog's header node and first leaf say: the node size, the first leaf's
/// number and its first key's parent id, name length and kind of node.
struct catalog_shape {
  std::uint16_t node_size = 4096;
  std::uint32_t first_leaf = 1;
  std::uint32_t parent = 1;
  std::uint16_t units = 3;
  unsigned char kind = 0xFF;
  std::uint32_t extent_blocks = 4;
};

/// An HFS+ volume of 4 KiB blocks, its catalog at block 4, the first leaf's key named "Mac".
disk_image hfsplus_image(const catalog_shape& shape) {
  disk_image image(BLOCK * 16);
  image.text(HEADER, std::string("H+\0\4", 4));
  put_be32(image, HEADER + 40, BLOCK);
  put_be32(image, CATALOG_EXTENTS, 4);
  put_be32(image, CATALOG_EXTENTS + 4, shape.extent_blocks);
  const std::size_t header_node = 4 * BLOCK;
  put_be32(image, header_node + 14 + 6, 1);  // leaf records
  put_be32(image, header_node + 14 + 10, shape.first_leaf);
  put_be16(image, header_node + 14 + 18, shape.node_size);
  const std::size_t leaf =
      header_node + static_cast<std::size_t>(shape.first_leaf) * shape.node_size;
  if (leaf + 32 > image.bytes.size()) return image;
  image.bytes[leaf + 8] = shape.kind;
  put_be16(image, leaf + 10, 1);
  put_be32(image, leaf + 16, shape.parent);
  put_be16(image, leaf + 20, shape.units);
  for (std::size_t i = 0; i < 3; ++i) put_be16(image, leaf + 22 + 2 * i, "Mac"[i]);
  return image;
}

TEST(HfsPlus, LabelFromTheCatalogsFirstLeaf) {
  struct label_case {
    const char* what;
    catalog_shape shape;
    std::string label;
  };
  const label_case cases[] = {
      {"the root folder's record", {}, "Mac"},
      {"nodes of 8 KiB", {.node_size = 8192}, "Mac"},
      {"nodes of 1 KiB, the leaf inside a block", {.node_size = 1024, .first_leaf = 3}, "Mac"},
      {"a first record of another folder", {.parent = 2}, ""},
      {"an index node", {.kind = 0x00}, ""},
      {"a name longer than HFS+ allows", {.units = 256}, ""},
      {"nodes too small for a key", {.node_size = 512}, ""},
      {"a leaf past the catalog's extents", {.first_leaf = 5}, ""},
      {"a catalog of no blocks", {.extent_blocks = 0}, ""},
      {"a leaf past the volume's end", {.first_leaf = 20, .extent_blocks = 100}, ""},
  };
  for (const label_case& c : cases) {
    disk_image image = hfsplus_image(c.shape);
    const filesystem_found found = identify_filesystem(image.reader(), image.bytes.size());
    EXPECT_EQ(found.kind, filesystem::hfsplus) << c.what;
    EXPECT_EQ(found.label, c.label) << c.what;
    EXPECT_FALSE(image.read_outside) << c.what;
  }
}

}  // namespace
