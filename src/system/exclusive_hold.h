// Disks held for a restore: a block device opened with O_EXCL (as mkfs opens one) fails with
// EBUSY while it, or a partition of it, is mounted or held by device-mapper, md or swap. The
// loop devices that stand on OUTPUT are held the same way, and those that stand on them in
// turn, since the loop driver itself takes no hold. The descriptors stay open until OUTPUT is
// closed, so that nothing can mount it in between.
#pragma once

#include <string>
#include <vector>

#include "system/file_identity.h"

/// Opens block device `path` exclusively and keeps the descriptor in `held`: 0, or the errno
/// (EBUSY: in use). Without O_EXCL for block devices (Windows), nothing is held: 0.
int hold_exclusively(const std::string& path, std::vector<int>& held);

/// Holds what a restore writing through `fd` (what `identity` tells) must keep from being
/// mounted: the disk itself unless `held_by_open` (its open was exclusive already), and every
/// loop device that stands on it, down to MAX_STACK_DEPTH. 0, or the first errno.
int hold_for_restore(int fd, const file_identity& identity, bool held_by_open,
                     std::vector<int>& held);

/// Closes what was held.
void release_holds(std::vector<int>& held);
