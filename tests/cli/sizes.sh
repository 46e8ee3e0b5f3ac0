# Sourced by tests/cli_test.sh.

# --sector-size: pages, ranges, pipes, squeezing and restoring count in sectors of the size in
# force; disk takes a block device's own. Uses attach and detach_loops from devices.sh.
group_sizes() {
  # Three 64 KiB sectors and 777 bytes: a multiple of no size.
  for _ in $(seq 40); do cat "$data_dir/random-5000.bin"; done | head -c $((3 * 65536 + 777)) >in
  local size
  for size in 512 2048 4096 65536; do
    run --sector-size="$size" in "out$size"
    expect_status "--sector-size=$size" 0
    expect_text "--sector-size=$size: console" "$banner" stdout
    "$reference" in --sector-size "$size" >expected
    expect_file "--sector-size=$size" expected "out$size"
  done
  run --sector-size 4096 in spaced.lst
  expect_file "--sector-size 4096, the value apart" out4096 spaced.lst
  "$reference" in >expected
  expect_file "--sector-size=512 is the default listing" expected out512
  run --sector-size=disk in disk.lst
  expect_status "--sector-size=disk on a file" 0
  expect_file "--sector-size=disk on a file: 512" expected disk.lst

  sizes_refusals
  sizes_ranges_and_pipes
  sizes_squeeze
  sizes_restore
  sizes_iso
  if [ "$(id -u)" != 0 ] || ! command -v losetup >/dev/null || ! command -v sfdisk >/dev/null; then
    skip "sizes: --sector-size=disk on a 4096-byte sector loop device needs root, losetup, sfdisk"
  else
    trap 'detach_loops; rm -rf "$work"' EXIT
    sizes_disk
    detach_loops
    trap 'unmount_faulty; rm -rf "$work"' EXIT
  fi
}

sizes_refusals() {
  # Refused after the banner, before anything is asked, opened or created.
  local bad said
  for bad in 256 1000 131072 0x1000 "" 4k; do
    : >stdin
    run --sector-size="$bad" in never.lst
    expect_status "--sector-size=$bad" 1
    said="Bad sector size $bad"
    [ -n "$bad" ] || said="Bad sector size: empty"
    expect_text "--sector-size=$bad" "${banner}${said}"$'\n' stdout
    expect_absent "--sector-size=$bad" never.lst
  done
  run --restore --sector-size=3 in never.lst
  expect_status "--restore --sector-size=3" 1
  expect_text "--restore --sector-size=3" "${restore_banner}Bad sector size 3"$'\n' stdout
  expect_absent "--restore --sector-size=3" never.lst
  # The one option --restore takes; the others are still refused with it.
  run --restore --sector-size=4096 --squeeze in never.lst
  expect_text "--restore --sector-size=4096 --squeeze" \
    "${restore_banner}--restore cannot be used with --squeeze"$'\n' stdout
  # A range is counted in sectors of the size in force: 48 sectors of 4096 bytes and a short one.
  run --sector-size=4096 --sectors=50 in never.lst
  expect_status "--sector-size=4096 --sectors=50" 1
  expect_text "--sector-size=4096 --sectors=50" \
    "${banner}Sector 50 is past the end of in"$'\n' stdout
  expect_absent "--sector-size=4096 --sectors=50" never.lst
}

sizes_ranges_and_pipes() {
  # --sectors=3-5 at 4096: those sectors' pages, reached by one seek to 8192.
  tail -c +$((2 * 4096 + 1)) in | head -c $((3 * 4096)) >range_bytes
  "$reference" range_bytes --name in --first 3 --sector-size 4096 >expected_range
  run --sector-size=4096 --sectors=3-5 in range.lst
  expect_status "--sector-size=4096 --sectors=3-5" 0
  expect_file "--sector-size=4096 --sectors=3-5" expected_range range.lst
  if command -v strace >/dev/null; then
    local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    strace -o trace -e trace=lseek,read -P in "$tulvo" --sector-size=4096 --sectors=3-5 in \
      range.lst </dev/null >stdout 2>/dev/null
    if grep -q '^lseek([0-9]*, 8192, SEEK_SET)' trace; then pass; else
      fail "--sector-size=4096 --sectors=3-5: no seek to 8192"
    fi
  else
    skip "sizes: strace is not installed, so the seek of a range is not seen"
  fi

  # A pipe gives up to 4096 bytes a read; a short read is a short sector.
  head -c $((4096 * 3 + 3000)) in >piped
  rm -f fifo && mkfifo fifo
  python3 "$support_dir/write_in_pieces.py" piped 4096 100 4096 3000 3900 3996 >fifo &
  local writer=$!
  "$tulvo" --sector-size=4096 fifo pipe.lst </dev/null >stdout 2>stderr
  status=$?
  # A program that never opened the FIFO leaves the writer waiting for a reader.
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  expect_status "--sector-size=4096 from a pipe, short reads" 0
  "$reference" piped --name fifo --sector-size 4096 --lengths 4096,100,4096,3000,3900,3996 \
    >expected_pipe
  expect_file "--sector-size=4096 from a pipe, short reads" expected_pipe pipe.lst
  # A pipe that holds it all: whole 4096-byte sectors, then the short last one.
  head -c 20000 in >filled_bytes
  from_filled_pipe filled_bytes "$tulvo" --sector-size=4096 /dev/stdin filled.lst >stdout
  expect_status "--sector-size=4096 from a filled pipe" 0
  "$reference" filled_bytes --name /dev/stdin --sector-size 4096 >expected_filled
  expect_file "--sector-size=4096 from a filled pipe" expected_filled filled.lst
  # From a pipe, the bytes before the range are read and dropped in the size in force.
  from_filled_pipe filled_bytes "$tulvo" --sector-size=4096 --sectors=4- /dev/stdin tail.lst \
    >stdout
  tail -c +$((3 * 4096 + 1)) filled_bytes >tail_bytes
  "$reference" tail_bytes --name /dev/stdin --sector-size 4096 --first 4 >expected_tail
  expect_file "--sector-size=4096 --sectors=4- from a pipe" expected_tail tail.lst
}

sizes_squeeze() {
  # 1 MiB of zeros is one page of 4096 bytes and one repeat line of 255 sectors.
  head -c $((1024 * 1024)) /dev/zero >zeros
  run --sector-size=4096 --squeeze zeros zeros.lst
  expect_status "--sector-size=4096 --squeeze, zeros" 0
  "$reference" zeros --sector-size 4096 --squeeze >expected_zeros
  expect_file "--sector-size=4096 --squeeze, zeros" expected_zeros zeros.lst
  if grep -aq '^ Sectors 2-256 (2h-100h) are the same as sector 1'$'\r''$' zeros.lst; then pass; else
    fail "--sector-size=4096 --squeeze, zeros: no repeat line for sectors 2-256"
  fi

  # A sparse image: data inside a 4096-byte sector and inside a 64 KiB one, holes around it.
  rm -f sparse.img
  truncate -s $((64 * 1024 * 1024 + 1000)) sparse.img
  head -c 300 in | dd of=sparse.img bs=1 seek=$((4096 * 7 + 512)) conv=notrunc status=none
  head -c 5000 in | dd of=sparse.img bs=1 seek=$((65536 * 500 + 4096)) conv=notrunc status=none
  for size in 4096 65536; do
    run --sector-size="$size" --squeeze sparse.img "sparse$size.lst"
    expect_status "--sector-size=$size --squeeze, sparse" 0
    "$reference" sparse.img --sector-size "$size" --squeeze >expected_sparse
    expect_file "--sector-size=$size --squeeze, sparse" expected_sparse "sparse$size.lst"
  done
}

sizes_restore() {
  local size
  for size in 2048 4096; do
    # A whole listing.
    run --sector-size="$size" in "whole$size.lst"
    run --restore --sector-size="$size" "whole$size.lst" "restored$size"
    expect_status "--restore --sector-size=$size" 0
    # The input is 96 sectors of 2048 bytes and 777 more, or 48 of 4096 and 777.
    expect_text "--restore --sector-size=$size" \
      "${restore_banner}Restored $((size == 2048 ? 97 : 49)) sectors (197385 bytes) into restored$size"$'\n' \
      stdout
    expect_file "--restore --sector-size=$size" in "restored$size"
    # A range patched into an image: sectors 3-4 land at 2 × SIZE.
    head -c $((20 * size)) /dev/zero | tr '\0' '\356' >image
    run --sector-size="$size" --sectors=3-4 in patch.lst
    run --restore --sector-size="$size" patch.lst image
    expect_status "--restore --sector-size=$size, a range" 0
    {
      head -c $((2 * size)) /dev/zero | tr '\0' '\356'
      tail -c +$((2 * size + 1)) in | head -c $((2 * size))
      head -c $((16 * size)) /dev/zero | tr '\0' '\356'
    } >expected_image
    expect_file "--restore --sector-size=$size, a range patched in" expected_image image
    # A squeezed sparse listing comes back as the image, its zeros a hole.
    run --sector-size="$size" --squeeze sparse.img squeezed.lst
    rm -f sparse.out
    run --restore --sector-size="$size" squeezed.lst sparse.out
    expect_status "--restore --sector-size=$size, squeezed sparse" 0
    expect_file "--restore --sector-size=$size, squeezed sparse" sparse.img sparse.out
    if [ "$(du -k sparse.out | cut -f1)" -lt 1024 ]; then pass; else
      fail "--restore --sector-size=$size, squeezed sparse: the zeros were written"
    fi
  done
  # A listing of 4096-byte sectors names its size: restored by it without the option, refused
  # at its first header where another size is given, OUTPUT untouched.
  cp image untouched
  local given
  for given in 512 2048; do
    run --restore --sector-size="$given" whole4096.lst image
    expect_status "--restore of 4096-byte pages at $given" 1
    expect_text "--restore of 4096-byte pages at $given" \
      "${restore_banner}Bad listing whole4096.lst at line 3: listed with --sector-size=4096"$'\n' \
      stdout
    expect_file "--restore of 4096-byte pages at $given: OUTPUT untouched" untouched image
  done
  rm -f restored_plain restored_disk
  run --restore whole4096.lst restored_plain
  expect_status "--restore of 4096-byte pages, no option" 0
  expect_file "--restore of 4096-byte pages, no option" in restored_plain
  # disk on a file has no size of its own to agree with: the listing's is used.
  run --restore --sector-size=disk whole4096.lst restored_disk
  expect_status "--restore --sector-size=disk onto a file" 0
  expect_file "--restore --sector-size=disk onto a file" in restored_disk
}

sizes_iso() {
  if ! command -v genisoimage >/dev/null; then
    skip "sizes: genisoimage is not installed, so no ISO 9660 image is listed"
    return
  fi
  mkdir -p iso_files && cp "$data_dir/DATA.BIN" iso_files/
  genisoimage -quiet -V TULVO -o image.iso iso_files 2>/dev/null
  # The primary volume descriptor is 2 KiB sector 16 (LBA), page 17: 01 "CD001" 01.
  run --sector-size=2048 --sectors=17 image.iso pvd.lst
  expect_status "ISO 9660: --sector-size=2048 --sectors=17" 0
  tail -c +$((16 * 2048 + 1)) image.iso | head -c 2048 >pvd
  "$reference" pvd --name image.iso --first 17 --sector-size 2048 >expected_pvd
  expect_file "ISO 9660: the primary volume descriptor" expected_pvd pvd.lst
  if grep -aq '^   0  \* 01 43 44 30 30 31 01 00-' pvd.lst; then pass; else
    fail "ISO 9660: page 17 does not open with the volume descriptor's 01 CD001 01"
  fi
}

sizes_disk() {
  # An image with a GPT on a loop device of 4096-byte logical sectors: the header is LBA 1, so
  # sector 2 in the disk's own size.
  head -c $((8 * 1024 * 1024)) /dev/zero >gpt.img
  local loop
  attach -b 4096 gpt.img || return
  local device=$loop
  if ! printf 'label: gpt\nlabel-id: %s\nsize=1M, type=L, uuid=%s\n' 51235123-0000-4000-8000-000000000000 \
    51235123-0000-4000-8000-000000000001 | sfdisk -q "$device" >/dev/null 2>&1; then
    fail "sizes: sfdisk could not write a GPT on $device"
    return
  fi
  run --sector-size=disk --sectors=2 "$device" gpt.lst
  expect_status "--sector-size=disk on a 4096-byte sector disk" 0
  dd if="$device" bs=4096 skip=1 count=1 status=none >header
  "$reference" header --name "$device" --first 2 --sector-size 4096 >expected_gpt
  expect_file "--sector-size=disk --sectors=2: the GPT header" expected_gpt gpt.lst
  if grep -aq '^   0  \* 45 46 49 20 50 41 52 54-' gpt.lst; then pass; else
    fail "--sector-size=disk --sectors=2: no EFI PART at the page's start"
  fi
  # The partition table in the disk's own sectors, and a partition's first sector by it: LBA 256.
  run --partitions --sector-size=disk "$device" table.txt
  expect_status "--partitions --sector-size=disk" 0
  {
    printf ' Partitions of %s: GPT, protective MBR, disk id %s, 2048 sectors of 4096 bytes\n' \
      "$device" 51235123-0000-4000-8000-000000000000
    printf '   p1  sectors 257-512 (101h-200h)  256 sectors  LBA 256-511  1.0 MiB  Linux filesystem  %s\n' \
      PARTUUID=51235123-0000-4000-8000-000000000001
    printf '   free  sectors 513-2043 (201h-7fbh)  1531 sectors  LBA 512-2042  6.0 MiB\n'
  } >expected_table
  expect_file "--partitions --sector-size=disk" expected_table table.txt
  run --sector-size=disk --sectors=p1:1 "$device" p1.lst
  expect_status "--sector-size=disk --sectors=p1:1" 0
  dd if="$device" bs=4096 skip=256 count=1 status=none >p1_first
  "$reference" p1_first --name "$device" --first 257 --sector-size 4096 >expected_p1
  expect_file "--sector-size=disk --sectors=p1:1" expected_p1 p1.lst
  # Restored with disk, the page goes back to OUTPUT's own LBA 1.
  dd if="$device" of=saved status=none
  dd if=/dev/zero of="$device" bs=4096 seek=1 count=1 conv=notrunc status=none
  run --restore --sector-size=disk gpt.lst "$device"
  expect_status "--restore --sector-size=disk onto a 4096-byte sector disk" 0
  dd if="$device" of=restored status=none
  expect_file "--restore --sector-size=disk: the header back at LBA 1" saved restored
}
