#!/usr/bin/env python3
"""Checks the superblock fields of a `tulvo --structures` listing against the filesystem's tools.

    fields_oracle_super.py LISTING INPUT [FS_IMAGE FS_OFFSET]

LISTING is `tulvo --structures INPUT -`. The filesystem is INPUT itself, or FS_IMAGE, whose
bytes lie at byte FS_OFFSET of INPUT (a partition). Every ext, XFS and Btrfs superblock copy
in the listing is compared, field by field, with what dumpe2fs -h, xfs_db and btrfs
inspect-internal dump-super say of that very copy, through the tables below; the copies the
tools name must all be there, at their places; no copy of a sound filesystem may fail a
check; and every field shown as a plain number must be the number its bytes hold. Every
disagreement is printed with both values; the status is 1 when there is one.
"""
import calendar
import re
import subprocess
import sys
import time

problems = []


def differ(what, ours, theirs, tool):
    if ours != theirs:
        problems.append(f"{what}: tulvo says {ours!r}, {tool} says {theirs!r}")


# --- The listing ---

HEADER = re.compile(r"^ File: .*Sector: +(\d+) \(")
SECTOR_SIZE = re.compile(r"  Sector size: (\d+) ")
FIELD = re.compile(r"^ = ([0-9a-f]+)-([0-9a-f]+)  ([^:]+): (.*)$")


def read_listing(path):
    """{title: {"at": byte, "fields": {name: (first byte, last byte, value)}, "checks": [...]}}"""
    structures = {}
    sector = size = None
    current = None
    with open(path, "rb") as listing:
        for raw in listing.read().decode("utf-8").split("\r\n"):
            line = raw.lstrip("\n\f")
            header = HEADER.match(line)
            if header:
                # Pages at 512 bytes do not say so.
                shown = SECTOR_SIZE.search(line)
                sector, size = int(header.group(1)), int(shown.group(1)) if shown else 512
                current = None
            elif line.startswith(" Fields of the "):
                title = line[len(" Fields of the "):]
                current = structures.setdefault(title, {"at": None, "fields": {}, "checks": []})
            elif current is not None and line.startswith(" ! "):
                current["checks"].append(line[3:])
            elif current is not None and FIELD.match(line):
                first, last, name, value = FIELD.match(line).groups()
                start = (sector - 1) * size
                at = start + int(first, 16)
                if current["at"] is None:
                    current["at"] = at  # each of these structures starts with its first field
                current["fields"][name] = (at, start + int(last, 16), value)
    return structures


def field(structure, name):
    entry = structure["fields"].get(name)
    return None if entry is None else entry[2]


# --- Converters: a tool's text and ours, each to the form they are compared in ---

def number(text):
    """'2048 (0x800)' or '0' or '-1 (0xffff)': the decimal number."""
    return int(text.split(" ")[0])


def named(text):
    """'1 (clean)': the name in the parentheses."""
    return text[text.index("(") + 1:text.rindex(")")]


def quoted(text):
    """'"my label"': the text, its backslashes undone."""
    return re.sub(r"\\(.)", r"\1", text[1:-1])


def names(text):
    return set() if text == "none" else set(text.split(", "))


def ctime_utc(text):
    """dumpe2fs's 'Fri Dec 25 21:19:02 2026' (TZ=UTC) as ours is written."""
    if text == "n/a":
        return "0 (not set)"
    seconds = calendar.timegm(time.strptime(text, "%a %b %d %H:%M:%S %Y"))
    return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(seconds))


def kib_as_dumpe2fs(kib):
    """dumpe2fs's lifetime writes: kB below 8 MiB, then MB, GB, TB, rounded."""
    for limit, shift, unit in ((1 << 13, 0, "kB"), (1 << 23, 10, "MB"), (1 << 33, 20, "GB")):
        if kib < limit:
            return f"{(kib + ((1 << shift) >> 1)) >> shift} {unit}"
    return f"{(kib + (1 << 29)) >> 30} TB"


def byte_swapped(hex_text):
    """A little-endian 32-bit value as a tool shows its bytes in stored order."""
    return "0x" + int(hex_text, 16).to_bytes(4, "little").hex()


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
    "Backup block groups": ("first backup block group", number, lambda t: int(t.split()[0])),
    "Character encoding": ("filename encoding", named, lambda t: t.split("-")[0]),
    "Orphan file inode": ("orphan file inode", number, int),
}
# What dumpe2fs -h shows that is not a superblock field: counted from others, or the journal's.
EXT_NOT_FIELDS = {"Inode blocks per group", "Filesystem features"}
EXT_NOT_FIELDS_PREFIX = ("Journal ", "Total journal", "Max transaction", "Fast commit")
EXT_FEATURES = ("compatible features", "incompatible features", "read-only compatible features")


def tool_lines(command):
    result = subprocess.run(command, capture_output=True, text=True,
                            env={"TZ": "UTC", "LC_ALL": "C", "PATH": "/usr/sbin:/sbin:/usr/bin:/bin"})
    if result.returncode != 0:
        problems.append(f"{' '.join(command)} failed: {result.stderr.strip()}")
    return result.stdout.splitlines()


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
            differ(f"{title}: features", ours, set(value.split()), "dumpe2fs")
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
        differ(f"{title}: checksum verdict", field(structure, "checksum").endswith("(matches)"),
               True, "dumpe2fs (which opened it)")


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
    return copies, block_size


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


# --- XFS: xfs_db -r -c "sb N" -c p ---

XFS_FLAGS = {
    "version": {"attr": 0x10, "nlink": 0x20, "quota": 0x40, "align": 0x80, "dalign": 0x100,
                "shared": 0x200, "logv2": 0x400, "sector": 0x800, "extflg": 0x1000,
                "dirv2": 0x2000, "borg": 0x4000, "morebits": 0x8000},
    "more features": {"lazysbcount": 0x2, "attr2": 0x8, "parent": 0x10, "projid32bit": 0x80,
                      "crc": 0x100, "ftype": 0x200},
    "read-only compatible features": {"finobt": 0x1, "rmapbt": 0x2, "reflink": 0x4,
                                      "inobtcount": 0x8},
    "incompatible features": {"ftype": 0x1, "sparse": 0x2, "meta_uuid": 0x4, "bigtime": 0x8,
                              "needsrepair": 0x10, "nrext64": 0x20, "exchange": 0x40,
                              "parent": 0x80, "metadir": 0x100},
    "log incompatible features": {"xattrs": 0x1},
}


def flag_bits(text, table):
    bits = 0
    for name in names(text):
        bits |= int(name, 16) if name.startswith("0x") else table[name]
    return bits


def xfs_number(text):
    return "null" if text == "null" else number(text)


def xfs_flags(ours_name):
    return (ours_name, lambda t: flag_bits(t, XFS_FLAGS[ours_name]), lambda t: int(t, 0))


XFS_MAP = {
    "magicnum": ("magic", lambda t: int(t, 16), lambda t: int(t, 16)),
    "blocksize": ("block size", number, int),
    "dblocks": ("data blocks", number, int),
    "rblocks": ("realtime blocks", number, int),
    "rextents": ("realtime extents", number, int),
    "uuid": ("UUID", str, str),
    "logstart": ("log start", number, int),
    "rootino": ("root inode", xfs_number, lambda t: t if t == "null" else int(t)),
    "rbmino": ("realtime bitmap inode", xfs_number, lambda t: t if t == "null" else int(t)),
    "rsumino": ("realtime summary inode", xfs_number, lambda t: t if t == "null" else int(t)),
    "rextsize": ("realtime extent size (blocks)", number, int),
    "agblocks": ("blocks per allocation group", number, int),
    "agcount": ("allocation groups", number, int),
    "rbmblocks": ("realtime bitmap blocks", number, int),
    "logblocks": ("log blocks", number, int),
    "versionnum": ("version", lambda t: int(t.split()[0], 16) & 0xF | flag_bits(
        t[t.index(";") + 2:-1], XFS_FLAGS["version"]), lambda t: int(t, 16)),
    "sectsize": ("sector size", number, int),
    "inodesize": ("inode size", number, int),
    "inopblock": ("inodes per block", number, int),
    # '"name\000\000"', its quotes and backslashes escaped.
    "fname": ("name", quoted, lambda t: quoted('"' + t[1:-1].split("\\000")[0] + '"')),
    "blocklog": ("log2 of the block size", number, int),
    "sectlog": ("log2 of the sector size", number, int),
    "inodelog": ("log2 of the inode size", number, int),
    "inopblog": ("log2 of the inodes per block", number, int),
    "agblklog": ("log2 of the blocks per allocation group", number, int),
    "rextslog": ("log2 of the realtime extents", number, int),
    "inprogress": ("mkfs in progress", number, int),
    "imax_pct": ("maximum inode space (percent)", number, int),
    "icount": ("allocated inodes", number, int),
    "ifree": ("free inodes", number, int),
    "fdblocks": ("free data blocks", number, int),
    "frextents": ("free realtime extents", number, int),
    "uquotino": ("user quota inode", xfs_number, lambda t: t if t == "null" else int(t)),
    "gquotino": ("group quota inode", xfs_number, lambda t: t if t == "null" else int(t)),
    "qflags": ("quota flags", lambda t: int(t, 16), lambda t: int(t, 0)),
    "flags": ("flags", lambda t: int(t, 16), lambda t: int(t, 0)),
    "shared_vn": ("shared version", number, int),
    "inoalignmt": ("inode chunk alignment (blocks)", number, int),
    "unit": ("stripe unit (blocks)", number, int),
    "width": ("stripe width (blocks)", number, int),
    "dirblklog": ("log2 of the directory block size (blocks)", number, int),
    "logsectlog": ("log2 of the log sector size", number, int),
    "logsectsize": ("log sector size", number, int),
    "logsunit": ("log stripe unit", number, int),
    "features2": xfs_flags("more features"),
    "bad_features2": ("more features (copy)",
                      lambda t: flag_bits(t, XFS_FLAGS["more features"]), lambda t: int(t, 0)),
    "features_compat": ("compatible features", lambda t: int(t, 16), lambda t: int(t, 0)),
    "features_ro_compat": xfs_flags("read-only compatible features"),
    "features_incompat": xfs_flags("incompatible features"),
    "features_log_incompat": xfs_flags("log incompatible features"),
    # xfs_db reads the little-endian CRC as if it were big-endian, as the rest.
    "crc": ("CRC", lambda t: (byte_swapped(t.split()[0]), "(matches)" in t),
            lambda t: ("0x%08x" % int(t.split()[0], 16), "(correct)" in t)),
    "spino_align": ("sparse inode alignment (blocks)", number, int),
    "pquotino": ("project quota inode", xfs_number, lambda t: t if t == "null" else int(t)),
    "lsn": ("last log sequence number", lambda t: int(t, 16), lambda t: int(t, 0)),
    "meta_uuid": ("metadata UUID", str, str),
}


def compare_xfs(title, structure, fs_image, group):
    seen = 0
    for line in tool_lines(["xfs_db", "-r", "-c", f"sb {group}", "-c", "p", fs_image]):
        if " = " not in line:
            continue
        name, value = line.split(" = ", 1)
        if name not in XFS_MAP:
            problems.append(f"{title}: xfs_db shows {name!r}, which the table does not map")
            continue
        ours_name, read_ours, read_theirs = XFS_MAP[name]
        ours = field(structure, ours_name)
        if ours is None:
            problems.append(f"{title}: no field {ours_name!r} for xfs_db's {name!r}")
            continue
        differ(f"{title}: {ours_name}", read_ours(ours), read_theirs(value), "xfs_db")
        seen += 1
    if seen < 50:
        problems.append(f"{title}: only {seen} fields compared with xfs_db")


def check_xfs(structures, fs_image, offset):
    primary = structures.get("XFS superblock")
    if primary is None:
        problems.append("XFS superblock: tulvo lists none")
        return
    groups = number(field(primary, "allocation groups"))
    group_bytes = number(field(primary, "blocks per allocation group")) * number(
        field(primary, "block size"))
    for group in range(groups):
        title = "XFS superblock" + (f" (secondary, group {group})" if group else "")
        structure = structures.get(title)
        if structure is None:
            problems.append(f"{title}: xfs_db reads it, tulvo lists none")
            continue
        differ(f"{title}: place", structure["at"], offset + group * group_bytes, "xfs_db")
        compare_xfs(title, structure, fs_image, group)
    listed = [t for t in structures if t.startswith("XFS superblock")]
    differ("XFS: superblock copies", len(listed), groups, "xfs_db")


# --- Btrfs: btrfs inspect-internal dump-super -s N ---

def btrfs_flags(ours_name):
    """'0x3' with its names '( A | B )' after it, against ours 'A, B'."""
    def ours(text):
        return names(text)

    def theirs(text):
        number_text, _, shown = text.partition(" ")
        flags = {n.strip() for n in shown.strip("() ").split("|") if n.strip()}
        return flags if int(number_text, 16) else set()
    return (ours_name, ours, theirs)


BTRFS_MAP = {
    "csum_type": ("checksum type", str, str),
    "csum": ("checksum", lambda t: (byte_swapped(t.split()[0]), "(matches)" in t),
             lambda t: (t.split()[0], "[match]" in t)),
    "bytenr": ("this copy's place (bytes)", number, int),
    "flags": btrfs_flags("flags"),
    "magic": ("magic", quoted, lambda t: t.split()[0]),
    "fsid": ("filesystem UUID", str, str),
    "label": ("label", quoted, str),
    "generation": ("generation", number, int),
    "root": ("root tree (bytes)", number, int),
    "sys_array_size": ("system chunk array size", number, int),
    "chunk_root_generation": ("chunk root generation", number, int),
    "root_level": ("root level", number, int),
    "chunk_root": ("chunk tree (bytes)", number, int),
    "chunk_root_level": ("chunk root level", number, int),
    "log_root": ("log tree (bytes)", number, int),
    "log_root_transid (deprecated)": ("log tree transaction", number, int),
    "log_root_transid": ("log tree transaction", number, int),
    "log_root_level": ("log root level", number, int),
    "total_bytes": ("total bytes", number, int),
    "bytes_used": ("bytes used", number, int),
    "sectorsize": ("sector size", number, int),
    "nodesize": ("node size", number, int),
    "leafsize (deprecated)": ("leaf size", number, int),
    "leafsize": ("leaf size", number, int),
    "stripesize": ("stripe size", number, int),
    "root_dir": ("root directory object", number, int),
    "num_devices": ("devices", number, int),
    "compat_flags": ("compatible flags", lambda t: int(t, 16), lambda t: int(t, 16)),
    "compat_ro_flags": btrfs_flags("read-only compatible flags"),
    "incompat_flags": btrfs_flags("incompatible flags"),
    "cache_generation": ("cache generation", number, int),
    "uuid_tree_generation": ("UUID tree generation", number, int),
    "dev_item.uuid": ("device UUID", str, str),
    "dev_item.fsid": ("device's filesystem UUID", str, lambda t: t.split()[0]),
    "dev_item.type": ("device type", number, int),
    "dev_item.total_bytes": ("device total bytes", number, int),
    "dev_item.bytes_used": ("device bytes used", number, int),
    "dev_item.io_align": ("device I/O alignment", number, int),
    "dev_item.io_width": ("device I/O width", number, int),
    "dev_item.sector_size": ("device sector size", number, int),
    "dev_item.devid": ("device ID", number, int),
    "dev_item.dev_group": ("device group", number, int),
    "dev_item.seek_speed": ("device seek speed", number, int),
    "dev_item.bandwidth": ("device bandwidth", number, int),
    "dev_item.generation": ("device generation", number, int),
}
# dump-super's lines that are not fields of their own: the checksum's size follows its type.
BTRFS_NOT_FIELDS = {"csum_size", "superblock", "nr_global_roots"}
BTRFS_MIRRORS = [(65536, "Btrfs superblock"),
                 (64 << 20, "Btrfs superblock (mirror at 64 MiB)"),
                 (256 << 30, "Btrfs superblock (mirror at 256 GiB)")]


def btrfs_lines(fs_image, mirror):
    """dump-super's name and value pairs, the flag names of the lines after a flags line
    joined to it."""
    pairs = []
    for line in tool_lines(["btrfs", "inspect-internal", "dump-super", "-s", str(mirror),
                            fs_image]):
        if line.startswith(("\t", " ")) and pairs:
            pairs[-1] = (pairs[-1][0], pairs[-1][1] + " " + line.strip())
        elif re.match(r"^[a-z]", line) and not line.startswith("superblock:"):
            parts = re.split(r"\t+", line, maxsplit=1)
            pairs.append((parts[0], parts[1] if len(parts) > 1 else ""))
    return pairs


def compare_btrfs(title, structure, fs_image, mirror):
    seen = 0
    pairs = btrfs_lines(fs_image, mirror)
    incompat = dict(pairs).get("incompat_flags", "0x0")
    for name, value in pairs:
        if name in BTRFS_NOT_FIELDS:
            continue
        if name == "metadata_uuid":
            # Shown as the filesystem's UUID unless METADATA_UUID keeps one of its own.
            expected = value if "METADATA_UUID" in incompat else "00000000-0000-0000-0000-000000000000"
            differ(f"{title}: metadata UUID", field(structure, "metadata UUID"), expected,
                   "dump-super")
            seen += 1
            continue
        if name not in BTRFS_MAP:
            problems.append(f"{title}: dump-super shows {name!r}, which the table does not map")
            continue
        ours_name, read_ours, read_theirs = BTRFS_MAP[name]
        ours = field(structure, ours_name)
        if ours is None:
            problems.append(f"{title}: no field {ours_name!r} for dump-super's {name!r}")
            continue
        differ(f"{title}: {ours_name}", read_ours(ours), read_theirs(value), "dump-super")
        seen += 1
    if seen < 40:
        problems.append(f"{title}: only {seen} fields compared with dump-super")


def check_btrfs(structures, fs_image, offset, fs_bytes):
    for mirror, (at, title) in enumerate(BTRFS_MIRRORS):
        structure = structures.get(title)
        if at + 4096 > fs_bytes:
            differ(f"{title}: listed past the disk's end", structure is None, True, "its size")
            continue
        if structure is None:
            problems.append(f"{title}: dump-super -s {mirror} reads it, tulvo lists none")
            continue
        differ(f"{title}: place", structure["at"], offset + at, "dump-super")
        compare_btrfs(title, structure, fs_image, mirror)


# --- Every copy: its checks, and its numbers against its bytes ---

BIG_ENDIAN = ("XFS",)
PLAIN_NUMBER = re.compile(r"^(\d+) \(0x[0-9a-f]+\)$|^0$")


def check_numbers(structures, input_path):
    with open(input_path, "rb") as data:
        for title, structure in structures.items():
            order = "big" if title.startswith(BIG_ENDIAN) else "little"
            for name, (first, last, value) in structure["fields"].items():
                if not PLAIN_NUMBER.match(value):
                    continue
                data.seek(first)
                stored = int.from_bytes(data.read(last - first + 1), order)
                differ(f"{title}: {name} at bytes {first}-{last}", number(value), stored,
                       "the bytes")


def main():
    listing, input_path = sys.argv[1], sys.argv[2]
    fs_image = sys.argv[3] if len(sys.argv) > 3 else input_path
    offset = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    structures = {t: s for t, s in read_listing(listing).items()
                  if re.match(r"^(ext\d|ext journal|XFS|Btrfs) superblock", t)}
    if not structures:
        problems.append("no ext, XFS or Btrfs superblock listed")
    for title, structure in structures.items():
        differ(f"{title}: failed checks", structure["checks"], [], "the tools (a sound filesystem)")
    kinds = {t.split(" superblock")[0] for t in structures}
    for kind in kinds:
        if kind.startswith("ext"):
            check_ext(structures, fs_image, offset, kind)
        elif kind == "XFS":
            check_xfs(structures, fs_image, offset)
        elif kind == "Btrfs":
            with open(fs_image, "rb") as fs:
                fs_bytes = fs.seek(0, 2)
            check_btrfs(structures, fs_image, offset, fs_bytes)
    check_numbers(structures, input_path)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
