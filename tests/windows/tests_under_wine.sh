#!/usr/bin/env bash
# The unit and integration tests built for Windows (preset windows-tests,
# libraries from scripts/build-windows-deps.sh, reused when their record
# matches) and run under Wine on the X display of the caller (the test
# command's Xvfb) or on one of its own: ctest in build-windows-tests, every
# test in a Windows process of its own through tests/windows/wine_exec.sh.
# The programs the Windows build leaves out are named with their reasons
# (tests/linux_only_tests.cmake).
#
#   tests/windows/tests_under_wine.sh <work folder> [ctest arguments...]
#
# Exit status 0 when every test passed. Wine's own start failures (a process
# it could not start, a first program that sees its default screen size)
# (or a test that failed without a byte of output) run once more and decide, as in
# scripts/test-wine.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?work folder}
shift
mkdir -p "$work"
work=$(cd "$work" && pwd)
build=$root/build-windows-tests
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$work" "$@"
fi

t0=$(date +%s)
bash "$root/scripts/build-windows-deps.sh"
t1=$(date +%s)
(cd "$root" && cmake --preset windows-tests >/dev/null && cmake --build --preset windows-tests)
t2=$(date +%s)
echo "tests-under-wine: libraries $((t1 - t0)) s, test build $((t2 - t1)) s"

export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's server outlives the programs for a while; it must not outlive us,
# nor may anything a test started.
stop_wine() { timeout 20 "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  timeout 60 "$wineserver" -w
fi
# The server starts here, apart from ctest: one that the first test program
# started would hold that program's output pipe open, and ctest would wait
# out its time limit on every test. A server still lingering from the set-up
# would refuse a second one for the prefix, so it is waited out first.
timeout 60 "$wineserver" -w </dev/null >/dev/null 2>&1 || true
"$wineserver" -p </dev/null >/dev/null 2>&1
t3=$(date +%s)

# Wine runs every test in a process of its own; half the cores keep the
# machine's other work going.
jobs=${TARVO_WINE_TEST_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
junit=$work/results.xml
rm -f "$junit"
set +e
(cd "$build" && ctest -j "$jobs" --timeout 300 --output-on-failure --output-junit "$junit" "$@") 2>&1 |
  tee "$work/ctest.log"
status=${PIPESTATUS[0]}
set -e
t4=$(date +%s)

# The failed tests, each marked "wine" when its output shows one of Wine's
# start failures and "other" when it failed in another way.
failures() {
  python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.get("status") not in ("fail", "failed") and case.find("failure") is None:
        continue
    out = "".join((e.text or "") for e in case.iter() if e.tag in ("system-out", "failure"))
    # A program that failed without printing a byte did not start.
    wine = ": Internal error." in out or 'Which is: "1024x768"' in out or not out.strip()
    print(("wine" if wine else "other") + " " + case.get("name"))
EOF
}
if [ "$status" -ne 0 ] && [ -f "$junit" ]; then
  failed=$(failures "$junit")
  if [ -n "$failed" ] && ! grep -q '^other ' <<<"$failed"; then
    names=$(awk '{ print $2 }' <<<"$failed")
    echo "tests-under-wine: Wine did not start properly in: $(echo $names); running them once more"
    regex="^($(echo $names | sed 's/[][().*+?^$|\\]/\\&/g; s/ /|/g'))\$"
    status=0
    (cd "$build" && ctest --timeout 300 --output-on-failure -R "$regex") || status=$?
  fi
fi

# The figures: programs and tests built, tests run and passed, programs left out.
programs=$(find "$build/tests" -name '*_test.exe' | wc -l)
python3 - "$junit" <<'EOF' || true
import sys, xml.etree.ElementTree as ET
cases = list(ET.parse(sys.argv[1]).getroot().iter("testcase"))
passed = sum(1 for c in cases if c.get("status") in ("run", "passed") and c.find("failure") is None)
skipped = sum(1 for c in cases if c.get("status") in ("notrun", "disabled", "skipped"))
print(f"tests-under-wine: {len(cases)} tests run under Wine, {passed} passed, {skipped} skipped")
EOF
echo "tests-under-wine: $programs test programs built for Windows; left out of the Windows build:"
sed 's/^/  /' "$build/tests-left-out.txt"
echo "tests-under-wine: libraries $((t1 - t0)) s, build $((t2 - t1)) s, prefix $((t3 - t2)) s, tests $((t4 - t3)) s"
exit "$status"
