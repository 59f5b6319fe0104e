#!/usr/bin/env bash
# Runs every fuzz target of a build folder from its committed seed corpus,
# all at once, for the given number of seconds. Any crash, leak, hang or
# sanitizer report fails.
set -u
shopt -s nullglob
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-60}
src=$(cd "$(dirname "$0")/.." && pwd)
work="$build/fuzz-work"
mkdir -p "$work"

pids=()
names=()
for dir in "$src"/fuzz/*/; do
  name=$(basename "$dir")
  bin="$build/fuzz/fuzz_$name"
  [ -x "$bin" ] || { echo "fuzz: $bin missing"; exit 1; }
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  # New inputs go to the work corpus; the committed seeds stay as they are.
  ( cd "$work/$name" &&
    "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix=artifacts/ -print_final_stats=1 \
      corpus "$dir/corpus" >log 2>&1 ) &
  pids+=($!)
  names+=("$name")
done

fail=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/${names[$i]}/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz ${names[$i]}: FAILED"
    tail -n 60 "$work/${names[$i]}/log"
    fail=1
  fi
done
exit $fail
