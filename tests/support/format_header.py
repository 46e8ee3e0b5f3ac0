#!/usr/bin/env python3
"""The header of a format no Debian tool makes here, written into FILE as the format's
documentation lays it out.

    format_header.py FILE FORMAT

FORMAT: hfsplus, hfsplus-split (its catalog in two extents), hfsplus-noid (no volume id),
hfsplus-nocatalog, hfsplus-wrapped (inside a classic HFS wrapper) and hfsx (the volume header at 1 KiB and the catalog B-tree), apfs (the container superblock), erofs
(the superblock at 1 KiB, with a UUID and a name), refs (the boot sector), bitlocker and
bitlocker-togo (the boot sector and its FVE metadata), bcachefs (the superblock at 4 KiB with
the magic bcachefs writes today, a UUID and a label).
"""
import struct, sys
name, kind = sys.argv[1], sys.argv[2]


def hfs_catalog(h, name, extents, base=0):
    """HFS+'s catalog B-tree in the blocks of `extents` (start, count), nodes of one 4 KiB block:
    the header node, then the first leaf at node 2, its first record the root folder's, its key
    the volume name."""
    for i, (start, count) in enumerate(extents):
        struct.pack_into(">II", h, base + 1024 + 272 + 16 + 8 * i, start, count)
    node0 = base + extents[0][0] * 4096
    struct.pack_into(">IIbBH", h, node0, 0, 0, 1, 0, 3)  # the header node
    struct.pack_into(">HIIIIHHII", h, node0 + 14, 1, 2, 1, 2, 2, 4096, 516, 4, 1)
    leaf = 2 - extents[0][1] if extents[0][1] <= 2 else 2
    start = extents[1][0] if extents[0][1] <= 2 else extents[0][0]
    node2 = base + (start + leaf) * 4096
    units = name.encode("utf-16-be")
    struct.pack_into(">IIbBHH", h, node2, 0, 0, -1, 1, 2, 0)  # a leaf: the folder and its thread
    struct.pack_into(">HIH", h, node2 + 14, 6 + len(units), 1, len(units) // 2)
    h[node2 + 22:node2 + 22 + len(units)] = units


if kind.startswith("hfs"):
    # the volume header at 1 KiB: its signature, block size and count, the Finder info's
    # volume id (words 6 and 7), then the catalog B-tree in one extent or two.
    at, h = 0, bytearray(131072)
    base = 0
    if kind == "hfsplus-wrapped":
        # a classic HFS master directory block embedding the HFS+ volume: its allocation
        # blocks of 4 KiB start at sector 16, the embedded volume at their block 2.
        h[1024:1026] = b"BD"
        struct.pack_into(">I", h, 1024 + 0x14, 4096)
        struct.pack_into(">H", h, 1024 + 0x1C, 16)
        h[1024 + 0x7C:1024 + 0x7E] = b"H+"
        struct.pack_into(">HH", h, 1024 + 0x7E, 2, 1000)
        base = 16 * 512 + 2 * 4096
    h[base + 1024:base + 1028] = b"HX\0\5" if kind == "hfsx" else b"H+\0\4"
    struct.pack_into(">II", h, base + 1024 + 40, 4096, 2048)
    h[base + 1024 + 104:base + 1024 + 112] = bytes.fromhex("5e1f0a2b3c4d6e7f")
    if kind == "hfsplus-wrapped":
        hfs_catalog(h, "Wrapped", [(4, 4)], base)
    elif kind == "hfsplus":
        hfs_catalog(h, "Mac HD", [(4, 4)])
    elif kind == "hfsplus-split":
        hfs_catalog(h, "Système \"1\"", [(4, 1), (10, 3)])
    elif kind == "hfsx":
        hfs_catalog(h, "Case Sensitive", [(4, 4)])
    elif kind == "hfsplus-noid":
        h[1024 + 104:1024 + 112] = bytes(8)
        hfs_catalog(h, "No Id", [(4, 4)])
    else:  # hfsplus-nocatalog: a catalog file of no extents
        pass
elif kind == "apfs":
    at, h = 0, bytearray(4096)
    struct.pack_into("<HHHH", h, 24, 1, 0x8000, 0, 0)  # a container superblock
    h[32:36] = b"NXSB"
    struct.pack_into("<IQ", h, 36, 4096, 2048)
    h[72:88] = bytes.fromhex("a1b2c3d4e5f60718293a4b5c6d7e8f90")
elif kind == "erofs":
    at, h = 1024, bytearray(128)
    struct.pack_into("<I", h, 0, 0xE0F5E1E2)
    h[12] = 12  # blocks of 4 KiB
    h[48:64] = bytes.fromhex("00112233445566778899aabbccddeeff")
    h[64:71] = b"ErofsLb"
elif kind.startswith("bitlocker"):
    at, h = 0, bytearray(65536 + 64)
    togo = kind == "bitlocker-togo"
    h[0:11] = b"\xeb\x58\x90" + (b"MSWIN4.1" if togo else b"-FVE-FS-")
    struct.pack_into("<I", h, 67, 0x12345)  # the volume serial
    struct.pack_into("<Q", h, 440 if togo else 176, 65536)  # where the FVE metadata is
    h[510:512] = b"\x55\xaa"
    h[65536:65544] = b"-FVE-FS-"
    struct.pack_into("<HH", h, 65544, 64, 2)
elif kind == "bcachefs":
    at, h = 4096, bytearray(752)
    struct.pack_into("<HH", h, 16, 1031, 1031)  # versions 1.7
    h[24:40] = bytes.fromhex("c68573f666ce90a9d96a60cf803df7ef")
    h[40:56] = bytes.fromhex("0f1e2d3c4b5a69788796a5b4c3d2e1f0")  # the internal UUID
    h[56:72] = bytes.fromhex("5b1c0ffe2a7d4c3e9f8e7d6c5b4a3928")  # the UUID users see
    h[72:84] = b"Bch Pool \xc3\xa9 "
    struct.pack_into("<QQHBB", h, 104, 8, 1, 8, 0, 1)  # at sector 8; device 0 of 1
else:
    at, h = 0, bytearray(512)
    h[3:11] = b"ReFS\0\0\0\0"
    h[16:20] = b"FSRS"
    struct.pack_into("<HHQII", h, 20, 0x200, 0, 16384, 512, 8)
    h[40:42] = b"\3\4"
with open(name, "r+b") as f:
    f.seek(at)
    f.write(h)
