# Sourced by tests/cli_test.sh.

# expect_range CASE FILE FIRST LAST OUTPUT NAME: OUTPUT holds FILE's sectors FIRST to LAST
# (LAST past the end: to the end), numbered as in FILE and headed NAME.
expect_range() {
  tail -c +$((($3 - 1) * 512 + 1)) "$2" | head -c $((($4 - $3 + 1) * 512)) >range_bytes
  "$reference" range_bytes --name "$6" --first "$3" >expected_range ||
    fail "$1: reference lister failed"
  expect_file "$1" expected_range "$5"
}

# from_filled_pipe FILE COMMAND...: runs COMMAND with standard input a pipe that holds all of
# FILE (under 64 KiB) before the first read and then ends, so no read comes back short.
from_filled_pipe() {
  local file=$1 writer reader
  shift
  rm -f filled && mkfifo filled
  # Opened for reading and writing, a FIFO opens at once and takes the bytes without a reader.
  exec {writer}<>filled
  cat "$file" >&"$writer"
  exec {reader}<filled
  exec {writer}>&-
  "$@" <&"$reader"
  status=$?
  exec {reader}<&-
}

# write_in_pieces FIFO FILE SIZE...: writes FILE into FIFO in pieces of SIZE bytes, each only
# once the reader has taken everything before it, so every piece is a read of its own.
write_in_pieces() {
  local fifo=$1
  shift
  python3 "$support_dir/write_in_pieces.py" "$@" >"$fifo"
}

# bytes_read TRACE: the bytes that the traced reads returned in all.
bytes_read() {
  awk '/^(read|pread64)\(/ { sub(/.*= /, ""); if ($1 > 0) total += $1 } END { print total + 0 }' "$1"
}

# --sectors lists part of the input, numbered as the input's own sectors: seeking where the
# input can seek, reading and dropping exactly the bytes before the range where it cannot.
group_ranges() {
  cp "$data_dir/random-5000.bin" in  # 10 sectors, the last 392 bytes

  local range first last
  while IFS='|' read -r range first last; do
    run --sectors="$range" in out
    expect_status "--sectors=$range" 0
    expect_text "--sectors=$range: console" "$banner" stdout
    expect_range "--sectors=$range" in "$first" "$last" out in
    printf 'left over' >out
    from_filled_pipe in "$tulvo" --sectors="$range" /dev/stdin out >stdout
    expect_status "--sectors=$range from a pipe" 0
    expect_range "--sectors=$range from a pipe" in "$first" "$last" out /dev/stdin
  done <<'RANGES'
1|1|1
3|3|3
10|10|10
1-10|1|10
2-4|2|4
9-|9|999999
10-|10|999999
3-3|3|3
0x3-0X5|3|5
0xA-0xa|10|10
007|7|7
1-999999|1|999999
RANGES
  run --sectors 4-5 in spaced.lst
  expect_status "--sectors RANGE as two arguments" 0
  expect_range "--sectors RANGE as two arguments" in 4 5 spaced.lst in

  # The headers carry the input's numbers, wherever the range lies.
  truncate -s $((2050 * 512)) big
  dd if=in of=big bs=512 seek=2047 conv=notrunc status=none
  run --sectors=2048 big big.lst
  expect_status "--sectors=2048" 0
  expect_range "--sectors=2048" big 2048 2048 big.lst big
  run --sectors=0x800- big big-end.lst
  expect_range "--sectors=0x800-" big 2048 999999 big-end.lst big

  # Starting past the end: a known size refuses before the output is touched; a pipe only
  # finds out at its end, when the output is already created (and holds no page).
  printf 'keep me' >kept
  cp kept existing
  while IFS='|' read -r range first; do
    run --sectors="$range" in never.lst
    expect_status "past the end: $range" 1
    expect_text "past the end: $range" "${banner}Sector $first is past the end of in"$'\n' stdout
    expect_absent "past the end: $range creates no output" never.lst
    run --sectors="$range" in existing
    expect_file "past the end: $range leaves an existing output alone" kept existing
    rm -f piped.lst
    from_filled_pipe in timeout 20 "$tulvo" --sectors="$range" /dev/stdin piped.lst >stdout
    expect_status "past the end of a pipe: $range" 1
    expect_text "past the end of a pipe: $range" \
      "${banner}Sector $first is past the end of /dev/stdin"$'\n' stdout
    [ -s piped.lst ] && fail "past the end of a pipe: $range: a page was listed" || pass
  done <<'RANGES'
11|11
11-|11
12-20|12
0x20|32
18446744073709551615|18446744073709551615
0XFFFFFFFFFFFFFFFF-|18446744073709551615
RANGES

  # The end itself: SIZE bytes, the range, the length of the one page it gives (or past). An
  # empty file is known to end before the output is touched, as any other file.
  local size length
  while IFS='|' read -r size range length; do
    head -c "$size" in >sized
    printf 'left over' >sized.lst
    run --sectors="$range" sized sized.lst
    if [ "$length" = past ]; then
      expect_status "$size bytes, --sectors=$range" 1
      expect_text "$size bytes, --sectors=$range" \
        "${banner}Sector ${range%-} is past the end of sized"$'\n' stdout
      expect_text "$size bytes, --sectors=$range: output kept" "left over" sized.lst
    else
      expect_status "$size bytes, --sectors=$range" 0
      if [ "$length" = 0 ]; then
        expect_text "$size bytes, --sectors=$range: nothing listed" "" sized.lst
      else
        expect_range "$size bytes, --sectors=$range" sized "${range%-}" "${range%-}" sized.lst sized
      fi
    fi
    # From a pipe, the same sectors; past the end only once the pipe ends.
    printf 'left over' >sized.lst
    from_filled_pipe sized "$tulvo" --sectors="$range" /dev/stdin sized.lst >stdout
    if [ "$length" = past ]; then
      expect_status "$size bytes from a pipe, --sectors=$range" 1
      expect_text "$size bytes from a pipe, --sectors=$range: no page" "" sized.lst
    elif [ "$length" = 0 ]; then
      expect_status "$size bytes from a pipe, --sectors=$range" 0
      expect_text "$size bytes from a pipe, --sectors=$range: nothing listed" "" sized.lst
    else
      expect_status "$size bytes from a pipe, --sectors=$range" 0
      expect_range "$size bytes from a pipe, --sectors=$range" sized "${range%-}" "${range%-}" \
        sized.lst /dev/stdin
    fi
  done <<'ENDS'
0|1-|0
0|1|0
0|2|past
1024|2|512
1024|3|past
1024|3-|past
1025|3|1
1025|3-|1
1025|4|past
ENDS

  # A size of 0 says nothing: a /proc file is read to find its end, still before the output is
  # touched.
  cat /proc/version >version
  run --sectors=1 /proc/version version.lst
  expect_status "/proc/version, --sectors=1" 0
  expect_listing "/proc/version, --sectors=1" version version.lst /proc/version
  run --sectors=2 /proc/version version2.lst
  expect_status "/proc/version, --sectors=2" 1
  expect_text "/proc/version, --sectors=2" \
    "${banner}Sector 2 is past the end of /proc/version"$'\n' stdout
  expect_absent "/proc/version, --sectors=2: no output" version2.lst

  # Standard input's own file is read through descriptor 0, from where that stands.
  "$tulvo" --sectors=3-4 /dev/stdin stdin.lst <in >stdout
  status=$?
  expect_status "standard input's file, --sectors=3-4" 0
  expect_range "standard input's file, --sectors=3-4" in 3 4 stdin.lst /dev/stdin
  tail -c +1001 in >after1000
  { dd bs=1000 count=1 of=/dev/null status=none && "$tulvo" --sectors=2-3 /dev/stdin moved.lst; } \
    <in >stdout
  status=$?
  expect_status "standard input's file read 1000 bytes in" 0
  expect_range "standard input's file read 1000 bytes in" after1000 2 3 moved.lst /dev/stdin
  { dd bs=1000 count=1 of=/dev/null status=none && "$tulvo" --sectors=9 /dev/stdin gone.lst; } \
    <in >stdout
  status=$?
  expect_status "standard input's file 1000 bytes in, past its end" 1
  expect_text "standard input's file 1000 bytes in, past its end" \
    "${banner}Sector 9 is past the end of /dev/stdin"$'\n' stdout
  expect_absent "standard input's file 1000 bytes in, past its end: no output" gone.lst

  # The last sector of a 1 TiB sparse file: reached by a seek (else the deadlock guard ends it).
  truncate -s 1T sparse
  head -c 512 /dev/zero >zero
  head -c 1024 /dev/zero >zeros
  timeout 20 "$tulvo" --sectors=2147483648 sparse sparse.lst </dev/null >stdout
  status=$?
  expect_status "the last sector of 1 TiB" 0
  "$reference" zero --name sparse --first 2147483648 >expected_range
  expect_file "the last sector of 1 TiB" expected_range sparse.lst
  timeout 20 "$tulvo" --sectors=0x7fffffff- sparse sparse2.lst </dev/null >stdout
  status=$?
  expect_status "the last two sectors of 1 TiB" 0
  "$reference" zeros --name sparse --first 2147483647 >expected_range
  expect_file "the last two sectors of 1 TiB" expected_range sparse2.lst
  run --sectors=2147483649 sparse never.lst
  expect_status "past the end of 1 TiB" 1
  expect_text "past the end of 1 TiB" "${banner}Sector 2147483649 is past the end of sparse"$'\n' stdout
  expect_absent "past the end of 1 TiB: no output" never.lst

  # A character device is read, not seeked, and reading stops after the range.
  timeout 20 "$tulvo" --sectors=3-4 /dev/zero zero.lst </dev/null >stdout
  status=$?
  expect_status "/dev/zero, --sectors=3-4" 0
  "$reference" zeros --name /dev/zero --first 3 >expected_range
  expect_file "/dev/zero, --sectors=3-4" expected_range zero.lst

  # A pipe that never ends: the range is listed and the program is done; what follows the
  # range is still in the pipe for the next reader.
  mkfifo open_fifo
  local writer reader
  exec {writer}<>open_fifo
  cat in >&"$writer"
  exec {reader}<open_fifo
  timeout 20 "$tulvo" --sectors=2-3 /dev/stdin open.lst <&"$reader" >stdout
  status=$?
  exec {writer}>&-
  cat <&"$reader" >rest
  exec {reader}<&-
  expect_status "an open pipe, --sectors=2-3" 0
  expect_range "an open pipe, --sectors=2-3" in 2 3 open.lst /dev/stdin
  tail -c +1537 in >expected_rest
  expect_file "an open pipe, --sectors=2-3: the rest stays in the pipe" expected_rest rest

  # Short reads are short sectors: the range counts them as sectors, while the bytes dropped
  # before it are exactly (N-1)*512 whatever the reads brought.
  head -c 1800 in >pieces
  local piece_case
  while IFS='|' read -r range first lengths; do
    piece_case="pieces 100,1000,700, --sectors=$range"
    rm -f piece_fifo && mkfifo piece_fifo
    write_in_pieces piece_fifo pieces 100 1000 700 &
    { timeout 20 "$tulvo" --sectors="$range" /dev/stdin pieces.lst >stdout; status=$?; cat >rest; } \
      <piece_fifo
    wait $!
    expect_status "$piece_case" 0
    local listed=0 length
    for length in ${lengths//,/ }; do listed=$((listed + length)); done
    tail -c +$(((first - 1) * 512 + 1)) pieces | head -c "$listed" >piece_bytes
    "$reference" piece_bytes --name /dev/stdin --first "$first" --lengths "$lengths" >expected_pieces
    expect_file "$piece_case" expected_pieces pieces.lst
    tail -c +$(((first - 1) * 512 + listed + 1)) pieces >expected_rest
    expect_file "$piece_case: the rest stays in the pipe" expected_rest rest
  done <<'PIECES'
1-2|1|100,512
2-3|2|512,76
2|2|512
PIECES

  if command -v strace >/dev/null; then
    range_strace_cases
  else
    fail "strace is not installed: the bytes read are not counted"
  fi
}

range_strace_cases() {
  # LeakSanitizer cannot run under ptrace.
  local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  local range expected
  while IFS='|' read -r range expected; do
    strace -o trace -e trace=read,pread64,lseek -P in "$tulvo" --sectors="$range" in traced.lst \
      </dev/null >stdout 2>/dev/null
    status=$?
    expect_status "bytes read from a file, --sectors=$range" 0
    local got
    got=$(bytes_read trace)
    [ "$got" = "$expected" ] && pass ||
      fail "bytes read from a file, --sectors=$range: $got, expected $expected"
  done <<'READS'
9-|904
3-4|1024
10|392
READS
  # /dev/zero cannot seek: exactly (N-1)*512 bytes dropped, then the range, nothing more.
  strace -o trace -e trace=read -P /dev/zero "$tulvo" --sectors=3-4 /dev/zero traced.lst \
    </dev/null >stdout 2>/dev/null
  local got
  got=$(bytes_read trace)
  [ "$got" = 2048 ] && pass || fail "bytes read from /dev/zero, --sectors=3-4: $got, expected 2048"
}
