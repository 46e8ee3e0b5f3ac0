# Sourced by tests/cli_test.sh.

# Streaming from pipes and devices, interrupts, and the status line on a terminal.
group_streaming() {
  head -c $((400 * 512)) /dev/urandom >source
  write_pty_runner
  streaming_cases
  interrupt_cases
  restore_streaming_cases
  stalled_output_cases
  progress_cases
}

# watch PID: kills PID after 20 s, in case a case deadlocks; unwatch stops the watch.
watch() {
  (
    sleep 20 &
    trap 'kill $!; exit' TERM
    wait $!
    kill -KILL "$1"
  ) >/dev/null 2>&1 &
  watchdog=$!
}
unwatch() { kill "$watchdog" 2>/dev/null; wait "$watchdog" 2>/dev/null; }

# wait_until CONDITION...: runs CONDITION every 20 ms until it holds; false after 20 s.
wait_until() {
  local tries
  for ((tries = 0; tries < 1000; tries++)); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}
size_is() { [ "$(stat -c %s "$1" 2>/dev/null)" = "$2" ]; }
# waits_in PID WHERE: PID sleeps in the kernel function WHERE (its name may have a prefix).
waits_in() { grep -q "$2\$" "/proc/$1/wchan" 2>/dev/null; }
# spawn COMMAND...: runs COMMAND in the background as a shell would in the foreground, where
# SIGINT is not ignored; pid is its process id.
spawn() {
  env --default-signal=INT "$@" &
  pid=$!
}

# pages_of N FILE NAME: the reference pages of FILE's first N sectors, headed NAME.
pages_of() {
  head -c $(($1 * 512)) "$2" >pages_input
  "$reference" pages_input --name "$3"
}

streaming_cases() {
  # Each page reaches the output as soon as its sector is read: the producer waits, with the
  # pipe still open, until the first page is in the file, and only then writes the second.
  pages_of 1 source fifo >expected_first
  pages_of 2 source fifo >expected_two
  mkfifo fifo
  local pid
  spawn "$tulvo" fifo slow.lst </dev/null >stdout 2>stderr
  watch "$pid"
  exec 3>fifo
  head -c 512 source >&3
  if wait_until size_is slow.lst "$(stat -c %s expected_first)"; then pass; else
    fail "slow producer: the first page was not written while the producer waited"
  fi
  expect_file "slow producer: first page" expected_first slow.lst
  head -c 1024 source | tail -c 512 >&3
  exec 3>&-
  wait "$pid" 2>/dev/null
  status=$?
  unwatch
  expect_status "slow producer" 0
  expect_file "slow producer: both pages" expected_two slow.lst

  # A read takes every whole sector the pipe holds, and the pages are those of single-sector
  # reads; a short read is still a short sector, wherever it comes.
  local lengths=1536,100,512,700,65536,1 sectors=512,512,512,100,512,512,188 chunk
  for ((chunk = 0; chunk < 128; chunk++)); do sectors+=,512; done
  sectors+=,1
  python3 "$support_dir/write_in_pieces.py" source ${lengths//,/ } |
    "$tulvo" /dev/stdin pieces.lst >stdout 2>stderr
  status=$?
  expect_status "whole sectors a pipe holds" 0
  head -c $((1536 + 100 + 512 + 700 + 65536 + 1)) source >fed
  "$reference" fed --name /dev/stdin --lengths "$sectors" >expected_pieces
  expect_file "whole sectors a pipe holds" expected_pieces pieces.lst
}

restore_streaming_cases() {
  # A listing that arrives slowly: its pages reach OUTPUT before the pipe ends.
  head -c $((40 * 512)) source >restore_source
  "$reference" restore_source --name restore_source >restore_source.lst
  local pid signal number
  rm -f slow_restore.out
  (cat restore_source.lst && sleep 5) | "$tulvo" --restore - slow_restore.out >stdout 2>stderr &
  pid=$!
  watch "$pid"
  if wait_until size_is slow_restore.out $((40 * 512)); then pass; else
    fail "slow piped listing: its pages did not reach OUTPUT before the pipe ended"
  fi
  expect_file "slow piped listing: the pages before the pipe ended" restore_source slow_restore.out
  wait "$pid" 2>/dev/null
  status=$?
  unwatch
  expect_status "slow piped listing" 0

  # A signal while the listing is awaited on a FIFO after exactly 7 pages: OUTPUT holds those 7
  # pages' bytes, and the program ends by the signal.
  pages_of 7 source fifo >seven.lst
  head -c $((7 * 512)) source >seven
  for signal in TERM INT HUP; do
    number=$(kill -l "$signal")
    rm -f "restore_$signal.out"
    spawn "$tulvo" --restore fifo "restore_$signal.out" </dev/null >stdout 2>stderr
    watch "$pid"
    exec 3>fifo
    cat seven.lst >&3
    wait_until size_is "restore_$signal.out" $((7 * 512))
    kill -s "$signal" "$pid"
    wait "$pid" 2>/dev/null
    status=$?
    unwatch
    exec 3>&-
    expect_status "SIG$signal while a restore waits for its listing" $((128 + number))
    expect_file "SIG$signal while a restore waits for its listing: 7 pages" seven \
      "restore_$signal.out"
    expect_text "SIG$signal while a restore waits for its listing: no message" \
      "$restore_banner" stdout
  done
}

interrupt_cases() {
  # A signal while the input is awaited: the 300 pages already listed stay, nothing follows,
  # and the program ends by that signal.
  pages_of 300 source fifo >expected_300
  local signal number pid
  for signal in INT TERM HUP; do
    number=$(kill -l "$signal")
    rm -f "waiting_$signal.lst"
    spawn "$tulvo" fifo "waiting_$signal.lst" </dev/null >stdout 2>stderr
    watch "$pid"
    exec 3>fifo
    head -c $((300 * 512)) source >&3
    wait_until size_is "waiting_$signal.lst" "$(stat -c %s expected_300)"
    kill -s "$signal" "$pid"
    wait "$pid" 2>/dev/null
    status=$?
    unwatch
    exec 3>&-
    expect_status "SIG$signal while waiting for input" $((128 + number))
    expect_file "SIG$signal while waiting for input: 300 pages" expected_300 "waiting_$signal.lst"
    expect_text "SIG$signal while waiting for input: no message" "$banner" stdout
  done

  # A signal in the middle of a fast listing: whole pages, the start of the full listing. The
  # range only bounds the output should the signal be lost; the signal comes long before.
  local pages
  for signal in INT TERM HUP; do
    number=$(kill -l "$signal")
    spawn "$tulvo" --sectors=1-100000 /dev/zero "fast_$signal.lst" </dev/null >stdout 2>stderr
    watch "$pid"
    sleep "0.0$((RANDOM % 6 + 2))"
    kill -s "$signal" "$pid"
    wait "$pid" 2>/dev/null
    status=$?
    unwatch
    expect_status "SIG$signal during a fast listing" $((128 + number))
    pages=$(tr -cd '\f' <"fast_$signal.lst" | wc -c)
    pages_of "$pages" /dev/zero /dev/zero >expected_fast
    expect_file "SIG$signal during a fast listing: $pages whole pages" expected_fast \
      "fast_$signal.lst"
  done
}

stalled_output_cases() {
  # The reader of the output has stopped reading and the pipe is full. SIGTERM does not end
  # the run, which still owes the reader its finished pages; once the reader reads again they
  # all arrive, whole, and the program ends by the signal.
  mkfifo stalled
  rm -f go
  { wait_until test -e go && cat >stalled.got; } <stalled &
  local reader=$!
  local pid
  spawn "$tulvo" /dev/zero stalled </dev/null >stdout 2>stderr
  watch "$pid"
  wait_until waits_in "$pid" pipe_write
  kill -TERM "$pid"
  sleep 0.5
  if kill -0 "$pid" 2>/dev/null && waits_in "$pid" pipe_write; then pass; else
    fail "stalled output: the first SIGTERM ended the run"
  fi
  touch go
  wait "$pid" 2>/dev/null
  status=$?
  unwatch
  wait "$reader"
  expect_status "stalled output, reader resumes" 143
  local pages
  pages=$(tr -cd '\f' <stalled.got | wc -c)
  pages_of "$pages" /dev/zero /dev/zero >expected_stalled
  expect_file "stalled output, reader resumes: $pages whole pages" expected_stalled stalled.got

  # The reader never reads again: a second SIGTERM ends the run at once.
  rm -f go
  { wait_until test -e go; } <stalled &
  reader=$!
  spawn "$tulvo" /dev/zero stalled </dev/null >stdout 2>stderr
  watch "$pid"
  wait_until waits_in "$pid" pipe_write
  kill -TERM "$pid"
  sleep 0.5
  if kill -0 "$pid" 2>/dev/null; then pass; else
    fail "stalled output: the first SIGTERM ended the run"
  fi
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  unwatch
  touch go
  wait "$reader"
  expect_status "stalled output, second SIGTERM" 143
}

# pty_run.py MODE BATCHES OUTPUT TULVO: runs TULVO /dev/stdin OUTPUT with standard error on a
# new pseudo-terminal, feeding it 10 sectors of ./source every 0.3 s, BATCHES times. MODE err:
# standard output to ./stdout; out: standard output on the terminal too; ctty: that, and the
# terminal is the controlling one of a new session. OUTPUT @pty names the terminal's path.
# Everything the terminal got goes to ./terminal; the status is the program's.
write_pty_runner() {
  cat >pty_run.py <<'EOF'
import fcntl, os, subprocess, sys, termios, threading, time, tty
mode, batches, output, program = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
master, slave = os.openpty()
tty.setraw(slave)  # the terminal passes bytes as they are
if output == "@pty":
    output = os.ttyname(slave)
def controlling():
    os.setsid()
    fcntl.ioctl(1, termios.TIOCSCTTY, 0)
child = subprocess.Popen(
    [program, "/dev/stdin", output], stdin=subprocess.PIPE,
    stdout=slave if mode != "err" else open("stdout", "wb"), stderr=slave,
    preexec_fn=controlling if mode == "ctty" else None)
os.close(slave)
def feed():
    data = open("source", "rb").read()
    for batch in range(batches):
        for sector in range(10):
            at = (batch * 10 + sector) * 512
            child.stdin.write(data[at:at + 512])
            child.stdin.flush()
        time.sleep(0.3)
    child.stdin.close()
threading.Thread(target=feed, daemon=True).start()
got = bytearray()
while True:
    try:
        piece = os.read(master, 65536)
    except OSError:  # EIO: every copy of the terminal's other side is closed
        break
    if not piece:
        break
    got += piece
open("terminal", "wb").write(got)
sys.exit(child.wait())
EOF
}

progress_cases() {
  # Standard error on a terminal of its own: the status line, redrawn in place, then erased.
  python3 pty_run.py err 10 progress.lst "$tulvo"
  status=$?
  expect_status "progress on a terminal" 0
  pages_of 100 source /dev/stdin >expected_progress
  expect_file "progress on a terminal: listing" expected_progress progress.lst
  expect_text "progress on a terminal: console" "$banner" stdout
  local shown line=$'\r\033\\[Ktulvo: [0-9]+ sectors, [0-9]+\\.[0-9] MiB/s' erase=$'\r\033\\[K'
  local lines="^($line)+$erase\$"
  shown=$(cat terminal)
  if [[ $shown =~ $lines ]]; then pass; else
    fail "progress on a terminal: not status lines then an erase: $(od -c terminal | head -n 3)"
  fi

  # Standard error on a file or a pipe: nothing at all.
  feed_slowly() {
    local batch
    for ((batch = 0; batch < 5; batch++)); do
      dd if=source bs=5120 skip="$batch" count=1 status=none
      sleep 0.3
    done
  }
  pages_of 50 source /dev/stdin >expected_50
  feed_slowly | "$tulvo" /dev/stdin quiet_file.lst 2>quiet.err >stdout
  expect_file "standard error on a file: listing" expected_50 quiet_file.lst
  expect_text "standard error on a file: nothing on it" "" quiet.err
  { feed_slowly | "$tulvo" /dev/stdin quiet_pipe.lst 2>&1 >stdout; } | cat >quiet.err
  expect_file "standard error on a pipe: listing" expected_50 quiet_pipe.lst
  expect_text "standard error on a pipe: nothing on it" "" quiet.err

  # The listing goes to the terminal that standard error is: no status line in its way.
  { printf '%s' "$banner" && cat expected_50; } >expected_terminal
  local mode output
  for mode_output in "out /dev/stdout" "out @pty" "ctty /dev/tty"; do
    read -r mode output <<<"$mode_output"
    NO_COLOR=1 python3 pty_run.py "$mode" 5 "$output" "$tulvo"
    status=$?
    expect_status "listing on standard error's terminal via $output" 0
    expect_file "listing on standard error's terminal via $output" expected_terminal terminal
  done
}
