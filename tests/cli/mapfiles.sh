# Sourced by tests/cli_test.sh.

# Rescued images and their mapfiles: --mapfile=MAP lists every sector the rescue left unread as
# an unreadable sector with MAP's status as its cause; --keep-going --save-map=MAP leaves a map of
# what the run read in the same format. With ddrescue (Debian's gddrescue), the maps are checked
# against the rescue tool itself, over a failing loop device of the FUSE fixture.
group_mapfiles() {
  # 8 sectors and a short one of 100 bytes.
  head -c $((8 * 512 + 100)) "$data_dir/random-5000.bin" >img
  # Every status, numbers in decimal, hex and octal, comments; sector 3 is half non-scraped,
  # sector 6 half non-trimmed and half bad (bad wins); the short last one is rescued.
  printf '%s\n' '# Mapfile. Created by hand' '# current_pos  current_status  current_pass' \
    '0x600     /               2' '#      pos        size  status' \
    '0  512  +' '0x200  01000  -' '0x400  0x100  /' '0x500  0x100  +' '0x600  0x200  +' \
    '0x800  0x300  *' '  # a comment between blocks' '0xB00  0x100  -' '0xC00  0x400  ?' \
    '0x1000  0x64  +' >hand.map
  # Only sectors 2 and 3 are bad.
  printf '%s\n' '0x0 +' '0x0 0x200 +' '0x200 0x400 -' '0x600 0xA64 +' >bad.map
  mapfile_listings
  mapfile_combinations
  mapfile_restore
  mapfile_refusals
  mapfile_bad_maps
  mapfile_partitions
  mapfile_saved
  mapfile_pipes
  mapfile_unwritten
  mapfile_interrupted
  mapfile_rescues
}

# expect_pieces CASE IMAGE OUTPUT NAME [--sector-size N] [--squeeze] PIECE...: OUTPUT holds
# IMAGE's pages as PIECEs say, headed NAME: "dA-B" lists sectors A to B, "uA-B:WHY" gives them one
# page that says they were not rescued (WHY, its spaces written as underscores).
expect_pieces() {
  local case=$1 image=$2 output=$3 name=$4 size=512 squeeze=() piece span first last why
  shift 4
  [ "$1" = --sector-size ] && size=$2 && shift 2
  [ "$1" = --squeeze ] && squeeze=(--squeeze) && shift
  : >expected_pieces
  for piece in "$@"; do
    span=${piece:1} span=${span%%:*} first=${span%-*} last=${span#*-}
    tail -c +$(((first - 1) * size + 1)) "$image" | head -c $(((last - first + 1) * size)) >piece
    if [ "${piece:0:1}" = d ]; then
      "$reference" piece --name "$name" --sector-size "$size" --first "$first" "${squeeze[@]}"
    else
      why=${piece#*:}
      "$reference" piece --name "$name" --sector-size "$size" --first "$first" \
        --unreadable "$span" --cause "not rescued (${why//_/ })"
    fi >>expected_pieces
  done
  expect_file "$case" expected_pieces "$output"
}

mapfile_listings() {
  # One row per map: its blocks (lines apart by ",", fields by "_"), the pages, the closing line.
  local blocks pieces count
  while IFS='|' read -r blocks pieces count; do
    if [ "$blocks" = hand ]; then cp hand.map row.map; else
      # shellcheck disable=SC2086
      printf '%s\n' '0 +' $blocks | tr ',_' '\n ' >row.map
    fi
    run --mapfile=row.map img out.lst
    expect_status "--mapfile, $blocks" 0
    if [ "$count" = 0 ]; then
      expect_text "--mapfile, $blocks" "$banner" stdout
    else
      expect_text "--mapfile, $blocks" "${banner}Not rescued in row.map: $count"$'\n' stdout
    fi
    # shellcheck disable=SC2086
    expect_pieces "--mapfile, $blocks" img out.lst img $pieces
  done <<'ROWS'
hand|d1-1 u2-2:bad_sector u3-3:non-scraped d4-4 u5-5:non-trimmed u6-6:bad_sector u7-8:non-tried d9-9|6 sectors
0_0x1064_+|d1-9|0
0_0x800_+|d1-4 u5-8:non-tried u9-9:non-tried|5 sectors
0_0x1000_+|d1-8 u9-9:non-tried|1 sector
0x200_0xE64_+|u1-1:non-tried d2-9|1 sector
0_0x201_+,0x201_0xE63_?|d1-1 u2-8:non-tried u9-9:non-tried|8 sectors
ROWS
}

mapfile_combinations() {
  # One row per option: the options, the pages of hand.map's listing, the closing line.
  head -c $((8 * 512 + 100)) /dev/zero >zeros
  local options image pieces count
  while IFS='|' read -r options image pieces count; do
    # shellcheck disable=SC2086
    run --mapfile=hand.map $options "$image" out.lst
    expect_status "--mapfile $options" 0
    expect_text "--mapfile $options" "${banner}Not rescued in hand.map: $count"$'\n' stdout
    # shellcheck disable=SC2086
    expect_pieces "--mapfile $options" "$image" out.lst "$image" $pieces
  done <<'ROWS'
--sectors=3-6|img|u3-3:non-scraped d4-4 u5-5:non-trimmed u6-6:bad_sector|3 sectors
--lba=2-5|img|u3-3:non-scraped d4-4 u5-5:non-trimmed u6-6:bad_sector|3 sectors
--sector-size=1024|img|--sector-size 1024 u1-1:bad_sector u2-2:non-scraped u3-3:bad_sector u4-4:non-tried d5-5|4 sectors
--squeeze|zeros|--squeeze d1-1 u2-2:bad_sector u3-3:non-scraped d4-4 u5-5:non-trimmed u6-6:bad_sector u7-8:non-tried d9-9|6 sectors
ROWS

  # --find: a match in a rescued sector is found; one in a bad sector, or one that runs from a
  # bad sector into a rescued one, is not.
  cp img found
  printf '\xca\xfe\xba\xbe' | dd of=found bs=1 seek=$((3 * 512 + 10)) conv=notrunc status=none
  printf '\xca\xfe\xba\xbe' | dd of=found bs=1 seek=$((1 * 512 + 10)) conv=notrunc status=none
  printf '\xca\xfe\xba\xbe' | dd of=found bs=1 seek=$((3 * 512 - 2)) conv=notrunc status=none
  run --mapfile=bad.map --find=cafebabe found out.lst
  expect_status "--mapfile --find" 0
  expect_text "--mapfile --find" "${banner}Found 1 time in 1 sector"$'\n'"Not rescued in bad.map: 2 sectors"$'\n' stdout
  "$reference" found --find cafebabe --unreadable 2-3 --cause "not rescued (bad sector)" \
    >expected_found
  expect_file "--mapfile --find" expected_found out.lst

  # --compare: FILE's unrescued sectors are listed as unreadable and never count as differing.
  cp img other
  printf 'XY' | dd of=other bs=1 seek=$((1 * 512 + 5)) conv=notrunc status=none
  printf 'XY' | dd of=other bs=1 seek=$((4 * 512 + 5)) conv=notrunc status=none
  run --mapfile=bad.map --compare=other img out.lst
  expect_status "--mapfile --compare" 1
  expect_text "--mapfile --compare" \
    "${banner}1 sector differs"$'\n'"Not rescued in bad.map: 2 sectors"$'\n' stdout
  "$reference" img --compare other --unreadable 2-3 --cause "not rescued (bad sector)" \
    >expected_compared
  expect_file "--mapfile --compare" expected_compared out.lst
}

mapfile_restore() {
  # The listing, closing line and all, restores the rescued sectors and leaves OUTPUT's own
  # bytes at the others.
  run --mapfile=hand.map img -
  expect_status "--mapfile listing on standard output" 0
  mv stdout whole.lst
  head -c $((8 * 512 + 100)) /dev/zero | tr '\0' 'o' >restored
  run --restore whole.lst restored
  expect_status "restore of a --mapfile listing" 0
  cp img expected_restored
  local sector
  for sector in 2 3 5 6 7 8; do
    head -c 512 /dev/zero | tr '\0' 'o' |
      dd of=expected_restored bs=512 seek=$((sector - 1)) conv=notrunc status=none
  done
  expect_file "restore of a --mapfile listing" expected_restored restored
}

mapfile_refusals() {
  # What is refused, before anything is written: the words, the place among the others.
  cp hand.map kept.map
  echo "listed before" >before.lst
  "$tulvo" --keep-going --save-map=ours.map img ours.lst >/dev/null 2>&1
  truncate -s 65M huge.map
  cp ours.map ours_kept.map
  # Names that lead to DEVICE (or to the map) some other way than by their own spelling.
  ln -sf never.lst never_link.map
  ln -sf hand.map hand_link.map
  ln -sf ours.map ours_link.map
  rm -f fifo.map && mkfifo fifo.map
  local options message shown
  while IFS='|' read -r options message; do
    rm -f never.lst
    # shellcheck disable=SC2086
    run $options
    shown=$banner
    [[ $options == --restore* ]] && shown=$restore_banner
    expect_status "refused: $options" 1
    expect_text "refused: $options" "$shown$message"$'\n' stdout
    expect_absent "refused: $options" never.lst
    expect_file "refused: $options: the map is kept" hand.map kept.map
  done <<'ROWS'
--mapfile=img img never.lst|Can't open img: it is the input file
--mapfile=hand.map img hand.map|Can't open hand.map: it is the input file
--mapfile=missing.map img never.lst|Can't open missing.map
--mapfile=. img never.lst|Can't open .
--mapfile=huge.map img never.lst|Can't open huge.map: it is larger than a mapfile can be (64 MiB)
--keep-going --save-map=img img never.lst|Can't open img: it is the input file
--keep-going --save-map=hand.map img never.lst|Can't open hand.map: it is a mapfile this program did not write
--keep-going --mapfile=hand.map --save-map=hand.map img never.lst|Can't open hand.map: it is a mapfile this program did not write
--keep-going --save-map=before.lst img before.lst|Can't open before.lst: it is the output device
--keep-going --save-map=never.lst img never.lst|Can't open never.lst: it is the output device
--keep-going --save-map=./never.lst img never.lst|Can't open ./never.lst: it is the output device
--keep-going --save-map=never.lst img ./never.lst|Can't open never.lst: it is the output device
--keep-going --save-map=never_link.map img never.lst|Can't open never_link.map: it is the output device
--keep-going --save-map=ours_link.map img ours.map|Can't open ours_link.map: it is the output device
--mapfile=./hand.map img hand.map|Can't open hand.map: it is the input file
--mapfile=hand_link.map img hand.map|Can't open hand.map: it is the input file
--keep-going --save-map=fifo.map img never.lst|Can't open fifo.map: it is not a regular file
--keep-going --save-map= img never.lst|Can't open 
--keep-going --compare=ours.map --save-map=ours.map img never.lst|Can't open ours.map: it is the input file
--partitions --mapfile=hand.map img hand.map|Can't open hand.map: it is the input file
--keep-going --save-map=missing/new.map img never.lst|Can't open missing/new.map
--save-map=new.map img never.lst|--save-map needs --keep-going
--restore --mapfile=hand.map never.lst never.img|--restore cannot be used with --mapfile
--restore --save-map=new.map never.lst never.img|--restore cannot be used with --save-map
--restore --keep-going --save-map=new.map never.lst never.img|--restore cannot be used with --keep-going
--partitions --keep-going --save-map=new.map img|--partitions cannot be used with --keep-going
--partitions --save-map=new.map img|--partitions cannot be used with --save-map
ROWS
  expect_absent "refused: no map is saved" new.map
  if [ -p fifo.map ]; then pass; else fail "refused: the FIFO is kept"; fi
  # A device node is never replaced by a map.
  if mknod node.map c 1 3 2>/dev/null; then
    run --keep-going --save-map=node.map img never.lst
    expect_status "refused: a device node as the map" 1
    expect_text "refused: a device node as the map" \
      "${banner}Can't open node.map: it is not a regular file"$'\n' stdout
    expect_absent "refused: a device node as the map" never.lst
    if [ -c node.map ]; then pass; else fail "refused: the device node is kept"; fi
  else
    skip "mapfiles: no device node can be made here (mknod needs root)"
  fi
  expect_file "refused: OTHER is kept" ours_kept.map ours.map
  expect_text "refused: DEVICE is kept" "listed before"$'\n' before.lst
}

mapfile_bad_maps() {
  # Each fault, refused with its line before DEVICE is opened.
  local text fault
  while IFS='|' read -r text fault; do
    # shellcheck disable=SC2059
    printf "$text" >faulty.map
    run --mapfile=faulty.map img never.lst
    expect_status "bad mapfile: $fault" 1
    expect_text "bad mapfile: $fault" "${banner}Bad mapfile faulty.map at line $fault"$'\n' stdout
    expect_absent "bad mapfile: $fault" never.lst
  done <<'ROWS'
|1: no status line
# only a comment\n|2: no status line
0 +\n0 0x200 +\n0x100 0x200 +\n|3: blocks overlap
0 +\n0x200 0x200 +\n0 0x200 +\n|3: blocks are not in order
# c\n0 +\n0 0x200 +\n0x400 0x200 -\n|4: blocks are not contiguous
0 +\n0 0x200 x\n|2: unknown status
0 +\n0 zz +\n|2: not a number
0 +\n09 0x200 +\n|2: not a number
0 +\n-1 0x200 +\n|2: not a number
0 +\n0 0 +\n|2: a block of size 0
0 +\n0x7FFFFFFFFFFFFE00 0x400 +\n|2: a block past 2^63
0 +\n0 0x200 + +\n|2: more than three fields in a block line
zz +\n|1: the current position is not a number
0 Q\n|1: unknown phase in the status line
ROWS
}

mapfile_partitions() {
  # The partition readers take a sector the map did not rescue as one that could not be read.
  if ! command -v sfdisk >/dev/null; then
    skip "mapfiles: sfdisk is missing (Debian package fdisk)"
    return
  fi
  truncate -s 4M disk.img
  printf 'label: dos\nlabel-id: 0x12345678\nstart=2048, size=4096, type=83\n' | sfdisk -q disk.img
  local table=" Partitions of disk.img: MBR, disk id 0x12345678, 8192 sectors of 512 bytes"$'\n'
  table+="   free  sectors 2-2048 (2h-800h)  2047 sectors  LBA 1-2047  1023.5 KiB"$'\n'
  table+="   p1  sectors 2049-6144 (801h-1800h)  4096 sectors  LBA 2048-6143  2.0 MiB  Linux 0x83"
  local end_of_table="  PARTUUID=12345678-01"$'\n'
  end_of_table+="   free  sectors 6145-8192 (1801h-2000h)  2048 sectors  LBA 6144-8191  1.0 MiB"
  local options blocks message listed
  while IFS='|' read -r options blocks message listed; do
    # shellcheck disable=SC2086
    printf '%s\n' '0 +' $blocks | tr ',_' '\n ' >disk.map
    rm -f table.out
    # shellcheck disable=SC2086
    run --mapfile=disk.map $options disk.img table.out
    if [ -z "$message" ]; then
      expect_status "--mapfile $options, $blocks" 0
      expect_text "--mapfile $options, $blocks" "$banner" stdout
    else
      expect_status "--mapfile $options, $blocks" 1
      expect_text "--mapfile $options, $blocks" "$banner$message"$'\n' stdout
    fi
    case $listed in
      none) expect_absent "--mapfile $options, $blocks: no output" table.out ;;
      table) expect_text "--mapfile $options, $blocks: the table" "$table$end_of_table"$'\n' \
        table.out ;;
      start) expect_text "--mapfile $options, $blocks: the table" \
        "$table  (its start could not be read)$end_of_table"$'\n' table.out ;;
      *) expect_pieces "--mapfile $options, $blocks" disk.img table.out disk.img "$listed" ;;
    esac
  done <<'ROWS'
--partitions|0_0x400000_+||table
--partitions|0_0x200_-,0x200_0x3FFE00_+|Read error on disk.img|none
--partitions|0_0x100000_+,0x100000_0x100_?,0x100100_0x2FFF00_+|Read error on disk.img|start
--sectors=p1:1|0_0x200_/,0x200_0x3FFE00_+|Read error on disk.img|none
--sectors=p1:1|0_0x400000_+||d2049-2049
ROWS
}

# expect_map CASE MAP COMMAND BLOCK...: MAP is this program's map of COMMAND, finished, with
# BLOCKs ("pos size status") in turn, the status line at the last one's end.
expect_map() {
  local case=$1 map=$2 command=$3 pos size status end=0
  shift 3
  {
    echo "# Mapfile. Created by tulvo"
    echo "# Command line: tulvo $command"
    echo "# current_pos  current_status  current_pass"
    for block in "$@"; do
      read -r pos size status <<<"$block"
      end=$((pos + size))
    done
    printf '0x%08X     +               1\n' "$end"
    echo "#      pos        size  status"
    for block in "$@"; do
      read -r pos size status <<<"$block"
      printf '0x%08X  0x%08X  %s\n' "$pos" "$size" "$status"
    done
  } >expected_map
  expect_file "$case" expected_map "$map"
}

mapfile_saved() {
  run --keep-going --save-map=saved.map img out.lst
  expect_status "--save-map of a file" 0
  expect_text "--save-map of a file" "$banner" stdout
  expect_listing "--save-map of a file: the listing" img out.lst
  expect_map "--save-map of a file" saved.map "--keep-going --save-map=saved.map img out.lst" \
    "0 4196 +"
  # Its own map is replaced; the range's sectors before it are not tried.
  run --keep-going --save-map=saved.map --sectors=3-4 img out.lst
  expect_status "--save-map of a range" 0
  expect_map "--save-map of a range" saved.map \
    "--keep-going --save-map=saved.map --sectors=3-4 img out.lst" "0 1024 ?" "1024 1024 +"
  # With --mapfile, what the map kept out keeps its status; the command's control characters do
  # not end the comment line.
  cp hand.map $'hand\n.map'
  run --keep-going $'--mapfile=hand\n.map' --save-map=saved.map img out.lst
  expect_status "--save-map with --mapfile" 0
  expect_map "--save-map with --mapfile" saved.map \
    "--keep-going --mapfile=hand?.map --save-map=saved.map img out.lst" "0 512 +" "512 512 -" \
    "1024 512 /" "1536 512 +" "2048 512 *" "2560 512 -" "3072 1024 ?" "4096 100 +"
  # With a filter, the map is still of what FILE's run read: --compare's OTHER has no part in it.
  cp img other_saved
  printf 'XY' | dd of=other_saved bs=1 seek=5 conv=notrunc status=none
  local options
  for options in --compare=other_saved --find=cafebabe --squeeze; do
    run --keep-going --save-map=saved.map "$options" img out.lst
    expect_map "--save-map $options" saved.map \
      "--keep-going --save-map=saved.map $options img out.lst" "0 4196 +"
  done
  # A link to a map is followed, as DEVICE's links are: the map it leads to is replaced, and
  # the link stays.
  ln -sf saved.map saved_link.map
  run --keep-going --save-map=saved_link.map img out.lst
  expect_status "--save-map through a link" 0
  expect_map "--save-map through a link" saved.map \
    "--keep-going --save-map=saved_link.map img out.lst" "0 4196 +"
  if [ -L saved_link.map ]; then pass; else fail "--save-map through a link: the link is gone"; fi
  # No temporary file is left beside it.
  local left
  left=$(find . -name '.tulvo-map-*' | wc -l)
  if [ "$left" = 0 ]; then pass; else fail "--save-map: temporary files left"; fi
  if command -v ddrescuelog >/dev/null; then
    ddrescuelog -t saved.map >/dev/null 2>&1
    if [ $? = 0 ]; then pass; else fail "--save-map: ddrescuelog -t refuses the map"; fi
  else
    skip "mapfiles: ddrescuelog is missing (Debian package gddrescue)"
  fi
}

mapfile_pipes() {
  # From a pipe, a read is a "sector" of any length: the maps go by the bytes, not by the reads.
  # img in pieces of 300 bytes: the second to the sixth hold bytes of bad.map's bad sectors.
  local pieces lengths
  pieces=$(printf '300 %.0s' $(seq 14))
  lengths=$(printf '300,%.0s' $(seq 13))296
  # shellcheck disable=SC2086
  python3 "$support_dir/write_in_pieces.py" img $pieces |
    "$tulvo" --keep-going --mapfile=bad.map --save-map=piped.map /dev/stdin piped.lst \
      >stdout 2>stderr
  status=$?
  expect_status "--mapfile from a pipe" 0
  expect_text "--mapfile from a pipe" "${banner}Not rescued in bad.map: 5 sectors"$'\n' stdout
  "$reference" img --name /dev/stdin --lengths "$lengths" --unreadable 2-2 --unreadable 3-3 \
    --unreadable 4-4 --unreadable 5-5 --unreadable 6-6 --cause "not rescued (bad sector)" \
    >expected_piped
  expect_file "--mapfile from a pipe" expected_piped piped.lst
  expect_map "--mapfile --save-map from a pipe" piped.map \
    "--keep-going --mapfile=bad.map --save-map=piped.map /dev/stdin piped.lst" "0 300 +" \
    "300 1500 -" "1800 2396 +"
  # shellcheck disable=SC2086
  python3 "$support_dir/write_in_pieces.py" img $pieces |
    "$tulvo" --keep-going --save-map=piped.map /dev/stdin piped.lst >stdout 2>stderr
  status=$?
  expect_status "--save-map from a pipe" 0
  "$reference" img --name /dev/stdin --lengths "$lengths" >expected_piped
  expect_file "--save-map from a pipe" expected_piped piped.lst
  expect_map "--save-map from a pipe" piped.map \
    "--keep-going --save-map=piped.map /dev/stdin piped.lst" "0 4196 +"
  if command -v ddrescuelog >/dev/null; then
    ddrescuelog -t piped.map >/dev/null 2>&1
    if [ $? = 0 ]; then pass; else fail "--save-map from a pipe: ddrescuelog -t refuses the map"; fi
  else
    skip "mapfiles: ddrescuelog is missing (Debian package gddrescue)"
  fi
}

mapfile_unwritten() {
  # A listing whose pages never reached DEVICE: the map claims none of its sectors as read.
  run --keep-going --save-map=unwritten.map img /dev/full
  expect_status "--save-map, DEVICE full" 1
  expect_text "--save-map, DEVICE full" "${banner}Write error on /dev/full"$'\n' stdout
  {
    echo "# Mapfile. Created by tulvo"
    echo "# Command line: tulvo --keep-going --save-map=unwritten.map img /dev/full"
    echo "# current_pos  current_status  current_pass"
    echo "0x00000000     ?               1"
    echo "#      pos        size  status"
    echo "0x00000000  0x00001064  ?"
  } >expected_unwritten
  expect_file "--save-map, DEVICE full" expected_unwritten unwritten.map
}

mapfile_interrupted() {
  # An interrupt mid-run still saves the map, whole: what was read, then the rest not tried.
  truncate -s 64M big
  rm -f pipe.lst && mkfifo pipe.lst
  # A job started in the background ignores SIGINT unless told otherwise.
  env --default-signal=INT "$tulvo" --keep-going --save-map=int.map big pipe.lst >stdout \
    2>stderr &
  local pid=$!
  # The reading end, bounded in time should the program end before it opens its device.
  timeout 60 bash -c 'exec 3<pipe.lst; head -c 100000 <&3 >int.lst; kill -INT "$1"
    cat <&3 >>int.lst' _ "$pid"
  wait "$pid"
  status=$?
  expect_status "--save-map, interrupted" 130
  # The blocks: read from 0 to X, then not tried from X to the end; the status line stands at X.
  # X is where the listing stopped: only the sectors that have a page count as read.
  local at phase first size read rest rest_size rest_status pages
  pages=$(tr -cd '\f' <int.lst | wc -c)
  {
    read -r at phase _
    read -r first size read
    read -r rest rest_size rest_status
  } < <(grep -v '^#' int.map)
  if ((first == 0 && at == size && size == pages * 512 && rest == size &&
    rest + rest_size == 64 * 1048576)) && [ "$phase$read$rest_status" = "?+?" ] &&
    [ "$(grep -vc '^#' int.map)" = 3 ]; then
    pass
  else
    fail "--save-map, interrupted: the map is not what was read and the rest"
    cat int.map
  fi
}

mapfile_rescues() {
  local missing
  missing=$(faulty_media_missing)
  if [ -n "$missing" ]; then
    skip "mapfiles with ddrescue: $missing"
    return
  fi
  if ! command -v ddrescue >/dev/null || ! command -v ddrescuelog >/dev/null; then
    skip "mapfiles with ddrescue: ddrescue is missing (Debian package gddrescue)"
    return
  fi
  # Loop devices hold the FUSE file open: they go before it is unmounted.
  trap 'detach_loops; unmount_faulty; rm -rf "$work"' EXIT
  mkdir served
  if mount_faulty served media; then
    mapfile_rescue_cases
  else
    fail "mapfiles: the FUSE fixture could not be mounted"
  fi
  detach_loops
  unmount_faulty
  trap 'unmount_faulty; rm -rf "$work"' EXIT
}

# The unreadable runs of a listing, without their causes.
unreadable_runs() {
  sed -n 's/^\( Sectors* [0-9-]* ([0-9a-fh-]*)\) could not be read: .*/\1/p' "$1"
}

mapfile_rescue_cases() {
  # A failing disk of 300 sectors, bad at 10-12, 14 and 200 (LBAs 9-11, 13 and 199).
  for _ in $(seq 31); do cat "$data_dir/random-5000.bin"; done | head -c $((300 * 512)) \
    >served/disk
  cp served/disk disk
  bad_sectors disk 10-12 14 200
  local loop
  attach media/disk || return
  local device=$loop
  run --keep-going --save-map=device.map "$device" kept.lst
  expect_status "--save-map of a failing disk" 1
  expect_text "--save-map of a failing disk" \
    "${banner}Read error on $device: 5 sectors could not be read"$'\n' stdout
  expect_map "--save-map of a failing disk" device.map \
    "--keep-going --save-map=device.map $device kept.lst" "0 4608 +" "4608 1536 -" \
    "6144 512 +" "6656 512 -" "7168 94720 +" "101888 512 -" "102400 51200 +"
  ddrescuelog -t device.map >/dev/null 2>ddrescuelog_error
  if [ $? = 0 ]; then pass; else fail "ddrescuelog -t refuses the saved map: $(cat ddrescuelog_error)"; fi
  ddrescuelog --list-blocks=- -b 512 device.map >listed_blocks 2>&1
  expect_text "ddrescuelog lists the bad sectors of the saved map" $'9\n10\n11\n13\n199\n' \
    listed_blocks

  # ddrescue, started from the saved map once the disk reads again, reads only the bad
  # sectors: everything else in its image keeps what it held.
  bad_sectors disk
  head -c $((300 * 512)) /dev/zero | tr '\0' 'o' >resumed.img
  cp resumed.img expected_resumed
  local sector
  for sector in 10 11 12 14 200; do
    dd if=disk of=expected_resumed bs=512 skip=$((sector - 1)) seek=$((sector - 1)) count=1 \
      conv=notrunc status=none
  done
  cp device.map resumed.map
  ddrescue -q -d -r1 "$device" resumed.img resumed.map >/dev/null 2>&1
  expect_file "ddrescue from the saved map reads only the bad sectors" expected_resumed resumed.img

  # The workflow as the documents give it: the listing restored into the image, then ddrescue
  # from the saved map makes the image the whole disk.
  run --restore kept.lst workflow.img
  expect_status "the listing restored into the image" 0
  cp device.map workflow.map
  ddrescue -q -d -r1 "$device" workflow.img workflow.map >/dev/null 2>&1
  expect_file "restore, then ddrescue from the saved map: the whole disk" disk workflow.img

  # ddrescue's own map of the failing disk, given to --mapfile, shows its image's unrescued
  # sectors as the very runs --keep-going finds on the disk.
  bad_sectors disk 10-12 14 200
  ddrescue -q -d "$device" rescued.img rescued.map >/dev/null 2>&1
  run --mapfile=rescued.map rescued.img rescued.lst
  expect_status "--mapfile of ddrescue's map" 0
  expect_text "--mapfile of ddrescue's map" "${banner}Not rescued in rescued.map: 5 sectors"$'\n' \
    stdout
  expect_pieces "--mapfile of ddrescue's map" disk rescued.lst rescued.img d1-9 \
    u10-12:bad_sector d13-13 u14-14:bad_sector d15-199 u200-200:bad_sector d201-300
  unreadable_runs kept.lst >runs_on_disk
  unreadable_runs rescued.lst >runs_in_image
  expect_file "--mapfile of ddrescue's map: the runs --keep-going finds" runs_on_disk runs_in_image
}
