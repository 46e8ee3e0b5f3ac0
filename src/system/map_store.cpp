/*
 * Reads whole text files up to a byte limit, and replaces one by renaming a finished new file over
 * it. The readers open a name, ask identify() about the descriptor rather than the name, and
 * return text, identity and errno together in a map_text. Replacing runs in a fixed order: create
 * a temporary file in the same folder, write, sync, close, rename. The functions share no state,
 * and each closes the descriptor it opened before returning.
 */
#include "system/map_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <random>

#include "system/file_sync.h"

namespace {

#ifdef _WIN32
constexpr int READ_FLAGS = O_RDONLY | O_BINARY | O_NOINHERIT;
constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT;
#else
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY;
constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
#endif

/// Reads to the end, at most `limit` bytes: 0, or the errno.
int read_all(int fd, std::size_t limit, std::string& text) {
  constexpr std::size_t CHUNK = 65536;
  for (;;) {
    const std::size_t had = text.size();
    text.resize(had + CHUNK);
    const auto got = read(fd, text.data() + had, static_cast<unsigned>(CHUNK));
    if (got < 0 && errno == EINTR) {
      // Takes back the chunk just added; otherwise its 65536 zero bytes would stay in the text and
      // the retry would append after them.
      text.resize(had);
      continue;
    }
    text.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got < 0) return errno;
    if (got == 0) return 0;
    // Tested after the append, so on EFBIG the text holds more than `limit`. With a limit of
    // 100000, a file of exactly 100000 bytes passes (65536, 34464, then 0 at the end), while one
    // byte more fails.
    if (text.size() > limit) return EFBIG;
  }
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto wrote = write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (wrote < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, so EIO stands in and the loop cannot spin forever.
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

/// The folder part of `name`, with its last separator ("" for a name in the current folder).
std::string folder_of(const std::string& name) {
#ifdef _WIN32
  const std::size_t slash = name.find_last_of("/\\:");
#else
  const std::size_t slash = name.rfind('/');
#endif
  // "maps/a" gives "maps/" and "/a" gives "/", so appending a file name to the result needs no
  // separator.
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

/// A new file in `folder`, under a name no one could have guessed: its descriptor, or -1 with
/// errno.
int create_beside(const std::string& folder, std::string& made) {
  std::random_device random;
  constexpr int TRIES = 64;
  for (int i = 0; i < TRIES; ++i) {
    const unsigned long long value = (static_cast<unsigned long long>(random()) << 32U) ^ random();
    made = folder + ".tulvo-map-" + std::to_string(value) + ".tmp";
    const int fd = open(made.c_str(), CREATE_FLAGS, 0666);
    // Only a name already taken is worth another number; any other failure, such as a missing
    // folder, would recur on each try.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

/// The rename that puts the new file in place, itself on the disk where the system allows.
int move_over(const std::string& made, const std::string& name) {
#ifdef _WIN32
  if (MoveFileExA(made.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
      0) {
    return EACCES;
  }
  return 0;
#else
  if (rename(made.c_str(), name.c_str()) != 0) return errno;
  const std::string folder = folder_of(name);
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
  // The rename has already taken effect, so a folder that cannot be opened for syncing is no
  // failure.
  if (dir < 0) return 0;
  const int error = sync_file(dir);
  close(dir);
  // A folder that cannot be synced (some filesystems) still holds the renamed file.
  return error == EINVAL || error == EROFS ? 0 : error;
#endif
}

}  // namespace

map_text read_map_text(const std::string& name, std::size_t limit) {
  map_text result;
  const int fd = open(name.c_str(), READ_FLAGS);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  result.identity = identify(fd);
  if (result.identity && result.identity->kind == file_kind::directory) {
    result.error = EISDIR;
  } else {
    result.error = read_all(fd, limit, result.text);
  }
  close(fd);
  return result;
}

map_text look_at_saved_map(const std::string& path, std::size_t limit) {
  map_text result;
#ifdef _WIN32
  const int fd = open(path.c_str(), READ_FLAGS);
#else
  // O_NONBLOCK keeps a FIFO from holding up the open, and O_NOFOLLOW makes a link at the last part
  // fail; what opens but is no regular file is identified without being read.
  const int fd = open(path.c_str(), READ_FLAGS | O_NONBLOCK | O_NOFOLLOW);
#endif
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  result.identity = identify(fd);
  if (!result.identity) {
    result.error = EIO;
  } else if (result.identity->kind == file_kind::regular) {
    result.error = read_all(fd, limit, result.text);
  }
  close(fd);
  return result;
}

bool same_new_place(const std::string& a, const std::string& b) {
  const std::string folder_a = folder_of(a);
  const std::string folder_b = folder_of(b);
  if (a.substr(folder_a.size()) != b.substr(folder_b.size())) return false;
  struct stat one {};
  struct stat other {};
  // Folders are compared by device and inode, so "a" and "./a" match although neither file need
  // exist yet.
  if (stat(folder_a.empty() ? "." : folder_a.c_str(), &one) != 0 ||
      stat(folder_b.empty() ? "." : folder_b.c_str(), &other) != 0) {
    return folder_a == folder_b;
  }
#ifdef _WIN32
  // No folder index to compare: the names alone tell.
  return folder_a == folder_b;
#else
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
#endif
}

std::optional<file_identity> identity_of_name(const std::string& name, int& error) {
#ifdef O_NONBLOCK
  // A FIFO swapped in is not waited on.
  const int fd = open(name.c_str(), READ_FLAGS | O_NONBLOCK);
#else
  const int fd = open(name.c_str(), READ_FLAGS);
#endif
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::optional<file_identity> identity = identify(fd);
  close(fd);
  error = identity ? 0 : EIO;
  return identity;
}

// Creates and removes a temporary file exactly as replace_map_file would, which tests the folder
// without touching `name`.
int check_map_folder(const std::string& name) {
  std::string made;
  const int fd = create_beside(folder_of(name), made);
  if (fd < 0) return errno;
  close(fd);
  unlink(made.c_str());
  return 0;
}

int replace_map_file(const std::string& name, std::string_view text) {
  std::string made;
  const int fd = create_beside(folder_of(name), made);
  if (fd < 0) return errno;
  int error = write_all(fd, text);
  // Synced before the rename, so that `name` is not pointed at data that has yet to reach the
  // disk.
  if (error == 0) error = sync_file(fd);
  // Closes whatever happened before, but keeps the first error.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = move_over(made, name);
  if (error != 0) unlink(made.c_str());
  return error;
}
