/*
 * Checks the progress line with a known total and with a total of 0, which leaves out percentage
 * and time.
 */
#include "list/progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressText, KnownAndUnknownTotals) {
  // 6144 sectors remain at 1024 a second: 0:06.
  EXPECT_EQ(progress_text(2048, 8192, 1048576, 2.0),
            "tulvo: 2048 of 8192 sectors (25%), 0.5 MiB/s, 0:06 left");
  EXPECT_EQ(progress_text(0, 100, 0, 1.5), "tulvo: 0 of 100 sectors (0%), 0.0 MiB/s");
  EXPECT_EQ(progress_text(300, 0, 153600, 3.0), "tulvo: 300 sectors, 0.0 MiB/s");
  EXPECT_EQ(progress_text(1, 7201, 512, 1.0),
            "tulvo: 1 of 7201 sectors (0%), 0.0 MiB/s, 120:00 left");
}

}  // namespace
