#include "system/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <optional>
#include <utility>

#include "system/exclusive_hold.h"
#include "system/pipe_room.h"
#include "system/standard_streams.h"

namespace {

/// The flags that open the name as `reached` found it: an existing file without O_CREAT and
/// never through a link swapped in since, a missing one created only where nothing is yet.
int open_flags(output_mode mode, const reached_path& reached) {
#ifdef _WIN32
  (void)reached;
  // A text-mode descriptor writes every LF as CR LF, as the platform's files have it.
  return O_WRONLY | O_CREAT | O_NOINHERIT | (mode == output_mode::listing ? O_TEXT : O_BINARY);
#else
  // A terminal or serial printer must not become the controlling terminal of a new session.
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (reached.handed_on) return flags | O_CREAT;
  if (!reached.exists) return flags | O_CREAT | O_EXCL;
  // O_EXCL on a block device: busy while it or a partition of it is mounted or held.
  const bool exclusive = mode == output_mode::bytes && reached.is_block_device;
  return flags | O_NOFOLLOW | (exclusive ? O_EXCL : 0);
#endif
}

output_device failed(opening outcome, int error = 0) {
  return {outcome, -1, false, {}, error, {}, {}};
}

/// A device that may be written: a pipe or FIFO gets room first.
output_device opened(int fd, bool shares_standard_output, const file_identity& identity) {
  // The listing stream's writes then pass into the pipe while its reader is still busy.
  if (identity.kind == file_kind::fifo) widen_pipe(fd);
  return {opening::opened, fd, shares_standard_output, identity, 0, {}, {}};
}

/// The refusals that hold for any device, however it was reached: writing over the input
/// comes first, then a listing onto a disk. none when the device may be written.
std::optional<opening> refusal(const file_identity& device, const file_identity& input,
                               output_mode mode, const file_identity* also) {
  if (writes_over(input, device)) return opening::input_file;
  if (also != nullptr && writes_over(*also, device)) return opening::input_file;
  if (mode == output_mode::listing && device.kind == file_kind::block_device) {
    return opening::block_device;
  }
  return std::nullopt;
}

/// What a restore must hold before it writes through `fd`: none, or the refusal.
std::optional<output_device> hold_refusal(int fd, const file_identity& identity, output_mode mode,
                                          bool held_by_open, std::vector<int>& held) {
  if (mode != output_mode::bytes) return std::nullopt;
  const int error = hold_for_restore(fd, identity, held_by_open, held);
  if (error == 0) return std::nullopt;
  release_holds(held);
  return failed(error == EBUSY ? opening::in_use : opening::failed, error);
}

/// The device is standard output's own open file: written through its descriptor, with what
/// a restore holds (`held`) kept beside it.
output_device through_standard_output(const file_identity& identity, output_mode mode,
                                      std::vector<int> held) {
#ifdef _WIN32
  _setmode(STDOUT_FILENO, mode == output_mode::listing ? O_TEXT : O_BINARY);
#else
  (void)mode;
#endif
  output_device device = opened(STDOUT_FILENO, true, identity);
  device.held = std::move(held);
  return device;
}

output_device standard_output(const file_identity& input, output_mode mode,
                              const file_identity* also) {
  const std::optional<file_identity> identity = identify(STDOUT_FILENO);
  if (!identity) return failed(opening::failed, errno);
  if (const std::optional<opening> refused = refusal(*identity, input, mode, also)) {
    return failed(*refused);
  }
  std::vector<int> held;
  if (std::optional<output_device> refused =
          hold_refusal(STDOUT_FILENO, *identity, mode, false, held)) {
    return *refused;
  }
  return through_standard_output(*identity, mode, std::move(held));
}

#ifndef _WIN32
/// A block device named for a listing is refused without ever being opened for writing (udev
/// reads a disk's partition table again when a writer closes it); a read-only look tells
/// whether it is the input's. none when `name` is no block device.
std::optional<opening> block_device_refusal(const std::string& name, const file_identity& input,
                                            const file_identity* also) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return opening::block_device;
  const std::optional<file_identity> identity = identify(fd);
  close(fd);
  if (identity) return refusal(*identity, input, output_mode::listing, also);
  return opening::block_device;
}
#endif

}  // namespace

output_device no_output_device() {
  return failed(opening::failed);
}

namespace {

/// Where the name leads, as the probe found it or as it is now; none when that is refused.
std::optional<opening> reach_refusal(const reached_path& reached) {
  switch (reached.outcome) {
    case reach::reached:
      return std::nullopt;
    case reach::others_link:
      return opening::others_link;
    case reach::others_file:
      return opening::others_file;
    case reach::failed:
      break;
  }
  return opening::failed;
}

/// True when `identity` is not what the name led to when it was looked at.
bool not_what_was_looked_at(const file_identity& identity, const reached_path& reached,
                            const device_probe* probe) {
  if (probe != nullptr && probe->looked_into && !same_node(identity, probe->file.identity)) {
    return true;
  }
#ifdef _WIN32
  (void)reached;
  return false;
#else
  return !reached.handed_on && reached.exists &&
         (identity.volume != reached.volume || identity.index != reached.index);
#endif
}

/// A listing's regular file with bytes in it is emptied, now that it may be written.
int emptied(int fd) {
  // Emptying a file that is empty already is no change, but ext4 then flushes it at close
  // (auto_da_alloc) as it does for any file truncated to nothing: a new file would wait.
  struct stat info {};
  if (fstat(fd, &info) != 0 || (info.st_size != 0 && ftruncate(fd, 0) != 0)) return errno;
  return 0;
}

/// The checks on what the open reached, before anything is written: the device, or its
/// refusal (the caller closes `fd` then).
output_device checked(int fd, const reached_path& reached, const file_identity& input,
                      output_mode mode, const file_identity* also, const device_probe* probe,
                      bool held_by_open) {
  const std::optional<file_identity> identity = identify(fd);
  if (!identity) return failed(opening::failed, errno);
  // Checked again on what was opened: the name may have changed in between.
  if (const std::optional<opening> refused = refusal(*identity, input, mode, also)) {
    return failed(*refused);
  }
  if (not_what_was_looked_at(*identity, reached, probe)) return failed(opening::replaced);
  std::vector<int> held;
  if (std::optional<output_device> refused =
          hold_refusal(fd, *identity, mode, held_by_open, held)) {
    return *refused;
  }
  output_device device = opened(fd, false, *identity);
  device.held = std::move(held);
  return device;
}

/// The device opened and checked, made ready: written through standard output's descriptor
/// where it is that file, else emptied where it is a listing's file.
output_device ready(output_device device, output_mode mode) {
  const std::optional<file_identity> standard = identify(STDOUT_FILENO);
  if (standard && same_node(device.identity, *standard)) {
    // A restore's disk stays held by the descriptor that opened it.
    if (device.identity.kind == file_kind::block_device && mode == output_mode::bytes) {
      device.held.push_back(device.fd);
    } else {
      close(device.fd);
    }
    return through_standard_output(device.identity, mode, std::move(device.held));
  }
  if (mode == output_mode::listing && device.identity.kind == file_kind::regular) {
    if (const int error = emptied(device.fd); error != 0) {
      close(device.fd);
      return failed(opening::failed, error);
    }
  }
  return device;
}

}  // namespace

device_probe probe_device(const std::string& name) {
  device_probe probe{{reach::reached, name, false, true, 0, 0, false, 0}, false, {}, "", 0};
  if (name.find('\0') != std::string::npos || names_standard_output(name)) return probe;
  probe.reached = reach_path(name);
  const reached_path& reached = probe.reached;
  if (reached.outcome != reach::reached || (!reached.exists && !reached.handed_on)) return probe;
  const input_opening opening =
      open_to_look_into(reached.handed_on ? name : reached.path, reached.handed_on);
  if (opening.input) {
    probe.file = *opening.input;
    probe.looked_into = true;
    return probe;
  }
  // A file that cannot be read cannot be told from a disk image: it is not emptied unseen.
  struct stat info {};
  const std::string& path = reached.handed_on ? name : reached.path;
  if (opening.error != 0 && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    probe.error = opening.error;
  }
  return probe;
}

void end_probe(device_probe& probe) {
  if (probe.looked_into) close_input(probe.file);
  probe.looked_into = false;
}

output_device open_output(const std::string& name, const file_identity& input, output_mode mode,
                          const file_identity* also, const device_probe* probe) {
  if (name.find('\0') != std::string::npos) return failed(opening::failed, EINVAL);
  if (names_standard_output(name)) return standard_output(input, mode, also);
  const reached_path reached = probe != nullptr ? probe->reached : reach_path(name);
  if (const std::optional<opening> refused = reach_refusal(reached)) {
    return failed(*refused, reached.error);
  }
  const std::string& path = reached.handed_on ? name : reached.path;
#ifndef _WIN32
  if (mode == output_mode::listing) {
    if (const std::optional<opening> refused = block_device_refusal(path, input, also)) {
      return failed(*refused);
    }
  }
#endif
  if (probe != nullptr && probe->looked_into && !probe->image_type.empty()) {
    // Found by reading alone: the image is never opened for writing.
    const std::optional<opening> refused = refusal(probe->file.identity, input, mode, also);
    output_device device = failed(refused.value_or(opening::disk_image));
    if (device.outcome == opening::disk_image) device.image_type = probe->image_type;
    return device;
  }
  int flags = open_flags(mode, reached);
#ifndef _WIN32
  // A FIFO swapped in for the file looked into must not keep the open waiting for a reader.
  if (probe != nullptr && probe->looked_into) flags |= O_NONBLOCK;
#endif
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    const int error = errno;
#ifndef _WIN32
    if (error == ENXIO && (flags & O_NONBLOCK) != 0) return failed(opening::replaced);
#endif
    // Only an exclusive open of a disk tells by EBUSY that it is mounted or held.
    const bool held_elsewhere = error == EBUSY && reached.exists && (flags & O_EXCL) != 0;
    return failed(held_elsewhere ? opening::in_use : opening::failed, error);
  }
#ifndef _WIN32
  if ((flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
  output_device device = checked(fd, reached, input, mode, also, probe, (flags & O_EXCL) != 0);
  if (device.outcome != opening::opened) close(fd);
  return device.outcome == opening::opened ? ready(std::move(device), mode) : device;
}
