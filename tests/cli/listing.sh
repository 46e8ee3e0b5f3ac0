# Sourced by tests/cli_test.sh.

group_listing() {
  local size
  for size in 1 22 512 513 700 5000; do
    head -c "$size" "$data_dir/random-5000.bin" >"in$size"
    run "in$size" "out$size"
    expect_status "list $size bytes" 0
    expect_listing "list $size bytes" "in$size" "out$size"
    expect_text "list $size bytes: console" "$banner" stdout
  done
  cp "$data_dir/DATA.BIN" DATA.BIN
  run DATA.BIN data.lst
  expect_listing "worked example" DATA.BIN data.lst

  # An empty input creates or empties the output and writes nothing.
  : >empty
  echo "old contents" >existing
  run empty existing
  expect_status "empty input" 0
  expect_text "empty input empties the output" "" existing
  run empty created
  expect_text "empty input creates the output" "" created

  # The console as output: banner first, then the pages.
  "$tulvo" DATA.BIN /dev/stdout </dev/null | cat >console
  "$reference" DATA.BIN >expected_pages
  printf '%s' "$banner" | cat - expected_pages >expected_console
  expect_file "listing to /dev/stdout follows the banner" expected_console console

  # A name is data, never a format.
  cp DATA.BIN '%s%n'
  run '%s%n' percent.lst
  expect_status "name %s%n" 0
  expect_listing "name %s%n" '%s%n' percent.lst
}
