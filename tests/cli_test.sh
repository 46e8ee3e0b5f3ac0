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
suite_dir=$(cd "$(dirname "$0")" && pwd)
data_dir=$suite_dir/data
support_dir=$suite_dir/support
version=${TULVO_VERSION:?set TULVO_VERSION to the version the banner shows}
banner="tulvo $version - sector lister
This program lists a file in HEX and ASCII.

"
# --restore's banner: the same first line, its own second line.
restore_banner="tulvo $version - sector lister
This program turns a listing back into bytes.

"
work=$(mktemp -d)
cd "$work" || exit 1
passed=0
failed=0

skipped=0

pass() { passed=$((passed + 1)); }
# skip WHAT: cases that need what this machine lacks; the suite then ends as skipped (77), so
# that CTest shows the group did not run whole, and CI, which must run everything, fails.
skip() {
  skipped=$((skipped + 1))
  printf 'skipped: %s\n' "$*"
}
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

# on_terminal STREAMS COMMAND...: runs COMMAND as run does, but with STREAMS ("out", "err" or
# "out,err") on a pseudo-terminal in raw mode; what the terminal received is in $work/.../terminal.
on_terminal() {
  local streams=$1
  shift
  [ -e stdin ] || : >stdin
  python3 "$support_dir/on_terminal.py" "$streams" terminal "$@" <stdin >stdout 2>stderr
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

# Failing media: mount_faulty FOLDER MOUNTPOINT serves FOLDER's files at MOUNTPOINT through the
# FUSE filesystem tests/support/faulty_fs.cpp, which fails reads, writes or flushes where FOLDER/.NAME.faults
# says. faulty_media_missing tells why it cannot (and a group then says it is skipped).
faulty_mounts=()
faulty_media_missing() {
  if [ -z "${TULVO_FAULTY_FS:-}" ] || [ ! -x "${TULVO_FAULTY_FS:-}" ]; then
    echo "the FUSE fixture was not built (libfuse3-dev is missing)"
  elif [ ! -c /dev/fuse ]; then
    echo "/dev/fuse is missing"
  elif [ "$(id -u)" != 0 ]; then
    echo "not run as root, so no loop device can be set up"
  fi
}
mount_faulty() {
  mkdir -p "$2"
  "$TULVO_FAULTY_FS" "$1" "$2" || return 1
  faulty_mounts+=("$2")
}
unmount_faulty() {
  local mount
  for mount in "${faulty_mounts[@]}"; do
    fusermount3 -u "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null
  done
  faulty_mounts=()
}
trap 'unmount_faulty; rm -rf "$work"' EXIT

# Each group lives in tests/cli/GROUP.sh as the function group_GROUP.
for file in "$suite_dir"/cli/*.sh; do
  # shellcheck source=/dev/null
  source "$file"
done
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(listing dialogue failures faults names conventions console streams ranges
  devices streaming squeeze restore saved failing durable partitions formatted labels tables sinks find compare mapfiles colour completion fields fields_misc
  fields_fat fields_super
  sizes seams places listed_sizes large)
for group in "${groups[@]}"; do
  mkdir "$work/$group" && cd "$work/$group" && "group_$group"
done
printf '%d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"
[ "$failed" = 0 ] || exit 1
[ "$skipped" = 0 ] || exit 77
