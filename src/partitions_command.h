// --partitions: the input's partition table, one line a partition, onto DEVICE.
#pragma once

#include "command_line.h"
#include "command_parts.h"
#include "system/console.h"

/// Writes the partition table of `input_name` onto `device_name`; returns the exit status.
int partitions_command(const console& to, const settings& given, const name_source& input_name,
                       const name_source& device_name);
