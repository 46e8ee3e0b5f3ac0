#include "console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds `text` in pieces of `piece` bytes; returns the reader and how many bytes it took.
std::pair<name_reader, std::size_t> feed(const std::string& text, std::size_t piece) {
  name_reader reader;
  std::size_t taken = 0;
  for (std::size_t at = 0; at < text.size() && !reader.ended; at += piece) {
    const std::size_t size = std::min(piece, text.size() - at);
    taken += feed_name_reader(reader, text.data() + at, size);
  }
  return {reader, taken};
}

TEST(TypedName, TakesTheLineAndNothingAfterIt) {
  struct line_case {
    std::string input;
    std::string name;
    std::size_t taken;
    bool ended;
  };
  const line_case cases[] = {
      {"in\nout\n", "in", 3, true},
      {"in\r\nout", "in", 4, true},
      {"\n", "", 1, true},
      {"\r\n", "", 2, true},
      {"a\rb\n", "a\rb", 4, true},  // only a CR at the line end goes
      {"a\r\r\n", "a\r", 4, true},
      {" x \n", " x ", 4, true},  // spaces stay
      {std::string("a\0b\n", 4), std::string("a\0b", 3), 4, true},
      {"last", "last", 4, false},  // the end of input ends the name too
      {"last\r", "last\r", 5, false},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      const auto [reader, taken] = feed(c.input, piece);
      const typed_name typed_in = finished_name(reader);
      EXPECT_EQ(typed_in.name, c.name) << c.input << " piece " << piece;
      EXPECT_FALSE(typed_in.overlong);
      EXPECT_EQ(reader.ended, c.ended);
      EXPECT_EQ(taken, c.taken) << c.input << " piece " << piece;
    }
  }
}

TEST(TypedName, KeepsTheLimitWholeAndCutsWhatIsLonger) {
  const std::string limit(TYPED_NAME_LIMIT, 'n');
  struct bound_case {
    std::string input;
    bool overlong;
  };
  const bound_case cases[] = {
      {limit + "\n", false},
      {limit + "\r\n", false},
      {limit, false},
      {limit + "x\n", true},
      {limit + "\rx\n", true},
      {limit + "\r", true},  // no line end: the CR is part of the name
      {limit + std::string(1 << 20, 'm') + "\n", true},
  };
  for (const auto& c : cases) {
    const auto [reader, taken] = feed(c.input, 4096);
    const typed_name typed_in = finished_name(reader);
    EXPECT_EQ(typed_in.overlong, c.overlong) << c.input.size();
    EXPECT_EQ(typed_in.name, limit);
    EXPECT_EQ(taken, c.input.size());
    EXPECT_LE(reader.name.size(), TYPED_NAME_LIMIT + 1);
  }
}

}  // namespace
