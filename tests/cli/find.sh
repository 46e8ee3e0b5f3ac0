# Sourced by tests/cli_test.sh.

# --find and --find-text: only the sectors in which a match starts, each with its line, then a
# summary; byte for byte as the reference lister finds them with a plain search. Uses spawn,
# watch, unwatch, wait_until and size_is from streaming.sh, from_filled_pipe and
# write_in_pieces from ranges.sh.
group_find() {
  # 300 sectors and a short one; a few patterns planted where read blocks and sectors meet.
  for _ in $(seq 31); do cat "$data_dir/random-5000.bin"; done | head -c $((300 * 512 + 100)) >img
  plant img 4096 deadbeef                   # the start of sector 9
  plant img $((10 * 512 - 4)) deadbeef      # the end of sector 10
  plant img $((20 * 512 - 2)) deadbeef      # running into sector 21
  plant img $((65536 - 3)) deadbeef         # across the 64 KiB mark
  plant img $((40 * 512 + 7)) deadbeef      # three in sector 41
  plant img $((40 * 512 + 100)) deadbeef
  plant img $((40 * 512 + 511)) de          # and one running on into sector 42
  plant img $((41 * 512)) adbeef
  plant img $((60 * 512 + 30)) aaaaaaaa     # overlapping: three matches of aaaa
  plant img $((70 * 512 + 5)) 45464920504152540000010000 # "EFI PART", as a GPT header starts
  plant img $((300 * 512 + 96)) 53ef1200    # the short last sector's last bytes
  find_files
  find_ranges
  find_pipes
  find_sparse
  find_sizes
  find_blocks
  find_refusals
}

# plant FILE OFFSET HEX: writes HEX's bytes into FILE at OFFSET.
plant() {
  printf '%s' "$3" | xxd -r -p | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# expect_found CASE OUTPUT NAME SUMMARY REFERENCE_ARG...: OUTPUT holds the pages the reference
# lister gives for REFERENCE_ARGs, the console the banner and SUMMARY.
expect_found() {
  local case=$1 output=$2 name=$3 summary=$4
  shift 4
  "$reference" "$@" >expected_found || fail "$case: reference lister failed"
  expect_file "$case" expected_found "$output"
  expect_text "$case: console" "${banner}${summary}"$'\n' stdout
  [ -s expected_found ] || { [ "$name" = none ] || fail "$case: the reference found nothing"; }
}

find_files() {
  local option pattern summary
  while IFS='|' read -r option pattern summary; do
    run "$option" img found.lst
    expect_status "$option" 0
    if [[ $option == --find-text=* ]]; then
      expect_found "$option" found.lst img "$summary" img --find-text "$pattern"
    else
      expect_found "$option" found.lst img "$summary" img --find "$pattern"
    fi
  done <<'CASES'
--find=deadbeef|deadbeef|Found 7 times in 5 sectors
--find=DE AD ?? EF|de ad ?? ef|Found 7 times in 5 sectors
--find=aaaa|aaaa|Found 34 times in 32 sectors
--find=53ef??00|53ef??00|Found 1 time in 1 sector
--find=00|00|Found 773 times in 294 sectors
--find-text=EFI PART|EFI PART|Found 1 time in 1 sector
--find=ef|ef|Found 407 times in 252 sectors
CASES
  # The lines themselves, as the format reads, for the sectors whose page shows where.
  run --find=deadbeef img lines.lst
  grep -a 'Found at' lines.lst >lines
  printf ' Found at offset %s\r\n' '0 (byte 4096)' '1fc (byte 5116)' '1fe (byte 10238)' \
    '7 (byte 20487) and 2 more' '1fd (byte 65533)' >expected_lines
  expect_file "--find=deadbeef: the lines" expected_lines lines

  # No match: the output is created and empty, and the status is 1.
  printf 'left over' >none.lst
  run --find=0102030405060708090a img none.lst
  expect_status "no match" 1
  expect_text "no match" "${banner}Not found in img"$'\n' stdout
  expect_text "no match: the output is emptied" "" none.lst

  # The last of --find and --find-text counts.
  run --find=zz --find-text='EFI PART' img last.lst
  expect_status "--find then --find-text: the last counts" 0
  expect_found "--find then --find-text" last.lst img "Found 1 time in 1 sector" img \
    --find-text 'EFI PART'
  run --find-text=nothing --find=aaaa img last.lst
  expect_found "--find-text then --find" last.lst img "Found 34 times in 32 sectors" img \
    --find aaaa
}

find_ranges() {
  # From a file a match that starts in the range counts even where it runs past its end; one
  # that starts before the range does not.
  local range first last summary
  while IFS='|' read -r range first last summary; do
    run --find=deadbeef --sectors="$range" img range.lst
    expect_status "--find --sectors=$range" 0
    tail -c +$(((first - 1) * 512 + 1)) img >range_tail
    expect_found "--find --sectors=$range" range.lst img "$summary" range_tail --name img \
      --first "$first" --last "$last" --find deadbeef
  done <<'RANGES'
20|20|20|Found 1 time in 1 sector
21-41|21|41|Found 3 times in 1 sector
41|41|41|Found 3 times in 1 sector
128-|128|999999|Found 1 time in 1 sector
RANGES
  run --find=deadbeef --sectors=42-127 img range.lst
  expect_status "--find --sectors=42-127: the match that starts before it" 1
  expect_text "--find --sectors=42-127" "${banner}Not found in img"$'\n' stdout
}

find_pipes() {
  # From a pipe, reads of any size: a match across two reads, and one across a short read
  # (a short sector of its own) into the next.
  head -c 3000 img >piped
  plant piped 700 cafe
  plant piped 1023 f00d
  rm -f find_fifo && mkfifo find_fifo
  write_in_pieces find_fifo piped 512 511 1 200 1776 &
  "$tulvo" --find=f00d /dev/stdin pipe.lst <find_fifo >stdout 2>stderr
  status=$?
  wait $!
  expect_status "--find from a pipe in pieces" 0
  expect_found "--find from a pipe in pieces" pipe.lst /dev/stdin "Found 1 time in 1 sector" \
    piped --name /dev/stdin --lengths 512,511,1,200,512,512,512,240 --find f00d
  rm -f find_fifo && mkfifo find_fifo
  write_in_pieces find_fifo piped 700 324 1976 &
  "$tulvo" --find=f00d /dev/stdin pipe.lst <find_fifo >stdout 2>stderr
  status=$?
  wait $!
  expect_found "--find from a pipe, from a short read into the next" pipe.lst /dev/stdin \
    "Found 1 time in 1 sector" piped --name /dev/stdin --lengths 512,188,324,512,512,512,440 \
    --find f00d
  # Pages stream: the page of a sector with a match reaches the output once the bytes after it
  # have come, while the pipe is still open; SIGINT then ends the run, that page kept.
  head -c 1024 piped >first_two
  "$reference" first_two --name fifo --find cafe >expected_stream
  rm -f fifo && mkfifo fifo
  local pid
  spawn "$tulvo" --find=cafe fifo stream.lst </dev/null >stdout 2>stderr
  watch "$pid"
  exec 3>fifo
  head -c 1025 piped >&3  # and the byte that shows the match does not go on past sector 2
  if wait_until size_is stream.lst "$(stat -c %s expected_stream)"; then pass; else
    fail "--find from a pipe: the page did not stream"
  fi
  kill -INT "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  unwatch
  exec 3>&-
  expect_status "--find from a pipe, SIGINT" 130
  expect_file "--find from a pipe: the page streamed" expected_stream stream.lst

  # A range from a pipe reads only the range: a match running past its end is not seen.
  from_filled_pipe piped "$tulvo" --find=f00d --sectors=2 /dev/stdin pipe.lst >stdout
  expect_status "--find --sectors=2 from a pipe" 1
  expect_text "--find --sectors=2 from a pipe" "${banner}Not found in /dev/stdin"$'\n' stdout
  from_filled_pipe piped "$tulvo" --find=cafe --sectors=2 /dev/stdin pipe.lst >stdout
  head -c 1024 piped | tail -c 512 >second
  expect_found "--find=cafe --sectors=2 from a pipe" pipe.lst /dev/stdin \
    "Found 1 time in 1 sector" second --name /dev/stdin --first 2 --find cafe
}

find_sparse() {
  # 64 MiB with data far past the holes: the holes are not read, and a match that starts in
  # the zeros before the data still counts.
  rm -f sparse && truncate -s $((64 << 20)) sparse
  plant sparse $((100000 * 512 - 2)) 55aa
  plant sparse $((120000 * 512 + 33)) 55aa
  run --find=000055aa sparse sparse.lst
  expect_status "--find in a sparse image" 0
  expect_found "--find in a sparse image" sparse.lst sparse "Found 2 times in 2 sectors" sparse \
    --find 000055aa
  if command -v strace >/dev/null; then
    local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    strace -o reads -e trace=read,pread64 -P sparse "$tulvo" --find=000055aa sparse sparse.lst \
      </dev/null >/dev/null 2>&1
    local read_bytes
    read_bytes=$(bytes_read reads)
    [ "$read_bytes" -lt $((1 << 20)) ] && pass ||
      fail "--find in a sparse image: $read_bytes bytes read, the holes were read"
  fi
  # A pattern of zeros is in the holes: they are searched as the zeros they hold.
  rm -f small_sparse && truncate -s $((1 << 20)) small_sparse
  plant small_sparse 4000 ff
  run --find=0000 small_sparse zeros.lst
  expect_status "--find=0000 in a sparse image" 0
  expect_found "--find=0000 in a sparse image" zeros.lst small_sparse \
    "Found 1048573 times in 2048 sectors" small_sparse --find 0000
}

find_sizes() {
  # At --sector-size=4096 sectors, offsets within them and the pages count in 4096 bytes.
  for _ in $(seq 6); do cat "$data_dir/random-5000.bin"; done | head -c $((6 * 4096 + 300)) >img4k
  plant img4k $((4096 + 2000)) deadbeef      # the middle of sector 2
  plant img4k $((3 * 4096 - 2)) deadbeef     # sector 3's last bytes, running into sector 4
  plant img4k $((6 * 4096 + 10)) 45464920    # "EFI " in the short last sector
  local option pattern summary
  while IFS='|' read -r option pattern summary; do
    run --sector-size=4096 "$option" img4k found4k.lst
    expect_status "--sector-size=4096 $option" 0
    expect_found "--sector-size=4096 $option" found4k.lst img4k "$summary" img4k \
      --sector-size 4096 "${option%%=*}" "$pattern"
  done <<'CASES'
--find=deadbeef|deadbeef|Found 2 times in 2 sectors
--find=be ef ?? ??|be ef ?? ??|Found 2 times in 2 sectors
--find-text=EFI |EFI |Found 1 time in 1 sector
CASES
  run --sector-size=4096 --find=deadbeef img4k found4k.lst
  grep -a 'Found at' found4k.lst >lines
  printf ' Found at offset %s\r\n' '7d0 (byte 6096)' 'ffe (byte 12286)' >expected_lines
  expect_file "--sector-size=4096: the lines" expected_lines lines
}

find_blocks() {
  # The input is searched in 128 KiB reads: matches across their joins, at sectors of 512
  # bytes and of 64 KiB (two to a read), and wildcards over the join.
  for _ in $(seq 80); do cat "$data_dir/random-5000.bin"; done | head -c $((3 * 131072 + 50)) >img128k
  plant img128k $((131072 - 3)) deadbeef     # the first join, a byte of it in the second read
  plant img128k $((2 * 131072 - 1)) deadbeef # the second join, its last three bytes after it
  plant img128k $((3 * 131072 + 46)) deadbeef # the last four bytes, in the short last read
  local size option pattern summary
  while IFS='|' read -r size option pattern summary; do
    run --sector-size="$size" "$option" img128k found128k.lst
    expect_status "128 KiB reads: --sector-size=$size $option" 0
    expect_found "128 KiB reads: --sector-size=$size $option" found128k.lst img128k "$summary" \
      img128k --sector-size "$size" --find "$pattern"
  done <<'CASES'
512|--find=deadbeef|deadbeef|Found 3 times in 3 sectors
65536|--find=deadbeef|deadbeef|Found 3 times in 3 sectors
512|--find=de ?? ?? ef|de ?? ?? ef|Found 3 times in 3 sectors
CASES
}

find_refusals() {
  # Bad patterns are refused after the banner, with nothing opened or created.
  local long_hex long_text
  long_hex=$(printf '%0514d' 0)
  long_text=$(printf '%0257d' 0)
  local option said
  while IFS= read -r option; do
    run "$option" img never.lst
    expect_status "refused: $option" 1
    said="Bad pattern ${option#*=}"
    [ -n "${option#*=}" ] || said="Bad pattern: empty"
    expect_text "refused: $option" "${banner}${said}"$'\n' stdout
  done <<EOF
--find=zz
--find=5
--find=55a
--find=
--find=??
--find=?? ??
--find= 55
--find=55 
--find=5 5
--find=55	aa
--find=55-aa
--find=0x55
--find=?5
--find=$long_hex
--find-text=
--find-text=$long_text
EOF
  expect_absent "bad patterns create nothing" never.lst
  run "--find=$(printf '%0512d' 0)" img longest.lst
  expect_status "a pattern of 256 bytes" 1
  expect_text "a pattern of 256 bytes" "${banner}Not found in img"$'\n' stdout
  run --find=55 --squeeze img never.lst
  expect_status "--find with --squeeze" 1
  expect_text "--find with --squeeze" "${banner}--find cannot be used with --squeeze"$'\n' stdout
  run --squeeze --find-text=x img never.lst
  expect_text "--find-text with --squeeze" \
    "${banner}--find-text cannot be used with --squeeze"$'\n' stdout
  run --find=55 --compare=img img never.lst
  expect_status "--find with --compare" 1
  expect_text "--find with --compare" "${banner}--find cannot be used with --compare"$'\n' stdout
  run --partitions --find=55 img never.lst
  expect_text "--partitions with --find" "${banner}--partitions cannot be used with --find"$'\n' \
    stdout
  run --compare=img --partitions img never.lst
  expect_text "--partitions with --compare" \
    "${banner}--partitions cannot be used with --compare"$'\n' stdout
  run --restore --find=55 never.lst never.img
  expect_text "--restore with --find" \
    "${restore_banner}--restore cannot be used with --find"$'\n' stdout
  expect_absent "refused combinations create nothing" never.lst
  expect_absent "refused combinations create nothing" never.img
}
