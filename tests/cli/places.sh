# Sourced by tests/cli_test.sh.

# Where a listing or a restore may write: never over a disk image by a slip of the hand, never
# under a mounted filesystem, never through what another user planted in a shared folder.
group_places() {
  places_images
  places_ordinary_files
  places_races
  places_mounted
  places_unreadable_image
  places_shared_folders
}

# expect_kept CASE REFUSAL FILE SAVED [BANNER]: the run just made ended with status 1 and the
# banner, then "Can't open FILE: REFUSAL", and FILE still holds SAVED's bytes.
expect_kept() {
  expect_status "$1" 1
  expect_text "$1" "${5-$banner}Can't open $3: $2"$'\n' stdout
  expect_file "$1: $3 unchanged" "$4" "$3"
}

# image_of TOOL FILE: FILE becomes a small disk image made by TOOL (gpt, mbr, ext4, vfat).
image_of() {
  rm -f "$2" && truncate -s 4M "$2"
  case $1 in
    gpt) printf 'label: gpt\n,1M\n' | sfdisk -q "$2" ;;
    mbr) printf 'label: dos\n2048,2048,83\n' | sfdisk -q "$2" ;;
    ext4) mkfs.ext4 -q -F "$2" ;;
    vfat) mkfs.vfat "$2" ;;
  esac >/dev/null 2>&1 </dev/null
}

places_images() {
  head -c 600 "$data_dir/random-5000.bin" >in.bin
  local maker tool type
  while IFS='|' read -r maker tool type; do
    if [ -n "$(missing_tool "$tool")" ]; then
      skip "places: a $type image ($tool is not installed)"
      continue
    fi
    image_of "$maker" "$maker.img" || { fail "places: $tool failed"; continue; }
    cp "$maker.img" saved.img
    run in.bin "$maker.img"
    expect_kept "a listing over a $type image" \
      "it holds a disk image ($type); a listing would write over it" "$maker.img" saved.img
    run --partitions saved.img "$maker.img"
    expect_kept "--partitions over a $type image" \
      "it holds a disk image ($type); a listing would write over it" "$maker.img" saved.img
    # Through a link, the file it reaches is the one looked into.
    ln -sf "$maker.img" "link-$maker"
    run in.bin "link-$maker"
    expect_kept "a listing over a link to a $type image" \
      "it holds a disk image ($type); a listing would write over it" "link-$maker" saved.img
  done <<'CASES'
gpt|sfdisk|GPT
mbr|sfdisk|MBR
ext4|mkfs.ext4|ext4
vfat|mkfs.vfat|FAT12
CASES

  [ -n "$(missing_tool sfdisk)" ] && return
  # The slips themselves: a glob that names two images, FILE and DEVICE swapped.
  mkdir -p glob && image_of gpt glob/a.img && image_of mbr glob/b.img
  cp glob/a.img saved-a.img && cp glob/b.img saved-b.img
  cd glob || return
  # As typed: the glob is the slip.
  # shellcheck disable=SC2035
  run --sectors=1 *.img
  cd .. || return
  expect_status "the glob of two images" 1
  expect_text "the glob of two images" \
    "${banner}Can't open b.img: it holds a disk image (MBR); a listing would write over it"$'\n' \
    glob/stdout
  expect_file "the glob of two images: a.img unchanged" saved-a.img glob/a.img
  expect_file "the glob of two images: b.img unchanged" saved-b.img glob/b.img
  "$tulvo" --sectors=1 glob/a.img s1.lst </dev/null >/dev/null 2>&1
  cp glob/a.img disk.img
  run s1.lst disk.img
  expect_kept "FILE and DEVICE swapped" \
    "it holds a disk image (GPT); a listing would write over it" disk.img saved-a.img
  # The input file comes first among the refusals.
  run disk.img disk.img
  expect_kept "an image that is the input" "it is the input file" disk.img saved-a.img
  # An image open on a descriptor of the caller's, named through /dev/fd.
  "$tulvo" in.bin /dev/fd/3 3<>disk.img </dev/null >stdout 2>stderr
  status=$?
  expect_status "an image on descriptor 3" 1
  expect_text "an image on descriptor 3" \
    "${banner}Can't open /dev/fd/3: it holds a disk image (GPT); a listing would write over it"$'\n' \
    stdout
  expect_file "an image on descriptor 3: unchanged" saved-a.img disk.img
}

# Anything else that is there is emptied and written, as always.
places_ordinary_files() {
  head -c 600 "$data_dir/random-5000.bin" >in.bin
  "$tulvo" "$data_dir/random-5000.bin" old.lst </dev/null >/dev/null 2>&1
  printf 'notes\nmore notes\n' >notes.txt
  head -c 4096 "$data_dir/random-5000.bin" >data.bin
  local name
  for name in old.lst notes.txt data.bin; do
    run in.bin "$name"
    expect_status "a listing over $name" 0
    expect_listing "a listing over $name" in.bin "$name"
  done
}

# with_open_held WHEN NAME SWAP ARG...: runs the program with ARG... under strace, which holds
# its WHEN-th open of NAME on entry; once that open is the one for writing, SWAP runs (in the
# shell), and the open then goes on.
with_open_held() {
  local when=$1 name=$2 swap=$3
  shift 3
  [ -e stdin ] || : >stdin
  rm -f traced.pid
  # The program runs as the shell it replaces, which says its number first.
  # shellcheck disable=SC2016
  # A program that waits at the open for ever is stopped, and fails the case.
  timeout 60 strace -f -qq -o /dev/null -P "$PWD/$name" -e trace=openat \
    -e inject=openat:delay_enter=1000000:when="$when" \
    sh -c 'echo $$ >traced.pid && exec "$0" "$@"' "$tulvo" "$@" <stdin >stdout 2>stderr &
  local tracer=$! pid="" number flags _
  for _ in $(seq 300); do
    [ -n "$pid" ] || read -r pid 2>/dev/null <traced.pid
    # The syscall it is stopped in: openat (257) with O_WRONLY (1) in its flags.
    if [ -n "$pid" ] && read -r number _ _ flags _ 2>/dev/null <"/proc/$pid/syscall" &&
      [ "$number" = 257 ] && [ $((flags & 3)) = 1 ]; then
      eval "$swap"
      break
    fi
    sleep 0.01
  done
  wait "$tracer"
  status=$?
  rm -f stdin
}

# A name that changes between the look and the open for writing is refused, not retried.
places_races() {
  if [ -n "$(missing_tool strace sfdisk)" ]; then
    skip "places: names changed while they are opened ($(missing_tool strace sfdisk) is not installed)"
    return
  fi
  head -c 600 "$data_dir/random-5000.bin" >in.bin
  image_of mbr swapped.img && cp swapped.img saved.img
  printf 'new\n' >saved.new
  "$tulvo" in.bin s1.lst </dev/null >/dev/null 2>&1
  local case when name swap mode refusal kept arguments shown
  while IFS='|' read -r case when name swap mode refusal kept; do
    rm -f "$name"
    [ "$when" = 2 ] && cp in.bin "$name"
    arguments=in.bin shown=$banner
    [ "$mode" = restore ] && arguments="--restore s1.lst" shown=$restore_banner
    # shellcheck disable=SC2086
    with_open_held "$when" "$name" "$swap" $arguments "$PWD/$name"
    expect_status "$case" 1
    expect_text "$case" "${shown}Can't open $PWD/$name${refusal}"$'\n' stdout
    expect_file "$case: what was put there unchanged" "$kept" "$name"
  done <<'CASES'
a new device created in between|1|new.lst|printf 'new\n' >new.lst|list||saved.new
a device replaced by an image in between|2|old.lst|mv swapped.img old.lst|list|: it was replaced while it was looked at|saved.img
a new OUTPUT created in between|1|new.img|printf 'new\n' >new.img|restore||saved.new
CASES
  # A FIFO swapped in: the open does not wait for a reader that never comes.
  cp in.bin old.lst
  with_open_held 2 old.lst 'rm old.lst && mkfifo old.lst' in.bin "$PWD/old.lst"
  expect_status "a device replaced by a FIFO in between" 1
  expect_text "a device replaced by a FIFO in between" \
    "${banner}Can't open $PWD/old.lst: it was replaced while it was looked at"$'\n' stdout
  rm -f old.lst
}

# Loop devices attached by this group, and what it mounted, undone however the suite ends.
places_loops=()
places_mounts=()
undo_places() {
  local item
  for item in "${places_mounts[@]}"; do umount "$item" 2>/dev/null; done
  local at
  # The last attached first: a loop device may stand on one attached before it.
  for ((at = ${#places_loops[@]} - 1; at >= 0; at--)); do
    item=${places_loops[at]}
    partx -d "$item" 2>/dev/null
    losetup -d "$item" 2>/dev/null
  done
  places_mounts=()
  places_loops=()
}

places_mounted() {
  local missing
  missing=$(missing_tool losetup partx sfdisk mkfs.ext4 mount)
  if [ "$(id -u)" != 0 ] || [ -n "$missing" ]; then
    skip "places: a mounted loop device (needs root and ${missing:-losetup})"
    return
  fi
  trap 'undo_places; unmount_faulty; rm -rf "$work"' EXIT
  places_mounted_cases
  undo_places
  trap 'unmount_faulty; rm -rf "$work"' EXIT
}

places_mounted_cases() {
  truncate -s 8M disk.img
  printf 'label: dos\n2048,,83\n' | sfdisk -q disk.img >/dev/null 2>&1
  local loop
  loop=$(losetup -f --show disk.img) || { fail "places: losetup failed"; return; }
  places_loops+=("$loop")
  partx -a "$loop" && mkfs.ext4 -q "${loop}p1" </dev/null >/dev/null 2>&1 || {
    fail "places: no ext4 on ${loop}p1"
    return
  }
  # Read-only, so that the mount itself writes nothing the checks below would see.
  mkdir -p mnt && mount -o ro,noload "${loop}p1" mnt || {
    fail "places: mount ${loop}p1 failed"
    return
  }
  places_mounts+=("$PWD/mnt")
  # A superblock patch: the sector that holds the ext4 magic, its first byte changed.
  "$tulvo" --sectors=2051 "$loop" sb.lst </dev/null >/dev/null 2>&1
  sed '0,/^   0  \* /s/^   0  \* ../   0  * ff/' sb.lst >patch.lst
  cp disk.img saved.img
  local case restored
  while IFS='|' read -r case restored; do
    restored=${restored//LOOP/$loop}
    run --restore patch.lst "$restored"
    expect_status "a restore into $case" 1
    expect_text "a restore into $case" \
      "${restore_banner}Can't open $restored: it is in use (mounted or held by the system)"$'\n' \
      stdout
  done <<'CASES'
the loop device with its partition mounted|LOOP
the mounted partition|LOOPp1
the file that backs it|disk.img
CASES
  # As standard output too: the disk is held by a descriptor of its own.
  "$tulvo" --restore patch.lst - </dev/null >"$loop" 2>stderr
  status=$?
  expect_status "a restore into the mounted disk as standard output" 1
  expect_text "a restore into the mounted disk as standard output" \
    "${restore_banner}Can't open -: it is in use (mounted or held by the system)
tulvo: -: it is in use (mounted or held by the system)"$'\n' stderr
  places_mounted_other_ways "$loop"
  expect_file "a restore under a mounted filesystem: the disk unchanged" saved.img disk.img
  # Listing it only reads, and stays allowed.
  run --sectors=2051 "$loop" again.lst
  expect_status "a listing of the mounted disk" 0
  expect_file "a listing of the mounted disk" sb.lst again.lst
  # Unmounted, the same restore goes through.
  umount mnt && places_mounts=()
  run --restore patch.lst "$loop"
  expect_status "a restore into the unmounted disk" 0
  dd if="$loop" bs=512 skip=2050 count=1 status=none | head -c 1 | od -An -tx1 >first_byte
  expect_text "a restore into the unmounted disk: patched" " ff"$'\n' first_byte
}

# expect_in_use CASE NAME [stderr]: the run just made refused NAME as in use, the message on
# standard output (on standard error with "stderr") and the cause on standard error.
expect_in_use() {
  local message="${restore_banner}Can't open $2: it is in use (mounted or held by the system)"
  local cause="tulvo: $2: it is in use (mounted or held by the system)"
  expect_status "a restore into $1" 1
  if [ "${3-}" = stderr ]; then
    expect_text "a restore into $1" "$message"$'\n'"$cause"$'\n' stderr
  else
    expect_text "a restore into $1" "$message"$'\n' stdout
    expect_text "a restore into $1: the cause" "$cause"$'\n' stderr
  fi
}

# The mounted disk of places_mounted_cases reached by names no check of the name alone sees:
# one the system makes for an open file, standard output on the file behind it, that file by a
# name the loop device does not know; and a loop device on a loop device, mounted.
places_mounted_other_ways() {
  local loop=$1
  "$tulvo" --restore patch.lst /dev/fd/3 3<"$loop" </dev/null >stdout 2>stderr
  status=$?
  expect_in_use "the disk as /dev/fd/3" /dev/fd/3
  "$tulvo" --restore patch.lst - </dev/null 1<>disk.img 2>stderr
  status=$?
  expect_in_use "the file behind the disk as standard output" - stderr
  # The loop device's own record of its file holds when the file's name is gone.
  ln disk.img kept.img && rm disk.img
  run --restore patch.lst kept.img
  expect_in_use "the file behind the disk, its first name removed" kept.img
  ln kept.img disk.img
  truncate -s 8M stacked.img
  local lower upper
  lower=$(losetup -f --show stacked.img) && places_loops+=("$lower") &&
    upper=$(losetup -f --show "$lower") && places_loops+=("$upper") &&
    mkfs.ext4 -q "$upper" </dev/null >/dev/null 2>&1 && mkdir -p upper &&
    mount -o ro,noload "$upper" upper && places_mounts+=("$PWD/upper") || {
    fail "places: no mounted loop device on a loop device"
    return
  }
  cp stacked.img stacked.saved
  run --restore patch.lst "$lower"
  expect_in_use "a loop device under a mounted one" "$lower"
  run --restore patch.lst stacked.img
  expect_in_use "the file under two loop devices, the upper mounted" stacked.img
  expect_file "a restore under stacked loop devices: the file unchanged" stacked.saved stacked.img
  umount upper && places_mounts=("${places_mounts[@]:0:${#places_mounts[@]}-1}")
  losetup -d "$upper" && losetup -d "$lower" &&
    places_loops=("${places_loops[@]:0:${#places_loops[@]}-2}")
}

# An image its user may write but not read: what cannot be looked into is not emptied.
places_unreadable_image() {
  if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    skip "places: an image that cannot be read (needs root, setpriv and nobody)"
    return
  fi
  local folder here=$PWD
  folder=$(mktemp -d)
  image_of gpt "$folder/wo.img" && cp "$folder/wo.img" saved.img && cp saved.img "$folder/in.img"
  head -c 600 "$data_dir/random-5000.bin" >"$folder/in.bin"
  chown -R nobody "$folder" && chmod 0200 "$folder/wo.img"
  local arguments
  for arguments in in.bin "--partitions in.img"; do
    # shellcheck disable=SC2086
    (cd "$folder" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- \
      "$tulvo" $arguments wo.img </dev/null >"$here/stdout" 2>"$here/stderr")
    status=$?
    expect_status "$arguments onto an image it cannot read" 1
    expect_text "$arguments onto an image it cannot read" "${banner}Can't open wo.img"$'\n' stdout
    expect_text "$arguments onto an image it cannot read: the cause" \
      "tulvo: wo.img: Permission denied"$'\n' stderr
  done
  expect_file "an image that cannot be read: unchanged" saved.img "$folder/wo.img"
  rm -rf "$folder"
}

places_shared_folders() {
  if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    skip "places: other users' links in a shared folder (needs root, setpriv and nobody)"
    return
  fi
  local shared
  shared=$(mktemp -d)
  chmod 1777 "$shared"
  as_nobody() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- "$@"; }
  head -c 600 "$data_dir/random-5000.bin" >in.bin
  printf 'victim\n' >victim && cp victim saved
  "$tulvo" in.bin s1.lst </dev/null >/dev/null 2>&1
  as_nobody ln -s "$PWD/victim" "$shared/theirs"
  as_nobody ln -s "$PWD/created" "$shared/dangling"
  as_nobody sh -c "printf 'victim\n' >'$shared/planted'"
  as_nobody mkfifo "$shared/fifo"
  ln -s "$shared/theirs" mine
  local link="it is another user's symbolic link in a shared folder"
  local file="it is another user's file in a shared folder"
  local case name refusal
  while IFS='|' read -r case name refusal; do
    name=${name//SHARED/$shared}
    refusal=${refusal//LINK/$link}
    refusal=${refusal//FILE/$file}
    run in.bin "$name"
    expect_kept "a listing to $case" "$refusal" "$name" saved
    run --restore s1.lst "$name"
    expect_kept "a restore to $case" "$refusal" "$name" saved "$restore_banner"
  done <<'CASES'
nobody's link in a sticky folder|SHARED/theirs|LINK
the caller's link to nobody's link|mine|LINK
nobody's file planted there|SHARED/planted|FILE
nobody's link reached through /proc/self/root|/proc/self/rootSHARED/theirs|LINK
nobody's link reached through /proc/self/cwd|/proc/self/cwd/mine|LINK
CASES
  expect_file "nobody's link: its target unchanged" saved victim
  # A FIFO is refused before it is opened, so nothing waits for a reader.
  run in.bin "$shared/fifo"
  expect_status "a listing to nobody's FIFO there" 1
  expect_text "a listing to nobody's FIFO there" "${banner}Can't open $shared/fifo: $file"$'\n' stdout
  run in.bin "$shared/dangling"
  expect_status "a listing to nobody's dangling link" 1
  expect_text "a listing to nobody's dangling link" \
    "${banner}Can't open $shared/dangling: $link"$'\n' stdout
  expect_absent "a listing to nobody's dangling link" created
  # The caller's own links are followed, there and elsewhere, dangling ones too.
  ln -s "$PWD/own.lst" "$shared/own"
  run in.bin "$shared/own"
  expect_status "a listing to the caller's own link there" 0
  expect_listing "a listing to the caller's own link there" in.bin own.lst
  ln -s "$PWD/new.lst" dangling_mine
  run in.bin dangling_mine
  expect_status "a listing to the caller's own dangling link" 0
  expect_listing "a listing to the caller's own dangling link" in.bin new.lst
  rm -rf "$shared"
}
