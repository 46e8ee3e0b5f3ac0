"""The fields --structures shows, read back from its listing for the oracles of the test suite:
each block with its page, title, failed checks and fields; the helpers that read a value and a
tool's report; and the check of every field against the bytes of the volume it was read from.
"""
import os
import re


PAGE_HEADER = re.compile(r"Sector:\s+(\d+) \(")
FIELD = re.compile(r"^ = ([0-9a-f]+)-([0-9a-f]+)  (.*)$")


def read_structures(path):
    """The blocks of the listing: (page, title, checks, [(first, name, value)])."""
    blocks, page = [], None
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    for line in text.replace("\r", "").replace("\f", "\n").split("\n"):
        header = PAGE_HEADER.search(line)
        if line.startswith(" File: ") and header:
            page = int(header.group(1))
        elif line.startswith(" Fields of the "):
            blocks.append({"page": page, "title": line[len(" Fields of the "):],
                           "checks": [], "fields": [], "ranges": []})
        elif line.startswith(" ! ") and blocks:
            blocks[-1]["checks"].append(line[3:])
        elif FIELD.match(line) and blocks:
            first, last, rest = FIELD.match(line).groups()
            name, value = rest.split(": ", 1)
            blocks[-1]["fields"].append((int(first, 16), name, value))
            blocks[-1]["ranges"].append((int(first, 16), name, value, int(last, 16)))
    return blocks


class Oracle:
    def __init__(self, blocks):
        self.blocks = blocks
        self.failures = []

    def block(self, page, title):
        for b in self.blocks:
            if b["page"] == page and b["title"] == title:
                return b
        self.failures.append(f"no block '{title}' on the listing's sector {page}")
        return None

    def field(self, block, name, at=None):
        for first, field_name, value in block["fields"]:
            if field_name == name and (at is None or first == at):
                return value
        self.failures.append(f"{block['title']}: no field '{name}'")
        return None

    def expect(self, what, ours, theirs, source="the tool"):
        if ours != theirs:
            self.failures.append(f"{what}: tulvo shows {ours!r}, {source} {theirs!r}")


def first_number(value):
    return int(re.match(r"-?\d+", value).group(0))


def sector_beside(value):
    match = re.search(r", sector (\d+)$", value)
    return int(match.group(1)) if match else None


def bytes_beside(value):
    match = re.search(r": (\d+) bytes$", value)
    return int(match.group(1)) if match else None


def unquoted(value):
    return value[1:-1].replace('\\"', '"').replace("\\\\", "\\")


# How each of our values is read to compare it with a tool's.

def tool_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.strip() for line in f]


def matches(lines, pattern):
    """The first group of each line that matches."""
    return [m.group(1) for m in (re.search(pattern, line) for line in lines) if m]


def blkid_uuid(path):
    found = matches(tool_lines(path), r"^UUID=(.*)$")
    return found[0] if found else None



def same_fields(oracle, primary, backup):
    """A backup that mkfs wrote is the primary's copy, field by field."""
    if primary and backup:
        oracle.expect(f"{backup['title']} fields", backup["fields"], primary["fields"])
        oracle.expect(f"{backup['title']} checks", backup["checks"], [])


def page_of(page, sector_bytes, at):
    """The listing's sector holding byte `at` of a volume whose first byte starts `page`."""
    return ((page - 1) * sector_bytes + at) // sector_bytes + 1



def stored_value(name, value, raw):
    """What the field's bytes `raw` must be for `value` to show them; None where the value is
    a name (flags), not a number or a text."""
    number = int.from_bytes(raw, "little")
    if name == "volume serial":
        return int(value.replace("-", ""), 16), number
    if value == "all zero" or value == "not all zero":
        return value == "all zero", not any(raw)
    if value == "none":
        return 0, number
    text = re.match(r'^"(.*)"$', value)
    if text:
        return unquoted(value), raw.split(b"\0")[0].decode("latin-1")
    if re.match(r"^[0-9a-f]{2}( [0-9a-f]{2})*( \(not 55 aa\))?$", value):
        return value.split(" (")[0], raw.hex(" ")
    version = re.match(r"^(\d+)\.(\d+)$", value)
    if version:
        return int(version.group(1)) << 8 | int(version.group(2)), number
    hex_value = re.match(r"^0x([0-9a-f]+)", value) or re.search(r"\((0x[0-9a-f]+)\)", value)
    if hex_value:
        return int(hex_value.group(1), 16), number
    decimal = re.match(r"^(\d+)", value)
    return (int(decimal.group(1)), number) if decimal else None


def check_bytes(oracle, page, sector_bytes, volume_path):
    """Every field of the volume's blocks against the bytes the tool wrote where it says."""
    pages = os.path.getsize(volume_path) // sector_bytes
    compared = 0
    with open(volume_path, "rb") as volume:
        for block in oracle.blocks:
            if not page <= block["page"] < page + pages or \
                    not block["title"].startswith(("FAT", "exFAT", "NTFS")):
                continue
            volume.seek((block["page"] - page) * sector_bytes)
            sector = volume.read(sector_bytes + 512)
            compared += check_block_bytes(oracle, block, sector)
    if compared == 0:
        oracle.failures.append("no field was compared with the volume's bytes")


def check_block_bytes(oracle, block, sector):
    """The fields of one block against the bytes of its page's sector; how many compared."""
    compared = 0
    for first, name, value, last in block["ranges"]:
        raw = sector[first:last + 1]
        pair = stored_value(name, value, raw)
        if pair is None:
            continue
        compared += 1
        oracle.expect(f"{block['title']} {name} ({raw.hex(' ')})", *pair, source="its bytes")
    return compared
