# Sourced by tests/cli_test.sh.

group_failures() {
  cp "$data_dir/DATA.BIN" in
  run missing out
  expect_status "missing input" 1
  expect_text "missing input" "${banner}Can't open missing"$'\n' stdout
  expect_absent "missing input creates no output" out

  printf '\nout\n' >stdin
  run
  expect_text "empty typed name" "${banner}Enter filename: Enter output device: Can't open "$'\n' stdout
  expect_absent "empty typed name creates no output" out

  run in nodir/out
  expect_status "output cannot be opened" 1
  expect_text "output cannot be opened" "${banner}Can't open nodir/out"$'\n' stdout

  # A directory is refused at open, before the output is touched.
  mkdir directory
  echo "keep me" >dir.lst
  run directory dir.lst
  expect_status "directory as input" 1
  expect_text "directory as input" "${banner}Can't open directory"$'\n' stdout
  expect_text "directory as input leaves the output alone" "keep me"$'\n' dir.lst

  run missing'%s%n%x' out
  expect_text "missing input with directives in its name" "${banner}Can't open missing%s%n%x"$'\n' stdout

  local size
  for size in 3 100000; do
    head -c "$size" /dev/zero >"zeros$size"
    run "zeros$size" /dev/full
    expect_status "/dev/full, $size bytes" 1
    expect_text "/dev/full, $size bytes" "${banner}Write error on /dev/full"$'\n' stdout
  done

  # The input given as output under any name is refused before anything is emptied.
  cp "$data_dir/random-5000.bin" precious
  ln precious hardlink
  ln -s precious symlink
  local name
  for name in precious ./precious "$PWD/precious" hardlink symlink; do
    run precious "$name"
    expect_status "input as output via $name" 1
    expect_text "input as output via $name" "${banner}Can't open $name: it is the input file"$'\n' stdout
    expect_file "input as output via $name: input unchanged" "$data_dir/random-5000.bin" precious
  done
}
