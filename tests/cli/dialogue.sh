# Sourced by tests/cli_test.sh.

group_dialogue() {
  cp "$data_dir/DATA.BIN" in
  "$reference" in >expected_pages
  local input
  for input in 'in\nout\n' 'in\r\nout\r\n' 'in\nout'; do
    rm -f out
    printf "$input" >stdin
    run
    expect_status "typed names $input" 0
    expect_text "typed names $input: prompts" "${banner}Enter filename: Enter output device: " stdout
    expect_file "typed names $input: listing" expected_pages out
  done

  printf 'out1\r\n' >stdin
  run in
  expect_text "one argument asks only for the device" "${banner}Enter output device: " stdout
  expect_file "one argument: listing" expected_pages out1

  # A third name is refused before anything is asked or opened.
  printf 'in\nout3\n' >stdin
  run in out3 extra more
  expect_status "a third name is refused" 1
  expect_text "a third name is refused" "${banner}Too many names: extra"$'\n' stdout
  expect_absent "a third name is refused: no output" out3

  # Spaces typed around a name are part of it.
  cp in ' spaced '
  printf ' spaced \nspaced.lst\n' >stdin
  run
  expect_listing "typed spaces are kept" ' spaced ' spaced.lst

  # Standard input ending at a prompt: a line end, the name said missing, nothing opened or
  # created, status 1.
  run
  expect_status "end of input at the first prompt" 1
  expect_text "end of input at the first prompt" \
    "${banner}Enter filename: "$'\n'"No file name given"$'\n' stdout
  printf 'in\n' >stdin
  run
  expect_status "end of input at the second prompt" 1
  expect_text "end of input at the second prompt" \
    "${banner}Enter filename: Enter output device: "$'\n'"No output device given"$'\n' stdout
  local before
  before=$(ls)
  run in
  expect_status "end of input with one argument" 1
  expect_text "end of input with one argument" \
    "${banner}Enter output device: "$'\n'"No output device given"$'\n' stdout
  [ "$(ls)" = "$before" ] && pass || fail "end of input with one argument: a file was created"
}
