#!/usr/bin/env bash
# The real Windows program under Wine, end to end: built with the windows
# preset (libraries from scripts/build-windows-deps.sh, reused when their
# record matches), installed into a folder with Czech letters, then
#  1. --run-task with a non-ASCII task id through a pipe: its exit status and
#     the UTF-8 message that names the id;
#  2. the launcher window on the X display: it appears, its pixels are the
#     kit's window colour (a screenshot is kept), and an item started from the
#     list runs as a child whose lines reach Logs/log.txt;
#  3. an httpSMS key typed into "Služby" and saved: stored sealed by the
#     system's data protection, never in the clear; the SMS item started from
#     the list opens it and, with the answer typed into the launcher, sends
#     against a loopback httpSMS (and Google for the job sheet) over HTTPS with
#     the test authority; run again from a console it sends nothing twice;
#  4. the copy task to a share folder on a drive letter with Czech names:
#     numbered, verified copies, the archive, the resume record of a file
#     whose archive move failed and the next run that finishes it; then the
#     copy item started from the launcher's list and stopped with "Stop": the
#     task takes the request, finishes the file in hand, keeps its record and
#     ends by itself with status 0 before the kill is due;
#  5. the update check against the reference update server: the newer Windows
#     package found, downloaded, its digest and signature checked (a package
#     signed by another key refused), up to the start of the update helper,
#     where a recorder stands in for PowerShell;
#  6. the launcher's start against a bare Qt Widgets window of the same
#     libraries: interleaved samples with Wine's server running, the median
#     ratio printed.
#
#   tests/windows/program_under_wine.sh <work folder> [<Linux build folder>]
#
# The Linux build folder (default: the work folder's parent) holds the test
# services (tests/bin/tarvo-wine-services, the update server) and the test
# authority. Every check prints "ok" or "FAILED" with what it saw; the exit
# status is the number of failures. Everything started here is stopped on the
# way out.
set -euo pipefail
# A command that ends the run early is named on the way out: such an end is
# never a silent status. (Recorded only: a trap that printed would also print
# into the command substitutions the checks compare.)
last_failed=""
trap 'last_failed="line $LINENO: $BASH_COMMAND (status $?)"' ERR
finished=no
report_early_end() {
  if [ "$1" -ne 0 ] && [ "$finished" != yes ]; then
    echo "program-under-wine: FAILED: the run stopped early, at ${last_failed:-a command that did not say which}"
  fi
}
trap 'report_early_end $?' EXIT
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?work folder}
mkdir -p "$work"
work=$(cd "$work" && pwd)
build=$(cd "${2:-$work/..}" && pwd)
services_program="$build/tests/bin/tarvo-wine-services"
update_server="$build/tools/update_server/tarvo-update-server"
certs="$build/tests/support/fake_services/certs"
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
# expect <what> <seen> <expected>
expect() {
  if [ "$2" = "$3" ]; then ok "$1"; else failed "$1: saw '$2', expected '$3'"; fi
}
# expect_text <what> <file> <text>: the text is in the file.
expect_text() {
  if grep -qF -- "$3" "$2" 2>/dev/null; then
    ok "$1"
  else
    failed "$1: '$3' is not in $2: $(tail -c 600 "$2" 2>/dev/null)"
  fi
}
# expect_no_text <what> <text> <file>...: the text is in none of the files.
expect_no_text() {
  local what=$1 text=$2 file
  shift 2
  for file in "$@"; do
    if grep -qF -- "$text" "$file" 2>/dev/null; then
      failed "$what: found in $file"
      return
    fi
  done
  ok "$what"
}
# The Windows name of a path under Wine's drive Z: (the whole file system).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
sha256() { sha256sum "$1" | awk '{ print $1 }'; }
# wait_for_file <file> <timeout s>: true once it exists.
wait_for_file() {
  local deadline=$(($(date +%s) + $2))
  until [ -e "$1" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# wait_for_text <file> <text> <timeout s>: true once the text is in the file.
wait_for_text() {
  local deadline=$(($(date +%s) + $3))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

for needed in "$services_program" "$update_server" "$certs/test-ca.pem"; do
  if [ ! -e "$needed" ]; then
    failed "$needed is missing: build the Linux side first (cmake --build --preset ci)"
    exit 1
  fi
done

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
# The host's fonts as Wine sees them through fontconfig, less the bitmap-only
# colour emoji font: no Windows has such a font, and with it Qt's GDI font
# engine reads the outline metrics Wine does not give for it (an unchecked
# GetOutlineTextMetricsW, uninitialised memory): the launcher's first log
# line with an emoji then crashed its start now and then.
fonts="$work/wine-fonts"
rm -rf "$fonts"
mkdir -p "$fonts/files"
fc-list --format '%{file}\n' | sort -u | grep -v 'NotoColorEmoji' | while read -r font; do
  ln -sf "$font" "$fonts/files/$(printf '%s' "$font" | sha256sum | cut -c1-12)-$(basename "$font")"
done
cat >"$fonts/fonts.conf" <<XML
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$fonts/files</dir>
  <cachedir>$fonts/cache</cachedir>
</fontconfig>
XML
export FONTCONFIG_FILE="$fonts/fonts.conf"

stop_wine() { timeout 20 "$wineserver" -k 2>/dev/null || true; }
# end_program <pid>: a Windows program of this run, asked to end, then made to.
end_program() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# run_task <name> <standard input file> <task id>: the task run as a child of
# this script, its streams in <name>.out and <name>.err; its exit status in
# $status. Once under Wine 8 a task ended before it ran at all (status 1,
# not a byte of output); every end of the program says something, so such a
# start is made once more.
run_task() {
  local attempt
  for attempt in 1 2; do
    set +e
    timeout 120 "$wine" "$exe" --run-task "$3" <"$2" >"$work/$1.out" 2>"$work/$1.err"
    status=$?
    set -e
    if [ "$status" -eq 0 ] || [ -s "$work/$1.out" ] || [ -s "$work/$1.err" ]; then
      return 0
    fi
    echo "program-under-wine: Wine ended '$3' before it ran (status $status, no output; attempt $attempt)"
  done
}
services_in=""
update_server_pid=""
cleanup() {
  local status=$?
  stop_wine
  # The test services end when their input ends.
  [ -z "$services_in" ] || exec {services_in}>&-
  [ -z "$update_server_pid" ] || kill "$update_server_pid" 2>/dev/null || true
  report_early_end "$status"
}
trap cleanup EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 "$wine" wineboot --init >/dev/null 2>&1
  timeout 60 "$wineserver" -w
fi
# A program that crashes leaves its backtrace in C:\crash-backtrace.txt and
# ends, instead of waiting in Wine's crash dialog.
crash_file="$WINEPREFIX/drive_c/crash-backtrace.txt"
if ! grep -q '"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" ||
  ! grep -qF 'crash-backtrace.txt' "$WINEPREFIX/system.reg"; then
  timeout 60 "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  timeout 60 "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
    /d 'C:\windows\system32\cmd.exe /c C:\windows\system32\winedbg.exe --auto %ld %ld >C:\crash-backtrace.txt 2>&1' \
    /f >/dev/null 2>&1
fi
rm -f "$crash_file"
# One Wine server for the whole run, so that no program starts while an idle
# server is ending (once a task ended at once with status 1 and no output,
# two seconds after the run before it: likely that race; not reproduced).
# A server the set-up above started may still be lingering, and a second one
# for the same prefix refuses to start (status 2): it is waited out first.
timeout 60 "$wineserver" -w || true
"$wineserver" -p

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
run_task task /dev/null "$task_id"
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
  timeout 30 import -window "$id" "$work/launcher_window_wine.png" || true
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
  timeout 30 import -window "$id" "$work/launcher_task_run_wine.png" || true
fi
end_program "$launcher_pid"

# Everything below reaches its services over HTTPS on 127.0.0.1, trusting the
# test authority only: the program's bundle variable, as a Windows path.
export SSL_CERT_FILE
SSL_CERT_FILE=$(windows_path "$certs/test-ca.pem")
log="$data_root/Logs/log.txt"
config="$data_root/Technik/config.json"
fresh_data_root() {
  rm -rf "$data_root"
  mkdir -p "$data_root/Technik"
}

# start_services <folder> <job sheet file> <httpSMS key>: Google and httpSMS
# on one loopback server (services_url); they end when their input closes.
start_services() {
  rm -rf "$1"
  exec {services_in}> >(exec "$services_program" --dir "$1" --sheet "$2" --api-key "$3" >"$1.log" 2>&1)
  if ! wait_for_file "$1/services.json" 30; then
    failed "the test services did not start: $(cat "$1.log" 2>/dev/null)"
    return 1
  fi
  services_url=$(jq -r .base_url "$1/services.json")
  export TARVO_LAUNCHER_SHEETS_API_URL=$services_url
}
# stop_services <folder>: their record of requests is then in the folder.
stop_services() {
  exec {services_in}>&-
  services_in=""
  wait_for_file "$1/requests.json" 30 || failed "the test services wrote no record of their requests"
}

# A job sheet of one customer with Czech letters (B1 is the job date).
sheet="$work/job_sheet.json"
cat >"$sheet" <<'JSON'
{"id": "sheet-wine", "worksheets": [{"title": "Tarvo", "rows": [
  ["#", "9.10.2025", "Čas", "Jméno", "Adresa", "Telefon", "Poznámka"],
  ["1", "9. Dvořák", "8:00-10:00", "Dvořák, Žofie", "Náměstí Míru 12, Kroměříž", "+420 123 456 789", ""]]}]}
JSON

# --- 3. a secret saved through "Služby", opened by the SMS task ---------------
# The dialog is driven on the display as the technician does it: "Služby" in
# the status bar, a click into the key field, typing, "Uložit služby". The
# points are where the 1200x750 launcher window and the 620x427 dialog have
# them (see the screenshots); a miss shows as a key that never arrives.
api_key="hsms-Wine-Klic-4d2b9e71"
sms_services="$work/sms-services"
start_services "$sms_services" "$sheet" "$api_key"
fresh_data_root
cp "$sms_services/google_api_key.json" "$data_root/Technik/"
jq -n --arg url "$services_url" '{spreadsheet_id: "sheet-wine", httpsms_api_url: $url,
  sms_from_number: "+420 777 000 111", technik_jmeno: "Tomáš Technik"}' >"$config"
"$wine" "$exe" >"$work/services_launcher.out" 2>&1 &
launcher_pid=$!
id=$(wait_window "Tarvo – Launcher" 120)
dialog=""
if [ -n "$id" ] && wait_for_text "$log" "🚀 Launcher start" 30; then
  sleep 1
  xdotool mousemove --window "$id" 1136 718 click 1
  dialog=$(wait_window "Nastavení služeb technika" 30)
fi
if [ -z "$dialog" ]; then
  failed "the services dialog did not open; output: $(tail -c 600 "$work/services_launcher.out")"
  [ -z "$id" ] || timeout 30 import -window "$id" "$work/services_missing_wine.png" || true
else
  xdotool mousemove --window "$dialog" 380 190 click 1
  sleep 0.3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$api_key"
  sleep 0.3
  timeout 30 import -window "$dialog" "$work/services_dialog_wine.png" || true
  xdotool mousemove --window "$dialog" 548 390 click 1
  saved=$(wait_window "^Nastavení služeb$" 30)
  if [ -n "$saved" ]; then
    timeout 30 import -window "$saved" "$work/services_saved_wine.png" || true
    eval "$(xdotool getwindowgeometry --shell "$saved")"
    xdotool mousemove --window "$saved" $((WIDTH - 35)) $((HEIGHT - 32)) click 1
    ok "the services dialog saved and said so (screenshots $work/services_*_wine.png)"
  else
    failed "no message after \"Uložit služby\"; output: $(tail -c 600 "$work/services_launcher.out")"
  fi
  # The SMS item from the list, run as a child (--run-task posilani_sms), and
  # the technician's "a" typed into the launcher's input line for its question.
  sleep 0.5
  xdotool mousemove --window "$id" 187 228 click 1
  sleep 0.5
  xdotool mousemove --window "$id" 448 160 click 1
  if wait_for_text "$log" "❓ Odeslat tuto SMS? (a/n)" 60; then
    xdotool mousemove --window "$id" 728 637 click 1
    sleep 0.3
    xdotool type --delay 30 "a"
    xdotool key Return
    wait_for_text "$log" "Hotovo. Odesláno: " 60 || true
  fi
  timeout 30 import -window "$id" "$work/sms_from_launcher_wine.png" || true
fi
end_program "$launcher_pid"

stored=$(jq -r '.httpsms_api_key // ""' "$config" 2>/dev/null || true)
sealed_prefix="tarvo-secret:1:dpapi:"
if [[ $stored == "$sealed_prefix"* ]]; then
  blob=$(printf '%s' "${stored#"$sealed_prefix"}" | base64 -d 2>/dev/null | od -An -tx1 -v | tr -d ' \n')
  key_hex=$(printf '%s' "$api_key" | od -An -tx1 -v | tr -d ' \n')
  # A DPAPI blob starts with its version (1) and its provider: Windows' own
  # provider GUID, or the marker Wine's crypt32 writes in its place.
  case ${blob:0:40} in
    01000000d08c9ddf0115d1118c7a00c04fc297eb) sealer="Windows' DPAPI" ;;
    0100000057696e652043727970743332206f6b00) sealer="Wine's DPAPI (crypt32)" ;;
    *) sealer="" ;;
  esac
  if [ -n "$sealer" ] && [[ $blob != *"$key_hex"* ]]; then
    ok "the key is stored as a DPAPI blob of ${#blob} hex digits written by $sealer, without its clear text"
  else
    failed "the stored key is no DPAPI blob without the clear text: ${blob:0:80}…"
  fi
else
  failed "the key is not stored sealed by the Windows scheme: '${stored:0:60}'"
fi
expect_no_text "the clear key is nowhere in config.json or the log" "$api_key" "$config" "$log"
expect "the other settings kept, the four switches written" \
  "$(jq -c '[.spreadsheet_id, .sms_from_number, .technik_jmeno, .httpsms_api_url == $url, .automation]' \
    --arg url "$services_url" "$config" 2>/dev/null)" \
  '["sheet-wine","+420 777 000 111","Tomáš Technik",true,{"save_to_contacts":true,"save_to_calendar":true,"send_sms":true,"contacts_archive_days":90}]'
expect_text "the save is in the log" "$log" \
  "⚙️ Uloženo nastavení služeb: kontakty=ano, kalendar=ano, sms=ano, archivace=90 dni"

expect_text "the SMS item ran from the list as --run-task posilani_sms" "$log" "'--run-task', 'posilani_sms']"
expect_text "the answer typed into the launcher reached the task, which sent" "$log" \
  "[posilani_sms] [STEP] Hotovo. Odesláno: 1, přeskočeno: 0"
# The same task run again from a console: the history of the service now has
# the message, so it is not sent twice.
printf 'a\n' >"$work/sms_answers.txt"
run_task sms "$work/sms_answers.txt" posilani_sms
stop_services "$sms_services"
expect "the second SMS run's exit status" "$status" 0
expect_text "the second SMS run sends nothing" "$work/sms.out" "Hotovo. Odesláno: 0, přeskočeno: 1"
# The request id: SHA-1 of the identity with the texts case-folded (for these
# letters that is lower case).
lower() { LC_ALL=C.UTF-8 bash -c 'printf %s "${1,,}"' _ "$1"; }
identity="phone=+420123456789|date=9.10.2025|time=8:00-10:00|name=$(lower "Žofie Dvořák")"
identity+="|address=$(lower "Náměstí Míru 12, Kroměříž")|template=sms.txt|socket="
request_id=$(printf '%s' "$identity" | sha1sum | cut -c1-32)
sends="$sms_services/sends.json"
requests="$sms_services/requests.json"
expect "the fake httpSMS accepted one send with the documented body" \
  "$(jq -c '[length, (.[0] | keys_unsorted), .[0].from, .[0].to, .[0].request_id]' "$sends" 2>/dev/null)" \
  "[1,[\"from\",\"to\",\"content\",\"request_id\"],\"+420 777 000 111\",\"+420 123 456 789\",\"$request_id\"]"
expect "the message text, in UTF-8 from the shipped template" \
  "$(jq -r '.[0].content | [startswith("Dobrý den,\n"),
      contains("dne 9.10.2025 k Vám přijedu instalovat internet na adrese Náměstí Míru 12, Kroměříž v orientačním čase 8:00-10:00."),
      endswith("S pozdravem\nTomáš Technik, Linkora technik")] | all' "$sends" 2>/dev/null)" true
expect "the send carried the opened key and JSON headers" \
  "$(jq -c '[.[] | select(.method == "POST" and .path == "/v1/messages/send")
      | [.headers["x-api-key"], .headers["accept"], .headers["content-type"]]]' "$requests" 2>/dev/null)" \
  "[[\"$api_key\",\"application/json\",\"application/json\"]]"
history_request="[\"$api_key\",[[\"skip\",\"0\"],[\"owner\",\"+420777000111\"],[\"contact\",\"+420123456789\"],[\"limit\",\"100\"]]]"
expect "each run asked the history first, with the key" \
  "$(jq -c '[.[] | select(.path == "/v1/messages") | [.headers["x-api-key"], .query]]' "$requests" 2>/dev/null)" \
  "[$history_request,$history_request]"
expect_text "the send is in Logs/log.txt" "$log" \
  "✅ SMS_SENT request_id=$request_id to=+420 123 456 789 name=Žofie Dvořák template=sms.txt socket_confirmed=False socket=''"
expect_text "the second run's skip is in Logs/log.txt" "$log" \
  "⏭️ SMS_SKIP request_id=$request_id to=+420 123 456 789 name=Žofie Dvořák reason=duplicate_api api_status=pending"
expect_no_text "the clear key is in no output of the task and not in the log" "$api_key" \
  "$work/sms.out" "$work/sms.err" "$log"

# --- 4. the copy task to a share on a drive letter, Czech names ---------------
# S: is a folder of the test (a mapped drive as Wine has it). Client folders of
# the job day (9.) and the day before (8.); one file's archive place is taken
# by a folder, so its move fails after its copy; another's holds an old file
# of the same name, which the move replaces.
copy_services="$work/copy-services"
start_services "$copy_services" "$sheet" "unused"
fresh_data_root
cp "$copy_services/google_api_key.json" "$data_root/Technik/"
share="$work/Sdílený server"
rm -rf "$share"
mkdir -p "$share/Technik Dvořák"
ln -sfn "$share" "$WINEPREFIX/dosdevices/s:"
jq -n '{spreadsheet_id: "sheet-wine", server_path: "S:\\Technik Dvořák", klienti_path: ""}' >"$config"
klienti="$data_root/Klienti"
first="9. Dvořák Šťastný"
second="08.Řehoř Ťoupalík"
mkdir -p "$klienti/$first" "$klienti/$second"
originals="$work/copy-originals"
rm -rf "$originals"
mkdir -p "$originals"
printf '%%PDF-1.4\n%% Smlouva podepsaná zákazníkem\n' >"$originals/Smlouva podepsaná.pdf"
printf 'Zásuvka za skříní, klíč u sousedky.\n' >"$originals/poznámka technika.txt"
convert -size 40x30 xc:'#2050c0' "$originals/P@W_měření.png"
convert -size 64x48 xc:'#c03020' -quality 90 "$originals/plain.jpg"
# The photo with an EXIF block that says "turn 90° clockwise" (orientation 6),
# put after the JFIF header.
{
  head -c 20 "$originals/plain.jpg"
  printf '\xff\xe1\x00\x22Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00'
  tail -c +21 "$originals/plain.jpg"
} >"$originals/IMG_20251009_143012_HDR.jpg"
for name in "Smlouva podepsaná.pdf" "poznámka technika.txt" "P@W_měření.png" "IMG_20251009_143012_HDR.jpg"; do
  cp "$originals/$name" "$klienti/$first/"
done
cp "$originals/plain.jpg" "$klienti/$first/Screenshot_20251009-120000_Mapy.jpg"
cp "$originals/plain.jpg" "$klienti/$second/Fotka přípojky.jpg"
# The documents keep a time of their own, which their copies must carry.
touch -d @1760020200 "$klienti/$first/Smlouva podepsaná.pdf" "$klienti/$first/poznámka technika.txt"
archive="$klienti/2025-10 Říjen"
mkdir -p "$archive/$first/poznámka technika.txt" "$archive/$second"
echo "starý soubor" >"$archive/$second/Fotka přípojky.jpg"

run_task copy1 /dev/null kopirovat_data_na_server
expect "the first copy run's exit status" "$status" 0
month="$share/Technik Dvořák/2025-10 Říjen"
day9="$month/9.10.2025/$first"
on_share() { (cd "$month" 2>/dev/null && find . -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' '|'); }
expected_share=$(printf '%s\n' "8.10.2025/$second/$second (1).jpg" "9.10.2025/$first/$first (1).pdf" \
  "9.10.2025/$first/$first (2).png" "9.10.2025/$first/$first (3).jpg" "9.10.2025/$first/$first (4).jpg" \
  "9.10.2025/$first/$first (5).txt" | LC_ALL=C sort | tr '\n' '|')
expect "the share holds the numbered copies (PDF, P@W, images by the time in their names, the rest)" \
  "$(on_share)" "$expected_share"
same() { cmp -s "$1" "$2" && echo same || echo differs; }
expect "the documents arrived byte for byte" \
  "$(same "$day9/$first (1).pdf" "$originals/Smlouva podepsaná.pdf") $(same "$day9/$first (5).txt" "$originals/poznámka technika.txt")" \
  "same same"
expect "the documents' copies carry their time" \
  "$(stat -c %Y "$day9/$first (1).pdf" "$day9/$first (5).txt" 2>/dev/null | tr '\n' ' ')" "1760020200 1760020200 "
expect "each image's copy is the archived original, cleaned before its copy" \
  "$(same "$day9/$first (2).png" "$archive/$first/P@W_měření.png") $(same "$day9/$first (3).jpg" \
    "$archive/$first/Screenshot_20251009-120000_Mapy.jpg") $(same "$day9/$first (4).jpg" \
    "$archive/$first/IMG_20251009_143012_HDR.jpg") $(same "$month/8.10.2025/$second/$second (1).jpg" \
    "$archive/$second/Fotka přípojky.jpg")" "same same same same"
expect "the photo's EXIF block is gone and the photo stands upright (64x48 turned to 48x64)" \
  "$(grep -c 'Exif' "$originals/IMG_20251009_143012_HDR.jpg") $(grep -c 'Exif' "$day9/$first (4).jpg")
$(identify -format '%wx%h' "$day9/$first (4).jpg" 2>/dev/null)" "1 0
48x64"
state="$klienti/$first/.launcher_copy_state.json"
expect "the resume record of the copied, unarchived file" \
  "$(jq -c '[keys, ."poznámka technika.txt"]' "$state" 2>/dev/null)" \
  "[[\"poznámka technika.txt\"],{\"dest_name\":\"$first (5).txt\",\"used_n\":5,\"size\":$(stat -c %s "$originals/poznámka technika.txt"),\"mtime_ns\":1760020200000000000}]"
expect "the sources left: only the unarchived file and the record; the second folder removed" \
  "$(ls -A "$klienti/$first" | LC_ALL=C sort | tr '\n' '|') $([ -e "$klienti/$second" ] && echo kept || echo removed)" \
  ".launcher_copy_state.json|poznámka technika.txt| removed"
expect "the archive: four originals of the first folder, the old file of the second replaced" \
  "$(find "$archive/$first" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort | tr '\n' '|') $(grep -c 'starý' "$archive/$second/Fotka přípojky.jpg")" \
  "IMG_20251009_143012_HDR.jpg|P@W_měření.png|Screenshot_20251009-120000_Mapy.jpg|Smlouva podepsaná.pdf| 0"
for line in "📦 START: $first" "⚠️ ARCHIVE FAIL: $first / poznámka technika.txt -> " \
  "   ↳ Souhrn: zkopírováno 5/5 | archivováno 4/5 | chyby: 1" \
  "⚠️ SLOŽKA NEDOKONČENA: $first | zbývá souborů ve zdroji: 1" \
  "   ↳ Souhrn: zkopírováno 1/1 | archivováno 1/1 | chyby: 0" \
  "🧹 Smazána prázdná složka: C:\\Tarvo Launcher Data\\Klienti\\$second" "✅ Kopírování a archivace dokončena."; do
  expect_text "first run, log: $line" "$log" "$line"
done

# The next run, with the archive place free: the copy is there, so only the
# archive move is left.
rmdir "$archive/$first/poznámka technika.txt"
first_log_size=$(stat -c %s "$log")
run_task copy2 /dev/null kopirovat_data_na_server
stop_services "$copy_services"
tail -c +$((first_log_size + 1)) "$log" >"$work/copy2.log"
expect "the second copy run's exit status" "$status" 0
expect "the share unchanged: no second copy" "$(on_share)" "$expected_share"
expect "the file archived, its record and the emptied folder gone" \
  "$(same "$archive/$first/poznámka technika.txt" "$originals/poznámka technika.txt") $([ -e "$klienti/$first" ] && echo kept || echo removed)" \
  "same removed"
for line in "ℹ️ COPY SKIP: $first / poznámka technika.txt už je na serveru jako $first (5).txt – pokračuji archivací originálu" \
  "   ↳ Souhrn: zkopírováno 0/1 | archivováno 1/1 | chyby: 0" "✅ Kopírování a archivace dokončena."; do
  expect_text "second run, log: $line" "$work/copy2.log" "$line"
done

# --- 4b. Stop pressed while the copy task runs from the launcher ---------------
# The copy item started from the list, then "Stop": the launcher sends its stop
# request (the task's stop event on Windows) and the task takes it as on
# Linux: it finishes the file in hand, keeps its resume record, says so and
# ends by itself with status 0 before the launcher's kill is due. The folder's
# PDF goes first and its archive place is taken, so a record stays for it.
stop_services_dir="$work/stop-services"
start_services "$stop_services_dir" "$sheet" "unused"
fresh_data_root
cp "$stop_services_dir/google_api_key.json" "$data_root/Technik/"
rm -rf "$share/Technik Dvořák"
mkdir -p "$share/Technik Dvořák"
jq -n '{spreadsheet_id: "sheet-wine", server_path: "S:\\Technik Dvořák", klienti_path: ""}' >"$config"
klienti="$data_root/Klienti"
archive="$klienti/2025-10 Říjen"
stopped="9. Zastavená Čermáková"
stop_files=600
mkdir -p "$klienti/$stopped" "$archive/$stopped/Smlouva zablokovaná.pdf"
printf '%%PDF-1.4\n%% Smlouva\n' >"$klienti/$stopped/Smlouva zablokovaná.pdf"
for i in $(seq 1000 $((1000 + stop_files - 1))); do printf 'řádek %s\n' "$i" >"$klienti/$stopped/záznam $i.txt"; done
# The services' input stays this script's alone: their end is when it closes.
"$wine" "$exe" {services_in}>&- >"$work/stop_launcher.out" 2>&1 &
launcher_pid=$!
id=$(wait_window "Tarvo – Launcher" 120)
if [ -n "$id" ] && wait_for_text "$log" "🚀 Launcher start" 30; then
  sleep 1
  xdotool mousemove --window "$id" 187 274 click 1
  sleep 0.5
  xdotool mousemove --window "$id" 448 160 click 1
fi
if [ -n "$id" ] && wait_for_text "$log" "📦 START: $stopped" 90; then
  # A few files in, so that the stop meets a file in hand.
  wait_for_file "$share/Technik Dvořák/2025-10 Říjen/9.10.2025/$stopped/$stopped (3).txt" 60 || true
  xdotool mousemove --window "$id" 192 590 click 1
  wait_for_text "$log" "⏹ Zastaveno uživatelem." 60 || true
  sleep 1
  timeout 30 import -window "$id" "$work/copy_stopped_wine.png" || true
else
  failed "the copy item did not start from the list: $(tail -c 800 "$log" 2>/dev/null)"
fi
end_program "$launcher_pid"
stop_services "$stop_services_dir"
stop_log="$work/stop.log"
cp "$log" "$stop_log" 2>/dev/null || : >"$stop_log"
for line in "[launcher_app] [WARN] 🛑 Posílám terminate()…" \
  "[kopirovat_data_na_server] [WARN] ⚠️ STOP: přišel požadavek na ukončení (dokončím aktuální krok a končím)…" \
  "⚠️ STOP: ukončuji zpracování této složky na žádost uživatele…" "⚠️ SLOŽKA NEDOKONČENA: $stopped | zbývá souborů ve zdroji: " \
  "⚠️ Kopírování bylo přerušeno uživatelem." "[launcher_app] [STEP] [SYS] ⛔ Proces skončil s kódem: 0" \
  "[launcher_app] [WARN] ⏹ Zastaveno uživatelem."; do
  expect_text "stop, log: $line" "$stop_log" "$line"
done
expect_no_text "stop: the task ended before the kill was due" "Nezastavil se, dávám kill()" "$stop_log"
expect_no_text "stop: the copy did not run to its end first" "✅ Kopírování a archivace dokončena." "$stop_log"
dest="$share/Technik Dvořák/2025-10 Říjen/9.10.2025/$stopped"
copied=$(find "$dest" -name '*.txt' 2>/dev/null | wc -l)
archived=$(find "$archive/$stopped" -maxdepth 1 -name '*.txt' | wc -l)
left=$(find "$klienti/$stopped" -maxdepth 1 -name '*.txt' | wc -l)
if [ "$copied" -ge 1 ] && [ "$copied" -lt "$stop_files" ] && [ "$archived" -eq "$copied" ] &&
  [ $((copied + left)) -eq "$stop_files" ]; then
  ok "stop: $copied of $stop_files files copied, each copy's original archived (the file in hand finished), $left left in the source"
else
  failed "stop: copied $copied, archived $archived, left $left of $stop_files"
fi
expect "stop: the PDF copied first, its original kept" \
  "$([ -f "$dest/$stopped (1).pdf" ] && echo copied) $([ -f "$klienti/$stopped/Smlouva zablokovaná.pdf" ] && echo kept)" \
  "copied kept"
expect "stop: the resume record holds the copied, unarchived PDF" \
  "$(jq -c '[keys, ."Smlouva zablokovaná.pdf".dest_name, ."Smlouva zablokovaná.pdf".used_n]' \
    "$klienti/$stopped/.launcher_copy_state.json" 2>/dev/null)" \
  "[[\"Smlouva zablokovaná.pdf\"],\"$stopped (1).pdf\",1]"

# --- 5. the update check, up to the helper ---------------------------------------
# A Windows release v9.9.9 made by scripts/release.sh and signed with a key of
# this run; the installation (v0.1.0) trusts that key. Wine's powershell.exe
# is a stub that runs no script, so a recorder takes its place in this
# prefix: it notes how it was started and keeps the script.
update="$work/update"
rm -rf "$update"
mkdir -p "$update/keys" "$update/releases"
openssl genpkey -algorithm ed25519 -out "$update/keys/release.pem" 2>/dev/null
openssl pkey -in "$update/keys/release.pem" -pubout -out "$update/keys/public.pem"
openssl genpkey -algorithm ed25519 -out "$update/keys/stranger.pem" 2>/dev/null
printf 'v9.9.9\n' >"$update/version.txt"
if ! bash "$root/scripts/release.sh" --windows --from-build "$root/build-windows" \
  --version-file "$update/version.txt" --sign-key "$update/keys/release.pem" --public-key "$update/keys/public.pem" \
  --out "$update/releases" >"$update/release.out" 2>&1; then
  failed "release.sh --windows: $(tail -c 600 "$update/release.out")"
  finished=yes
exit $failures
fi
package="$update/releases/tarvo-launcher-v9.9.9-windows-x86_64.zip"
record="$package.release.json"
cp "$record" "$update/record.json"
printf 'v0.1.0\n' >"$install_root/version.txt"
cp "$update/keys/public.pem" "$install_root/_ours/Config/update_public_key.pem"
installed_exe=$(sha256 "$exe")
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -municode -static "$root/tests/windows/helper_stand_in.cpp" \
  -o "$update/powershell.exe"
cp "$update/powershell.exe" "$WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
helper_record="$update/helper-record"
export TARVO_WINE_HELPER_RECORD
TARVO_WINE_HELPER_RECORD=$(windows_path "$helper_record")

"$update_server" --releases "$update/releases" --cert "$certs/server.pem" --key "$certs/server-key.pem" --port 0 \
  --port-file "$update/port" --log "$update/server.log" &
update_server_pid=$!
wait_for_file "$update/port" 30 && sleep 0.1
fresh_data_root
jq -n --arg url "https://127.0.0.1:$(cat "$update/port" 2>/dev/null)/updates/api/check-update" \
  '{update_api_url: $url}' >"$config"

# First the same package signed by a stranger's key: refused, nothing started.
jq --arg signature "$(openssl pkeyutl -sign -rawin -inkey "$update/keys/stranger.pem" -in "$package" | base64 -w0)" \
  '.signature = $signature' "$update/record.json" >"$record"
"$wine" "$exe" >"$work/update_refused.out" 2>&1 &
launcher_pid=$!
if wait_for_text "$log" "⚠️ Update refused: podpis balicku neni platny" 120; then
  ok "a package signed by another key is refused after its download"
else
  failed "no refusal of the stranger's signature: $(grep -F '[SYS]' "$log" 2>/dev/null | tail -c 800)"
fi
sleep 1
expect "nothing was handed to a helper" "$([ -e "$helper_record" ] && echo started || echo none)" none
end_program "$launcher_pid"

# Then the package as released: the launcher hands over to the helper and ends.
cp "$update/record.json" "$record"
touch "$record"
update_log_size=$(stat -c %s "$log")
set +e
timeout 120 "$wine" "$exe" >"$work/update.out" 2>&1
status=$?
set -e
tail -c +$((update_log_size + 1)) "$log" >"$work/update.log"
expect "the launcher ended by itself after the handover" "$status" 0
for line in "🔎 Local version: v0.1.0" "⬇️ Update found: v9.9.9 — downloading…" "🔏 Update: podpis balicku overen." \
  "📦 Update downloaded. Applying…" "✅ Update applied. Restarting…"; do
  expect_text "update, log: $line" "$work/update.log" "$line"
done
expect_text "the server offered v9.9.9 to v0.1.0" "$update/server.log" "current=v0.1.0 latest=v9.9.9 update_available=yes"
if [ -f "$helper_record/arguments.txt" ]; then
  script=$(sed -n 6p "$helper_record/arguments.txt")
  expect "the helper's start: the system's PowerShell by its full path, the script of the update folder" \
    "$(sed -n 1,5p "$helper_record/arguments.txt" | tr '\n' ' ')" \
    'C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe -NoProfile -ExecutionPolicy Bypass -File '
  folder="$WINEPREFIX/drive_c/$(printf '%s' "${script#C:\\}" | tr '\\' '/')"
  folder=${folder%/updater.ps1}
  expect "the downloaded package: the released size and digest" \
    "$(stat -c %s "$folder/update.zip" 2>/dev/null) $(sha256 "$folder/update.zip" 2>/dev/null)" \
    "$(jq -r '"\(.size) \(.sha256)"' "$update/record.json")"
  expect "the unpacked launcher is the released one" \
    "$(sha256 "$folder/extracted/Tarvo Launcher/tarvo-launcher.exe" 2>/dev/null)" \
    "$(unzip -p "$package" "Tarvo Launcher/tarvo-launcher.exe" | sha256sum | awk '{ print $1 }')"
  expect "the script the helper got is the one written, with its UTF-8 mark" \
    "$(same "$helper_record/script.ps1" "$folder/updater.ps1") $(head -c 3 "$helper_record/script.ps1" | od -An -tx1 | tr -d ' ')" \
    "same efbbbf"
  expect "the script names the installation folder with its Czech letters and the versions" \
    "$(grep -E '^\$(DestinationPath|SourceVersion|TargetVersion) = ' "$helper_record/script.ps1" | tr -d '\r' | tr '\n' '|')" \
    "\$DestinationPath = '$(windows_path "$install_root")'|\$SourceVersion = 'v0.1.0'|\$TargetVersion = 'v9.9.9'|"
else
  failed "the update helper was not started: $(grep -F -e '[SYS]' -e '[WARN]' "$work/update.log" | tail -c 800)"
fi
expect "the installation itself is untouched until the helper runs" "$(sha256 "$exe") $(cat "$install_root/version.txt")" \
  "$installed_exe v0.1.0"
kill "$update_server_pid" 2>/dev/null || true
wait "$update_server_pid" 2>/dev/null || true
update_server_pid=""

# --- 6. the start against a bare Qt Widgets window ----------------------------
# The floor: a bare Qt Widgets window of the same Qt, started the same way.
bare="$work/bare-qt"
mkdir -p "$bare"
cat >"$bare/bare.cpp" <<'CPP'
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
CPP
x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -w -mwindows -I"$prefix/include" -I"$prefix/include/QtCore" \
  -I"$prefix/include/QtGui" -I"$prefix/include/QtWidgets" "$bare/bare.cpp" -o "$bare/bare.exe" \
  -L"$prefix/lib" -lQt6Widgets -lQt6Gui -lQt6Core
cp "$install_root"/*.dll "$bare/"
cp -R "$install_root/platforms" "$install_root/styles" "$bare/"

# window_ms <program> <title>: milliseconds from the start to its window, or
# nothing when none came; the program is ended after.
window_ms() {
  local start appeared id pid
  start=$(date +%s%N)
  "$wine" "$1" >/dev/null 2>&1 &
  pid=$!
  id=$(wait_window "$2" 120)
  appeared=$(date +%s%N)
  end_program "$pid"
  [ -z "$id" ] || echo $(((appeared - start) / 1000000))
}
fresh_data_root
echo '{}' >"$config"
# Wine's server and its services run already (see above); a first round that
# is not counted loads the rest, so each sample is the program's own start,
# as on Windows, not Wine's.
window_ms "$bare/bare.exe" "Bare Qt window" >/dev/null
window_ms "$exe" "Tarvo – Launcher" >/dev/null
ratios=()
for sample in 1 2 3 4 5; do
  l=$(window_ms "$exe" "Tarvo – Launcher")
  b=$(window_ms "$bare/bare.exe" "Bare Qt window")
  if [ -n "$l" ] && [ -n "$b" ]; then
    ratios+=("$(awk -v l="$l" -v b="$b" 'BEGIN { printf "%.3f", l / b }')")
    echo "program-under-wine: start sample $sample: launcher window $l ms, bare Qt window $b ms"
  fi
done
if [ ${#ratios[@]} -gt 0 ]; then
  printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "program-under-wine: launcher start / bare Qt window start under Wine: median %.2f of %d interleaved pairs\n", m, NR }'
fi

if [ -s "$crash_file" ]; then
  failed "a program crashed under Wine; its backtrace ($work/crash-backtrace.txt):"
  cp "$crash_file" "$work/crash-backtrace.txt"
  grep -A 25 '^Backtrace:' "$crash_file" || head -40 "$crash_file"
fi
echo "program-under-wine: $failures failed; for a real Windows machine:" \
  "a task run from a console window (Wine gives a program started from a terminal no Windows console to attach to)" \
  "and Ctrl+C or Ctrl+Break there stopping it as Stop does (Wine refuses the console's control events);" \
  "the update helper's own run, the file copy after the launcher ends and the restart (Wine's powershell.exe is a" \
  "stub that runs no script); that a DPAPI value opens for no other Windows user (Wine does not tie the key to the" \
  "user's logon); the copy to a real SMB share that drops mid-copy (S: is a local folder here)"
finished=yes
exit $failures
