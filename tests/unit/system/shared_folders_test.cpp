// Which links and files in a shared folder a write may go through, and where a name leads
// when it is walked link by link.
#include "system/shared_folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The judgement takes owners as plain numbers, so these need not match real accounts, and the
// table runs on Windows too.
constexpr std::uint64_t CALLER = 1000;
constexpr std::uint64_t ROOT = 0;
constexpr std::uint64_t OTHER = 65534;

TEST(SharedFolders, Judgement) {
  struct judge_case {
    std::uint64_t folder_owner;
    std::uint64_t entry_owner;
    entry_type type;
    shared_verdict verdict;
    bool shared;
  };
  const judge_case cases[] = {
      // Outside a shared folder anything is followed and written.
      {OTHER, OTHER, entry_type::link, shared_verdict::allowed, false},
      {ROOT, OTHER, entry_type::regular, shared_verdict::allowed, false},
      // In one, only what the caller or the folder's owner owns.
      {ROOT, CALLER, entry_type::link, shared_verdict::allowed, true},
      {ROOT, ROOT, entry_type::link, shared_verdict::allowed, true},
      {OTHER, OTHER, entry_type::link, shared_verdict::allowed, true},
      {ROOT, OTHER, entry_type::link, shared_verdict::others_link, true},
      {ROOT, OTHER, entry_type::regular, shared_verdict::others_file, true},
      {ROOT, OTHER, entry_type::fifo, shared_verdict::others_file, true},
      {ROOT, CALLER, entry_type::regular, shared_verdict::allowed, true},
      // Devices and folders are not what the kernel's rules guard.
      {ROOT, OTHER, entry_type::other, shared_verdict::allowed, true},
  };
  for (const judge_case& c : cases) {
    // For example, a link owned by 65534 in a shared folder owned by 0 gives others_link for
    // caller 1000, but the same link in a shared folder owned by 65534 is allowed, because link
    // and folder then have one owner.
    EXPECT_EQ(judge_entry({c.shared, c.folder_owner}, {c.type, c.entry_owner}, CALLER), c.verdict)
        << c.shared << " " << c.folder_owner << " " << static_cast<int>(c.type) << " "
        << c.entry_owner;
  }
}

#ifndef _WIN32

/// A folder of the caller's own, removed at the end.
struct scratch {
  std::string path;
  scratch() {
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a modifiable
    // string.
    std::string pattern = ::testing::TempDir() + "tulvo-reach-XXXXXX";
    // An empty path marks failure. Tests must check it first, or "/sub" would be made at the root
    // of the file system.
    path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~scratch() {
    // With an error code remove_all reports failures instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // A copy would delete the folder while the first object still uses it.
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
};

TEST(SharedFolders, WalkFollowsTheCallersOwnLinks) {
  const scratch dir;
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0700), 0);
  // If creat fails it returns -1 and close(-1) fails as well, so one check covers both calls.
  ASSERT_EQ(close(creat((dir.path + "/sub/file").c_str(), 0600)), 0);
  // A relative target counts from the folder that holds the link, not from the working directory.
  ASSERT_EQ(symlink("sub/file", (dir.path + "/rel").c_str()), 0);
  // This makes a chain of two: abs restarts at the root and leads to rel, which leads to sub/file.
  ASSERT_EQ(symlink((dir.path + "/rel").c_str(), (dir.path + "/abs").c_str()), 0);
  // The target is absent, yet its folder is there, so the walk still arrives at a path, with
  // exists false.
  ASSERT_EQ(symlink("sub/../missing", (dir.path + "/dangling").c_str()), 0);
  // The link names itself, so the walk has to give up rather than go round for ever.
  ASSERT_EQ(symlink("loop", (dir.path + "/loop").c_str()), 0);
  struct walk_case {
    std::string name;
    std::string path;
    reach outcome;
    bool exists;
  };
  const walk_case cases[] = {
      {dir.path + "/abs", dir.path + "/sub/file", reach::reached, true},
      {dir.path + "/sub/../rel", dir.path + "/sub/file", reach::reached, true},
      {dir.path + "/./sub//file", dir.path + "/sub/file", reach::reached, true},
      {dir.path + "/dangling", dir.path + "/missing", reach::reached, false},
      {dir.path + "/sub/new", dir.path + "/sub/new", reach::reached, false},
      {dir.path + "/nowhere/new", "", reach::failed, false},
      {dir.path + "/sub/file/x", "", reach::failed, false},
      {dir.path + "/loop", "", reach::failed, false},
      {"", "", reach::failed, false},
  };
  for (const walk_case& c : cases) {
    const reached_path reached = reach_path(c.name);
    EXPECT_EQ(reached.outcome, c.outcome) << c.name;
    EXPECT_EQ(reached.path, c.path) << c.name;
    EXPECT_EQ(reached.exists, c.exists) << c.name;
    EXPECT_FALSE(reached.handed_on) << c.name;
  }
}

TEST(SharedFolders, OpenFilesLinksAreHandedOn) {
  // Where descriptor 1 leads depends on how the tests are started, so neither path nor exists is
  // checked.
  const reached_path reached = reach_path("/dev/fd/1");
  EXPECT_EQ(reached.outcome, reach::reached);
  EXPECT_TRUE(reached.handed_on);
}

#endif

}  // namespace
