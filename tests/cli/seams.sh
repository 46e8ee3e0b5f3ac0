# Sourced by tests/cli_test.sh.

# Loop devices attached by this group, detached however the suite ends.
seam_loops=()
detach_seam_loops() {
  local loop
  for loop in "${seam_loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
  seam_loops=()
}

# Where the program meets the tools around it: the disk tools' numbers (--lba), prompts in a
# pipeline, causes in a log, and a run without the banner.
group_seams() {
  # 320 sectors of 512 bytes, 40 of 4096, no two alike.
  for _ in $(seq 1 33); do cat "$data_dir/random-5000.bin"; done | head -c $((320 * 512)) >img
  seams_lba
  seams_lba_refusals
  seams_lba_disk_tools
  seams_prompt_on_terminal
  seams_end_of_input
  seams_causes
  seams_quiet
  seams_help
  seams_nano
}

# --lba=RANGE lists what --sectors lists one further on, which is what dd skip= reads; the pages
# carry the listing's own numbers.
seams_lba() {
  local size lba sectors skip count
  while IFS='|' read -r size lba sectors skip count; do
    rm -f lba.lst sectors.lst
    run --sector-size="$size" --lba="$lba" img lba.lst
    expect_status "--lba=$lba at $size" 0
    expect_text "--lba=$lba at $size: console" "$banner" stdout
    run --sector-size="$size" --sectors="$sectors" img sectors.lst
    expect_file "--lba=$lba at $size is --sectors=$sectors" sectors.lst lba.lst
    if [ -n "$count" ]; then
      dd if=img of=part bs="$size" skip="$skip" count="$count" status=none
    else
      dd if=img of=part bs="$size" skip="$skip" status=none
    fi
    "$reference" part --name img --sector-size "$size" --first $((skip + 1)) >expected_lba
    expect_file "--lba=$lba at $size is dd skip=$skip" expected_lba lba.lst
  done <<'RANGES'
512|0|1|0|1
512|5|6|5|1
512|2-4|3-5|2|3
512|0x10-0x12|17-19|16|3
512|300-|301-|300|
512|319|320|319|1
512|310-400|311-401|310|
4096|0|1|0|1
4096|3-5|4-6|3|3
4096|0x8-|9-|8|
4096|39-|40-|39|
RANGES
  rm -f spaced.lst
  run --lba 2-4 img spaced.lst
  dd if=img of=part bs=512 skip=2 count=3 status=none
  "$reference" part --name img --first 3 >expected_lba
  expect_file "--lba 2-4, the space form" expected_lba spaced.lst

  # Past the end: said in the listing's own numbers, nothing created.
  run --lba=320 img never.lst
  expect_status "--lba past the end" 1
  expect_text "--lba past the end" "${banner}Sector 321 is past the end of img"$'\n' stdout
  expect_absent "--lba past the end" never.lst

  # From a pipe: the bytes before LBA N are read and dropped, as with --sectors.
  rm -f piped.lst
  cat img | "$tulvo" --lba=0x100-0x101 - piped.lst >stdout 2>stderr
  status=$?
  expect_status "--lba from a pipe" 0
  dd if=img of=part bs=512 skip=256 count=2 status=none
  "$reference" part --name - --first 257 >expected_lba
  expect_file "--lba from a pipe" expected_lba piped.lst

  # It combines with what --sectors combines with, and is refused with what refuses that.
  { head -c 1024 img && head -c 2048 /dev/zero && head -c 1024 img; } >zeros
  rm -f combined.lst combined_sectors.lst
  run --lba=1- --squeeze --keep-going --sector-size=1024 zeros combined.lst
  expect_status "--lba with --squeeze, --keep-going and --sector-size" 0
  run --sectors=2- --squeeze --keep-going --sector-size=1024 zeros combined_sectors.lst
  expect_file "--lba with --squeeze, --keep-going and --sector-size is --sectors with them" \
    combined_sectors.lst combined.lst
  run --lba=0-9 --squeeze --find=00 img never.lst
  expect_status "--lba with --squeeze and --find" 1
  expect_text "--lba with --squeeze and --find" \
    "${banner}--find cannot be used with --squeeze"$'\n' stdout
  rm -f found.lst
  run --lba=3-6 --find-text=nowhere-in-there img found.lst
  expect_status "--lba with --find-text" 1
  expect_text "--lba with --find-text" "${banner}Not found in img"$'\n' stdout
  cp img other && printf 'X' | dd of=other bs=1 seek=$((4 * 512 + 7)) conv=notrunc status=none
  run --lba=3-6 --compare=other img compared.lst
  expect_status "--lba with --compare" 1
  run --sectors=4-7 --compare=other img compared_sectors.lst
  expect_file "--lba with --compare is --sectors with it" compared_sectors.lst compared.lst
}

# Refused after the banner, before anything is asked, opened or created, in the same words and
# the same order as --sectors.
seams_lba_refusals() {
  local args message shown_banner
  while IFS='|' read -r args message; do
    shown_banner=$banner
    [[ $args == --restore* ]] && shown_banner=$restore_banner
    # shellcheck disable=SC2086
    run $args
    expect_status "refused: $args" 1
    expect_text "refused: $args" "${shown_banner}${message}"$'\n' stdout
    expect_absent "refused: $args" never.lst
  done <<'CASES'
--lba=1 --sectors=2 img never.lst|--lba cannot be used with --sectors
--sectors=p1 --lba=0 img never.lst|--lba cannot be used with --sectors
--lba=p1 img never.lst|Bad sector range p1
--lba=p1:2 img never.lst|Bad sector range p1:2
--lba=5-3 img never.lst|Bad sector range 5-3
--lba=-1 img never.lst|Bad sector range -1
--lba= img never.lst|Bad sector range 
--lba=18446744073709551615 img never.lst|Bad sector range 18446744073709551615
--lba=0xffffffffffffffff img never.lst|Bad sector range 0xffffffffffffffff
--lba=0-0xffffffffffffffff img never.lst|Bad sector range 0-0xffffffffffffffff
--lba=0x10000000000000000 img never.lst|Bad sector range 0x10000000000000000
--restore --lba=1 img never.lst|--restore cannot be used with --lba
--restore --lba=1 --squeeze img never.lst|--restore cannot be used with --lba
--restore --lba=x --squeeze img never.lst|Bad sector range x
--partitions --lba=0 img never.lst|--partitions cannot be used with --lba
--lba=0 --partitions img never.lst|--partitions cannot be used with --lba
--lba=1 --sectors=2 img never.lst extra|--lba cannot be used with --sectors
--lab=1 img never.lst|Unknown option --lab=1; did you mean --lba?
--find-text= img never.lst|Bad pattern: empty
--find= img never.lst|Bad pattern: empty
--sector-size= img never.lst|Bad sector size: empty
--sector-size img never.lst|Bad sector size img
CASES
}

# The disk tools' own numbers: a partition's start as sfdisk and fdisk give it is the --lba that
# lists its first sector, also on a loop device of 4096-byte sectors.
seams_lba_disk_tools() {
  if ! command -v sfdisk >/dev/null; then
    fail "seams: sfdisk is not installed (fdisk): the disk tools' numbers are not tested"
    return
  fi
  rm -f table.img && truncate -s 4M table.img
  sfdisk -q table.img >/dev/null 2>sfdisk_error <<'TABLE' || { fail "seams: sfdisk: $(cat sfdisk_error)"; return; }
label: dos
start=2048, size=4096, type=83
start=6144, type=c
TABLE
  dd if=img of=table.img bs=512 seek=6144 count=4 conv=notrunc status=none
  local start
  start=$(sfdisk -d table.img | sed -n 's/^table.img2 : start= *\([0-9]*\),.*/\1/p')
  [ "$start" = 6144 ] && pass || fail "seams: sfdisk gives p2's start as [$start]"
  run --lba="$start" table.img p2.lst
  dd if=table.img of=part bs=512 skip=6144 count=1 status=none
  "$reference" part --name table.img --first 6145 >expected_lba
  expect_file "--lba at sfdisk's start of p2" expected_lba p2.lst
  run --sectors=p2:1 table.img p2_by_name.lst
  expect_file "--lba at sfdisk's start of p2 is --sectors=p2:1" p2_by_name.lst p2.lst

  if [ "$(id -u)" != 0 ] || ! command -v losetup >/dev/null; then
    skip "seams: --lba on a loop device of 4096-byte sectors (not root, or no losetup)"
    return
  fi
  trap 'detach_seam_loops; unmount_faulty; rm -rf "$work"' EXIT
  local loop
  loop=$(losetup -f --show -b 4096 img 2>losetup_error) || {
    fail "seams: losetup -b 4096 failed: $(cat losetup_error)"
    return
  }
  seam_loops+=("$loop")
  run --sector-size=disk --lba=3-4 "$loop" loop.lst
  expect_status "--lba on a 4096-byte loop device" 0
  dd if="$loop" of=part bs=4096 skip=3 count=2 status=none
  "$reference" part --name "$loop" --sector-size 4096 --first 4 >expected_lba
  expect_file "--lba on a 4096-byte loop device is dd skip=3" expected_lba loop.lst
  detach_seam_loops
}

# seams_on_terminal STREAMS TYPED COMMAND...: runs COMMAND under on_terminal with TYPED typed
# into it, its standard output a pipe into $work/.../piped.
seams_on_terminal() {
  local streams=$1
  # shellcheck disable=SC2059
  printf -- "$2" >stdin
  shift 2
  # shellcheck disable=SC2016
  on_terminal "$streams" bash -c '"$0" "$@" | cat >piped; exit "${PIPESTATUS[0]}"' "$@"
}

# A prompt goes where the person typing sees it: standard error, when standard input is a
# terminal and standard output is not, and standard error is a terminal.
seams_prompt_on_terminal() {
  printf 'abc' >small
  rm -f typed.lst
  seams_on_terminal in,err 'small\ntyped.lst\n' "$tulvo"
  expect_status "typed at a terminal, standard output a pipe" 0
  expect_text "typed at a terminal, standard output a pipe: the prompts" \
    "Enter filename: Enter output device: " terminal
  expect_text "typed at a terminal, standard output a pipe: the pipe" "$banner" piped
  expect_listing "typed at a terminal, standard output a pipe: the listing" small typed.lst

  # The listing into the pipe, its name typed at the terminal: tulvo --sectors=1 img | less.
  seams_on_terminal in,err '-\n' "$tulvo" --sectors=1 img
  expect_status "a listing into a pipe, the device typed" 0
  expect_text "a listing into a pipe, the device typed: the prompt" "Enter output device: " \
    terminal
  run --sectors=1 img -
  expect_file "a listing into a pipe, the device typed: the pipe" stdout piped

  # tulvo --partitions disk.img | grep p5: the table after the banner, which is there already
  # (with - given, the table comes alone).
  seams_on_terminal in,err '-\n' "$tulvo" --partitions table.img
  expect_status "--partitions into a pipe, the device typed" 0
  expect_text "--partitions into a pipe, the device typed: the prompt" "Enter output device: " \
    terminal
  run --partitions table.img -
  { printf '%s' "$banner"; cat stdout; } >expected_piped
  expect_file "--partitions into a pipe, the device typed: the pipe" expected_piped piped

  # ^D at the prompt: its line ended, the message there too; the pipe has the banner alone.
  seams_on_terminal in,err '\004' "$tulvo" --sectors=1 img
  expect_status "^D at a prompt on standard error" 1
  expect_text "^D at a prompt on standard error: the terminal" \
    "Enter output device: "$'\n'"No output device given"$'\n' terminal
  expect_text "^D at a prompt on standard error: the pipe" "$banner" piped
  seams_on_terminal in,err 'small\n\004' "$tulvo" --restore
  expect_status "^D at --restore's second prompt on standard error" 1
  expect_text "^D at --restore's second prompt on standard error: the terminal" \
    "Enter listing: Enter output file: "$'\n'"No output file given"$'\n' terminal
  expect_text "^D at --restore's second prompt on standard error: the pipe" "$restore_banner" \
    piped

  # Everywhere else, prompts stay on standard output: all of it on the terminal, names piped in
  # (standard error a terminal), and a standard error that is no terminal.
  rm -f typed.lst
  printf 'small\ntyped.lst\n' >stdin
  on_terminal in,out,err "$tulvo"
  expect_status "typed at a terminal that shows standard output" 0
  expect_text "typed at a terminal that shows standard output" \
    "${banner}Enter filename: Enter output device: " terminal
  rm -f typed.lst
  printf 'small\ntyped.lst\n' >stdin
  on_terminal err "$tulvo"
  expect_status "names piped in, standard error a terminal" 0
  expect_text "names piped in, standard error a terminal: the prompts" \
    "${banner}Enter filename: Enter output device: " stdout
  expect_text "names piped in, standard error a terminal: nothing there" "" terminal
  rm -f typed.lst
  printf 'small\ntyped.lst\n' >stdin
  # shellcheck disable=SC2016
  on_terminal in bash -c '"$0" "$@" 2>err.txt | cat >piped; exit "${PIPESTATUS[0]}"' "$tulvo"
  expect_status "typed at a terminal, standard error a file" 0
  expect_text "typed at a terminal, standard error a file: the pipe" \
    "${banner}Enter filename: Enter output device: " piped
  expect_text "typed at a terminal, standard error a file: nothing there" "" err.txt
}

# The files here but those the cases themselves write.
seams_files() { ls | grep -v -x -e stdout -e stderr -e stdin -e expected_text; }

# Standard input ending at each prompt: the prompt's line ended, the missing name said, status
# 1, nothing created.
seams_end_of_input() {
  mkdir -p eof && cd eof || return
  printf 'abc' >small
  local args typed message shown_banner before
  while IFS='|' read -r args typed message; do
    shown_banner=$banner
    [[ $args == --restore* ]] && shown_banner=$restore_banner
    [[ $args == -q* ]] && shown_banner=
    before=$(seams_files)
    # shellcheck disable=SC2059
    printf -- "$typed" >stdin
    # shellcheck disable=SC2086
    run $args
    expect_status "end of input: [$args] [$typed]" 1
    # shellcheck disable=SC2059
    expect_text "end of input: [$args] [$typed]" "${shown_banner}$(printf "$message")"$'\n' stdout
    expect_text "end of input: [$args] [$typed]: nothing on standard error" "" stderr
    [ "$(seams_files)" = "$before" ] && pass ||
      fail "end of input: [$args] [$typed]: a file was created"
  done <<'CASES'
||Enter filename: \nNo file name given
|small\n|Enter filename: Enter output device: \nNo output device given
small||Enter output device: \nNo output device given
-q||Enter filename: \nNo file name given
--partitions small||Enter output device: \nNo output device given
--restore||Enter listing: \nNo listing given
--restore|small\n|Enter listing: Enter output file: \nNo output file given
--restore small||Enter output file: \nNo output file given
CASES
  cd ..
}

# The cause line goes to standard error whether or not it is a terminal, its control
# characters shown as '?'; standard output's message is as ever, the name's bytes exact.
seams_causes() {
  mkdir -p adir
  "$tulvo" nosuch.img x.lst </dev/null >stdout 2>err.txt
  status=$?
  expect_status "the cause line in a file" 1
  expect_text "the cause line in a file: standard output" "${banner}Can't open nosuch.img"$'\n' \
    stdout
  expect_text "the cause line in a file" "tulvo: nosuch.img: No such file or directory"$'\n' \
    err.txt
  expect_absent "the cause line in a file: nothing created" x.lst
  local name=$'no\033[2K\rsuch'
  "$tulvo" "$name" x.lst </dev/null >stdout 2>err.txt
  expect_text "a control character in a cause line in a file: standard output" \
    "${banner}Can't open ${name}"$'\n' stdout
  expect_text "a control character in a cause line in a file" \
    "tulvo: no?[2K?such: No such file or directory"$'\n' err.txt
  "$tulvo" img adir </dev/null >stdout 2>&1
  expect_text "the cause after its message on one stream" \
    "${banner}Can't open adir"$'\n'"tulvo: adir: Is a directory"$'\n' stdout
  printf 'nosuch.img\nx.lst\n' >stdin
  run
  expect_text "the cause of a typed name" "tulvo: nosuch.img: No such file or directory"$'\n' \
    stderr
}

# -q, --quiet: all but the banner, in every mode.
seams_quiet() {
  head -c 1536 img >part
  "$reference" part >part.lst
  local args
  while IFS= read -r args; do
    # Both runs write to one name, which a restore's closing line names.
    rm -f loud.out quiet.out out
    # shellcheck disable=SC2086
    run $args out
    cp stdout loud_console
    local loud_status=$status
    if [ -e out ]; then mv out loud.out; fi
    # shellcheck disable=SC2086
    run -q $args out
    if [ -e out ]; then mv out quiet.out; fi
    expect_status "-q $args" "$loud_status"
    case $args in --restore*) tail -c +$((${#restore_banner} + 1)) loud_console >expected_quiet ;;
      *) tail -c +$((${#banner} + 1)) loud_console >expected_quiet ;;
    esac
    expect_file "-q $args: the console without the banner" expected_quiet stdout
    if [ -e loud.out ]; then expect_file "-q $args: the output" loud.out quiet.out; fi
  done <<'CASES'
img
--sectors=2-3 img
--lba=1-2 --squeeze img
--find=55aa img
--compare=other img
--partitions table.img
--restore part.lst
--sectors=0 img
CASES
  rm -f quiet.out
  run --quiet --lba=5 img -
  expect_status "--quiet into standard output" 0
  dd if=img of=part bs=512 skip=5 count=1 status=none
  "$reference" part --name img --first 6 >expected_quiet
  expect_file "--quiet into standard output: the pages alone" expected_quiet stdout
  "$reference" part >part.lst
  "$tulvo" -q --restore part.lst - </dev/null >restored 2>stderr
  status=$?
  expect_status "-q --restore into standard output" 0
  expect_file "-q --restore into standard output: the bytes" part restored
  printf 'img\nq.lst\n' >stdin
  run -q
  expect_text "-q keeps the prompts" "Enter filename: Enter output device: " stdout
  expect_listing "-q keeps the prompts: the listing" img q.lst
  run -q -h
  "$tulvo" --help >expected_help
  expect_file "-q -h is the help" expected_help stdout
}

# --help's synopsis names what each mode takes.
seams_help() {
  "$tulvo" --help | head -n 4 >synopsis
  expect_text "--help's synopsis" \
    "Usage: tulvo [OPTION]... [FILE [DEVICE]]
       tulvo [-q] --partitions[=json] [--sector-size=SIZE] [FILE [DEVICE]]
       tulvo [-q] --restore [--undo] [--sector-size=SIZE] [LISTING [OUTPUT]]
Lists FILE in hexadecimal and ASCII on DEVICE, one sector (512 bytes unless
" synopsis
}

# What nano 7.2 does with a listing, as the README says: it reads it as a DOS file (the first
# line ends in CR LF), converting each CR LF to LF, and writes CR LF after every line on saving,
# the empty lines and the one after the last form feed included. That restores as it was.
seams_nano() {
  head -c $((5 * 512)) img >n.img
  "$tulvo" -q --sectors=5 n.img s5.lst </dev/null >/dev/null
  cp n.img expected_nano
  printf '\xab' | dd of=expected_nano bs=1 seek=2048 conv=notrunc status=none
  # The file as nano saves it, made by hand: every line end CR LF, one more at the end.
  # (sed leaves the last line, the form feed, without its LF, as it came.)
  sed -e '6s/^\(   0  \* \)../\1ab/' s5.lst | tr -d '\r' | sed 's/$/\r/' >dos.lst
  printf '\n' >>dos.lst
  [ "$(grep -c $'\r$' dos.lst)" = "$(wc -l <dos.lst)" ] && pass ||
    fail "nano's way of saving: not every line ends in CR LF"
  cp n.img dos.img
  run --restore dos.lst dos.img
  expect_status "a listing saved as nano saves it" 0
  expect_file "a listing saved as nano saves it" expected_nano dos.img
  if ! command -v nano >/dev/null; then
    skip "the edit in nano itself: nano is not installed"
    return
  fi
  # nano itself, in a terminal: to line 6 column 9, two bytes deleted, "ab" typed, saved.
  cat >nano_edit.py <<'PY'
import os, pty, select, subprocess, sys, time
master, slave = pty.openpty()
proc = subprocess.Popen(["nano", "--ignorercfiles", "+6,9", sys.argv[1]], stdin=slave,
                        stdout=slave, stderr=slave, env=dict(os.environ, TERM="vt100"),
                        start_new_session=True)
os.close(slave)
def drain(seconds):
    end = time.time() + seconds
    while time.time() < end:
        if select.select([master], [], [], 0.1)[0]:
            try:
                os.read(master, 65536)
            except OSError:
                return
drain(1)
for keys in (b"\x04\x04ab", b"\x0f", b"\r", b"\x18"):
    os.write(master, keys)
    drain(0.5)
try:
    sys.exit(proc.wait(10))
except subprocess.TimeoutExpired:
    proc.kill()
    sys.exit(1)
PY
  cp s5.lst nano.lst
  python3 nano_edit.py nano.lst && pass || fail "nano did not save the listing"
  expect_file "a listing edited in nano: saved as the README says" dos.lst nano.lst
  cp n.img nano.img
  run --restore nano.lst nano.img
  expect_status "a listing edited in nano" 0
  expect_file "a listing edited in nano" expected_nano nano.img
}
