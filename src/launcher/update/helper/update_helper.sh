#!/bin/sh
# Tarvo Launcher update helper, written by the launcher for one update.
# Everything below is fixed; the launcher puts only the block of values (all
# of them shell literals) in place of the marker line.
LC_ALL=C
export LC_ALL
# @HELPER_VALUES@

stamp() { date '+%Y-%m-%d %H:%M:%S'; }

log_line() {
  printf '[%s] [update_helper] %s\n' "$(stamp)" "$1" >> "$LOG_PATH"
}

# A text as the inside of a JSON string: line breaks and tabs become blanks,
# other control characters go, backslashes and quotes are escaped.
json_text() {
  printf '%s' "$1" | tr '\n\r\t' '   ' | tr -d '\000-\037' | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g'
}

# The versions arrive as ready-made JSON, so that the status file carries
# them unchanged.
write_state() {
  side="$STATE_PATH.tmp.$$"
  {
    printf '\357\273\277{\n'
    printf '  "timestamp": "%s",\n' "$(stamp)"
    printf '  "status": "%s",\n' "$1"
    printf '  "phase": "%s",\n' "$2"
    printf '  "message": "%s",\n' "$(json_text "$3")"
    printf '  "source_version": %s,\n' "$SOURCE_VERSION_JSON"
    printf '  "target_version": %s\n' "$TARGET_VERSION_JSON"
    printf '}\n'
  } > "$side" && mv -f "$side" "$STATE_PATH"
}

fail() {
  log_line "ERROR: $1"
  write_state error failed "$1"
  exit 1
}

# The launcher counts as gone once its process has ended, also while it
# waits as a zombie for its parent.
launcher_alive() {
  kill -0 "$LAUNCHER_PID" 2>/dev/null || return 1
  if [ -r "/proc/$LAUNCHER_PID/stat" ]; then
    state=$(sed -e 's/^.*) //' -e 's/ .*$//' "/proc/$LAUNCHER_PID/stat" 2>/dev/null)
    [ "$state" = Z ] && return 1
  fi
  return 0
}

# Calls the function named first with each of the other arguments.
for_each() {
  each_function=$1
  shift
  for each_item in "$@"; do
    "$each_function" "$each_item"
  done
}

make_folder() {
  if ! reason=$(mkdir -p "$DEST/$1" 2>&1); then
    fail "Nepodarilo se vytvorit slozku '$DEST/$1': $reason"
  fi
}

# Each file lands through a side file and one rename: a running or linked old
# file is replaced, never written into.
copy_file() {
  from="$SOURCE/$1"
  to="$DEST/$1"
  side="$to.tarvo-update.$$"
  n=0
  reason=''
  while [ "$n" -lt "$COPY_ATTEMPTS" ]; do
    n=$((n + 1))
    if [ -d "$to" ] && [ ! -L "$to" ]; then
      reason='cil je slozka'
    elif reason=$({ mkdir -p "$(dirname "$to")" && cp -p "$from" "$side" && mv -f "$side" "$to"; } 2>&1); then
      return 0
    fi
    rm -f "$side"
    if [ "$n" -lt "$COPY_ATTEMPTS" ]; then sleep "$COPY_INTERVAL"; fi
  done
  [ -n "$reason" ] || reason='unknown copy failure'
  fail "Nepodarilo se zkopirovat soubor do '$to': $reason"
}

mkdir -p "$STATE_DIR" || exit 1
write_state running waiting_for_exit "$MSG_WAITING"

attempt=0
released=0
while [ "$attempt" -lt "$WAIT_ATTEMPTS" ]; do
  if ! launcher_alive; then
    released=1
    break
  fi
  attempt=$((attempt + 1))
  sleep "$WAIT_INTERVAL"
done
[ "$released" = 1 ] || fail "$MSG_LOCKED"

log_line "$LOG_COPY_START"
write_state running copying "$MSG_COPYING"
planned_folders for_each make_folder
planned_files for_each copy_file
log_line "$LOG_COPY_DONE"

if [ "$TARGET_CHANNEL" = legacy ] && [ -e "$DATA_ROOT_POINTER" ]; then
  log_line "$LOG_LEGACY"
  rm -f "$DATA_ROOT_POINTER" || fail "Nepodarilo se smazat '$DATA_ROOT_POINTER'."
fi

write_state running restarting "$MSG_RESTARTING"
sleep 0.2
# Success goes down before the start, so that the restarted launcher reads
# it; a start that fails replaces it with the failure.
write_state success completed "$MSG_COMPLETED"
if [ ! -f "$EXE" ] || [ ! -x "$EXE" ] || ! cd "$DEST"; then
  fail "$MSG_START_FAILED"
fi
"$EXE" </dev/null >/dev/null 2>&1 &
log_line "Updated launcher started with PID $!."
exit 0
