#include "system/shared_folders.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

shared_verdict judge_entry(const folder_facts& folder, const entry_facts& entry,
                           std::uint64_t caller) {
  if (!folder.shared || entry.owner == caller || entry.owner == folder.owner) {
    return shared_verdict::allowed;
  }
  switch (entry.type) {
    case entry_type::link:
      return shared_verdict::others_link;
    case entry_type::regular:
    case entry_type::fifo:
      return shared_verdict::others_file;
    case entry_type::other:
      break;
  }
  return shared_verdict::allowed;
}

#ifdef _WIN32

reached_path reach_path(const std::string& name) {
  return {reach::reached, name, false, true, 0, 0, false, 0};
}

#else

namespace {

/// As many links as the kernel follows in one name.
constexpr int MAX_LINKS = 40;

reached_path failure(int error) {
  return {reach::failed, "", false, false, 0, 0, false, error};
}

/// The parts of `path` still to walk, the first last (so that a link's target goes on top).
void push_parts(std::vector<std::string>& pending, const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  // "dir/" names a directory: the kernel looks through a trailing slash.
  if (!path.empty() && path.back() == '/') parts.emplace_back(".");
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) pending.push_back(*part);
}

std::string joined(const std::string& folder, const std::string& part) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(part);
  return path;
}

/// The folder above `folder`, which holds no links: its last part dropped.
std::string parent(const std::string& folder) {
  if (folder == "/") return folder;
  if (folder.empty() || folder == ".." ||
      (folder.size() >= 3 && folder.compare(folder.size() - 3, 3, "/..") == 0)) {
    return joined(folder, "..");
  }
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

entry_type type_of(mode_t mode) {
  if (S_ISLNK(mode)) return entry_type::link;
  if (S_ISREG(mode)) return entry_type::regular;
  if (S_ISFIFO(mode)) return entry_type::fifo;
  return entry_type::other;
}

/// The verdict on `entry`, met in `folder`; none when the folder cannot be looked at.
std::optional<shared_verdict> verdict_in(const std::string& folder, const struct stat& entry) {
  struct stat about {};
  if (stat(folder.empty() ? "." : folder.c_str(), &about) != 0) return std::nullopt;
  const bool shared = (about.st_mode & S_ISVTX) != 0 && (about.st_mode & S_IWOTH) != 0;
  return judge_entry({shared, about.st_uid}, {type_of(entry.st_mode), entry.st_uid}, geteuid());
}

/// True when `folder` is in /proc, whose links stand for open files, not for paths.
bool in_proc(const std::string& folder) {
#ifdef __linux__
  struct statfs about {};
  constexpr long PROC_SUPER_MAGIC = 0x9fa0;
  return statfs(folder.empty() ? "." : folder.c_str(), &about) == 0 &&
         static_cast<long>(about.f_type) == PROC_SUPER_MAGIC;
#else
  (void)folder;
  return false;
#endif
}

/// The rest of the name from `entry` on, as it was to be walked.
std::string rest_of(std::string path, std::vector<std::string> pending) {
  while (!pending.empty()) {
    path = joined(path, pending.back());
    pending.pop_back();
  }
  return path;
}

std::optional<std::string> link_target(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0) return std::nullopt;
  if (static_cast<std::size_t>(length) >= target.size()) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

reached_path refused(shared_verdict verdict) {
  return {verdict == shared_verdict::others_link ? reach::others_link : reach::others_file,
          "",
          false,
          false,
          0,
          0,
          false,
          0};
}

reached_path ends_at(const std::string& path, const struct stat& entry) {
  return {reach::reached,
          path,
          true,
          false,
          static_cast<std::uint64_t>(entry.st_dev),
          static_cast<std::uint64_t>(entry.st_ino),
          S_ISBLK(entry.st_mode),
          0};
}

/// A walk through a name: the parts still to go, the folder reached (no links in it), and how
/// many links were followed.
struct walk {
  std::vector<std::string> pending;
  std::string folder;
  int links;
};

/// Takes link `path` (met in the walk's folder, judged already): its target's parts go first.
std::optional<reached_path> follow(walk& at, const std::string& path) {
  // /proc's links stand for open files: the system opens what the last part stands for. One
  // on the way (/proc/self/cwd/NAME) is walked by its text, so the parts after it are judged.
  if (at.pending.empty() && in_proc(at.folder)) {
    return reached_path{reach::reached, rest_of(path, at.pending), true, true, 0, 0, false, 0};
  }
  const std::optional<std::string> target = link_target(path);
  if (!target) return failure(errno);
  if (++at.links > MAX_LINKS) return failure(ELOOP);
  push_parts(at.pending, *target);
  if (!target->empty() && target->front() == '/') at.folder.assign(1, '/');
  return std::nullopt;
}

/// One part of the name walked: none while the walk goes on, else where it ended.
std::optional<reached_path> step(walk& at) {
  const std::string part = at.pending.back();
  at.pending.pop_back();
  if (part == "..") {
    at.folder = parent(at.folder);
    return std::nullopt;
  }
  const std::string path = joined(at.folder, part);
  struct stat entry {};
  if (lstat(path.c_str(), &entry) != 0) {
    // Only the last part may be missing: that is where the file is created.
    if (errno == ENOENT && at.pending.empty()) {
      return reached_path{reach::reached, path, false, false, 0, 0, false, 0};
    }
    return failure(errno);
  }
  // A link anywhere, and what the name ends at, are judged by the folder they are in.
  if (S_ISLNK(entry.st_mode) || at.pending.empty()) {
    const std::optional<shared_verdict> verdict = verdict_in(at.folder, entry);
    if (!verdict) return failure(errno);
    if (*verdict != shared_verdict::allowed) return refused(*verdict);
  }
  if (S_ISLNK(entry.st_mode)) return follow(at, path);
  if (at.pending.empty()) return ends_at(path, entry);
  if (!S_ISDIR(entry.st_mode)) return failure(ENOTDIR);
  if (part != ".") at.folder = path;
  return std::nullopt;
}

}  // namespace

reached_path reach_path(const std::string& name) {
  if (name.empty()) return failure(ENOENT);
  walk at{{}, name.front() == '/' ? "/" : "", 0};
  push_parts(at.pending, name);
  while (!at.pending.empty()) {
    if (std::optional<reached_path> ended = step(at)) return *ended;
  }
  // The name ended at a folder ("..", "/"): the open says what that is.
  struct stat entry {};
  const std::string path = at.folder.empty() ? "." : at.folder;
  if (lstat(path.c_str(), &entry) != 0) return failure(errno);
  return ends_at(path, entry);
}

#endif
