#include "list/field_blocks.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "disk/formats/field_decoders.h"
#include "list/listing_limits.h"
#include "list/page_styles.h"

using page_styles::NOTE_STYLE;
using page_styles::RESET;

namespace {

/// At least three lower-case hex digits, as the dump lines' offsets.
std::string offset_text(std::uint64_t n) {
  return hex_text(n, 3).substr(2);  // without its "0x"
}

/// A line's text as one line of a page: nothing in it may end a page, start a line or drive a
/// terminal, whatever a decoder gave.
std::string one_line(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

/// A line of a block: `mark`, then `text` made one line, then the line end. Built by appends:
/// GCC 12 sees a false overlap in a chain of + on strings.
std::string block_line(std::string_view mark, const std::string& text) {
  std::string line(mark);
  line += one_line(text);
  line += "\r\n";
  return line;
}

std::string title_line(const structure_fields& s) {
  std::string line = "\n";
  line += block_line(FIELDS_TITLE, s.title);
  return line;
}

/// A structure's blocks, one for each sector its fields start in.
void add_blocks(const structure_fields& s, std::uint64_t sector_size,
                std::map<std::uint64_t, std::vector<field_block>>& pages) {
  const std::uint64_t first_sector = s.at / sector_size;
  std::map<std::uint64_t, field_block> own;
  field_block& opening = own[first_sector];
  for (const std::string& check : s.failed_checks)
    opening.lines.push_back(block_line(CHECK_MARK, check));
  for (const field_line& field : s.fields) {
    if (s.at > UINT64_MAX - field.last) continue;
    const std::uint64_t first = s.at + field.first;
    const std::uint64_t sector = first / sector_size;
    const std::uint64_t within = first % sector_size;
    std::string text = offset_text(within);
    text += '-';
    text += offset_text(within + (field.last - field.first));
    text += "  ";
    text += field.name;
    text += ": ";
    text += field.value;
    own[sector].lines.push_back(block_line(FIELD_MARK, text));
  }
  for (auto& [sector, block] : own) {
    if (block.lines.empty() && sector != first_sector) continue;
    block.lines.insert(block.lines.begin(), title_line(s));
    block.sector = sector + 1;
    pages[sector + 1].push_back(std::move(block));
  }
}

/// Cuts the blocks of one page to MAX_FIELD_LINES lines, the last one kept saying so.
void bound_page(std::vector<field_block>& blocks) {
  const std::string more = std::string(CHECK_MARK) + "more fields than one page shows\r\n";
  std::size_t left = MAX_FIELD_LINES;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::vector<std::string>& lines = blocks[i].lines;
    if (lines.size() <= left) {
      left -= lines.size();
      continue;
    }
    // Room for its title and that line, or else the block before says it.
    if (left >= 2) {
      lines.resize(left - 1);
      lines.push_back(more);
      blocks.resize(i + 1);
      return;
    }
    blocks.resize(i);
    if (!blocks.empty() && blocks.back().lines.size() > 1) blocks.back().lines.back() = more;
    return;
  }
}

}  // namespace

page_fields make_page_fields(std::span<const structure_fields> found, std::size_t sector_size) {
  std::map<std::uint64_t, std::vector<field_block>> pages;
  for (const structure_fields& s : found) add_blocks(s, sector_size, pages);
  page_fields fields;
  for (auto& [sector, blocks] : pages) {
    bound_page(blocks);
    for (field_block& block : blocks) {
      block.length = 0;
      for (const std::string& line : block.lines) block.length += line.size();
      fields.blocks.push_back(std::move(block));
    }
  }
  return fields;
}

block_span blocks_of(page_fields& fields, std::uint64_t sector) {
  const std::vector<field_block>& blocks = fields.blocks;
  std::size_t& next = fields.next;
  while (next < blocks.size() && blocks[next].sector < sector) ++next;
  std::size_t end = next;
  while (end < blocks.size() && blocks[end].sector == sector) ++end;
  const block_span span{next, end};
  next = end;
  return span;
}

std::size_t blocks_capacity(const page_fields& fields, block_span span) {
  std::size_t room = 0;
  for (std::size_t i = span.first; i < span.end; ++i) {
    const field_block& block = fields.blocks[i];
    room += block.length + block.lines.size() * (NOTE_STYLE.size() + RESET.size());
  }
  return room;
}

std::size_t render_blocks(char* out, const page_fields& fields, block_span span, bool colour) {
  char* const start = out;
  const auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  for (std::size_t i = span.first; i < span.end; ++i) {
    for (const std::string& line : fields.blocks[i].lines) {
      if (!colour) {
        put(line);
        continue;
      }
      // The escapes stand around the text alone, never before a line's LF or CR.
      const bool opens_with_gap = line.front() == '\n';
      const std::string_view text(line.data() + (opens_with_gap ? 1 : 0),
                                  line.size() - (opens_with_gap ? 3 : 2));
      if (opens_with_gap) put("\n");
      put(NOTE_STYLE);
      put(text);
      put(RESET);
      put("\r\n");
    }
  }
  return static_cast<std::size_t>(out - start);
}

std::uint64_t next_block_sector(const page_fields& fields, std::uint64_t sector) {
  const auto after = std::upper_bound(
      fields.blocks.begin(), fields.blocks.end(), sector,
      [](std::uint64_t value, const field_block& block) { return value < block.sector; });
  return after == fields.blocks.end() ? UINT64_MAX : after->sector;
}

std::vector<std::uint64_t> block_sectors(const page_fields& fields, std::uint64_t first,
                                         std::uint64_t last) {
  std::vector<std::uint64_t> sectors;
  for (const field_block& block : fields.blocks) {
    if (block.sector < first || block.sector > last) continue;
    if (sectors.empty() || sectors.back() != block.sector) sectors.push_back(block.sector);
  }
  return sectors;
}
