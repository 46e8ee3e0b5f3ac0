# Sourced by tests/cli_test.sh.

# Faults from outside: full devices, closed pipes, failing and interrupted reads.
group_faults() {
  local started
  started=$(date +%s)
  timeout 20 "$tulvo" /dev/zero /dev/full </dev/null >stdout
  status=$?
  expect_status "/dev/zero onto /dev/full" 1
  expect_text "/dev/zero onto /dev/full" "${banner}Write error on /dev/full"$'\n' stdout
  [ $(($(date +%s) - started)) -lt 10 ] && pass || fail "/dev/zero onto /dev/full took too long"

  # A reader that goes away: SIGPIPE at its default ends the program at once ...
  timeout 20 "$tulvo" /dev/zero /dev/stdout </dev/null 2>/dev/null | head -c 1000 >/dev/null
  status=${PIPESTATUS[0]}
  expect_status "closed pipe, SIGPIPE default" 141
  # ... and with SIGPIPE ignored the failed write is a write error.
  (trap '' PIPE && exec timeout 20 "$tulvo" /dev/zero /dev/stdout </dev/null 2>/dev/null) |
    head -c 1000 >/dev/null
  status=${PIPESTATUS[0]}
  expect_status "closed pipe, SIGPIPE ignored" 1
  mkfifo fifo
  timeout 20 head -c 1000 fifo >/dev/null &
  timeout 20 "$tulvo" /dev/zero fifo </dev/null >/dev/null
  status=$?
  wait
  expect_status "FIFO reader quits after 1000 bytes" 141

  for _ in $(seq 40); do cat "$data_dir/random-5000.bin"; done >input
  run /proc/self/mem mem.lst
  expect_status "/proc/self/mem" 1
  expect_text "/proc/self/mem" "${banner}Read error on /proc/self/mem"$'\n' stdout
  expect_text "/proc/self/mem: nothing listed" "" mem.lst

  if command -v strace >/dev/null; then
    strace_cases
  else
    fail "strace is not installed: injected faults not tested"
  fi

  full_disk_case

  # A size of 0 says nothing: /proc files list their real contents.
  cat /proc/version >version
  run /proc/version version.lst
  expect_status "/proc/version" 0
  expect_listing "/proc/version" version version.lst /proc/version

  # Short reads from a pipe are short sectors, in the order they came.
  head -c 840 "$data_dir/random-5000.bin" >pieces
  { head -c 100 pieces; sleep 0.3; head -c 800 pieces | tail -c 700; sleep 0.3; tail -c 40 pieces; } |
    "$tulvo" /dev/stdin pieces.lst >stdout
  "$reference" pieces --name /dev/stdin --lengths 100,512,188,40 >expected_pieces
  expect_file "short reads from a pipe" expected_pieces pieces.lst
}

strace_cases() {
  # LeakSanitizer cannot run under ptrace; the rest of a sanitizer build still checks.
  local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  # EIO on the third read: the pages listed before it stay, each whole up to its form feed.
  strace -o /dev/null -P input -e inject=read:error=EIO:when=3 "$tulvo" input eio.lst 2>/dev/null \
    </dev/null >stdout
  status=$?
  expect_status "EIO on the third read" 1
  expect_text "EIO on the third read" "${banner}Read error on input"$'\n' stdout
  "$reference" input >expected_input
  local kept
  kept=$(stat -c %s eio.lst)
  if [ "$kept" -gt 0 ] && cmp -s -n "$kept" eio.lst expected_input &&
    [ "$(tail -c 1 eio.lst | od -An -tx1 | tr -d ' ')" = 0c ]; then
    pass
  else
    fail "EIO on the third read: eio.lst is not whole pages of the listing ($kept bytes)"
  fi

  strace -o /dev/null -P input -e inject=read:error=EINTR:when=2 "$tulvo" input eintr.lst 2>/dev/null \
    </dev/null >stdout
  status=$?
  expect_status "EINTR on a read is retried" 0
  expect_file "EINTR on a read is retried" expected_input eintr.lst

  strace -o /dev/null -P input -e inject=openat:error=EACCES "$tulvo" input eacces.lst 2>/dev/null \
    </dev/null >stdout
  status=$?
  expect_status "EACCES opening the input" 1
  expect_text "EACCES opening the input" "${banner}Can't open input"$'\n' stdout
  expect_absent "EACCES opening the input creates no output" eacces.lst
}

# A disk that fills up mid-page: the write that fails has taken part of a page, which is cut
# back off, so the file ends with the last whole page. Needs root for the small tmpfs.
full_disk_case() {
  mkdir small
  if ! mount -t tmpfs -o size=300k tmpfs small 2>mount.err; then
    fail "full disk: cannot mount a small tmpfs (root is needed): $(cat mount.err)"
    return
  fi
  for _ in $(seq 200); do cat "$data_dir/random-5000.bin"; done >big
  run big small/big.lst
  expect_status "full disk" 1
  expect_text "full disk" "${banner}Write error on small/big.lst"$'\n' stdout
  "$reference" big >expected_big
  local kept
  kept=$(stat -c %s small/big.lst)
  if [ "$kept" -gt 0 ] && cmp -s -n "$kept" small/big.lst expected_big &&
    [ "$(tail -c 1 small/big.lst | od -An -tx1 | tr -d ' ')" = 0c ]; then
    pass
  else
    fail "full disk: small/big.lst is not whole pages of the listing ($kept bytes)"
  fi
  umount small
}

