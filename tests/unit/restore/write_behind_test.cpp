// The writing thread: buffers handed over land in order, whole, and a failed write is told at
// the next hand-over or settle, with nothing after it written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "restore/write_behind.h"

namespace {

TEST(WriteBehind, BuffersLandInOrder) {
  char path[] = "/tmp/write_behind_test.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  // Two buffers in turn, as the restore's writer uses them: each is refilled only after the
  // next hand-over has settled the write of it.
  std::vector<unsigned char> buffers[2] = {std::vector<unsigned char>(4096),
                                           std::vector<unsigned char>(4096)};
  std::string expected;
  {
    write_behind behind;
    start_write_behind(behind);
    for (int round = 0; round < 200; ++round) {
      std::vector<unsigned char>& buffer = buffers[round % 2];
      const std::size_t size = 1 + static_cast<std::size_t>(round * 37 % 4096);
      for (std::size_t i = 0; i < size; ++i) {
        buffer[i] = static_cast<unsigned char>(round + i);
        expected += static_cast<char>(buffer[i]);
      }
      ASSERT_EQ(hand_over(behind, fd, buffer.data(), size), 0);
    }
    EXPECT_EQ(settle(behind), 0);
    ASSERT_EQ(write_all(fd, buffers[0].data(), 3), 0);  // the caller's own write, after it
    expected.append(reinterpret_cast<const char*>(buffers[0].data()), 3);
  }
  std::string written(expected.size() + 1, '\0');
  EXPECT_EQ(pread(fd, written.data(), written.size(), 0), static_cast<ssize_t>(expected.size()));
  written.resize(expected.size());
  EXPECT_EQ(written, expected);
  close(fd);
}

TEST(WriteBehind, FailureIsToldOnce) {
  const int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  const std::vector<unsigned char> bytes(100, 'x');
  write_behind behind;
  start_write_behind(behind);
  EXPECT_EQ(hand_over(behind, fd, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(hand_over(behind, fd, bytes.data(), bytes.size()), ENOSPC);  // not handed over
  EXPECT_EQ(settle(behind), 0);
  EXPECT_EQ(hand_over(behind, fd, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(settle(behind), ENOSPC);
  stop_write_behind(behind);
  stop_write_behind(behind);  // a second stop, as the destructor makes, does nothing
  close(fd);
}

}  // namespace
