# Sourced by the tests that drive a program on a virtual X display: a work
# folder, removed at exit after the processes listed in `pids` are stopped;
# `wait_for`; `start_xvfb`. A test with more to end at exit sets `at_exit` to a
# command run before that.

work=$(mktemp -d)
pids=()
at_exit=
cleanup() {
  [ -z "$at_exit" ] || eval "$at_exit" || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until `$@` succeeds, at most 30 s (or $WAIT_SECONDS) however long each
# try takes. `$@` runs anew each time: a count to wait for is read inside it,
# not passed in as a value.
wait_for() {
  local end=$((SECONDS + ${WAIT_SECONDS:-30}))
  while [ $SECONDS -lt $end ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "gave up waiting for: $*"
  return 1
}

# Xvfb (1024 x 768) on the first free display; DISPLAY names it.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  pids+=($!)
  wait_for test -s "$work/display"
  export DISPLAY=":$(head -n 1 "$work/display")"
}
