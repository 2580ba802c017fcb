#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, from its seed corpus in fuzz/corpus/
# plus what earlier runs found (BUILD/fuzz-corpus/), as many at once as there are processors.
# Prints one line of figures per target; fails when any target crashed, hung, leaked, ran out
# of memory or broke one of its rules (the input is kept in BUILD/fuzz-findings/).
# Usage: [FUZZ_JOBS=N] fuzz/run_targets.sh BUILD SECONDS [TARGET...]
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
shift 2
fuzz_dir=$(cd "$(dirname "$0")" && pwd)

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in "$fuzz_dir"/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

logs="$build/fuzz-logs"
findings="$build/fuzz-findings"
mkdir -p "$logs" "$findings"
jobs=${FUZZ_JOBS:-$(nproc)}

run_one() {
  local name=$1
  mkdir -p "$build/fuzz-corpus/$name"
  # A single input taking 10 s is a hang; the run's time limit bounds the whole target.
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" \
    "$build/fuzz-corpus/$name" "$fuzz_dir/corpus/$name" >"$logs/$name.log" 2>&1
  echo $? >"$logs/$name.rc"
}

# The targets' scratch directories, on tmpfs when there is one; removed even after a crash.
scratch=$(mktemp -d /dev/shm/kestrel-fuzz-run.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export KESTREL_FUZZ_TMP=$scratch

start=$(date +%s)
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  rm -f "$logs/$name.rc"
  run_one "$name" &
done
wait

failed=0
printf '%-18s %7s %10s %8s %8s %8s  %s\n' target seconds executions per-sec cov features result
for name in "${targets[@]}"; do
  log="$logs/$name.log"
  rc=$(cat "$logs/$name.rc" 2>/dev/null || echo 1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$log")
  result=clean
  if [ "$rc" != 0 ]; then
    result="FAILED (exit $rc), see $log"
    failed=1
  fi
  printf '%-18s %7s %10s %8s %8s %8s  %s\n' "$name" "$seconds" "${execs:-?}" "${rate:-?}" \
    "${cov:-?}" "${ft:-?}" "$result"
done
echo "fuzz: ${#targets[@]} targets in $(($(date +%s) - start)) s"
if [ "$failed" != 0 ]; then
  for name in "${targets[@]}"; do
    [ "$(cat "$logs/$name.rc" 2>/dev/null || echo 1)" = 0 ] && continue
    echo "---- $name"
    grep -E 'ERROR|broken rule|SUMMARY|Test unit written|runtime error' "$logs/$name.log" | head -20
  done
  exit 1
fi
