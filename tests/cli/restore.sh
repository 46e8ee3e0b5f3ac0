# Sourced by tests/cli_test.sh.

# --restore: a listing turned back into the bytes it shows, through the real program and the
# listings it writes itself.
group_restore() {
  restore_round_trips
  restore_line_ends
  restore_squeezed
  restore_ranges
  restore_pipes
  restore_standard_output
  restore_typed_names
  restore_edited_cell
  restore_bad_listings
  restore_bad_piped_listing
  restore_standard_input
  restore_refusals
  restore_unreadable
  restore_summary
  restore_in_pieces
}

# listing_of FILE LISTING [OPTION...]: LISTING is the program's own listing of FILE.
listing_of() {
  local file=$1 listing=$2
  shift 2
  "$tulvo" "$@" "$file" "$listing" </dev/null >/dev/null 2>&1 || fail "listing $file failed"
}

# expect_restored CASE LISTING EXPECTED OUTPUT SUMMARY: restoring LISTING into OUTPUT succeeds,
# with the banner and the line SUMMARY on the console, and leaves OUTPUT holding exactly
# EXPECTED.
expect_restored() {
  run --restore "$2" "$4"
  expect_status "$1" 0
  expect_text "$1: console" "$restore_banner$5"$'\n' stdout
  expect_file "$1" "$3" "$4"
}

# restored_whole FILE OUTPUT: the summary of a restore of FILE's whole listing into OUTPUT, from
# FILE's size: its 512-byte sectors, the last one short.
restored_whole() {
  local size
  size=$(stat -c %s "$1")
  local sectors=$(((size + 511) / 512))
  local s=s b=s
  ((sectors == 1)) && s=
  ((size == 1)) && b=
  printf 'Restored %d sector%s (%d byte%s) into %s' "$sectors" "$s" "$size" "$b" "$2"
}

# random_bytes SIZE SEED: SIZE bytes of noise, the same on every run so a failure repeats.
random_bytes() {
  python3 -c 'import random, sys
sys.stdout.buffer.write(random.Random(int(sys.argv[2])).randbytes(int(sys.argv[1])))' "$1" "$2"
}

# piped_source FILE LENGTHS: writes FILE to standard output in pieces of LENGTHS (a comma list),
# each once the reader has drained the pipe, so every piece is one read there. A reader that
# stops early ends it quietly.
piped_source() {
  python3 "$support_dir/write_in_pieces.py" "$1" ${2//,/ }
}

restore_round_trips() {
  cp /usr/bin/ls ls_copy
  listing_of ls_copy ls.lst
  expect_restored "restore /usr/bin/ls" ls.lst ls_copy ls.out "$(restored_whole ls_copy ls.out)"

  # Around a dump line, a pair of them and a sector; 0 bytes list as an empty listing, which
  # restores nothing but still creates OUTPUT.
  local size
  random_bytes $((65536 + 7)) 5000 >noise
  for size in 0 1 15 16 17 31 32 33 511 512 513 1000 5000 $((65536 + 7)); do
    head -c "$size" noise >"r$size"
    listing_of "r$size" "r$size.lst"
    expect_restored "restore $size random bytes" "r$size.lst" "r$size" "r$size.out" \
      "$(restored_whole "r$size" "r$size.out")"
  done

  # OUTPUT is never emptied: an empty listing leaves a file as it was, and a whole listing
  # written over a longer file keeps the file's tail.
  random_bytes 3000 3000 >long
  cp long expected_long
  expect_restored "empty listing into an existing file" r0.lst expected_long long \
    "Restored 0 sectors (0 bytes) into long"
  { cat r1000 && tail -c +1001 long; } >expected_long
  expect_restored "whole listing into a longer file keeps its tail" r1000.lst expected_long long \
    "Restored 2 sectors (1000 bytes) into long"
}

restore_line_ends() {
  # CR before every LF as the Windows build writes (CR CR LF, CR LF before a pair), or every CR
  # removed; a short last sector and a squeezed run read alike either way.
  { head -c 512 r5000 && head -c $((3 * 512)) /dev/zero && head -c 77 r5000; } >runs
  listing_of runs runs.lst --squeeze
  local name
  for name in r5000 r513 runs; do
    perl -pe 's/\n/\r\n/g' "$name.lst" >"$name.crlf.lst"
    expect_restored "restore $name with CR before every LF" "$name.crlf.lst" "$name" \
      "$name.crlf.out" "$(restored_whole "$name" "$name.crlf.out")"
    tr -d '\r' <"$name.lst" >"$name.bare.lst"
    expect_restored "restore $name with every CR removed" "$name.bare.lst" "$name" \
      "$name.bare.out" "$(restored_whole "$name" "$name.bare.out")"
  done
}

restore_squeezed() {
  # Runs of zeros (one and many sectors) and of a non-zero sector, a short last sector: each
  # sector a repeat line stands for gets the bytes of the one repeated.
  head -c 512 r5000 >A
  tail -c 512 r5000 >B
  head -c 512 /dev/zero >Z
  local piece
  : >squeezable
  for piece in A Z Z B B B B B B A Z Z Z Z Z Z Z Z Z Z Z Z Z Z Z Z Z Z Z Z A; do
    cat "$piece" >>squeezable
  done
  head -c 300 r5000 >>squeezable
  listing_of squeezable squeezable.lst --squeeze
  # The runs are there: sectors 3, 5-9 and 12-30 get a repeat line each, not a page.
  if [ "$(grep -c 'the same as sector' squeezable.lst)" = 3 ]; then pass; else
    fail "restore squeezed: the listing does not squeeze the three runs"
  fi
  # 31 whole sectors and the short one; the repeat lines' sectors count.
  expect_restored "restore a squeezed listing" squeezable.lst squeezable squeezable.out \
    "Restored 32 sectors (16172 bytes) into squeezable.out"

  # From a pipe, short sectors repeat too: a run of 100-byte sectors restores as 100 bytes each.
  { cat A A && head -c 100 A && head -c 100 A && head -c 100 A && cat Z Z B; } >short_runs
  piped_source short_runs 512,512,100,100,100,1024,512 |
    "$tulvo" --squeeze /dev/stdin short_runs.lst >stdout 2>stderr
  if [ "$(grep -c 'the same as sector' short_runs.lst)" = 3 ]; then pass; else
    fail "restore squeezed short sectors: the listing does not squeeze the three runs"
  fi
  expect_restored "restore squeezed short sectors from a pipe" short_runs.lst short_runs \
    short_runs.out "Restored 8 sectors (2860 bytes) into short_runs.out"

  # A run of zeros past the end of a new file extends it, leaving a hole; a run longer than any
  # file can be is refused before OUTPUT is created.
  head -c 1048576 /dev/zero >zeros
  listing_of zeros zeros.lst --squeeze
  sed 's/Sectors 2-2048 (2h-800h)/Sectors 2-1073741824 (2h-40000000h)/' zeros.lst >big_run.lst
  run --restore big_run.lst big_run.out
  expect_status "restore a run of 2^30 zero sectors" 0
  [ "$(stat -c %s big_run.out)" = $((1 << 39)) ] && [ "$(du -k big_run.out | cut -f1)" -lt 1024 ] &&
    pass || fail "restore a run of 2^30 zero sectors: not a sparse file of 512 GiB"
  rm -f big_run.out
  sed 's/Sectors 2-2048 (2h-800h)/Sectors 2-36028797018963968 (2h-80000000000000h)/' zeros.lst \
    >huge_run.lst
  run --restore huge_run.lst huge_run.out
  expect_status "restore a run longer than a file can be" 1
  expect_text "restore a run longer than a file can be" \
    "${restore_banner}Bad listing huge_run.lst at line 54: sector number out of range"$'\n' stdout
  expect_absent "restore a run longer than a file can be: no output" huge_run.out
}

restore_ranges() {
  # A --sectors listing goes where its sectors are: only those bytes of OUTPUT change.
  random_bytes $((8 * 512)) 1 >image
  random_bytes $((8 * 512)) 2 >other
  listing_of other range.lst --sectors=4-5
  { head -c 1536 image && tail -c +1537 other | head -c 1024 && tail -c +2561 image; } >patched
  cp image target
  expect_restored "restore sectors 4-5 into an image" range.lst patched target \
    "Restored 2 sectors (1024 bytes) into target"

  tail -c +1537 other | head -c 1024 >range_bytes
  { head -c 1536 /dev/zero && cat range_bytes; } >expected_new
  expect_restored "restore sectors 4-5 into a new file" range.lst expected_new new_from_range \
    "Restored 2 sectors (1024 bytes) into new_from_range"

  # A short last sector lands in place and the tail of a longer OUTPUT stays.
  head -c 3800 other >other_short
  listing_of other_short tail_range.lst --sectors=7-
  { head -c 3072 image && tail -c +3073 other_short && tail -c +3801 image; } >patched_tail
  cp image target
  expect_restored "restore sectors 7- with a short last one into an image" tail_range.lst \
    patched_tail target "Restored 2 sectors (728 bytes) into target"

  # Past 4 GiB: the seek takes a 64-bit offset (sector 10485761 starts at byte 5 GiB).
  rm -f past4g
  truncate -s 5G past4g
  dd if=r1000 of=past4g bs=512 seek=10485760 conv=notrunc status=none
  listing_of past4g past4g.lst --sectors=10485761-
  run --restore past4g.lst past4g.out
  expect_status "restore sectors past 4 GiB" 0
  if [ "$(stat -c %s past4g.out)" = $((5 * 1024 * 1024 * 1024 + 1000)) ]; then pass; else
    fail "restore sectors past 4 GiB: past4g.out is $(stat -c %s past4g.out) bytes"
  fi
  tail -c 1000 past4g.out >past4g_tail
  expect_file "restore sectors past 4 GiB: the bytes at the end" r1000 past4g_tail
  rm -f past4g past4g.out
}

restore_pipes() {
  # Short reads from a pipe list as short sectors; they restore as the bytes that were read.
  piped_source r5000 100,512,700,1,3000,687 | "$tulvo" /dev/stdin short.lst >stdout 2>stderr
  "$reference" r5000 --name /dev/stdin --lengths 100,512,512,188,1,512,512,512,512,512,440,512,175 \
    >expected_short
  expect_file "restore short sectors: the listing made from a pipe" expected_short short.lst
  expect_restored "restore a listing with short sectors" short.lst r5000 short.out \
    "Restored 13 sectors (5000 bytes) into short.out"

  # A listing read from a pipe: checked page by page, written as it comes, positioned alike.
  cat r5000.lst | "$tulvo" --restore /dev/stdin piped.out >stdout 2>stderr
  status=$?
  expect_status "restore from a pipe" 0
  expect_text "restore from a pipe: console" \
    "${restore_banner}Restored 10 sectors (5000 bytes) into piped.out"$'\n' stdout
  expect_file "restore from a pipe" r5000 piped.out
  cp image target
  cat range.lst | "$tulvo" --restore /dev/stdin target >stdout 2>stderr
  status=$?
  expect_status "restore sectors 4-5 from a pipe into an image" 0
  expect_file "restore sectors 4-5 from a pipe into an image" patched target

  # An OUTPUT that cannot seek gets the bytes in order, with no gap before a range.
  rm -f fifo
  mkfifo fifo
  timeout 20 cat fifo >fifo.out &
  local reader=$!
  timeout 20 "$tulvo" --restore range.lst fifo </dev/null >stdout 2>stderr
  status=$?
  wait "$reader"
  expect_status "restore sectors 4-5 into a FIFO" 0
  expect_text "restore sectors 4-5 into a FIFO: console" \
    "${restore_banner}Restored 2 sectors (1024 bytes) into fifo"$'\n' stdout
  expect_file "restore sectors 4-5 into a FIFO" range_bytes fifo.out
}

restore_standard_output() {
  # /dev/stdout is standard output's own file: it gets the bytes alone, in order, never seeked,
  # for a pipe and for a file alike, and an appending redirection keeps what the file held. The
  # banner and every message go to standard error.
  "$tulvo" --restore range.lst /dev/stdout </dev/null 2>stderr | cat >console.out
  expect_file "restore into /dev/stdout, a pipe" range_bytes console.out
  expect_text "restore into /dev/stdout, a pipe: the banner and the summary" \
    "${restore_banner}Restored 2 sectors (1024 bytes) into /dev/stdout"$'\n' stderr
  "$tulvo" --restore range.lst /dev/stdout </dev/null >console.out 2>stderr
  status=$?
  expect_status "restore into /dev/stdout, a file" 0
  expect_file "restore into /dev/stdout, a file" range_bytes console.out
  printf 'kept\n' >appended.out
  "$tulvo" --restore range.lst /dev/stdout </dev/null >>appended.out 2>stderr
  status=$?
  expect_status "restore into /dev/stdout, appended" 0
  { printf 'kept\n' && cat range_bytes; } >expected_appended
  expect_file "restore into /dev/stdout, appended" expected_appended appended.out
  local name
  for name in - /dev/stdout /dev/fd/1 /proc/self/fd/1 console.out; do
    rm -f console.out && : >console.out
    "$tulvo" --restore r5000.lst "$name" </dev/null >console.out 2>stderr
    status=$?
    expect_status "restore a whole listing into $name as standard output" 0
    expect_file "restore a whole listing into $name as standard output" r5000 console.out
    expect_text "restore a whole listing into $name: the banner and the summary" \
      "${restore_banner}Restored 10 sectors (5000 bytes) into $name"$'\n' stderr
  done
  # Messages too: a bad listing's goes to standard error, and nothing to standard output.
  "$tulvo" --restore missing.lst - </dev/null >console.out 2>stderr
  status=$?
  expect_status "restore a missing listing into -" 1
  expect_text "restore a missing listing into -" \
    "${restore_banner}Can't open missing.lst"$'\n'"tulvo: missing.lst: No such file or directory"$'\n' \
    stderr
  expect_text "restore a missing listing into -: nothing on standard output" "" console.out

  # A typed OUTPUT that is standard output would follow the banner and prompts: refused.
  for name in - /dev/stdout typed_console.out; do
    printf '%s\n' "$name" >stdin
    : >typed_console.out
    "$tulvo" --restore r1000.lst <stdin >typed_console.out 2>stderr
    status=$?
    rm -f stdin
    expect_status "typed OUTPUT $name that is standard output" 1
    expect_text "typed OUTPUT $name that is standard output" \
      "${restore_banner}Enter output file: Can't open $name: standard output already holds the banner"$'\n' \
      typed_console.out
  done
}

restore_typed_names() {
  printf 'r1000.lst\ntyped.out\n' >stdin
  run --restore
  expect_status "restore with typed names" 0
  expect_text "restore with typed names: prompts" \
    "${restore_banner}Enter listing: Enter output file: Restored 2 sectors (1000 bytes) into typed.out
" stdout
  expect_file "restore with typed names" r1000 typed.out

  printf 'typed name.out\r\n' >stdin
  run --restore r1000.lst
  expect_status "restore with a typed output name" 0
  expect_text "restore with a typed output name: prompt" \
    "${restore_banner}Enter output file: Restored 2 sectors (1000 bytes) into typed name.out
" stdout
  expect_file "restore with a typed output name" r1000 "typed name.out"
}

restore_edited_cell() {
  # Line 62 is sector 2's dump line at offset 30h; its byte 9 (the first after the dash, column
  # 36) is byte 512 + 48 + 9 of the file, c8 there. The character column is left as it was.
  perl -pe 'substr($_, 35, 2) = "0a" if $. == 62' r5000.lst >edited.lst
  cp r5000 expected_edited
  printf '\n' | dd of=expected_edited bs=1 seek=569 conv=notrunc status=none
  if cmp -s r5000 expected_edited; then fail "restore an edited hex cell: the cell was 0a"; fi
  # The character column still shows c8 ('.'), and 0a shows as '.' too: it agrees.
  expect_restored "restore an edited hex cell" edited.lst expected_edited edited.out \
    "Restored 10 sectors (5000 bytes) into edited.out"
}

# Each bad listing is r1300's (sectors 1 and 2 whole, sector 3 of 276 bytes) with one fault.
# A whole page is 52 lines: page 2 runs from line 53 (its form feed and CR) to 104; its header
# is line 55, and the dump line at offset 16 × i is line 58 + 3 × (i / 2) + i % 2.
restore_bad_listings() {
  head -c 1300 r5000 >r1300
  listing_of r1300 r1300.lst
  random_bytes 2000 3 >existing
  cp existing existing_before
  # sed lines end where r1300.lst's lines do, so the CRs stay.
  local name line reason pages
  while read -r name line pages reason; do
    case $name in
      bad_hex) sed '61s/^\(  20  \* \)../\1g7/' r1300.lst ;;   # first cell at offset 20h
      bad_hex_page1) sed '6s/^\(   0  \* \)../\1 x/' r1300.lst ;;
      missing_dump) sed '59d' r1300.lst ;;                     # offset 10h gone: a gap there
      long_length) sed '55s/512 (200h)/511 (1ffh)/' r1300.lst ;; # the last line holds 16
      length_range) sed '55s/512 (200h)/513 (201h)/' r1300.lst ;;
      short_length) sed '107s/276 (114h)/277 (115h)/' r1300.lst ;; # a byte missing on 135
      not_consecutive) sed '55s/ 2 (2h)/ 1 (1h)/' r1300.lst ;;
      decimal_hex) sed '55s/ 2 (2h)/ 2 (3h)/' r1300.lst ;;
      no_form_feed) sed '53s/^\f//' r1300.lst ;;   # page 1 never ends: 53 is empty, 54 too
      cut_mid_line) head -n 69 r1300.lst && sed -n 70p r1300.lst | head -c 20 ;;
      cut_at_line_end) head -n 69 r1300.lst ;;
      cut_before_last_ff) head -c -1 r1300.lst ;;              # 135 lines, then nothing
      binary) cat /usr/bin/ls ;;
      banner) printf 'tulvo 1.0.0 - sector lister\nThis program lists a file.\n\n' && cat r1300.lst ;;
    esac >"$name.lst"
    if cmp -s r1300.lst "$name.lst"; then fail "bad listing $name: the fault was not made"; fi
    printf '%sBad listing %s.lst at line %s: %s\n' "$restore_banner" "$name" "$line" "$reason" \
      >expected_message
    run --restore "$name.lst" "$name.out"
    expect_status "bad listing $name" 1
    expect_file "bad listing $name: message" expected_message stdout
    expect_absent "bad listing $name: no output" "$name.out"
    run --restore "$name.lst" existing
    expect_status "bad listing $name into an existing file" 1
    expect_file "bad listing $name: existing file unchanged" existing_before existing

    # From a pipe, the pages before the fault are written.
    cat "$name.lst" | "$tulvo" --restore /dev/stdin "$name.out" >stdout 2>stderr
    status=$?
    expect_status "bad listing $name from a pipe" 1
    if ((pages == 0)); then
      printf '%sBad listing /dev/stdin at line %s: %s\n' "$restore_banner" "$line" "$reason" \
        >expected_message
      expect_absent "bad listing $name from a pipe: no output" "$name.out"
    else
      printf '%sBad listing /dev/stdin at line %s: %s; the pages before it were written\n' \
        "$restore_banner" "$line" "$reason" >expected_message
      head -c $((pages * 512)) r1300 >expected_pages
      expect_file "bad listing $name from a pipe: the pages before it" expected_pages \
        "$name.out"
    fi
    expect_file "bad listing $name from a pipe: message" expected_message stdout
  done <<'EOF'
bad_hex 61 1 bad hex digit
bad_hex_page1 6 0 bad hex digit
missing_dump 59 1 dump line missing
long_length 104 1 length does not match the bytes
length_range 55 1 length out of range for --sector-size=512
short_length 135 2 length does not match the bytes
not_consecutive 55 1 sector numbers not consecutive
decimal_hex 55 1 decimal and hex differ
no_form_feed 54 0 form feed expected
cut_mid_line 70 1 cut short
cut_at_line_end 70 1 cut short
cut_before_last_ff 136 2 cut short
binary 1 0 not a listing
banner 2 0 not a listing
EOF
}

restore_bad_piped_listing() {
  # A fault on the third page of a piped listing, arriving in pieces: the two pages before it
  # are in OUTPUT, at their place in an existing file.
  sed '110s/^\(   0  \* \)../\1zz/' r1300.lst >third_bad.lst
  cp image target
  { head -c 1024 r1300 && tail -c +1025 image; } >expected_target
  piped_source third_bad.lst 3000,3000,100000 |
    "$tulvo" --restore /dev/stdin target >stdout 2>stderr
  status=$?
  expect_status "bad third page from a pipe" 1
  expect_text "bad third page from a pipe: message" \
    "${restore_banner}Bad listing /dev/stdin at line 110: bad hex digit; the pages before it were written
" stdout
  expect_file "bad third page from a pipe: the pages before it" expected_target target
}

restore_standard_input() {
  # A listing that is standard input's own regular file is read from where standard input
  # stands: after the typed names, if any; it is checked first, then read again from there.
  # run_from FILE ARG...: runs the program with standard input from FILE.
  run_from() {
    local from=$1
    shift
    "$tulvo" "$@" <"$from" >stdout 2>stderr
    status=$?
  }
  run_from r5000.lst --restore /dev/stdin stdin.out
  expect_status "restore /dev/stdin from a file" 0
  expect_file "restore /dev/stdin from a file" r5000 stdin.out
  { printf '/dev/stdin\njob.out\n' && cat r5000.lst; } >job
  run_from job --restore
  expect_status "restore the rest of standard input after the typed names" 0
  expect_text "restore the rest of standard input after the typed names: prompts" \
    "${restore_banner}Enter listing: Enter output file: Restored 10 sectors (5000 bytes) into job.out
" stdout
  expect_file "restore the rest of standard input after the typed names" r5000 job.out

  # Checked to its end before OUTPUT is opened, as any regular file is.
  run_from bad_hex.lst --restore /dev/stdin stdin_bad.out
  expect_status "restore a bad listing from standard input's file" 1
  expect_text "restore a bad listing from standard input's file" \
    "${restore_banner}Bad listing /dev/stdin at line 61: bad hex digit"$'\n' stdout
  expect_absent "restore a bad listing from standard input's file: no output" stdin_bad.out

  cp r5000.lst stdin_listing
  run_from stdin_listing --restore /dev/stdin stdin_listing
  expect_status "restore standard input's file over itself" 1
  expect_text "restore standard input's file over itself" \
    "${restore_banner}Can't open stdin_listing: it is the input file"$'\n' stdout
  expect_file "restore standard input's file over itself: unchanged" r5000.lst stdin_listing
}

restore_refusals() {
  cp r1000.lst listing_before
  ln -f r1000.lst hard.lst
  ln -sf r1000.lst soft.lst
  local name
  for name in r1000.lst ./r1000.lst hard.lst soft.lst; do
    run --restore r1000.lst "$name"
    expect_status "restore over the listing via $name" 1
    expect_text "restore over the listing via $name" \
      "${restore_banner}Can't open $name: it is the input file"$'\n' stdout
    expect_file "restore over the listing via $name: listing unchanged" listing_before r1000.lst
  done

  run --restore r5000.lst /dev/full
  expect_status "restore into /dev/full" 1
  expect_text "restore into /dev/full" "${restore_banner}Write error on /dev/full"$'\n' stdout

  run --restore missing.lst never.out
  expect_status "restore a missing listing" 1
  expect_text "restore a missing listing" "${restore_banner}Can't open missing.lst"$'\n' stdout
  expect_absent "restore a missing listing: no output" never.out

  run --restore r1000.lst no_such_dir/out
  expect_status "restore into a missing folder" 1
  expect_text "restore into a missing folder" "${restore_banner}Can't open no_such_dir/out"$'\n' \
    stdout

  mkdir -p folder
  run --restore folder never.out
  expect_status "restore a folder" 1
  expect_text "restore a folder" "${restore_banner}Can't open folder"$'\n' stdout
  expect_absent "restore a folder: no output" never.out
}

# unreadable_page NAME FIRST LAST LENGTH: the page of sectors FIRST..LAST that could not be
# read, as a keep-going listing has it: the first sector's header, the one line, the form feed.
unreadable_page() {
  printf '\r\n\n File: %-32s  Sector: %4d (%xh)  Length: %3d (%xh)\r\n\n' "$1" "$2" "$2" "$4" "$4"
  if [ "$3" -gt "$2" ]; then
    printf '\n Sectors %d-%d (%xh-%xh) could not be read: %s\r\n\f' "$2" "$3" "$2" "$3" \
      "Input/output error"
  else
    printf '\n Sector %d (%xh) could not be read: %s\r\n\f' "$2" "$2" "Input/output error"
  fi
}

restore_unreadable() {
  # Sectors 1-2 read, 3-2050 (1 MiB) could not be read, 2051 read, and the short last sector
  # (300 bytes) could not be read: the new image is as long as the disk was, with holes.
  random_bytes $((2051 * 512 + 300)) 7000 >disk
  local total=$((2051 * 512 + 300))
  head -c 1024 disk >first
  tail -c +$((2050 * 512 + 1)) disk | head -c 512 >sector2051
  {
    "$reference" first --name disk
    unreadable_page disk 3 2050 512
    "$reference" sector2051 --name disk --first 2051
    unreadable_page disk 2052 2052 300
  } >kept.lst
  { cat first && head -c $((2048 * 512)) /dev/zero && cat sector2051 && head -c 300 /dev/zero; } \
    >expected_new
  expect_restored "restore unreadable sectors into a new file" kept.lst expected_new kept_new.out \
    "Restored 3 sectors (1536 bytes) into kept_new.out; 2049 sectors could not be read when listed and were left as kept_new.out held them"
  if [ "$(stat -c %s kept_new.out)" = "$total" ] &&
    [ "$(($(stat -c %b kept_new.out) * $(stat -c %B kept_new.out)))" -lt $((1024 * 1024)) ]; then
    pass
  else
    fail "restore unreadable sectors into a new file: not $total bytes with a hole"
  fi

  # Into the disk itself (a copy): the sectors that could not be read keep their bytes.
  cp disk kept_disk
  expect_restored "restore unreadable sectors into an existing image" kept.lst disk kept_disk \
    "Restored 3 sectors (1536 bytes) into kept_disk; 2049 sectors could not be read when listed and were left as kept_disk held them"
  random_bytes 5000 7001 >shorter
  { head -c 1024 disk && tail -c +1025 shorter && head -c $((2048 * 512 + 1024 - 5000)) /dev/zero &&
    cat sector2051 && head -c 300 /dev/zero; } >expected_shorter
  expect_restored "restore unreadable sectors into a shorter file" kept.lst expected_shorter shorter \
    "Restored 3 sectors (1536 bytes) into shorter; 2049 sectors could not be read when listed and were left as shorter held them"

  # A run that ends the listing still counts in the image's size.
  { "$reference" first --name disk && unreadable_page disk 3 10 512; } >run_last.lst
  { cat first && head -c $((8 * 512)) /dev/zero; } >expected_run_last
  expect_restored "restore a listing ending in unreadable sectors" run_last.lst expected_run_last \
    run_last.out \
    "Restored 2 sectors (1024 bytes) into run_last.out; 8 sectors could not be read when listed and were left as run_last.out held them"

  # Standard output's own file gets the bytes in order, and passes over the sectors that could
  # not be read from where its bytes stand, appending or not.
  "$tulvo" --restore kept.lst /dev/stdout </dev/null >kept_stdout.out 2>stderr
  status=$?
  expect_status "restore unreadable sectors into standard output's file" 0
  cp expected_new expected_stdout
  expect_file "restore unreadable sectors into standard output's file" expected_stdout \
    kept_stdout.out
  printf 'kept\n' >kept_appended.out
  "$tulvo" --restore kept.lst /dev/stdout </dev/null >>kept_appended.out 2>stderr
  status=$?
  expect_status "restore unreadable sectors into standard output's file, appended" 0
  { printf 'kept\n' && cat expected_stdout; } >expected_appended
  expect_file "restore unreadable sectors into standard output's file, appended" \
    expected_appended kept_appended.out

  # Nothing can stand for them in a pipe: refused, from a listing file before anything is
  # written, from a piped listing after the pages before them.
  "$tulvo" --restore kept.lst /dev/stdout </dev/null 2>stderr | cat >kept_pipe.out
  status=${PIPESTATUS[0]}
  expect_status "restore unreadable sectors into a pipe" 1
  expect_text "restore unreadable sectors into a pipe" \
    "${restore_banner}Bad listing kept.lst at line 110: unreadable sectors need an OUTPUT that seeks"$'\n' \
    stderr
  expect_text "restore unreadable sectors into a pipe: nothing written" "" kept_pipe.out
  # A device that takes a seek without moving (/dev/null, a printer) cannot pass over them
  # either: refused as a pipe is, not a write error.
  run --restore kept.lst /dev/null
  expect_status "restore unreadable sectors onto /dev/null" 1
  expect_text "restore unreadable sectors onto /dev/null" \
    "${restore_banner}Bad listing kept.lst at line 110: unreadable sectors need an OUTPUT that seeks"$'\n' \
    stdout
  cat kept.lst | "$tulvo" --restore /dev/stdin /dev/stdout 2>stderr | cat >kept_pipe.out
  expect_file "restore unreadable sectors from a pipe into a pipe" first kept_pipe.out
  expect_text "restore unreadable sectors from a pipe into a pipe: message" \
    "${restore_banner}Bad listing /dev/stdin at line 110: unreadable sectors need an OUTPUT that seeks; the pages before it were written"$'\n' \
    stderr
}

restore_summary() {
  # A patch of 28 sectors, the text EDLE-ALPHA at the start of sectors 10 and 20.
  random_bytes $((40 * 512)) 8000 >named.img
  local sector
  for sector in 10 20; do
    printf 'EDLE-ALPHA' | dd of=named.img bs=512 seek=$((sector - 1)) conv=notrunc status=none
  done
  listing_of named.img patch.lst --sectors=10-37
  cp named.img patched.img
  expect_restored "restore a patch of 28 sectors" patch.lst named.img patched.img \
    "Restored 28 sectors (14336 bytes) into patched.img"

  # Edited in the character column only: the hex digits count, so the bytes stay as they were,
  # and the line says so.
  sed 's/EDLE-ALPHA/EDLE-OMEGA/' patch.lst >omega_text.lst
  if cmp -s patch.lst omega_text.lst; then fail "restore a text edit: sed changed nothing"; fi
  cp named.img text_edited.img
  expect_restored "restore a listing edited in its character column" omega_text.lst named.img \
    text_edited.img \
    "Restored 28 sectors (14336 bytes) into text_edited.img; the characters of 2 lines differ from their hex digits, which are what counts"

  # Edited in the hex digits of the first: its character column is stale now.
  sed '0,/2d 41 4c 50-48 41/s//2d 4f 4d 45-47 41/' patch.lst >omega_hex.lst
  if cmp -s patch.lst omega_hex.lst; then fail "restore a hex edit: sed changed nothing"; fi
  cp named.img omega.img
  printf 'EDLE-OMEGA' | dd of=omega.img bs=512 seek=9 conv=notrunc status=none
  cp named.img hex_edited.img
  expect_restored "restore a listing edited in its hex digits" omega_hex.lst omega.img \
    hex_edited.img \
    "Restored 28 sectors (14336 bytes) into hex_edited.img; the characters of 1 line differ from its hex digits, which are what counts"

  # From a pipe, where the only pass counts as it writes; and into standard output, the line on
  # standard error after the banner.
  cp named.img piped_edit.img
  cat omega_text.lst | "$tulvo" --restore - piped_edit.img >stdout 2>stderr
  status=$?
  expect_status "restore a piped text edit" 0
  expect_text "restore a piped text edit" \
    "${restore_banner}Restored 28 sectors (14336 bytes) into piped_edit.img; the characters of 2 lines differ from their hex digits, which are what counts"$'\n' \
    stdout
  expect_file "restore a piped text edit" named.img piped_edit.img
  "$tulvo" --restore omega_hex.lst - </dev/null >patch_bytes 2>stderr
  status=$?
  expect_status "restore a hex edit into standard output" 0
  expect_text "restore a hex edit into standard output: the line on standard error" \
    "${restore_banner}Restored 28 sectors (14336 bytes) into -; the characters of 1 line differ from its hex digits, which are what counts"$'\n' \
    stderr
  tail -c +$((9 * 512 + 1)) omega.img | head -c $((28 * 512)) >expected_patch_bytes
  expect_file "restore a hex edit into standard output" expected_patch_bytes patch_bytes
}

restore_in_pieces() {
  # A listing of tens of MiB is checked and written in pieces on several threads: the bytes
  # are those one thread restores, with runs of repeats and a short last sector across the
  # pieces' joins.
  if ! command -v taskset >/dev/null; then
    skip "restore: taskset is not installed, so one processor is not tried against several"
    return
  fi
  random_bytes $((6 << 20)) 6006 >big
  { head -c $((3 << 20)) big && head -c $((2 << 20)) /dev/zero && tail -c $((1 << 20)) big &&
    head -c 300 big; } >big_runs
  listing_of big big.lst
  listing_of big_runs big_runs.lst --squeeze
  local name cpus
  for name in big big_runs; do
    for cpus in 0 "0-$(($(nproc) - 1))"; do
      taskset -c "$cpus" "$tulvo" --restore "$name.lst" "$name.out" </dev/null >stdout 2>stderr
      status=$?
      expect_status "restore $name on processors $cpus" 0
      expect_text "restore $name on processors $cpus: console" \
        "$restore_banner$(restored_whole "$name" "$name.out")"$'\n' stdout
      expect_file "restore $name on processors $cpus" "$name" "$name.out"
      rm -f "$name.out"
    done
  done
}
