#!/usr/bin/env bash
# The Windows side, checked on Linux:
#  1. every source of src/ that a Windows build compiles (all but the POSIX
#     and X11 files of the platform layer) goes through MinGW-w64 for syntax,
#     with warnings as errors, against an include folder that holds only the
#     headers of the libraries we use, so that nothing of glibc leaks in;
#  2. no file outside src/platform/ reaches the operating system itself: no
#     system headers, no getenv (it gives the ANSI code page on Windows).
# Files are found by pattern, so new sources are checked without a list.
#
# Environment: MINGW_CXX (compiler), TARVO_WINDOWS_CHECK_DIR (work folder,
# default build-windows-check/), TARVO_WINDOWS_CHECK_JOBS (parallel jobs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
work=${TARVO_WINDOWS_CHECK_DIR:-$root/build-windows-check}
jobs=${TARVO_WINDOWS_CHECK_JOBS:-$(nproc)}
multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
started=$(date +%s%N)

# --- 2. operating-system calls outside the platform layer ---------------------
# Comments are left out of the search: a comment may name a call it avoids.
os_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows\.h|unistd\.h|fcntl\.h|io\.h|sys/[^>]+)>'
getenv_pattern='(^|[^_[:alnum:]])(std::)?getenv[[:space:]]*\('
violations=$(
  find src -path src/platform -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print |
    sort | while read -r f; do
      sed -e 's://.*$::' "$f" | grep -nE "$os_pattern|$getenv_pattern" | sed "s|^|$f:|" || true
    done
)
status=0
if [ -n "$violations" ]; then
  echo "check-windows: system calls outside src/platform/ (use the platform layer):" >&2
  echo "$violations" >&2
  status=1
fi

# --- 1. MinGW-w64 syntax check of every Windows source --------------------------
if ! command -v "$cxx" >/dev/null; then
  echo "check-windows: $cxx not found (package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi

# The include folder: links to the library headers only.
inc="$work/include"
rm -rf "$inc"
mkdir -p "$inc"
link() {  # link <source> [name]: a header or header folder that must exist
  if [ ! -e "$1" ]; then
    echo "check-windows: missing $1 (run scripts/install-deps.sh)" >&2
    exit 1
  fi
  ln -s "$1" "$inc/${2:-$(basename "$1")}"
}
link_if_present() { if [ -e "$1" ]; then ln -s "$1" "$inc/${2:-$(basename "$1")}"; fi; }

link "/usr/include/$multiarch/qt6" qt6
link /usr/include/nlohmann
mkdir -p "$inc/openssl"
for h in /usr/include/openssl/*.h; do ln -s "$h" "$inc/openssl/"; done
# configuration.h and opensslconf.h are generated per architecture.
for h in "/usr/include/$multiarch"/openssl/*.h; do ln -sf "$h" "$inc/openssl/"; done
link /usr/include/unicode
link /usr/include/zip.h
link /usr/include/zipconf.h
mkdir -p "$inc/opencv4/opencv2"
for e in /usr/include/opencv4/opencv2/*; do ln -s "$e" "$inc/opencv4/opencv2/"; done
for e in "/usr/include/$multiarch"/opencv4/opencv2/*; do ln -sf "$e" "$inc/opencv4/opencv2/"; done
link_if_present "/usr/include/$multiarch/curl" curl
link_if_present /usr/include/curl curl
link_if_present /usr/include/turbojpeg.h
# libjpeg's interface; its configuration header is per architecture.
link_if_present /usr/include/jpeglib.h
link_if_present /usr/include/jmorecfg.h
link_if_present /usr/include/jerror.h
link_if_present "/usr/include/$multiarch/jconfig.h" jconfig.h

flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I"$root/src"
       -isystem "$inc" -isystem "$inc/qt6" -isystem "$inc/opencv4")
for module in "$inc"/qt6/Qt*; do flags+=(-isystem "$module"); done
# What CMake defines for the sources: the names MinGW gives the modules.
flags+=(-DTARVO_GUI_MODULE_FILE='"libtarvo-gui.dll"' -DTARVO_NET_MODULE_FILE='"libtarvo-net.dll"'
        -DTARVO_VISION_MODULE_FILE='"libtarvo-vision.dll"' -DTARVO_CRYPTO_MODULE_FILE='"libtarvo-crypto.dll"'
        -DTARVO_ZIP_MODULE_FILE='"libtarvo-zip.dll"')

mapfile -t sources < <(
  find src -name '*.cpp' -not -path 'src/platform/posix/*' -not -path 'src/platform/x11/*' | sort)
if [ ${#sources[@]} -eq 0 ]; then
  echo "check-windows: no sources found under src/" >&2
  exit 1
fi

log="$work/errors"
rm -rf "$log"
mkdir -p "$log"
export cxx log
# One compiler per file, in parallel; each failure leaves its messages in a
# file of its own so that they do not interleave.
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -I{} bash -c \
    'out="$log/$(echo "$1" | tr / _).txt"; "$cxx" "${@:2}" "$1" >"$out" 2>&1 && rm -f "$out" || echo "$1: exit status $?" >>"$out"' \
    _ {} "${flags[@]}"

failed=$(find "$log" -type f | wc -l)
seconds=$(awk -v a="$started" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
if [ "$failed" -ne 0 ]; then
  cat "$log"/*.txt >&2
  errors=$(cat "$log"/*.txt | grep -c ' error: ' || true)
  echo "check-windows: ${#sources[@]} files checked for Windows, $failed failed ($errors errors)" >&2
  exit 1
fi
echo "check-windows: ${#sources[@]} files checked for Windows, 0 errors ($seconds s)"
[ $status -eq 0 ] && echo "check-windows: no system headers or getenv outside src/platform/"
exit $status
