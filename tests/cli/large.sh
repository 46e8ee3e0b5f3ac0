# Sourced by tests/cli_test.sh.

# Past the 16-bit sector number: every header right at 32767/32768 and 65535/65536.
group_large() {
  head -c $((65540 * 512)) /dev/urandom >large
  run large large.lst
  expect_status "65540 sectors" 0
  expect_listing "65540 sectors" large large.lst
  large_restores
  truncate -s $((4 * 1024 * 1024 * 1024 + 300)) sparse
  run sparse /dev/null
  expect_status "sparse file of 4 GiB + 300 bytes" 0
}

# A listing file this large is checked in pieces at once, on as many processors as there are:
# what it restores, and where it is refused, must be what one reading from its start gives.
large_restores() {
  run --restore large.lst large.back
  expect_status "restore 65540 sectors" 0
  expect_file "restore 65540 sectors" large large.back

  # The last page's last dump line (52 lines a page) edited: refused on its line, OUTPUT not made.
  local line=$((52 * 65540))
  cp large.lst bad.lst
  printf zz | dd of=bad.lst bs=1 seek=$(($(head -n $((line - 1)) bad.lst | wc -c) + 8)) \
    conv=notrunc status=none
  run --restore bad.lst bad.back
  expect_status "restore 65540 sectors, the last edited" 1
  expect_text "restore 65540 sectors, the last edited" \
    "${restore_banner}Bad listing bad.lst at line $line: bad hex digit"$'\n' stdout
  expect_absent "restore 65540 sectors, the last edited" bad.back
  rm -f bad.lst

  # Sectors 1-30000 and 40001-65540 listed apart: into an image, the sectors between keep its
  # bytes; into standard output's file, which is not seeked, the gap is refused on the header
  # of sector 40001's page (line 3 of the page after 30000 pages), before a byte is written.
  "$tulvo" --sectors=1-30000 large a.lst </dev/null >/dev/null 2>&1
  "$tulvo" --sectors=40001-65540 large b.lst </dev/null >/dev/null 2>&1
  cat a.lst b.lst >apart.lst
  rm -f a.lst b.lst
  head -c $((65540 * 512)) /dev/zero | tr '\0' 'o' >apart.img
  { head -c $((30000 * 512)) large && head -c $((10000 * 512)) apart.img &&
    tail -c +$((40000 * 512 + 1)) large; } >expected_apart
  run --restore apart.lst apart.img
  expect_status "restore sectors apart" 0
  expect_file "restore sectors apart" expected_apart apart.img
  "$tulvo" --restore apart.lst - </dev/null >apart.out 2>stderr
  status=$?
  expect_status "restore sectors apart into standard output" 1
  expect_text "restore sectors apart into standard output" \
    "${restore_banner}Bad listing apart.lst at line $((52 * 30000 + 3)): sector numbers not consecutive"$'\n' \
    stderr
  expect_text "restore sectors apart into standard output: nothing written" "" apart.out
  rm -f apart.lst apart.img expected_apart apart.out large.back
}
