# Sourced by tests/cli_test.sh.

# Loop devices attached by this group, detached however the suite ends.
partition_loops=()
detach_partition_loops() {
  local loop
  for loop in "${partition_loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
  partition_loops=()
}

# missing_tool COMMAND...: says which of the commands the machine lacks (empty: none).
missing_tool() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || { echo "$tool"; return; }; done
}

# place_filesystem DISK START_SECTOR SIZE_MIB TOOL ARG...: formats a file of SIZE_MIB with
# TOOL ARG... and writes it into DISK at START_SECTOR, holes kept.
place_filesystem() {
  local disk=$1 start=$2 size=$3
  shift 3
  rm -f fs.img && truncate -s "${size}M" fs.img
  "$@" fs.img >tool_output 2>&1 </dev/null || {
    fail "partitions: $1 failed: $(tail -n 3 tool_output)"
    return 1
  }
  dd if=fs.img of="$disk" bs=512 seek="$start" conv=notrunc,sparse status=none
}

# luks_format FILE: a LUKS1 header on FILE (small enough for 10 MiB, quick to derive).
luks_format() {
  printf 'passphrase' | cryptsetup luksFormat -q --type luks1 --pbkdf-force-iterations 1000 "$1" -
}

# expect_table CASE IMAGE NAME: --partitions IMAGE writes exactly the lines in expected_table,
# but for the filesystem UUIDs the mkfs tools choose at random (the labels group checks those
# against blkid).
expect_table() {
  run --partitions "$2" table.out
  expect_status "$1" 0
  expect_text "$1: console" "$banner" stdout
  sed 's/  UUID=[^ ]*//' table.out >table.shown
  expect_file "$1" expected_table table.shown
}

# json_notes JSON: "pN: NOTE", a line for each note of each partition of --partitions=json.
json_notes() {
  python3 -c 'import json, sys
for p in json.load(open(sys.argv[1]))["partitions"]:
    for note in p.get("notes", []):
        print("p%d: %s" % (p["number"], note))' "$1"
}

# expect_lba_as_sfdisk CASE IMAGE: the LBA columns of --partitions IMAGE are the starts and
# ends that sfdisk -d gives, partition for partition.
expect_lba_as_sfdisk() {
  sfdisk -d "$2" 2>/dev/null |
    sed -n 's/^.*[^0-9]\([0-9][0-9]*\) : start= *\([0-9]*\), size= *\([0-9]*\),.*/\1 \2 \3/p' |
    while read -r number start size; do echo "p$number LBA $start-$((start + size - 1))"; done \
    >sfdisk_lba
  run --partitions "$2" lba_table.out
  sed -n 's/^   \(p[0-9]*\)  sectors [^ ]* [^ ]*  [0-9]* sectors\{0,1\}  \(LBA [0-9]*-[0-9]*\)  .*/\1 \2/p' lba_table.out |
    sort -V >tulvo_lba
  sort -V sfdisk_lba >sfdisk_lba_sorted
  if [ -s tulvo_lba ]; then pass; else fail "$1: no partition lines"; fi
  expect_file "$1" sfdisk_lba_sorted tulvo_lba
}

# table_row TOOL LINE FILESYSTEM [TAIL]: LINE, then "  FILESYSTEM" where TOOL (or every tool
# a "+"-joined list names) is installed, then TAIL, into expected_table; a missing tool is said.
table_row() {
  local tools=${1//+/ } missing
  # shellcheck disable=SC2086
  missing=$(missing_tool $tools)
  if [ -z "$1" ] || [ -n "$missing" ]; then
    [ -n "$1" ] && skip "partitions: the filesystem of ${2%%  sectors*} ($missing is not installed)"
    printf '%s%s\n' "$2" "${4:-}" >>expected_table
  else
    printf '%s  %s%s\n' "$2" "$3" "${4:-}" >>expected_table
  fi
}

# make_chain_image: chain.img (a copy in chain_saved.img), an MBR whose extended partition
# holds three logical ones, over random bytes; chain_expected, its table, and
# broken_chain_expected, that table once the chain ends early after p6.
make_chain_image() {
  for _ in $(seq 90); do cat "$data_dir/random-5000.bin"; done | head -c $((800 * 512)) >chain.img
  sfdisk -q chain.img >/dev/null 2>sfdisk_error <<'TABLE' || return 1
label: dos
label-id: 0x0000c0de
start=8, size=16, type=83
start=32, size=360, type=f
start=40, size=20, type=83
start=80, size=8, type=82
start=100, size=291, type=8e
TABLE
  cp chain.img chain_saved.img
  cat >chain_expected <<'TABLE'
 Partitions of chain.img: MBR, disk id 0x0000c0de, 800 sectors of 512 bytes
   free  sectors 2-8 (2h-8h)  7 sectors  LBA 1-7  3.5 KiB
   p1  sectors 9-24 (9h-18h)  16 sectors  LBA 8-23  8.0 KiB  Linux 0x83  PARTUUID=0000c0de-01
   free  sectors 25-32 (19h-20h)  8 sectors  LBA 24-31  4.0 KiB
   p2  sectors 33-392 (21h-188h)  360 sectors  LBA 32-391  180.0 KiB  Extended 0x0f  PARTUUID=0000c0de-02
   ebr   sector 33 (21h)  LBA 32  table of p5
   free  sectors 34-40 (22h-28h)  7 sectors  LBA 33-39  3.5 KiB
   p5  sectors 41-60 (29h-3ch)  20 sectors  LBA 40-59  10.0 KiB  Linux 0x83  PARTUUID=0000c0de-05
   free  sectors 61-79 (3dh-4fh)  19 sectors  LBA 60-78  9.5 KiB
   ebr   sector 80 (50h)  LBA 79  table of p6
   p6  sectors 81-88 (51h-58h)  8 sectors  LBA 80-87  4.0 KiB  Linux swap 0x82  PARTUUID=0000c0de-06
   free  sectors 89-99 (59h-63h)  11 sectors  LBA 88-98  5.5 KiB
   ebr   sector 100 (64h)  LBA 99  table of p7
   p7  sectors 101-391 (65h-187h)  291 sectors  LBA 100-390  145.5 KiB  Linux LVM 0x8e  PARTUUID=0000c0de-07
   free  sectors 392-800 (188h-320h)  409 sectors  LBA 391-799  204.5 KiB
TABLE
  # Once the chain ends early, no sector of the extended partition is known to be free.
  { sed -e '/free  sectors \(34\|61\|89\|392\)-/d' chain_expected &&
    echo '   free  sectors 393-800 (189h-320h)  408 sectors  LBA 392-799  204.0 KiB'; } \
    >broken_chain_expected
}

# --partitions writes the input's table, one line a partition, in the program's own sector
# numbers; --sectors=pN and pN:RANGE list a partition's sectors under the disk's numbers.
group_partitions() {
  local missing
  missing=$(missing_tool sfdisk)
  if [ -n "$missing" ]; then
    fail "partitions: sfdisk is not installed (fdisk): no table can be made"
    return
  fi
  partitions_chain_cases
  partitions_range_cases
  partitions_off_sector_cases
  partitions_refusal_cases
  if [ "$(id -u)" = 0 ] && command -v losetup >/dev/null; then
    trap 'detach_partition_loops; rm -rf "$work"' EXIT
    partitions_device_cases
    detach_partition_loops
    trap 'rm -rf "$work"' EXIT
  else
    skip "partitions: the loop device cases (not root, or no losetup)"
  fi
}

# A GPT partition at 512-byte LBAs 2049-2051 lies inside 4096-byte sector 257 with LBAs 2048
# and 2052-2055 beside it: at that size it is shown with its bytes, and not listed. The one at
# LBAs 2056-2063 fills sector 258 exactly.
partitions_off_sector_cases() {
  truncate -s 4M odd.img
  printf 'label: gpt\nlabel-id: %s\nstart=2049, size=3, type=L, name="odd", uuid=%s1\nstart=2056, size=8, type=L, uuid=%s2\n' \
    0DD0DD00-0000-4000-8000-000000000000 0DD0DD01-0000-4000-8000-00000000000 \
    0DD0DD01-0000-4000-8000-00000000000 |
    sfdisk -q odd.img >/dev/null 2>sfdisk_error || { fail "partitions: sfdisk: $(cat sfdisk_error)"; return; }
  dd if="$data_dir/random-5000.bin" of=odd.img bs=512 seek=2048 conv=notrunc status=none
  cat >expected_table <<'TABLE'
 Partitions of odd.img: GPT, protective MBR, written for 512-byte sectors, disk id 0dd0dd00-0000-4000-8000-000000000000, 1024 sectors of 4096 bytes
   free  sectors 6-256 (6h-100h)  251 sectors  LBA 5-255  1004.0 KiB
   p1  sectors 257-257 (101h-101h)  1 sector  LBA 256-256  1.5 KiB (not on 4096-byte sector boundaries: bytes 1049088-1050623)  Linux filesystem "odd"  PARTUUID=0dd0dd01-0000-4000-8000-000000000001
   p2  sectors 258-258 (102h-102h)  1 sector  LBA 257-257  4.0 KiB  Linux filesystem  PARTUUID=0dd0dd01-0000-4000-8000-000000000002
   free  sectors 259-1019 (103h-3fbh)  761 sectors  LBA 258-1018  3.0 MiB
TABLE
  run --partitions --sector-size=4096 odd.img table.out
  expect_status "--partitions --sector-size=4096 of a partition off its sectors" 0
  expect_file "--partitions --sector-size=4096 of a partition off its sectors" expected_table table.out
  cp expected_table odd_expected
  expect_as_oracles "a GPT with a partition off 4096-byte sectors" odd.img
  # The bytes the line gives are those of sfdisk's start and size.
  local start size
  read -r start size < <(sfdisk -d odd.img | sed -n 's/^odd.img1 : start= *\([0-9]*\), size= *\([0-9]*\),.*/\1 \2/p')
  if grep -qF "bytes $((start * 512))-$(((start + size) * 512 - 1)))" table.out; then pass; else
    fail "the note's bytes are not sfdisk's start $start and size $size"
  fi
  local case expected
  while IFS='|' read -r case expected; do
    # shellcheck disable=SC2086
    run $case odd.img never.lst
    expect_status "refused: $case" 1
    expect_text "refused: $case" "${banner}${expected}"$'\n' stdout
    expect_absent "refused: $case: no output" never.lst
  done <<'CASES'
--sector-size=4096 --sectors=p1|p1 does not fit --sector-size=4096: it starts or ends inside a sector
--sector-size=4096 --sectors=p1:1|p1 does not fit --sector-size=4096: it starts or ends inside a sector
--sector-size=1024 --sectors=p1:2-|p1 does not fit --sector-size=1024: it starts or ends inside a sector
CASES
  run --sector-size=4096 --sectors=p2 odd.img p2.lst
  expect_status "--sector-size=4096 --sectors=p2 on its sectors" 0
  dd if=odd.img bs=4096 skip=257 count=1 status=none >p2_bytes
  "$reference" p2_bytes --name odd.img --first 258 --sector-size 4096 >expected_p2
  expect_file "--sector-size=4096 --sectors=p2 on its sectors" expected_p2 p2.lst
  # In the table's own size it fits.
  run --sectors=p1 odd.img p1.lst
  expect_status "--sectors=p1 at 512 bytes" 0
  expect_range "--sectors=p1 at 512 bytes" odd.img 2050 2052 p1.lst odd.img
}

# An extended partition with three logical ones, its chain then made to loop or to leave the
# disk by editing a link.
partitions_chain_cases() {
  make_chain_image || { fail "partitions: sfdisk: $(cat sfdisk_error)"; return; }
  cp chain_expected expected_table
  expect_table "three logical partitions" chain.img
  expect_as_oracles "three logical partitions" chain.img
  # The same as JSON, alone on standard output.
  cat >expected_json <<'JSON'
{
  "scheme": "mbr",
  "disk_id": "0x0000c0de",
  "sector_size": 512,
  "sectors": 800,
  "partitions": [
    {"number": 1, "first": 9, "last": 24, "lba_first": 8, "lba_last": 23, "sectors": 16, "type": {"name": "Linux", "code": "0x83"}, "name": null, "partuuid": "0000c0de-01", "bootable": false, "attributes": [], "filesystem": null},
    {"number": 2, "first": 33, "last": 392, "lba_first": 32, "lba_last": 391, "sectors": 360, "type": {"name": "Extended", "code": "0x0f"}, "name": null, "partuuid": "0000c0de-02", "bootable": false, "attributes": [], "filesystem": null},
    {"number": 5, "first": 41, "last": 60, "lba_first": 40, "lba_last": 59, "sectors": 20, "type": {"name": "Linux", "code": "0x83"}, "name": null, "partuuid": "0000c0de-05", "bootable": false, "attributes": [], "filesystem": null},
    {"number": 6, "first": 81, "last": 88, "lba_first": 80, "lba_last": 87, "sectors": 8, "type": {"name": "Linux swap", "code": "0x82"}, "name": null, "partuuid": "0000c0de-06", "bootable": false, "attributes": [], "filesystem": null},
    {"number": 7, "first": 101, "last": 391, "lba_first": 100, "lba_last": 390, "sectors": 291, "type": {"name": "Linux LVM", "code": "0x8e"}, "name": null, "partuuid": "0000c0de-07", "bootable": false, "attributes": [], "filesystem": null}
  ],
  "free": [
    {"first": 2, "last": 8, "lba_first": 1, "sectors": 7},
    {"first": 25, "last": 32, "lba_first": 24, "sectors": 8},
    {"first": 34, "last": 40, "lba_first": 33, "sectors": 7},
    {"first": 61, "last": 79, "lba_first": 60, "sectors": 19},
    {"first": 89, "last": 99, "lba_first": 88, "sectors": 11},
    {"first": 392, "last": 800, "lba_first": 391, "sectors": 409}
  ],
  "ebrs": [
    {"sector": 33, "lba": 32, "table_of": 5},
    {"sector": 80, "lba": 79, "table_of": 6},
    {"sector": 100, "lba": 99, "table_of": 7}
  ]
}
JSON
  "$tulvo" --partitions=json chain.img - >chain.json 2>stderr
  status=$?
  expect_status "--partitions=json" 0
  expect_file "--partitions=json" expected_json chain.json
  expect_text "--partitions=json: the banner" "$banner" stderr

  # The EBRs sfdisk wrote: the first at the extended partition's start (LBA 32), the others
  # just before their partitions (LBA 79 and 99). The third's link, empty so far, is pointed
  # back at the second (relative to the extended partition: 79 - 32 = 47), then past the end.
  local third=$((99 * 512)) link
  link=$((third + 446 + 16))
  printf '\x00\x00\x00\x00\x05\x00\x00\x00\x2f\x00\x00\x00\x08\x00\x00\x00' |
    dd of=chain.img bs=1 seek=$link conv=notrunc status=none
  { cat broken_chain_expected &&
    echo '   chain ends: the link in the EBR at sector 100 points to sector 80, which was already read'; } \
    >expected_table
  expect_table "an EBR chain that loops back" chain.img
  printf '\xe8\x03' | dd of=chain.img bs=1 seek=$((link + 8)) conv=notrunc status=none
  { cat broken_chain_expected &&
    echo '   chain ends: the link in the EBR at sector 100 points to sector 1033, which is past the end of the disk'; } \
    >expected_table
  expect_table "an EBR chain that leaves the disk" chain.img
  # Listing still works on the partitions found before the chain's end.
  run --sectors=p7 chain.img p7.lst
  expect_status "--sectors=p7 on a broken chain" 0
  expect_range "--sectors=p7 on a broken chain" chain.img 101 391 p7.lst chain.img
}

# pN and pN:RANGE are ordinary ranges once resolved: byte for byte the disk's sectors.
partitions_range_cases() {
  cp chain_saved.img chain.img
  local range first last
  while IFS='|' read -r range first last; do
    run --sectors="$range" chain.img part.lst
    expect_status "--sectors=$range" 0
    expect_text "--sectors=$range: console" "$banner" stdout
    expect_range "--sectors=$range" chain.img "$first" "$last" part.lst chain.img
  done <<'RANGES'
p1|9|24
p5|41|60
p6:1|81|81
p5:3-4|43|44
p1:0x10-|24|24
p6:2-|82|88
p6:5-999|85|88
p2:1|33|33
p7:291|391|391
RANGES
  # The options that take a range take these too.
  { head -c $((100 * 512)) chain.img; head -c $((291 * 512)) /dev/zero;
    tail -c +$((391 * 512 + 1)) chain.img; } >squeezable.img
  run --squeeze --sectors=p7 squeezable.img squeezed.lst
  expect_status "--squeeze --sectors=p7" 0
  tail -c +$((100 * 512 + 1)) squeezable.img | head -c $((291 * 512)) >p7_bytes
  "$reference" p7_bytes --name squeezable.img --first 101 --squeeze >expected_squeezed
  expect_file "--squeeze --sectors=p7" expected_squeezed squeezed.lst
  # A restore of a partition's listing puts it back in its place on the whole image.
  run --sectors=p6 chain.img p6.lst
  head -c $((800 * 512)) /dev/zero >blank.img
  run --restore p6.lst blank.img
  expect_status "--restore of a partition's listing" 0
  { head -c $((80 * 512)) /dev/zero; tail -c +$((80 * 512 + 1)) chain.img | head -c $((8 * 512));
    head -c $((712 * 512)) /dev/zero; } >expected_blank
  expect_file "--restore of a partition's listing" expected_blank blank.img

  # A table that claims more than the disk holds: the listing ends at the disk's end.
  head -c $((380 * 512)) chain.img >short.img
  run --sectors=p7 short.img short.lst
  expect_status "--sectors=p7 past the disk's end" 0
  expect_range "--sectors=p7 past the disk's end" short.img 101 380 short.lst short.img
  truncate -s $((800 * 512)) small.img
  printf 'label: dos\nstart=64, size=64, type=83\nstart=200, size=100, type=83\n' |
    sfdisk -q small.img >/dev/null 2>&1
  truncate -s $((150 * 512)) small.img
  run --sectors=p2 small.img never.lst
  expect_status "--sectors=p2 wholly past the disk's end" 1
  expect_text "--sectors=p2 wholly past the disk's end" \
    "${banner}Sector 201 is past the end of small.img"$'\n' stdout
  expect_absent "--sectors=p2 wholly past the disk's end: no output" never.lst
}

# The messages: the option rule, no table, no partition, past a partition's end, an input that
# is no file or disk. Nothing is created.
partitions_refusal_cases() {
  head -c 5000 "$data_dir/random-5000.bin" >random.img
  # A FIFO with no writer: refused at once, never waited on.
  rm -f parts_fifo && mkfifo parts_fifo
  local case expected
  while IFS='|' read -r case expected; do
    # shellcheck disable=SC2086
    run $case
    expect_status "refused: $case" 1
    expect_text "refused: $case" "${banner}${expected}"$'\n' stdout
  done <<'CASES'
--partitions --sectors=1 chain.img never.lst|--partitions cannot be used with --sectors
--squeeze --partitions chain.img never.lst|--partitions cannot be used with --squeeze
--partitions chain.img never.lst --keep-going|--partitions cannot be used with --keep-going
--partitions --partitions --squeeze chain.img never.lst|--partitions cannot be used with --squeeze
--partitions --sectors=p0 chain.img never.lst|Bad sector range p0
--sectors=p chain.img never.lst|Bad sector range p
--sectors=p1: chain.img never.lst|Bad sector range p1:
--sectors=p1:0 chain.img never.lst|Bad sector range p1:0
--sectors=P1 chain.img never.lst|Bad sector range P1
--sectors=p1:4-2 chain.img never.lst|Bad sector range p1:4-2
--partitions random.img never.lst|No partition table on random.img
--sectors=p1 random.img never.lst|No partition table on random.img
--sectors=p3 chain.img never.lst|No partition p3 on chain.img
--sectors=p8 chain.img never.lst|No partition p8 on chain.img
--sectors=p6:9 chain.img never.lst|Sector 9 is past the end of p6
--sectors=p6:0x10- chain.img never.lst|Sector 16 is past the end of p6
--partitions /dev/zero never.lst|Can't open /dev/zero: partitions need a file or a disk
--sectors=p1 /dev/null never.lst|Can't open /dev/null: partitions need a file or a disk
--partitions parts_fifo never.lst|Can't open parts_fifo: partitions need a file or a disk
--sectors=p1 parts_fifo never.lst|Can't open parts_fifo: partitions need a file or a disk
--partitions missing.img never.lst|Can't open missing.img
CASES
  run --restore --partitions chain.img never.lst
  expect_status "refused: --restore --partitions" 1
  expect_text "refused: --restore --partitions" \
    "${restore_banner}--partitions cannot be used with --restore"$'\n' stdout
  expect_absent "refused cases create nothing" never.lst
  : >empty.img
  run --partitions empty.img never.lst
  expect_text "an empty file" "${banner}No partition table on empty.img"$'\n' stdout
  expect_absent "an empty file: no output" never.lst
  from_filled_pipe random.img "$tulvo" --partitions - never.lst >stdout
  expect_status "--partitions from a pipe" 1
  expect_text "--partitions from a pipe" \
    "${banner}Can't open -: partitions need a file or a disk"$'\n' stdout
  expect_absent "--partitions from a pipe: no output" never.lst

  # Standard input's own file is a file; standard output named on the command line takes the
  # table alone (for a pipe), the banner going to standard error; typed, it follows the banner.
  "$tulvo" --partitions - - <chain.img >stdout 2>stderr
  status=$?
  expect_status "--partitions - -" 0
  sed 's/of chain.img:/of -:/' chain_expected >expected_dash
  expect_file "--partitions - -" expected_dash stdout
  expect_text "--partitions - -: the banner" "$banner" stderr
  "$tulvo" --partitions chain.img /dev/stdout >stdout 2>stderr
  expect_file "--partitions chain.img /dev/stdout" chain_expected stdout
  expect_text "--partitions chain.img /dev/stdout: the banner" "$banner" stderr
  printf 'chain.img\n-\n' >stdin
  run --partitions
  { printf '%sEnter filename: Enter output device: ' "$banner"; cat chain_expected; } >expected_dash
  expect_file "--partitions with a typed -" expected_dash stdout
  run --partitions chain.img /dev/full
  expect_status "--partitions onto /dev/full" 1
  expect_text "--partitions onto /dev/full" "${banner}Write error on /dev/full"$'\n' stdout
  printf 'keep' >kept && cp kept chain_copy.img
  run --partitions chain.img chain.img
  expect_status "--partitions onto the input" 1
  expect_text "--partitions onto the input" "${banner}Can't open chain.img: it is the input file"$'\n' stdout
  printf 'chain.img\ntyped.out\n' >stdin
  run --partitions
  expect_status "--partitions with typed names" 0
  expect_text "--partitions with typed names: prompts" \
    "${banner}Enter filename: Enter output device: " stdout
  expect_file "--partitions with typed names" chain_expected typed.out
}

# A disk's own device: its table as a file's, and a GPT written for 4096-byte sectors.
partitions_device_cases() {
  local loop
  loop=$(losetup -f --show --read-only chain.img 2>losetup_error) ||
    { fail "partitions: losetup failed: $(cat losetup_error)"; return; }
  partition_loops+=("$loop")
  sed "s|of chain.img:|of $loop:|" chain_expected >expected_table
  expect_table "--partitions of a loop device" "$loop"
  run --sectors=p5:2-3 "$loop" loop.lst
  expect_status "--sectors=p5:2-3 of a loop device" 0
  expect_range "--sectors=p5:2-3 of a loop device" chain.img 42 43 loop.lst "$loop"

  # sfdisk on a loop device of 4096-byte sectors writes the GPT in those; read with 512-byte
  # sectors, it is found at byte 4096 and its numbers are converted.
  truncate -s 64M g4k.img
  loop=$(losetup -b 4096 -f --show g4k.img 2>losetup_error) ||
    { fail "partitions: losetup -b 4096 failed: $(cat losetup_error)"; return; }
  partition_loops+=("$loop")
  printf 'label: gpt\nlabel-id: %s\nstart=256, size=1024, type=L, name="big sectors", uuid=%s1\nstart=2048, size=100, type=S, uuid=%s2\n' \
    4C4C4C4C-0000-4000-8000-000000000000 4C4C4C4C-0000-4000-8000-00000000000 \
    4C4C4C4C-0000-4000-8000-00000000000 |
    sfdisk -q --no-reread "$loop" >/dev/null 2>sfdisk_error ||
    { fail "partitions: sfdisk on a 4096-byte loop device: $(cat sfdisk_error)"; return; }
  sync
  losetup -d "$loop"
  partition_loops=("${partition_loops[@]/$loop/}")
  cat >expected_table <<'TABLE'
 Partitions of g4k.img: GPT, protective MBR, written for 4096-byte sectors, disk id 4c4c4c4c-0000-4000-8000-000000000000, 131072 sectors of 512 bytes
   p1  sectors 2049-10240 (801h-2800h)  8192 sectors  LBA 2048-10239  4.0 MiB  Linux filesystem "big sectors"  PARTUUID=4c4c4c4c-0000-4000-8000-000000000001
   free  sectors 10241-16384 (2801h-4000h)  6144 sectors  LBA 10240-16383  3.0 MiB
   p2  sectors 16385-17184 (4001h-4320h)  800 sectors  LBA 16384-17183  400.0 KiB  Linux swap  PARTUUID=4c4c4c4c-0000-4000-8000-000000000002
   free  sectors 17185-131032 (4321h-1ffd8h)  113848 sectors  LBA 17184-131031  55.6 MiB
TABLE
  expect_table "a GPT written for 4096-byte sectors" g4k.img
  dd if="$data_dir/random-5000.bin" of=g4k.img bs=4096 seek=2049 count=1 conv=notrunc status=none
  run --sectors=p2:9-16 g4k.img g4k.lst
  expect_status "--sectors=p2:9-16 of a 4096-byte GPT" 0
  expect_range "--sectors=p2:9-16 of a 4096-byte GPT" g4k.img 16393 16400 g4k.lst g4k.img

  # A disk of 4096-byte sectors holding a GPT written for 512 (odd.img): disk is 4096 there.
  loop=$(losetup -b 4096 -f --show --read-only odd.img 2>losetup_error) ||
    { fail "partitions: losetup -b 4096 failed: $(cat losetup_error)"; return; }
  partition_loops+=("$loop")
  run --sector-size=disk --sectors=p1 "$loop" never.lst
  expect_status "--sector-size=disk --sectors=p1 off a 4096-byte disk's sectors" 1
  expect_text "--sector-size=disk --sectors=p1 off a 4096-byte disk's sectors" \
    "${banner}p1 does not fit --sector-size=4096: it starts or ends inside a sector"$'\n' stdout
  expect_absent "--sector-size=disk --sectors=p1 off a 4096-byte disk's sectors: no output" never.lst
  sed "s|of odd.img:|of $loop:|" odd_expected >expected_table
  run --partitions --sector-size=disk "$loop" table.out
  expect_status "--partitions --sector-size=disk of a 4096-byte disk" 0
  expect_file "--partitions --sector-size=disk of a 4096-byte disk" expected_table table.out
}
