#!/usr/bin/env bash
# Installs Tarvo Launcher for the current user on Linux, from a release
# package made by scripts/release.sh: the program into a folder the user owns
# (so that the self-update can replace its files without root), a desktop
# entry and the icon in the user's hicolor icon folder.
#
# Usage: scripts/install.sh PACKAGE.zip     install (or reinstall over) it
#        scripts/install.sh --uninstall     remove the program, the entry and the icon
#
# Where: $XDG_DATA_HOME (default ~/.local/share)
#   tarvo-launcher/Tarvo Launcher/          the program
#   applications/tarvo-launcher.desktop     the desktop entry
#   icons/hicolor/256x256/apps/tarvo-launcher.png
# The technician's data (the data root, the user state folder "Tarvo
# Launcher") is never touched, also not by --uninstall.
set -euo pipefail

data_home=${XDG_DATA_HOME:-${HOME:?HOME is not set}/.local/share}
# Named as on Windows: the folder name of an installation picks its variant
# ("…/app" would keep its data apart as the variant "APP").
app_dir="$data_home/tarvo-launcher/Tarvo Launcher"
desktop_file="$data_home/applications/tarvo-launcher.desktop"
icon_file="$data_home/icons/hicolor/256x256/apps/tarvo-launcher.png"
# The window class the launcher's windows carry (the application name).
wm_class="tarvo-launcher"

die() {
  printf 'install.sh: %s\n' "$1" >&2
  exit 2
}

refresh_desktop_caches() {
  if command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$data_home/applications" 2>/dev/null || true
  fi
  if command -v gtk-update-icon-cache >/dev/null; then
    gtk-update-icon-cache -q -t "$data_home/icons/hicolor" 2>/dev/null || true
  fi
}

case "${1:-}" in
  -h|--help)
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
    exit 0
    ;;
  --uninstall)
    rm -rf "$app_dir"
    rmdir "$data_home/tarvo-launcher" 2>/dev/null || true
    rm -f "$desktop_file" "$icon_file"
    refresh_desktop_caches
    printf 'removed %s, %s and %s\n' "$app_dir" "$desktop_file" "$icon_file"
    exit 0
    ;;
  '')
    die "name the release package to install (see --help)"
    ;;
esac

package=$1
[ -f "$package" ] || die "package $package does not exist"
command -v unzip >/dev/null || die "'unzip' is missing (scripts/install-deps.sh installs it)"

stage=$(mktemp -d "$data_home/.tarvo-launcher-install.XXXXXX" 2>/dev/null || { mkdir -p "$data_home" && mktemp -d "$data_home/.tarvo-launcher-install.XXXXXX"; })
trap 'rm -rf "$stage"' EXIT
unzip -q "$package" -d "$stage"
exe=$(find "$stage" -type f -name tarvo-launcher -print | LC_ALL=C sort | head -1)
[ -n "$exe" ] || die "package $package holds no tarvo-launcher"
source_dir=$(dirname "$exe")
chmod u+x "$exe"

# Files the program keeps beside itself survive a reinstall.
if [ -d "$app_dir" ]; then
  for own in "_ours/Data/Počet_Souborů_Ve_Složkách.txt" "_ours/Config/update_public_key.pem"; do
    if [ -e "$app_dir/$own" ] && [ ! -e "$source_dir/$own" ]; then
      mkdir -p "$(dirname "$source_dir/$own")"
      cp -p "$app_dir/$own" "$source_dir/$own"
    fi
  done
fi
# The count file starts empty in a new installation; the package never carries one.
mkdir -p "$source_dir/_ours/Data"
[ -e "$source_dir/_ours/Data/Počet_Souborů_Ve_Složkách.txt" ] || : > "$source_dir/_ours/Data/Počet_Souborů_Ve_Složkách.txt"

mkdir -p "$(dirname "$app_dir")"
old="$app_dir.old.$$"
[ ! -d "$app_dir" ] || mv "$app_dir" "$old"
mv "$source_dir" "$app_dir"
rm -rf "$old"

mkdir -p "$(dirname "$icon_file")" "$(dirname "$desktop_file")"
if [ -f "$app_dir/_ours/Config/tarvo-launcher.png" ]; then
  cp "$app_dir/_ours/Config/tarvo-launcher.png" "$icon_file"
fi

# Exec quoting as the desktop entry rules want it: the path in double
# quotes, with ", `, $ and \ escaped (and \ doubled once more for the file).
quoted=$(printf '%s' "$app_dir/tarvo-launcher" | sed -e 's/[\\"`$]/\\\\&/g')
side="$desktop_file.tmp.$$"
cat > "$side" <<ENTRY
[Desktop Entry]
Type=Application
Version=1.5
Name=Tarvo Launcher
Comment=Úlohy technika v jednom okně
Exec="$quoted"
Path=$app_dir
Icon=tarvo-launcher
Terminal=false
Categories=Office;Utility;
StartupNotify=true
StartupWMClass=$wm_class
ENTRY
mv -f "$side" "$desktop_file"
refresh_desktop_caches
printf 'installed %s into %s\ndesktop entry: %s\n' "$(cat "$app_dir/version.txt" 2>/dev/null || echo '?')" "$app_dir" \
  "$desktop_file"
