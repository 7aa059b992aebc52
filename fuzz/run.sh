#!/usr/bin/env bash
# Runs every fuzz target for SECONDS on a copy of its corpus (the committed
# corpus stays as it is): fuzz/run.sh BUILD_DIR SECONDS [WORKERS]
# With more than one worker, libFuzzer's fork mode runs them, the corpus
# named by its relative path. Findings land in BUILD_DIR/fuzz-out/TARGET/;
# the status is non-zero when any target found a fault. The targets leave
# nothing in /dev/shm or the temp folder: each input's folder goes with it.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
workers=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
status=0
declare -A maxlen=([cleaner]=12000 [extract]=4096 [cli]=256 [cabinet]=40000)
pids=()
for t in cleaner extract cli cabinet; do
  out="$build/fuzz-out/$t"
  rm -rf "$out" && mkdir -p "$out/corpus"
  cp "$here/corpus/$t"/* "$out/corpus/"
  if [ "$t" = cabinet ]; then
    # The structural target starts also from the hostile cases and from
    # cabinets the generator writes, of both styles.
    cp "$here/../tests/hostile/"*.pfc "$out/corpus/"
    for state in 1 2 3; do
      for style in 5.0 9.0; do
        python3 "$here/../examples/make_cabinet.py" --style "$style" --random-state "$state" --messages "$state" \
          --no-manifest --out "$out/corpus/made-$style-$state.pfc" >/dev/null
      done
    done
  fi
  parallel=()
  if [ "$workers" -gt 1 ]; then parallel=(-fork="$workers"); fi
  (cd "$out" && DROMBIX_FUZZ_SCRATCH="$out/scratch" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${maxlen[$t]}" \
      "${parallel[@]}" -print_final_stats=1 -artifact_prefix="$out/" \
      corpus >"$out/log" 2>&1) &
  pids+=($!)
done
i=0
for t in cleaner extract cli cabinet; do
  if ! wait "${pids[$i]}"; then status=1; fi
  i=$((i + 1))
  out="$build/fuzz-out/$t"
  # The folders of inputs whose worker was ended in their middle.
  rm -rf "$out/scratch"
  logs="$out/log"
  last=$(grep -h -E "^#[0-9]+[:[:space:]].*(DONE|pulse|NEW|REDUCE|cov:)" $logs | tail -1)
  echo "fuzz_$t: ${last:-no progress line}"
  if ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* >/dev/null 2>&1; then
    echo "fuzz_$t: FAULT FOUND"; ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* 2>/dev/null
    grep -h -A30 "ERROR\|broken" $logs | head -60
    status=1
  fi
done
exit $status
