# Sourced by tests/cli_test.sh.

# Durable writes: a run that reaches its end syncs a file or block device it wrote to, and a
# sync that fails is a write error. strace shows the sync (or its absence) and injects its
# failures; the FUSE fixture makes media whose writes or flushes fail, under a file, a loop
# device and ext4 on a loop device.
group_durable() {
  for _ in $(seq 8); do cat "$data_dir/random-5000.bin"; done >input
  "$reference" input >expected_input
  if command -v strace >/dev/null; then
    durable_sync_calls
  else
    fail "durable: strace is not installed: the syncs are not counted"
  fi
  local missing
  missing=$(faulty_media_missing)
  if [ -n "$missing" ]; then
    skip "durable: the failing-media cases ($missing)"
    return
  fi
  durable_loops=()
  durable_mounted=
  trap 'durable_cleanup; unmount_faulty; rm -rf "$work"' EXIT
  durable_faulty_media
  durable_cleanup
  unmount_faulty
  trap 'unmount_faulty; rm -rf "$work"' EXIT
}

# The filesystem mounted on a loop device first, then the loop devices, newest first: each may
# stand on the one before it.
durable_cleanup() {
  local i
  [ -z "$durable_mounted" ] || umount "$durable_mounted" 2>/dev/null || umount -l "$durable_mounted"
  durable_mounted=
  for ((i = ${#durable_loops[@]} - 1; i >= 0; i--)); do
    losetup -d "${durable_loops[i]}" 2>/dev/null
  done
  durable_loops=()
}

# durable_attach FILE: a loop device over FILE, in $loop.
durable_attach() {
  loop=$(losetup -f --show "$1" 2>losetup_error) || {
    fail "durable: losetup $1 failed: $(cat losetup_error)"
    return 1
  }
  durable_loops+=("$loop")
}

# traced TRACE COMMAND...: runs COMMAND with its syncs written to TRACE, and the same status.
traced() {
  local trace=$1
  shift
  # LeakSanitizer cannot run under ptrace.
  ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    strace -f -qq -o "$trace" -e trace=fdatasync,fsync "$@"
}

# expect_syncs CASE TRACE N: TRACE shows N calls of fdatasync (or fsync), each of which succeeded.
expect_syncs() {
  local calls
  calls=$(grep -cE '(fdatasync|fsync)\(' "$2")
  if [ "$calls" = "$3" ] && ! grep -qE '(fdatasync|fsync)\(.*= -1' "$2"; then pass; else
    fail "$1: $calls syncs, expected $3: $(head -c 300 "$2")"
  fi
}

durable_sync_calls() {
  traced file.trace "$tulvo" input file.lst </dev/null >stdout 2>stderr
  status=$?
  expect_status "listing into a file" 0
  expect_file "listing into a file" expected_input file.lst
  expect_syncs "listing into a file" file.trace 1

  traced stdout_file.trace "$tulvo" input /dev/stdout </dev/null >stdout_file.lst 2>stderr
  status=$?
  expect_status "listing into standard output's file" 0
  expect_syncs "listing into standard output's file" stdout_file.trace 1

  traced pipe.trace "$tulvo" input /dev/stdout </dev/null 2>stderr | cat >/dev/null
  status=${PIPESTATUS[0]}
  expect_status "listing into a pipe" 0
  expect_syncs "listing into a pipe" pipe.trace 0

  traced null.trace "$tulvo" input /dev/null </dev/null >stdout 2>stderr
  expect_syncs "listing into /dev/null" null.trace 0

  # A terminal: the listing goes to the controlling terminal that script gives the program.
  if command -v script >/dev/null; then
    local command
    command=$(printf '%q ' strace -qq -o tty.trace -e trace=fdatasync,fsync "$tulvo" input /dev/tty)
    ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
      script -qec "$command" /dev/null </dev/null >/dev/null 2>&1
    status=$?
    expect_status "listing onto a terminal" 0
    expect_syncs "listing onto a terminal" tty.trace 0
  else
    fail "durable: script is not installed (bsdutils): the terminal case is not run"
  fi

  durable_interrupted

  # Restores sync their OUTPUT too, when it is a file.
  head -c 3000 input >part
  "$tulvo" part part.lst </dev/null >/dev/null 2>&1
  traced restore.trace "$tulvo" --restore part.lst restored </dev/null >stdout 2>stderr
  status=$?
  expect_status "restore into a file" 0
  expect_file "restore into a file" part restored
  expect_syncs "restore into a file" restore.trace 1
  traced restore_pipe.trace "$tulvo" --restore part.lst /dev/stdout </dev/null 2>stderr |
    cat >restored_pipe
  expect_syncs "restore into a pipe" restore_pipe.trace 0

  # A failed sync is a write error, after the run's own message; a filesystem that cannot sync
  # at all (EINVAL, ENOTSUP) has lost nothing.
  local error expected
  while read -r error expected; do
    ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
      strace -qq -o /dev/null -e inject=fdatasync:error="$error" "$tulvo" input injected.lst \
      </dev/null >stdout 2>stderr
    status=$?
    if [ "$expected" = 0 ]; then
      expect_status "sync failing with $error" 0
      expect_text "sync failing with $error" "$banner" stdout
    else
      expect_status "sync failing with $error" 1
      expect_text "sync failing with $error" "${banner}Write error on injected.lst"$'\n' stdout
    fi
    expect_file "sync failing with $error: the listing" expected_input injected.lst
  done <<'EOF'
EIO 1
ENOSPC 1
EDQUOT 1
EINVAL 0
EOPNOTSUPP 0
EOF
  ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    strace -qq -o /dev/null -e inject=fdatasync:error=EIO "$tulvo" /proc/self/mem read_error.lst \
    </dev/null >stdout 2>stderr
  status=$?
  expect_status "read error, then a failed sync" 1
  expect_text "read error, then a failed sync" \
    "${banner}Read error on /proc/self/mem"$'\n'"Write error on read_error.lst"$'\n' stdout
  ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    strace -qq -o /dev/null -e inject=fdatasync:error=EIO "$tulvo" --restore part.lst \
    restored_eio </dev/null >stdout 2>stderr
  status=$?
  expect_status "restore, then a failed sync" 1
  expect_text "restore, then a failed sync" "${restore_banner}Write error on restored_eio"$'\n' stdout
  # Written before the fault, the pages of a bad piped listing are synced as well.
  { cat part.lst && printf 'garbage\n'; } | traced bad_pipe.trace "$tulvo" --restore /dev/stdin \
    restored_bad >stdout 2>stderr
  expect_syncs "restore of a bad piped listing" bad_pipe.trace 1
}

# An interrupted listing is not synced: its output is not claimed to be complete.
durable_interrupted() {
  rm -f feed
  mkfifo feed
  env --default-signal=INT strace -f -qq -o interrupted.trace -e trace=fdatasync,fsync \
    "$tulvo" feed interrupted.lst </dev/null >stdout 2>stderr &
  local tracer=$!
  exec 8>feed
  head -c 1024 input >&8
  for _ in $(seq 200); do
    [ "$(stat -c %s interrupted.lst 2>/dev/null)" -gt 0 ] 2>/dev/null && break
    sleep 0.05
  done
  kill -INT "$(pgrep -P "$tracer")"
  wait "$tracer"
  status=$?
  exec 8>&-
  expect_status "interrupted listing" 130
  expect_syncs "interrupted listing" interrupted.trace 0
}

durable_faulty_media() {
  mkdir media
  mount_faulty media mnt || {
    fail "durable: the FUSE fixture could not be mounted"
    return
  }
  # A file whose flush fails: the listing and the restore report it.
  printf 'sync\n' >media/.out.lst.faults
  run input mnt/out.lst
  expect_status "listing into a file whose flush fails" 1
  expect_text "listing into a file whose flush fails" "${banner}Write error on mnt/out.lst"$'\n' stdout
  expect_file "listing into a file whose flush fails: the pages" expected_input media/out.lst
  printf 'sync\n' >media/.restored.faults
  run --restore part.lst mnt/restored
  expect_status "restore into a file whose flush fails" 1
  expect_text "restore into a file whose flush fails" \
    "${restore_banner}Write error on mnt/restored"$'\n' stdout
  run input mnt/fine.lst
  expect_status "listing into a file that flushes" 0
  expect_file "listing into a file that flushes" expected_input media/fine.lst

  # A loop device over a file whose writes fail: the restore's writes land in the page cache,
  # and only the sync finds that they never reached the file.
  head -c $((256 * 1024)) /dev/zero >media/disk.img
  cp media/disk.img disk_saved
  local loop
  durable_attach mnt/disk.img || return
  local disk=$loop
  "$tulvo" --sectors=3-4 input range.lst </dev/null >/dev/null 2>&1
  printf 'write\n' >media/.disk.img.faults
  run --restore range.lst "$disk"
  expect_status "restore onto a loop device whose writes fail" 1
  expect_text "restore onto a loop device whose writes fail" \
    "${restore_banner}Write error on $disk"$'\n' stdout
  expect_file "restore onto a loop device whose writes fail: the file" disk_saved media/disk.img

  # ext4 on a loop device whose writes start failing: the listing file's data never reaches the
  # disk, and the sync says so.
  if ! command -v mkfs.ext4 >/dev/null; then
    fail "durable: mkfs.ext4 is not installed (e2fsprogs): the ext4 case is not run"
    return
  fi
  truncate -s 16M media/fs.img
  durable_attach mnt/fs.img || return
  local fs_disk=$loop
  mkdir -p ext4
  if ! mkfs.ext4 -q -F "$fs_disk" >/dev/null 2>mkfs_error || ! mount "$fs_disk" ext4 2>mkfs_error; then
    fail "durable: ext4 on a loop device: $(cat mkfs_error)"
    return
  fi
  durable_mounted=$PWD/ext4
  sync -f ext4/
  printf 'write\n' >media/.fs.img.faults
  run input ext4/listing.lst
  expect_status "listing into ext4 whose disk fails" 1
  expect_text "listing into ext4 whose disk fails" "${banner}Write error on ext4/listing.lst"$'\n' stdout
}
