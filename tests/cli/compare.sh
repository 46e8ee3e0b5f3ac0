# Sourced by tests/cli_test.sh.

# --compare=OTHER: only the sectors of FILE that differ from OTHER's sector of the same number,
# each with its line, then a summary; byte for byte as the reference lister compares. Uses
# plant from find.sh, from_filled_pipe and write_in_pieces from ranges.sh, attach and
# detach_loops from devices.sh.
group_compare() {
  for _ in $(seq 31); do cat "$data_dir/random-5000.bin"; done | head -c $((300 * 512 + 100)) >old
  compare_files
  compare_pipes
  compare_sparse
  compare_sizes
  compare_refusals
  compare_patch
  compare_device
}

# expect_compared CASE OUTPUT STATUS SUMMARY REFERENCE_ARG...: the status, the console (banner
# and SUMMARY, lines joined by |) and the pages the reference lister gives for REFERENCE_ARGs.
expect_compared() {
  local case=$1 output=$2 expected_status=$3 summary=$4
  shift 4
  expect_status "$case" "$expected_status"
  expect_text "$case: console" "${banner}${summary//|/$'\n'}"$'\n' stdout
  "$reference" "$@" >expected_compared || fail "$case: reference lister failed"
  expect_file "$case" expected_compared "$output"
}

compare_files() {
  # Each case: how new is made from old, then the summary.
  local recipe summary expected_status
  while IFS='|' read -r recipe expected_status summary; do
    cp old new
    eval "$recipe"
    run --compare=old new diff.lst
    expect_compared "compare: $recipe" diff.lst "$expected_status" "$summary" new --compare old
  done <<'CASES'
plant new 1000 00|1|1 sector differs
plant new 1000 00; plant new 1001 0102; plant new 1535 ff; plant new 66000 ffff|1|3 sectors differ
plant new $((300 * 512 + 99)) 00|1|1 sector differs
truncate -s $((300 * 512 + 50)) new|1|No sector differs|old goes on past the end of new
truncate -s $((200 * 512)) new|1|No sector differs|old goes on past the end of new
truncate -s $((301 * 512)) new|1|1 sector differs
truncate -s $((303 * 512 + 7)) new|1|4 sectors differ
:|0|No sector differs
CASES
  # The lines themselves: one byte, several, OTHER shorter, OTHER without the sector.
  cp old new && plant new 1000 00 && plant new 2000 0000 && truncate -s $((302 * 512)) new
  run --compare=old new diff.lst
  grep -a 'Differs' diff.lst >lines
  printf ' Differs from old %s\r\n' 'in 1 byte, first at offset 1e8' \
    'in 2 bytes, first at offset 1d0' ', which ends at offset 64 of this sector' \
    ', which ends at offset 0 of this sector' | sed 's/old ,/old,/' >expected_lines
  expect_file "compare: the lines" expected_lines lines

  # Identical inputs: the output is created and empty, status 0; an empty FILE against a longer
  # OTHER differs in no sector, and OTHER goes on past it.
  printf 'left over' >same.lst
  run --compare=old old same.lst
  expect_status "compare identical" 0
  expect_text "compare identical" "${banner}No sector differs"$'\n' stdout
  expect_text "compare identical: the output is emptied" "" same.lst
  : >empty
  run --compare=old empty empty.lst
  expect_status "compare an empty file" 1
  expect_text "compare an empty file" \
    "${banner}No sector differs"$'\n'"old goes on past the end of empty"$'\n' stdout

  # A range compares only the range, with the input's sector numbers.
  cp old new && plant new 1000 00 && plant new 5000 00 && truncate -s $((250 * 512)) new
  local range first
  while IFS='|' read -r range first expected_status summary; do
    run --compare=old --sectors="$range" new range.lst
    tail -c +$(((first - 1) * 512 + 1)) new | head -c $(((${range#*-} - first + 1) * 512)) \
      >range_part
    expect_compared "compare --sectors=$range" range.lst "$expected_status" "$summary" \
      range_part --name new --first "$first" --compare old --other-name old
  done <<'RANGES'
2-10|2|1|2 sectors differ
3-9|3|0|No sector differs
240-260|240|1|No sector differs|old goes on past the end of new
RANGES
}

compare_pipes() {
  # FILE from a pipe: its sectors are the reads, each compared with OTHER's bytes at the same
  # offset; short reads stay short sectors.
  cp old new && plant new 600 00 && plant new 1100 00
  head -c 3000 new >piped
  rm -f compare_fifo && mkfifo compare_fifo
  write_in_pieces compare_fifo piped 512 100 1000 1388 &
  "$tulvo" --compare=old /dev/stdin pipe.lst <compare_fifo >stdout 2>stderr
  status=$?
  wait $!
  # Every read is compared with OTHER's bytes at the stream's own offset, where the restore
  # puts it back, so past the short read only the two changed sectors differ.
  expect_compared "compare from a pipe in pieces" pipe.lst 1 \
    "2 sectors differ|old goes on past the end of /dev/stdin" piped \
    --name /dev/stdin --lengths 512,100,512,488,512,512,364 --compare old
  # So a listing of a pipe in short reads patches OTHER and undoes the patch, byte for byte.
  head -c 2048 old >pipe_old && cp pipe_old pipe_kept && cp pipe_old pipe_new
  plant pipe_new 5 00 && plant pipe_new 600 00
  write_in_pieces compare_fifo pipe_new 512 100 1436 &
  "$tulvo" -q --compare=pipe_old /dev/stdin pipe_d.lst <compare_fifo >stdout 2>stderr
  wait $!
  "$reference" pipe_new --name /dev/stdin --lengths 512,100,1436 --compare pipe_old \
    >expected_compared
  expect_file "compare a pipe in pieces: pages" expected_compared pipe_d.lst
  run -q --restore pipe_d.lst pipe_old
  expect_file "compare a pipe in pieces: restored" pipe_new pipe_old
  run -q --restore --undo pipe_d.lst pipe_old
  expect_status "compare a pipe in pieces: undone" 0
  expect_file "compare a pipe in pieces: undone" pipe_kept pipe_old
  from_filled_pipe piped "$tulvo" --compare=old /dev/stdin pipe.lst >stdout
  expect_compared "compare from a filled pipe" pipe.lst 1 \
    "2 sectors differ|old goes on past the end of /dev/stdin" piped --name /dev/stdin \
    --compare old
}

compare_sparse() {
  # Both sparse, 64 MiB, data far in: only the data is read; the sectors that differ are
  # listed, also where one has data in the other's hole.
  rm -f sparse_a sparse_b && truncate -s $((64 << 20)) sparse_a sparse_b
  plant sparse_a $((100000 * 512)) 0102030405
  plant sparse_b $((100000 * 512)) 0102030405
  plant sparse_b $((100001 * 512 + 3)) 01
  plant sparse_a $((130000 * 512 + 3)) 0a0b
  run --compare=sparse_b sparse_a sparse.lst
  expect_compared "compare both sparse" sparse.lst 1 "2 sectors differ" sparse_a \
    --compare sparse_b
  if command -v strace >/dev/null; then
    local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    strace -o reads -e trace=read,pread64 "$tulvo" --compare=sparse_b sparse_a sparse.lst \
      </dev/null >/dev/null 2>&1
    local read_bytes
    read_bytes=$(bytes_read reads)
    [ "$read_bytes" -lt $((2 << 20)) ] && pass ||
      fail "compare both sparse: $read_bytes bytes read, the shared holes were read"
  fi
  # OTHER shorter than a sparse FILE: the sectors past OTHER's end, in FILE's hole, differ.
  rm -f sparse_c && truncate -s $((1 << 20)) sparse_c
  head -c $((2040 * 512 + 3)) /dev/zero >zeros_c
  run --compare=zeros_c sparse_c sparse_c.lst
  expect_compared "compare a hole past OTHER's end" sparse_c.lst 1 "8 sectors differ" sparse_c \
    --compare zeros_c
}

compare_sizes() {
  # At --sector-size=4096 sectors and offsets within them count in 4096 bytes: a byte changed
  # past the first 512 of sector 2, and an OTHER that ends inside sector 3 of 4 (and so holds
  # nothing of sector 4).
  head -c $((3 * 4096 + 1000)) old >new4k
  plant new4k $((4096 + 1500)) 00
  head -c $((2 * 4096 + 700)) old >old4k
  run --sector-size=4096 --compare=old4k new4k diff4k.lst
  expect_compared "compare --sector-size=4096" diff4k.lst 1 "3 sectors differ" new4k \
    --sector-size 4096 --compare old4k
  grep -a 'Differs' diff4k.lst >lines
  printf ' Differs from old4k %s\r\n' 'in 1 byte, first at offset 5dc' \
    ', which ends at offset 2bc of this sector' ', which ends at offset 0 of this sector' |
    sed 's/old4k ,/old4k,/' >expected_lines
  expect_file "compare --sector-size=4096: the lines" expected_lines lines
}

compare_refusals() {
  # OTHER must be a file or a disk, told before anything is opened for writing.
  mkdir -p folder
  rm -f other_fifo && mkfifo other_fifo
  local other
  for other in /dev/null folder other_fifo; do
    run --compare="$other" old never.lst
    expect_status "compare with $other" 1
    expect_text "compare with $other" \
      "${banner}Can't open $other: only a file or a disk can be compared"$'\n' stdout
  done
  run --compare=missing old never.lst
  expect_status "compare with a missing file" 1
  expect_text "compare with a missing file" "${banner}Can't open missing"$'\n' stdout
  expect_absent "refused OTHERs create nothing" never.lst
  # The listing never goes over OTHER.
  cp old kept
  run --compare=kept old kept
  expect_status "compare: DEVICE is OTHER" 1
  expect_text "compare: DEVICE is OTHER" "${banner}Can't open kept: it is the input file"$'\n' \
    stdout
  expect_file "compare: DEVICE is OTHER: OTHER unchanged" old kept
  run --compare=old --squeeze old never.lst
  expect_status "--compare with --squeeze" 1
  expect_text "--compare with --squeeze" "${banner}--compare cannot be used with --squeeze"$'\n' \
    stdout
  run --restore --compare=old never.lst never.img
  expect_text "--restore with --compare" \
    "${restore_banner}--restore cannot be used with --compare"$'\n' stdout
  expect_absent "refused combinations create nothing" never.lst
  expect_absent "refused combinations create nothing" never.img
}

compare_patch() {
  # The listing of what changed, restored into the old image, makes it the new one: sectors in
  # one run, then sectors apart (each page written at its own place).
  cp old old_image && cp old new_image
  plant new_image 2000 00112233
  plant new_image 2100 44
  plant new_image 3000 55
  run --compare=old_image new_image patch.lst
  expect_status "patch: the listing" 1
  expect_text "patch: the listing" "${banner}3 sectors differ"$'\n' stdout
  run --restore patch.lst old_image
  expect_status "patch: restored" 0
  expect_file "patch: old equals new" new_image old_image

  # Sectors apart, a short last sector changed, and new longer than old.
  cp old old_image && cp old new_image
  plant new_image 600 01
  plant new_image 60000 0203
  plant new_image $((300 * 512 + 99)) 04
  printf 'more' >>new_image
  run --compare=old_image new_image patch.lst
  expect_status "patch apart: the listing" 1
  expect_text "patch apart: the listing" "${banner}3 sectors differ"$'\n' stdout
  run --restore patch.lst old_image
  expect_status "patch apart: restored" 0
  expect_file "patch apart: old equals new" new_image old_image
}

compare_device() {
  # A block device against a copy of its image file.
  if [ "$(id -u)" != 0 ] || ! command -v losetup >/dev/null; then
    skip "compare: a block device (needs root and losetup)"
    return
  fi
  head -c $((256 * 512)) old >disk.img
  cp disk.img disk_copy
  plant disk_copy 70000 ff
  local loop
  trap 'detach_loops; unmount_faulty; rm -rf "$work"' EXIT
  attach disk.img || return
  run --compare=disk_copy "$loop" device.lst
  expect_compared "compare a block device with a file" device.lst 1 "1 sector differs" disk.img \
    --name "$loop" --compare disk_copy
  run --compare="$loop" disk_copy device2.lst
  expect_compared "compare a file with a block device" device2.lst 1 "1 sector differs" \
    disk_copy --compare disk.img --other-name "$loop"
  detach_loops
  trap 'unmount_faulty; rm -rf "$work"' EXIT
}
