# Sourced by the set-up and build scripts: one line per step as it starts,
# the step's whole output in a log file under build/logs/, and the end of
# that file when the step fails.
#   run_step NAME "what the line says" COMMAND...
steps_log_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/logs"

run_step() {
  local name=$1 what=$2
  shift 2
  mkdir -p "$steps_log_dir"
  local log="$steps_log_dir/$name.log"
  echo "$name: $what (output in ${log#"$PWD"/})" >&2
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$name: failed; the whole output is in $log" >&2
    return 1
  fi
}
