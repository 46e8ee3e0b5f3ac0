#!/usr/bin/env bash
# Makes doc/colour-page.png, the README's picture of a coloured page, from a real run: a
# sector of mixed bytes compared with an older copy of itself, listed with --color=always,
# then drawn as a terminal shows it by doc/colour_page.py (Python 3 with PIL, and the DejaVu
# fonts: apt-get install python3-pil fonts-dejavu-core).
#
#   doc/colour-page.sh [TULVO]
#
# TULVO is the program (build/tulvo by default).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tulvo=$(realpath "${1:-build/tulvo}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 128 bytes: a boot-sector-like start, text, white space, control bytes, zeros, high bytes.
{
  printf '\xeb\x3c\x90MSDOS5.0\x00\x02\x08\x20\x00'
  printf 'Hello, world!\r\n\t\x01\x02\x1b\x7f'
  head -c 24 /dev/zero
  printf '\x80\x81\xfe\xff\xc3\xa9t\xc3\xa9 caf\xc3\xa9'
  printf 'A line of text, then the end.\n'
  printf '\x00\x00\x55\xaa'
} | head -c 128 >new.bin
cp new.bin old.bin
printf 'J' | dd of=old.bin bs=1 seek=25 conv=notrunc status=none
printf '\x00\x00\x00\x00' | dd of=old.bin bs=1 seek=96 conv=notrunc status=none
"$tulvo" -q --color=always --compare=old.bin new.bin page.txt </dev/null >/dev/null || true
# Debian's own Python, where python3-pil installs (PYTHON names another).
"${PYTHON:-/usr/bin/python3}" "$here/colour_page.py" page.txt "$here/colour-page.png"
echo "wrote $here/colour-page.png"
