# bash completion for tulvo: the options, then the file (or listing) and the device (or
# output), as the command line takes them. It needs bash alone (compgen), no helper package.

# _tulvo_add LINES: appends each non-empty line to COMPREPLY, as it is (no globbing).
_tulvo_add() {
  local line
  while IFS= read -r line; do
    [[ -n $line ]] && COMPREPLY+=("$line")
  done <<<"$1"
}

# The sizes --sector-size takes.
_tulvo_sizes='512 1024 2048 4096 8192 16384 32768 65536 disk'

_tulvo() {
  local cur=${COMP_WORDS[COMP_CWORD]} word i value names=0 ended=0 restoring=0
  COMPREPLY=()
  # The words before this one: options, their values, names (every word after "--").
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((ended)); then
      names=$((names + 1))
      continue
    fi
    case $word in
      --) ended=1 ;;
      --restore) restoring=1 ;;
      --sectors | --lba | --sector-size | --find | --find-text | --compare | --mapfile | --save-map)
        # The value is the next word; bash splits --NAME=VALUE into three at the "=".
        value=$((i + 1))
        [[ ${COMP_WORDS[i + 1]-} == = ]] && value=$((i + 2))
        if ((value >= COMP_CWORD)); then
          # This word is the value: files to compare with or of maps, the sizes, nothing
          # otherwise.
          if [[ $word == --compare || $word == --mapfile || $word == --save-map ]]; then
            compopt -o filenames 2>/dev/null
            _tulvo_add "$(compgen -f -- "$cur")"
          fi
          [[ $word == --sector-size ]] && _tulvo_add "$(compgen -W "$_tulvo_sizes" -- "${cur#=}")"
          return 0
        fi
        i=$value
        ;;
      --color | --colour)
        # Its value only after "=", which bash makes a word of its own.
        if [[ ${COMP_WORDS[i + 1]-} == = ]]; then
          if ((i + 2 >= COMP_CWORD)); then
            _tulvo_add "$(compgen -W 'auto always never' -- "${cur#=}")"
            return 0
          fi
          i=$((i + 2))
        fi
        ;;
      -) names=$((names + 1)) ;; # "-" alone is a name: the standard stream
      -*) ;;
      *) names=$((names + 1)) ;;
    esac
  done
  if ((!ended)) && [[ $cur == -* ]]; then
    [[ $cur == --sectors=* || $cur == --lba=* || $cur == --find=* || $cur == --find-text=* ]] &&
      return 0
    if [[ $cur == --compare=* ]]; then
      compopt -o filenames 2>/dev/null
      _tulvo_add "$(compgen -P --compare= -f -- "${cur#--compare=}")"
      return 0
    fi
    if [[ $cur == --mapfile=* || $cur == --save-map=* ]]; then
      compopt -o filenames 2>/dev/null
      _tulvo_add "$(compgen -P "${cur%%=*}=" -f -- "${cur#*=}")"
      return 0
    fi
    if [[ $cur == --sector-size=* ]]; then # "=" is no word break here
      _tulvo_add "$(compgen -W "$_tulvo_sizes" -P --sector-size= -- "${cur#--sector-size=}")"
      return 0
    fi
    local options='--sectors= --lba= --sector-size= --squeeze --partitions --restore --keep-going'
    options+=' --find= --find-text= --compare= --mapfile= --save-map= --quiet --help --version'
    options+=' --color --colour --undo --fields --structures'
    _tulvo_add "$(compgen -W "$options" -- "$cur")"
    # An option that takes a value waits for it on the same word.
    [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return 0
  fi
  ((names < 2)) || return 0 # two names at most
  compopt -o filenames 2>/dev/null
  _tulvo_add "$(compgen -f -- "$cur")"
  # The device: a file or a printer (--restore's output is a file).
  if ((names == 1 && !restoring)); then
    local device known
    for device in /dev/lp* /dev/usb/lp*; do
      [[ -e $device && $device == "$cur"* ]] || continue
      for known in "${COMPREPLY[@]}"; do [[ $known == "$device" ]] && continue 2; done
      COMPREPLY+=("$device")
    done
  fi
  return 0
}

complete -F _tulvo tulvo
