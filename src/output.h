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

/// Closes the device; false when the close reports that written data was lost.
bool close_output(output_device& output);
