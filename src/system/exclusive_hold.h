// Disks held for a restore: a block device opened with O_EXCL (as mkfs opens one) fails with
// EBUSY while it, or a partition of it, is mounted or held by device-mapper, md or swap. The
// descriptors stay open until OUTPUT is closed, so that nothing can mount it in between.
#pragma once

#include <string>
#include <vector>

#include "system/file_identity.h"

/// Opens block device `path` exclusively and keeps the descriptor in `held`: 0, or the errno
/// (EBUSY: in use). Without O_EXCL for block devices (Windows), nothing is held: 0.
int hold_exclusively(const std::string& path, std::vector<int>& held);

/// The same for every loop device that regular file `file` backs: 0, or the first errno.
int hold_loop_devices(const file_identity& file, std::vector<int>& held);

/// Closes what was held.
void release_holds(std::vector<int>& held);
