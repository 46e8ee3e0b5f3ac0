#!/usr/bin/env bash
# Times tulvo against the usual hex listers and against merely copying its finished listing.
#
#   bench/compare.sh [SIZE_MIB] [TULVO]
#
# SIZE_MIB of random input (256 by default); TULVO is the program (build/tulvo by default).
# Every figure is the best of RUNS runs (5; SLOW_RUNS, 2, for the slow peers), measured with
# hyperfine where it is installed and with bash's own timer otherwise. Missing peers are named
# and skipped; nothing is installed. ROWS picks the rows (all by default): peers, pipe (reading
# a pipe against reading the file), sparse (--squeeze of a 64 GiB sparse image), devices (a
# loop device against its file; needs root), sizes (--sector-size=4096 and 65536 against the
# default on the same file), seek (--sectors of the last sector of 1 TiB),
# restore (--restore against xxd -r), disk (a listing written to a file on disk and synced,
# against cp of the finished listing followed by sync of that file, the same listing redirected
# there and dd with conv=fdatasync; DISK_DIR picks the folder, the temporary one by default,
# which must not be a tmpfs for the figure to mean anything), sink (a pipe's reader against
# bench/pipe_copy, which writes the listing into a 1 MiB pipe in 128 KiB pieces; a restore from
# a pipe against pipe_copy reading it; PIPE_COPY names it, build/bench/pipe_copy by default),
# start (one sector of a 1 TiB sparse file against xxd -s -l 512, without a shell between),
# find (--find of a 4-byte pattern that is not there, against grep -c -aF -f PATTERNFILE; then
# a 4-byte pattern, an 8-byte text and a pattern with ?? in FIND_MIB, 1024 by default, of
# random bytes, against cat of them into /dev/null), squeeze (--squeeze of SQUEEZE_MIB, 1024
# by default, of zeros written out, against cat of them into /dev/null),
# compare (--compare of two identical files of COMPARE_MIB, 1024 by default, against cmp),
# colour (--color=always into /dev/null against the plain listing, into a new tmpfs file
# against cat of the same coloured listing, and hexyl --color=always where it is installed).
# restore also times cat FILE into a new /dev/shm file, the floor for the bytes it writes, and
# its peak memory, then the same for 48 MiB of FILE, whose listing is read only once. Run it
# under taskset -c 0,1 (or any set of processors) for those figures.
set -euo pipefail

size_mib=${1:-256}
tulvo=$(realpath "${2:-build/tulvo}")
pipe_copy=${PIPE_COPY:-$(dirname "$tulvo")/bench/pipe_copy}
runs=${RUNS:-5}
slow_runs=${SLOW_RUNS:-2}
work=$(mktemp -d)
shm=$(mktemp -d /dev/shm/tulvo-bench.XXXXXX)
loop=
trap '[ -z "$loop" ] || losetup -d "$loop"; rm -rf "$work" "$shm"' EXIT

input=$work/random.bin
listing=$work/random.lst
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$input"
"$tulvo" "$input" "$listing" >/dev/null

have() { command -v "$1" >/dev/null 2>&1; }
have hyperfine || echo "hyperfine not installed: timing with bash's timer"

# best RUNS PREPARE COMMAND: the shortest wall time of COMMAND in seconds, PREPARE run before each.
best() {
  local n=$1 prepare=$2 command=$3
  if have hyperfine; then
    if ! hyperfine --style none --warmup 1 --runs "$n" --prepare "$prepare" \
      --export-csv "$work/t.csv" "$command" >/dev/null 2>"$work/hyperfine.err"; then
      cat "$work/hyperfine.err" >&2
      return 1
    fi
    awk -F, 'NR == 2 { print $7 }' "$work/t.csv"
  else
    local i t fastest=
    for ((i = 0; i <= n; i++)); do
      eval "$prepare"
      t=$( { TIMEFORMAT=%R; time bash -c "$command" >/dev/null; } 2>&1)
      ((i == 0)) && continue
      if [ -z "$fastest" ] || awk "BEGIN { exit !($t < $fastest) }"; then fastest=$t; fi
    done
    echo "$fastest"
  fi
}

# best_direct RUNS COMMAND: as best, for a command of a millisecond or so: run without a shell,
# the median of many runs (the shortest says more of the machine than of the program).
best_direct() {
  hyperfine --style none -N --warmup 50 --runs "$1" --export-json "$work/t.json" "$2" \
    >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err" >&2; return 1; }
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' \
    "$work/t.json"
}

declare -A seconds
row() {  # row LABEL RUNS PREPARE COMMAND
  seconds[$1]=$(best "$2" "$3" "$4")
  awk -v label="$1" -v s="${seconds[$1]}" -v mib="$size_mib" \
    'BEGIN { printf "%-34s %9.3f s %10.1f MiB/s\n", label, s, mib / s }'
}
ratio() {  # ratio LABEL A B: A's time over B's
  if [ -n "${seconds[$2]:-}" ] && [ -n "${seconds[$3]:-}" ]; then
    awk -v label="$1" -v a="${seconds[$2]}" -v b="${seconds[$3]}" \
      'BEGIN { printf "%-34s %9.2f\n", label, a / b }'
  fi
}

rows=${ROWS:-peers pipe sizes sparse devices seek restore disk sink start find squeeze compare colour}
wants() { [[ " $rows " == *" $1 "* ]]; }

echo "input: $size_mib MiB of random bytes; listing: $(stat -c %s "$listing") bytes"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo
row "tulvo FILE /dev/null" "$runs" true "'$tulvo' '$input' /dev/null"
if wants peers; then
  row "cat LISTING > /dev/null (floor)" "$runs" true "cat '$listing' >/dev/null"
  row "tulvo FILE /dev/stdout | cat" "$runs" true "'$tulvo' '$input' /dev/stdout | cat >/dev/null"
  row "tulvo FILE /dev/shm/new" "$runs" "rm -f '$shm/new'" "'$tulvo' '$input' '$shm/new'"
  row "cp LISTING /dev/shm/new" "$runs" "rm -f '$shm/new'" "cp '$listing' '$shm/new'"
  for peer in "xxd" "od -Ax -tx1z" "hexdump -C"; do
    if have "${peer%% *}"; then
      row "$peer FILE > /dev/null" "$slow_runs" true "$peer '$input' >/dev/null"
    else
      echo "${peer%% *} not installed: skipped"
    fi
  done

  echo
  ratio "xxd / tulvo" "xxd FILE > /dev/null" "tulvo FILE /dev/null"
  ratio "od / tulvo" "od -Ax -tx1z FILE > /dev/null" "tulvo FILE /dev/null"
  ratio "hexdump / tulvo" "hexdump -C FILE > /dev/null" "tulvo FILE /dev/null"
  ratio "tulvo / cat of the listing" "tulvo FILE /dev/null" "cat LISTING > /dev/null (floor)"
  ratio "tulvo to /dev/shm / cp" "tulvo FILE /dev/shm/new" "cp LISTING /dev/shm/new"
fi

if wants pipe; then
  # A pipe takes the whole sectors it holds per read; the target: no more than 1.5 times the
  # file's time plus what the pipe alone costs.
  echo
  row "cat FILE | cat (bare pipe)" "$runs" true "cat '$input' | cat >/dev/null"
  row "cat FILE | tulvo /dev/stdin" "$runs" true \
    "cat '$input' | '$tulvo' /dev/stdin /dev/null"
  ratio "pipe / file" "cat FILE | tulvo /dev/stdin" "tulvo FILE /dev/null"
  awk -v p="${seconds["cat FILE | tulvo /dev/stdin"]}" \
    -v f="${seconds["tulvo FILE /dev/null"]}" -v c="${seconds["cat FILE | cat (bare pipe)"]}" \
    'BEGIN { printf "target pipe <= 1.5 x file + pipe: %.3f s <= %.3f s: %s\n", p, 1.5 * f + c,
             p <= 1.5 * f + c ? "met" : "MISSED" }'
fi

if wants sizes; then
  # Larger sectors are longer pages of the same lines: per byte of input, the same speed.
  echo
  row "tulvo --sector-size=4096 FILE" "$runs" true "'$tulvo' --sector-size=4096 '$input' /dev/null"
  row "tulvo --sector-size=65536 FILE" "$runs" true \
    "'$tulvo' --sector-size=65536 '$input' /dev/null"
  ratio "4096-byte / 512-byte sectors" "tulvo --sector-size=4096 FILE" "tulvo FILE /dev/null"
  ratio "65536-byte / 512-byte sectors" "tulvo --sector-size=65536 FILE" "tulvo FILE /dev/null"
fi

if wants sparse; then
  # Holes are not read: 64 GiB with three sectors of data. hexdump reads every byte, so it
  # gets a 1 GiB image of the same shape, once, within 10 minutes.
  echo
  sparse_image() {  # sparse_image FILE SIZE: data in the first, a middle and the last sector
    truncate -s "$2" "$1"
    local sector
    for sector in 0 $(($2 / 1024)) $(($2 / 512 - 1)); do
      head -c 512 /dev/urandom | dd of="$1" bs=512 seek="$sector" conv=notrunc status=none
    done
  }
  sparse_image "$work/sparse64g" $((64 << 30))
  sparse_image "$work/sparse1g" $((1 << 30))
  sparse_row() {  # sparse_row LABEL RUNS COMMAND
    seconds[$1]=$(best "$2" true "$3")
    awk -v label="$1" -v s="${seconds[$1]}" 'BEGIN { printf "%-34s %9.3f s\n", label, s }'
  }
  sparse_row "tulvo --squeeze 64 GiB sparse" "$runs" \
    "'$tulvo' --squeeze '$work/sparse64g' /dev/null"
  sparse_row "tulvo --squeeze 1 GiB sparse" "$runs" "'$tulvo' --squeeze '$work/sparse1g' /dev/null"
  if have hexdump; then
    sparse_row "hexdump -C 1 GiB sparse (1 run)" 1 "timeout 600 hexdump -C '$work/sparse1g' >/dev/null"
    ratio "hexdump 1 GiB / tulvo 64 GiB" "hexdump -C 1 GiB sparse (1 run)" \
      "tulvo --squeeze 64 GiB sparse"
  fi
fi

if wants devices; then
  # A block device is read in blocks as its file is: the loop device should cost little more.
  echo
  if [ "$(id -u)" != 0 ] || ! have losetup; then
    echo "loop device rows skipped: they need root and losetup"
  elif ! loop=$(losetup -f --show "$input" 2>"$work/losetup.err"); then
    echo "loop device rows skipped: losetup failed: $(cat "$work/losetup.err")"
    loop=
  else
    row "tulvo /dev/loopN /dev/null" "$runs" true "'$tulvo' '$loop' /dev/null"
    ratio "loop device / its file (1.3, 1.1)" "tulvo /dev/loopN /dev/null" "tulvo FILE /dev/null"
  fi
fi

if wants seek; then
  # The last sector of 1 TiB: one seek, then one page.
  echo
  truncate -s 1T "$work/sparse"
  sparse_seconds=$(best "$runs" true "'$tulvo' --sectors=2147483648 '$work/sparse' /dev/null")
  awk -v s="$sparse_seconds" \
    'BEGIN { printf "%-34s %9.1f ms\n", "--sectors=LAST of 1 TiB sparse", s * 1000 }'
fi

if wants disk; then
  # The listing's file is synced before the program ends: against cp of the same listing, with
  # and without the sync of the copy. Each run starts with the last one's file gone and synced.
  echo
  disk=$(mktemp -d "${DISK_DIR:-${TMPDIR:-/tmp}}/tulvo-bench-disk.XXXXXX")
  echo "disk rows on $(stat -f -c %T "$disk") at $disk"
  clean="rm -f '$disk/new' && sync -f '$disk'"
  row "tulvo FILE DISK/new (synced)" "$runs" "$clean" "'$tulvo' '$input' '$disk/new'"
  row "cp LISTING DISK/new" "$runs" "$clean" "cp '$listing' '$disk/new'"
  row "cp LISTING DISK/new && sync it" "$runs" "$clean" \
    "cp '$listing' '$disk/new' && sync '$disk/new'"
  row "tulvo FILE /dev/stdout > DISK/new" "$runs" "$clean" "'$tulvo' '$input' /dev/stdout >'$disk/new'"
  row "dd LISTING DISK/new fdatasync" "$runs" "$clean" \
    "dd if='$listing' of='$disk/new' bs=128K conv=fdatasync status=none"
  # An existing file with bytes in it is emptied first, as ever.
  row "tulvo FILE DISK/old (non-empty)" "$runs" "cp '$listing' '$disk/old' && sync -f '$disk'" \
    "'$tulvo' '$input' '$disk/old'"
  ratio "tulvo to disk / cp + sync" "tulvo FILE DISK/new (synced)" "cp LISTING DISK/new && sync it"
  ratio "cp + sync / cp (the sync's cost)" "cp LISTING DISK/new && sync it" "cp LISTING DISK/new"
  ratio "new file / redirected (1.1)" "tulvo FILE DISK/new (synced)" "tulvo FILE /dev/stdout > DISK/new"
  ratio "new file / dd fdatasync (1.2, 1.05)" "tulvo FILE DISK/new (synced)" \
    "dd LISTING DISK/new fdatasync"
  ratio "non-empty file / new file" "tulvo FILE DISK/old (non-empty)" "tulvo FILE DISK/new (synced)"
  rm -rf "$disk"
fi

if wants sink; then
  # The kernel taking the listing is the floor: the same bytes into a pipe of the same size.
  echo
  if [ ! -x "$pipe_copy" ]; then
    echo "sink rows skipped: $pipe_copy is not built"
  else
    row "tulvo FILE /dev/stdout | cat" "$runs" true "'$tulvo' '$input' /dev/stdout | cat >/dev/null"
    row "pipe_copy LISTING | cat" "$runs" true "'$pipe_copy' '$listing' | cat >/dev/null"
    row "cat LISTING | tulvo --restore" "$runs" true \
      "cat '$listing' | '$tulvo' --restore /dev/stdin /dev/null"
    row "cat LISTING | pipe_copy -" "$runs" true "cat '$listing' | '$pipe_copy' - >/dev/null"
    ratio "pipe / pipe_copy (1.3, 1.1)" "tulvo FILE /dev/stdout | cat" "pipe_copy LISTING | cat"
    ratio "restore from pipe / pipe_copy (1.3)" "cat LISTING | tulvo --restore" \
      "cat LISTING | pipe_copy -"
  fi
fi

if wants start; then
  # A small job is all start-up: one sector, the last of 1 TiB.
  echo
  if ! have hyperfine || ! have python3; then
    echo "start rows skipped: they need hyperfine and python3"
  else
    truncate -s 1T "$work/sparse"
    start_row() {  # start_row LABEL COMMAND
      seconds[$1]=$(best_direct 1000 "$2")
      awk -v label="$1" -v s="${seconds[$1]}" 'BEGIN { printf "%-34s %9.3f ms\n", label, s * 1000 }'
    }
    start_row "tulvo one sector of 1 TiB" "'$tulvo' --sectors=2147483648 '$work/sparse' /dev/null"
    if have xxd; then
      start_row "xxd -s -l 512 of 1 TiB" "xxd -s $(((1 << 40) - 512)) -l 512 '$work/sparse'"
      ratio "one sector / xxd (1.3, 1.1)" "tulvo one sector of 1 TiB" "xxd -s -l 512 of 1 TiB"
    else
      echo "xxd not installed: skipped"
    fi
    start_row "/bin/true" "/bin/true"
  fi
fi

if wants find; then
  # A 4-byte pattern the input does not hold (another one where it happens to), the file in
  # the page cache; both end with status 1 for "not there".
  echo
  for pattern in c35e9127 9b17e4d2 e8c1539f 71d6b3e4; do
    "$tulvo" --find="$pattern" "$input" /dev/null >/dev/null || break
  done
  printf '%s' "$pattern" | xxd -r -p >"$work/pattern"
  row "tulvo --find=4 BYTES FILE (none)" "$runs" true \
    "'$tulvo' --find=$pattern '$input' /dev/null >/dev/null || true"
  row "grep -c -aF -f PATTERN FILE" "$runs" true \
    "LC_ALL=C grep -c -aF -f '$work/pattern' '$input' >/dev/null || true"
  ratio "find / grep (at most 2)" "tulvo --find=4 BYTES FILE (none)" "grep -c -aF -f PATTERN FILE"

  # Random bytes hold any one byte every 256: the search must not stop at each.
  find_mib=${FIND_MIB:-1024}
  head -c "$((find_mib * 1024 * 1024))" /dev/urandom >"$work/g.bin"
  size_mib=$find_mib row "cat G > /dev/null (floor)" "$runs" true "cat '$work/g.bin' >/dev/null"
  size_mib=$find_mib row "tulvo --find=4 BYTES G" "$runs" true \
    "'$tulvo' --find=$pattern '$work/g.bin' /dev/null >/dev/null || true"
  size_mib=$find_mib row "tulvo --find-text=8 BYTES G" "$runs" true \
    "'$tulvo' --find-text='Qz7#kP2w' '$work/g.bin' /dev/null >/dev/null || true"
  size_mib=$find_mib row "tulvo --find=4 BYTES with ?? G" "$runs" true \
    "'$tulvo' --find='${pattern:0:2}??${pattern:4}' '$work/g.bin' /dev/null >/dev/null || true"
  ratio "find 4 bytes / cat (at most 1.3)" "tulvo --find=4 BYTES G" "cat G > /dev/null (floor)"
  ratio "find 8-byte text / cat (at most 1.3)" "tulvo --find-text=8 BYTES G" \
    "cat G > /dev/null (floor)"
  ratio "find with ?? / cat (at most 1.5)" "tulvo --find=4 BYTES with ?? G" \
    "cat G > /dev/null (floor)"
  rm -f "$work/g.bin"
fi

if wants squeeze; then
  # Zeros written out, not a hole: every sector read and compared with the one before it.
  echo
  squeeze_mib=${SQUEEZE_MIB:-1024}
  head -c "$((squeeze_mib * 1024 * 1024))" /dev/zero >"$work/z.bin"
  size_mib=$squeeze_mib row "cat Z > /dev/null (floor)" "$runs" true "cat '$work/z.bin' >/dev/null"
  size_mib=$squeeze_mib row "tulvo --squeeze Z /dev/null" "$runs" true \
    "'$tulvo' --squeeze '$work/z.bin' /dev/null"
  ratio "squeeze / cat (at most 1.2)" "tulvo --squeeze Z /dev/null" "cat Z > /dev/null (floor)"
  rm -f "$work/z.bin"
fi

if wants compare; then
  # Two identical files in the page cache: every sector read from both and compared.
  echo
  compare_mib=${COMPARE_MIB:-1024}
  head -c "$((compare_mib * 1024 * 1024))" /dev/urandom >"$work/a.img"
  cp "$work/a.img" "$work/b.img"
  size_mib=$compare_mib row "tulvo --compare=A B (identical)" "$runs" true \
    "'$tulvo' --compare='$work/a.img' '$work/b.img' /dev/null >/dev/null"
  size_mib=$compare_mib row "cmp A B (identical)" "$runs" true "cmp '$work/a.img' '$work/b.img'"
  ratio "compare / cmp (at most 1.2)" "tulvo --compare=A B (identical)" "cmp A B (identical)"
  rm -f "$work/a.img" "$work/b.img"
fi

# Restoring: tulvo's listing back into bytes, against xxd -r on xxd's own dump of the same input.
if ! wants restore; then
  :
elif "$tulvo" --restore "$listing" "$shm/restored" >/dev/null 2>&1 && cmp -s "$input" "$shm/restored"; then
  row "tulvo --restore LISTING /dev/shm/new" "$runs" "rm -f '$shm/new'" \
    "'$tulvo' --restore '$listing' '$shm/new'"
  row "cat FILE > /dev/shm/new (floor)" "$runs" "rm -f '$shm/new'" "cat '$input' >'$shm/new'"
  if have xxd; then
    xxd "$input" >"$work/random.xxd"
    row "xxd -r DUMP > /dev/shm/new" "$slow_runs" "rm -f '$shm/new'" \
      "xxd -r '$work/random.xxd' >'$shm/new'"
  fi
else
  echo "tulvo --restore did not restore the listing: skipped"
fi
rm -f "$shm/restored"

echo
ratio "xxd -r / tulvo --restore (at least 25)" "xxd -r DUMP > /dev/shm/new" \
  "tulvo --restore LISTING /dev/shm/new"
ratio "restore / cat (1.5; 2.5 on 2 CPUs)" "tulvo --restore LISTING /dev/shm/new" \
  "cat FILE > /dev/shm/new (floor)"
if wants restore && [ -x /usr/bin/time ]; then
  rm -f "$shm/new"
  echo "peak RSS of tulvo --restore LISTING (at most 307200): $(/usr/bin/time -f %M "$tulvo" \
    --restore "$listing" "$shm/new" 2>&1 >/dev/null) KiB"
  rm -f "$shm/new"
fi
if wants restore; then
  # A listing whose bytes fit in what the check holds (64 MiB) is read once: 48 MiB of it.
  head -c $((48 * 1024 * 1024)) "$input" >"$work/held.bin"
  "$tulvo" "$work/held.bin" "$work/held.lst" >/dev/null
  size_mib=48 row "tulvo --restore LISTING48 /dev/shm/new" "$runs" "rm -f '$shm/new'" \
    "'$tulvo' --restore '$work/held.lst' '$shm/new'"
  size_mib=48 row "cat FILE48 > /dev/shm/new (floor)" "$runs" "rm -f '$shm/new'" \
    "cat '$work/held.bin' >'$shm/new'"
  ratio "restore read once / cat" "tulvo --restore LISTING48 /dev/shm/new" \
    "cat FILE48 > /dev/shm/new (floor)"
  rm -f "$work/held.bin" "$work/held.lst" "$shm/new"
fi

echo
if ! wants peers; then
  :
elif [ -x /usr/bin/time ]; then
  echo "peak RSS of tulvo FILE /dev/null: $(/usr/bin/time -f %M "$tulvo" "$input" /dev/null 2>&1 >/dev/null) KiB"
else
  echo "/usr/bin/time not installed: peak RSS not measured"
fi

if wants colour; then
  # Colour makes about twice the bytes; into a file the sink's own time for them is the limit.
  echo
  coloured=$work/coloured.lst
  "$tulvo" --color=always "$input" "$coloured" >/dev/null
  echo "coloured listing: $(stat -c %s "$coloured") bytes"
  row "tulvo --color=always FILE /dev/null" "$runs" true \
    "'$tulvo' --color=always '$input' /dev/null"
  row "tulvo --color=always FILE /dev/shm/new" "$runs" "rm -f '$shm/new'" \
    "'$tulvo' --color=always '$input' '$shm/new'"
  row "cat COLOURED > /dev/shm/new" "$runs" "rm -f '$shm/new'" "cat '$coloured' >'$shm/new'"
  if have hexyl; then
    row "hexyl --color=always FILE > /dev/null" "$slow_runs" true \
      "hexyl --color=always '$input' >/dev/null"
  else
    echo "hexyl not installed: skipped"
  fi
  ratio "colour / plain (at most 3)" "tulvo --color=always FILE /dev/null" "tulvo FILE /dev/null"
  ratio "colour to /dev/shm / cat (at most 1.2)" "tulvo --color=always FILE /dev/shm/new" \
    "cat COLOURED > /dev/shm/new"
  ratio "hexyl / colour (at least 5)" "hexyl --color=always FILE > /dev/null" \
    "tulvo --color=always FILE /dev/null"
  rm -f "$coloured" "$shm/new"
fi
