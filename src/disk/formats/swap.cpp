// Linux swap: its signature in the last 10 bytes of the first page, for each page size; a
// version 1 header after the first KiB holds its UUID and label. A hibernation image written
// into a swap area puts its own signature there (swsuspend, as blkid calls it).
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "disk/formats/field_decoders.h"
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
constexpr std::uint32_t VERSION_1 = 1;
constexpr std::uint32_t VERSION_1_SWAPPED = 0x01000000;

std::string ordered_field(const field_view& field);
std::string last_page_field(const field_view& field);

// The version 1 header, from the partition's start.
constexpr field_spec VERSION{1024, 4, "version", ordered_field};
constexpr field_spec LAST_PAGE{1028, 4, "last page", last_page_field};
constexpr field_spec BAD_PAGES{1032, 4, "bad pages", ordered_field};
constexpr field_spec UUID{1036, 16, "UUID", uuid_field};
constexpr field_spec LABEL{1052, 16, "label", text_field};
constexpr field_spec HEADER_FIELDS[] = {VERSION, LAST_PAGE, BAD_PAGES, UUID, LABEL};

/// A header written by a machine of the other byte order holds its numbers big-endian.
bool swapped(std::span<const unsigned char> page) {
  return page.size() >= VERSION.offset + 4 &&
         le32(page.data() + VERSION.offset) == VERSION_1_SWAPPED;
}

std::uint64_t ordered_number(const field_view& field) {
  return swapped(field.structure) ? field_number_be(field) : field_number(field);
}

std::string ordered_field(const field_view& field) {
  return number_text(ordered_number(field)) + (swapped(field.structure) ? " (big-endian)" : "");
}

/// The last page, and the listing's sector where it starts (pages are the header's size).
std::string last_page_field(const field_view& field) {
  return place_text(ordered_number(field), field.structure.size(), field.context) +
         (swapped(field.structure) ? " (big-endian)" : "");
}

/// Under "SWAPSPACE2", a header of another version (in either byte order) or with no last
/// page is no swap area, as blkid judges it.
std::vector<std::string> failed_checks(const std::vector<unsigned char>& head) {
  if (head.size() < LABEL.offset + LABEL.size) return {"the header lies past the area's end"};
  std::vector<std::string> failed;
  const std::uint32_t version = le32(head.data() + VERSION.offset);
  if (version != VERSION_1 && version != VERSION_1_SWAPPED)
    failed.push_back("version " + std::to_string(version) + ", not 1");
  if (le32(head.data() + LAST_PAGE.offset) == 0) failed.emplace_back("last page is 0");
  return failed;
}

/// The signature at the end of the first page: where it is and what it says.
struct signature_found {
  std::uint64_t at = 0;  ///< 0: none
  std::string_view text;
  bool suspend = false;
};

signature_found find_signature(partition_bytes& disk) {
  std::vector<unsigned char> tail;
  for (std::size_t i = 0; i < std::size(SWAP_MAGICS); ++i) {
    const magic& signature = SWAP_MAGICS[i];
    // One read for each page's end.
    if (i == 0 || signature.offset != SWAP_MAGICS[i - 1].offset) {
      tail = disk.get(signature.offset, SIGNATURE_SIZE);
      const auto* suspend =
          std::find_if(std::begin(SUSPEND_SIGNATURES), std::end(SUSPEND_SIGNATURES),
                       [&tail](std::string_view text) { return has(tail, 0, text); });
      if (suspend != std::end(SUSPEND_SIGNATURES)) return {signature.offset, *suspend, true};
    }
    if (has(tail, 0, signature.bytes)) return {signature.offset, signature.bytes, false};
  }
  return {};
}

/// The version 1 header's UUID and label ("SWAPSPACE2" only; the old format has neither).
filesystem_found swap_found(const std::vector<unsigned char>& head, std::string_view signature) {
  if (signature != "SWAPSPACE2") return identified(filesystem::swap);
  if (!failed_checks(head).empty()) return {};
  return identified(filesystem::swap, label_at(head, LABEL.offset, LABEL.size),
                    uuid_at(head, UUID.offset));
}

filesystem_found probe_swap(partition_bytes& disk, const std::vector<unsigned char>& head) {
  const signature_found signature = find_signature(disk);
  if (signature.at == 0) return {};
  if (!signature.suspend) return swap_found(head, signature.text);
  filesystem_found found = swap_found(head, "SWAPSPACE2");
  found.kind = filesystem::swsuspend;
  return found;
}

void swap_structures(partition_bytes& disk, const std::vector<unsigned char>& /*head*/,
                     const field_context& context, std::vector<structure_fields>& out) {
  const signature_found signature = find_signature(disk);
  if (signature.at == 0) return;
  const std::vector<unsigned char> page = disk.get(0, signature.at + SIGNATURE_SIZE);
  if (page.empty()) return;
  structure_fields s;
  s.at = context.partition_at;
  s.size = static_cast<std::uint32_t>(page.size());
  const bool old_format = signature.text == "SWAP-SPACE";
  // The page size is where the signature ends.
  s.title = std::string(signature.suspend ? "Linux swap header, hibernation image"
                        : old_format      ? "Linux swap header, old format"
                                          : "Linux swap header") +
            " (pages of " + std::to_string(page.size()) + " bytes)";
  if (!old_format) s.fields = decode_fields(HEADER_FIELDS, page, context);
  const field_spec signature_spec{static_cast<std::uint32_t>(signature.at),
                                  static_cast<std::uint32_t>(SIGNATURE_SIZE), "signature",
                                  text_field};
  for (field_line& line : decode_fields(std::span(&signature_spec, 1), page, context))
    s.fields.push_back(std::move(line));
  if (!old_format && !signature.suspend) s.failed_checks = failed_checks(page);
  out.push_back(std::move(s));
}

}  // namespace

const filesystem_format swap_format{probe_swap, nullptr, swap_structures};
