# Sourced by tests/cli_test.sh.

# A listing of sectors other than 512 bytes names their size in every page header, and
# --restore places the pages by it: no option is needed, a size given must agree, and a listing
# whose headers name none (a 512-byte one, or one made before they did) is placed at a larger
# size only where a page of it is longer than 512 bytes. Uses attach and detach_loops from
# devices.sh.
group_listed_sizes() {
  # Two sectors of 4096 bytes and a short third of 100.
  for _ in $(seq 3); do cat "$data_dir/random-5000.bin"; done | head -c $((2 * 4096 + 100)) >img
  head -c 16384 /dev/zero | tr '\0' '\356' >target
  listed_short_page
  listed_old_form
  listed_size_changes
  listed_page_kinds
  listed_keep_going
  if [ "$(id -u)" != 0 ] || ! command -v losetup >/dev/null; then
    skip "listed_sizes: --sector-size=disk onto loop devices needs root and losetup"
  else
    trap 'detach_loops; unmount_faulty; rm -rf "$work"' EXIT
    listed_onto_disks
    detach_loops
    trap 'unmount_faulty; rm -rf "$work"' EXIT
  fi
}

# A header as the program writes it, with the name padded to 32 columns.
header_of() {
  printf ' File: %-32s  Sector: %4d (%xh)  Length: %3d (%xh)%s\r\n' "$1" "$2" "$2" "$3" "$3" "$4"
}

# expect_refused_restore CASE LISTING MESSAGE [OPTION]: the restore of LISTING onto target is
# refused with MESSAGE, and target is unchanged.
expect_refused_restore() {
  cp target untouched
  # shellcheck disable=SC2086
  run --restore ${4:-} "$2" target
  expect_status "$1" 1
  expect_text "$1" "${restore_banner}Bad listing $2 at line $3"$'\n' stdout
  expect_file "$1: OUTPUT untouched" untouched target
}

# expect_patched CASE AT COUNT FILE: target holds FILE's bytes AT..AT+COUNT-1 at AT, and its
# own bytes elsewhere; target goes back to what it was.
expect_patched() {
  cp untouched expected_target
  dd if="$4" of=expected_target bs=1 skip="$2" seek="$2" count="$3" conv=notrunc status=none
  expect_file "$1" expected_target target
  cp untouched target
}

listed_short_page() {
  run --sector-size=4096 --sectors=3 img last.lst
  expect_status "a short 4096-byte page" 0
  tail -c 100 img >tail_bytes
  "$reference" tail_bytes --name img --first 3 --sector-size 4096 >expected_last
  expect_file "a short 4096-byte page" expected_last last.lst
  header_of img 3 100 "  Sector size: 4096 (1000h)" >expected_header
  sed -n 3p last.lst >header
  expect_file "a short 4096-byte page: its header" expected_header header
  # The 512-byte listing of the same sector keeps the header it always had.
  run --sectors=17 img page17.lst
  header_of img 17 100 "" >expected_header
  sed -n 3p page17.lst >header
  expect_file "a short 512-byte page: its header" expected_header header

  cp target untouched
  run --restore last.lst target
  expect_status "a short 4096-byte page restored, no option" 0
  expect_patched "a short 4096-byte page restored, no option: at byte 8192" 8192 100 img
  cat last.lst | "$tulvo" --restore /dev/stdin target >stdout 2>stderr
  status=$?
  expect_status "a short 4096-byte page restored from a pipe" 0
  expect_patched "a short 4096-byte page restored from a pipe: at byte 8192" 8192 100 img
  run --restore --sector-size=4096 last.lst target
  expect_status "a short 4096-byte page restored, 4096 given" 0
  expect_patched "a short 4096-byte page restored, 4096 given" 8192 100 img
  local given
  for given in 512 2048 65536; do
    expect_refused_restore "a short 4096-byte page restored, $given given" last.lst \
      "3: listed with --sector-size=4096" "--sector-size=$given"
  done
}

listed_old_form() {
  # The same pages with the size taken off their headers, as listings made before they named it.
  sed 's/  Sector size: 4096 (1000h)\r$/\r/' last.lst >old_last.lst
  expect_refused_restore "an old short page, 4096 given" old_last.lst \
    "3: listed with --sector-size=512" --sector-size=4096
  cat old_last.lst | "$tulvo" --restore --sector-size=4096 /dev/stdin target >stdout 2>stderr
  status=$?
  expect_status "an old short page from a pipe, 4096 given" 1
  expect_text "an old short page from a pipe, 4096 given" \
    "${restore_banner}Bad listing /dev/stdin at line 3: listed with --sector-size=512"$'\n' stdout
  expect_file "an old short page from a pipe, 4096 given: OUTPUT untouched" untouched target
  # Without the option it is a 512-byte listing: its page 3 is bytes 1024 on.
  { head -c 1024 /dev/zero && cat tail_bytes; } >tail_bytes_at_1024
  run --restore old_last.lst target
  expect_status "an old short page, no option" 0
  expect_patched "an old short page, no option: a 512-byte page 3" 1024 100 tail_bytes_at_1024
  run --sector-size=4096 img whole.lst
  sed 's/  Sector size: 4096 (1000h)\r$/\r/' whole.lst >old_whole.lst
  expect_refused_restore "old 4096-byte pages, no option" old_whole.lst \
    "3: length out of range for --sector-size=512; try --sector-size=4096"
  expect_refused_restore "old 4096-byte pages, 1024 given" old_whole.lst \
    "3: length out of range for --sector-size=1024; try --sector-size=4096" --sector-size=1024
  # A short page longer than 512 does not tell its size: no size is offered for it.
  cat "$data_dir/random-5000.bin" "$data_dir/random-5000.bin" >short_img
  run --sector-size=4096 --sectors=3 short_img short3.lst
  sed 's/  Sector size: 4096 (1000h)\r$/\r/' short3.lst >old_short3.lst
  expect_refused_restore "an old 1808-byte page, no option" old_short3.lst \
    "3: length out of range for --sector-size=512"
  rm -f old_restored
  run --restore --sector-size=4096 old_whole.lst old_restored
  expect_status "old 4096-byte pages, 4096 given" 0
  expect_file "old 4096-byte pages, 4096 given" img old_restored
}

listed_size_changes() {
  run --sector-size=4096 --sectors=1 img first.lst
  run --sector-size=2048 --sectors=3 img second.lst
  cat first.lst second.lst >mixed.lst
  expect_refused_restore "a size that changes" mixed.lst \
    "$(($(tr -cd '\n' <first.lst | wc -c) + 3)): sector size changes"
  cat first.lst page17.lst >mixed_none.lst
  expect_refused_restore "a size, then none" mixed_none.lst \
    "$(($(tr -cd '\n' <first.lst | wc -c) + 3)): sector size changes"
}

listed_page_kinds() {
  # Eight sectors of 4096 bytes; deadbeef in sector 6.
  for _ in $(seq 7); do cat "$data_dir/random-5000.bin"; done | head -c $((8 * 4096)) >big
  printf '\336\255\276\357' | dd of=big bs=1 seek=$((5 * 4096 + 10)) conv=notrunc status=none
  run --sector-size=4096 --find=deadbeef big found.lst
  expect_status "--find at 4096" 0
  "$reference" big --sector-size 4096 --find deadbeef >expected_found
  expect_file "--find at 4096" expected_found found.lst
  head -c $((8 * 4096)) /dev/zero >found_out
  cp found_out untouched
  run --restore found.lst found_out
  expect_status "--find at 4096, restored" 0
  cp found_out target
  expect_patched "--find at 4096, restored: sector 6 in place" $((5 * 4096)) 4096 big

  cp big other
  printf 'changed' | dd of=other bs=1 seek=$((1 * 4096 + 7)) conv=notrunc status=none
  printf 'changed' | dd of=other bs=1 seek=$((6 * 4096 + 4000)) conv=notrunc status=none
  run --sector-size=4096 --compare=other big differs.lst
  "$reference" big --sector-size 4096 --compare other >expected_differs
  expect_file "--compare at 4096" expected_differs differs.lst
  run --restore differs.lst other
  expect_status "--compare at 4096, restored onto OTHER" 0
  expect_file "--compare at 4096, restored onto OTHER" big other

  head -c $((64 * 4096)) /dev/zero >sparse
  dd if=big of=sparse bs=4096 count=1 seek=40 conv=notrunc status=none
  run --sector-size=4096 --squeeze sparse squeezed.lst
  "$reference" sparse --sector-size 4096 --squeeze >expected_squeezed
  expect_file "--squeeze at 4096" expected_squeezed squeezed.lst
  rm -f sparse_out
  run --restore squeezed.lst sparse_out
  expect_status "--squeeze at 4096, restored" 0
  expect_file "--squeeze at 4096, restored" sparse sparse_out
}

listed_keep_going() {
  local missing
  missing=$(faulty_media_missing)
  if [ -n "$missing" ]; then
    skip "listed_sizes: --keep-going at 4096 needs failing media: $missing"
    return
  fi
  mkdir -p served
  cp big served/kimg
  echo "read $((2 * 4096)) $((3 * 4096))" >served/.kimg.faults
  if ! mount_faulty served media; then
    fail "listed_sizes: the FUSE fixture could not be mounted"
    return
  fi
  run --sector-size=4096 --keep-going media/kimg kept.lst
  expect_status "--keep-going at 4096" 1
  "$reference" big --name media/kimg --sector-size 4096 --unreadable 3 >expected_kept
  expect_file "--keep-going at 4096" expected_kept kept.lst
  head -c $((8 * 4096)) /dev/zero | tr '\0' '\356' >kept_out
  run --restore kept.lst kept_out
  expect_status "--keep-going at 4096, restored" 0
  cp big expected_kept_out
  head -c 4096 /dev/zero | tr '\0' '\356' |
    dd of=expected_kept_out bs=4096 seek=2 conv=notrunc status=none
  expect_file "--keep-going at 4096, restored: sector 3 left as it was" expected_kept_out kept_out
  unmount_faulty
}

listed_onto_disks() {
  # --sector-size=disk asks for the disk's own size: the listing must have it.
  head -c $((64 * 1024)) /dev/zero >disk4096.img
  head -c $((64 * 1024)) /dev/zero >disk512.img
  local loop
  attach -b 4096 disk4096.img || return
  local large=$loop
  attach disk512.img || return
  local small=$loop
  run --restore --sector-size=disk last.lst "$large"
  expect_status "--sector-size=disk, a 4096-byte listing onto a 4096-byte disk" 0
  dd if="$large" of=large_bytes status=none
  head -c $((64 * 1024)) /dev/zero >untouched
  cp large_bytes target
  expect_patched "--sector-size=disk onto a 4096-byte disk: at byte 8192" 8192 100 img
  run --restore --sector-size=disk last.lst "$small"
  expect_status "--sector-size=disk, a 4096-byte listing onto a 512-byte disk" 1
  expect_text "--sector-size=disk, a 4096-byte listing onto a 512-byte disk" \
    "${restore_banner}Bad listing last.lst at line 3: listed with --sector-size=4096"$'\n' stdout
  run --sectors=3 img page3.lst
  run --restore --sector-size=disk page3.lst "$large"
  expect_status "--sector-size=disk, a 512-byte listing onto a 4096-byte disk" 1
  expect_text "--sector-size=disk, a 512-byte listing onto a 4096-byte disk" \
    "${restore_banner}Bad listing page3.lst at line 3: listed with --sector-size=512"$'\n' stdout
  dd if="$large" of=large_after status=none
  expect_file "--sector-size=disk, refused: the disk unchanged" large_bytes large_after
}
