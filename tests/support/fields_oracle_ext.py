"""ext superblock copies against dumpe2fs -h, field by field, at the places dumpe2fs names."""
import re

from fields_oracle_common import (ctime_utc, differ, field, kib_as_dumpe2fs, named, names,
                                  number, our_verdict, problems, quoted, tool_lines)

# --- ext: dumpe2fs -h ---

EXT_MAP = {
    # dumpe2fs's name: (ours, how ours is read, how theirs is read)
    "Filesystem volume name": ("volume name", quoted, lambda t: "" if t == "<none>" else t),
    "Last mounted on": ("last mounted on", quoted, lambda t: "" if t == "<not available>" else t),
    "Filesystem UUID": ("UUID", str, str),
    "Filesystem magic number": ("magic", str.lower, str.lower),
    "Filesystem revision #": ("revision", str, str),
    "Filesystem flags": ("flags", names, lambda t: set(t.split())),
    "Default mount options": ("default mount options", names,
                              lambda t: set() if t == "(none)" else set(t.split())),
    "Filesystem state": ("state", named, str),
    "Errors behavior": ("errors behaviour", named, str.lower),
    "Filesystem OS type": ("creator OS", named, str),
    "Inode count": ("inode count", number, int),
    "Block count": ("block count", number, int),
    "Reserved block count": ("reserved block count", number, int),
    "Overhead clusters": ("overhead clusters", number, int),
    "Free blocks": ("free blocks", number, int),
    "Free inodes": ("free inodes", number, int),
    "First block": ("first block", number, int),
    "Block size": ("block size", lambda t: int(named(t).split()[0]), int),
    "Fragment size": ("cluster size", lambda t: int(named(t).split()[0]), int),
    "Cluster size": ("cluster size", lambda t: int(named(t).split()[0]), int),
    "Group descriptor size": ("group descriptor size", number, int),
    "Reserved GDT blocks": ("reserved GDT blocks", number, int),
    "Blocks per group": ("blocks per group", number, int),
    "Fragments per group": ("clusters per group", number, int),
    "Clusters per group": ("clusters per group", number, int),
    "Inodes per group": ("inodes per group", number, int),
    "Flex block group size": ("flex block group size",
                              lambda t: int(named(t).split()[0]), int),
    "Filesystem created": ("filesystem created", str, ctime_utc),
    "Last mount time": ("last mount time", str, ctime_utc),
    "Last write time": ("last write time", str, ctime_utc),
    "Last checked": ("last checked", str, ctime_utc),
    "Mount count": ("mount count", number, int),
    "Maximum mount count": ("maximum mount count", number, int),
    "Check interval": ("check interval (seconds)", number, lambda t: int(t.split()[0])),
    "Lifetime writes": ("lifetime writes (KiB)", lambda t: kib_as_dumpe2fs(number(t)), str),
    "Reserved blocks uid": ("reserved blocks uid", number, lambda t: int(t.split()[0])),
    "Reserved blocks gid": ("reserved blocks gid", number, lambda t: int(t.split()[0])),
    "First inode": ("first inode", number, int),
    "Inode size": ("inode size", number, int),
    "Required extra isize": ("required extra isize", number, int),
    "Desired extra isize": ("desired extra isize", number, int),
    "Journal UUID": ("journal UUID", str, str),
    "Journal inode": ("journal inode", number, int),
    "Journal device": ("journal device", lambda t: int(t, 16), lambda t: int(t, 16)),
    "First orphan inode": ("first orphan inode", number, int),
    "Default directory hash": ("default directory hash", named, str),
    "Directory Hash Seed": ("directory hash seed", str, str),
    "Journal backup": ("journal backup", named, str),
    "Checksum type": ("checksum type", named, str),
    "Checksum": ("checksum", lambda t: t.split()[0], str.lower),
    "Checksum seed": ("checksum seed", str.lower, lambda t: "0x%08x" % int(t, 16)),
    "First meta block group": ("first meta block group", number, int),
    "Character encoding": ("filename encoding", named, lambda t: t.split("-")[0]),
    "Orphan file inode": ("orphan file inode", number, int),
}
# What dumpe2fs -h shows that is not a superblock field: counted from others, or the journal's.
EXT_NOT_FIELDS = {"Inode blocks per group", "Filesystem features"}
EXT_NOT_FIELDS_PREFIX = ("Journal ", "Total journal", "Max transaction", "Fast commit")
EXT_FEATURES = ("compatible features", "incompatible features", "read-only compatible features")


def compare_ext(title, structure, fs_image, superblock_block=None, block_size=None):
    command = ["dumpe2fs", "-h"]
    if superblock_block is not None:
        command += ["-o", f"superblock={superblock_block}", "-o", f"blocksize={block_size}"]
    seen = 0
    for line in tool_lines(command + [fs_image]):
        if ":" not in line or line.startswith("dumpe2fs "):
            continue
        name, value = (part.strip() for part in line.split(":", 1))
        if name == "Filesystem features":
            ours = set()
            for kind in EXT_FEATURES:
                ours |= names(field(structure, kind))
            theirs = set() if value == "(none)" else set(value.split())
            differ(f"{title}: features", ours, theirs, "dumpe2fs")
            seen += 1
            continue
        if name == "Backup block groups":
            ours = [number(field(structure, f"{which} backup block group"))
                    for which in ("first", "second")]
            differ(f"{title}: backup block groups", [g for g in ours if g],
                   [int(g) for g in value.split()], "dumpe2fs")
            seen += 1
            continue
        if name in EXT_NOT_FIELDS or name.startswith(EXT_NOT_FIELDS_PREFIX) and name not in EXT_MAP:
            continue
        if name not in EXT_MAP:
            problems.append(f"{title}: dumpe2fs shows {name!r}, which the table does not map")
            continue
        ours_name, read_ours, read_theirs = EXT_MAP[name]
        ours = field(structure, ours_name)
        if ours is None:
            problems.append(f"{title}: no field {ours_name!r} for dumpe2fs's {name!r}")
            continue
        differ(f"{title}: {ours_name}", read_ours(ours), read_theirs(value), "dumpe2fs")
        seen += 1
    if seen < 30:
        problems.append(f"{title}: only {seen} fields compared with dumpe2fs")
    if field(structure, "checksum type") == "1 (crc32c)":
        differ(f"{title}: checksum verdict", our_verdict(field(structure, "checksum")),
               "matches", "dumpe2fs (which opened it)")


def ext_places(fs_image):
    """[(group, block)] of every superblock copy dumpe2fs names, and the block size."""
    copies = []
    block_size = None
    group = None
    for line in tool_lines(["dumpe2fs", fs_image]):
        if line.startswith("Block size:"):
            block_size = int(line.split(":")[1])
        match = re.match(r"^Group (\d+):", line)
        if match:
            group = int(match.group(1))
        match = re.search(r"(Primary|Backup) superblock at (\d+)", line)
        if match:
            copies.append((group, int(match.group(2))))
    # A journal device has no groups: its one superblock is the primary's.
    return copies or [(0, 0)], block_size


def check_ext(structures, fs_image, offset, kind):
    copies, block_size = ext_places(fs_image)
    for group, block in copies:
        if group == 0:
            title, at = f"{kind} superblock", 1024
        else:
            title, at = f"{kind} superblock (backup in group {group})", block * block_size
        structure = structures.get(title)
        if structure is None:
            problems.append(f"{title}: dumpe2fs names it at block {block}, tulvo lists none")
            continue
        differ(f"{title}: place", structure["at"], offset + at, "dumpe2fs")
        if group == 0:
            compare_ext(title, structure, fs_image)
        else:
            compare_ext(title, structure, fs_image, block, block_size)
    listed = [t for t in structures if t.startswith(f"{kind} superblock")]
    differ(f"{kind}: superblock copies", len(listed), len(copies), "dumpe2fs")
