#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan in ./build-fuzz and
# runs each for a bounded time (FUZZ_SECONDS, default 60) in parallel, from
# its seeds (fuzz/seeds/<name>) and with its dictionary (fuzz/dicts/<name>.dict).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
secs="${FUZZ_SECONDS:-60}"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORV_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
mapfile -t targets < <(find build-fuzz -maxdepth 3 -type f -executable -name '*_fuzz' | sort)
if [ "${#targets[@]}" -eq 0 ]; then echo "fuzz: no targets"; exit 0; fi
mkdir -p build-fuzz/corpus build-fuzz/logs
pids=()
for t in "${targets[@]}"; do
  name="$(basename "$t")"
  mkdir -p "build-fuzz/corpus/$name"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  dict=()
  [ -f "fuzz/dicts/$name.dict" ] && dict=("-dict=fuzz/dicts/$name.dict")
  ( ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
      "build-fuzz/corpus/$name" "${seeds[@]}" >"build-fuzz/logs/$name.log" 2>&1 ) &
  pids+=("$!:$name")
done
failed=0
for entry in "${pids[@]}"; do
  pid="${entry%%:*}"; name="${entry#*:}"
  if wait "$pid"; then
    echo "fuzz: $name clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/logs/$name.log" || true))"
  else
    echo "fuzz: $name FAILED"; tail -n 60 "build-fuzz/logs/$name.log"; failed=1
  fi
done
exit "$failed"
