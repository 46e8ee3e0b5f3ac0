#!/usr/bin/env bash
# Runs the program as a user does and compares whole outputs, byte for byte.
#
#   cli_test.sh TULVO REFERENCE_LISTER [GROUP ...]
#
# TULVO is the command under test (a release build, a sanitizer build, ...); REFERENCE_LISTER
# writes the expected pages. GROUPs pick which groups of cases run; by default, all.
set -u

absolute() { case $1 in */*) realpath "$1" ;; *) command -v "$1" ;; esac; }
tulvo=$(absolute "$1")
reference=$(absolute "$2")
shift 2
data_dir=$(cd "$(dirname "$0")/data" && pwd)
version=${TULVO_VERSION:?set TULVO_VERSION to the version the banner shows}
banner="tulvo $version - sector lister
This program lists a file in HEX and ASCII.

"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0
failed=0

pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  printf 'FAIL: %s\n' "$*"
}

# run ARG... : runs the program with standard input from $work/stdin (empty unless set).
run() {
  [ -e stdin ] || : >stdin
  "$tulvo" "$@" <stdin >stdout 2>stderr
  status=$?
  rm -f stdin
}

# expect_file CASE EXPECTED_FILE ACTUAL_FILE
expect_file() {
  if cmp -s "$2" "$3"; then pass; else
    fail "$1: $3 differs from the expected bytes"
    cmp "$2" "$3" | head -n 3
  fi
}

# expect_text CASE EXPECTED_TEXT ACTUAL_FILE
expect_text() {
  printf '%s' "$2" >expected_text
  expect_file "$1" expected_text "$3"
}

expect_status() {
  if [ "$status" = "$2" ]; then pass; else fail "$1: exit status $status, expected $2"; fi
}

expect_absent() {
  if [ -e "$2" ]; then fail "$1: $2 was created"; else pass; fi
}

# expect_listing CASE INPUT OUTPUT [SHOWN_NAME]: OUTPUT holds INPUT's pages, headed SHOWN_NAME.
expect_listing() {
  "$reference" "$2" --name "${4:-$2}" >expected_listing || fail "$1: reference lister failed"
  expect_file "$1" expected_listing "$3"
}

group_listing() {
  local size
  for size in 1 22 512 513 700 5000; do
    head -c "$size" "$data_dir/random-5000.bin" >"in$size"
    run "in$size" "out$size"
    expect_status "list $size bytes" 0
    expect_listing "list $size bytes" "in$size" "out$size"
    expect_text "list $size bytes: console" "$banner" stdout
  done
  cp "$data_dir/DATA.BIN" DATA.BIN
  run DATA.BIN data.lst
  expect_listing "worked example" DATA.BIN data.lst

  # An empty input creates or empties the output and writes nothing.
  : >empty
  echo "old contents" >existing
  run empty existing
  expect_status "empty input" 0
  expect_text "empty input empties the output" "" existing
  run empty created
  expect_text "empty input creates the output" "" created

  # The console as output: banner first, then the pages.
  "$tulvo" DATA.BIN /dev/stdout </dev/null | cat >console
  "$reference" DATA.BIN >expected_pages
  printf '%s' "$banner" | cat - expected_pages >expected_console
  expect_file "listing to /dev/stdout follows the banner" expected_console console

  # A name is data, never a format.
  cp DATA.BIN '%s%n'
  run '%s%n' percent.lst
  expect_status "name %s%n" 0
  expect_listing "name %s%n" '%s%n' percent.lst
}

group_dialogue() {
  cp "$data_dir/DATA.BIN" in
  "$reference" in >expected_pages
  local input
  for input in 'in\nout\n' 'in\r\nout\r\n' 'in\nout'; do
    rm -f out
    printf "$input" >stdin
    run
    expect_status "typed names $input" 0
    expect_text "typed names $input: prompts" "${banner}Enter filename: Enter output device: " stdout
    expect_file "typed names $input: listing" expected_pages out
  done

  printf 'out1\r\n' >stdin
  run in
  expect_text "one argument asks only for the device" "${banner}Enter output device: " stdout
  expect_file "one argument: listing" expected_pages out1

  run in out3 extra more
  expect_status "extra arguments are ignored" 0
  expect_text "extra arguments: no message" "$banner" stdout
  expect_file "extra arguments: listing" expected_pages out3

  # Spaces typed around a name are part of it.
  cp in ' spaced '
  printf ' spaced \nspaced.lst\n' >stdin
  run
  expect_listing "typed spaces are kept" ' spaced ' spaced.lst

  # Standard input ending at a prompt: a line end, nothing opened or created, status 1.
  run
  expect_status "end of input at the first prompt" 1
  expect_text "end of input at the first prompt" "${banner}Enter filename: "$'\n' stdout
  printf 'in\n' >stdin
  run
  expect_status "end of input at the second prompt" 1
  expect_text "end of input at the second prompt" \
    "${banner}Enter filename: Enter output device: "$'\n' stdout
  local before
  before=$(ls)
  run in
  expect_status "end of input with one argument" 1
  expect_text "end of input with one argument" "${banner}Enter output device: "$'\n' stdout
  [ "$(ls)" = "$before" ] && pass || fail "end of input with one argument: a file was created"
}

group_failures() {
  cp "$data_dir/DATA.BIN" in
  run missing out
  expect_status "missing input" 1
  expect_text "missing input" "${banner}Can't open missing"$'\n' stdout
  expect_absent "missing input creates no output" out

  printf '\nout\n' >stdin
  run
  expect_text "empty typed name" "${banner}Enter filename: Enter output device: Can't open "$'\n' stdout
  expect_absent "empty typed name creates no output" out

  run in nodir/out
  expect_status "output cannot be opened" 1
  expect_text "output cannot be opened" "${banner}Can't open nodir/out"$'\n' stdout

  mkdir directory
  run directory dir.lst
  expect_status "directory as input" 1
  expect_text "directory as input" "${banner}Read error on directory"$'\n' stdout

  run missing'%s%n%x' out
  expect_text "missing input with directives in its name" "${banner}Can't open missing%s%n%x"$'\n' stdout

  local size
  for size in 3 100000; do
    head -c "$size" /dev/zero >"zeros$size"
    run "zeros$size" /dev/full
    expect_status "/dev/full, $size bytes" 1
    expect_text "/dev/full, $size bytes" "${banner}Write error on /dev/full"$'\n' stdout
  done

  # The input given as output under any name is refused before anything is emptied.
  cp "$data_dir/random-5000.bin" precious
  ln precious hardlink
  ln -s precious symlink
  local name
  for name in precious ./precious "$PWD/precious" hardlink symlink; do
    run precious "$name"
    expect_status "input as output via $name" 1
    expect_text "input as output via $name" "${banner}Can't open $name: it is the input file"$'\n' stdout
    expect_file "input as output via $name: input unchanged" "$data_dir/random-5000.bin" precious
  done
}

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

# Names are data: directives, dashes, blanks, great lengths and NUL bytes change nothing.
group_names() {
  local name
  for name in '%s%s%n' '%x%p' - -- 'with space' $'with\ttab' ' lead' 'trail '; do
    cp -- "$data_dir/DATA.BIN" "$name"
    run "$name" out.lst
    expect_status "name [$name]" 0
    expect_listing "name [$name]" "$name" out.lst
    printf '%s\n%s\n' "$name" typed.lst >stdin
    run
    expect_listing "typed name [$name]" "$name" typed.lst
  done

  name=$(printf 'n%.0s' $(seq 5000))
  run "$name" out.lst
  expect_status "5000-character name" 1
  expect_text "5000-character name" "${banner}Can't open $name"$'\n' stdout

  head -c 1048576 /dev/zero | tr '\0' 'm' >long_line
  echo >>long_line
  { cat long_line; echo out.lst; } >stdin
  run
  expect_status "typed line of 1 MiB" 1
  { printf '%sEnter filename: Enter output device: ' "$banner"; printf "Can't open "; cat long_line; } \
    >expected_long
  expect_file "typed line of 1 MiB" expected_long stdout

  # A NUL ends no name: "abc<NUL>def" names no file, and abc is not opened in its place.
  cp "$data_dir/DATA.BIN" abc
  printf 'abc\0def\nnul.lst\n' >stdin
  run
  expect_status "typed name with a NUL byte" 1
  printf "%sEnter filename: Enter output device: Can't open abc\0def\n" "$banner" >expected_nul
  expect_file "typed name with a NUL byte" expected_nul stdout
  expect_absent "typed name with a NUL byte creates no output" nul.lst
}

# Past the 16-bit sector number: every header right at 32767/32768 and 65535/65536.
group_large() {
  head -c $((65540 * 512)) /dev/urandom >large
  run large large.lst
  expect_status "65540 sectors" 0
  expect_listing "65540 sectors" large large.lst
  truncate -s $((4 * 1024 * 1024 * 1024 + 300)) sparse
  run sparse /dev/null
  expect_status "sparse file of 4 GiB + 300 bytes" 0
}

# --help and --version count only as the sole argument; anywhere else they are names.
group_conventions() {
  run --version
  expect_status "--version" 0
  expect_text "--version" "tulvo $version"$'\n' stdout
  run --help
  expect_status "--help" 0
  if head -n 1 stdout | grep -qx 'Usage: tulvo \[FILE \[DEVICE\]\]' && ! grep -q 'sector lister' stdout; then
    pass
  else
    fail "--help: no usage line, or a banner"
  fi
  run --help out.lst
  expect_status "--help with a device is a name" 1
  expect_text "--help with a device is a name" "${banner}Can't open --help"$'\n' stdout
  cp "$data_dir/DATA.BIN" ./--help
  run ./--help out.lst
  expect_status "a file named --help" 0
  expect_listing "a file named --help" ./--help out.lst
  cp "$data_dir/DATA.BIN" ./--version
  printf -- '--version\ntyped.lst\n' >stdin
  run
  expect_status "--version typed at the prompt is a name" 0
  expect_listing "--version typed at the prompt is a name" ./--version typed.lst --version
}

# The Windows build under Wine: a text stream there writes every LF as CR LF, on the listing
# and on the console alike, while the input is read untranslated.
group_windows() {
  local crlf_banner=${banner//$'\n'/$'\r\n'}
  run_windows() {
    WINEDEBUG=-all wine "$tulvo" "$@" <stdin >stdout 2>stderr
    status=$?
    rm -f stdin
  }
  local size
  for size in 1 22 512 700 5000; do
    head -c "$size" "$data_dir/random-5000.bin" >"in$size"
    : >stdin
    run_windows "in$size" "out$size"
    expect_status "Windows: list $size bytes" 0
    "$reference" "in$size" --crlf >expected_crlf
    expect_file "Windows: list $size bytes" expected_crlf "out$size"
    expect_text "Windows: list $size bytes: console" "$crlf_banner" stdout
  done

  printf 'in22\r\ntyped.lst\r\n' >stdin
  run_windows
  expect_status "Windows: typed names with CR LF" 0
  expect_text "Windows: typed names with CR LF: prompts" \
    "${crlf_banner}Enter filename: Enter output device: " stdout
  "$reference" in22 --crlf >expected_crlf
  expect_file "Windows: typed names with CR LF: listing" expected_crlf typed.lst

  : >stdin
  run_windows missing never.lst
  expect_status "Windows: missing input" 1
  expect_text "Windows: missing input" "${crlf_banner}Can't open missing"$'\r\n' stdout
  expect_absent "Windows: missing input creates no output" never.lst

  # The file index tells that IN22 is in22 (names are matched without regard to case there).
  cp in22 precious
  local name
  for name in in22 IN22 ./in22; do
    : >stdin
    run_windows in22 "$name"
    expect_status "Windows: input as output via $name" 1
    expect_text "Windows: input as output via $name" \
      "${crlf_banner}Can't open $name: it is the input file"$'\r\n' stdout
    expect_file "Windows: input as output via $name: input unchanged" precious in22
  done

  : >stdin
  run_windows in5000 /dev/full
  expect_status "Windows: write error" 1
  expect_text "Windows: write error" "${crlf_banner}Write error on /dev/full"$'\r\n' stdout

  : >stdin
  run_windows in5000 NUL
  expect_status "Windows: the NUL device" 0
}

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(listing dialogue failures faults names conventions large)
for group in "${groups[@]}"; do
  mkdir "$work/$group" && cd "$work/$group" && "group_$group"
done
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
