#!/usr/bin/env python3
"""Checks the fields --structures decodes against the tools that made or inspect the structure.

    fields_oracle_misc.py KIND LISTING IMAGE [ARG...]

KIND is iso, luks, swap or lvm2; LISTING is what `tulvo --structures IMAGE` wrote. Each value a
tool reports is compared, through the tables below that map the tool's names to the program's,
with the field the listing shows; what no tool reports is compared with the bytes of IMAGE.
Every disagreement is printed naming both values; the status is 1 when there is one.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

problems = []


def differ(what, ours, theirs, tool):
    if ours != theirs:
        problems.append(f"{what}: tulvo says {ours!r}, {tool} says {theirs!r}")


def structures(listing):
    """{title: {field name: value}} from the field blocks of a listing (a structure's fields
    may be on several pages, each block under its title)."""
    found = {}
    current = None
    with open(listing, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\r\n")
            if line.startswith(" Fields of the "):
                current = found.setdefault(line[len(" Fields of the "):], {})
            elif line.startswith(" = ") and current is not None:
                match = re.match(r" = [0-9a-f]{3,}-[0-9a-f]{3,}  ([^:]+): (.*)$", line)
                if match:
                    current.setdefault(match.group(1), match.group(2))
                else:
                    problems.append(f"not a field line: {line!r}")
            elif line.startswith(" ! ") and current is not None:
                current.setdefault("!", []).append(line[3:])
    return found


def structure(found, title):
    if title not in found:
        problems.append(f"no {title} among {sorted(found)}")
        return {}
    return found[title]


def unquoted(value):
    return value[1:-1] if value and value[0] == '"' and value[-1] == '"' else value


def number(value):
    """The decimal number a value starts with ("512 (0x200), sector 2" -> "512")."""
    match = re.match(r"(\d+)", value or "")
    return match.group(1) if match else value


def tool(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def blkid(image):
    """blkid's TYPE, LABEL, UUID and VERSION, as raw text ("" for what it does not name)."""
    return {key: tool("blkid", "-p", "-s", key, "-o", "value", image).rstrip("\n")
            for key in ("TYPE", "LABEL", "UUID", "VERSION")}


def expect_no_checks(title, fields):
    differ(f"{title}: failed checks", fields.get("!", []), [], "the tool that made it")


# isoinfo -d's lines: its name, the descriptor field, how the value is compared.
ISOINFO = [
    ("System id", "system identifier", unquoted),
    ("Volume id", "volume identifier", unquoted),
    ("Volume set id", "volume set identifier", unquoted),
    ("Publisher id", "publisher identifier", unquoted),
    ("Data preparer id", "data preparer identifier", unquoted),
    ("Application id", "application identifier", unquoted),
    ("Copyright File id", "copyright file identifier", unquoted),
    ("Abstract File id", "abstract file identifier", unquoted),
    ("Bibliographic File id", "bibliographic file identifier", unquoted),
    ("Volume set size is", "volume set size", number),
    ("Volume set sequence number is", "volume sequence number", number),
    ("Logical block size is", "logical block size", number),
    ("Volume size is", "volume space size (blocks)", number),
]


def check_iso(found, image):
    report = {}
    for line in tool("isoinfo", "-d", "-i", image).splitlines():
        name, sep, value = line.partition(":")
        if sep and name in dict((n, 1) for n, _, _ in ISOINFO):
            report[name] = value.strip()
    primary = structure(found, "ISO 9660 primary volume descriptor")
    expect_no_checks("primary", primary)
    for name, field, shown in ISOINFO:
        differ(f"primary {field}", shown(primary.get(field)), report.get(name), f"isoinfo {name!r}")
    text = tool("isoinfo", "-d", "-i", image)
    torito = re.search(r"El Torito VD version (\d+) found, boot catalog is in sector (\d+)", text)
    if torito:
        boot = structure(found, "ISO 9660 boot record (El Torito)")
        differ("boot record version", number(boot.get("version")), torito.group(1), "isoinfo")
        differ("boot catalog", number(boot.get("boot catalog")), torito.group(2), "isoinfo")
    joliet = re.search(r"Joliet with UCS level (\d) found", text)
    if joliet:
        svd = structure(found, "ISO 9660 supplementary volume descriptor (Joliet)")
        expect_no_checks("Joliet", svd)
        level = re.search(r"UCS-2 level (\d)", svd.get("escape sequences", ""))
        differ("Joliet level", level and level.group(1), joliet.group(1), "isoinfo")
        # blkid's label starts with Joliet's volume identifier, its 16 characters (blkid
        # completes a longer one from the primary's).
        differ("Joliet volume identifier", unquoted(svd.get("volume identifier")),
               blkid(image)["LABEL"][:16], "blkid LABEL")
        for field in ("volume space size (blocks)", "logical block size"):
            differ(f"Joliet {field}", number(svd.get(field)), number(primary.get(field)),
                   "the primary descriptor")
    # blkid's UUID is the creation date.
    created = re.sub(r"[-: .]", "-", primary.get("volume creation date", "").replace(" UTC", ""))
    differ("creation date", created, blkid(image).get("UUID"), "blkid UUID")


def dump_fields(text):
    """cryptsetup luksDump's "Name: value" lines, continued salts joined, key slots apart."""
    fields, slot, last = {}, None, None
    for line in text.splitlines():
        match = re.match(r"Key Slot (\d): (ENABLED|DISABLED)", line)
        if match:
            slot = int(match.group(1))
            fields[f"key slot {slot} state"] = match.group(2)
            continue
        match = re.match(r"\t?([A-Za-z ]+):\s*\t(.*)$", line)
        if match:
            last = (f"key slot {slot} " if slot is not None else "") + match.group(1).strip()
            fields[last] = match.group(2).strip()
        elif re.match(r"^\s+\t[0-9a-f ]+$", line) and last:
            fields[last] += " " + line.strip()
    return fields


def salt_shown(dump_salt):
    """A salt as the listing shows it: its first 16 bytes, then its length."""
    octets = dump_salt.split()
    text = " ".join(octets[:16])
    return text + (f" ... ({len(octets)} bytes)" if len(octets) > 16 else "")


LUKS1_DUMP = [
    ("Version", "version", number),
    ("Cipher name", "cipher name", unquoted),
    ("Cipher mode", "cipher mode", unquoted),
    ("Hash spec", "hash spec", unquoted),
    ("Payload offset", "payload offset", number),
    ("MK iterations", "MK digest iterations", number),
    ("UUID", "UUID", unquoted),
]
LUKS1_SLOT_DUMP = [
    ("Iterations", "iterations", number),
    ("Key material offset", "key material offset", number),
    ("AF stripes", "stripes", number),
]
LUKS2_DUMP = [
    ("Version", "version", number),
    ("Epoch", "sequence id", number),
    ("Metadata area", "header size", number),
    ("UUID", "UUID", unquoted),
    ("Label", "label", lambda v: unquoted(v) or "(no label)"),
    ("Subsystem", "subsystem", lambda v: unquoted(v) or "(no subsystem)"),
]


def check_luks1(found, dump):
    header = structure(found, "LUKS1 header")
    expect_no_checks("LUKS1", header)
    for name, field, shown in LUKS1_DUMP:
        differ(field, shown(header.get(field)), number(dump.get(name)) if shown is number
               else dump.get(name), f"luksDump {name!r}")
    differ("key bytes", str(int(number(header.get("key bytes"))) * 8), dump.get("MK bits"),
           "luksDump 'MK bits'")
    differ("MK digest", header.get("MK digest"), dump.get("MK digest"), "luksDump")
    differ("MK digest salt", header.get("MK digest salt"), salt_shown(dump.get("MK salt", "")),
           "luksDump")
    for slot in range(8):
        state = header.get(f"key slot {slot} state", "").split(" ")[0]
        theirs = {"ENABLED": "active", "DISABLED": "disabled"}.get(
            dump.get(f"key slot {slot} state"))
        differ(f"key slot {slot} state", state, theirs, "luksDump")
        if theirs != "active":
            continue
        for name, field, shown in LUKS1_SLOT_DUMP:
            differ(f"key slot {slot} {field}", shown(header.get(f"key slot {slot} {field}")),
                   dump.get(f"key slot {slot} {name}"), f"luksDump {name!r}")
        differ(f"key slot {slot} salt", header.get(f"key slot {slot} salt"),
               salt_shown(dump.get(f"key slot {slot} Salt", "")), "luksDump")


def luks2_checksum(image, at):
    """The SHA-256 of the header at `at` with its checksum zeroed, and the one it stores."""
    with open(image, "rb") as f:
        f.seek(at)
        size = int.from_bytes(f.read(16)[8:16], "big")
        f.seek(at)
        header = bytearray(f.read(size))
    stored = header[448:480].hex()
    header[448:512] = bytes(64)
    return hashlib.sha256(header).hexdigest(), stored


def check_luks2(found, dump, sums, damaged):
    primary = structure(found, "LUKS2 header (primary)")
    secondary = structure(found, "LUKS2 header (secondary)")
    for name, field, shown in LUKS2_DUMP:
        theirs = dump.get(name, "").replace(" [bytes]", "")
        for copy, fields in (("primary", primary), ("secondary", secondary)):
            differ(f"{copy} {field}", shown(fields.get(field)), theirs, f"luksDump {name!r}")
    size = int(number(dump.get("Metadata area", "0")))
    differ("secondary header offset", number(secondary.get("header offset")), str(size),
           "luksDump 'Metadata area'")
    for copy, fields, at in (("primary", primary, 0), ("secondary", secondary, size)):
        computed, stored = sums[at]
        differ(f"{copy} JSON area", fields.get("JSON area"),
               f"{size - 4096} ({hex(size - 4096)}) bytes", "the header size")
        verdict = (f"{stored} (does not match: computed {computed})"
                   if copy == "primary" and damaged else f"{stored} (matches)")
        differ(f"{copy} checksum", fields.get("checksum"), verdict, "hashlib's SHA-256")
        checks = ["checksum does not match"] if copy == "primary" and damaged else []
        differ(f"{copy} failed checks", fields.get("!", []), checks, "hashlib's SHA-256")


def check_luks(found, image, damaged=""):
    with open(image, "rb") as f:
        version2 = f.read(8)[6:8] == b"\0\2"
        f.seek(8)
        size = int.from_bytes(f.read(8), "big")
    sums = {at: luks2_checksum(image, at) for at in (0, size)} if version2 else {}
    # cryptsetup repairs a damaged header as it reads it: it reads a copy.
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "header.img")
        shutil.copyfile(image, copy)
        dump = dump_fields(tool("cryptsetup", "luksDump", copy))
    if dump.get("Version") == "1":
        check_luks1(found, dump)
    else:
        check_luks2(found, dump, sums, damaged == "damaged")


def check_swap(found, image, page, start_sector="0"):
    ids = blkid(image)
    title = f"Linux swap header (pages of {page} bytes)"
    header = structure(found, title)
    expect_no_checks("swap", header)
    differ("swap type", "swap", ids.get("TYPE"), "blkid TYPE")
    differ("swap version", number(header.get("version")), ids.get("VERSION"), "blkid VERSION")
    differ("swap label", unquoted(header.get("label")), ids.get("LABEL"), "blkid LABEL")
    differ("swap UUID", header.get("UUID"), ids.get("UUID"), "blkid UUID")
    # What blkid does not say, from what the test wrote: an area of its file's size, no bad pages.
    with open(image, "rb") as f:
        size = f.seek(0, 2)
    last = size // int(page) - 1
    sector = int(start_sector) + last * int(page) // 512 + 1
    differ("swap last page", header.get("last page"),
           f"{last} ({hex(last)}), sector {sector}", "the area's size")
    differ("swap bad pages", header.get("bad pages"), "0", "mkswap")
    differ("swap signature", header.get("signature"), '"SWAPSPACE2"', "mkswap")


def check_lvm2(found, image, device_size, pe_start, mda_size):
    ids = blkid(image)
    label = structure(found, "LVM2 label")
    pv = structure(found, "LVM2 PV header")
    expect_no_checks("LVM2 label", label)
    differ("LVM2 type", "LVM2_member", ids.get("TYPE"), "blkid TYPE")
    differ("LVM2 label type", unquoted(label.get("type")), ids.get("VERSION"), "blkid VERSION")
    differ("PV UUID", unquoted(pv.get("PV UUID")), ids.get("UUID"), "blkid UUID")
    # pvs's own report, and what the label's place and CRC must be.
    differ("device size", number(pv.get("device size")), device_size, "pvs dev_size")
    differ("data area 1 offset", number(pv.get("data area 1 offset")), pe_start, "pvs pe_start")
    differ("metadata area 1 size", number(pv.get("metadata area 1 size")), mda_size,
           "pvs pv_mda_size")
    differ("label sector number", label.get("sector number"), "1 (0x1)", "pvcreate")
    with open(image, "rb") as f:
        f.seek(512)
        sector = f.read(512)
    crc = 0xF597A6CF
    for byte in sector[20:]:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    differ("label CRC", label.get("CRC"), f"0x{crc:08x} (matches)", "LVM's CRC of the label")


def main():
    kind, listing, image, *rest = sys.argv[1:]
    found = structures(listing)
    {"iso": check_iso, "luks": check_luks, "swap": check_swap, "lvm2": check_lvm2}[kind](
        found, image, *rest)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
