// ReFS: its boot sector at sector 0, named by its file system name and the FSRS identifier.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic REFS_MAGICS[] = {{3, std::string_view("ReFS\0\0\0\0", 8)}};
constexpr magic REFS_IDENTIFIER = {16, "FSRS"};

filesystem_found probe_refs(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (!has_magic(head, REFS_MAGICS) || !has(head, REFS_IDENTIFIER.offset, REFS_IDENTIFIER.bytes)) {
    return {};
  }
  return identified(filesystem::refs);
}

}  // namespace

const filesystem_format refs_format{probe_refs};
