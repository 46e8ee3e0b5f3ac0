#include "system/console.h"

#include <gtest/gtest.h>

#include <cerrno>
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

TEST(ShownOnTerminal, EveryControlCharacterBecomesAQuestionMark) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string shown = shown_on_terminal(all);
  ASSERT_EQ(shown.size(), all.size());
  for (int byte = 0; byte < 256; ++byte) {
    // Each byte from 0x80 on stands alone here, so none is part of valid UTF-8.
    const bool control = byte < 0x20 || byte >= 0x7f;
    EXPECT_EQ(shown[static_cast<std::size_t>(byte)],
              control ? '?' : all[static_cast<std::size_t>(byte)])
        << byte;
  }
  EXPECT_EQ(shown_on_terminal("\x1b[2K\rnosuch"), "?[2K?nosuch");
  EXPECT_EQ(shown_on_terminal("caf\xc3\xa9 %s"), "caf\xc3\xa9 %s");  // UTF-8 and directives stay
  EXPECT_EQ(shown_on_terminal(""), "");
}

// Names keep their length: every byte of what may not reach a terminal becomes one '?'.
TEST(ShownOnTerminal, InvalidUtf8AndLineReorderingCharacters) {
  struct name_case {
    std::string name;
    std::string shown;
  };
  const name_case cases[] = {
      {"a\x9b"
       "31mb",
       "a?31mb"},  // a raw 8-bit CSI
      {"c1 \xc2\x9b"
       "x",
       "c1 ??x"},                        // the same control, in UTF-8
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // the first character past C1 stays
      {"txt.\xe2\x80\xae"
       "exe",
       "txt.???exe"},                                                    // RIGHT-TO-LEFT OVERRIDE
      {"\xe2\x81\xa6x\xe2\x81\xa9", "???x???"},                          // an isolate and its end
      {"\xe2\x80\x8f\xd8\x9c\xe2\x80\xa8", "????????"},                  // RLM, ALM, LINE SEPARATOR
      {"\xe2\x80\x8d\xf0\x9f\x98\x80", "\xe2\x80\x8d\xf0\x9f\x98\x80"},  // ZWJ and an emoji stay
      {"cut \xe2\x80", "cut ??"},                                        // a sequence cut short
      {"\xed\xa0\x80", "???"},                                           // a surrogate
      {"\xc0\xaf", "??"},                                                // an overlong '/'
  };
  for (const name_case& c : cases) EXPECT_EQ(shown_on_terminal(c.name), c.shown) << c.name;
}

TEST(PromptConsole, OnStandardErrorOnlyWhenTheTypistCannotSeeStandardOutput) {
  struct stream_case {
    standard_terminals terminals;
    bool console_on_error;  ///< the console itself is standard error already
    int prompt_fd;
  };
  constexpr int OUT = 1;
  constexpr int ERR = 2;
  const stream_case cases[] = {
      // input, output, error
      {{true, false, true}, false, ERR},    // | less, | grep: the prompt on the terminal
      {{true, true, true}, false, OUT},     // all on the terminal, as usual
      {{true, false, false}, false, OUT},   // 2>log: nowhere better to go
      {{false, false, true}, false, OUT},   // names piped in: no one is typing
      {{false, true, true}, false, OUT},    // names piped in, shown on the terminal
      {{false, false, false}, false, OUT},  // a script
      {{true, true, false}, false, OUT},    // typed and seen on standard output
      {{false, true, false}, false, OUT},   // names piped in, 2>log
      {{true, false, true}, true, ERR},     // a restore into standard output
      {{true, true, true}, true, ERR},      // standard output a disk
      {{false, false, false}, true, ERR},   // either, in a script
  };
  for (const auto& c : cases) {
    const console to = c.console_on_error ? console_on_standard_error() : console{stdout, OUT};
    const console asked = prompt_console(to, c.terminals);
    EXPECT_EQ(asked.fd, c.prompt_fd)
        << c.terminals.input << c.terminals.output << c.terminals.error << c.console_on_error;
    EXPECT_EQ(asked.stream, c.prompt_fd == ERR ? stderr : stdout);
  }
}

TEST(CauseLine, TheSystemsWordsOrTheRefusal) {
  EXPECT_EQ(cause_line("nosuch", {ENOENT}), "tulvo: nosuch: No such file or directory\n");
  EXPECT_EQ(cause_line("adir", {EISDIR}), "tulvo: adir: Is a directory\n");
  EXPECT_EQ(cause_line("/dev/full", {ENOSPC}), "tulvo: /dev/full: No space left on device\n");
  EXPECT_EQ(cause_line("F", {0, "it is the input file"}), "tulvo: F: it is the input file\n");
  // The refusal is the program's own word, whatever errno the refusing call left.
  EXPECT_EQ(cause_line("F", {EEXIST, "it is the input file"}), "tulvo: F: it is the input file\n");
  EXPECT_EQ(cause_line("\x1b]0;x\a", {EIO}), "tulvo: ?]0;x?: Input/output error\n");
  EXPECT_EQ(cause_line("unknown", {}), "");  // nothing known: no line at all
}

}  // namespace
