# Sourced by tests/cli_test.sh.

# --restore of the listings people really have: edited in an editor, saved through standard
# output with the banner and the prompts, piped from the lister, patched in pieces with sectors
# apart, and edited into numbers no file can reach.
group_saved() {
  random_bytes $((12 * 512)) 2000 >disk.img
  saved_edits
  saved_through_standard_output
  saved_pieces_apart
  saved_impossible_numbers
  saved_block_device_size
  saved_second_pass_read_error
}

# random_bytes SIZE SEED: SIZE bytes of noise, the same on every run so a failure repeats.
random_bytes() {
  python3 -c 'import random, sys
sys.stdout.buffer.write(random.Random(int(sys.argv[2])).randbytes(int(sys.argv[1])))' "$1" "$2"
}

# listing_of FILE LISTING [OPTION...]: LISTING is the program's own listing of FILE.
listing_of() {
  local file=$1 listing=$2
  shift 2
  "$tulvo" "$@" "$file" "$listing" </dev/null >/dev/null 2>&1 || fail "listing $file failed"
}

# expect_restored and restored_whole are restore.sh's.

# patched FILE SECTOR BYTE: FILE with the first byte of SECTOR made BYTE (two hex digits).
patched() {
  cp "$1" patched.bin
  printf "\\x$3" | dd of=patched.bin bs=1 seek=$((($2 - 1) * 512)) conv=notrunc status=none
  cat patched.bin
}

saved_edits() {
  # The README's patch: sector 5 listed, its first cell edited, the listing saved by an editor
  # that ends the last line (after the form feed) with a line end of its own.
  listing_of disk.img s5.lst --sectors=5
  patched disk.img 5 ab >expected_patch
  if command -v vim >/dev/null; then
    cp s5.lst vim.lst
    vim -es -u NONE -c '6s/^\(   0  \* \)../\1ab/' -c 'wq' vim.lst </dev/null >/dev/null 2>&1
    if [ "$(tail -c 2 vim.lst | od -An -tx1 | tr -d ' ')" = 0c0a ]; then pass; else
      fail "vim edit: vim did not end the listing with a line end"
    fi
    cp disk.img vim.img
    # The byte was b4 and is ab: both show as '.', so the character column agrees.
    expect_restored "restore a listing edited by vim -es" vim.lst expected_patch vim.img \
      "Restored 1 sector (512 bytes) into vim.img"
  else
    skip "saved: the vim edit: vim is not installed"
  fi

  # sed's edit, then the line ends and blanks other editors leave: LF, CR LF, a lone CR, several,
  # with spaces and tabs.
  sed '6s/^\(   0  \* \)../\1ab/' s5.lst >sed.lst
  local ending i=0
  for ending in '\n' '\r\n' '\r' '\n\n\n' '\r\n\r\n' ' \t\n' '\n  \n\t'; do
    i=$((i + 1))
    { cat sed.lst && printf "$ending"; } >"sed$i.lst"
    cp disk.img "sed$i.img"
    expect_restored "restore a sed-edited listing ending in '$ending'" "sed$i.lst" expected_patch \
      "sed$i.img" "Restored 1 sector (512 bytes) into sed$i.img"
  done
  # sed's own way of ending the last line.
  sed -e '6s/^\(   0  \* \)../\1ab/' -e '$a\' s5.lst >sed_a.lst
  cp disk.img sed_a.img
  expect_restored "restore a listing ended by sed '\$a\\'" sed_a.lst expected_patch sed_a.img \
    "Restored 1 sector (512 bytes) into sed_a.img"

  # Anything else after the last form feed is still a listing cut short; OUTPUT is untouched.
  { cat sed.lst && printf '\r\n\n File: more'; } >more.lst
  cp disk.img more.img
  run --restore more.lst more.img
  expect_status "text after the last form feed" 1
  expect_text "text after the last form feed" \
    "${restore_banner}Bad listing more.lst at line 55: cut short"$'\n' stdout
  expect_file "text after the last form feed: OUTPUT unchanged" disk.img more.img
  { cat sed.lst && printf 'sh: 1: oops: not found\n'; } >junk.lst
  run --restore junk.lst more.img
  expect_status "another program's text after the last form feed" 1
  expect_text "another program's text after the last form feed" \
    "${restore_banner}Bad listing junk.lst at line 53: cut short"$'\n' stdout
  expect_file "another program's text after the last form feed: OUTPUT unchanged" disk.img more.img
}

saved_through_standard_output() {
  random_bytes 3000 2001 >F
  # Saved through '>': the banner first; after typed names, the prompts open the first page.
  "$tulvo" F /dev/stdout </dev/null >F.lst 2>/dev/null
  expect_restored "restore a listing saved through >" F.lst F G1 \
    "Restored 6 sectors (3000 bytes) into G1"
  printf 'F\n/dev/stdout\n' | "$tulvo" >typed.lst 2>/dev/null
  if head -c 200 typed.lst | grep -q 'Enter filename: Enter output device: '; then pass; else
    fail "restore a listing saved after typed names: the prompts are not in it"
  fi
  expect_restored "restore a listing saved after typed names" typed.lst F G2 \
    "Restored 6 sectors (3000 bytes) into G2"
  printf '/dev/stdout\n' | "$tulvo" F >typed_one.lst 2>/dev/null
  expect_restored "restore a listing saved after one typed name" typed_one.lst F G3 \
    "Restored 6 sectors (3000 bytes) into G3"
  # The banner and prompts of a listing of nothing: it restores nothing.
  : >empty
  printf 'empty\n/dev/stdout\n' | "$tulvo" >empty.lst 2>/dev/null
  expect_restored "restore a saved listing of an empty file" empty.lst empty G4 \
    "Restored 0 sectors (0 bytes) into G4"

  # Saved with the closing message of a read that failed after the first 64 KiB.
  if command -v strace >/dev/null; then
    local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    random_bytes 200000 2005 >FBIG
    strace -o /dev/null -P FBIG -e inject=read:error=EIO:when=2 "$tulvo" FBIG /dev/stdout \
      </dev/null >eio.lst 2>/dev/null
    tail -c 20 eio.lst >eio_end
    if printf '\fRead error on FBIG\n' | cmp -s - eio_end; then pass; else
      fail "restore a listing ending in a read error: the message is not its end"
    fi
    # The sectors before the failed read's are listed (re-read one at a time).
    head -c $(($(grep -c -a ' File: FBIG ' eio.lst) * 512)) FBIG >F2
    expect_restored "restore a listing ending in a read error" eio.lst F2 G5 \
      "$(restored_whole F2 G5)"
  else
    skip "saved: a listing ending in a read error: strace is not installed"
  fi
  # The other closing lines the program writes: the summaries of a search or a comparison.
  { cat F.lst && printf 'Write error on x\nFound 3 times in 2 sectors\n1 sector differs\r\n' &&
    printf 'Not found in F\nNo sector differs\n7 sectors differ\nB goes on past the end of F\n'; } \
    >closing.lst
  expect_restored "restore a listing with closing lines" closing.lst F G6 \
    "Restored 6 sectors (3000 bytes) into G6"

  # Piped from the lister: the banner comes along; standard output as OUTPUT gets the bytes alone.
  "$tulvo" F - </dev/null 2>/dev/null | "$tulvo" --restore - G7 >stdout 2>stderr
  status=$?
  expect_status "tulvo F - | tulvo --restore - G" 0
  expect_file "tulvo F - | tulvo --restore - G" F G7
  "$tulvo" F - </dev/null 2>/dev/null | "$tulvo" --restore - - >G8 2>stderr
  status=$?
  expect_status "tulvo F - | tulvo --restore - - > G" 0
  expect_file "tulvo F - | tulvo --restore - - > G" F G8
  expect_text "tulvo F - | tulvo --restore - - > G: the banner and the summary on standard error" \
    "${restore_banner}Restored 6 sectors (3000 bytes) into -"$'\n' stderr
  "$tulvo" --restore F.lst - </dev/null >G9 2>stderr
  status=$?
  expect_status "--restore F.lst - > G" 0
  expect_file "--restore F.lst - > G" F G9
}

saved_pieces_apart() {
  # Two --sectors listings concatenated: sectors 2-3 and 7. Into a file, each lands in its place
  # and the sectors between keep their bytes.
  random_bytes $((12 * 512)) 2002 >other.img
  listing_of other.img a.lst --sectors=2-3
  listing_of other.img b.lst --sectors=7
  cat a.lst b.lst >ab.lst
  {
    head -c 512 disk.img && tail -c +513 other.img | head -c 1024 &&
      tail -c +1537 disk.img | head -c 1536 && tail -c +3073 other.img | head -c 512 &&
      tail -c +3585 disk.img
  } >expected_ab
  cp disk.img ab.img
  expect_restored "restore sectors 2-3 and 7 into an image" ab.lst expected_ab ab.img \
    "Restored 3 sectors (1536 bytes) into ab.img"
  cp disk.img ab_piped.img
  cat ab.lst | "$tulvo" --restore - ab_piped.img >stdout 2>stderr
  status=$?
  expect_status "restore sectors 2-3 and 7 from a pipe into an image" 0
  expect_file "restore sectors 2-3 and 7 from a pipe into an image" expected_ab ab_piped.img
  # Into a new file: the gaps read as zeros.
  { head -c 512 /dev/zero && tail -c +513 other.img | head -c 1024 && head -c 1536 /dev/zero &&
    tail -c +3073 other.img | head -c 512; } >expected_new_ab
  expect_restored "restore sectors 2-3 and 7 into a new file" ab.lst expected_new_ab ab_new.img \
    "Restored 3 sectors (1536 bytes) into ab_new.img"

  # Where OUTPUT cannot seek to the sectors' places, a gap is refused: a listing file before
  # anything is written, a piped one after the pages before the gap. Page 1 of b.lst is line 107.
  "$tulvo" --restore ab.lst - </dev/null 2>stderr | cat >ab_pipe.out
  status=${PIPESTATUS[0]}
  expect_status "restore sectors apart into a pipe" 1
  expect_text "restore sectors apart into a pipe" \
    "${restore_banner}Bad listing ab.lst at line 107: sector numbers not consecutive"$'\n' stderr
  expect_text "restore sectors apart into a pipe: nothing written" "" ab_pipe.out
  cat ab.lst | "$tulvo" --restore - - 2>stderr | cat >ab_pipe.out
  expect_text "restore sectors apart from a pipe into a pipe" \
    "${restore_banner}Bad listing - at line 107: sector numbers not consecutive; the pages before it were written"$'\n' \
    stderr
  tail -c +513 other.img | head -c 1024 >expected_two
  expect_file "restore sectors apart from a pipe into a pipe: the pages before" expected_two \
    ab_pipe.out
  rm -f fifo && mkfifo fifo
  timeout 20 cat fifo >fifo.out &
  local reader=$!
  timeout 20 "$tulvo" --restore ab.lst fifo </dev/null >stdout 2>stderr
  status=$?
  : >fifo 2>/dev/null &
  wait "$reader"
  expect_status "restore sectors apart into a FIFO" 1
  expect_text "restore sectors apart into a FIFO" \
    "${restore_banner}Bad listing ab.lst at line 107: sector numbers not consecutive"$'\n' stdout

  # Falling or repeated numbers are refused everywhere.
  cat b.lst a.lst >ba.lst
  cp disk.img ba.img
  run --restore ba.lst ba.img
  expect_status "restore sectors falling" 1
  expect_text "restore sectors falling" \
    "${restore_banner}Bad listing ba.lst at line 55: sector numbers not consecutive"$'\n' stdout
  expect_file "restore sectors falling: OUTPUT unchanged" disk.img ba.img
  cat a.lst a.lst >aa.lst
  run --restore aa.lst ba.img
  expect_status "restore sectors repeated" 1
  expect_text "restore sectors repeated" \
    "${restore_banner}Bad listing aa.lst at line 107: sector numbers not consecutive"$'\n' stdout
}

saved_impossible_numbers() {
  # A repeat line edited past any file's end, and a header past it: refused before OUTPUT is
  # opened, on a small filesystem that is never filled.
  head -c 4096 /dev/zero >zeros
  listing_of zeros zeros.lst --squeeze
  sed 's/Sectors 2-8 (2h-8h)/Sectors 2-18446744073709551615 (2h-ffffffffffffffffh)/' zeros.lst \
    >far_run.lst
  sed 's/Sector:    5 (5h)/Sector: 36028797018963968 (80000000000000h)/' s5.lst >far_header.lst
  # The last sector whose bytes a file can hold, and the one after it.
  local last=$(((1 << 54) - 1))
  sed "s/Sector:    5 (5h)/Sector: $last ($(printf %x $last)h)/" s5.lst >last_sector.lst
  sed "s/Sector:    5 (5h)/Sector: $((last + 1)) ($(printf %x $((last + 1)))h)/" s5.lst \
    >past_last.lst
  mkdir -p small
  if ! mount -t tmpfs -o size=1m tmpfs small 2>mount.err; then
    skip "saved: impossible numbers on a small tmpfs: it cannot be mounted (root is needed): $(cat mount.err)"
    return
  fi
  local name line
  while read -r name line; do
    printf 'kept\n' >small/existing
    run --restore "$name.lst" small/new
    expect_status "restore $name" 1
    expect_text "restore $name" \
      "${restore_banner}Bad listing $name.lst at line $line: sector number out of range"$'\n' stdout
    expect_absent "restore $name: no OUTPUT" small/new
    run --restore "$name.lst" small/existing
    expect_text "restore $name into an existing file: unchanged" "kept"$'\n' small/existing
    cat "$name.lst" | "$tulvo" --restore - small/piped >stdout 2>stderr
    status=$?
    expect_status "restore $name from a pipe" 1
    expect_text "restore $name from a pipe" \
      "${restore_banner}Bad listing - at line $line: sector number out of range"$'\n' stdout
    expect_absent "restore $name from a pipe: no OUTPUT" small/piped
    # /dev/null takes anything, but the refusal comes at once.
    timeout 10 "$tulvo" --restore "$name.lst" /dev/null </dev/null >stdout 2>stderr
    status=$?
    expect_status "restore $name into /dev/null" 1
  done <<'EOF'
far_run 54
far_header 3
past_last 3
EOF
  if [ "$(df --output=used -k small | tail -n 1 | tr -d ' ')" -le 8 ]; then pass; else
    fail "impossible numbers: the small filesystem was written to"
  fi
  # The last sector a file can hold is taken: a sparse file of 2^63 - 512 bytes, if the
  # filesystem allows one that large.
  run --restore last_sector.lst small/last
  if [ "$status" = 0 ]; then
    [ "$(stat -c %s small/last)" = $(((1 << 63) - 512)) ] && pass ||
      fail "restore the last sector a file can hold: wrong size $(stat -c %s small/last)"
  else
    expect_text "restore the last sector a file can hold" \
      "${restore_banner}Write error on small/last"$'\n' stdout
  fi
  rm -f small/last

  # A second page past the end, from a pipe: the first page is written, the second is not.
  { cat a.lst && sed 's/Sector:    5 (5h)/Sector: 36028797018963968 (80000000000000h)/' s5.lst; } \
    >then_far.lst
  cat then_far.lst | "$tulvo" --restore - small/then_far >stdout 2>stderr
  status=$?
  expect_status "restore a page past the end after a good one, from a pipe" 1
  expect_text "restore a page past the end after a good one, from a pipe" \
    "${restore_banner}Bad listing - at line 107: sector number out of range; the pages before it were written"$'\n' \
    stdout
  { head -c 512 /dev/zero && tail -c +513 other.img | head -c 1024; } >expected_then_far
  expect_file "restore a page past the end after a good one: the first page" expected_then_far \
    small/then_far
  umount small
}

saved_block_device_size() {
  # A block device is held to its size: a listing of sector 9 onto a disk of 8 sectors.
  if ! command -v losetup >/dev/null || [ "$(id -u)" != 0 ]; then
    skip "saved: a block device's size: it needs root and losetup"
    return
  fi
  head -c 4096 /dev/zero >small_disk
  local device
  if ! device=$(losetup -f --show small_disk 2>/dev/null); then
    skip "saved: a block device's size: no loop device could be attached"
    return
  fi
  random_bytes 5120 2003 >nine
  listing_of nine s9.lst --sectors=9
  listing_of nine s8.lst --sectors=8
  run --restore s9.lst "$device"
  expect_status "restore sector 9 onto a disk of 8" 1
  expect_text "restore sector 9 onto a disk of 8" \
    "${restore_banner}Bad listing s9.lst at line 3: sector number out of range"$'\n' stdout
  run --restore s8.lst "$device"
  expect_status "restore sector 8 onto a disk of 8" 0
  losetup -d "$device"
  head -c 3584 /dev/zero | cmp -s -n 3584 - small_disk && pass ||
    fail "restore sector 9 onto a disk of 8: sectors 1-7 changed"
  tail -c 512 small_disk | cmp -s - <(tail -c +3585 nine | head -c 512) && pass ||
    fail "restore sector 8 onto a disk of 8: the last sector is not sector 8"
}

# waits_on_fifo PID: PID sleeps in the open of a FIFO that has no reader yet.
waits_on_fifo() { grep -q 'fifo_open$\|wait_for_partner$' "/proc/$1/wchan" 2>/dev/null; }

# second_pass CASE CHANGE...: restores big.lst into a FIFO, whose open waits for a reader once
# the check pass is over; CHANGE runs then, before the second pass. OUTPUT's bytes land in
# big.out.
second_pass() {
  local what=$1 pid reader
  shift
  rm -f fifo && mkfifo fifo
  "$tulvo" --restore big.lst fifo </dev/null >stdout 2>stderr &
  pid=$!
  local tries
  for ((tries = 0; tries < 1000; tries++)); do
    waits_on_fifo "$pid" && break
    sleep 0.02
  done
  "$@"
  timeout 20 cat fifo >big.out &
  reader=$!
  wait "$pid"
  status=$?
  wait "$reader"
}

# overwrite FILE OFFSET TEXT: TEXT over FILE's bytes at OFFSET, in the same file.
overwrite() { printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

saved_second_pass_read_error() {
  # A listing file that changes between the check and the writing: cut short (its lost pages
  # cannot be read, even where the listing is mapped), or edited into a fault. The pages before
  # are in OUTPUT, and the message says so.
  random_bytes $((512 * 1024)) 2004 >big
  listing_of big big.lst
  cp big.lst big_whole.lst
  local half=$(($(stat -c %s big.lst) / 2))
  second_pass "cut short" truncate -s "$half" big.lst
  expect_status "listing cut short between the passes" 1
  expect_text "listing cut short between the passes" \
    "${restore_banner}Read error on big.lst; the pages before it were written"$'\n' stdout
  local kept
  kept=$(stat -c %s big.out)
  if [ "$kept" -gt 0 ] && [ $((kept % 512)) = 0 ] && cmp -s -n "$kept" big big.out; then pass; else
    fail "listing cut short between the passes: big.out is not whole sectors of big ($kept bytes)"
  fi

  # Line 61 is page 2's dump line at 20h; page 500's is 52 × 498 lines further on. The check
  # kept the bytes of pages this few, so they go out as it read them and the edit is not read.
  cp big_whole.lst big.lst
  local line=$((61 + 52 * 498))
  local cell=$(($(head -n $((line - 1)) big.lst | wc -c) + 8))
  second_pass "edited" overwrite big.lst "$cell" zz
  expect_status "listing edited between the passes" 0
  expect_text "listing edited between the passes" \
    "${restore_banner}Restored 1024 sectors (524288 bytes) into fifo"$'\n' stdout
  expect_file "listing edited between the passes: the pages as checked" big big.out

  # A listing large enough to be checked in pieces on each processor, each piece holding its
  # pages: an edit near its end is not read either.
  random_bytes $((8 << 20)) 2005 >big
  listing_of big big.lst
  line=$((61 + 52 * 15998))
  cell=$(($(head -n $((line - 1)) big.lst | wc -c) + 8))
  second_pass "edited, in pieces" overwrite big.lst "$cell" zz
  expect_status "listing in pieces edited between the passes" 0
  expect_text "listing in pieces edited between the passes" \
    "${restore_banner}Restored 16384 sectors (8388608 bytes) into fifo"$'\n' stdout
  expect_file "listing in pieces edited between the passes: the pages as checked" big big.out
  rm -f big big.lst big_whole.lst big.out
}
