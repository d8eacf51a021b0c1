#!/bin/sh
# Times whole runs of the built program as a user would start it, with a stand-in viewer that
# returns at once, and side by side with the straightforward program: one run of each in turn,
# so that both see the same moments of a noisy machine, and the ratio is taken pair by pair.
#   bench/whole_runs.sh [build-dir] [runs] [sizes...]   (default: build 5 256 1024 4096 16384)
# Prints, per size, the medians of wall time, user time and peak memory of worldgen, and of the
# straightforward program's wall time and the per-pair ratio where build/straightforward exists
# (cmake --build build --target straightforward). Peak memory needs GNU time (Debian: time).
set -eu
build=${1:-build}
runs=${2:-5}
[ $# -ge 2 ] && shift 2 || set --
[ $# -gt 0 ] || set -- 256 1024 4096 16384
[ -x "$build/worldgen" ] || { echo "no $build/worldgen: build first" >&2; exit 1; }
baseline="$build/straightforward"
[ -x "$baseline" ] || baseline=""

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"
for viewer in xdg-open open; do
  printf '#!/bin/sh\nexit 0\n' > "$work/bin/$viewer"
  chmod +x "$work/bin/$viewer"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# one_run PROGRAM SIZE: appends "wall user peak-KB" to $work/PROGRAM-NAME.
one_run() {
  if /usr/bin/time -f '%e %U %M' true > /dev/null 2>&1; then
    printf 'regular\n%s\n' "$2" |
      PATH="$work/bin:$PATH" TMPDIR="$work/tmp" /usr/bin/time -f '%e %U %M' -o "$work/one" \
        "$1" > /dev/null
  else  # POSIX time: no peak memory
    printf 'regular\n%s\n' "$2" |
      (PATH="$work/bin:$PATH" TMPDIR="$work/tmp" command time -p "$1" > /dev/null) 2> "$work/p"
    awk '/^real/ { r = $2 } /^user/ { u = $2 } END { print r, u, 0 }' "$work/p" > "$work/one"
  fi
  cat "$work/one" >> "$work/$(basename "$1")"
  rm -f "$work/tmp"/worldgen-*.png
}

printf '%-7s %9s %9s %10s %11s %13s %9s\n' size 'wall (s)' 'user (s)' 'peak (MB)' 'bytes/cell' \
  'plain (s)' speed-up
for size in "$@"; do
  : > "$work/worldgen"
  : > "$work/ratios"
  [ -z "$baseline" ] || : > "$work/straightforward"
  k=0
  while [ "$k" -lt "$runs" ]; do
    one_run "$build/worldgen" "$size"
    if [ -n "$baseline" ]; then
      one_run "$baseline" "$size"
      ours=$(tail -n 1 "$work/worldgen" | cut -d' ' -f1)
      theirs=$(tail -n 1 "$work/straightforward" | cut -d' ' -f1)
      awk -v a="$theirs" -v b="$ours" 'BEGIN { if (b > 0) print a / b }' >> "$work/ratios"
    fi
    k=$((k + 1))
  done
  wall=$(cut -d' ' -f1 < "$work/worldgen" | median)
  user=$(cut -d' ' -f2 < "$work/worldgen" | median)
  peak=$(cut -d' ' -f3 < "$work/worldgen" | median)
  plain=- ratio=-
  if [ -n "$baseline" ]; then
    plain=$(cut -d' ' -f1 < "$work/straightforward" | median)
    ratio=$(median < "$work/ratios" | awk '{ printf "%.1fx", $1 }')
  fi
  awk -v s="$size" -v w="$wall" -v u="$user" -v p="$peak" -v pl="$plain" -v r="$ratio" 'BEGIN {
    printf "%-7s %9s %9s %10.1f %11.1f %13s %9s\n", s, w, u, p / 1024, p * 1024 / (s * s), pl, r }'
done
