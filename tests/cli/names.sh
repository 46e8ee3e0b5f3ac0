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
}
