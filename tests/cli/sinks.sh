# Sourced by tests/cli_test.sh.

# Where the listing goes, as fast as it can: pipes and FIFOs asked for 1 MiB (and what happens
# where the system refuses), and files emptied only when they hold bytes.
group_sinks() {
  # 8 MiB and 100 bytes: 16,385 pages, the last one short.
  head -c $((8 * 1024 * 1024 + 100)) /dev/urandom >large
  "$reference" large --name large >expected_large
  "$reference" large --name /dev/stdin >expected_large_stdin
  "$reference" large --name fifo_in >expected_large_fifo
  "$tulvo" large large.lst </dev/null >/dev/null 2>&1
  sinks_pipes
  sinks_slow_producer
  sinks_files
  local missing
  missing=$(sinks_refusal_missing)
  if [ -n "$missing" ]; then
    skip "sinks: the cases where the pipe cannot be widened ($missing)"
  else
    sinks_refused
  fi
}

# traced_calls TRACE CALLS COMMAND...: runs COMMAND with the system calls CALLS written to TRACE.
traced_calls() {
  local trace=$1 calls=$2
  shift 2
  # LeakSanitizer cannot run under ptrace.
  ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    strace -f -qq -o "$trace" -e trace="$calls" "$@"
}

# expect_pipe_widened CASE TRACE N: TRACE shows N pipes asked for 1 MiB, each granted.
expect_pipe_widened() {
  local granted
  granted=$(grep -cE 'F_SETPIPE_SZ, 1048576\) += 1048576' "$2")
  if [ "$granted" = "$3" ] && ! grep -qE 'F_SETPIPE_SZ.*= -1' "$2"; then pass; else
    fail "$1: $granted pipes widened, expected $3: $(grep PIPE "$2" | head -c 300)"
  fi
}

sinks_pipes() {
  # A pipe as the output, a pipe as the input, both, and FIFOs: every page, byte for byte.
  traced_calls out_pipe.trace fcntl "$tulvo" large /dev/stdout </dev/null 2>stderr |
    cat >out_pipe.got
  { printf '%s' "$banner" && cat expected_large; } >expected_console
  expect_file "listing into a pipe" expected_console out_pipe.got
  expect_pipe_widened "listing into a pipe" out_pipe.trace 1

  cat large | traced_calls in_pipe.trace fcntl "$tulvo" /dev/stdin in_pipe.lst >stdout 2>stderr
  status=${PIPESTATUS[1]}
  expect_status "listing from a pipe" 0
  expect_file "listing from a pipe" expected_large_stdin in_pipe.lst
  expect_pipe_widened "listing from a pipe" in_pipe.trace 1

  cat large | "$tulvo" /dev/stdin /dev/stdout 2>stderr | cat >both.got
  { printf '%s' "$banner" && cat expected_large_stdin; } >expected_both
  expect_file "listing from a pipe into a pipe" expected_both both.got

  mkfifo fifo_in fifo_out
  cat fifo_out >fifo_out.got &
  local reader=$!
  cat large >fifo_in &
  local writer=$!
  traced_calls fifos.trace fcntl timeout 60 "$tulvo" fifo_in fifo_out </dev/null >stdout 2>stderr
  status=$?
  wait "$reader" "$writer"
  expect_status "listing from a FIFO into a FIFO" 0
  expect_file "listing from a FIFO into a FIFO" expected_large_fifo fifo_out.got
  expect_pipe_widened "listing from a FIFO into a FIFO" fifos.trace 2

  # Restoring: the listing from a pipe, the bytes into a FIFO.
  cat large.lst | traced_calls restore_in.trace fcntl "$tulvo" --restore /dev/stdin restored \
    >stdout 2>stderr
  status=${PIPESTATUS[1]}
  expect_status "restore from a pipe" 0
  expect_file "restore from a pipe" large restored
  expect_pipe_widened "restore from a pipe" restore_in.trace 1
  cat fifo_out >restored_fifo.got &
  reader=$!
  traced_calls restore_out.trace fcntl timeout 60 "$tulvo" --restore large.lst fifo_out \
    </dev/null >stdout 2>stderr
  status=$?
  wait "$reader"
  expect_status "restore into a FIFO" 0
  expect_file "restore into a FIFO" large restored_fifo.got
  expect_pipe_widened "restore into a FIFO" restore_out.trace 1
}

# size_reaches FILE SIZE: FILE holds at least SIZE bytes.
size_reaches() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ]; }

sinks_slow_producer() {
  # The room in the output's pipe does not hold pages back: with the producer waiting, the
  # first page is already with the pipe's reader.
  head -c 1024 large >two_sectors
  "$reference" two_sectors --name slow_in >expected_two
  head -c 512 large >one_sector
  "$reference" one_sector --name slow_in >expected_one
  mkfifo slow_in
  local first=$((${#banner} + $(stat -c %s expected_one)))
  env --default-signal=INT timeout 60 "$tulvo" slow_in /dev/stdout </dev/null 2>stderr |
    cat >slow.got &
  local pipeline=$!
  exec 3>slow_in
  head -c 512 large >&3
  local tries
  for ((tries = 0; tries < 1000; tries++)); do
    size_reaches slow.got "$first" && break
    sleep 0.02
  done
  if size_reaches slow.got "$first"; then pass; else
    fail "slow producer into a pipe: the first page did not arrive while the producer waited"
  fi
  head -c 1024 large | tail -c 512 >&3
  exec 3>&-
  wait "$pipeline"
  { printf '%s' "$banner" && cat expected_two; } >expected_slow
  expect_file "slow producer into a pipe: both pages" expected_slow slow.got
}

# truncations TRACE: how many times TRACE shows the output emptied.
truncations() { grep -cE 'ftruncate\(' "$1"; }

sinks_files() {
  # A new file, an empty one and one with bytes in it all end as the listing; only the last is
  # truncated (an empty file emptied again makes ext4 flush it at close).
  local kind label expected
  while read -r kind expected label; do
    rm -f "$kind.lst"
    case $kind in
      empty) : >"$kind.lst" ;;
      full) head -c $((16 * 1024 * 1024)) /dev/zero | tr '\0' x >"$kind.lst" ;;
    esac
    traced_calls "$kind.trace" ftruncate "$tulvo" large "$kind.lst" </dev/null >stdout 2>stderr
    status=$?
    expect_status "listing into $label" 0
    expect_file "listing into $label" expected_large "$kind.lst"
    if [ "$(truncations "$kind.trace")" = "$expected" ]; then pass; else
      fail "listing into $label: $(truncations "$kind.trace") truncations, expected $expected"
    fi
  done <<'EOF'
new 0 a new file
empty 0 an empty file
full 1 a file longer than the listing
EOF

  # The same-file refusal still comes first: an empty input named as the output too.
  : >same_empty
  traced_calls same.trace ftruncate,openat "$tulvo" same_empty same_empty </dev/null >stdout 2>stderr
  status=$?
  expect_status "an empty input as its own output" 1
  expect_text "an empty input as its own output" \
    "${banner}Can't open same_empty: it is the input file"$'\n' stdout
  if [ "$(truncations same.trace)" = 0 ]; then pass; else
    fail "an empty input as its own output: it was truncated"
  fi
}

# Why the cases of a pipe that cannot be widened cannot run here; nothing when they can. A user
# of its own (no other process has its uid) first holds all the pipe room the system grants one
# user (pipe-user-pages-soft); past that, its new pipes get two pages and asking for more is
# refused. Nothing global changes: pipe-max-size binds root here too, so lowering it would
# starve every other process on the machine.
sinks_refusal_missing() {
  if [ "$(id -u)" != 0 ]; then
    echo "not run as root, so no user of its own can be taken"
  elif ! command -v setpriv >/dev/null; then
    echo "setpriv is missing (util-linux)"
  elif [ ! -x /usr/bin/python3 ]; then
    echo "/usr/bin/python3 is missing (another user may not reach root's own python3)"
  elif [ "$(cat /proc/sys/fs/pipe-user-pages-soft 2>/dev/null || echo 0)" = 0 ]; then
    echo "pipe-user-pages-soft sets no limit here"
  fi
}

# as_user UID COMMAND...: runs COMMAND as UID, without root's capabilities.
as_user() {
  local uid=$1
  shift
  ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"
}

# expect_pipe_refused CASE TRACE N: TRACE shows N pipes asked for 1 MiB, each refused.
expect_pipe_refused() {
  local refused
  refused=$(grep -cE 'F_SETPIPE_SZ, 1048576\) += -1 EPERM' "$2")
  if [ "$refused" = "$3" ]; then pass; else
    fail "$1: $refused pipes refused, expected $3: $(grep PIPE "$2" | head -c 300)"
  fi
}

sinks_refused() {
  # The program goes along: where it was built (under /root, say) another user may not reach.
  mkdir refused && cp large large.lst refused/ && cp "$tulvo" refused/tulvo &&
    chmod a+x "$work" "$PWD" && chmod -R a+rwX refused && cd refused || return
  local own_tulvo=$PWD/tulvo
  mkfifo fifo_in
  chmod a+rw fifo_in
  local uid=$((60000 + RANDOM % 5000))
  # The holder keeps its pipes until `release` appears, 60 s at most.
  cat >hold_pipes.py <<'EOF'
import fcntl, os, sys, time
F_SETPIPE_SZ = 1031
held = []
outcome = "granted"  # every pipe got its room: no limit was reached
try:
    while len(held) < 100000:
        r, w = os.pipe()
        held.append((r, w))
        try:
            fcntl.fcntl(w, F_SETPIPE_SZ, 1 << 20)
        except PermissionError:
            outcome = "refused"
            break
except OSError:
    outcome = "out of descriptors"
open("held", "w").write(outcome)
deadline = time.monotonic() + 60
while not os.path.exists("release") and time.monotonic() < deadline:
    time.sleep(0.02)
EOF
  (ulimit -n 1048576 2>/dev/null || ulimit -n "$(ulimit -Hn)"
    as_user "$uid" /usr/bin/python3 hold_pipes.py) &
  local holder=$!
  local tries
  for ((tries = 0; tries < 1000; tries++)); do
    [ -s held ] && break
    sleep 0.02
  done
  if [ "$(cat held 2>/dev/null)" != refused ]; then
    touch release
    wait "$holder"
    skip "sinks: the cases where the pipe cannot be widened (one user's pipe room: $(cat held 2>/dev/null || echo 'no answer'))"
    cd ..
    return
  fi
  local trace="strace -f -qq -e trace=fcntl -o"
  as_user "$uid" bash -c 'cat large | $1 pipes.trace "$2" /dev/stdin /dev/stdout 2>stderr |
    cat >pipes.got' - "$trace" "$own_tulvo"
  # The FIFO's writer waits for a reader at its open: bounded, should the reader never come.
  as_user "$uid" bash -c 'timeout 60 sh -c "cat large >fifo_in" & $1 fifo.trace "$2" fifo_in \
    /dev/stdout </dev/null 2>stderr | cat >fifo.got; wait' - "$trace" "$own_tulvo"
  as_user "$uid" bash -c 'cat large.lst | $1 restore.trace "$2" --restore /dev/stdin /dev/stdout \
    2>stderr | cat >restore.got' - "$trace" "$own_tulvo"
  touch release
  wait "$holder"

  { printf '%s' "$banner" && cat ../expected_large_stdin; } >expected_pipes
  expect_file "pipes not widened: listing from a pipe into a pipe" expected_pipes pipes.got
  expect_pipe_refused "pipes not widened: listing from a pipe into a pipe" pipes.trace 2
  { printf '%s' "$banner" && cat ../expected_large_fifo; } >expected_fifo
  expect_file "pipes not widened: listing from a FIFO into a pipe" expected_fifo fifo.got
  expect_pipe_refused "pipes not widened: listing from a FIFO into a pipe" fifo.trace 2
  # Standard output as OUTPUT holds the bytes alone; the banner went to standard error.
  expect_file "pipes not widened: restore from a pipe into a pipe" large restore.got
  expect_pipe_refused "pipes not widened: restore from a pipe into a pipe" restore.trace 2
  cd ..
}
