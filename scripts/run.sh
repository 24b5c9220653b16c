#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the program and starts it from the
# build's runtime folder. Without arguments it opens the launcher window on a
# demo profile inside the build folder (build/demo), so that nothing of the
# user's own data or settings is read or written; with arguments (for example
# --run-task <task_id>) they are passed to the program in that same profile.
#
#   TARVO_DEMO_FIRST_RUN=1 scripts/run.sh   starts from an empty demo profile,
#                                           as a first start on a new machine
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

demo="$root/build/demo"
if [ "${TARVO_DEMO_FIRST_RUN:-0}" = "1" ]; then
  rm -rf "$demo"
fi
mkdir -p "$demo/home" "$demo/drive" "$demo/LocalAppData" "$demo/config" "$demo/data"
# Everything the program finds through the environment lives in the demo
# folder: the data root (SystemDrive), the per-user state (LOCALAPPDATA) and
# the key file that protects secrets (XDG_CONFIG_HOME).
export HOME="$demo/home"
export SystemDrive="$demo/drive"
export LOCALAPPDATA="$demo/LocalAppData"
export XDG_CONFIG_HOME="$demo/config"
export XDG_DATA_HOME="$demo/data"
export TARVO_LAUNCHER_VARIANT=DEMO
data_root="$demo/drive/Tarvo Launcher Data DEMO"

# A technician's configuration, so that the window opens. Without one the
# launcher hands over to the first-run setup wizard and ends.
if [ "${TARVO_DEMO_FIRST_RUN:-0}" != "1" ] && [ ! -f "$data_root/Technik/config.json" ]; then
  mkdir -p "$data_root/Technik" "$data_root/Klienti"
  cat > "$data_root/Technik/config.json" <<'JSON'
{
  "technik_jmeno": "Demo Technik",
  "technik_podpis": "Demo Technik, Tarvo",
  "sms_test_mode": true,
  "automation": {
    "save_to_contacts": false,
    "save_to_calendar": false,
    "send_sms": false,
    "contacts_archive_days": 90
  }
}
JSON
fi
exec "$root/build/runtime/tarvo-launcher" "$@"
