#!/usr/bin/env bash
# Runs the tests of build/ and build-asan/ ROUNDS times in a row (10 by
# default) while one busy process per core keeps every core loaded, then
# prints each round's time and, for every test that failed, in how many
# rounds it failed. Both folders must be built (make build build-asan).
# Exit status 1 when any test failed.
set -u
rounds=${1:-10}
case $rounds in '' | *[!0-9]* | 0)
  echo "usage: $0 [ROUNDS]" >&2
  exit 2
  ;;
esac
src=$(cd "$(dirname "$0")/.." && pwd)
suites=(build build-asan)
for s in "${suites[@]}"; do
  [ -f "$src/$s/CTestTestfile.cmake" ] || {
    echo "$s/ is not built: run make build build-asan first" >&2
    exit 2
  }
done
# The sanitizer options of the Makefile.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)
logs=$(mktemp -d "${TMPDIR:-/tmp}/qx-stress-XXXXXX")

load=()
run=
stopLoad() {
  [ -n "$run" ] && kill -- -"$run" 2>/dev/null
  for p in "${load[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${load[@]}"; do wait "$p" 2>/dev/null; done
  load=()
}
trap stopLoad EXIT
trap 'exit 130' INT TERM HUP
for ((i = 0; i < jobs; ++i)); do
  (while :; do :; done) &
  load+=($!)
done
echo "stress: $rounds rounds, ctest -j$jobs, $jobs busy processes; logs in $logs"

declare -A failed
failures=0
times=()
for ((r = 1; r <= rounds; ++r)); do
  start=$(date +%s)
  for s in "${suites[@]}"; do
    log="$logs/round$r-$s.log"
    # In the background, so that a signal ends the script at once, and in
    # a process group of its own, which the signal's trap ends with it.
    set -m
    ctest --test-dir "$src/$s" -j "$jobs" --output-on-failure >"$log" 2>&1 &
    run=$!
    set +m
    wait "$run"
    run=
    # The names listed under "The following tests FAILED:".
    while IFS= read -r name; do
      [ -n "$name" ] || continue
      key="$s: $name"
      failed[$key]=$((${failed[$key]:-0} + 1))
      failures=$((failures + 1))
    done < <(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]\+ - \(.*\) (.*)$/\1/p' "$log")
    if ! grep -q '^100% tests passed' "$log" && ! grep -q 'FAILED:' "$log"; then
      failed["$s: (ctest did not finish, see $log)"]=1
      failures=$((failures + 1))
    fi
  done
  times+=($(($(date +%s) - start)))
  echo "round $r: ${times[-1]} s"
done

echo
echo "round times (s): ${times[*]}"
if [ "$failures" -eq 0 ]; then
  echo "no test failed in $rounds rounds"
  exit 0
fi
echo "failed tests (rounds failed of $rounds):"
for key in "${!failed[@]}"; do printf '%4d  %s\n' "${failed[$key]}" "$key"; done | sort -rn
exit 1
