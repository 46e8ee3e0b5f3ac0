# Sourced by tests/cli_test.sh.

# --color: pages coloured by the kind of each byte, the bytes --find and --compare found marked,
# the lines of OTHER's bytes on compare pages, --restore --undo, and coloured listings restored.
# Escape sequences are shown decoded, "<CODES>" for ESC [ CODES m. Uses plant from find.sh.
group_colour() {
  colour_kinds
  colour_when
  colour_marks
  colour_other_lines
  colour_undo
  colour_restored
}

# decoded FILE: FILE with each SGR sequence written as <CODES>, and the lines that are empty or
# a lone CR left out.
decoded() {
  sed 's/\x1b\[\([0-9;]*\)m/<\1>/g' "$1" | tr -d '\r' | grep -av '^$'
}

# on_colour_terminal COMMAND...: runs COMMAND on a terminal that takes colour.
on_colour_terminal() {
  on_terminal out env -u NO_COLOR TERM=xterm "$@"
}

colour_kinds() {
  # Each byte, its colour, and how its character column shows it: one page each on a terminal.
  local byte code shown
  while IFS='|' read -r byte code shown; do
    printf '%s' "$byte" | xxd -r -p >kind
    on_colour_terminal "$tulvo" -q kind /dev/stdout
    expect_status "kind of $byte" 0
    decoded terminal | sed -n 2p >line
    expect_text "kind of $byte" \
      "   0  * <$code>$byte<0> $(printf '%45s' '')*    *<$code>$shown<0>*"$'\n' line
  done <<'CASES'
00|90|.
21|36|!
41|36|A
7e|36|~
20|32| 
09|32|.
0d|32|.
01|35|.
08|35|.
0e|35|.
1f|35|.
7f|35|.
80|33|.
ff|33|.
CASES
  # A run of one kind takes one escape; the header is bold, the offsets plain.
  printf '\x00\x00\x41\x42\x20\x0a\x01\x80\x81' >kinds
  on_colour_terminal "$tulvo" -q kinds /dev/stdout
  decoded terminal >page
  expect_text "runs of a kind" "<1> File: kinds                             Sector:    1 (1h)  Length:   9 (9h)<0>
   0  * <90>00 00<36> 41 42<32> 20 0a<35> 01<33> 80-81<0>                      *    *<90>..<36>AB<32> .<35>.<33>..<0>*
"$'\f\n' page
}

colour_when() {
  head -c 600 "$data_dir/random-5000.bin" >F
  "$tulvo" -q F plain.lst </dev/null >/dev/null 2>&1
  "$tulvo" -q --color=always F always.lst </dev/null >/dev/null 2>&1
  # Stripped of its escapes a coloured page is the plain page; it has some.
  sed 's/\x1b\[[0-9;]*m//g' always.lst >stripped.lst
  expect_file "--color=always into a file, stripped" plain.lst stripped.lst
  grep -qa $'\x1b' always.lst && pass || fail "--color=always into a file: no escape"
  # Squeezed: the repeat line in its style, the page still the plain one stripped, and restored.
  { head -c 512 F; head -c 2048 /dev/zero; head -c 100 F; } >S
  "$tulvo" -q --squeeze S plain_squeezed.lst </dev/null >/dev/null 2>&1
  "$tulvo" -q --squeeze --color=always S squeezed.lst </dev/null >/dev/null 2>&1
  sed 's/\x1b\[[0-9;]*m//g' squeezed.lst >stripped.lst
  expect_file "--squeeze in colour, stripped" plain_squeezed.lst stripped.lst
  decoded squeezed.lst | grep -a 'same as' >repeat
  expect_text "--squeeze in colour: the repeat line" \
    "<1;34> Sectors 3-5 (3h-5h) are the same as sector 2<0>"$'\n' repeat
  run --restore squeezed.lst unsqueezed
  expect_file "--squeeze in colour, restored" S unsqueezed
  # Where the terminal gets plain pages, and where it gets colour.
  local how option expected got
  while IFS='|' read -r expected how option; do
    eval "on_terminal out $how \"\$tulvo\" $option -q F /dev/stdout"
    if grep -qa $'\x1b' terminal; then got=colour; else got=plain; fi
    [ "$got" = "$expected" ] && pass || fail "on a terminal, $how $option: $got"
  done <<'CASES'
colour|env -u NO_COLOR TERM=xterm|
colour|env -u NO_COLOR -u TERM|
colour|env NO_COLOR= TERM=xterm|
plain|env NO_COLOR=1 TERM=xterm|
plain|env -u NO_COLOR TERM=dumb|
plain|env -u NO_COLOR TERM=xterm|--color=never
colour|env NO_COLOR=1 TERM=xterm|--color
colour|env NO_COLOR=1 TERM=dumb|--color=always
colour|env -u NO_COLOR TERM=xterm|--colour=auto
CASES
  # Files and pipes get plain pages under auto, whatever the environment says.
  env -u NO_COLOR TERM=xterm "$tulvo" -q F auto.lst </dev/null >/dev/null 2>&1
  expect_file "auto into a file" plain.lst auto.lst
  env -u NO_COLOR TERM=xterm "$tulvo" -q F - </dev/null 2>/dev/null | cat >piped.lst
  expect_file "auto into a pipe" plain.lst piped.lst
  # The value only in the = form; refusals.
  run -q --color F out.lst
  expect_status "--color alone takes no value" 0
  expect_file "--color alone is always" always.lst out.lst
  local args message
  while IFS='|' read -r args message; do
    eval "run $args"
    expect_status "refused: $args" 1
    expect_text "refused: $args" "$banner$message"$'\n' stdout
  done <<'CASES'
--color=sometimes F out.lst|Bad --color value sometimes; use auto, always or never
--colr=always F out.lst|Unknown option --colr=always; did you mean --color?
--colur F out.lst|Unknown option --colur; did you mean --color?
--color --partitions F|--partitions cannot be used with --color
CASES
  run --restore --color plain.lst out.bin
  expect_status "--restore --color" 1
  expect_text "--restore --color" "$restore_banner--restore cannot be used with --color"$'\n' stdout
}

colour_marks() {
  # Matches inside a line, across a dump line's end, and across a sector's end (marked on the
  # next sector's page, listed for a match of its own).
  head -c 1024 /dev/zero >Z
  plant Z 5 616263
  plant Z 30 61626364
  plant Z 511 6162
  plant Z 600 6162
  "$tulvo" -q --color=always --find-text=ab Z found.lst </dev/null >/dev/null 2>&1
  # The lines that hold more than zeros, and the found lines.
  decoded found.lst | grep -av -e '<90>00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00<0>' \
    -e ' File: ' -e $'^\f' >marks
  expect_text "find marks" "   0  * <90>00 00 00 00 00<36> <7;36>61 62<27;36> 63<90>-00 00 00 00 00 00 00 00<0> *    *<90>.....<7;36>ab<27;36>c<90>........<0>*
  10  * <90>00 00 00 00 00 00 00 00-00 00 00 00 00 00<36> <7;36>61 62<0> *    *<90>..............<7;36>ab<0>*
  20  * <36>63 64<90> 00 00 00 00 00 00-00 00 00 00 00 00 00 00<0> *    *<36>cd<90>..............<0>*
 1f0  * <90>00 00 00 00 00 00 00 00-00 00 00 00 00 00 00<36> <7;36>61<0> *    *<90>...............<7;36>a<0>*
<1;34> Found at offset 5 (byte 5) and 2 more<0>
   0  * <7;36>62<27;90> 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00<0> *    *<7;36>b<27;90>...............<0>*
  50  * <90>00 00 00 00 00 00 00 00<36>-<7;36>61 62<27;90> 00 00 00 00 00 00<0> *    *<90>........<7;36>ab<27;90>......<0>*
<1;34> Found at offset 58 (byte 600)<0>
" marks
  # Without colour, no marks: the plain found pages.
  "$tulvo" -q --find-text=ab Z plain_found.lst </dev/null >/dev/null 2>&1
  sed 's/\x1b\[[0-9;]*m//g' found.lst >stripped.lst
  expect_file "find marks stripped" plain_found.lst stripped.lst
}

colour_other_lines() {
  # A line with one differing byte, one with sixteen, and OTHER ending inside the sector.
  head -c 1024 "$data_dir/random-5000.bin" >new
  cp new old
  plant old 1 00
  head -c 16 /dev/zero | xxd -p | { read -r zeros; plant old 32 "$zeros"; }
  plant new 1 41
  head -c 16 /dev/zero | tr '\0' 'Z' | xxd -p | { read -r z; plant new 32 "$z"; }
  truncate -s 1000 old
  run -q --compare=old new diff.lst
  expect_status "other lines" 1
  "$reference" new --compare old >expected_diff
  expect_file "other lines: the pages" expected_diff diff.lst
  tr -d '\r' <diff.lst | sed -n '1,/\f/p' | grep -a '^ was' >lines
  expect_text "other lines: one byte, sixteen" " was  *    00                                           *    * .              *
 was  * 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00 *    *................*
" lines
  tr -d '\r' <diff.lst | grep -a -A1 '^ 1e0  \*' | grep -a '^ was' >ended
  expect_text "other lines: past OTHER's end" " was  *                         -- -- -- -- -- -- -- -- *    *                *
" ended
  # In colour, FILE's differing cells and OTHER's are marked.
  run -q --color=always --compare=old new coloured.lst
  decoded coloured.lst | sed -n '1,/\f/p' | grep -a -A1 '^  20  \*' | grep -a '^ was' >marked
  expect_text "other lines: marked" " was  * <7;90>00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00<0> *    *<7;90>................<0>*
" marked
  decoded coloured.lst | sed -n '1,/\f/p' | grep -a '^  20  \*' >file_marked
  expect_text "differences marked" "  20  * <7;36>5a 5a 5a 5a 5a 5a 5a 5a-5a 5a 5a 5a 5a 5a 5a 5a<0> *    *<7;36>ZZZZZZZZZZZZZZZZ<0>*
" file_marked
  sed 's/\x1b\[[0-9;]*m//g' coloured.lst >stripped.lst
  expect_file "other lines in colour, stripped" diff.lst stripped.lst
  # A listing with other lines restores as before: OTHER becomes FILE (and as long).
  cp old patched
  run --restore diff.lst patched
  expect_status "other lines restored" 0
  expect_file "other lines restored" new patched
}

colour_undo() {
  head -c $((8 * 512)) "$data_dir/random-5000.bin" >old.img
  cp old.img new.img
  plant new.img 100 00ff00
  plant new.img 2000 4142434445464748494a4b4c4d4e4f50
  cp old.img kept.img
  run -q --compare=old.img new.img d.lst
  run --restore d.lst old.img
  expect_file "undo: restored" new.img old.img
  run --restore --undo d.lst old.img
  expect_status "undo" 0
  expect_text "undo: console" "${restore_banner}Restored 2 sectors (1024 bytes) into old.img"$'\n' stdout
  expect_file "undo: round trip" kept.img old.img
  # From a pipe too, and from a coloured listing.
  cp new.img piped.img
  cat d.lst >stdin
  run --restore --undo - piped.img
  expect_file "undo from a pipe" kept.img piped.img
  run -q --color=always --compare=kept.img new.img c.lst
  cp new.img coloured.img
  run --restore --undo c.lst coloured.img
  expect_file "undo of a coloured listing" kept.img coloured.img
  # A restore that made OTHER longer is not shortened: the bytes OTHER lacked stay.
  head -c 700 kept.img >short.img
  run -q --compare=short.img new.img long.lst
  run --restore long.lst short.img
  run --restore --undo long.lst short.img
  { head -c 700 kept.img; tail -c +701 new.img; } >expected_long
  expect_file "undo leaves OTHER long" expected_long short.img
  # Refusals, with nothing written.
  "$tulvo" -q new.img plain.lst </dev/null >/dev/null 2>&1
  cp new.img untouched.img
  run --restore --undo plain.lst untouched.img
  expect_status "nothing to undo" 1
  local last
  last=$(($(tr -cd '\n' <plain.lst | wc -c) + 1))
  expect_text "nothing to undo" \
    "${restore_banner}Bad listing plain.lst at line $last: nothing to undo"$'\n' stdout
  expect_file "nothing to undo: nothing written" new.img untouched.img
  run --undo new.img out.lst
  expect_status "--undo without --restore" 1
  expect_text "--undo without --restore" "${banner}--undo needs --restore"$'\n' stdout
  run --restore --undo d.lst -
  expect_status "--undo into a pipe" 1
  # A line of OTHER's bytes where none may stand, or that shows FILE's own byte.
  local case edit
  while IFS='|' read -r case edit; do
    sed "$edit" d.lst >bad.lst
    cp kept.img bad.img
    run --restore bad.lst bad.img
    expect_status "bad other line: $case" 1
    grep -aq 'bad other line' stdout && pass || fail "bad other line: $case: $(cat stdout)"
    expect_file "bad other line: $case: nothing written" kept.img bad.img
  done <<'CASES'
two in a row|/^ was /{p}
a cell of FILE's own byte|0,/^ was /s/^\( was  \*  *\)[0-9a-f][0-9a-f]/\100/
no cell|/^ was /s/[0-9a-f][0-9a-f]\([ -]\)/   /g
on a page of repeats|0,/^ Differs /s/^ Differs .*\r$/ Sectors 2-3 (2h-3h) are the same as sector 1\r/
CASES
  # Named at the repeat line that makes the page impossible, undone or not.
  local line undo
  line=$(grep -an '^ Sectors 2-3' bad.lst | cut -d: -f1)
  for undo in "" --undo; do
    cp kept.img bad.img
    run --restore $undo bad.lst bad.img
    expect_text "other lines and a repeat line${undo:+ $undo}" \
      "${restore_banner}Bad listing bad.lst at line $line: bad other line"$'\n' stdout
    expect_file "other lines and a repeat line${undo:+ $undo}: nothing written" kept.img bad.img
  done
  # A page of a sector OTHER could not read (as --keep-going lists it) restores FILE's bytes,
  # but has nothing to undo: the undo is refused at its line, with nothing written.
  sed '1,/\f/{/^ was /d;s/^ Differs .*\r$/ Sector 1 (1h) of old.img could not be read: Input\/output error\r/}' \
    d.lst >unread.lst
  line=$(grep -an '^ Sector 1 (1h) of old.img' unread.lst | cut -d: -f1)
  cp kept.img bad.img
  run --restore --undo unread.lst bad.img
  expect_status "undo of a sector OTHER could not read" 1
  expect_text "undo of a sector OTHER could not read" \
    "${restore_banner}Bad listing unread.lst at line $line: can't undo a sector that could not be read when listed"$'\n' stdout
  expect_file "undo of a sector OTHER could not read: nothing written" kept.img bad.img
  run -q --restore unread.lst bad.img
  expect_status "restore of a sector OTHER could not read" 0
  expect_file "restore of a sector OTHER could not read" new.img bad.img
}

colour_restored() {
  head -c 3000 "$data_dir/random-5000.bin" >R
  run -q --color=always R coloured.lst
  run --restore coloured.lst restored
  expect_status "coloured listing restored" 0
  expect_file "coloured listing restored" R restored
  # A page captured from a terminal.
  on_colour_terminal "$tulvo" R /dev/stdout
  cp terminal captured.lst
  run --restore captured.lst from_terminal
  expect_file "a terminal's capture restored" R from_terminal
  # Another escape is a fault of its line.
  sed '0,/^   0  \*/s/^   0  \*/\x1b[2J&/' coloured.lst >bad.lst
  run --restore bad.lst nothing
  expect_status "another escape" 1
  grep -aq 'Bad listing bad.lst at line 6: bad dump line' stdout && pass ||
    fail "another escape: $(cat stdout)"
  # A name that holds ESC: a coloured page shows it as ?, the plain listing restores it.
  local name
  name=n$(printf '\033')[31mred
  cp R "$name"
  run -q --color=always "$name" named.lst
  grep -aq ' File: n?\[31mred ' named.lst && pass || fail "a name's ESC in colour"
  run -q "$name" plain_named.lst
  run --restore plain_named.lst from_named
  expect_file "a name holding ESC restored" R from_named
}
