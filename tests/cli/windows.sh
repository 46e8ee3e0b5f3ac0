# Sourced by tests/cli_test.sh.

# The Windows build under Wine: a text stream there writes every LF as CR LF, on the listing
# and on the console alike, while the input is read untranslated.
group_windows() {
  local crlf_banner=${banner//$'\n'/$'\r\n'} crlf_restore_banner=${restore_banner//$'\n'/$'\r\n'}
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

  # The same command line rules: a misspelt option and a third name are refused, "-" is a name.
  local case expected
  while IFS='|' read -r case expected; do
    printf 'in22\r\nnever.lst\r\n' >stdin
    # shellcheck disable=SC2086
    run_windows $case
    expect_status "Windows: refused: $case" 1
    expect_text "Windows: refused: $case" "${crlf_banner}${expected}"$'\r\n' stdout
  done <<'CASES'
in22 --sqeeze|Unknown option --sqeeze; did you mean --squeeze?
-s 3 in22 never.lst|Unknown option -s
in22 in5000 never.lst|Too many names: never.lst
CASES
  # With standard output named as DEVICE, the refusal goes to standard error, leaving it empty.
  : >stdin
  run_windows - - never.lst
  expect_status "Windows: refused: - - never.lst" 1
  expect_text "Windows: refused: - - never.lst: standard output" "" stdout
  expect_text "Windows: refused: - - never.lst" "${crlf_banner}Too many names: never.lst"$'\r\n' \
    stderr
  expect_absent "Windows: refused command lines create nothing" never.lst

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

  # "-" is standard input as FILE and standard output as DEVICE, the same-file rule holding for
  # them too; a file named "-" is ./-.
  cp in22 stdin
  run_windows - -
  expect_status "Windows: - as FILE and DEVICE" 0
  { printf '%s' "$crlf_banner"; "$reference" in22 --name - --crlf; } >expected_dash
  expect_file "Windows: - as FILE and DEVICE" expected_dash stdout
  cp in22 appended
  WINEDEBUG=-all wine "$tulvo" - - <appended >>appended 2>stderr
  status=$?
  expect_status "Windows: - onto - that is the same file" 1
  { cat in22; printf "%sCan't open -: it is the input file\r\n" "$crlf_banner"; } >expected_appended
  expect_file "Windows: - onto - that is the same file" expected_appended appended
  cp in22 ./-
  : >stdin
  run_windows ./- dash.lst
  expect_status "Windows: ./- is the file named -" 0
  "$reference" in22 --name ./- --crlf >expected_crlf
  expect_file "Windows: ./- is the file named -" expected_crlf dash.lst

  : >stdin
  run_windows in5000 /dev/full
  expect_status "Windows: write error" 1
  expect_text "Windows: write error" "${crlf_banner}Write error on /dev/full"$'\r\n' stdout

  : >stdin
  run_windows in5000 NUL
  expect_status "Windows: the NUL device" 0

  # A range past 4 GiB: seeks take 64-bit offsets, and the pages carry the file's own numbers.
  truncate -s 5G past4g
  dd if="$data_dir/random-5000.bin" of=past4g bs=512 seek=10485760 conv=notrunc status=none
  tail -c 5000 past4g | head -c 1024 >range_bytes
  : >stdin
  run_windows --sectors=10485761-0xA00002 past4g past4g.lst
  expect_status "Windows: --sectors past 4 GiB" 0
  "$reference" range_bytes --name past4g --first 10485761 --crlf >expected_crlf
  expect_file "Windows: --sectors past 4 GiB" expected_crlf past4g.lst
  expect_text "Windows: --sectors past 4 GiB: console" "$crlf_banner" stdout

  # --lba counts from 0: LBA 2 and 3 are sectors 3 and 4, at byte 2 x 512; -q drops the banner.
  : >stdin
  run_windows -q --lba=2-3 in5000 lba.lst
  expect_status "Windows: -q --lba=2-3" 0
  expect_text "Windows: -q --lba=2-3: no banner" "" stdout
  tail -c +$((2 * 512 + 1)) in5000 | head -c 1024 >range_bytes
  "$reference" range_bytes --name in5000 --first 3 --crlf >expected_crlf
  expect_file "Windows: -q --lba=2-3" expected_crlf lba.lst
  : >stdin
  run_windows --lba=1 --sectors=2 in5000 never.lst
  expect_status "Windows: --lba with --sectors" 1
  expect_text "Windows: --lba with --sectors" \
    "${crlf_banner}--lba cannot be used with --sectors"$'\r\n' stdout
  expect_absent "Windows: --lba with --sectors creates nothing" never.lst
  head -c 5000 /dev/zero >lba_patched
  : >stdin
  run_windows --quiet --restore lba.lst lba_patched
  expect_status "Windows: --quiet --restore" 0
  { head -c 1024 /dev/zero && cat range_bytes && head -c 2952 /dev/zero; } >expected_patched
  expect_file "Windows: --quiet --restore" expected_patched lba_patched

  # Partitions of an image file: the table as text (CR LF there), a partition's sectors by name.
  for _ in 1 2 3 4 5 6 7 8 9 10 11; do cat "$data_dir/random-5000.bin"; done | head -c $((64 * 512)) >parts.img
  {
    printf '\x80\0\0\0\x83\0\0\0\x08\0\0\0\x10\0\0\0'
    printf '\0\0\0\0\x0c\0\0\0\x20\0\0\0\x10\0\0\0'
    head -c 32 /dev/zero
    printf '\x55\xaa'
  } | dd of=parts.img bs=1 seek=446 conv=notrunc status=none
  : >stdin
  run_windows --partitions parts.img parts.txt
  expect_status "Windows: --partitions" 0
  printf '%s\r\n' ' Partitions of parts.img: MBR, disk id 0x037681d9, 64 sectors of 512 bytes' \
    '   free  sectors 2-8 (2h-8h)  7 sectors  LBA 1-7  3.5 KiB' \
    '   p1  sectors 9-24 (9h-18h)  16 sectors  LBA 8-23  8.0 KiB  Linux 0x83  boot  PARTUUID=037681d9-01' \
    '   free  sectors 25-32 (19h-20h)  8 sectors  LBA 24-31  4.0 KiB' \
    '   p2  sectors 33-48 (21h-30h)  16 sectors  LBA 32-47  8.0 KiB  FAT32 (LBA) 0x0c  PARTUUID=037681d9-02' \
    '   free  sectors 49-64 (31h-40h)  16 sectors  LBA 48-63  8.0 KiB' >expected_parts
  expect_file "Windows: --partitions" expected_parts parts.txt
  # The same facts as JSON, read back by Python's json module.
  : >stdin
  run_windows --partitions=json parts.img parts.json
  expect_status "Windows: --partitions=json" 0
  python3 -c '
import json, sys
t = json.load(open(sys.argv[1], encoding="utf-8"))
print(t["disk_id"], [(p["number"], p["first"], p["last"], p["sectors"], p["partuuid"], p["bootable"])
                     for p in t["partitions"]], [(f["first"], f["last"]) for f in t["free"]])
' parts.json >parts_facts 2>&1
  echo "0x037681d9 [(1, 9, 24, 16, '037681d9-01', True), (2, 33, 48, 16, '037681d9-02', False)]" \
    "[(2, 8), (25, 32), (49, 64)]" >expected_facts
  expect_file "Windows: --partitions=json" expected_facts parts_facts
  : >stdin
  run_windows --sectors=p2:2-3 parts.img p2.lst
  expect_status "Windows: --sectors=p2:2-3" 0
  tail -c +$((33 * 512 + 1)) parts.img | head -c 1024 >range_bytes
  "$reference" range_bytes --name parts.img --first 34 --crlf >expected_crlf
  expect_file "Windows: --sectors=p2:2-3" expected_crlf p2.lst
  : >stdin
  run_windows --sectors=p3 parts.img never.lst
  expect_status "Windows: --sectors=p3" 1
  expect_text "Windows: --sectors=p3" "${crlf_banner}No partition p3 on parts.img"$'\r\n' stdout
  expect_absent "Windows: --sectors=p3 creates nothing" never.lst
  # A GPT partition at 512-byte LBAs 2049-2051 lies inside a 4096-byte sector: refused there.
  if command -v sfdisk >/dev/null; then
    truncate -s 4M odd.img
    printf 'label: gpt\nstart=2049, size=3, type=L\n' | sfdisk -q odd.img >/dev/null 2>&1
    : >stdin
    run_windows --sector-size=4096 --sectors=p1 odd.img never.lst
    expect_status "Windows: --sectors=p1 off the 4096-byte sectors" 1
    expect_text "Windows: --sectors=p1 off the 4096-byte sectors" \
      "${crlf_banner}p1 does not fit --sector-size=4096: it starts or ends inside a sector"$'\r\n' stdout
    expect_absent "Windows: --sectors=p1 off the 4096-byte sectors creates nothing" never.lst
  else
    skip "Windows: a partition off the 4096-byte sectors (sfdisk is not installed)"
  fi

  # --squeeze reads every sector here (no holes asked for); the repeat lines end in CR CR LF.
  { head -c 512 in5000 && head -c $((40 * 512)) /dev/zero && head -c 1536 in5000 &&
    head -c 100 /dev/zero; } >squeezable
  : >stdin
  run_windows --squeeze squeezable squeezed.lst
  expect_status "Windows: --squeeze" 0
  "$reference" squeezable --squeeze --crlf >expected_crlf
  expect_file "Windows: --squeeze" expected_crlf squeezed.lst

  # Mapfiles: a rescued image's bad sector, and a map saved twice (the second replaces the
  # first through MoveFileEx), in ddrescue's text with LF line ends.
  printf '%s\n' '0 +' '0 0x200 +' '0x200 0x200 -' '0x400 0xF88 +' >win.map
  : >stdin
  run_windows --mapfile=win.map in5000 mapped.lst
  expect_status "Windows: --mapfile" 0
  expect_text "Windows: --mapfile: console" \
    "${crlf_banner}Not rescued in win.map: 1 sector"$'\r\n' stdout
  "$reference" in5000 --crlf --unreadable 2 --cause "not rescued (bad sector)" >expected_crlf
  expect_file "Windows: --mapfile" expected_crlf mapped.lst
  for _ in 1 2; do
    : >stdin
    run_windows --keep-going --save-map=saved.map in5000 kept.lst
    expect_status "Windows: --save-map" 0
  done
  expect_map "Windows: --save-map, replaced" saved.map \
    "--keep-going --save-map=saved.map in5000 kept.lst" "0 5000 +"

  # --restore reads back the CR CR LF listing it wrote itself into the original bytes: OUTPUT
  # is binary there (every 0a and 0d in the data stays one byte) and is not emptied, so a
  # range listing patches just its sectors into an existing file.
  : >stdin
  run_windows --restore out5000 restored5000
  expect_status "Windows: --restore" 0
  expect_text "Windows: --restore: console" \
    "${crlf_restore_banner}Restored 10 sectors (5000 bytes) into restored5000"$'\r\n' stdout
  expect_file "Windows: --restore" in5000 restored5000
  head -c 5000 /dev/zero >patched
  : >stdin
  run_windows --sectors=3-4 in5000 range.lst
  : >stdin
  run_windows --restore range.lst patched
  expect_status "Windows: --restore a range into an existing file" 0
  { head -c 1024 /dev/zero && tail -c +1025 in5000 | head -c 1024 && head -c 2952 /dev/zero; } \
    >expected_patched
  expect_file "Windows: --restore a range into an existing file" expected_patched patched

  # 4096-byte sectors: the pages, and a range restored at (3 - 1) * 4096; disk on a file is 512.
  for _ in 1 2 3; do cat in5000; done >in15000
  : >stdin
  run_windows --sector-size=4096 in15000 big.lst
  expect_status "Windows: --sector-size=4096" 0
  "$reference" in15000 --sector-size 4096 --crlf >expected_crlf
  expect_file "Windows: --sector-size=4096" expected_crlf big.lst
  : >stdin
  run_windows --sector-size=4096 --sectors=3-4 in15000 big_range.lst
  head -c 15000 /dev/zero >big_patched
  : >stdin
  run_windows --restore --sector-size=4096 big_range.lst big_patched
  expect_status "Windows: --restore --sector-size=4096 a range" 0
  { head -c 8192 /dev/zero && tail -c +8193 in15000; } >expected_patched
  expect_file "Windows: --restore --sector-size=4096 a range" expected_patched big_patched
  # Its short last page names the size (CR CR LF after it), and restores by it, no option.
  : >stdin
  run_windows --sector-size=4096 --sectors=4 in15000 short4096.lst
  printf ' File: %-32s  Sector:    4 (4h)  Length: 2712 (a98h)  Sector size: 4096 (1000h)\r\r\n' \
    in15000 >expected_header
  sed -n 3p short4096.lst >header
  expect_file "Windows: a 4096-byte listing's header" expected_header header
  head -c 20000 /dev/zero >short_patched
  : >stdin
  run_windows --restore short4096.lst short_patched
  expect_status "Windows: --restore of a 4096-byte page, no option" 0
  { head -c 12288 /dev/zero && tail -c +12289 in15000 && head -c 5000 /dev/zero; } >expected_patched
  expect_file "Windows: --restore of a 4096-byte page, no option" expected_patched short_patched
  : >stdin
  run_windows --sector-size=disk in5000 disk.lst
  "$reference" in5000 --crlf >expected_crlf
  expect_file "Windows: --sector-size=disk on a file" expected_crlf disk.lst

  # Sectors a listing says could not be read keep what the file held there, and a run at the
  # end still gives the file its size (no holes there: it is extended with zeros).
  head -c 1024 in5000 >first_two
  {
    "$reference" first_two --name disk
    printf '\r\n\n File: %-32s  Sector: %4d (%xh)  Length: %3d (%xh)\r\n\n' disk 3 3 512 512
    printf '\n Sectors 3-6 (3h-6h) could not be read: Input/output error\r\n\f'
  } >unreadable.lst
  cp in5000 kept
  : >stdin
  run_windows --restore unreadable.lst kept
  expect_status "Windows: --restore keeps unreadable sectors' bytes" 0
  expect_text "Windows: --restore keeps unreadable sectors' bytes: the summary" \
    "${crlf_restore_banner}Restored 2 sectors (1024 bytes) into kept; 4 sectors could not be read when listed and were left as kept held them"$'\r\n' \
    stdout
  expect_file "Windows: --restore keeps unreadable sectors' bytes" in5000 kept
  : >stdin
  run_windows --restore unreadable.lst new_image
  expect_status "Windows: --restore of unreadable sectors into a new file" 0
  { cat first_two && head -c 2048 /dev/zero; } >expected_image
  expect_file "Windows: --restore of unreadable sectors into a new file" expected_image new_image

  # --find across a read block and --compare with a shorter OTHER: the pages, their lines and
  # the summary in CR LF as everything else there. The pattern holds 0a and 0d.
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14; do cat in5000; done | head -c $((132 * 512)) >big
  printf '\x0d\x0a\x00\xff' | dd of=big bs=1 seek=$((65536 - 2)) conv=notrunc status=none
  : >stdin
  run_windows --find="0d 0a 00 ff" big found.lst
  expect_status "Windows: --find" 0
  expect_text "Windows: --find: console" "${crlf_banner}Found 1 time in 1 sector"$'\r\n' stdout
  "$reference" big --find "0d 0a 00 ff" --crlf >expected_crlf
  expect_file "Windows: --find" expected_crlf found.lst
  head -c $((100 * 512 + 7)) big >short_big
  printf '\x01' | dd of=short_big bs=1 seek=600 conv=notrunc status=none
  : >stdin
  run_windows --compare=short_big big diff.lst
  expect_status "Windows: --compare" 1
  expect_text "Windows: --compare: console" "${crlf_banner}33 sectors differ"$'\r\n' stdout
  "$reference" big --compare short_big --crlf >expected_crlf
  expect_file "Windows: --compare" expected_crlf diff.lst
  # Its other lines take the patch back off; colour into a file is the plain page and escapes.
  cp short_big undone_big
  : >stdin
  run_windows --restore diff.lst undone_big
  : >stdin
  run_windows --restore --undo diff.lst undone_big
  expect_status "Windows: --restore --undo" 0
  expect_file "Windows: --restore --undo" short_big <(head -c $((100 * 512 + 7)) undone_big)
  : >stdin
  run_windows --color=always in700 coloured.lst
  expect_status "Windows: --color=always" 0
  sed 's/\x1b\[[0-9;]*m//g' coloured.lst >stripped.lst
  "$reference" in700 --crlf >expected_crlf
  expect_file "Windows: --color=always, stripped" expected_crlf stripped.lst
  grep -qa $'\x1b\\[36m' coloured.lst && pass || fail "Windows: --color=always: no colour"

  # A listing saved through standard output there: the banner with CR LF, the pages with CR CR
  # LF, and a CR LF an editor added after the last form feed.
  : >stdin
  run_windows in5000 -
  { cat stdout && printf '\r\n'; } >saved.lst
  : >stdin
  run_windows --restore saved.lst saved_restored
  expect_status "Windows: --restore a listing saved through standard output" 0
  expect_file "Windows: --restore a listing saved through standard output" in5000 saved_restored

  # Standard output as OUTPUT: the bytes alone, in binary; the banner on standard error.
  : >stdin
  run_windows --restore out5000 -
  expect_status "Windows: --restore into -" 0
  expect_file "Windows: --restore into -" in5000 stdout
  expect_text "Windows: --restore into -: the banner and the summary" \
    "${crlf_restore_banner}Restored 10 sectors (5000 bytes) into -"$'\r\n' stderr

  # Pages apart land in their places; a sector past the largest file is refused, OUTPUT kept.
  : >stdin
  run_windows --sectors=6 in5000 six.lst
  cat range.lst six.lst >apart.lst
  head -c 5000 /dev/zero >apart
  : >stdin
  run_windows --restore apart.lst apart
  expect_status "Windows: --restore pages apart" 0
  { head -c 1024 /dev/zero && tail -c +1025 in5000 | head -c 1024 && head -c 512 /dev/zero &&
    tail -c +2561 in5000 | head -c 512 && head -c 1928 /dev/zero; } >expected_apart
  expect_file "Windows: --restore pages apart" expected_apart apart
  sed 's/Sector:    6 (6h)/Sector: 36028797018963968 (80000000000000h)/' six.lst >far.lst
  cp apart apart_before
  : >stdin
  run_windows --restore far.lst apart
  expect_status "Windows: --restore a sector past the largest file" 1
  expect_text "Windows: --restore a sector past the largest file" \
    "${crlf_restore_banner}Bad listing far.lst at line 3: sector number out of range"$'\r\n' stdout
  expect_file "Windows: --restore a sector past the largest file: OUTPUT kept" apart_before apart
  windows_failing_media
  windows_disk_images
  windows_fields
}

# A file on the FUSE fixture with a bad sector, read through Wine: the sectors of the failed
# block read one at a time, and --keep-going passes over the bad one. The cause is the C
# runtime's text for the error Wine reports, so it is taken from the page, and the rest is
# compared byte for byte.
windows_failing_media() {
  local missing
  missing=$(faulty_media_missing)
  if [ -n "$missing" ]; then
    skip "windows: the failing-media cases: $missing"
    return
  fi
  mkdir served
  mount_faulty served media || {
    fail "Windows: the FUSE fixture could not be mounted"
    return
  }
  for _ in 1 2 3; do cat in5000; done | head -c $((20 * 512 + 100)) >served/img
  cp served/img img
  echo "read $((4 * 512)) $((5 * 512))" >served/.img.faults
  : >stdin
  run_windows media/img plain.lst
  expect_status "Windows: bad sector 5" 1
  expect_text "Windows: bad sector 5" "${crlf_banner}Read error on media/img"$'\r\n' stdout
  head -c $((4 * 512)) img >before
  "$reference" before --name media/img --crlf >expected_crlf
  expect_file "Windows: bad sector 5: the sectors before it" expected_crlf plain.lst

  : >stdin
  run_windows --keep-going media/img kept.lst
  expect_status "Windows: --keep-going" 1
  expect_text "Windows: --keep-going" \
    "${crlf_banner}Read error on media/img: 1 sector could not be read"$'\r\n' stdout
  local cause
  cause=$(sed -n 's/^ Sector 5 (5h) could not be read: \([ -~]*\)\r\r$/\1/p' kept.lst)
  [ -n "$cause" ] && pass || fail "Windows: --keep-going: no cause on the page of sector 5"
  "$reference" img --name media/img --crlf --unreadable 5 --cause "$cause" >expected_crlf
  expect_file "Windows: --keep-going" expected_crlf kept.lst

  # A listing there that fails to read halfway, restored: a read error on it, nothing written.
  "$reference" img --name img --crlf >served/img.lst
  echo "read 30000 30001" >served/.img.lst.faults
  : >stdin
  run_windows --restore media/img.lst from_failing
  expect_status "Windows: --restore a listing on a failing medium" 1
  expect_text "Windows: --restore a listing on a failing medium" \
    "${crlf_restore_banner}Read error on media/img.lst"$'\r\n' stdout
  expect_absent "Windows: --restore a listing on a failing medium: no output" from_failing
  unmount_faulty
}

# A listing never empties a disk image there either; any other file is emptied as before.
windows_disk_images() {
  if ! command -v wine >/dev/null; then
    skip "windows: the disk image cases (wine is not installed)"
    return
  fi
  # An MBR with one partition, built by hand: a boot signature and one entry.
  python3 -c 'import sys
sector = bytearray(512)
sector[446 + 4] = 0x83
sector[446 + 8:446 + 16] = (2048).to_bytes(4, "little") + (2048).to_bytes(4, "little")
sector[510:512] = b"\x55\xaa"
sys.stdout.buffer.write(bytes(sector) + bytes(4096 * 512 - 512))' >mbr.img
  cp mbr.img saved.img
  : >stdin
  run_windows in22 mbr.img
  expect_status "Windows: a listing over an MBR image" 1
  expect_text "Windows: a listing over an MBR image" \
    "${crlf_banner}Can't open mbr.img: it holds a disk image (MBR); a listing would write over it"$'\r\n' \
    stdout
  expect_file "Windows: a listing over an MBR image: unchanged" saved.img mbr.img
  printf 'old notes\r\n' >notes.txt
  : >stdin
  run_windows in22 notes.txt
  expect_status "Windows: a listing over a text file" 0
  "$reference" in22 --crlf >expected_crlf
  expect_file "Windows: a listing over a text file" expected_crlf notes.txt
}

# --structures there: the same blocks, every line ending in CR CR LF once the text stream has
# written it, and the listing restored byte-exact by the Windows build itself.
windows_fields() {
  if ! command -v wine >/dev/null; then
    skip "windows: the fields case (wine is not installed)"
    return
  fi
  python3 "$support_dir/gpt_builder.py" odd.img 136
  : >stdin
  run_windows -q --structures odd.img odd.lst
  expect_status "Windows: --structures" 0
  tr -d '\r' <odd.lst | grep -E '^ (File: |Fields of the )' |
    sed -E 's/^ File: .*Sector: +([0-9]+) .*/page \1/' >odd_blocks
  expect_text "Windows: --structures: its pages and blocks" "page 1
 Fields of the MBR
page 2
 Fields of the GPT header (primary)
page 3
 Fields of the GPT entries 1-4 (primary)
page 2014
 Fields of the GPT entries 1-4 (backup)
page 2048
 Fields of the GPT header (backup)
" odd_blocks
  if grep -q $'[^\r]\r$' odd.lst; then
    fail "Windows: --structures: a line ends in CR LF alone"
  else
    pass
  fi
  : >stdin
  run_windows -q --fields odd.img whole.lst
  : >stdin
  run_windows -q --restore whole.lst restored.img
  expect_status "Windows: a listing with fields restored" 0
  expect_file "Windows: a listing with fields restored" odd.img restored.img
}
