// Linux swap: its signature in the last 10 bytes of the first page, for each page size; a
// version 1 header after the first KiB holds its UUID and label. A hibernation image written
// into a swap area puts its own signature there (swsuspend, as blkid calls it).
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

/// Both spellings, at the end of a 4, 8, 16 or 64 KiB page; those of one page side by side.
constexpr magic SWAP_MAGICS[] = {
    {4096 - 10, "SWAPSPACE2"},  {4096 - 10, "SWAP-SPACE"},  {8192 - 10, "SWAPSPACE2"},
    {8192 - 10, "SWAP-SPACE"},  {16384 - 10, "SWAPSPACE2"}, {16384 - 10, "SWAP-SPACE"},
    {65536 - 10, "SWAPSPACE2"}, {65536 - 10, "SWAP-SPACE"},
};
constexpr std::size_t SIGNATURE_SIZE = 10;
/// The hibernation images' signatures, at the swap signature's place.
constexpr std::string_view SUSPEND_SIGNATURES[] = {
    "S1SUSPEND", "S2SUSPEND", "ULSUSPEND", "\xed\xc3\x02\xe9\x98\x56\xe5\x0c", "LINHIB0001"};
constexpr std::size_t HEADER_AT = 1024;
constexpr std::size_t UUID_AT = HEADER_AT + 12;
constexpr std::size_t LABEL_AT = HEADER_AT + 28;

/// The version 1 header's UUID and label ("SWAPSPACE2" only; the old format has neither). Under
/// "SWAPSPACE2", a header of another version (in either byte order) or with no last page is
/// no swap area, as blkid judges it.
filesystem_found swap_found(const std::vector<unsigned char>& head, const magic& signature) {
  if (signature.bytes != "SWAPSPACE2") return identified(filesystem::swap);
  if (head.size() < LABEL_AT + 16) return {};
  const std::uint32_t version = le32(head.data() + HEADER_AT);
  if ((version != 1 && version != 0x01000000) || le32(head.data() + HEADER_AT + 4) == 0) return {};
  return identified(filesystem::swap, label_at(head, LABEL_AT, 16), uuid_at(head, UUID_AT));
}

filesystem_found probe_swap(partition_bytes& disk, const std::vector<unsigned char>& head) {
  std::vector<unsigned char> tail;
  for (std::size_t i = 0; i < std::size(SWAP_MAGICS); ++i) {
    const magic& signature = SWAP_MAGICS[i];
    // One read for each page's end.
    if (i == 0 || signature.offset != SWAP_MAGICS[i - 1].offset) {
      tail = disk.get(signature.offset, SIGNATURE_SIZE);
      for (const std::string_view suspend : SUSPEND_SIGNATURES) {
        if (!has(tail, 0, suspend)) continue;
        filesystem_found found = swap_found(head, SWAP_MAGICS[0]);
        found.kind = filesystem::swsuspend;
        return found;
      }
    }
    if (has(tail, 0, signature.bytes)) return swap_found(head, signature);
  }
  return {};
}

}  // namespace

const filesystem_format swap_format{probe_swap};
