# Sourced by the CI script and scripts/sanitizers.sh: how long each stage
# takes, so that a run's share of CI's time limit shows in its log.

# Runs COMMAND... and prints "Stage NAME: <m>m<ss>s" (and its exit status if
# it failed); returns the command's status. A shell function given as the
# command runs with errexit off, so it must chain its steps itself.
timed() {
  local name=$1 started=$SECONDS status=0
  shift
  "$@" || status=$?
  print_time "Stage $name" $((SECONDS - started)) "$status"
  return "$status"
}

# Prints "LABEL: <m>m<ss>s" for SECONDS, noting a non-zero STATUS.
print_time() {
  local note=
  (($3)) && note=" (failed: exit $3)"
  printf '%s: %dm%02ds%s\n' "$1" $(($2 / 60)) $(($2 % 60)) "$note"
}
