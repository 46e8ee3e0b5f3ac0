# Sourced by tests/cli_test.sh.

# Options are exact spellings anywhere on the line; "--" ends them; --help and --version win.
group_conventions() {
  run --version
  expect_status "--version" 0
  expect_text "--version" "tulvo $version"$'\n' stdout
  run --help
  expect_status "--help" 0
  if head -n 1 stdout | grep -qx 'Usage: tulvo \[OPTION\]... \[FILE \[DEVICE\]\]' &&
    ! grep -q 'sector lister' stdout; then
    pass
  else
    fail "--help: no usage line, or a banner"
  fi
  cp stdout help_text
  local arguments
  for arguments in "--help out.lst" "in --help" "--sectors=0 --help" "--version --help"; do
    # shellcheck disable=SC2086
    run $arguments
    expect_status "--help/--version anywhere: $arguments" 0
    if [ "${arguments%% *}" = --version ]; then
      expect_text "$arguments" "tulvo $version"$'\n' stdout
    else
      expect_file "$arguments" help_text stdout
    fi
  done
  expect_absent "--help out.lst creates nothing" out.lst

  cp "$data_dir/DATA.BIN" ./--help
  run ./--help out.lst
  expect_status "a file named --help" 0
  expect_listing "a file named --help" ./--help out.lst
  run -- --help out2.lst
  expect_listing "a file named --help after --" --help out2.lst
  cp "$data_dir/DATA.BIN" in
  run in out3.lst extra --squeeze
  expect_status "a third argument spelled as an option is that option" 0
  expect_listing "a third argument spelled as an option is that option" in out3.lst
  cp "$data_dir/DATA.BIN" ./--version
  printf -- '--version\ntyped.lst\n' >stdin
  run
  expect_status "--version typed at the prompt is a name" 0
  expect_listing "--version typed at the prompt is a name" ./--version typed.lst --version

  # A command line that cannot run: the banner, one line, status 1, nothing asked or opened.
  local case expected
  while IFS='|' read -r case expected; do
    # shellcheck disable=SC2086
    run $case
    expect_status "refused: $case" 1
    expect_text "refused: $case" "${banner}${expected}"$'\n' stdout
  done <<'CASES'
--sectors=0 in never.lst|Bad sector range 0
--sectors=5-3 in never.lst|Bad sector range 5-3
--sectors abc in never.lst|Bad sector range abc
--sectors=3-x in never.lst|Bad sector range 3-x
--sectors=- in never.lst|Bad sector range -
--sectors=1-2-3 in never.lst|Bad sector range 1-2-3
--sectors=0x in never.lst|Bad sector range 0x
--sectors=18446744073709551616 in never.lst|Bad sector range 18446744073709551616
in never.lst --sectors|Bad sector range 
--restore --sectors=2 in never.lst|--restore cannot be used with --sectors
--squeeze --restore in never.lst|--restore cannot be used with --squeeze
CASES
  expect_absent "refused command lines create nothing" never.lst
}
