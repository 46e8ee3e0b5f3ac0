#!/usr/bin/env python3
"""Checks --partitions=json of a disk image against the system's own tools.

    partition_oracle.py IMAGE TABLE_JSON [TEXT_TABLE]

Each partition's filesystem type, label and UUID must be blkid's (probing the partition's
bytes alone), its start, size, type, name, bootable flag and PARTUUID sfdisk's, its free runs
the gaps sfdisk's layout leaves (the EBRs, where mmls is installed, where mmls puts them), and
with TEXT_TABLE, the numbers of the text table those of the JSON. Every disagreement is printed
with both answers; the status is 1 when there is one.
"""
import json
import re
import shutil
import struct
import subprocess
import sys

# blkid's type names (with ID_FS_VERSION for FAT) as the table names them.
BLKID_TYPES = {
    "vfat:FAT12": "FAT12", "vfat:FAT16": "FAT16", "vfat:FAT32": "FAT32", "exfat": "exFAT",
    "ntfs": "NTFS", "ext2": "ext2", "ext3": "ext3", "ext4": "ext4", "jbd": "ext journal",
    "xfs": "XFS", "btrfs": "Btrfs", "iso9660": "ISO 9660", "swap": "swap",
    "crypto_LUKS": "LUKS", "LVM2_member": "LVM2 PV", "f2fs": "F2FS", "squashfs": "squashfs",
    "swsuspend": "swsuspend", "udf": "UDF",
    "linux_raid_member": "Linux RAID member", "hfsplus": "HFS+", "apfs": "APFS",
    "erofs": "EROFS", "ReFS": "ReFS", "BitLocker": "BitLocker",
    "zfs_member": "zfs_member", "bcachefs": "bcachefs",
}

# Formats the blkid of Debian 12 (util-linux 2.38) has no prober for: where it finds nothing
# in such a partition, its answer is not compared (a blkid that knows the format is).
BLKID_UNAWARE = {"bcachefs"}

problems = []


def differ(what, ours, theirs, tool):
    if ours != theirs:
        problems.append(f"{what}: tulvo says {ours!r}, {tool} says {theirs!r}")


# The characters that reorder or break a line: ALM, LRM, RLM, the line and paragraph
# separators, the embeddings, PDF, the overrides, the isolates and PDI.
REORDERING = {0x061C, 0x200E, 0x200F, *range(0x2028, 0x202F), *range(0x2066, 0x206A)}


def shown(text):
    """As the table shows text: control characters (C0, DEL, C1) and the characters that
    reorder the line as '?'."""
    if text is None:
        return None
    return "".join("?" if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 or ord(c) in REORDERING else c
                   for c in text)


def decoded(encoded):
    """blkid's *_ENC form: bytes outside its safe set written as \\xNN."""
    raw = re.sub(rb"\\x([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]),
                 encoded.encode("utf-8", "surrogateescape"))
    return raw.decode("utf-8", "replace")


def blkid(image, offset, size):
    out = subprocess.run(["blkid", "-p", "-o", "udev", "-O", str(offset), "-S", str(size), image],
                         capture_output=True, text=True, errors="surrogateescape").stdout
    fields = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    kind = fields.get("ID_FS_TYPE")
    if kind is None:
        return None
    if kind == "vfat":
        kind += ":" + fields.get("ID_FS_VERSION", "")
    label = fields.get("ID_FS_LABEL_ENC")
    return {"type": BLKID_TYPES.get(kind, "blkid:" + kind),
            "label": shown(decoded(label)) if label else None,
            "uuid": fields.get("ID_FS_UUID") or None}


def check_filesystems(image, table):
    size = table["sector_size"]
    for p in table["partitions"]:
        if p["type"]["code"] in ("0x05", "0x0f", "0x85"):
            continue  # an extended partition: its first sector is an EBR
        theirs = blkid(image, p["lba_first"] * size, p["sectors"] * size)
        ours = p["filesystem"]
        if theirs is None and ours is not None and ours["type"] in BLKID_UNAWARE:
            continue
        differ(f"p{p['number']} filesystem", ours, theirs, "blkid")


# sfdisk's names of GPT attribute bits, and the bits of Microsoft basic data it gives by number.
SFDISK_ATTRIBUTES = {"RequiredPartition": "required", "NoBlockIOProtocol": "no-block-io",
                     "LegacyBIOSBootable": "legacy-boot"}
BASIC_DATA_BITS = {60: "read-only", 62: "hidden", 63: "no-automount"}
BASIC_DATA = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"


def attributes(entry, type_code):
    """The attribute names the table gives, from sfdisk's attrs, in the table's order."""
    names = []
    for word in entry.get("attrs", "").split():
        if word in SFDISK_ATTRIBUTES:
            names.append(SFDISK_ATTRIBUTES[word])
        elif word.startswith("GUID:") and type_code == BASIC_DATA:
            names += [BASIC_DATA_BITS[int(b)] for b in word[5:].split(",")
                      if int(b) in BASIC_DATA_BITS]
    order = ["required", "no-block-io", "legacy-boot", "read-only", "hidden", "no-automount"]
    return sorted(names, key=order.index)


def check_table(image, table):
    sfdisk = json.loads(subprocess.run(["sfdisk", "-J", image], capture_output=True,
                                       text=True, check=True).stdout)["partitiontable"]
    gpt = sfdisk["label"] == "gpt"
    differ("scheme", table["scheme"], "gpt" if gpt else "mbr", "sfdisk")
    theirs_id = sfdisk.get("id", "").lower()
    differ("disk id", table["disk_id"], None if theirs_id in ("", "0x00000000") else theirs_id,
           "sfdisk")
    ours = {p["number"]: p for p in table["partitions"]}
    theirs = {int(re.search(r"(\d+)$", p["node"]).group(1)): p for p in sfdisk["partitions"]}
    differ("partition numbers", sorted(ours), sorted(theirs), "sfdisk")
    for number in sorted(set(ours) & set(theirs)):
        o, t = ours[number], theirs[number]
        name = f"p{number}"
        differ(name + " start", o["lba_first"], t["start"], "sfdisk")
        differ(name + " size", o["sectors"], t["size"], "sfdisk")
        if gpt:
            differ(name + " type", o["type"]["code"], t["type"].upper(), "sfdisk")
            differ(name + " name", o["name"], shown(t.get("name")), "sfdisk")
            differ(name + " PARTUUID", o["partuuid"], t["uuid"].lower(), "sfdisk")
            differ(name + " attributes", o["attributes"], attributes(t, o["type"]["code"]),
                   "sfdisk")
        else:
            differ(name + " type", int(o["type"]["code"], 16), int(t["type"], 16), "sfdisk")
            differ(name + " bootable", o["bootable"], t.get("bootable", False), "sfdisk")
            partuuid = f"{theirs_id[2:]}-{number:02x}" if table["disk_id"] else None
            differ(name + " PARTUUID", o["partuuid"], partuuid, "sfdisk's disk id")
    return sfdisk


def ebr_lbas(image):
    """The EBR sectors mmls shows ("Extended Table"); none where mmls is not installed."""
    if shutil.which("mmls") is None:
        return None
    out = subprocess.run(["mmls", image], capture_output=True, text=True).stdout
    return [int(m.group(1)) for m in re.finditer(r"Meta\s+(\d+)\s+\d+\s+\d+\s+Extended Table",
                                                 out)]


def gpt_table_sectors(image, size):
    """The sectors of the GPT's headers and entry arrays, primary and backup, as the primary
    header places them (the backup header where it says, and that header's entries)."""
    runs = []
    with open(image, "rb") as f:
        header_lba = 1
        for _ in range(2):
            f.seek(header_lba * size)
            header = f.read(92)
            if len(header) < 92 or header[:8] != b"EFI PART":
                break
            alternate, = struct.unpack_from("<Q", header, 32)
            entries, count, entry_size = struct.unpack_from("<QII", header, 72)
            runs.append((header_lba, header_lba))
            runs.append((entries, entries + (count * entry_size + size - 1) // size - 1))
            header_lba = alternate
    return runs


def check_free(image, table, sfdisk):
    """The gaps: every sector no partition, table sector (a GPT's headers and entries too) or
    EBR holds, inside the disk."""
    ebrs = ebr_lbas(image)
    ours_ebrs = [e["lba"] for e in table["ebrs"]]
    if ebrs is not None:
        differ("EBR sectors", ours_ebrs, ebrs, "mmls")
    held = [(p["start"], p["start"] + p["size"] - 1) for p in sfdisk["partitions"]
            if sfdisk["label"] == "gpt" or int(p["type"], 16) not in (0x05, 0x0F, 0x85)]
    held += [(e, e) for e in (ours_ebrs if ebrs is None else ebrs)]
    if sfdisk["label"] == "gpt":
        size = sfdisk.get("sectorsize", 512)
        held += gpt_table_sectors(image, size)
        with open(image, "rb") as f:
            last = f.seek(0, 2) // size - 1
        low, high = sfdisk["firstlba"], min(sfdisk["lastlba"], last)
    else:
        low, high = 1, table["sectors"] - 1
    gaps, nxt = [], low
    for first, last in sorted(held):
        if first > nxt:
            gaps.append((nxt, min(first - 1, high)))
        nxt = max(nxt, last + 1)
    if nxt <= high:
        gaps.append((nxt, high))
    differ("free runs", [(f["lba_first"], f["lba_first"] + f["sectors"] - 1)
                         for f in table["free"]], gaps, "sfdisk's layout")


def check_text(table, text):
    """The text table's partition lines give the JSON's numbers."""
    lines = {}
    for line in text.splitlines():
        m = re.match(r"   p(\d+)  sectors (\d+)-(\d+) \(\S+\)  (\d+) sectors?  LBA (\d+)-(\d+)", line)
        if m:
            lines[int(m.group(1))] = tuple(int(g) for g in m.groups()[1:])
    for p in table["partitions"]:
        numbers = (p["first"], p["last"], p["sectors"], p["lba_first"], p["lba_last"])
        differ(f"p{p['number']} in the text", lines.get(p["number"]), numbers, "the JSON")


def main():
    image, table_file = sys.argv[1], sys.argv[2]
    with open(table_file, encoding="utf-8") as f:
        table = json.load(f)
    check_filesystems(image, table)
    sfdisk = check_table(image, table)
    check_free(image, table, sfdisk)
    if len(sys.argv) > 3:
        with open(sys.argv[3], encoding="utf-8") as f:
            check_text(table, f.read())
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
