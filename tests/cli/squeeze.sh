# Sourced by tests/cli_test.sh.

# --squeeze: a run of sectors that repeat the one before them becomes one line on its page.
# Uses spawn, watch, unwatch, wait_until and waits_in from streaming.sh.
group_squeeze() {
  head -c 512 "$data_dir/random-5000.bin" >A
  head -c 1024 "$data_dir/random-5000.bin" | tail -c 512 >B
  head -c 100 A >a100
  head -c 512 /dev/zero >Z
  head -c 100 /dev/zero >z100
  squeeze_files
  squeeze_ranges
  squeeze_pipe
  squeeze_sparse
  squeeze_cut_short
}

# build NAME PIECE...: NAME is the pieces in turn; PIECE*N is PIECE N times.
build() {
  local name=$1 piece count
  shift
  : >"$name"
  for piece in "$@"; do
    count=1
    [[ $piece == *'*'* ]] && count=${piece#*\*} piece=${piece%\**}
    for ((; count > 0; count--)); do cat "$piece" >>"$name"; done
  done
}

squeeze_files() {
  local recipe name
  while read -r name recipe; do
    # shellcheck disable=SC2086
    build "$name" $recipe
    run --squeeze "$name" "$name.lst"
    expect_status "squeeze $name" 0
    "$reference" "$name" --squeeze >expected_squeezed
    expect_file "squeeze $name" expected_squeezed "$name.lst"
  done <<'EOF'
zeros Z*2048
run_of_one A A B
nonzero_run A B*5 A
one_sector_repeated A*10
short_zeros_after_full Z*3 z100
short_after_its_own_start A a100 a100
two_runs A*3 B*4 A*2
no_repeats A B A B
one_sector A
EOF
  # 1 MiB of zeros: one page, and the line for the other 2047 sectors before its form feed.
  head -c 512 zeros >zero_sector
  "$reference" zero_sector --name zeros | head -c -1 >expected_zeros
  printf '\n Sectors 2-2048 (2h-800h) are the same as sector 1\r\n\f' >>expected_zeros
  expect_file "squeeze 1 MiB of zeros: the line itself" expected_zeros zeros.lst
}

squeeze_ranges() {
  # A run is only compared with the sector before it in the listing: sector 3 repeats sector 2
  # but is the first one listed.
  build ranged A*4 B
  local range first
  for range in 3- 2-3 1-2 5 4-; do
    first=${range%-*}
    run --squeeze --sectors="$range" ranged "ranged_$range.lst"
    expect_status "squeeze --sectors=$range" 0
    if [[ $range == *- ]]; then
      tail -c +$(((first - 1) * 512 + 1)) ranged >range_part
    else
      head -c $((${range#*-} * 512)) ranged | tail -c +$(((first - 1) * 512 + 1)) >range_part
    fi
    "$reference" range_part --name ranged --first "$first" --squeeze >expected_range
    expect_file "squeeze --sectors=$range" expected_range "ranged_$range.lst"
  done
}

squeeze_pipe() {
  # From a pipe the sectors are the reads: each piece is written once the last one was read.
  build piped A A a100 a100 Z Z Z B Z
  python3 "$support_dir/write_in_pieces.py" piped 512 512 100 100 1536 512 512 |
    "$tulvo" --squeeze /dev/stdin piped.lst >stdout 2>stderr
  status=$?
  expect_status "squeeze from a pipe" 0
  "$reference" piped --name /dev/stdin --lengths 512,512,100,100,512,512,512,512,512 --squeeze \
    >expected_piped
  expect_file "squeeze from a pipe" expected_piped piped.lst
}

# sparse_image NAME SIZE SECTOR...: a sparse file of SIZE bytes with random data in SECTORs.
sparse_image() {
  local name=$1 size=$2 sector
  shift 2
  rm -f "$name"
  truncate -s "$size" "$name"
  for sector in "$@"; do
    head -c 512 /dev/urandom |
      dd of="$name" bs=512 seek=$((sector - 1)) count=1 conv=notrunc status=none
  done
  truncate -s "$size" "$name"  # a last sector written whole is cut back to a short one
}

# squeezed_by_hand IMAGE SECTOR...: the squeezed listing of IMAGE, whose data is in SECTORs
# (each different from the others and from zeros), built from the pages of single sectors.
squeezed_by_hand() {
  local image=$1 size sectors short next=1 data last tail_zeros
  shift
  size=$(stat -c %s "$image")
  sectors=$(((size + 511) / 512))
  short=$((size % 512))
  for data in "$@" $((sectors + 1)); do
    last=$((data - 1)) # zeros from next to last
    # A short last sector of zeros differs from the full ones: it has a page of its own.
    tail_zeros=$((data > sectors && short && next <= sectors))
    ((tail_zeros)) && last=$((sectors - 1))
    if ((next <= last)); then
      "$reference" Z --name "$image" --first "$next" | head -c -1
      if ((last == next + 1)); then
        printf '\n Sector %d (%xh) is the same as sector %d\r\n' "$last" "$last" "$next"
      elif ((last > next + 1)); then
        printf '\n Sectors %d-%d (%xh-%xh) are the same as sector %d\r\n' \
          $((next + 1)) "$last" $((next + 1)) "$last" "$next"
      fi
      printf '\f'
    fi
    if ((data <= sectors)); then
      dd if="$image" of=one_sector bs=512 skip=$((data - 1)) count=1 status=none
      "$reference" one_sector --name "$image" --first "$data"
    elif ((tail_zeros)); then
      head -c "$short" /dev/zero >short_zeros
      "$reference" short_zeros --name "$image" --first "$sectors"
    fi
    next=$((data + 1))
  done
}

squeeze_sparse() {
  # Holes are not read but list as the zeros they hold: data in the first sector, in one in the
  # middle of a file system block, in the last; the end in the middle of a sector in a hole.
  local mib=$((1 << 20)) name size sectors
  while read -r name size sectors; do
    # shellcheck disable=SC2086
    sparse_image "$name" "$size" $sectors
    run --squeeze "$name" "$name.lst"
    expect_status "squeeze sparse $name" 0
    "$reference" "$name" --squeeze >expected_sparse
    expect_file "squeeze sparse $name" expected_sparse "$name.lst"
    # shellcheck disable=SC2086
    squeezed_by_hand "$name" $sectors >by_hand
    expect_file "squeeze sparse $name: the listing built by hand" expected_sparse by_hand
  done <<EOF
sparse_16m $((16 * mib)) 1 16388 32768
sparse_short_end $((16 * mib + 100)) 1 2 16388
sparse_data_end $((16 * mib + 100)) 5 32769
sparse_no_data $((16 * mib)) 
EOF

  # 64 GiB with three sectors of data: only the data is read, and the repeat lines carry the
  # numbers past 32 bits.
  local big_last=$((64 * 1024 * 2048))
  sparse_image big $((64 << 30)) 1 $((big_last / 2 + 4)) "$big_last"
  if [ "$(stat -c %b big)" -gt 4096 ]; then
    fail "squeeze 64 GiB sparse: this file system does not keep the file sparse"
    return
  fi
  squeezed_by_hand big 1 $((big_last / 2 + 4)) "$big_last" >expected_big
  timeout 60 "$tulvo" --squeeze big big.lst </dev/null >stdout 2>stderr
  status=$?
  expect_status "squeeze 64 GiB sparse" 0
  expect_file "squeeze 64 GiB sparse" expected_big big.lst
  if grep -qaF $'\n Sectors 3-67108867 (3h-4000003h) are the same as sector 2\r\n\f' big.lst &&
    grep -qaF $'\n Sectors 67108870-134217727 (4000006h-7ffffffh) are the same as sector 67108869\r\n\f' big.lst; then
    pass
  else
    fail "squeeze 64 GiB sparse: the repeat lines"
  fi
  if command -v strace >/dev/null; then
    local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    timeout 60 strace -o reads -e trace=read -P big "$tulvo" --squeeze big big.lst \
      </dev/null >/dev/null 2>&1
    if [ "$(wc -l <reads)" -lt 20 ]; then pass; else
      fail "squeeze 64 GiB sparse: $(wc -l <reads) reads, the holes were read"
    fi
  fi
}

squeeze_cut_short() {
  # A listing that stops inside a run still finishes the held page: its line says how far the
  # run went, then the form feed. A failed third read of a file, after 2 × 128 sectors; the
  # third block's sectors then read one at a time (pread) before the read error ends it:
  build held A B*1000
  if command -v strace >/dev/null; then
    local -x ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    strace -o /dev/null -P held -e inject=read:error=EIO:when=3 "$tulvo" --squeeze held held.lst \
      </dev/null >stdout 2>/dev/null
    status=$?
    expect_status "squeeze, read error inside a run" 1
    expect_text "squeeze, read error inside a run" "${banner}Read error on held"$'\n' stdout
    head -c $((384 * 512)) held >held_part
    "$reference" held_part --name held --squeeze >expected_held
    expect_file "squeeze, read error inside a run: the held page" expected_held held.lst
  else
    fail "strace is not installed: a read error inside a run not tested"
  fi

  # An interrupt while the input is awaited, 300 sectors into a run.
  build interrupted A B*300
  "$reference" interrupted --name fifo --squeeze >expected_interrupted
  rm -f fifo
  mkfifo fifo
  local pid
  spawn "$tulvo" --squeeze fifo interrupted.lst </dev/null >stdout 2>stderr
  watch "$pid"
  exec 3>fifo
  cat interrupted >&3
  # Everything written was read, and the program is back to waiting: all of it is listed.
  wait_until python3 -c 'import array, fcntl, sys, termios
held = array.array("i", [1])
fcntl.ioctl(3, termios.FIONREAD, held)
sys.exit(held[0] != 0)'
  wait_until waits_in "$pid" 'poll[a-z_.0-9]*'
  kill -INT "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  unwatch
  exec 3>&-
  expect_status "squeeze, SIGINT inside a run" 130
  expect_file "squeeze, SIGINT inside a run: the held page" expected_interrupted interrupted.lst
}
