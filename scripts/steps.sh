# Sourced by the project's commands and scripts: one line per step as it
# starts, the step's whole output in a log file under build/logs/, and the
# end of that file when the step fails.
#   run_step NAME "what the line says" COMMAND...
#       (a step silent for 10 s says that it is still at work)
#   run_counted_step NAME "what the line says" TOTAL PATTERN COMMAND...
#       the same, with a count of the output's lines that match PATTERN (an
#       extended regular expression) shown as "NAME: 41 of 137"; TOTAL 0
#       takes the total from ninja's "[41/137]" lines instead
#   stop_wine_on_exit BUILD_DIR
#       stops the Wine server and services of BUILD_DIR's prefix however the
#       script ends: success, a failed step, Ctrl-C or a kill
steps_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
steps_log_dir="$steps_root/build/logs"

run_step() {
  local name=$1 what=$2
  shift 2
  run_counted_step "$name" "$what" - "" "$@"
}

step_failed() {
  tail -n 40 "$2" >&2
  echo "$1: failed; the whole output is in $2" >&2
}

# On a terminal the count is rewritten in place; in a log or a pipe it is
# printed each time it passes another tenth of the total. A step that shows
# nothing new for 10 s says that it is still at work, so that no step is
# silent for long.
run_counted_step() {
  local name=$1 what=$2 total=$3 pattern=$4
  shift 4
  mkdir -p "$steps_log_dir"
  local log="$steps_log_dir/$name.log"
  echo "$name: $what (output in ${log#"$PWD"/})" >&2
  local tty=0
  [ -t 2 ] && tty=1
  # The command's own status decides, whether or not the caller set pipefail
  # or errexit.
  local -a statuses
  { "$@" 2>&1 | count_lines "$name" "$log" "$total" "$pattern" "$tty"; statuses=("${PIPESTATUS[@]}"); } || true
  [ "${statuses[0]}" -eq 0 ] && [ "${statuses[1]}" -eq 0 ] && return 0
  step_failed "$name" "$log"
  return 1
}

# count_lines NAME LOG TOTAL PATTERN TTY: copies its input to LOG and shows
# the count (TOTAL "-": no count, only the reminder of a step at work).
count_lines() {
  local name=$1 log=$2 total=$3 pattern=$4 tty=$5
  local count=0 of=0 shown=0 largest=0 line pending="" quiet_since=$SECONDS status
  : >"$log"
  while :; do
    if IFS= read -r -t 10 line; then
      line=$pending$line
      pending=""
    else
      status=$?
      if [ "$status" -gt 128 ]; then
        # Ten seconds without a whole line: the part read so far waits for
        # its end.
        pending+=$line
        show_at_work
        continue
      fi
      line=$pending$line
      [ -n "$line" ] || break
      pending=""
      status=eof
    fi
    printf '%s\n' "$line" >>"$log"
    count_line && show_count
    [ "${status:-}" = eof ] && break
  done
  [ "$tty" = 1 ] && [ "$shown" != 0 ] && printf '\n' >&2
  return 0
}

# The helpers of count_lines, which see its variables.
count_line() {
  if [ "$total" = - ]; then
    return 1
  elif [ "$total" = 0 ]; then
    # A build that another build runs inside it prints its own, smaller,
    # "[n/N]" lines: only the largest total counts.
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]] || return 1
    [ "${BASH_REMATCH[2]}" -ge "$largest" ] || return 1
    largest=${BASH_REMATCH[2]}
    count=${BASH_REMATCH[1]}
    of=${BASH_REMATCH[2]}
  else
    [[ $line =~ $pattern ]] || return 1
    count=$((count + 1))
    of=$total
  fi
}
show_count() {
  if [ "$tty" = 1 ]; then
    printf '\r%s: %d of %d\033[K' "$name" "$count" "$of" >&2
    shown=1
    quiet_since=$SECONDS
  elif [ $((count * 10 / of)) -gt $((shown * 10 / of)) ] || [ "$count" -eq "$of" ]; then
    if [ "$count" -gt "$shown" ]; then
      echo "$name: $count of $of" >&2
      quiet_since=$SECONDS
    fi
    shown=$count
  fi
}
show_at_work() {
  [ $((SECONDS - quiet_since)) -ge 10 ] || return 0
  local where=""
  [ "$of" -gt 0 ] && where=" (at $count of $of)"
  if [ "$tty" = 1 ]; then
    printf '\r%s: still at work%s, %d s since the last step\033[K' "$name" "$where" $((SECONDS - quiet_since)) >&2
    shown=1
  else
    echo "$name: still at work$where" >&2
    quiet_since=$SECONDS
  fi
}

stop_wine_on_exit() {
  steps_wine_build=$1
  trap 'bash "$steps_root/scripts/wine-prefix.sh" "$steps_wine_build" stop' EXIT
  # An interrupted script ends through its exit trap, with the shell's usual
  # status for the signal.
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}
