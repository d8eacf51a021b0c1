#!/usr/bin/env bash
# Times whole runs of the built program, as a user would start it, with a stand-in viewer that
# returns at once. Prints the median wall time and the median peak memory of each size.
#   bench/whole_runs.sh [build-dir] [runs]     (default: build, 5)
# Where build/straightforward exists it is timed too, for the speed-up ratio.
set -euo pipefail
build=${1:-build}
runs=${2:-5}
[ -x "$build/worldgen" ] || { echo "no $build/worldgen: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_runs PROGRAM SIZE: "median-seconds median-peak-MB"
time_runs() {
  local program=$1 size=$2 k
  : > "$work/times"
  for ((k = 0; k < runs; k++)); do
    printf 'regular\n%s\n' "$size" |
      PATH="$work/bin:$PATH" TMPDIR="$work/tmp" /usr/bin/time -f '%e %M' -o "$work/one" \
        "$program" > /dev/null
    cat "$work/one" >> "$work/times"
    rm -f "$work/tmp"/worldgen-*.png
  done
  echo "$(cut -d' ' -f1 < "$work/times" | median) $(cut -d' ' -f2 < "$work/times" | median)"
}

printf '%-8s %12s %12s %14s %14s %10s\n' size 'wall (s)' 'peak (MB)' 'bytes/cell' 'baseline (s)' speed-up
for size in 256 1024 4096 8192; do
  read -r wall peak_kb < <(time_runs "$build/worldgen" "$size")
  cells=$((size * size))
  per_cell=$(awk -v kb="$peak_kb" -v c="$cells" 'BEGIN { printf "%.1f", kb * 1024 / c }')
  baseline=- ratio=-
  if [ -x "$build/straightforward" ] && [ "$size" -le 4096 ]; then
    read -r baseline _ < <(runs=3 time_runs "$build/straightforward" "$size")
    ratio=$(awk -v b="$baseline" -v w="$wall" 'BEGIN { printf "%.1fx", (w > 0) ? b / w : 0 }')
  fi
  printf '%-8s %12s %12.1f %14s %14s %10s\n' "$size" "$wall" "$(awk -v k="$peak_kb" 'BEGIN { print k / 1024 }')" \
    "$per_cell" "$baseline" "$ratio"
done
