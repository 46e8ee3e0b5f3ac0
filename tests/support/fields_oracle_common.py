"""What the superblock oracles share: the listing's structures, the converters a tool's text and
ours are compared through, and the disagreements found."""
import calendar
import re
import subprocess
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


def verdict(text, words):
    """The verdict in a checksum's text, by the words (matches, does not match, not checked)
    that stand for each."""
    found = [name for name, word in zip(("matches", "does not match", "not checked"), words)
             if word in text]
    return found[0] if found else None


def our_verdict(text):
    return verdict(text, ("(matches)", "(does not match", "(not checked"))


def tool_lines(command):
    result = subprocess.run(command, capture_output=True, text=True,
                            env={"TZ": "UTC", "LC_ALL": "C", "PATH": "/usr/sbin:/sbin:/usr/bin:/bin"})
    if result.returncode != 0:
        problems.append(f"{' '.join(command)} failed: {result.stderr.strip()}")
    return result.stdout.splitlines()
