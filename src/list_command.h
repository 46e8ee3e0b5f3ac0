// Listing: FILE's sectors (all, a range or a partition's, found or differing ones) become pages
// on DEVICE, and the run's outcome its messages and exit status.
#pragma once

#include "command_line.h"
#include "command_parts.h"
#include "system/console.h"

/// Lists `input_name` onto `device_name` as `given` says; returns the exit status.
int list_command(const console& to, const settings& given, const name_source& input_name,
                 const name_source& device_name);
