# Sourced by tests/cli_test.sh.

# The shell completions: the bash function's candidates for each word, exactly; the options
# --help shows are all offered; the zsh and fish files load where those shells are installed.
group_completion() {
  local completions=$suite_dir/../completions
  # The names to complete, in a folder of their own.
  mkdir names && cd names || return
  mkdir sub && : >a.img && : >all.lst && : >b.img && : >'with space'
  # Each case: the words (the last one is being completed, "''" for an empty one), then the
  # candidates, sorted, one line apart.
  local cases
  cases=$(
    cat <<'CASES'
tulvo --s|--save-map=|--sector-size=|--sectors=|--squeeze|--structures
tulvo --re|--restore
tulvo -|--color|--colour|--compare=|--fields|--find-text=|--find=|--help|--keep-going|--lba=|--mapfile=|--partitions|--quiet|--restore|--save-map=|--sector-size=|--sectors=|--squeeze|--structures|--undo|--version
tulvo in.img --|--color|--colour|--compare=|--fields|--find-text=|--find=|--help|--keep-going|--lba=|--mapfile=|--partitions|--quiet|--restore|--save-map=|--sector-size=|--sectors=|--squeeze|--structures|--undo|--version
tulvo --col|--color|--colour
tulvo --color = a|always|auto
tulvo --colour = ''|always|auto|never
tulvo --color a|a.img|all.lst
tulvo --color = never a|a.img|all.lst
tulvo --p|--partitions
tulvo --l|--lba=
tulvo --lba=|
tulvo --lba 0x800 a|a.img|all.lst
tulvo --lba = 5 ''|a.img|all.lst|b.img|sub|with space
tulvo --q|--quiet
tulvo -q a|a.img|all.lst
tulvo --quiet --restore a.lst ''|a.img|all.lst|b.img|sub|with space
tulvo --f|--fields|--find-text=|--find=
tulvo --find=|
tulvo --find=55|
tulvo --find 55 a|a.img|all.lst
tulvo --find = 55 ''|a.img|all.lst|b.img|sub|with space
tulvo --find-text = ''|
tulvo --compare=a|--compare=a.img|--compare=all.lst
tulvo --compare = a|a.img|all.lst
tulvo --compare a|a.img|all.lst
tulvo --compare = a.img b|b.img
tulvo --mapfile=a|--mapfile=a.img|--mapfile=all.lst
tulvo --save-map a|a.img|all.lst
tulvo --mapfile = a.img b|b.img
tulvo --sector-size =|1024|16384|2048|32768|4096|512|65536|8192|disk
tulvo --sector-size = 4|4096
tulvo --sector-size 6|65536
tulvo --sector-size d|disk
tulvo --sector-size=1|--sector-size=1024|--sector-size=16384
tulvo --sector-size 4096 a|a.img|all.lst
tulvo --restore --sector-size = 2048 a.lst ''|a.img|all.lst|b.img|sub|with space
tulvo --sectors=|
tulvo --sectors=1-|
tulvo a|a.img|all.lst
tulvo ''|a.img|all.lst|b.img|sub|with space
tulvo w|with space
tulvo --sectors 1 a|a.img|all.lst
tulvo --sectors = 1 a|a.img|all.lst
tulvo --sectors ''|
tulvo --sectors = ''|
tulvo --sectors =|
tulvo --squeeze b|b.img
tulvo - b|b.img
tulvo a.img b.img ''|
tulvo -- --x a|a.img|all.lst
tulvo -- -- b.img ''|
tulvo -- --squeeze|
tulvo --restore a.lst ''|a.img|all.lst|b.img|sub|with space
CASES
  )
  printf '%s\n' "$cases" >../expected_completions
  completion_cases "" "$completions/tulvo.bash" <<<"$cases" >../actual_completions
  expect_file "bash completion" ../expected_completions ../actual_completions

  # The device is a file or a printer: under a /dev of its own (a private mount namespace),
  # /dev/lp* and /dev/usb/lp* are offered for the second name only, each once.
  cases=$(
    cat <<'CASES'
tulvo a.img ''|/dev/lp0|/dev/lp1|/dev/usb/lp0|a.img|all.lst|b.img|sub|with space
tulvo a.img /dev/lp|/dev/lp0|/dev/lp1
tulvo a.img /dev/u|/dev/usb|/dev/usb/lp0
tulvo a.img /dev/usb/|/dev/usb/lp0
tulvo a.img /dev/lo|/dev/loop9
tulvo a.img a|a.img|all.lst
tulvo --squeeze - ''|/dev/lp0|/dev/lp1|/dev/usb/lp0|a.img|all.lst|b.img|sub|with space
tulvo ''|a.img|all.lst|b.img|sub|with space
tulvo /dev/lp|/dev/lp0|/dev/lp1
tulvo --restore a.lst ''|a.img|all.lst|b.img|sub|with space
CASES
  )
  printf '%s\n' "$cases" >../expected_devices
  local namespace=(unshare --mount)
  [ "$(id -u)" = 0 ] || namespace+=(--map-root-user)
  if "${namespace[@]}" true 2>/dev/null; then
    completion_cases "${namespace[*]}" "$completions/tulvo.bash" <<<"$cases" >../actual_devices
    expect_file "bash completion of the device" ../expected_devices ../actual_devices
  else
    printf 'completion: skipped: the printer cases (unshare cannot make a mount namespace)\n'
  fi

  cd .. || return

  # Every option --help shows is offered (an option added there is added here too).
  local option
  run --help
  for option in $(grep -o -- '--[a-z][a-z-]*' stdout | sort -u); do
    if grep -q -- "[' ]${option}[= ']" "$completions/tulvo.bash" &&
      grep -q -- "${option}[]}=[]" "$completions/_tulvo" &&
      grep -q -- "-l ${option#--} " "$completions/tulvo.fish"; then
      pass
    else
      fail "completion: --help shows $option, a completion does not offer it"
    fi
  done

  if command -v zsh >/dev/null; then
    if zsh -n "$completions/_tulvo"; then pass; else fail "completion: zsh cannot read _tulvo"; fi
  else
    printf 'completion: skipped: zsh (not installed)\n'
  fi
  if command -v fish >/dev/null; then
    completion_fish "$completions/tulvo.fish"
  else
    printf 'completion: skipped: fish (not installed)\n'
  fi
}

# completion_cases NAMESPACE BASH_COMPLETION: for each case line on standard input, the bash
# completion function's candidates, sorted, joined by "|" after the case's words. A NAMESPACE
# (an unshare command) runs it under a /dev of its own, with printers and a loop device.
completion_cases() {
  local devices=
  [ -n "$1" ] && devices='mount -t tmpfs tmpfs /dev && mkdir /dev/usb && : >/dev/lp0 &&
    : >/dev/lp1 && : >/dev/usb/lp0 && : >/dev/loop9 && '
  # shellcheck disable=SC2086,SC2016
  $1 bash -c "$devices"'source "$1" && source "$2" && completion_cases_in' completion \
    "$suite_dir/cli/completion.sh" "$2"
}

# Run in a bash of its own that has the completion loaded.
completion_cases_in() {
  local line words reply
  while IFS='|' read -r line _; do
    eval "words=($line)"
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    _tulvo
    reply=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    printf '%s|%s\n' "$line" "$reply"
  done
}

completion_fish() {
  # fish's own completion engine, with the file loaded: options with their descriptions.
  if fish --no-execute "$1"; then pass; else fail "completion: fish cannot read tulvo.fish"; fi
  # shellcheck disable=SC2016
  fish -c 'source $argv[1]; complete --do-complete "tulvo --sq"' "$1" >fish_options 2>&1
  printf -- '--squeeze\tOne line for a run of sectors that repeat the one before\n' >expected_fish
  expect_file "fish completion of --sq" expected_fish fish_options
  # shellcheck disable=SC2016
  fish -c 'source $argv[1]; complete --do-complete "tulvo a.img b.img "' "$1" >fish_third 2>&1
  expect_text "fish completion after two names" "" fish_third
  # A value given as the next word is not a name: the device is still to come.
  mkdir -p fish_names && : >fish_names/device.out
  local option
  for option in --sectors --lba --sector-size --find --find-text --compare; do
    # shellcheck disable=SC2016
    fish -c 'source $argv[1]; complete --do-complete "tulvo $argv[2] 1 a.img fish_names/dev"' \
      "$1" "$option" >fish_after_value 2>&1
    expect_text "fish completion of the device after $option VALUE" 'fish_names/device.out
' fish_after_value
  done
}
