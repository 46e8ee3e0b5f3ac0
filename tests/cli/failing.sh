# Sourced by tests/cli_test.sh.

# Failing media: a file on the FUSE fixture whose chosen sectors fail to read, and loop devices
# over it, as a disk with bad sectors. Every sector that reads is listed; with --keep-going the
# ones that do not get a page that says so. Uses attach and detach_loops from devices.sh.
group_failing() {
  local missing
  missing=$(faulty_media_missing)
  if [ -n "$missing" ]; then
    skip "failing: $missing"
    return
  fi
  # Loop devices hold the FUSE file open: they go before it is unmounted.
  trap 'detach_loops; unmount_faulty; rm -rf "$work"' EXIT
  mkdir served
  if mount_faulty served media; then
    failing_cases
  else
    fail "failing: the FUSE fixture could not be mounted"
  fi
  detach_loops
  unmount_faulty
  trap 'unmount_faulty; rm -rf "$work"' EXIT
}

# bad_sectors NAME SECTOR[-LAST]...: reads of those sectors of served/NAME (numbered from 1, as
# the pages are) fail with EIO; none without a SECTOR.
bad_sectors() {
  local name=$1 span first last
  shift
  : >"served/.$name.faults"
  for span in "$@"; do
    first=${span%-*} last=${span#*-}
    echo "read $(((first - 1) * 512)) $((last * 512))" >>"served/.$name.faults"
  done
}

# expect_pages_before CASE SECTOR OUTPUT NAME: OUTPUT holds the pages of img's sectors before
# SECTOR, headed NAME.
expect_pages_before() {
  head -c $((($2 - 1) * 512)) img >before_bytes
  "$reference" before_bytes --name "$4" >expected_before
  expect_file "$1" expected_before "$3"
}

failing_cases() {
  # 300 sectors and a short one of 100 bytes: blocks of 128 sectors start at 1, 129 and 257.
  for _ in $(seq 31); do cat "$data_dir/random-5000.bin"; done | head -c $((300 * 512 + 100)) \
    >served/img
  cp served/img img
  local input=media/img

  # Without --keep-going: the pages of every sector before the bad one, whatever its place in
  # its block, then the read error.
  local bad
  for bad in 5 129 256 301; do
    bad_sectors img "$bad"
    run "$input" out.lst
    expect_status "bad sector $bad" 1
    expect_text "bad sector $bad" "${banner}Read error on $input"$'\n' stdout
    expect_pages_before "bad sector $bad: the sectors before it" "$bad" out.lst "$input"
  done
  bad_sectors img 10-12 14 200
  run "$input" out.lst
  expect_status "bad sectors 10-12, 14, 200" 1
  expect_pages_before "bad sectors 10-12, 14, 200" 10 out.lst "$input"

  # --keep-going: one page per run of bad sectors; the short last sector has a page of its own
  # even right after a bad one; a run goes on across a block's end.
  local bads runs message
  while IFS='|' read -r bads runs message; do
    # shellcheck disable=SC2086
    bad_sectors img $bads
    run --keep-going "$input" kept.lst
    expect_status "--keep-going, bad $bads" 1
    expect_text "--keep-going, bad $bads" "${banner}Read error on $input: $message"$'\n' stdout
    # shellcheck disable=SC2086
    "$reference" img --name "$input" ${runs//u/--unreadable } >expected_kept
    expect_file "--keep-going, bad $bads" expected_kept kept.lst
  done <<'CASES'
5|u5|1 sector could not be read
1|u1|1 sector could not be read
10-12 14 200|u10-12 u14 u200|5 sectors could not be read
127-130|u127-130|4 sectors could not be read
299-301|u299-300 u301|3 sectors could not be read
1-301|u1-300 u301|301 sectors could not be read
CASES
  # A write error ends the listing; what --keep-going passed over until then is still said.
  bad_sectors img 5
  run --keep-going "$input" /dev/full
  expect_status "--keep-going onto /dev/full" 1
  expect_text "--keep-going onto /dev/full" \
    "${banner}Read error on $input: 1 sector could not be read"$'\n'"Write error on /dev/full"$'\n' \
    stdout

  # On a terminal's standard error, each message is followed by its cause.
  bad_sectors img 5
  on_terminal err "$tulvo" "$input" cause.lst
  expect_text "bad sector 5: the cause line" "tulvo: $input: Input/output error"$'\n' terminal
  on_terminal err "$tulvo" --keep-going "$input" cause.lst
  expect_status "--keep-going: the cause line" 1
  expect_text "--keep-going: the cause line" \
    "${banner}Read error on $input: 1 sector could not be read"$'\n' stdout
  expect_text "--keep-going: the cause line" "tulvo: $input: Input/output error"$'\n' terminal

  bad_sectors img
  run --keep-going "$input" kept.lst
  expect_status "--keep-going, no bad sector" 0
  expect_text "--keep-going, no bad sector" "$banner" stdout
  expect_listing "--keep-going, no bad sector" img kept.lst "$input"

  # --sectors: only the range is read and listed.
  bad_sectors img 5 9
  local range
  while IFS='|' read -r range runs message; do
    run --keep-going --sectors="$range" "$input" range.lst
    expect_status "--keep-going --sectors=$range" 1
    expect_text "--keep-going --sectors=$range" "${banner}Read error on $input: $message"$'\n' \
      stdout
    tail -c +$(((${range%-*} - 1) * 512 + 1)) img | head -c $(((${range#*-} - ${range%-*} + 1) * 512)) \
      >range_bytes
    # shellcheck disable=SC2086
    "$reference" range_bytes --name "$input" --first "${range%-*}" ${runs//u/--unreadable } \
      >expected_range
    expect_file "--keep-going --sectors=$range" expected_range range.lst
  done <<'RANGES'
3-8|u5|1 sector could not be read
5-6|u5|1 sector could not be read
4-9|u5 u9|2 sectors could not be read
RANGES
  # A file as standard input: its sectors read again one at a time leave the shared offset
  # where the range ends, for the next reader (who finds no bad sector).
  {
    "$tulvo" --keep-going --sectors=4-9 /dev/stdin part.lst >stdout 2>stderr
    bad_sectors img
    cat >rest
  } <"$input"
  tail -c +$((9 * 512 + 1)) img >expected_rest
  expect_file "a file as standard input, --keep-going --sectors=4-9: the rest" expected_rest rest
  bad_sectors img 5 9

  failing_squeeze_cases
  failing_filter_cases
  failing_loop_cases
  failing_pipe_case
  failing_listing_case
  if command -v strace >/dev/null; then
    failing_strace_cases
  else
    fail "strace is not installed: a block that fails while its sectors read is not tested"
  fi
}

failing_squeeze_cases() {
  # An unreadable page is never part of a run of repeats, and the sector after it starts
  # afresh: A A [A] A A B [B] B Z Z, then the short tail.
  head -c 512 "$data_dir/random-5000.bin" >A
  head -c 1024 "$data_dir/random-5000.bin" | tail -c 512 >B
  head -c 512 /dev/zero >Z
  { cat A A A A A B B B Z Z && head -c 100 B; } >served/rep
  cp served/rep rep
  bad_sectors rep 3 7 9-10
  run --keep-going --squeeze media/rep rep.lst
  expect_status "--keep-going --squeeze" 1
  expect_text "--keep-going --squeeze" \
    "${banner}Read error on media/rep: 4 sectors could not be read"$'\n' stdout
  "$reference" rep --name media/rep --squeeze --unreadable 3 --unreadable 7 --unreadable 9-10 \
    >expected_rep
  expect_file "--keep-going --squeeze" expected_rep rep.lst
  # The same listing built by hand, for the lines themselves.
  head -c 100 B >B100
  {
    "$reference" A --name media/rep | head -c -1
    printf '\n Sector 2 (2h) is the same as sector 1\r\n\f'
    rep_header 3
    printf '\n Sector 3 (3h) could not be read: Input/output error\r\n\f'
    "$reference" A --name media/rep --first 4 | head -c -1
    printf '\n Sector 5 (5h) is the same as sector 4\r\n\f'
    "$reference" B --name media/rep --first 6
    rep_header 7
    printf '\n Sector 7 (7h) could not be read: Input/output error\r\n\f'
    "$reference" B --name media/rep --first 8
    rep_header 9
    printf '\n Sectors 9-10 (9h-ah) could not be read: Input/output error\r\n\f'
    "$reference" B100 --name media/rep --first 11
  } >by_hand
  expect_file "--keep-going --squeeze: the listing built by hand" by_hand rep.lst
}

failing_filter_cases() {
  # --find --keep-going: unreadable sectors get their pages, no match runs across one, and the
  # message about them comes last and decides the status.
  cp img fimg
  local offset
  for offset in $((3 * 512 + 9)) $((4 * 512 - 2)) $((6 * 512 - 2)) $((6 * 512 + 40)); do
    printf '\xde\xad\xbe\xef' | dd of=fimg bs=1 seek="$offset" conv=notrunc status=none
  done
  cp fimg served/fimg
  bad_sectors fimg 5
  run --keep-going --find=deadbeef media/fimg found.lst
  expect_status "--find --keep-going" 1
  expect_text "--find --keep-going" "${banner}Found 3 times in 3 sectors"$'\n'"Read error on media/fimg: 1 sector could not be read"$'\n' stdout
  "$reference" fimg --name media/fimg --unreadable 5 --find deadbeef >expected_found
  expect_file "--find --keep-going" expected_found found.lst

  # --compare --keep-going: FILE's unreadable sector gets its page; OTHER's gets FILE's page
  # with a line that says so.
  cp fimg other && printf '\x00' | dd of=other bs=1 seek=$((6 * 512 + 3)) conv=notrunc status=none
  run --keep-going --compare=other media/fimg diff.lst
  expect_status "--compare --keep-going, FILE unreadable" 1
  expect_text "--compare --keep-going, FILE unreadable" "${banner}1 sector differs"$'\n'"Read error on media/fimg: 1 sector could not be read"$'\n' stdout
  "$reference" fimg --name media/fimg --unreadable 5 --compare other >expected_diff
  expect_file "--compare --keep-going, FILE unreadable" expected_diff diff.lst
  cp other local
  run --keep-going --compare=media/fimg local diff.lst
  expect_status "--compare --keep-going, OTHER unreadable" 1
  expect_text "--compare --keep-going, OTHER unreadable" "${banner}1 sector differs"$'\n'"Read error on media/fimg: 1 sector could not be read"$'\n' stdout
  "$reference" local --compare fimg --other-name media/fimg --other-unreadable 5 >expected_diff
  expect_file "--compare --keep-going, OTHER unreadable" expected_diff diff.lst
  # Its bytes were never known, so that listing can't be undone: refused at the sector's page,
  # with nothing written (the sector after it, which could be undone, is not either).
  cp local undone
  run --restore --undo diff.lst undone
  expect_status "--undo of a sector OTHER could not read" 1
  expect_text "--undo of a sector OTHER could not read" "${restore_banner}Bad listing diff.lst at line $(grep -an 'of media/fimg could not be read' diff.lst | cut -d: -f1): can't undo a sector that could not be read when listed"$'\n' stdout
  expect_file "--undo of a sector OTHER could not read: nothing written" local undone
  # Without --keep-going a read error on OTHER ends the listing after the sectors before it.
  run --compare=media/fimg local diff.lst
  expect_status "--compare, OTHER unreadable" 1
  expect_text "--compare, OTHER unreadable" "${banner}No sector differs"$'\n'"Read error on media/fimg"$'\n' stdout
  expect_text "--compare, OTHER unreadable: no page" "" diff.lst
  bad_sectors fimg
}

# rep_header SECTOR: the header of a full page of media/rep.
rep_header() {
  printf '\r\n\n File: %-32s  Sector: %4d (%xh)  Length: 512 (200h)\r\n\n' media/rep "$1" "$1"
}

failing_loop_cases() {
  # A loop device over the FUSE file: its page cache reads 4 KiB at a time, so one bad 512-byte
  # sector fails the reads of its seven neighbours; read on their own, past the cache, they are
  # listed.
  head -c $((256 * 512)) img >served/disk
  cp served/disk disk
  bad_sectors disk 11
  local loop
  attach media/disk || return
  local device=$loop
  run "$device" loop.lst
  expect_status "loop device, bad sector 11" 1
  expect_text "loop device, bad sector 11" "${banner}Read error on $device"$'\n' stdout
  head -c $((10 * 512)) disk >before_bytes
  "$reference" before_bytes --name "$device" >expected_loop
  expect_file "loop device, bad sector 11: sectors 9 and 10 of its 4 KiB page" expected_loop loop.lst

  run --keep-going "$device" loop_kept.lst
  expect_status "loop device --keep-going, bad sector 11" 1
  expect_text "loop device --keep-going, bad sector 11" \
    "${banner}Read error on $device: 1 sector could not be read"$'\n' stdout
  "$reference" disk --name "$device" --unreadable 11 >expected_loop
  expect_file "loop device --keep-going, bad sector 11" expected_loop loop_kept.lst
  # Through standard input: the device is opened anew for reads past the cache.
  "$tulvo" --keep-going /dev/stdin stdin.lst <"$device" >stdout 2>stderr
  status=$?
  expect_status "loop device as standard input --keep-going" 1
  "$reference" disk --name /dev/stdin --unreadable 11 >expected_loop
  expect_file "loop device as standard input --keep-going" expected_loop stdin.lst

  # Reads past the cache leave the shared offset where the range ends, for the next reader.
  { "$tulvo" --keep-going --sectors=1-20 /dev/stdin part.lst >stdout 2>stderr; cat >rest; } \
    <"$device"
  tail -c +$((20 * 512 + 1)) disk >expected_rest
  expect_file "loop device as standard input, --sectors=1-20: the rest" expected_rest rest

  # 4096-byte logical sectors: a read cannot take less, so the whole 4 KiB is one run.
  attach -b 4096 media/disk || return
  run --keep-going "$loop" big_sectors.lst
  expect_status "4096-byte sector loop device --keep-going" 1
  expect_text "4096-byte sector loop device --keep-going" \
    "${banner}Read error on $loop: 8 sectors could not be read"$'\n' stdout
  "$reference" disk --name "$loop" --unreadable 9-16 >expected_loop
  expect_file "4096-byte sector loop device --keep-going" expected_loop big_sectors.lst
  # Listed in its own sectors (read past the cache, one 4096-byte sector at a time), the bad
  # 512 bytes make one sector unreadable: sector 2. In 2048-byte sectors, smaller than the
  # device's, the reads go through the cache, whose 4 KiB page fails both halves.
  local size runs message
  while IFS='|' read -r size runs message; do
    run --keep-going --sector-size="$size" "$loop" own_sectors.lst
    expect_status "4096-byte sector loop device --keep-going --sector-size=$size" 1
    expect_text "4096-byte sector loop device --keep-going --sector-size=$size" \
      "${banner}Read error on $loop: $message"$'\n' stdout
    "$reference" disk --name "$loop" --sector-size "${size/disk/4096}" --unreadable "$runs" \
      >expected_loop
    expect_file "4096-byte sector loop device --keep-going --sector-size=$size" expected_loop \
      own_sectors.lst
  done <<'SIZES'
disk|2|1 sector could not be read
4096|2|1 sector could not be read
2048|3-4|2 sectors could not be read
SIZES
  detach_loops
  # The file itself in 4096-byte sectors: the block is read again a 4096-byte sector at a time.
  run --keep-going --sector-size=4096 media/disk file_sectors.lst
  expect_status "--keep-going --sector-size=4096" 1
  expect_text "--keep-going --sector-size=4096" \
    "${banner}Read error on media/disk: 1 sector could not be read"$'\n' stdout
  "$reference" disk --name media/disk --sector-size 4096 --unreadable 2 >expected_file
  expect_file "--keep-going --sector-size=4096" expected_file file_sectors.lst
}

failing_pipe_case() {
  # A pipe ends where its writer met the bad sector: what came is listed, and nothing is passed
  # over. (Its own failed read is a FIFO's case below.)
  bad_sectors img 5
  dd if=media/img bs=512 status=none 2>/dev/null | "$tulvo" --keep-going /dev/stdin piped.lst \
    >stdout 2>stderr
  status=${PIPESTATUS[1]}
  expect_status "a pipe, --keep-going" 0
  expect_pages_before "a pipe, --keep-going" 5 piped.lst /dev/stdin
}

failing_listing_case() {
  # A listing on a failing medium, restored: the bytes that could not be read are a read error
  # on the listing, not a line of it to mend, and nothing is written. The listing is mapped, so
  # the failure comes as a bus error where its page is first touched: halfway through it here.
  bad_sectors img
  "$reference" img --name img >served/img.lst
  echo "read 420000 420001" >served/.img.lst.faults
  rm -f restored.img
  run --restore media/img.lst restored.img
  expect_status "restore a listing on a failing medium" 1
  expect_text "restore a listing on a failing medium" \
    "${restore_banner}Read error on media/img.lst"$'\n' stdout
  expect_absent "restore a listing on a failing medium: no output" restored.img
  on_terminal err "$tulvo" --restore media/img.lst restored.img
  expect_status "restore a listing on a failing medium: the cause line" 1
  expect_text "restore a listing on a failing medium: the cause line" \
    "tulvo: media/img.lst: Input/output error"$'\n' terminal
  # Once it reads again, the same listing restores whole.
  : >served/.img.lst.faults
  run --restore media/img.lst restored.img
  expect_status "restore a listing on a medium that reads again" 0
  expect_text "restore a listing on a medium that reads again" \
    "${restore_banner}Restored 301 sectors (153700 bytes) into restored.img"$'\n' stdout
  expect_file "restore a listing on a medium that reads again" img restored.img
}

failing_strace_cases() {
  # LeakSanitizer cannot run under ptrace.
  local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  # A block read that fails while each of its sectors reads alone (pread is not injected): with
  # --keep-going nothing was unreadable; without it the block's failure is still reported.
  strace -o /dev/null -P img -e inject=read:error=EIO:when=2 "$tulvo" --keep-going img whole.lst \
    </dev/null >stdout 2>/dev/null
  status=$?
  expect_status "--keep-going, a failed block whose sectors read" 0
  expect_text "--keep-going, a failed block whose sectors read" "$banner" stdout
  expect_listing "--keep-going, a failed block whose sectors read" img whole.lst img

  # An interrupt inside a run of bad sectors ends the run at the last sector tried, and its
  # page is written before the program ends by the signal. Each single-sector read is slowed so
  # that the signal comes in the run.
  bad_sectors img 5-250
  env --default-signal=INT strace -o /dev/null -e inject=pread64:delay_enter=20000 \
    "$tulvo" --keep-going "$input" interrupted.lst </dev/null >stdout 2>/dev/null &
  local tracer=$! traced=""
  sleep 0.5
  traced=$(pgrep -P "$tracer")
  [ -n "$traced" ] && kill -INT "$traced"
  wait "$tracer"
  status=$?
  expect_status "--keep-going, SIGINT in a run" 130
  local last
  last=$(sed -n 's/^ Sectors 5-\([0-9]*\) .*/\1/p' interrupted.lst)
  if [ -n "$last" ] && [ "$last" -gt 5 ] && [ "$last" -lt 250 ]; then
    head -c $((last * 512)) img >tried
    "$reference" tried --name "$input" --unreadable "5-$last" >expected_interrupted
    expect_file "--keep-going, SIGINT in a run" expected_interrupted interrupted.lst
  else
    fail "--keep-going, SIGINT in a run: no page of a run that ends inside it"
  fi

  # A FIFO's failed read ends the listing with or without --keep-going.
  head -c 2048 img >pieces
  local option
  for option in --keep-going --squeeze; do
    rm -f fifo && mkfifo fifo
    python3 "$support_dir/write_in_pieces.py" pieces 512 512 512 512 >fifo &
    local writer=$!
    strace -o /dev/null -P fifo -e inject=read:error=EIO:when=3 "$tulvo" "$option" fifo fifo.lst \
      </dev/null >stdout 2>/dev/null
    status=$?
    # The piece that the failed read left in the FIFO is never taken.
    kill "$writer" 2>/dev/null
    wait "$writer" 2>/dev/null
    expect_status "a FIFO's read error, $option" 1
    expect_text "a FIFO's read error, $option" "${banner}Read error on fifo"$'\n' stdout
    head -c 1024 pieces >two_pieces
    "$reference" two_pieces --name fifo >expected_fifo
    expect_file "a FIFO's read error, $option" expected_fifo fifo.lst
  done
}
