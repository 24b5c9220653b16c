#!/usr/bin/env bash
# Makes one release of Tarvo Launcher for Linux or Windows: a Release build, the update
# package (a zip in the layout the launcher's self-update installs), its size
# and SHA-256, an Ed25519 signature when a private key is given, and the
# release record the update server publishes.
#
# Usage: scripts/release.sh [options]
#   --build-dir DIR     Release build folder (default: build-release)
#   --from-build DIR    package the runtime tree of an existing build folder
#                       instead of building (DIR/runtime must hold the program)
#   --version-file FILE version text (default: install/version.txt)
#   --channel NAME      release channel (default: stable)
#   --notes FILE        release notes, UTF-8 text (default: none)
#   --sign-key PATH     Ed25519 private key (PEM) that signs the package
#   --public-key PATH   Ed25519 public key (PEM) shipped in the package as
#                       _ours/Config/update_public_key.pem: installations of
#                       it accept only updates signed by the matching key
#   --out DIR           where the package and its record go (default: dist)
#   --platform NAME     platform part of the file name (default: linux-<machine>)
#   --windows           the Windows package: a MinGW-w64 cross build (the
#                       libraries of scripts/build-windows-deps.sh, folder
#                       build-windows-release), stripped, platform windows-x86_64
#   -h, --help          this text
#
# Prints the package's path, size and SHA-256. Never packs a technician's own
# files: no config.json, no logs, no count file.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build-release"
from_build=""
version_file="$root/install/version.txt"
channel="stable"
notes_file=""
sign_key=""
public_key=""
out_dir="$root/dist"
platform="linux-$(uname -m)"
windows=0

die() {
  printf 'release.sh: %s\n' "$1" >&2
  exit 2
}

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
}

while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=${2:?--build-dir needs a folder}; shift 2 ;;
    --from-build) from_build=${2:?--from-build needs a folder}; shift 2 ;;
    --version-file) version_file=${2:?--version-file needs a file}; shift 2 ;;
    --channel) channel=${2:?--channel needs a name}; shift 2 ;;
    --notes) notes_file=${2:?--notes needs a file}; shift 2 ;;
    --sign-key) sign_key=${2:?--sign-key needs a key file}; shift 2 ;;
    --public-key) public_key=${2:?--public-key needs a key file}; shift 2 ;;
    --out) out_dir=${2:?--out needs a folder}; shift 2 ;;
    --platform) platform=${2:?--platform needs a name}; shift 2 ;;
    --windows) windows=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) die "unknown option '$1' (see --help)" ;;
  esac
done

for tool in zip jq sha256sum openssl readelf; do
  command -v "$tool" >/dev/null || die "'$tool' is missing (scripts/install-deps.sh installs it)"
done

# The version: exactly one line "v<digits>[.<digits>…][-suffix]", nothing else.
[ -f "$version_file" ] || die "no version: $version_file does not exist"
version_bytes=$(od -An -c "$version_file" | tr -d ' \n')
version=$(cat "$version_file")
[ -n "$version" ] || die "no version: $version_file is empty"
case "$version_bytes" in
  *'\r'*) die "version text in $version_file is not clean: it holds a carriage return" ;;
  357273277*) die "version text in $version_file is not clean: it starts with a byte-order mark" ;;
esac
if [ "$(wc -l < "$version_file")" -gt 1 ]; then
  die "version text in $version_file is not clean: more than one line"
fi
if ! printf '%s' "$version" | grep -Eq '^v[0-9]+(\.[0-9]+)*(-[0-9A-Za-z][0-9A-Za-z.-]*)?$'; then
  die "version text '$version' in $version_file is not clean: expected v<digits>[.<digits>...][-suffix]"
fi
printf '%s' "$channel" | grep -Eq '^[a-z0-9][a-z0-9_-]*$' || die "channel '$channel' is not a lower-case word"
[ -z "$notes_file" ] || [ -f "$notes_file" ] || die "notes file $notes_file does not exist"
[ -z "$sign_key" ] || [ -f "$sign_key" ] || die "signing key $sign_key does not exist"
if [ -n "$public_key" ]; then
  case "$(openssl pkey -pubin -in "$public_key" -noout -text 2>/dev/null || true)" in
    ED25519*) ;;
    *) die "public key $public_key is no Ed25519 public key (PEM)" ;;
  esac
fi

if [ $windows -eq 1 ]; then
  [ "$build_dir" != "$root/build-release" ] || build_dir="$root/build-windows-release"
  [[ $platform == linux-* ]] && platform="windows-x86_64"
  exe=tarvo-launcher.exe
  command -v x86_64-w64-mingw32-strip >/dev/null || die "MinGW-w64 is missing (scripts/install-deps.sh installs it)"
else
  exe=tarvo-launcher
fi

started=$(date +%s.%N)
if [ -n "$from_build" ]; then
  [ -d "$from_build" ] || die "build folder $from_build does not exist"
  runtime_dir=$(cd "$from_build" && pwd)/runtime
elif [ $windows -eq 1 ]; then
  # The windows preset's settings, without tests; the deploy step completes
  # the runtime folder and checks its imports. -O2 as on Linux: at -O3 GCC 12
  # reports false overlaps inside std::string (-Wrestrict).
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTARVO_WINDOWS_DEPS="${TARVO_WINDOWS_DEPS:-}" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DTARVO_BUILD_TESTS=OFF \
    -DTARVO_BUILD_BENCHMARKS=OFF -DTARVO_BUILD_M3_DEMO=OFF -DTARVO_BUILD_UPDATE_SERVER=OFF >/dev/null
  cmake --build "$build_dir" --target tarvo_windows_deploy
  runtime_dir=$(cd "$build_dir" && pwd)/runtime
else
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_BENCHMARKS=OFF -DTARVO_BUILD_M3_DEMO=OFF >/dev/null
  cmake --build "$build_dir" --target tarvo-launcher
  runtime_dir=$(cd "$build_dir" && pwd)/runtime
fi
[ -f "$runtime_dir/$exe" ] || die "$runtime_dir holds no built $exe"

# The package's tree: the program, its libraries and modules, the shipped
# _ours files; the technician's own files stay out even where a build
# folder that was run holds them.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top="$stage/Tarvo Launcher"
mkdir -p "$top"
cp -p "$runtime_dir/$exe" "$top/"
if [ $windows -eq 1 ]; then
  find "$runtime_dir" -maxdepth 1 -type f -iname '*.dll' -exec cp -p {} "$top/" \;
  for plugins in platforms styles imageformats; do
    [ -d "$runtime_dir/$plugins" ] && cp -R "$runtime_dir/$plugins" "$top/$plugins"
  done
  # Debug information stays in the build folder (about two thirds of the size).
  find "$top" -type f \( -iname '*.exe' -o -iname '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  bash "$root/scripts/windows-deploy.sh" --check "$top" >/dev/null || die "the package misses DLLs (see above)"
else
  find "$runtime_dir" -maxdepth 1 -type f -name '*.so*' -exec cp -p {} "$top/" \;
fi
cp -R "$runtime_dir/_ours" "$top/_ours"
find "$top/_ours" \( -iname 'config.json' -o -iname '*.log' -o -iname 'log.txt' -o -iname 'diff_log.txt' \
  -o -iname 'Počet_Souborů_Ve_Složkách.txt' -o -iname 'Logs' -o -iname '__pycache__' \) -prune -exec rm -rf {} +
find "$top/_ours" -depth -type d -empty -delete
printf '%s\n' "$version" > "$top/version.txt"
# The program finds its libraries beside itself and nowhere else: a build
# folder in a search path would be looked up at every start on every
# technician's machine.
for binary in "$top/tarvo-launcher" "$top"/*.so*; do
  [ -f "$binary" ] || continue
  runpath=$(readelf -d "$binary" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  case "$runpath" in
    '' | '$ORIGIN') ;;
    *) die "$(basename "$binary") searches its libraries in '$runpath'; a package carries \$ORIGIN only" ;;
  esac
done
if [ -n "$public_key" ]; then
  cp "$public_key" "$top/_ours/Config/update_public_key.pem"
fi

mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
name="tarvo-launcher-$version-$platform.zip"
package="$out_dir/$name"
rm -f "$package"
# Sorted entries and fixed times, so that the same tree gives the same bytes.
find "$stage" -exec touch -h -d '2000-01-01 00:00:00' {} +
(cd "$stage" && find "Tarvo Launcher" -print | LC_ALL=C sort | zip -X -q -y "$package" -@)

size=$(stat -c %s "$package")
digest=$(sha256sum "$package" | cut -d' ' -f1)
signature=""
if [ -n "$sign_key" ]; then
  case "$(openssl pkey -in "$sign_key" -noout -text 2>/dev/null || true)" in
    ED25519\ Private*) ;;
    *) die "signing key $sign_key is no Ed25519 private key" ;;
  esac
  sig_file="$stage/package.sig"
  openssl pkeyutl -sign -rawin -inkey "$sign_key" -in "$package" -out "$sig_file"
  signature=$(openssl base64 -A -in "$sig_file")
fi

notes=""
[ -z "$notes_file" ] || notes=$(cat "$notes_file")
record="$out_dir/$name.release.json"
jq -n --arg version "$version" --arg channel "$channel" --arg notes "$notes" --arg file "$name" \
  --argjson size "$size" --arg sha256 "$digest" --arg signature "$signature" --arg platform "$platform" \
  '{version: $version, channel: $channel, platform: $platform, release_notes: $notes, file: $file,
    size: $size, sha256: $sha256} + (if $signature == "" then {} else {signature: $signature} end)' > "$record"

finished=$(date +%s.%N)
printf 'package: %s\nsize: %s\nsha256: %s\nsigned: %s\nrecord: %s\nseconds: %.2f\n' \
  "$package" "$size" "$digest" "$([ -n "$signature" ] && echo yes || echo no)" "$record" \
  "$(awk -v a="$started" -v b="$finished" 'BEGIN { print b - a }')"
