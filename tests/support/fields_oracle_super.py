#!/usr/bin/env python3
"""Checks the superblock fields of a `tulvo --structures` listing against the filesystem's tools.

    fields_oracle_super.py LISTING INPUT [FS_IMAGE FS_OFFSET]

LISTING is `tulvo --structures INPUT -`. The filesystem is INPUT itself, or FS_IMAGE, whose
bytes lie at byte FS_OFFSET of INPUT (a partition). Every ext, XFS and Btrfs superblock copy
in the listing is compared, field by field, with what dumpe2fs -h, xfs_db and btrfs
inspect-internal dump-super say of that very copy, through the tables of fields_oracle_ext.py
and fields_oracle_xfs_btrfs.py; the copies the tools name must all be there, at their places;
no copy of a sound filesystem may fail a check; and every field shown as a plain number must
be the number its bytes hold. Every disagreement is printed with both values; the status is 1
when there is one.
"""
import re
import sys

from fields_oracle_common import differ, number, problems, read_listing
from fields_oracle_ext import check_ext
from fields_oracle_xfs_btrfs import check_btrfs, check_xfs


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
