# Sourced by tests/cli_test.sh.

group_streaming() {
  :
}
