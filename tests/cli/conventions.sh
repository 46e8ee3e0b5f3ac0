# Sourced by tests/cli_test.sh.

# Options are the known spellings anywhere on the line; "--" ends them; --help and --version
# win; any other argument beginning with "-" (but "-" alone) is refused, and so is a third name.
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
  # They win over every refusal: unknown options, bad values, combinations, names.
  for arguments in "-h" "-V" "--help out.lst" "in --help" "--sectors=0 --help" "--version --help" \
    "--frobnicate --restore --squeeze --sectors=0 a b out.lst -h" "-V --sqeeze a b out.lst"; do
    # shellcheck disable=SC2086
    run $arguments
    expect_status "--help/--version anywhere: $arguments" 0
    case $arguments in
      --version* | -V*) expect_text "$arguments" "tulvo $version"$'\n' stdout ;;
      *) expect_file "$arguments" help_text stdout ;;
    esac
  done
  expect_absent "--help out.lst creates nothing" out.lst

  cp "$data_dir/DATA.BIN" ./--help
  run ./--help out.lst
  expect_status "a file named --help" 0
  expect_listing "a file named --help" ./--help out.lst
  run -- --help out2.lst
  expect_listing "a file named --help after --" --help out2.lst
  cp "$data_dir/DATA.BIN" in
  run in out3.lst --squeeze
  expect_status "an option after the names is that option" 0
  expect_listing "an option after the names is that option" in out3.lst
  cp "$data_dir/DATA.BIN" ./--version
  printf -- '--version\ntyped.lst\n' >stdin
  run
  expect_status "--version typed at the prompt is a name" 0
  expect_listing "--version typed at the prompt is a name" ./--version typed.lst --version
  cp "$data_dir/DATA.BIN" ./-h
  printf -- '-h\n-V\n' >stdin
  run
  expect_status "-h and -V typed at the prompts are names" 0
  expect_listing "-h and -V typed at the prompts are names" ./-h ./-V -h

  # A command line that cannot run: the banner (the restore banner with --restore), one line,
  # status 1, nothing asked, opened or created. Standard input holds names that are not read.
  # The first unknown option comes first, then bad values, then combinations, then names.
  local mode case expected shown
  while IFS='|' read -r mode case expected; do
    printf 'in\nnever.lst\n' >stdin
    # shellcheck disable=SC2086
    run $case
    expect_status "refused: $case" 1
    if [ "$mode" = restore ]; then shown=$restore_banner; else shown=$banner; fi
    expect_text "refused: $case" "${shown}${expected}"$'\n' stdout
  done <<'CASES'
list|--sectors=0 in never.lst|Bad sector range 0
list|--sectors=5-3 in never.lst|Bad sector range 5-3
list|--sectors abc in never.lst|Bad sector range abc
list|--sectors=3-x in never.lst|Bad sector range 3-x
list|--sectors=- in never.lst|Bad sector range -
list|--sectors=1-2-3 in never.lst|Bad sector range 1-2-3
list|--sectors=0x in never.lst|Bad sector range 0x
list|--sectors=18446744073709551616 in never.lst|Bad sector range 18446744073709551616
list|in never.lst --sectors|Bad sector range 
restore|--restore --sectors=2 in never.lst|--restore cannot be used with --sectors
restore|--squeeze --restore in never.lst|--restore cannot be used with --squeeze
list|in never.lst extra|Too many names: extra
list|in never.lst extra more|Too many names: extra
restore|--restore in never.lst extra|Too many names: extra
list|in --sqeeze|Unknown option --sqeeze; did you mean --squeeze?
list|--squeze in never.lst|Unknown option --squeze; did you mean --squeeze?
list|--sector=1 in never.lst|Unknown option --sector=1; did you mean --sectors?
list|--restor in never.lst|Unknown option --restor; did you mean --restore?
list|--sectore in never.lst|Unknown option --sectore
list|--frobnicate in never.lst|Unknown option --frobnicate
list|-s 3 in never.lst|Unknown option -s
list|-help|Unknown option -help
list|-v in never.lst|Unknown option -v
list|- -x never.lst|Unknown option -x
list|--frob --sqeeze in never.lst|Unknown option --frob
list|--partitions=JSON in never.lst|Bad --partitions value JSON; --partitions takes only =json
list|--partitions= in never.lst|Bad --partitions value ; --partitions takes only =json
list|--partitionz=json in never.lst|Unknown option --partitionz=json; did you mean --partitions?
restore|in never.lst extra --restore --squeeze --sectors=0 --frob|Unknown option --frob
restore|in never.lst extra --restore --squeeze --sectors=0|Bad sector range 0
restore|in never.lst extra --restore --squeeze|--restore cannot be used with --squeeze
CASES
  # With standard output named as DEVICE, a refused command line leaves it empty: the banner
  # and the message go to standard error, as for a table or a restore into it, since the
  # option refused may be the one that would have made it so.
  while IFS='|' read -r mode case expected; do
    : >stdin
    # shellcheck disable=SC2086
    run $case
    expect_status "refused, DEVICE standard output: $case" 1
    if [ "$mode" = restore ]; then shown=$restore_banner; else shown=$banner; fi
    expect_text "refused, DEVICE standard output: $case: standard output" "" stdout
    expect_text "refused, DEVICE standard output: $case" "${shown}${expected}"$'\n' stderr
  done <<'CASES'
list|- - never.lst|Too many names: never.lst
list|--frob in -|Unknown option --frob
list|--partitions=JSON in -|Bad --partitions value JSON; --partitions takes only =json
list|--partiton in /dev/stdout|Unknown option --partiton; did you mean --partitions?
list|--partitions --squeeze in -|--partitions cannot be used with --squeeze
restore|--restore --frob in -|Unknown option --frob
CASES
  expect_absent "refused command lines create nothing" never.lst
  expect_absent "a misspelt option is no file name" ./--sqeeze

  # A glob that expands to one name more than meant: both images keep their bytes, and the
  # listing it was meant to make is not made.
  mkdir glob && cd glob || return
  head -c 2048 "$data_dir/random-5000.bin" >a.img
  tail -c 3072 "$data_dir/random-5000.bin" >b.img
  cp a.img ../a.before && cp b.img ../b.before
  run --sectors=1 ./*.img all.lst
  expect_status "a glob with a name too many" 1
  expect_text "a glob with a name too many" "${banner}Too many names: all.lst"$'\n' stdout
  expect_file "a glob with a name too many: the first image" ../a.before a.img
  expect_file "a glob with a name too many: the second image" ../b.before b.img
  expect_absent "a glob with a name too many" all.lst
  cd .. || return
}
