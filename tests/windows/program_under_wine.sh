#!/usr/bin/env bash
# The real Windows program under Wine, end to end: built with the windows
# preset (libraries from scripts/build-windows-deps.sh, reused when their
# record matches), installed into a folder with Czech letters, then
#  1. --run-task with a non-ASCII task id through a pipe: its exit status and
#     the UTF-8 message that names the id;
#  2. the launcher window on the X display: it appears, its pixels are the
#     kit's window colour (a screenshot is kept), and how long it takes
#     against a bare Qt Widgets window of the same libraries, same run.
#
#   tests/windows/program_under_wine.sh <work folder>
#
# Every check prints "ok" or "FAILED" with what it saw; the exit status is
# the number of failures. Everything started here is stopped on the way out.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?work folder}
mkdir -p "$work"
work=$(cd "$work" && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
prefix=${TARVO_WINDOWS_DEPS:-/opt/tarvo-windows-deps}
failures=0
ok() { echo "program-under-wine: ok: $*"; }
failed() {
  echo "program-under-wine: FAILED: $*"
  failures=$((failures + 1))
}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi

t0=$(date +%s)
bash "$root/scripts/build-windows-deps.sh"
t1=$(date +%s)
(cd "$root" && cmake --preset windows >/dev/null && cmake --build --preset windows)
t2=$(date +%s)
echo "program-under-wine: libraries $((t1 - t0)) s, program build $((t2 - t1)) s"

export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { timeout 20 "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 "$wine" wineboot --init >/dev/null 2>&1
  timeout 60 "$wineserver" -w
fi

# An installation folder with Czech letters, as a technician's may be.
# (The program folder's own name picks the data root's name, so it stays
# "Tarvo Launcher"; the folders above it carry the letters.)
install_root="$work/Instalace Dvořák ěščř/Tarvo Launcher"
rm -rf "$work/Instalace Dvořák ěščř"
mkdir -p "$install_root"
cp -R "$root/build-windows/runtime/." "$install_root/"
exe="$install_root/tarvo-launcher.exe"
data_root="$WINEPREFIX/drive_c/Tarvo Launcher Data"
rm -rf "$data_root"

# --- 1. a task id with Czech letters, through a pipe ----------------------------
task_id="žluťoučký_kůň"
set +e
timeout 120 "$wine" "$exe" --run-task "$task_id" >"$work/task.out" 2>"$work/task.err" </dev/null
status=$?
set -e
expected="❌ Neznámý task_id: $task_id"
if [ $status -eq 3 ] && grep -qF "$expected" "$work/task.err"; then
  ok "--run-task $task_id from $install_root: status 3, the id in UTF-8 on the error stream"
else
  failed "--run-task $task_id: status $status, error stream: $(head -c 400 "$work/task.err" | od -c | head -5)"
fi

# --- 2. the launcher window -------------------------------------------------------
mkdir -p "$data_root/Technik"
echo '{}' >"$data_root/Technik/config.json"
# The kit's window colour of the mode the launcher starts in (dark unless
# the configuration says otherwise).
surface=$(jq -r '.. | objects | select(has("surface")) | .surface' "$root/install/_ours/ui_material3/tokens.json" |
  awk 'NR == 1' | tr 'a-f' 'A-F')

# wait_window <title> <timeout s>: the id of the first visible window whose
# title matches, looked for every 50 ms (xdotool's own wait polls too seldom
# to time a start).
wait_window() {
  local title=$1 limit=$2 id="" deadline=$(( $(date +%s) + $2 ))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.05
  done
  echo "$id"
}

start=$(date +%s%N)
"$wine" "$exe" >"$work/launcher.out" 2>&1 &
launcher_pid=$!
id=$(wait_window "Tarvo" 120)
appeared=$(date +%s%N)
if [ -z "$id" ]; then
  failed "no launcher window within 120 s; output: $(tail -c 600 "$work/launcher.out")"
else
  launcher_ms=$(( (appeared - start) / 1000000 ))
  sleep 2
  title=$(xdotool getwindowname "$id")
  [ "$title" = "Tarvo – Launcher" ] && ok "window title '$title'" || failed "window title '$title'"
  import -window "$id" "$work/launcher_window_wine.png"
  # The most frequent colour of the window is its background.
  # awk reads to the end, so sort never dies of a closed pipe (pipefail).
  top=$(convert "$work/launcher_window_wine.png" -format %c histogram:info:- | sort -rn | awk 'NR == 1' |
    grep -o '#[0-9A-Fa-f]\{6\}' | awk 'NR == 1' | tr 'a-f' 'A-F')
  if [ "$top" = "$surface" ]; then
    ok "window background $top is the kit's surface colour (screenshot $work/launcher_window_wine.png)"
  else
    failed "window background $top, the kit's surface is $surface (screenshot $work/launcher_window_wine.png)"
  fi
  echo "program-under-wine: launcher window after $launcher_ms ms"

  # A task from the item list: the SMS item, then "Spustit". It runs as a
  # child (tarvo-launcher.exe --run-task posilani_sms) and, without a job
  # sheet, ends with its own message; its lines reach the launcher's log
  # under the task's own context.
  log="$data_root/Logs/log.txt"
  xdotool mousemove --window "$id" 187 239 click 1
  sleep 0.5
  xdotool mousemove --window "$id" 448 160 click 1
  deadline=$(( $(date +%s) + 90 ))
  until grep -q "⛔ Proces skončil s kódem: " "$log" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; do sleep 0.2; done
  if grep -q "▶ Spouštím: Poslat SMS zákazníkům" "$log" && grep -q "⛔ Proces skončil s kódem: " "$log" &&
     grep -q "\] \[posilani_sms\] \[" "$log"; then
    ok "the SMS item ran as a child; its lines and its end are in Logs/log.txt"
  else
    failed "the SMS item's run is not in Logs/log.txt: $(tail -c 800 "$log" 2>/dev/null)"
  fi
  sleep 1
  import -window "$id" "$work/launcher_task_run_wine.png"
fi
kill "$launcher_pid" 2>/dev/null || true
stop_wine
wait "$launcher_pid" 2>/dev/null || true

# The floor: a bare Qt Widgets window of the same Qt, started the same way.
bare="$work/bare-qt"
mkdir -p "$bare"
cat >"$bare/bare.cpp" <<'EOF'
#include <QApplication>
#include <QLabel>
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label("Bare Qt window");
  label.setWindowTitle("Bare Qt window");
  label.resize(400, 200);
  label.show();
  return app.exec();
}
EOF
x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -w -mwindows -I"$prefix/include" -I"$prefix/include/QtCore" \
  -I"$prefix/include/QtGui" -I"$prefix/include/QtWidgets" "$bare/bare.cpp" -o "$bare/bare.exe" \
  -L"$prefix/lib" -lQt6Widgets -lQt6Gui -lQt6Core
cp "$install_root"/*.dll "$bare/"
cp -R "$install_root/platforms" "$install_root/styles" "$bare/"
start=$(date +%s%N)
"$wine" "$bare/bare.exe" >/dev/null 2>&1 &
bare_pid=$!
id=$(wait_window "Bare Qt window" 120)
appeared=$(date +%s%N)
kill "$bare_pid" 2>/dev/null || true
stop_wine
wait "$bare_pid" 2>/dev/null || true
if [ -n "$id" ] && [ -n "${launcher_ms:-}" ]; then
  bare_ms=$(( (appeared - start) / 1000000 ))
  awk -v l="$launcher_ms" -v b="$bare_ms" \
    'BEGIN { printf "program-under-wine: window after %d ms, bare Qt window %d ms, ratio %.2f\n", l, b, l / b }'
fi

echo "program-under-wine: $failures failed; for a real Windows machine: a task run from a console window" \
  "(Wine gives a program started from a terminal no Windows console to attach to)"
exit $failures
