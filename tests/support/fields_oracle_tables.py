#!/usr/bin/env python3
"""Checks the MBR, EBR and GPT fields of a --fields listing against the tools that made them.

    fields_oracle_tables.py IMAGE LISTING

The MBR's disk identifier and entries, each logical partition's entry in its EBR, and for a GPT
both headers and every entry in use must say what sfdisk -J (and for a GPT sgdisk -p and -i)
says of IMAGE. The listing is read as a page shows it: its headers and its blocks of field
lines. Every disagreement is printed with both answers; the status is 1 when there is one.
"""
import json
import re
import subprocess
import sys

problems = []


def differ(what, ours, theirs, tool):
    if ours != theirs:
        problems.append(f"{what}: tulvo says {ours!r}, {tool} says {theirs!r}")


def blocks_of(listing):
    """[(page sector, title, {name: value}, [checks])] in the listing's order."""
    text = re.sub(r"\x1b\[[0-9;]*m", "", open(listing, encoding="utf-8").read())
    blocks = []
    sector = None
    for line in text.replace("\r", "").split("\n"):
        header = re.match(r" File: .*  Sector: +(\d+) ", line)
        if header:
            sector = int(header.group(1))
        elif line.startswith(" Fields of the "):
            blocks.append((sector, line[len(" Fields of the "):], {}, []))
        elif line.startswith(" = ") and blocks:
            name, value = re.match(r" = [0-9a-f]+-[0-9a-f]+  (.*?): (.*)$", line).groups()
            blocks[-1][2][name] = value
        elif line.startswith(" ! ") and blocks:
            blocks[-1][3].append(line[3:])
    return blocks


def number(value):
    """The decimal that opens "2048 (0x800), sector 2049", "0"."""
    return int(re.match(r"(\d+)", value).group(1))


def entry_fields(value):
    """An MBR entry's text as (status, type byte, first LBA, count, first and last sector)."""
    m = re.match(r"status (0x[0-9a-f]{2})[^,]*, CHS \S+ to \S+, type (0x[0-9a-f]{2})"
                 r"(?: \([^)]*\))?, first LBA (\d+)[^,]*, count (\d+)[^,]*"
                 r"(?:, sectors? (\d+)(?:-(\d+))?)?$", value)
    if not m:
        problems.append(f"an entry not as written: {value!r}")
        return None
    status, kind, first, count, low, high = m.groups()
    return status, int(kind, 16), int(first), int(count), int(low or 0), int(high or low or 0)


def check_mbr(blocks, table):
    mbr = [b for b in blocks if b[1] == "MBR"]
    if len(mbr) != 1:
        problems.append(f"{len(mbr)} MBR blocks, 1 expected")
        return
    fields = mbr[0][2]
    differ("disk identifier", fields.get("disk identifier"), table["id"], "sfdisk -J")
    parts = {int(re.search(r"(\d+)$", p["node"]).group(1)): p for p in table["partitions"]}
    for n in range(1, 5):
        value = fields.get(f"partition {n}")
        if n not in parts:
            differ(f"partition {n}", value, "empty", "sfdisk -J")
            continue
        entry = entry_fields(value or "")
        if entry is None:
            continue
        status, kind, first, count, low, high = entry
        p = parts[n]
        differ(f"partition {n} first LBA", first, p["start"], "sfdisk -J")
        differ(f"partition {n} count", count, p["size"], "sfdisk -J")
        differ(f"partition {n} type", kind, int(p["type"], 16), "sfdisk -J")
        differ(f"partition {n} boot", status == "0x80", p.get("bootable", False), "sfdisk -J")
        differ(f"partition {n} sectors", (low, high), (p["start"] + 1, p["start"] + p["size"]),
               "sfdisk -J")
    for sector, title, fields, checks in blocks:
        m = re.match(r"EBR of partition (\d+)$", title)
        if not m:
            continue
        n = int(m.group(1))
        entry = entry_fields(fields.get("logical partition", ""))
        if entry is None or n not in parts:
            problems.append(f"EBR of partition {n}: sfdisk -J has no such partition")
            continue
        _, kind, _, count, low, high = entry
        p = parts[n]
        differ(f"partition {n} sectors", (low, high), (p["start"] + 1, p["start"] + p["size"]),
               "sfdisk -J")
        differ(f"partition {n} count", count, p["size"], "sfdisk -J")
        differ(f"partition {n} type", kind, int(p["type"], 16), "sfdisk -J")
        differ(f"EBR of partition {n} checks", checks, [], "sfdisk -J")


def sgdisk_info(image, n):
    out = subprocess.run(["sgdisk", "-i", str(n), image], capture_output=True, text=True).stdout
    info = dict(re.findall(r"^([A-Za-z ]+): (.*)$", out, re.M))
    return info


def check_gpt(image, blocks, table):
    out = subprocess.run(["sgdisk", "-p", image], capture_output=True, text=True).stdout
    guid = re.search(r"Disk identifier \(GUID\): (\S+)", out).group(1)
    first, last = map(int, re.search(r"First usable sector is (\d+), last usable sector is (\d+)",
                                     out).groups())
    entries = int(re.search(r"holds up to (\d+) entries", out).group(1))
    main = int(re.search(r"Main partition table begins at sector (\d+)", out).group(1))
    sectors = int(re.search(r"(\d+) sectors,", out).group(1))
    for copy, my, other in (("primary", 1, sectors - 1), ("backup", sectors - 1, 1)):
        found = [b for b in blocks if b[1] == f"GPT header ({copy})"]
        if len(found) != 1:
            problems.append(f"{len(found)} blocks of the GPT header ({copy}), 1 expected")
            continue
        _, _, fields, checks = found[0]
        differ(f"{copy} disk GUID", fields.get("disk GUID", "").upper(), guid, "sgdisk -p")
        differ(f"{copy} first usable LBA", number(fields.get("first usable LBA", "-1")), first,
               "sgdisk -p")
        differ(f"{copy} last usable LBA", number(fields.get("last usable LBA", "-1")), last,
               "sgdisk -p")
        differ(f"{copy} entry count", number(fields.get("entry count", "-1")), entries,
               "sgdisk -p")
        differ(f"{copy} my LBA", number(fields.get("my LBA", "-1")), my, "sgdisk -p")
        differ(f"{copy} alternate LBA", number(fields.get("alternate LBA", "-1")), other,
               "sgdisk -p")
        if copy == "primary":
            differ("primary entry array LBA", number(fields.get("entry array LBA", "-1")), main,
                   "sgdisk -p")
        for crc in ("header CRC-32", "entry array CRC-32"):
            differ(f"{copy} {crc}", fields.get(crc, "").endswith("(matches)"), True, "sgdisk -v")
        differ(f"{copy} checks", checks, [], "sgdisk -v")
    entry_blocks = [b for b in blocks if b[1].startswith("GPT entries")]
    for p in table["partitions"]:
        n = int(re.search(r"(\d+)$", p["node"]).group(1))
        info = sgdisk_info(image, n)
        for copy in ("primary", "backup"):
            fields = {}
            for _, title, own, _ in entry_blocks:
                if title.endswith(f"({copy})"):
                    fields.update(own)
            what = f"{copy} entry {n}"
            type_text = fields.get(f"entry {n} type", "")
            differ(f"{what} type", re.sub(r".*\((.*)\)$", r"\1", type_text).upper(),
                   info["Partition GUID code"].split()[0], "sgdisk -i")
            differ(f"{what} unique GUID", fields.get(f"entry {n} unique GUID", "").upper(),
                   info["Partition unique GUID"], "sgdisk -i")
            differ(f"{what} first LBA", number(fields.get(f"entry {n} first LBA", "-1")),
                   int(info["First sector"].split()[0]), "sgdisk -i")
            differ(f"{what} last LBA", number(fields.get(f"entry {n} last LBA", "-1")),
                   int(info["Last sector"].split()[0]), "sgdisk -i")
            attributes = fields.get(f"entry {n} attributes", "")
            shown = re.search(r"\(0x([0-9a-f]{16})\)$", attributes)
            differ(f"{what} attributes", shown.group(1) if shown else "0" * 16,
                   info["Attribute flags"].lower(), "sgdisk -i")
            differ(f"{what} name", fields.get(f"entry {n} name"),
                   '"' + info["Partition name"].strip("'") + '"', "sgdisk -i")


def main():
    image, listing = sys.argv[1:3]
    table = json.loads(subprocess.run(["sfdisk", "-J", image], capture_output=True,
                                      text=True).stdout)["partitiontable"]
    blocks = blocks_of(listing)
    if table["label"] == "dos":
        check_mbr(blocks, table)
    else:
        check_gpt(image, blocks, table)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
