#!/usr/bin/env bash
# Completes a Windows runtime folder: Qt's plugins that the program needs, and
# every DLL that any PE file in the folder imports, found in the library
# prefix or MinGW's folders, then checks the result. It fails on an import
# that is neither shipped in the folder nor a DLL of Windows itself, so a
# package that starts on this machine under Wine (which brings its own copies
# of many libraries) also starts on a technician's computer.
#
#   scripts/windows-deploy.sh <runtime folder> <library prefix>
#   scripts/windows-deploy.sh --check <runtime folder>     only the check
set -euo pipefail
objdump=${MINGW_OBJDUMP:-x86_64-w64-mingw32-objdump}
check_only=0
if [ "${1:-}" = --check ]; then
  check_only=1
  shift
fi
runtime=${1:?runtime folder}
prefix=${2:-}

# Windows' own DLLs the program and its libraries may import (lower case).
# Anything else must be in the folder.
system_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll d3d12.dll d3d9.dll
 dnsapi.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll mpr.dll
 netapi32.dll normaliz.dll ntdll.dll ole32.dll oleaut32.dll rpcrt4.dll secur32.dll setupapi.dll shell32.dll
 shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll winspool.drv wldap32.dll ws2_32.dll
 wtsapi32.dll authz.dll dbghelp.dll shcore.dll "
system_dlls=" $(echo $system_dlls) "  # one space between names, none at the line ends

is_system() {
  local lower=${1,,}
  [[ $system_dlls == *" $lower "* ]] || [[ $lower == api-ms-win-* ]] || [[ $lower == ext-ms-win-* ]]
}

imports() {  # the DLL names a PE file imports, one a line
  "$objdump" -p "$1" | awk '/DLL Name:/ { print $3 }'
}

pe_files() {
  find "$runtime" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort
}

if [ $check_only -eq 0 ]; then
  : "${prefix:?library prefix}"
  gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  search=("$prefix/bin" "$prefix/lib" "$gcc_dir" /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin)
  # Qt finds its plugins in these folders beside the executable.
  for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll imageformats/qjpeg.dll; do
    mkdir -p "$runtime/$(dirname "$plugin")"
    cp -u "$prefix/plugins/$plugin" "$runtime/$plugin"
  done
  # Imports of imports, until nothing new turns up.
  while :; do
    added=0
    while read -r pe; do
      while read -r dll; do
        is_system "$dll" && continue
        [ -n "$(find "$runtime" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
        for dir in "${search[@]}"; do
          found=$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null || true)
          if [ -n "$found" ]; then
            cp "$found" "$runtime/"
            added=1
            break
          fi
        done
      done < <(imports "$pe")
    done < <(pe_files)
    [ $added -eq 0 ] && break
  done
fi

missing=()
count=0
while read -r pe; do
  count=$((count + 1))
  while read -r dll; do
    is_system "$dll" && continue
    # Plugins and modules load the DLLs of the executable's folder.
    [ -n "$(find "$runtime" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    missing+=("${pe#"$runtime"/} imports $dll")
  done < <(imports "$pe")
done < <(pe_files)
if [ $count -eq 0 ]; then
  echo "windows-deploy: no PE files in $runtime" >&2
  exit 1
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "windows-deploy: DLLs neither shipped nor part of Windows:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "windows-deploy: $count PE files in $runtime, every import shipped or part of Windows"
