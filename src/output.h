// The output device: opened for writing without emptying it until it is known not to be the
// input, and written through standard output's own open file when it is that file, so that the
// listing follows the banner and an appending redirection keeps what it had.
#pragma once

#include <string>

#include "file_identity.h"

enum class opening { opened, failed, input_file };

struct output_device {
  opening outcome;
  int fd;
  bool shares_standard_output;  ///< fd is standard output's: not closed, never seeked
  file_identity identity;
};

enum class output_mode {
  listing,  ///< a text stream on Windows; a file is emptied
  bytes     ///< binary on Windows; a file keeps its contents
};

/// Opens `name` for writing, refusing it when it would write over `input`.
output_device open_output(const std::string& name, const file_identity& input, output_mode mode);

/// Flushes what was written to the device to storage, where it is a regular file or a block
/// device (standard output's own file too); terminals, printers, pipes and other character
/// devices have no storage of their own and are left alone. 0, or the errno of the failure; a
/// filesystem that cannot sync at all (EINVAL, ENOTSUP) is no failure.
int sync_output(const output_device& output);

/// Closes the device: 0, or the errno of a close that reports written data lost.
int close_output(output_device& output);
