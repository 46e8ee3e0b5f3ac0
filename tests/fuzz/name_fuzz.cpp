// Fuzzing of typed-name reading: a line fed in pieces of any sizes must give what a plain model
// of the rules gives, and the reader must take exactly the line, never a byte past its LF.
//
// Input: 1 byte choosing a filler run that starts the line (none, a few bytes, or one that ends
// around or past the limit), 1 byte of filler, 1 byte of piece-size count (mod 16), the piece
// sizes (1 to 127 bytes, 128 and up in KiB, 255 an empty piece), then the rest of the line.
// A filler that reaches the limit goes in as one piece up to shortly before it, so that the
// fuzzer's pieces fall where the limit is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/console.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::size_t filler_length(std::uint8_t choice) {
  const std::size_t detail = choice >> 2U;
  switch (choice & 3U) {
    case 1:
      return detail;
    case 2:
      return TYPED_NAME_LIMIT - 8 + (detail & 15U);  // lines that end around the limit
    case 3:
      return TYPED_NAME_LIMIT + 256 + detail;
    default:
      return 0;
  }
}

std::size_t piece_size(std::uint8_t code) {
  if (code == 255) return 0;
  return code < 128 ? code : std::size_t{code - 127U} * 1024;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t pieces = std::min<std::size_t>(data[2] % 16U, size - 3);
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < pieces; ++i) sizes.push_back(piece_size(data[3 + i]));
  if (std::all_of(sizes.begin(), sizes.end(), [](std::size_t s) { return s == 0; }))
    sizes.push_back(1);
  std::string text(filler_length(data[0]), static_cast<char>(data[1]));
  text.append(reinterpret_cast<const char*>(data + 3 + pieces), size - 3 - pieces);

  const std::size_t lead = text.size() > TYPED_NAME_LIMIT - 8 ? TYPED_NAME_LIMIT - 64 : 0;
  name_reader reader;
  std::size_t at = 0;
  for (std::size_t turn = 0; at < text.size() && !reader.ended; ++turn) {
    const std::size_t chosen = turn == 0 && lead > 0 ? lead : sizes[turn % sizes.size()];
    const std::size_t want = std::min(chosen, text.size() - at);
    const std::size_t took = feed_name_reader(reader, text.data() + at, want);
    // A piece is taken whole unless it holds the LF, and then up to and including it.
    check(took == want || (reader.ended && took < want));
    if (reader.ended) check(took > 0 && text[at + took - 1] == '\n');
    check(reader.name.size() <= TYPED_NAME_LIMIT + 1);
    at += took;
  }
  // Once the line has ended, nothing more is taken.
  const std::size_t kept = reader.name.size();
  check(feed_name_reader(reader, text.data() + at, text.size() - at) == 0);
  check(reader.name.size() == kept);

  const std::size_t line_end = text.find('\n');
  check(at == (line_end == std::string::npos ? text.size() : line_end + 1));
  check(reader.ended == (line_end != std::string::npos));
  check(reader.started == !text.empty());
  std::string line = text.substr(0, line_end);
  if (line_end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();

  const typed_name typed_in = finished_name(reader);
  check(typed_in.outcome == typed::name);
  check(typed_in.overlong == (line.size() > TYPED_NAME_LIMIT));
  check(typed_in.name == line.substr(0, TYPED_NAME_LIMIT));
  return 0;
}
