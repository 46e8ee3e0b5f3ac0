// A filesystem for the tests that stands for failing media: it serves the files of a folder
// as they are, except where a control file says that reads, writes or flushes fail.
//
//   faulty_fs FOLDER MOUNTPOINT [FUSE OPTIONS]      (e.g. -f to stay in the foreground)
//
// For a file NAME in FOLDER, the control file FOLDER/.NAME.faults (read anew at every call, so
// a test can change it while the filesystem is mounted; hidden from the mount) holds lines:
//   read FIRST END   any read that touches bytes FIRST to END-1 fails with EIO as a whole
//   write            every write fails with EIO
//   sync             fsync fails with EIO (writes succeed)
// Every file is opened for direct I/O, so each read the kernel makes reaches this program with
// its own offset and size, and nothing is cached in between.

#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct byte_span {
  std::uint64_t first;
  std::uint64_t end;
};

struct faults {
  std::vector<byte_span> unreadable;
  bool writes_fail = false;
  bool syncs_fail = false;
};

std::string& folder() {
  static std::string served;  // set once in main, before the filesystem starts
  return served;
}

std::string backing_path(const char* path) {
  return folder() + path;
}

bool is_control_file(const char* path) {
  const std::string name(path);
  const std::size_t slash = name.rfind('/');
  const std::string base = name.substr(slash + 1);
  return base.size() > 7 && base[0] == '.' && base.ends_with(".faults");
}

faults faults_of(const char* path) {
  faults found;
  const std::string name(path);
  const std::size_t slash = name.rfind('/');
  std::ifstream control(folder() + name.substr(0, slash + 1) + "." + name.substr(slash + 1) +
                        ".faults");
  std::string line;
  while (std::getline(control, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    byte_span span{};
    if (kind == "read" && words >> span.first >> span.end) found.unreadable.push_back(span);
    if (kind == "write") found.writes_fail = true;
    if (kind == "sync") found.syncs_fail = true;
  }
  return found;
}

int errno_result(int result) {
  return result < 0 ? -errno : result;
}

int get_attributes(const char* path, struct stat* info, fuse_file_info* /*file*/) {
  if (is_control_file(path)) return -ENOENT;
  return errno_result(lstat(backing_path(path).c_str(), info));
}

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
                fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  DIR* listed = opendir(backing_path(path).c_str());
  if (listed == nullptr) return -errno;
  while (const dirent* entry = readdir(listed)) {
    const std::string name = std::string("/") + entry->d_name;
    if (!is_control_file(name.c_str())) fill(buffer, entry->d_name, nullptr, 0, FUSE_FILL_DIR_PLUS);
  }
  closedir(listed);
  return 0;
}

int open_file(const char* path, fuse_file_info* file) {
  if (is_control_file(path)) return -ENOENT;
  const int fd = open(backing_path(path).c_str(), file->flags & ~O_DIRECT);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  file->direct_io = 1;
  return 0;
}

int create_file(const char* path, mode_t mode, fuse_file_info* file) {
  if (is_control_file(path)) return -EACCES;
  const int fd = open(backing_path(path).c_str(), (file->flags & ~O_DIRECT) | O_CREAT, mode);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  file->direct_io = 1;
  return 0;
}

int read_file(const char* path, char* buffer, std::size_t size, off_t offset,
              fuse_file_info* file) {
  const auto first = static_cast<std::uint64_t>(offset);
  const std::vector<byte_span> unreadable = faults_of(path).unreadable;
  if (std::any_of(unreadable.begin(), unreadable.end(), [&](const byte_span& bad) {
        return first < bad.end && bad.first < first + size;
      })) {
    return -EIO;
  }
  return errno_result(static_cast<int>(pread(static_cast<int>(file->fh), buffer, size, offset)));
}

int write_file(const char* path, const char* buffer, std::size_t size, off_t offset,
               fuse_file_info* file) {
  if (faults_of(path).writes_fail) return -EIO;
  return errno_result(static_cast<int>(pwrite(static_cast<int>(file->fh), buffer, size, offset)));
}

int sync_file(const char* path, int /*data_only*/, fuse_file_info* file) {
  if (faults_of(path).syncs_fail) return -EIO;
  return errno_result(fsync(static_cast<int>(file->fh)));
}

int release_file(const char* /*path*/, fuse_file_info* file) {
  close(static_cast<int>(file->fh));
  return 0;
}

int truncate_file(const char* path, off_t size, fuse_file_info* file) {
  if (faults_of(path).writes_fail) return -EIO;
  if (file != nullptr) return errno_result(ftruncate(static_cast<int>(file->fh), size));
  return errno_result(truncate(backing_path(path).c_str(), size));
}

int remove_file(const char* path) {
  return errno_result(unlink(backing_path(path).c_str()));
}

int change_mode(const char* path, mode_t mode, fuse_file_info* /*file*/) {
  return errno_result(chmod(backing_path(path).c_str(), mode));
}

int set_times(const char* path, const timespec times[2], fuse_file_info* /*file*/) {
  return errno_result(utimensat(AT_FDCWD, backing_path(path).c_str(), times, 0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: faulty_fs FOLDER MOUNTPOINT [FUSE OPTIONS]\n", stderr);
    return 2;
  }
  char* served = realpath(argv[1], nullptr);
  if (served == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  folder() = served;
  free(served);  // realpath allocates with malloc
  fuse_operations operations{};
  operations.getattr = get_attributes;
  operations.readdir = read_folder;
  operations.open = open_file;
  operations.create = create_file;
  operations.read = read_file;
  operations.write = write_file;
  operations.fsync = sync_file;
  operations.release = release_file;
  operations.truncate = truncate_file;
  operations.unlink = remove_file;
  operations.chmod = change_mode;
  operations.utimens = set_times;
  // FUSE takes the program's name and everything after the folder.
  std::vector<char*> fuse_arguments{argv[0]};
  for (int i = 2; i < argc; ++i) fuse_arguments.push_back(argv[i]);
  return fuse_main(static_cast<int>(fuse_arguments.size()), fuse_arguments.data(), &operations,
                   nullptr);
}
