# Sourced by tests/cli_test.sh.

# Past the 16-bit sector number: every header right at 32767/32768 and 65535/65536.
group_large() {
  head -c $((65540 * 512)) /dev/urandom >large
  run large large.lst
  expect_status "65540 sectors" 0
  expect_listing "65540 sectors" large large.lst
  truncate -s $((4 * 1024 * 1024 * 1024 + 300)) sparse
  run sparse /dev/null
  expect_status "sparse file of 4 GiB + 300 bytes" 0
}
