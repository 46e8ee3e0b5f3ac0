#!/usr/bin/env bash
# Runs the program as a user does and compares whole outputs, byte for byte.
#
#   cli_test.sh TULVO REFERENCE_LISTER [GROUP ...]
#
# TULVO is the command under test (a release build, a sanitizer build, ...); REFERENCE_LISTER
# writes the expected pages. GROUPs pick which groups of cases run; by default, all.
set -u

tulvo=$1
reference=$2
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

# expect_listing CASE INPUT OUTPUT [SHOWN_NAME]: OUTPUT holds INPUT's pages.
expect_listing() {
  "$reference" "$2" "${4:-$2}" >expected_listing || fail "$1: reference lister failed"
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

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(listing dialogue failures)
for group in "${groups[@]}"; do
  mkdir "$work/$group" && cd "$work/$group" && "group_$group"
done
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
