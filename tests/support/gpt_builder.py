#!/usr/bin/env python3
"""Writes a small GPT disk image whose entries are of a size the partitioning tools never use.

    gpt_builder.py IMAGE ENTRY_SIZE

IMAGE becomes a 1 MiB disk of 512-byte sectors: a protective MBR, the primary header, an
array of 128 entries of ENTRY_SIZE bytes (a multiple of 8, at least 128) and the backup copy,
with every CRC right. Entries 1 to 4 are in use, each named "part N"; with entries of more than
128 bytes, the fourth one runs past the end of the array's first sector.
"""
import struct
import sys
import uuid
import zlib

SECTOR = 512
SECTORS = 2048
LINUX = uuid.UUID("0fc63daf-8483-4772-8e79-3d69d8477de4")
DISK = uuid.UUID("11111111-2222-3333-4444-555555555555")


def entries(size):
    array = bytearray()
    for n in range(1, 129):
        entry = bytearray(size)
        if n <= 4:
            unique = uuid.UUID(f"aaaaaaaa-0000-0000-0000-{n:012x}")
            first = 64 + (n - 1) * 64
            name = f"part {n}".encode("utf-16-le")
            entry[0:56] = LINUX.bytes_le + unique.bytes_le + struct.pack("<QQQ", first, first + 63,
                                                                         1 << 2 if n == 2 else 0)
            entry[56:56 + len(name)] = name
        array += entry
    return bytes(array)


def header(my, other, entries_lba, array, size):
    fields = struct.pack("<8sIIIIQQQQ16sQIII", b"EFI PART", 0x10000, 92, 0, 0, my, other, 34 + 64,
                         SECTORS - 34 - 64, DISK.bytes_le, entries_lba, 128, size,
                         zlib.crc32(array))
    crc = zlib.crc32(fields)
    return (fields[:16] + struct.pack("<I", crc) + fields[20:]).ljust(SECTOR, b"\0")


def main():
    image, size = sys.argv[1], int(sys.argv[2])
    array = entries(size)
    array_sectors = (len(array) + SECTOR - 1) // SECTOR
    disk = bytearray(SECTORS * SECTOR)
    mbr = bytearray(SECTOR)
    mbr[446:462] = struct.pack("<B3sB3sII", 0, b"\0\2\0", 0xEE, b"\xff\xff\xff", 1, SECTORS - 1)
    mbr[510:512] = b"\x55\xaa"
    disk[0:SECTOR] = mbr
    disk[SECTOR:2 * SECTOR] = header(1, SECTORS - 1, 2, array, size)
    disk[2 * SECTOR:2 * SECTOR + len(array)] = array
    backup_array = SECTORS - 1 - array_sectors
    disk[backup_array * SECTOR:backup_array * SECTOR + len(array)] = array
    disk[(SECTORS - 1) * SECTOR:] = header(SECTORS - 1, 1, backup_array, array, size)
    with open(image, "wb") as out:
        out.write(disk)


if __name__ == "__main__":
    main()
