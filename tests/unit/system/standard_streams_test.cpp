/*
 * Checks which spellings stand for standard input or output. The functions are given bare strings,
 * so "/dev/./stdin" must be refused even though opening it would lead to the same place as
 * "/dev/stdin".
 */
#include "system/standard_streams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StandardStreams, NamesAreMatchedBySpellingAlone) {
  for (const char* name : {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    EXPECT_TRUE(names_standard_input(name)) << name;
  }
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    EXPECT_TRUE(names_standard_output(name)) << name;
  }
  // Each stream's names are its own; anything else is a path like any other.
  for (const char* name :
       {"/dev/stdout", "/dev/fd/1", "/dev/stderr", "/dev/fd/2", "./-", "--", "- ", "",
        "/dev/stdin/", "//dev/stdin", "/dev/./stdin", "/dev/fd/00", "/proc/1/fd/0", "stdin"}) {
    EXPECT_FALSE(names_standard_input(name)) << name;
  }
  for (const char* name : {"/dev/stdin", "/dev/fd/0", "/dev/stderr", "./-", "/dev/tty",
                           "/proc/self/fd/1 ", "/dev/fd/01"}) {
    EXPECT_FALSE(names_standard_output(name)) << name;
  }
  // The length of 2 keeps the zero byte in the string; without it the name would be a plain "-"
  // and match.
  EXPECT_FALSE(names_standard_input(std::string("-\0", 2)));
}

}  // namespace
