// --restore: LISTING's pages back into bytes in OUTPUT, which is opened only once the listing
// has passed; the outcome becomes the messages and the exit status.
#pragma once

#include "command_line.h"
#include "command_parts.h"
#include "system/console.h"

/// Restores `listing_name` into `output_name` as `given` says; returns the exit status.
int restore_command(const console& to, const settings& given, const name_source& listing_name,
                    const name_source& output_name);
