#!/usr/bin/env bash
# Cross-builds the Windows libraries of the program from Debian's source
# packages with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) into one prefix:
#
#   scripts/build-windows-deps.sh            build what is missing or out of date
#   scripts/build-windows-deps.sh --check    only say whether the prefix is up to date (exit 0) or not (1)
#   TARVO_WINDOWS_DEPS=/path ...             the prefix (default /opt/tarvo-windows-deps)
#   TARVO_WINDOWS_DEPS_WORK=/path ...        sources and build trees (default ~/.cache/tarvo-windows-deps-work)
#   TARVO_WINDOWS_DEPS_JOBS=N ...            parallel jobs (default: every core)
#
# Each package has a key: its Debian source version, the compiler's version,
# the text of its own build step and the keys of the packages it builds on.
# A package whose key is the one recorded in the prefix is reused; any other is
# rebuilt, and so is every package above it. The prefix must stay at the same
# absolute path (the CMake files of Qt and OpenCV embed it): a CI cache
# restores it where it was made. The record is <prefix>/tarvo-deps.txt.
set -euo pipefail
check_only=0
[ "${1:-}" = --check ] && check_only=1
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${TARVO_WINDOWS_DEPS:-/opt/tarvo-windows-deps}
work=${TARVO_WINDOWS_DEPS_WORK:-$HOME/.cache/tarvo-windows-deps-work}
jobs=${TARVO_WINDOWS_DEPS_JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
started=$(date +%s%N)

# The build is long and the machine is shared: stay out of the way.
renice -n 10 $$ >/dev/null 2>&1 || true

need=()
for p in g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm dpkg-dev qt6-base-dev-tools googletest cmake ninja-build; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -ne 0 ]; then
  echo "build-windows-deps: installing ${need[*]}" >&2
  bash "$root/scripts/install-deps.sh"
fi

# --- source packages -----------------------------------------------------------
# deb-src lines with the URIs and suites of the Debian sources already in use.
debsrc=/etc/apt/sources.list.d/tarvo-deb-src.sources
ensure_deb_src() {
  if apt-get source --print-uris -qq qt6-base >/dev/null 2>&1; then return; fi
  local stanzas
  stanzas=$(awk '
    BEGIN { RS = ""; FS = "\n" }
    /(^|\n)Types:[^\n]*deb/ && /debian\.org/ {
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Types:/) print "Types: deb-src"
        else if ($i !~ /^#/) print $i
      }
      print ""
    }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  if [ -f /etc/apt/sources.list ]; then
    local lines
    lines=$(awk '$1 == "deb" && /debian\.org/ { $1 = ""; print }' /etc/apt/sources.list)
    if [ -n "$lines" ]; then
      stanzas+=$'\n'$(while read -r uri suite components; do
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' "$uri" "$suite" "$components"
      done <<<"$lines")
    fi
  fi
  if [ -z "$stanzas" ]; then
    echo "build-windows-deps: no Debian sources found to add deb-src lines for" >&2
    exit 1
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  printf '%s\n' "$stanzas" | $sudo tee "$debsrc" >/dev/null
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# source_version <package>: the version apt-get source would fetch.
source_version() {
  apt-get source --print-uris -qq "$1" | awk '$2 ~ /\.dsc$/ { sub(/^[^_]*_/, "", $2); sub(/\.dsc$/, "", $2); print $2; exit }'
}

# unpack <package> <version> <dir>: the patched Debian source tree in <dir>.
unpack() {
  local pkg=$1 version=$2 dir=$3 dl="$work/downloads/$1_$2"
  if [ ! -f "$dl/.complete" ]; then
    rm -rf "$dl"
    mkdir -p "$dl"
    # The version is that of the .dsc name (no epoch), which is the candidate.
    (cd "$dl" && apt-get source --download-only -qq "$pkg" >/dev/null)
    touch "$dl/.complete"
  fi
  rm -rf "$dir"
  dpkg-source --no-check -x "$dl/${pkg}_${version}.dsc" "$dir" >/dev/null
}

cmake_cross() {  # cmake_cross <source> <build> [cache entries...]
  local src=$1 bld=$2
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTARVO_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"
  cmake --build "$bld" -j "$jobs"
  cmake --install "$bld"
}

# --- one build step per package (its text is part of its key) --------------------
build_libjpeg_turbo() {
  cmake_cross "$1" "$2" -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF \
    -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_INSTALL_DEFAULT_LIBDIR=lib
}

build_libpng1_6() {
  cmake_cross "$1" "$2" -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

build_openssl() {
  (cd "$1" && ./Configure mingw64 shared no-tests --cross-compile-prefix=$host- \
    --prefix="$prefix" --libdir=lib && make -j "$jobs" && make install_sw)
}

# ICU builds its data with tools that run on the build machine: a native
# build of the same source provides them. Only the common library and the
# small stub data library are installed; the program folds case, whose
# tables are compiled into the common library.
build_icu() {
  mkdir -p "$2/native" "$2/cross"
  (cd "$2/native" && "$1/source/configure" --disable-tests --disable-samples --disable-extras >/dev/null &&
    make -j "$jobs" >/dev/null)
  mkdir -p "$2/cross/lib" "$2/cross/bin"
  (cd "$2/cross" && "$1/source/configure" --host=$host --with-cross-build="$2/native" --prefix="$prefix" \
    --enable-shared --disable-static --disable-tests --disable-samples --disable-extras --disable-tools \
    --disable-icuio --disable-layoutex &&
    make -j "$jobs" -C stubdata && make -j "$jobs" -C common &&
    make -C stubdata install && make -C common install)
}

build_libzip() {
  cmake_cross "$1" "$2" -DBUILD_SHARED_LIBS=ON -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

# OpenSSL, not Schannel: Schannel refuses certificates for 127.0.0.1, which
# every loopback test server has.
build_curl() {
  cmake_cross "$1" "$2" -DBUILD_SHARED_LIBS=ON -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF \
    -DOPENSSL_ROOT_DIR="$prefix" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

# Debian's OpenCV source has no 3rdparty folder and nothing may be downloaded:
# the codecs come from the prefix.
build_opencv() {
  cmake_cross "$1" "$2" -DBUILD_LIST=core,imgproc,imgcodecs -DBUILD_SHARED_LIBS=ON -DOPENCV_DOWNLOAD_TRIES_LIST= \
    -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF -DBUILD_JAVA=OFF \
    -DBUILD_opencv_python3=OFF -DBUILD_ZLIB=OFF -DBUILD_JPEG=OFF -DBUILD_PNG=OFF -DWITH_JPEG=ON -DWITH_PNG=ON \
    -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_IPP=OFF \
    -DWITH_ITT=OFF -DWITH_ADE=OFF -DWITH_PROTOBUF=OFF -DWITH_QUIRC=OFF -DWITH_FFMPEG=OFF -DWITH_DSHOW=OFF \
    -DWITH_MSMF=OFF -DWITH_OPENCL=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF -DWITH_VTK=OFF -DWITH_GTK=OFF \
    -DWITH_WIN32UI=OFF -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF \
    -DWITH_IMGCODEC_PFM=OFF -DOPENCV_GENERATE_PKGCONFIG=OFF -DOPENCV_BIN_INSTALL_PATH=bin \
    -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_3P_LIB_INSTALL_PATH=lib -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 \
    -DOPENCV_INCLUDE_INSTALL_PATH=include/opencv4 -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
    -DOPENCV_LICENSES_INSTALL_PATH=share/licenses/opencv4
}

# Debian's own Qt tools (moc, rcc, uic) run on the build machine; the
# libraries are bundled where Qt offers a copy, so that Qt does not depend on
# which other package happened to be in the prefix first.
build_qt6_base() {
  cmake_cross "$1" "$2" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF -DFEATURE_qmake=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_system_zlib=ON -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_widgets=ON -DFEATURE_testlib=ON
}

build_nlohmann_json3() {
  cmake_cross "$1" "$2" -DJSON_BuildTests=OFF -DJSON_Install=ON -DJSON_MultipleHeaders=ON
}

# Header only; the project finds it through pkg-config as on Linux.
build_cpp_httplib() {
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  install -m 644 "$1/httplib.h" "$prefix/include/httplib.h"
  printf '%s\n' "prefix=$prefix" 'includedir=${prefix}/include' '' 'Name: cpp-httplib' 'Description: HTTP library' \
    "Version: $(awk '/define CPPHTTPLIB_VERSION/ { gsub(/"/, "", $3); print $3 }' "$1/httplib.h")" \
    'Cflags: -I${includedir}' 'Libs: -lws2_32 -lcrypt32' >"$prefix/lib/pkgconfig/cpp-httplib.pc"
}

build_googletest() {
  cmake_cross /usr/src/googletest "$2" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

# package:what it builds on (packages listed earlier in the same lane).
lane_libraries=(libjpeg-turbo libpng1.6 openssl libzip curl:openssl opencv:libjpeg-turbo,libpng1.6 googletest nlohmann-json3
  cpp-httplib)
lane_qt=(qt6-base)
lane_icu=(icu)

toolchain_version="$(x86_64-w64-mingw32-g++-posix --version | head -1); $(x86_64-w64-mingw32-ld --version | head -1)"
toolchain_version+="; mingw-w64 $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev); zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
toolchain_version+="; $(sha256sum "$toolchain" | cut -c1-16)"
script_hash=$(sha256sum "$0" | cut -d' ' -f1)

mkdir -p "$prefix/.tarvo-deps" "$work/logs" 2>/dev/null || {
  echo "build-windows-deps: cannot create $prefix (set TARVO_WINDOWS_DEPS to a writable folder)" >&2
  exit 1
}
ensure_deb_src

declare -A version key
for entry in "${lane_libraries[@]}" "${lane_qt[@]}" "${lane_icu[@]}"; do
  pkg=${entry%%:*}
  if [ "$pkg" = googletest ]; then
    version[$pkg]=$(dpkg-query -W -f='${Version}' googletest)
  else
    version[$pkg]=$(source_version "$pkg")
  fi
  if [ -z "${version[$pkg]}" ]; then
    echo "build-windows-deps: no source package $pkg" >&2
    exit 1
  fi
done
# Keys after all versions are known: a key includes those of its bases.
for entry in "${lane_libraries[@]}" "${lane_qt[@]}" "${lane_icu[@]}"; do
  pkg=${entry%%:*}
  bases=""
  [[ $entry == *:* ]] && bases=${entry#*:}
  k="$pkg ${version[$pkg]} | $toolchain_version | $(declare -f "build_${pkg//[.-]/_}" | sha256sum | cut -c1-16)"
  for b in ${bases//,/ }; do k+=" | ${key[$b]}"; done
  key[$pkg]=$k
done

if [ $check_only -eq 1 ]; then
  stale=()
  for pkg in "${!key[@]}"; do
    stamp="$prefix/.tarvo-deps/$pkg.key"
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${key[$pkg]}" ] || stale+=("$pkg")
  done
  if [ ${#stale[@]} -eq 0 ]; then
    echo "build-windows-deps: $prefix is up to date"
    exit 0
  fi
  echo "build-windows-deps: to build: ${stale[*]}"
  exit 1
fi

# build_lane <package entries...>: each package in order, reused or rebuilt.
# A rebuilt package makes everything after it in the lane that lists it rebuild,
# because its key is part of theirs. Prints one line per package.
build_lane() {
  local entry pkg t0 stamp log status
  for entry in "$@"; do
    pkg=${entry%%:*}
    stamp="$prefix/.tarvo-deps/$pkg.key"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${key[$pkg]}" ]; then
      echo "build-windows-deps: $pkg ${version[$pkg]} reused"
      continue
    fi
    rm -f "$stamp"
    log="$work/logs/$pkg.log"
    t0=$(date +%s%N)
    set +e
    (
      set -e
      src="$work/src/$pkg"
      bld="$work/build/$pkg"
      rm -rf "$bld"
      mkdir -p "$bld" "$work/src"
      [ "$pkg" = googletest ] || unpack "$pkg" "${version[$pkg]}" "$src"
      "build_${pkg//[.-]/_}" "$src" "$bld"
      rm -rf "$src" "$bld"
      # CPU seconds of everything this package ran (children's user + system).
      awk '{ printf "%.0f\n", ($16 + $17) / 100 }' "/proc/$BASHPID/stat" >"$work/logs/$pkg.cpu"
    ) >"$log" 2>&1
    status=$?
    set -e
    if [ $status -ne 0 ]; then
      echo "build-windows-deps: $pkg ${version[$pkg]} FAILED (log: $log)" >&2
      tail -30 "$log" >&2
      return 1
    fi
    printf '%s\n' "${key[$pkg]}" >"$stamp"
    awk -v a="$t0" -v b="$(date +%s%N)" -v p="$pkg" -v v="${version[$pkg]}" -v c="$(cat "$work/logs/$pkg.cpu")" \
      'BEGIN { printf "build-windows-deps: %s %s built in %.0f s (%s CPU-s)\n", p, v, (b - a) / 1e9, c }'
  done
}

# Qt and ICU take longest: they run beside the other libraries.
status=0
build_lane "${lane_qt[@]}" &
qt_pid=$!
build_lane "${lane_icu[@]}" &
icu_pid=$!
build_lane "${lane_libraries[@]}" &
libraries_pid=$!
# A lane is never run in a tested context: bash would ignore its errexit there.
wait $qt_pid || status=1
wait $icu_pid || status=1
wait $libraries_pid || status=1

{
  echo "# Windows libraries of Tarvo Launcher, built by scripts/build-windows-deps.sh"
  echo "script sha256: $script_hash"
  echo "toolchain: $toolchain_version"
  for entry in "${lane_libraries[@]}" "${lane_qt[@]}" "${lane_icu[@]}"; do
    pkg=${entry%%:*}
    if [ -f "$prefix/.tarvo-deps/$pkg.key" ]; then echo "source: $pkg ${version[$pkg]}"; else echo "missing: $pkg ${version[$pkg]}"; fi
  done
} >"$prefix/tarvo-deps.txt"

cpu=$(cat /proc/$$/stat | awk '{ printf "%.0f", ($16 + $17) / 100 }')
awk -v a="$started" -v b="$(date +%s%N)" -v p="$prefix" -v s="$(du -sm "$prefix" | cut -f1)" -v c="$cpu" \
  'BEGIN { printf "build-windows-deps: prefix %s (%s MB) ready in %.0f s wall, %s CPU-s\n", p, s, (b - a) / 1e9, c }'
exit $status
