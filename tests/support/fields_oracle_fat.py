#!/usr/bin/env python3
"""Compares the fields --structures shows for a FAT, exFAT or NTFS volume with what the tools
that made and read it report: fsck.fat -v and minfo for FAT, dump.exfat for exFAT, ntfsinfo -m
for NTFS, and blkid for each volume's serial. Each line of a table maps a tool's name for a
value to the structure and field that show it.

  fields_oracle_fat.py KIND LISTING PAGE SECTOR_BYTES VOLUME TOOL_OUTPUT...

KIND is fat, exfat or ntfs; LISTING the output of --structures; PAGE the listing's sector (from
1, of SECTOR_BYTES) where the volume's boot sector is; VOLUME a file of the volume alone, whose
bytes each field's value is checked against too. The tool outputs are given in the order
the kind names them (fat: fsck.fat, minfo, blkid; exfat: dump.exfat, blkid; ntfs: ntfsinfo,
blkid). Every disagreement is printed, naming both values; the exit status is 1 if any.
"""
import re
import sys

from fields_listing import (Oracle, blkid_uuid, bytes_beside, check_bytes, first_number,
                            matches, page_of, read_structures, same_fields, sector_beside,
                            tool_lines, unquoted)

CONVERT = {
    "int": first_number,
    "hex": lambda v: int(v.split()[0], 16),
    "text": unquoted,
    "serial": lambda v: v.replace("-", ""),
    "version": lambda v: int(v.split(".")[0]) * 256 + int(v.split(".")[1]),
    "signature": lambda v: int.from_bytes(unquoted(v).encode("latin-1"), "little"),
}
# And each tool's text.
TOOL_CONVERT = {
    "int": int,
    "hex": lambda t: int(t, 0),
    "text": lambda t: t,
    "serial": lambda t: t.upper().replace("-", "").removeprefix("0X"),
    "version": lambda t: int(t, 0),
    "signature": lambda t: int(t, 0),
}

# minfo's names: (pattern, structure (boot or FSInfo), our field, its offset, how read).
MINFO = [
    (r'^banner:"(.*)"$', "boot", "OEM name", None, "text"),
    (r"^sector size: (\d+) bytes$", "boot", "bytes per sector", None, "int"),
    (r"^cluster size: (\d+) sectors$", "boot", "sectors per cluster", None, "int"),
    (r"^reserved \(boot\) sectors: (\d+)$", "boot", "reserved sectors", None, "int"),
    (r"^fats: (\d+)$", "boot", "number of FATs", None, "int"),
    (r"^max available root directory slots: (\d+)$", "boot", "root directory entries", None,
     "int"),
    (r"^small size: (\d+) sectors$", "boot", "total sectors (16-bit)", None, "int"),
    (r"^media descriptor byte: (0x[0-9a-f]+)$", "boot", "media descriptor", None, "hex"),
    (r"^sectors per fat: (\d+)$", "boot", "sectors per FAT (16-bit)", None, "int"),
    (r"^sectors per track: (\d+)$", "boot", "sectors per track", None, "int"),
    (r"^heads: (\d+)$", "boot", "heads", None, "int"),
    (r"^hidden sectors: (\d+)$", "boot", "hidden sectors", None, "int"),
    (r"^big size: (\d+) sectors$", "boot", "total sectors (32-bit)", None, "int"),
    (r"^physical drive id: (0x[0-9a-f]+)$", "boot", "drive number", None, "hex"),
    (r"^reserved=(0x[0-9a-f]+)$", "boot", "reserved", "drive+1", "hex"),
    (r"^dos4=(0x[0-9a-f]+)$", "boot", "extended boot signature", None, "hex"),
    (r"^serial number: ([0-9A-F]+)$", "boot", "volume serial", None, "serial"),
    (r'^disk label="(.*)"$', "boot", "volume label", None, "text"),
    (r'^disk type="(.*)"$', "boot", "filesystem type", None, "text"),
    (r"^Big fatlen=(\d+)$", "boot", "sectors per FAT (32-bit)", None, "int"),
    (r"^Extended flags=(0x[0-9a-f]+)$", "boot", "FAT flags", None, "hex"),
    (r"^FS version=(0x[0-9a-f]+)$", "boot", "version", None, "version"),
    (r"^rootCluster=(\d+)$", "boot", "root directory cluster", None, "int"),
    (r"^infoSector location=(\d+)$", "boot", "FSInfo sector", None, "int"),
    (r"^backup boot sector=(\d+)$", "boot", "backup boot sector", None, "int"),
    (r"^signature=(0x[0-9a-f]+)$", "fsinfo", "lead signature", None, "signature"),
    (r"^free clusters=(\d+)$", "fsinfo", "free clusters", None, "int"),
    (r"^last allocated cluster=(\d+)$", "fsinfo", "next free cluster", None, "int"),
]

# fsck.fat -v's names that are one field's value.
FSCK = [
    (r'^System ID "(.*)"$', "OEM name", "text"),
    (r"^Media byte (0x[0-9a-f]+)", "media descriptor", "hex"),
    (r"^(\d+) bytes per logical sector$", "bytes per sector", "int"),
    (r"^(\d+) reserved sectors?$", "reserved sectors", "int"),
    (r"^(\d+) FATs, ", "number of FATs", "int"),
    (r"^(\d+) root directory entries$", "root directory entries", "int"),
    (r"^(\d+) sectors/track, \d+ heads$", "sectors per track", "int"),
    (r"^\d+ sectors/track, (\d+) heads$", "heads", "int"),
    (r"^(\d+) hidden sectors$", "hidden sectors", "int"),
    (r"^Root directory start at cluster (\d+)", "root directory cluster", "int"),
]

DUMP_EXFAT = [
    (r"^Volume Length\(sectors\):\s+(\d+)$", "volume length (sectors)", "int"),
    (r"^FAT Offset\(sector offset\):\s+(\d+)$", "FAT offset", "int"),
    (r"^FAT Length\(sectors\):\s+(\d+)$", "FAT length (sectors)", "int"),
    (r"^Cluster Heap Offset \(sector offset\):\s+(\d+)$", "cluster heap offset", "int"),
    (r"^Cluster Count:\s+(\d+)$", "cluster count", "int"),
    (r"^Root Cluster \(cluster offset\):\s+(\d+)$", "root directory cluster", "int"),
    (r"^Volume Serial:\s+(0x[0-9a-f]+)$", "volume serial", "serial"),
    (r"^Sector Size Bits:\s+(\d+)$", "bytes per sector shift", "int"),
    (r"^Sector per Cluster bits:\s+(\d+)$", "sectors per cluster shift", "int"),
]

NTFSINFO = [
    (r"^Sector Size: (\d+)$", "bytes per sector", "int"),
    (r"^LCN of Data Attribute for FILE_MFT: (\d+)$", "MFT cluster", "int"),
    (r"^LCN of Data Attribute for File_MFTMirr: (\d+)$", "MFT mirror cluster", "int"),
]



def compare_named(oracle, block, lines, table, tool):
    for pattern, name, how in table:
        for theirs in matches(lines, pattern)[:1]:
            ours = oracle.field(block, name)
            if ours is not None:
                oracle.expect(f"{block['title']} {name} ({tool})", CONVERT[how](ours),
                              TOOL_CONVERT[how](theirs))



def check_fat(oracle, page, sector_bytes, fsck_path, minfo_path, blkid_path):
    boot = next((b for b in oracle.blocks if b["page"] == page and b["title"].startswith("FAT")
                 and b["title"].endswith("boot sector")), None)
    if boot is None:
        oracle.failures.append(f"no FAT boot sector block on the listing's sector {page}")
        return
    oracle.expect("FAT boot sector checks", boot["checks"], [])
    fat32 = boot["title"] == "FAT32 boot sector"
    bps = first_number(oracle.field(boot, "bytes per sector"))
    per_cluster = first_number(oracle.field(boot, "sectors per cluster"))
    fsinfo = backup = backup_fsinfo = None
    if fat32:
        fsinfo_at = first_number(oracle.field(boot, "FSInfo sector")) * bps
        backup_at = first_number(oracle.field(boot, "backup boot sector")) * bps
        fsinfo = oracle.block(page_of(page, sector_bytes, fsinfo_at), "FAT32 FSInfo sector")
        backup = oracle.block(page_of(page, sector_bytes, backup_at), "FAT32 boot sector (backup)")
        backup_fsinfo = oracle.block(page_of(page, sector_bytes, backup_at + fsinfo_at),
                                     "FAT32 FSInfo sector (backup)")
        same_fields(oracle, boot, backup)
        same_fields(oracle, fsinfo, backup_fsinfo)
    drive = next(first for first, name, _ in boot["fields"] if name == "drive number")
    lines = tool_lines(minfo_path)
    for pattern, where, name, at, how in MINFO:
        block = boot if where == "boot" else fsinfo
        for theirs in matches(lines, pattern)[:1]:
            if block is None:
                oracle.failures.append(f"minfo names {name} ({theirs}) of no FSInfo sector shown")
                continue
            ours = oracle.field(block, name, drive + 1 if at == "drive+1" else None)
            if ours is not None:
                oracle.expect(f"{block['title']} {name} (minfo)", CONVERT[how](ours),
                              TOOL_CONVERT[how](theirs))
    lines = tool_lines(fsck_path)
    compare_named(oracle, boot, lines, FSCK, "fsck.fat")
    for theirs in matches(lines, r"^(\d+) bytes per cluster$"):
        oracle.expect("bytes per cluster (fsck.fat)", bps * per_cluster, int(theirs))
    for theirs in matches(lines, r"bytes per FAT \(= (\d+) sectors\)$"):
        name = "sectors per FAT (32-bit)" if fat32 else "sectors per FAT (16-bit)"
        oracle.expect(f"{name} (fsck.fat)", first_number(oracle.field(boot, name)), int(theirs))
    for theirs in matches(lines, r"^(\d+) sectors total$"):
        total16 = first_number(oracle.field(boot, "total sectors (16-bit)"))
        total = total16 or first_number(oracle.field(boot, "total sectors (32-bit)"))
        oracle.expect("sectors total (fsck.fat)", total, int(theirs))
    for theirs in matches(lines, r"^Data area starts at byte (\d+)") if fat32 else []:
        root = oracle.field(boot, "root directory cluster")
        at = int(theirs) + (first_number(root) - 2) * per_cluster * bps
        oracle.expect("root directory cluster's sector (fsck.fat's data area)",
                      sector_beside(root), page_of(page, sector_bytes, at))
    oracle.expect("volume serial (blkid)", oracle.field(boot, "volume serial"),
                  blkid_uuid(blkid_path))


def check_exfat(oracle, page, sector_bytes, dump_path, blkid_path):
    boot = oracle.block(page, "exFAT boot sector")
    if boot is None:
        return
    oracle.expect("exFAT boot sector checks", boot["checks"], [])
    lines = tool_lines(dump_path)
    compare_named(oracle, boot, lines, DUMP_EXFAT, "dump.exfat")
    sector = 1 << first_number(oracle.field(boot, "bytes per sector shift"))
    for theirs in matches(lines, r"^FAT Offset\(sector offset\):\s+(\d+)$")[:1]:
        oracle.expect("FAT offset's sector (dump.exfat's offset)",
                      sector_beside(oracle.field(boot, "FAT offset")),
                      page_of(page, sector_bytes, int(theirs) * sector))
    checksum = oracle.block(page_of(page, sector_bytes, 11 * sector), "exFAT boot checksum sector")
    backup = oracle.block(page_of(page, sector_bytes, 12 * sector), "exFAT boot sector (backup)")
    backup_checksum = oracle.block(page_of(page, sector_bytes, 23 * sector),
                                   "exFAT boot checksum sector (backup)")
    for block in (checksum, backup_checksum):
        if block:
            value = oracle.field(block, "boot region checksum")
            oracle.expect(f"{block['title']} verdict", value and value.endswith(" (matches)"), True)
    same_fields(oracle, boot, backup)
    oracle.expect("volume serial (blkid)", oracle.field(boot, "volume serial"),
                  blkid_uuid(blkid_path))


def check_ntfs(oracle, page, sector_bytes, ntfsinfo_path, blkid_path):
    boot = oracle.block(page, "NTFS boot sector")
    if boot is None:
        return
    oracle.expect("NTFS boot sector checks", boot["checks"], [])
    lines = tool_lines(ntfsinfo_path)
    compare_named(oracle, boot, lines, NTFSINFO, "ntfsinfo")
    bps = first_number(oracle.field(boot, "bytes per sector"))
    cluster = bps * first_number(oracle.field(boot, "sectors per cluster"))
    total = first_number(oracle.field(boot, "total sectors"))
    derived = [
        (r"^Cluster Size: (\d+)$", "cluster size", cluster),
        (r"^Volume Size in Clusters: (\d+)$", "volume size in clusters", total * bps // cluster),
        (r"^MFT Record Size: (\d+)$", "MFT record size",
         bytes_beside(oracle.field(boot, "clusters per MFT record"))),
        (r"^Index Block Size: (\d+)$", "index block size",
         bytes_beside(oracle.field(boot, "clusters per index record"))),
    ]
    for pattern, what, ours in derived:
        for theirs in matches(lines, pattern)[:1]:
            oracle.expect(f"{what} (ntfsinfo)", ours, int(theirs))
    for theirs in matches(lines, r"^LCN of Data Attribute for FILE_MFT: (\d+)$")[:1]:
        oracle.expect("MFT cluster's sector (ntfsinfo's LCN)",
                      sector_beside(oracle.field(boot, "MFT cluster")),
                      page_of(page, sector_bytes, int(theirs) * cluster))
    backup = oracle.block(page_of(page, sector_bytes, total * bps), "NTFS boot sector (backup)")
    same_fields(oracle, boot, backup)
    oracle.expect("volume serial (blkid)", oracle.field(boot, "volume serial"),
                  blkid_uuid(blkid_path))



def main():
    kind, listing, page, sector_bytes, volume, *tools = sys.argv[1:]
    oracle = Oracle(read_structures(listing))
    check = {"fat": check_fat, "exfat": check_exfat, "ntfs": check_ntfs}[kind]
    check(oracle, int(page), int(sector_bytes), *tools)
    check_bytes(oracle, int(page), int(sector_bytes), volume)
    for failure in oracle.failures:
        print(failure)
    return 1 if oracle.failures else 0


if __name__ == "__main__":
    sys.exit(main())
