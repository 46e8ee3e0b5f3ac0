# Sourced by tests/cli_test.sh.

# The console: standard output as the device, standard input carrying both the typed names and
# the data, bounded names, failing standard streams and terminals.
group_console() {
  cp "$data_dir/DATA.BIN" F
  for _ in $(seq 40); do cat "$data_dir/random-5000.bin"; done >big
  console_own_file
  console_names_then_data
  console_bounded_names
  console_standard_input_fails
  console_write_failures
  console_refusals
  if command -v python3 >/dev/null; then
    console_terminals
  else
    fail "python3 is not installed: terminal cases not tested"
  fi
}

# The device is the very file standard output writes to: the listing goes through standard
# output's descriptor, after the banner, and an appending redirection keeps what it had.
console_own_file() {
  "$reference" F >listing_F
  { printf '%s' "$banner"; cat listing_F; } >expected_own
  "$tulvo" F /dev/stdout </dev/null >out.txt
  status=$?
  expect_status "/dev/stdout redirected to a file" 0
  expect_file "/dev/stdout redirected to a file" expected_own out.txt

  "$tulvo" F report.txt </dev/null >report.txt
  status=$?
  expect_status "the redirected file by its own path" 0
  expect_file "the redirected file by its own path" expected_own report.txt

  local name
  for name in /dev/stdout /dev/fd/1 app.log; do
    echo "old line" >app.log
    "$tulvo" F "$name" </dev/null >>app.log
    status=$?
    expect_status "appending to standard output via $name" 0
    { echo "old line"; cat expected_own; } >expected_app
    expect_file "appending to standard output via $name" expected_app app.log
  done

  { echo heading; "$tulvo" F /dev/stdout </dev/null; echo footer; } >report.txt
  { echo heading; cat expected_own; echo footer; } >expected_report
  expect_file "listing between other commands' output" expected_report report.txt

  # The input-file refusal comes first: the appended-to input keeps its bytes, and gets no page.
  cp F G
  "$tulvo" G /dev/stdout </dev/null >>G
  status=$?
  expect_status "/dev/stdout appending to the input" 1
  { cat F; printf "%sCan't open /dev/stdout: it is the input file\n" "$banner"; } >expected_g
  expect_file "/dev/stdout appending to the input" expected_g G

  command -v strace >/dev/null || return
  local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  # A message after a listing on standard output comes after the pages written: those of the
  # two blocks read and of the failed third one, whose sectors read one at a time (pread).
  strace -o /dev/null -P big -e inject=read:error=EIO:when=3 "$tulvo" big /dev/stdout \
    </dev/null >out.txt 2>/dev/null
  status=$?
  expect_status "read error listing to /dev/stdout" 1
  head -c $((3 * 65536)) big >first_blocks
  { printf '%s' "$banner"; "$reference" first_blocks --name big; echo "Read error on big"; } \
    >expected_eio
  expect_file "read error listing to /dev/stdout" expected_eio out.txt

  : >out.txt
  strace -o writes.log -P out.txt -e trace=write -e inject=write:error=ENOSPC:when=3 \
    "$tulvo" big /dev/stdout </dev/null >out.txt 2>/dev/null
  status=$?
  expect_status "write error listing to /dev/stdout" 1
  # The writes: the banner, one buffer of pages, the failed one, then the message.
  local first
  first=$(sed -n '2s/.* = \([0-9]*\)$/\1/p' writes.log)
  "$reference" big >listing_big
  { printf '%s' "$banner"; head -c "${first:-0}" listing_big; echo "Write error on /dev/stdout"; } \
    >expected_enospc
  expect_file "write error listing to /dev/stdout" expected_enospc out.txt
}

# fill_fifo NAME TEXT_FILE: leaves descriptor 4 reading a FIFO that holds the file's bytes and
# has no writer left, so every byte is there before the program reads and the reads are alike
# on every run.
fill_fifo() {
  rm -f "$1"
  mkfifo "$1"
  exec 3<>"$1" 4<"$1"
  cat "$2" >&3
  exec 3>&-
}

# Typed names take no byte past their line end: the rest of standard input is the data.
console_names_then_data() {
  local names args out
  for names in '/dev/stdin\nout.lst\n' 'o.lst\n'; do
    args=() out=out.lst
    [ "$names" = 'o.lst\n' ] && args=(/dev/stdin) out=o.lst
    rm -f "$out"
    { printf "$names"; cat "$data_dir/random-5000.bin"; } >script
    fill_fifo pipe script
    timeout 20 "$tulvo" "${args[@]}" <&4 >stdout
    status=$?
    exec 4<&-
    expect_status "names then data in a pipe, $names" 0
    expect_listing "names then data in a pipe, $names" "$data_dir/random-5000.bin" "$out" /dev/stdin
  done

  # A file as standard input is read on from where the names ended, past the first chunk read,
  # under each of standard input's own names.
  for names in '/dev/stdin\nout.lst\n' '/dev/fd/0\r\nout.lst\r\n' '/proc/self/fd/0\nout.lst\n' \
    '-\nout.lst\n' 'out.lst\n'; do
    args=()
    [ "$names" = 'out.lst\n' ] && args=(/dev/stdin)
    rm -f out.lst
    { printf -- "$names"; cat big; } >script
    "$tulvo" "${args[@]}" <script >stdout
    status=$?
    expect_status "names then data in a file, $names" 0
    local shown=/dev/stdin
    case $names in /dev/fd/0*) shown=/dev/fd/0 ;; /proc/*) shown=/proc/self/fd/0 ;; -*) shown=- ;; esac
    expect_listing "names then data in a file, $names" big out.lst "$shown"
  done
  # The file's own path is another name for it: read from its first byte, typed names and all.
  { printf 'script\nout.lst\n'; cat big; } >script
  "$tulvo" <script >stdout
  status=$?
  expect_status "standard input's file typed by its path" 0
  expect_listing "standard input's file typed by its path" script out.lst
}

# A typed name is kept whole up to 64 KiB; past that the line is only counted, and the name
# shows cut short and opens nothing.
console_bounded_names() {
  head -c 65536 /dev/zero | tr '\0' n >n65536
  rm -f out.lst
  local line
  # line ends | dots: a CR LF ends the line at the limit; a CR before other bytes is the name's.
  for line in '\n|' '\r\n|' 'n\n|...' '\rx\n|...'; do
    { cat n65536; printf "${line%|*}"; echo out.lst; } >stdin
    run
    expect_status "typed name of 64 KiB + ${line%|*}" 1
    { printf "%sEnter filename: Enter output device: Can't open " "$banner"; cat n65536
      printf '%s\n' "${line#*|}"; } >expected_bound
    expect_file "typed name of 64 KiB + ${line%|*}" expected_bound stdout
    expect_absent "typed name of 64 KiB + ${line%|*}: no output" out.lst
  done

  tr n d <n65536 >d65536
  for line in '|' 'd|...'; do
    { cat d65536; printf '%s\n' "${line%|*}"; } >stdin
    if command -v strace >/dev/null; then
      ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" strace -o opens.log \
        -e trace=open,openat,creat "$tulvo" F <stdin >stdout 2>/dev/null
      status=$?
      if [ "${line#*|}" = ... ] && grep -q ddddddddd opens.log; then
        fail "overlong device name was opened"
      else
        pass
      fi
    else
      run F
    fi
    expect_status "device name of 64 KiB + ${line%|*}" 1
    { printf "%sEnter output device: Can't open " "$banner"; cat d65536; printf '%s\n' "${line#*|}"; } \
      >expected_bound
    expect_file "device name of 64 KiB + ${line%|*}" expected_bound stdout
  done

  # A line without end is read in constant memory, from a device a byte at a time and from a
  # file a chunk at a time: the peak stops growing once reading has begun. (The peak itself
  # depends on the build: a sanitizer's shadow of a larger binary is megabytes more.)
  truncate -s 1T zeros.sparse
  local source pid early peak
  for source in /dev/zero zeros.sparse; do
    "$tulvo" <"$source" >/dev/null 2>&1 &
    pid=$!
    sleep 1
    early=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$pid/status")
    sleep 2
    peak=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null
    if [ -n "$early" ] && [ -n "$peak" ] && [ "$peak" -lt 65536 ] &&
      [ $((peak - early)) -lt 1024 ]; then pass; else
      fail "endless typed line from $source: peak memory ${early:-unknown} kB after 1 s, ${peak:-unknown} kB after 3 s"
    fi
  done
  rm -f zeros.sparse
}

# Standard input that cannot be read at a prompt is a read error, not an end of input.
console_standard_input_fails() {
  # In a folder of its own, so that anything created shows.
  mkdir -p quiet/adir
  cd quiet || return
  local how before
  before=$(ls)
  for how in directory closed write-only; do
    case $how in
      directory) "$tulvo" <adir >stdout ;;
      closed) "$tulvo" <&- >stdout ;;
      write-only) "$tulvo" 0>wonly >stdout ;;
    esac
    status=$?
    rm -f wonly
    expect_status "standard input $how at the first prompt" 1
    expect_text "standard input $how at the first prompt" \
      "${banner}Enter filename: Read error on standard input"$'\n' stdout
  done
  "$tulvo" F <adir >stdout
  status=$?
  expect_status "standard input a directory at the second prompt" 1
  expect_text "standard input a directory at the second prompt" \
    "${banner}Enter output device: Read error on standard input"$'\n' stdout
  [ "$(ls | grep -v -x -e stdout -e expected_text)" = "$before" ] && pass ||
    fail "standard input failing at a prompt: a file was created"
  cd ..
}

# The first failed write ends the listing: the output holds exactly the writes before it.
console_write_failures() {
  command -v strace >/dev/null || {
    fail "strace is not installed: failed writes not tested"
    return
  }
  local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  head -c 55000 big >sectors
  "$reference" sectors >listing_sectors
  local when written writes
  for when in 1 2 3; do
    echo stale >w.lst
    strace -o writes.log -P w.lst -e trace=write -e inject=write:error=ENOSPC:when=$when \
      "$tulvo" sectors w.lst </dev/null >stdout 2>/dev/null
    status=$?
    expect_status "ENOSPC on write $when" 1
    expect_text "ENOSPC on write $when" "${banner}Write error on w.lst"$'\n' stdout
    writes=$(grep -c '^write(' writes.log)
    written=$(grep '^write(' writes.log | grep -v INJECTED | sed 's/.* = \([0-9]*\)$/\1/' |
      awk '{ total += $1 } END { print total + 0 }')
    if [ "$writes" = "$when" ] && grep '^write(' writes.log | tail -n 1 | grep -q INJECTED; then
      pass
    else
      fail "ENOSPC on write $when: $writes writes, the failed one not last"
    fi
    head -c "$written" listing_sectors >expected_prefix
    expect_file "ENOSPC on write $when: the writes before it" expected_prefix w.lst
  done
}

# Inputs refused at open, before the output is touched.
console_refusals() {
  mkdir -p adir
  echo "keep me" >keep.lst
  printf 'adir\nkeep.lst\n' >stdin
  run
  expect_status "typed directory as input" 1
  expect_text "typed directory as input" \
    "${banner}Enter filename: Enter output device: Can't open adir"$'\n' stdout
  expect_text "typed directory as input: output intact" "keep me"$'\n' keep.lst
  "$tulvo" /dev/stdin keep.lst <adir >stdout
  status=$?
  expect_status "directory as standard input" 1
  expect_text "directory as standard input" "${banner}Can't open /dev/stdin"$'\n' stdout
  expect_text "directory as standard input: output intact" "keep me"$'\n' keep.lst

  # One FIFO as input and output; descriptor 3 is the writer its opening waits for.
  mkfifo fb
  exec 3<>fb
  timeout 20 "$tulvo" fb fb </dev/null >stdout
  status=$?
  if read -r -t 0 -u 3; then fail "FIFO as input and output: bytes were written"; else pass; fi
  exec 3>&-
  expect_status "FIFO as input and output" 1
  expect_text "FIFO as input and output" "${banner}Can't open fb: it is the input file"$'\n' stdout
}

# Pseudo-terminals: a named terminal never becomes the controlling terminal of a session
# leader, and Ctrl-D after a typed name ends the line and the input.
console_terminals() {
  cat >pty_case.py <<'EOF'
import os, pty, select, subprocess, sys, time, tty

mode, tulvo = sys.argv[1], sys.argv[2]
master, slave = pty.openpty()
slave_name = os.ttyname(slave)
seen = b""


def drain(proc, until=None, seconds=20):
    global seen
    deadline = time.time() + seconds
    while time.time() < deadline:
        if until is not None and until in seen:
            return
        if until is None and proc.poll() is not None and not select.select([master], [], [], 0.2)[0]:
            return
        if select.select([master], [], [], 0.1)[0]:
            try:
                seen += os.read(master, 65536)
            except OSError:
                return


def tty_once_open(proc):
    """tty_nr of the process once it holds the terminal open."""
    deadline = time.time() + 20
    while time.time() < deadline:
        for fd in os.listdir(f"/proc/{proc.pid}/fd"):
            try:
                if os.readlink(f"/proc/{proc.pid}/fd/{fd}") == slave_name:
                    stat = open(f"/proc/{proc.pid}/stat").read()
                    return int(stat[stat.rindex(")") + 2:].split()[4])
            except OSError:
                pass
        time.sleep(0.02)
    return "never opened"


def finish(proc):
    try:
        return proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        return "blocked"


if mode == "input":
    proc = subprocess.Popen([tulvo, slave_name, "tty_in.lst"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, start_new_session=True)
    tty_nr = tty_once_open(proc)
    os.write(master, b"hello\n")
    os.write(master, b"\x04")
    status = finish(proc)
elif mode == "output":
    tty.setraw(slave)
    proc = subprocess.Popen([tulvo, "/dev/stdin", slave_name], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, start_new_session=True)
    tty_nr = tty_once_open(proc)
    proc.stdin.write(open("F", "rb").read())
    proc.stdin.close()
    drain(proc)
    status = finish(proc)
    open("tty_out.lst", "wb").write(seen)
else:
    proc = subprocess.Popen([tulvo], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    drain(proc, b"Enter filename: ")
    os.write(master, b"two.bin\x04\x04")
    drain(proc)
    status = finish(proc)
    tty_nr = 0
    open("tty_seen", "wb").write(seen)
print(slave_name, tty_nr, status)
EOF
  local slave tty_nr
  read -r slave tty_nr status < <(python3 pty_case.py input "$tulvo")
  expect_status "terminal as input" 0
  [ "$tty_nr" = 0 ] && pass || fail "terminal as input became the controlling terminal ($tty_nr)"
  printf 'hello\n' >hello
  expect_listing "terminal as input" hello tty_in.lst "$slave"

  # Linux gives no terminal opened write-only to a session leader, so this shows mostly that a
  # terminal device receives the pages whole (plain ones: colour has a group of its own).
  read -r slave tty_nr status < <(NO_COLOR=1 python3 pty_case.py output "$tulvo")
  expect_status "terminal as output" 0
  [ "$tty_nr" = 0 ] && pass || fail "terminal as output became the controlling terminal ($tty_nr)"
  expect_listing "terminal as output" F tty_out.lst /dev/stdin

  # The terminal shows the echo of the typed name, then the program's line end (LF as CR LF).
  read -r slave tty_nr status < <(python3 pty_case.py ctrl-d "$tulvo")
  expect_status "Ctrl-D after a typed name" 1
  printf '%s' "${banner//$'\n'/$'\r\n'}" >expected_tty
  printf 'Enter filename: two.bin\r\nEnter output device: \r\nNo output device given\r\n' \
    >>expected_tty
  expect_file "Ctrl-D after a typed name" expected_tty tty_seen
}
