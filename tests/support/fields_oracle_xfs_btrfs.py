"""XFS superblocks against xfs_db, Btrfs superblocks against btrfs inspect-internal dump-super."""
import re

from fields_oracle_common import (differ, field, names, number, our_verdict,
                                  problems, quoted, tool_lines, verdict)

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
    # Both show the little-endian CRC's bytes in stored order.
    "crc": ("CRC", lambda t: (t.split()[0], our_verdict(t)),
            lambda t: ("0x%08x" % int(t.split()[0], 16),
                       verdict(t, ("(correct)", "(bad)", "(unchecked)")))),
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
    "csum": ("checksum", lambda t: (t.split()[0], our_verdict(t)),
             lambda t: (t.split()[0], verdict(t, ("[match]", "[DON'T MATCH]", "[UNCHECKED]")))),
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
