# Shared steps of the benchmark scripts (sourced): a work folder removed at
# the end, servers stopped at the end, free ports, waiting for an answer,
# the service on a copy of the program folder.

work=$(mktemp -d /tmp/zira-bench-XXXXXX)
pids=()
# Asks each server to stop, and insists after five seconds.
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

require() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
  done
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Polls until the URL answers 200, for at most 3 minutes (a new database is
# created and brought up to date first).
await() {
  for _ in $(seq 360); do
    [[ $(curl -s -o /dev/null -w '%{http_code}' "$1") == 200 ]] && return 0
    sleep 0.5
  done
  echo "$1 does not answer" >&2
  return 1
}

# Starts the program of BUILD_DIR on a copy of its folder (extra arguments go
# to the program, e.g. --demo; zira_ini, if set, goes to the end of its
# zirarivada.ini); sets zira_port, zira_pid, zira_url and zira_home. The copy
# is $work/program unless zira_folder names another folder of $work; a file
# named in zira_database becomes its VAZI.fdb.
start_service() {
  local build=$1
  shift
  [[ -x $build/program/zirarivada ]] || { echo "$build/program/zirarivada is missing" >&2; exit 1; }
  zira_home=$work/${zira_folder:-program}
  cp -r "$build/program" "$zira_home"
  rm -f "$zira_home/VAZI.fdb" "$zira_home/zirarivada.log"
  [[ -z ${zira_database:-} ]] || cp "$zira_database" "$zira_home/VAZI.fdb"
  chmod -R a+rX "$work" # nginx workers may run as an unprivileged user
  zira_port=$(free_port)
  printf '[HTTP-Server]\nPort=%s\nSSL=0\n%s' "$zira_port" "${zira_ini:-}" >"$zira_home/zirarivada.ini"
  ZIRARIVADA_ADMIN_PASSWORD=${ZIRARIVADA_ADMIN_PASSWORD:-Bench-Kennwort-1} \
    "$zira_home/zirarivada" --headless --home "$zira_home" "$@" >"$zira_home.out" 2>&1 &
  zira_pid=$!
  pids+=("$zira_pid")
  zira_url="http://127.0.0.1:$zira_port"
  await "$zira_url/" || { cat "$zira_home.out" >&2; exit 1; }
}

# Stops the service PID as an operator does and waits for it, at most a minute.
stop_service() {
  kill "$1"
  for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  echo "the service $1 did not stop" >&2
  return 1
}
