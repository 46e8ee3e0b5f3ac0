# Sourced by tests/cli_test.sh.

# Loop devices attached by this group, detached however the suite ends.
device_loops=()
detach_loops() {
  local loop
  for loop in "${device_loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
  device_loops=()
}

# attach FILE [OPTION]: a new loop device backed by FILE, in $loop.
attach() {
  loop=$(losetup -f --show "$@" 2>losetup_error) || {
    fail "devices: losetup $* failed: $(cat losetup_error)"
    return 1
  }
  device_loops+=("$loop")
}

# expect_refused CASE INPUT OUTPUT SAVED STORAGE: OUTPUT is refused as the input file, and
# STORAGE (the device or file written over) still holds SAVED's bytes.
expect_refused() {
  run "$2" "$3"
  expect_status "$1" 1
  expect_text "$1" "${banner}Can't open $3: it is the input file"$'\n' stdout
  expect_file "$1: $5 unchanged" "$4" "$5"
}

# Block devices: read in large blocks and measured by the device, never written over.
group_devices() {
  if [ "$(id -u)" != 0 ]; then
    fail "devices: not run as root, so no loop device can be set up"
    return
  fi
  if ! command -v losetup >/dev/null; then
    fail "devices: losetup is not installed (util-linux)"
    return
  fi
  trap 'detach_loops; rm -rf "$work"' EXIT
  devices_cases
  detach_loops
  trap 'rm -rf "$work"' EXIT
}

devices_cases() {
  # 2 MiB and 8 sectors, the size a loop device takes whole.
  local sectors=4104
  for _ in $(seq 421); do cat "$data_dir/random-5000.bin"; done | head -c $((sectors * 512)) >image
  cp image saved
  local loop
  attach image || return
  local device=$loop

  run "$device" whole.lst
  expect_status "the whole loop device" 0
  expect_listing "the whole loop device" image whole.lst "$device"
  expect_file "the whole loop device: device unchanged" saved "$device"

  run --sectors=2048-2050 "$device" part.lst
  expect_status "loop device, --sectors=2048-2050" 0
  expect_range "loop device, --sectors=2048-2050" image 2048 2050 part.lst "$device"
  run --sectors=$sectors- "$device" last.lst
  expect_status "loop device, its last sector" 0
  expect_range "loop device, its last sector" image $sectors $sectors last.lst "$device"

  # The device's own size: past it, nothing is opened.
  run --sectors=$((sectors + 1)) "$device" never.lst
  expect_status "loop device, past the end" 1
  expect_text "loop device, past the end" \
    "${banner}Sector $((sectors + 1)) is past the end of $device"$'\n' stdout
  expect_absent "loop device, past the end: no output" never.lst

  # Standard input on the device, moved on by another reader: listed and measured from there.
  tail -c +1001 image >after1000
  { dd bs=1000 count=1 of=/dev/null status=none && "$tulvo" /dev/stdin moved.lst; } \
    <"$device" >stdout
  status=$?
  expect_status "loop device as standard input, 1000 bytes in" 0
  expect_listing "loop device as standard input, 1000 bytes in" after1000 moved.lst /dev/stdin
  { dd bs=1000 count=1 of=/dev/null status=none && "$tulvo" --sectors=$sectors /dev/stdin gone.lst; } \
    <"$device" >stdout
  status=$?
  expect_status "loop device as standard input, 1000 bytes in, its last sector gone" 1
  expect_text "loop device as standard input, 1000 bytes in, its last sector gone" \
    "${banner}Sector $sectors is past the end of /dev/stdin"$'\n' stdout
  expect_absent "loop device as standard input, its last sector gone: no output" gone.lst

  # Large blocks, as from a file, not a read per sector.
  if command -v strace >/dev/null; then
    count_device_reads "$device" $sectors
  else
    fail "strace is not installed: the reads of a block device are not counted"
  fi

  # Every way the output can be the storage the input reads.
  local number
  number=$(stat -L -c '%t:%T' "$device")
  number=$((16#${number%:*})):$((16#${number#*:}))
  mknod device_copy b "${number%:*}" "${number#*:}"
  expect_refused "loop device onto itself" "$device" "$device" saved "$device"
  expect_refused "loop device onto another node of it" "$device" device_copy saved "$device"
  if [ -e "/dev/block/$number" ]; then
    expect_refused "loop device onto /dev/block/$number" "$device" "/dev/block/$number" saved \
      "$device"
  fi
  expect_refused "loop device onto its file" "$device" image saved image
  expect_refused "file onto its loop device" image "$device" saved "$device"
  attach image || return
  local second=$loop
  expect_refused "loop device onto a second loop device of its file" "$device" "$second" saved \
    "$device"
  expect_refused "second loop device of a file onto the first" "$second" "$device" saved "$device"

  block_device_cases "$device"
  partition_cases
  stacked_cases
}

# A listing never goes onto a disk (a forgotten --restore would bury it under text); --restore
# still writes one.
block_device_cases() {
  local device=$1 message
  message="Can't open $device: it is a block device; --restore writes bytes to a disk"
  head -c 512 "$data_dir/random-5000.bin" >sector1
  "$reference" sector1 >s1.lst
  run s1.lst "$device"
  expect_status "a listing onto a loop device" 1
  expect_text "a listing onto a loop device" "${banner}${message}"$'\n' stdout
  expect_file "a listing onto a loop device: device unchanged" saved "$device"
  printf 's1.lst\n%s\n' "$device" >stdin
  run
  expect_status "a listing onto a typed loop device" 1
  expect_text "a listing onto a typed loop device" \
    "${banner}Enter filename: Enter output device: ${message}"$'\n' stdout
  expect_file "a listing onto a typed loop device: device unchanged" saved "$device"
  if command -v python3 >/dev/null; then
    on_terminal err "$tulvo" s1.lst "$device"
    expect_text "a listing onto a loop device: the cause line" \
      "tulvo: $device: it is a block device; --restore writes bytes to a disk"$'\n' terminal
  fi
  # Standard output on the disk is refused too, and the console's text goes to standard error
  # instead: nothing lands on the disk.
  local name
  for name in - /dev/stdout; do
    "$tulvo" s1.lst "$name" </dev/null 1<>"$device" 2>stderr
    status=$?
    expect_status "a listing onto standard output on a loop device, $name" 1
    expect_text "a listing onto standard output on a loop device, $name" \
      "${banner}Can't open $name: it is a block device; --restore writes bytes to a disk"$'\n'"tulvo: $name: it is a block device; --restore writes bytes to a disk"$'\n' \
      stderr
    expect_file "a listing onto standard output on a loop device, $name: device unchanged" saved \
      "$device"
  done
  # --restore onto standard output on the disk: each sector goes to its own place, as onto the
  # disk by name, with no banner before it.
  head -c 1024 "$data_dir/random-5000.bin" >two_sectors
  "$tulvo" --sectors=2 two_sectors s2.lst </dev/null >/dev/null
  for name in - /dev/stdout; do
    "$tulvo" --restore s2.lst "$name" </dev/null 1<>"$device" 2>stderr
    status=$?
    expect_status "--restore onto standard output on a loop device, $name" 0
    expect_text "--restore onto standard output on a loop device, $name" \
      "${restore_banner}Restored 1 sector (512 bytes) into $name"$'\n' stderr
    { head -c 512 saved; tail -c 512 two_sectors; tail -c +1025 saved; } >expected_device
    expect_file "--restore onto standard output on a loop device, $name" expected_device "$device"
    dd if=saved of="$device" bs=512 count=2 conv=notrunc status=none
  done

  run --restore s1.lst "$device"
  expect_status "--restore onto a loop device" 0
  { cat sector1; tail -c +513 saved; } >expected_device
  expect_file "--restore onto a loop device" expected_device "$device"
  dd if=saved of="$device" bs=512 count=1 conv=notrunc status=none
  expect_file "the loop device is back as it was" saved "$device"
}

count_device_reads() {
  # LeakSanitizer cannot run under ptrace.
  local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  strace -o trace -e trace=read -P "$1" "$tulvo" "$1" /dev/null </dev/null >/dev/null 2>&1
  local reads
  reads=$(grep -c '^read(' trace)
  [ "$reads" -lt 100 ] && pass || fail "loop device of $2 sectors read in $reads reads, expected large blocks"
}

# A disk with two partitions, as sysfs shows them: a partition and its disk overlap, two
# partitions of one disk do not.
partition_cases() {
  truncate -s 512K disk
  dd if="$data_dir/random-5000.bin" of=disk bs=512 seek=64 conv=notrunc status=none
  # The partition table: 16 sectors at 64 and 512 sectors at 128.
  python3 - disk <<'PYTHON'
import struct, sys
def entry(start, count):
    return bytes([0, 0xFE, 0xFF, 0xFF, 0x83, 0xFE, 0xFF, 0xFF]) + struct.pack("<II", start, count)
with open(sys.argv[1], "r+b") as disk:
    disk.seek(446)
    disk.write(entry(64, 16) + entry(128, 512) + bytes(32) + b"\x55\xaa")
PYTHON
  cp disk disk_saved
  local loop
  attach -P disk || return
  local disk_device=$loop name=${loop##*/}
  # The kernel may not read the table itself (no such partition support built in); partx
  # reads it and hands the kernel the partitions.
  [ -e "/sys/block/$name/${name}p1" ] || partx -a "$disk_device" 2>/dev/null
  if [ ! -e "/sys/block/$name/${name}p2" ]; then
    skip "devices: the partition cases (no partitions show under /sys/block/$name," \
      "even after losetup -P and partx -a)"
    return
  fi
  # Nodes of our own, from sysfs, in case /dev has none for them.
  local part number
  for part in 1 2; do
    number=$(cat "/sys/block/$name/${name}p$part/dev")
    mknod "part$part" b "${number%:*}" "${number#*:}"
  done
  expect_refused "partition onto its disk" part1 "$disk_device" disk_saved "$disk_device"
  expect_refused "disk onto its partition" "$disk_device" part1 disk_saved "$disk_device"
  expect_refused "file onto a partition of its loop device" disk part2 disk_saved disk

  # A listing never goes onto a disk, even one that is not the input's.
  run part1 part2
  expect_status "partition onto another partition of its disk" 1
  expect_text "partition onto another partition of its disk" \
    "${banner}Can't open part2: it is a block device; --restore writes bytes to a disk"$'\n' stdout
  expect_file "partition onto another partition: disk unchanged" disk_saved "$disk_device"
}

# Loop devices stacked on loop devices and on a partition: the refusal follows each stack to
# its end, from either side, and two partitions of one disk stay apart however deep a stack
# over one of them goes.
stacked_cases() {
  local loop
  for _ in $(seq 60); do cat "$data_dir/random-5000.bin"; done | head -c $((512 * 512)) >stacked
  cp stacked stacked_saved
  attach stacked || return
  local la=$loop
  attach "$la" || return
  local lb=$loop
  expect_refused "file onto a loop device of its loop device" stacked "$lb" stacked_saved stacked
  expect_refused "loop device of a loop device onto the file" "$lb" stacked stacked_saved stacked
  expect_refused "loop device onto a loop device over it" "$la" "$lb" stacked_saved stacked
  expect_refused "loop device onto the loop device beneath it" "$lb" "$la" stacked_saved stacked
  run "$lb" stacked.lst
  expect_status "loop device of a loop device onto another file" 0
  expect_listing "loop device of a loop device onto another file" stacked stacked.lst "$lb"

  if ! command -v sfdisk >/dev/null; then
    fail "devices: sfdisk is not installed (fdisk): the stacks over a partition are not tested"
    return
  fi
  # Two partitions: 256 sectors at 64 and 512 sectors at 512.
  for _ in $(seq 220); do cat "$data_dir/random-5000.bin"; done | head -c $((2048 * 512)) >pdisk
  printf 'label: dos\nstart=64, size=256, type=83\nstart=512, size=512, type=83\n' |
    sfdisk -q pdisk >/dev/null 2>sfdisk_error || {
    fail "devices: sfdisk failed: $(cat sfdisk_error)"
    return
  }
  cp pdisk pdisk_saved
  attach -P pdisk || return
  local lp=$loop name=${loop##*/}
  [ -e "/sys/block/$name/${name}p1" ] || partx -a "$lp" 2>/dev/null
  if [ ! -e "/sys/block/$name/${name}p2" ]; then
    skip "devices: the stacks over a partition (no partitions show under /sys/block/$name)"
    return
  fi
  local part number
  for part in 1 2; do
    number=$(cat "/sys/block/$name/${name}p$part/dev")
    mknod "stacked_part$part" b "${number%:*}" "${number#*:}"
  done
  attach "$PWD/stacked_part1" || return
  local lq=$loop
  attach "$lq" || return
  local lr=$loop
  local pair
  for pair in "pdisk $lq" "$lq pdisk" "$lp $lq" "$lq $lp" "stacked_part1 $lq" "$lq stacked_part1" \
    "pdisk $lr" "$lr $lp" "stacked_part1 $lr" "$lq $lr"; do
    # shellcheck disable=SC2086
    expect_refused "stacked over a partition: $pair" $pair pdisk_saved pdisk
  done

  # The other partition of the same disk is other storage, however deep the stack: a listing
  # is refused there only because it is a disk, not as the input's own storage.
  run --sectors=1-40 "$lr" stacked_part2
  expect_status "loop over a partition onto the disk's other partition" 1
  expect_text "loop over a partition onto the disk's other partition" \
    "${banner}Can't open stacked_part2: it is a block device; --restore writes bytes to a disk"$'\n' stdout
  cmp -s pdisk pdisk_saved && pass ||
    fail "loop over a partition onto the other partition: the disk before it changed"
}
