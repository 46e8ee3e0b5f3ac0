# Sourced by tests/cli_test.sh.

# Names are data: directives, dashes, blanks, great lengths and NUL bytes change nothing.
group_names() {
  local name
  # "-" is a standard stream; a file of that name is ./-.
  for name in '%s%s%n' '%x%p' ./- -- 'with space' $'with\ttab' ' lead' 'trail '; do
    cp -- "$data_dir/DATA.BIN" "$name"
    # "--" ends the options, so a file of that name comes after it.
    if [ "$name" = -- ]; then run -- -- out.lst; else run "$name" out.lst; fi
    expect_status "name [$name]" 0
    expect_listing "name [$name]" "$name" out.lst
    printf '%s\n%s\n' "$name" typed.lst >stdin
    run
    expect_listing "typed name [$name]" "$name" typed.lst
  done

  name=$(printf 'n%.0s' $(seq 5000))
  run "$name" out.lst
  expect_status "5000-character name" 1
  expect_text "5000-character name" "${banner}Can't open $name"$'\n' stdout

  head -c 1048576 /dev/zero | tr '\0' 'm' >long_line
  echo >>long_line
  { cat long_line; echo long.lst; } >stdin
  run
  expect_status "typed line of 1 MiB" 1
  # A typed name is kept up to 64 KiB; a longer one cannot be opened and shows cut short.
  { printf '%sEnter filename: Enter output device: ' "$banner"; printf "Can't open "
    head -c 65536 long_line; printf '...\n'; } >expected_long
  expect_file "typed line of 1 MiB" expected_long stdout
  expect_absent "typed line of 1 MiB creates no output" long.lst

  # A NUL ends no name: "abc<NUL>def" names no file, and abc is not opened in its place.
  cp "$data_dir/DATA.BIN" abc
  printf 'abc\0def\nnul.lst\n' >stdin
  run
  expect_status "typed name with a NUL byte" 1
  printf "%sEnter filename: Enter output device: Can't open abc\0def\n" "$banner" >expected_nul
  expect_file "typed name with a NUL byte" expected_nul stdout
  expect_absent "typed name with a NUL byte creates no output" nul.lst
  names_on_terminal
}

# On a terminal, each byte of a name that is not valid UTF-8, or that belongs to a control or a
# character reordering the line, shows as '?': in the messages and in the table's first line.
# One row a name (printf's \x escapes) and how the terminal shows it.
names_on_terminal() {
  if ! command -v python3 >/dev/null; then
    skip "names on a terminal: python3 is not installed"
    return
  fi
  local escaped shown name
  while IFS='|' read -r escaped shown; do
    name=$(printf '%b' "$escaped")
    shown=$(printf '%b' "$shown")
    on_terminal out "$tulvo" "$name" out.lst
    expect_text "name [$escaped] on a terminal" "${banner}Can't open $shown"$'\n' terminal
    truncate -s 8M "$name"
    python3 "$support_dir/format_header.py" "$name" hfsplus
    on_terminal out "$tulvo" -q --partitions "$name" -
    head -n 1 terminal >first_line
    expect_text "name [$escaped]: the table's first line on a terminal" \
      " Partitions of $shown: no partition table, 16384 sectors of 512 bytes"$'\n' first_line
    rm -f -- "$name"
  done <<'NAMES'
raw\x9bcsi|raw?csi
c1\xc2\x9bx|c1??x
txt.\xe2\x80\xaeexe|txt.???exe
\xe2\x81\xa6iso\xe2\x81\xa9|???iso???
cut\xe2\x80|cut??
caf\xc3\xa9 \xe6\x97\xa5|caf\xc3\xa9 \xe6\x97\xa5
NAMES
}
