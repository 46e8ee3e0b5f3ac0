// The end of an output: its bytes flushed to storage, the device closed and the disks it held
// let go; and the words of each refusal.
#include <fcntl.h>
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

#include "system/exclusive_hold.h"
#include "system/file_sync.h"
#include "system/output.h"

bool has_storage(const output_device& output) {
  const file_kind kind = output.identity.kind;
  return output.fd >= 0 && (kind == file_kind::regular || kind == file_kind::block_device);
}

int sync_output(const output_device& output) {
  return has_storage(output) ? sync_file(output.fd) : 0;
}

std::string_view refusal_reason(opening outcome) {
  switch (outcome) {
    case opening::input_file:
      return "it is the input file";
    case opening::block_device:
      return "it is a block device; --restore writes bytes to a disk";
    case opening::replaced:
      return "it was replaced while it was looked at";
    case opening::in_use:
      return "it is in use (mounted or held by the system)";
    case opening::others_link:
      return "it is another user's symbolic link in a shared folder";
    case opening::others_file:
      return "it is another user's file in a shared folder";
    case opening::disk_image:
    case opening::opened:
    case opening::failed:
      break;
  }
  return "";
}

int close_output(output_device& output) {
  int error = 0;
  if (output.fd >= 0 && !output.shares_standard_output) error = close(output.fd) == 0 ? 0 : errno;
  output.fd = -1;
  // Held until the bytes are on the disk and OUTPUT is closed: only then may it be mounted.
  release_holds(output.held);
  return error;
}
