#include "system/file_identity.h"

bool same_node(const file_identity& a, const file_identity& b) {
#ifdef _WIN32
  // Only files have an index to compare. A standard handle may not tell its volume (0): the
  // index alone decides then, which may refuse a file of another volume but never misses one.
  const bool comparable = a.kind == file_kind::regular && b.kind == file_kind::regular;
  const bool same_volume = a.volume == b.volume || a.volume == 0 || b.volume == 0;
#else
  const bool comparable = a.kind == b.kind;
  const bool same_volume = a.volume == b.volume;
#endif
  return comparable && same_volume && a.index == b.index;
}

namespace {

std::size_t layer_count(const file_identity& identity) {
  return identity.kind == file_kind::block_device ? 1 + identity.depth : 0;
}

/// Layer 0 is the device itself, then the devices beneath it.
block_layer layer(const file_identity& identity, std::size_t at) {
  return at == 0 ? block_layer{identity.device, identity.whole_disk} : identity.beneath[at - 1];
}

enum class meeting { apart, overlapping, disjoint };

/// Two block devices: the same, a partition and its disk, two partitions of one disk, or
/// nothing to do with each other as far as these two numbers tell.
meeting meet(const block_layer& a, const block_layer& b) {
  if (a.device == b.device || a.device == b.whole_disk || b.device == a.whole_disk) {
    return meeting::overlapping;
  }
  return a.whole_disk == b.whole_disk ? meeting::disjoint : meeting::apart;
}

bool same_backing_file(const file_identity& a, const file_identity& b) {
  return a.has_backing_file && b.has_backing_file && a.backing_volume == b.backing_volume &&
         a.backing_index == b.backing_index;
}

/// Two block devices overlap where their stacks first meet, on one device or one disk: beneath
/// that the storage is one, so two partitions of one disk stay apart however deep it goes on.
/// Stacks that never meet overlap only when one file lies beneath both.
bool stacks_overlap(const file_identity& a, const file_identity& b) {
  for (std::size_t i = 0; i < layer_count(a); ++i) {
    for (std::size_t j = 0; j < layer_count(b); ++j) {
      const meeting met = meet(layer(a, i), layer(b, j));
      if (met != meeting::apart) return met == meeting::overlapping;
    }
  }
  return same_backing_file(a, b);
}

bool is_file_of(const file_identity& file, const file_identity& device) {
  return file.kind == file_kind::regular && device.has_backing_file &&
         device.backing_volume == file.volume && device.backing_index == file.index;
}

bool is_storage(const file_identity& identity) {
  return identity.kind == file_kind::regular || identity.kind == file_kind::block_device;
}

}  // namespace

bool writes_over(const file_identity& input, const file_identity& output) {
  const bool stored = input.kind == file_kind::regular || input.kind == file_kind::fifo;
  if (stored && same_node(input, output)) return true;
  // Beneath a stack deeper than is followed, anything might lie: the input is kept safe.
  if (is_storage(input) && is_storage(output) && (input.deeper || output.deeper)) return true;
  if (is_file_of(input, output) || is_file_of(output, input)) return true;
  return input.kind == file_kind::block_device && output.kind == file_kind::block_device &&
         stacks_overlap(input, output);
}
