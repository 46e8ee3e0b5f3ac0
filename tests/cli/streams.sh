# Sourced by tests/cli_test.sh.

# The standard streams: "-" both ways, standard output's and standard input's own names as their
# descriptors (sockets too), closed descriptors, another path to standard input's file, and what
# reaches a terminal: the cause line on standard error, names that cannot drive it.
group_streams() {
  cp "$data_dir/DATA.BIN" F
  cp "$data_dir/random-5000.bin" R
  "$reference" F >listing_F
  "$reference" F --name - >listing_dash
  streams_dash
  streams_closed
  streams_standard_input_by_path
  if command -v python3 >/dev/null; then
    streams_sockets
    streams_causes
    streams_harmless_names
  else
    fail "python3 is not installed: sockets and terminals not tested"
  fi
}

# "-" is standard input as FILE or LISTING and standard output as DEVICE or OUTPUT, given or
# typed; a file named "-" is ./- and is never touched by "-".
streams_dash() {
  echo "keep me" >-
  "$tulvo" - dash.lst <F >stdout
  status=$?
  expect_status "- as FILE" 0
  expect_file "- as FILE" listing_dash dash.lst
  { printf '%s' "$banner"; cat listing_F; } >expected_out
  "$tulvo" F - </dev/null >stdout
  status=$?
  expect_status "- as DEVICE" 0
  expect_file "- as DEVICE" expected_out stdout
  { printf '%s' "$banner"; cat listing_dash; } >expected_both
  "$tulvo" - - <F >stdout
  status=$?
  expect_status "- as FILE and DEVICE" 0
  expect_file "- as FILE and DEVICE" expected_both stdout

  # Typed, and read on after the typed names, from a file and from a pipe.
  { printf -- '-\n-\n'; cat F; } >script
  { printf '%sEnter filename: Enter output device: ' "$banner"; cat listing_dash; } >expected_typed
  "$tulvo" <script >stdout
  status=$?
  expect_status "- typed twice, standard input a file" 0
  expect_file "- typed twice, standard input a file" expected_typed stdout
  cat script | "$tulvo" >stdout
  status=$?
  expect_status "- typed twice, standard input a pipe" 0
  expect_file "- typed twice, standard input a pipe" expected_typed stdout

  "$tulvo" --restore - restored <listing_F >stdout
  status=$?
  expect_status "--restore - OUTPUT" 0
  expect_file "--restore - OUTPUT" F restored
  # Standard output as OUTPUT holds the bytes alone; the banner goes to standard error.
  "$tulvo" --restore listing_F - </dev/null >stdout 2>stderr
  status=$?
  expect_status "--restore LISTING -" 0
  expect_file "--restore LISTING -" F stdout
  expect_text "--restore LISTING -: the banner and the summary on standard error" \
    "${restore_banner}Restored 1 sector (22 bytes) into -"$'\n' stderr
  expect_text "the file named - is untouched by -" "keep me"$'\n' ./-

  run F ./-
  expect_status "./- as DEVICE is the file named -" 0
  expect_file "./- as DEVICE is the file named -" listing_F ./-

  # The same-file rule holds for "-": standard output appending to standard input's file.
  cp F G
  "$tulvo" - - <G >>G
  status=$?
  expect_status "- onto - that is the same file" 1
  { cat F; printf "%sCan't open -: it is the input file\n" "$banner"; } >expected_g
  expect_file "- onto - that is the same file" expected_g G
}

# A closed standard stream is opened on /dev/null at start: no file the program opens lands on
# it, and a read or write there fails as it would on the closed stream.
streams_closed() {
  # The first file opened would be descriptor 1: the input, or with "-" as FILE the output.
  local input
  for input in F -; do
    # A longer file than the listing: it is emptied, as any output file is.
    cp R out.lst
    "$tulvo" "$input" out.lst <F >&- 2>stderr
    status=$?
    expect_status "standard output closed, $input as FILE: the banner is lost" 1
    "$reference" F --name "$input" >expected_closed
    expect_file "standard output closed, $input as FILE: the listing is whole" expected_closed out.lst
    expect_text "standard output closed, $input as FILE: said on standard error" \
      "tulvo: write error on standard output"$'\n' stderr
  done
  "$tulvo" F /dev/stdout >&- 2>stderr
  status=$?
  expect_status "standard output closed, /dev/stdout as DEVICE" 1
  expect_text "standard output closed, /dev/stdout as DEVICE" \
    "tulvo: /dev/stdout: Bad file descriptor"$'\n'"tulvo: write error on standard output"$'\n' \
    stderr
  "$tulvo" F in.lst <&- >stdout
  status=$?
  expect_status "standard input closed" 0
  expect_file "standard input closed" listing_F in.lst
  "$tulvo" F err.lst </dev/null 2>&- >stdout
  status=$?
  expect_status "standard error closed" 0
  expect_file "standard error closed" listing_F err.lst
  "$tulvo" - never.lst <&- >stdout
  status=$?
  expect_status "standard input closed, - as FILE" 1
  expect_text "standard input closed, - as FILE" "${banner}Read error on -"$'\n' stdout

  command -v strace >/dev/null || {
    fail "strace is not installed: where files land with closed streams is not tested"
    return
  }
  local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  rm -f all.lst
  strace -o opens.log -e trace=open,openat "$tulvo" F all.lst <&- >&- 2>&-
  expect_file "all three closed: the listing is whole" listing_F all.lst
  local landed
  landed=$(grep -E '"(F|all\.lst)"' opens.log | sed 's/.* = \([0-9-]*\)$/\1/' | tr '\n' ' ')
  if [ "$(echo "$landed" | wc -w)" = 2 ] && ! echo " $landed" | grep -qE ' [012] '; then pass; else
    fail "all three closed: the input and the output landed on descriptors $landed"
  fi
}

# Only standard input's own names read on from where it stands; any other path to its file is
# read from its first byte.
streams_standard_input_by_path() {
  printf 'first line\nand then the rest\n' >todo.txt
  tail -c +12 todo.txt >todo_rest
  ln -s todo.txt todo_link
  ln todo.txt todo_hard
  local name
  for name in todo.txt ./todo.txt "$PWD/todo.txt" todo_link todo_hard; do
    { read -r _ && "$tulvo" "$name" todo.lst; } <todo.txt >stdout
    status=$?
    expect_status "standard input's file as $name" 0
    expect_listing "standard input's file as $name: read from its start" todo.txt todo.lst "$name"
  done
  for name in /dev/stdin /dev/fd/0 /proc/self/fd/0 -; do
    { read -r _ && "$tulvo" "$name" todo.lst; } <todo.txt >stdout
    status=$?
    expect_status "standard input as $name" 0
    expect_listing "standard input as $name: read on from where it stands" todo_rest todo.lst "$name"
  done
  # Either way it is the input file, and is not written over.
  cp todo.txt todo_saved
  { read -r _ && "$tulvo" /dev/stdin todo_hard; } <todo.txt >stdout
  status=$?
  expect_status "standard input onto another path to its file" 1
  expect_text "standard input onto another path to its file" \
    "${banner}Can't open todo_hard: it is the input file"$'\n' stdout
  expect_file "standard input onto another path to its file: unchanged" todo_saved todo.txt
}

# A socket as standard output or standard input, as under a service manager: their own names
# use the descriptor itself (a socket cannot be opened by name).
streams_sockets() {
  cat >socket_run.py <<'EOF'
import socket, subprocess, sys
mode, path, command = sys.argv[1], sys.argv[2], sys.argv[3:]
ours, theirs = socket.socketpair()
if mode == "out":
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=theirs)
    theirs.close()
    data = b""
    while chunk := ours.recv(65536):
        data += chunk
    open(path, "wb").write(data)
else:
    # All of the input waits in the socket before the program starts: its reads are whole.
    ours.sendall(open(path, "rb").read())
    ours.shutdown(socket.SHUT_WR)
    proc = subprocess.Popen(command, stdin=theirs)
    theirs.close()
sys.exit(proc.wait())
EOF
  { printf '%s' "$banner"; "$reference" R; } >expected_socket
  local name
  for name in /dev/stdout /dev/fd/1 /proc/self/fd/1 -; do
    timeout 20 python3 socket_run.py out socket_out "$tulvo" R "$name"
    status=$?
    expect_status "a socket as standard output, $name" 0
    expect_file "a socket as standard output, $name" expected_socket socket_out
  done
  "$reference" R >listing_R
  timeout 20 python3 socket_run.py out socket_out "$tulvo" --restore listing_R /dev/stdout \
    2>/dev/null
  status=$?
  expect_status "a socket as standard output, --restore's OUTPUT" 0
  expect_file "a socket as standard output, --restore's OUTPUT" R socket_out
  for name in /dev/stdin /dev/fd/0 /proc/self/fd/0 -; do
    rm -f socket.lst
    timeout 20 python3 socket_run.py in R "$tulvo" "$name" socket.lst >stdout
    status=$?
    expect_status "a socket as standard input, $name" 0
    expect_listing "a socket as standard input, $name" R socket.lst "$name"
  done
}

# A failure's message is followed on standard error by its cause, a terminal or not; standard
# output gets the same message as ever.
streams_causes() {
  mkdir -p adir
  local args message cause shown_banner
  while IFS='|' read -r args message cause; do
    shown_banner=$banner
    [[ $args == --restore* ]] && shown_banner=$restore_banner
    # shellcheck disable=SC2086
    on_terminal err "$tulvo" $args
    expect_status "cause of [$args]" 1
    expect_text "cause of [$args]: standard output" "${shown_banner}${message}"$'\n' stdout
    expect_text "cause of [$args]: the terminal" "tulvo: ${cause}"$'\n' terminal
    # shellcheck disable=SC2086
    run $args
    expect_text "cause of [$args]: standard output, no terminal" "${shown_banner}${message}"$'\n' stdout
    expect_text "cause of [$args]: no terminal, the cause on standard error" \
      "tulvo: ${cause}"$'\n' stderr
  done <<'CASES'
missing out.lst|Can't open missing|missing: No such file or directory
adir out.lst|Can't open adir|adir: Is a directory
F adir|Can't open adir|adir: Is a directory
F nodir/out.lst|Can't open nodir/out.lst|nodir/out.lst: No such file or directory
F F|Can't open F: it is the input file|F: it is the input file
R /dev/full|Write error on /dev/full|/dev/full: No space left on device
--restore missing.lst out|Can't open missing.lst|missing.lst: No such file or directory
--restore listing_F /dev/full|Write error on /dev/full|/dev/full: No space left on device
--restore listing_F listing_F|Can't open listing_F: it is the input file|listing_F: it is the input file
CASES

  # Standard input failing at a prompt (python itself cannot start on a directory).
  # shellcheck disable=SC2016
  on_terminal err sh -c 'exec "$0" <adir' "$tulvo"
  expect_status "cause of a prompt's read error" 1
  expect_text "cause of a prompt's read error" \
    "${banner}Enter filename: Read error on standard input"$'\n' stdout
  expect_text "cause of a prompt's read error: the terminal" \
    "tulvo: standard input: Is a directory"$'\n' terminal

  # A typed name past the limit is never tried: it is too long.
  { head -c 65537 /dev/zero | tr '\0' n; printf '\nout.lst\n'; } >stdin
  on_terminal err "$tulvo"
  { printf 'tulvo: '; head -c 65536 /dev/zero | tr '\0' n; printf '...: File name too long\n'; } \
    >expected_long
  expect_file "cause of an overlong typed name" expected_long terminal

  command -v strace >/dev/null || {
    fail "strace is not installed: causes of injected faults not tested"
    return
  }
  # Root passes every permission check, so the refusal is injected where the input is opened
  # (by its whole path: strace matches an open by the name it is given).
  local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  on_terminal err strace -o /dev/null -P "$PWD/F" -e inject=openat:error=EACCES "$tulvo" "$PWD/F" \
    out.lst
  expect_status "cause of a permission refusal" 1
  expect_text "cause of a permission refusal: standard output" "${banner}Can't open $PWD/F"$'\n' \
    stdout
  expect_text "cause of a permission refusal: the terminal" "tulvo: $PWD/F: Permission denied"$'\n' \
    terminal
  # Faults of reads, writes and closes; strace finds each file by its path, so it exists first.
  local fault name
  while IFS='|' read -r fault name args message cause; do
    shown_banner=$banner
    [[ $args == --restore* ]] && shown_banner=$restore_banner
    [ -e "$name" ] || : >"$name"
    # shellcheck disable=SC2086
    on_terminal err strace -o /dev/null -P "$PWD/$name" -e "inject=$fault" "$tulvo" $args
    expect_status "cause of $fault on $name" 1
    expect_text "cause of $fault on $name: standard output" "${shown_banner}${message}"$'\n' stdout
    expect_text "cause of $fault on $name: the terminal" "tulvo: ${cause}"$'\n' terminal
  done <<'CASES'
read:error=EIO:when=1|R|R out.lst|Read error on R|R: Input/output error
close:error=EIO|out.lst|F out.lst|Write error on out.lst|out.lst: Input/output error
write:error=ENOSPC|out|--restore listing_F out|Write error on out|out: No space left on device
CASES
  # A listing file is mapped, not read; a piped one is read, and its read fails.
  rm -f listing_fifo && mkfifo listing_fifo
  (timeout 20 cat listing_F >listing_fifo 2>/dev/null &)
  on_terminal err strace -o /dev/null -P "$PWD/listing_fifo" -e inject=read:error=EIO:when=1 \
    "$tulvo" --restore listing_fifo out
  expect_status "cause of a read error on a piped listing" 1
  expect_text "cause of a read error on a piped listing: standard output" \
    "${restore_banner}Read error on listing_fifo"$'\n' stdout
  expect_text "cause of a read error on a piped listing: the terminal" \
    "tulvo: listing_fifo: Input/output error"$'\n' terminal
}

# Text bound for a terminal shows each control character of a name as '?': messages on a
# terminal's standard output, the cause line, and the header of a listing sent to a terminal.
# Files and pipes get the name's bytes as they are.
streams_harmless_names() {
  local name=$'\e[2K\rnosuch' shown='?[2K?nosuch'
  on_terminal out "$tulvo" "$name" out.lst
  expect_status "an escape sequence in a name, standard output a terminal" 1
  expect_text "an escape sequence in a name, standard output a terminal" \
    "${banner}Can't open ${shown}"$'\n' terminal
  on_terminal err "$tulvo" "$name" out.lst
  expect_text "an escape sequence in a name, standard output a file" \
    "${banner}Can't open ${name}"$'\n' stdout
  expect_text "an escape sequence in a name: the cause line" \
    "tulvo: ${shown}: No such file or directory"$'\n' terminal
  on_terminal out,err "$tulvo" "$name" out.lst
  expect_text "an escape sequence in a name, one terminal for both" \
    "${banner}Can't open ${shown}"$'\n'"tulvo: ${shown}: No such file or directory"$'\n' terminal

  # Every control character, and bytes past 0x7f kept as they are.
  name=c$(printf '\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025\026\027\030\031\032\033\034\035\036\037\177')é
  shown="c$(printf '?%.0s' $(seq 32))é"
  cp F "$name"
  on_terminal out env NO_COLOR=1 "$tulvo" "$name" /dev/stdout
  expect_status "a listing to a terminal" 0
  { printf '%s' "$banner"; "$reference" F --name "$shown"; } >expected_terminal
  expect_file "a listing to a terminal: the header's name made harmless" expected_terminal terminal
  run "$name" named.lst
  expect_listing "a listing to a file: the header's name as it is" F named.lst "$name"
  "$tulvo" "$name" - </dev/null | cat >piped.lst
  { printf '%s' "$banner"; "$reference" F --name "$name"; } >expected_piped
  expect_file "a listing to a pipe: the header's name as it is" expected_piped piped.lst
}
