#!/bin/sh
# Times whole runs of the built program as a user would start it, with a stand-in viewer that
# returns at once, side by side with the straightforward program and, if asked, with another
# build of worldgen: one run of each in turn, so that all see the same moments of a noisy
# machine, and each ratio is taken pair by pair. Both ways people run it: back to back, and each
# run after some seconds of quiet (PAUSE, default 6; 0 for back to back only), as after looking
# at a picture; a virtual machine may have handed the memory freed meanwhile back to its host,
# and taking it again then costs more.
#   [PAUSE=seconds] [PLAIN_UP_TO=size] [AGAINST=other-build-dir] [WORLD=type]
#     bench/whole_runs.sh [build-dir] [runs] [sizes...]
#   (default: build 5 1024 4096 16384 32768; the straightforward program up to 4096, beyond
#   which its whole grids take a minute and gigabytes; WORLD default regular)
# Prints, per size, the medians of worldgen's wall, user and system time, peak memory and the
# picture's bytes a pixel; then the straightforward program's wall time with the per-pair
# ratios of wall and of user time (theirs over ours: how many times faster worldgen is), where
# build/straightforward exists; then, with AGAINST, the other build's wall time and the per-pair
# ratio of its wall time over this one's. Build the straightforward program with
#   cmake --build build --target straightforward
# Needs GNU time (Debian: time) for user and system time and peak memory.
set -eu
pause=${PAUSE:-6}
build=${1:-build}
runs=${2:-5}
[ $# -ge 2 ] && shift 2 || set --
plain_up_to=${PLAIN_UP_TO:-4096}
world=${WORLD:-regular}
[ $# -gt 0 ] || set -- 1024 4096 16384 32768
[ -x "$build/worldgen" ] || { echo "no $build/worldgen: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time in /usr/bin/time (Debian: time)" >&2; exit 1; }
straightforward="$build/straightforward"
[ -x "$straightforward" ] || straightforward=""
against=""
if [ -n "${AGAINST:-}" ]; then
  against="$AGAINST/worldgen"
  [ -x "$against" ] || { echo "no $against: build it first" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"
for viewer in xdg-open open; do
  printf '#!/bin/sh\nexit 0\n' > "$work/bin/$viewer"
  chmod +x "$work/bin/$viewer"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }

# timed NAME COMMAND...: runs COMMAND (stdin from $work/in) and appends
# "wall user sys peak-KB picture-bytes" to $work/NAME. The wall time is read to the
# microsecond around the run (GNU time gives it to 10 ms only).
timed() {
  name=$1
  shift
  [ "$quiet" -eq 0 ] || sleep "$quiet"
  start=$(now)
  PATH="$work/bin:$PATH" TMPDIR="$work/tmp" /usr/bin/time -f '%U %S %M' -o "$work/one" \
    "$@" < "$work/in" > /dev/null
  end=$(now)
  bytes=$(cat "$work/tmp"/worldgen-*.png 2> /dev/null | wc -c)
  awk -v s="$start" -v e="$end" -v b="$bytes" '{ printf "%.4f %s %s %s %s\n", e - s, $1, $2, $3, b }' \
    "$work/one" >> "$work/$name"
  rm -f "$work/tmp"/worldgen-*.png
}

column() { cut -d' ' -f"$2" < "$work/$1" | median; }
# pair_ratios A B FIELD: per run, B's FIELD over A's; their median.
pair_ratios() {
  paste -d' ' "$work/$1" "$work/$2" |
    awk -v f="$3" '{ a = $f; b = $(f + 5); if (a > 0) print b / a }' | median |
    awk '{ if ($1 > 0) printf "%.2fx", $1; else printf "-" }'
}

printf '%-12s %-6s %8s %7s %7s %8s %7s %9s %7s %7s' way size 'wall (s)' 'user' 'sys' \
  'peak MB' 'B/px' 'plain (s)' 'wall x' 'user x'
[ -z "$against" ] || printf ' %10s %7s' 'other (s)' 'other x'
printf '\n'
ways=0
[ "$pause" -eq 0 ] || ways="0 $pause"
for quiet in $ways; do
  way=back-to-back
  [ "$quiet" -eq 0 ] || way="after ${quiet} s"
  for size in "$@"; do
    printf '%s\n%s\n' "$world" "$size" > "$work/in"
    : > "$work/worldgen"
    : > "$work/plain"
    : > "$work/other"
    baseline=$straightforward
    [ "$size" -le "$plain_up_to" ] || baseline=""
    k=0
    while [ "$k" -lt "$runs" ]; do
      timed worldgen "$build/worldgen"
      [ -z "$baseline" ] || timed plain "$baseline"
      [ -z "$against" ] || timed other "$against"
      k=$((k + 1))
    done
    plain=- ratio=- user_ratio=-
    if [ -n "$baseline" ]; then
      plain=$(column plain 1)
      ratio=$(pair_ratios worldgen plain 1)
      user_ratio=$(pair_ratios worldgen plain 2)
    fi
    awk -v way="$way" -v s="$size" -v w="$(column worldgen 1)" -v u="$(column worldgen 2)" \
      -v y="$(column worldgen 3)" -v p="$(column worldgen 4)" -v b="$(column worldgen 5)" \
      -v pl="$plain" -v r="$ratio" -v ur="$user_ratio" 'BEGIN {
      printf "%-12s %-6s %8.3f %7.2f %7.2f %8.1f %7.4f %9s %7s %7s", way, s, w, u, y, p / 1024,
        b / (s * s), pl, r, ur }'
    if [ -n "$against" ]; then
      printf ' %10s %7s' "$(column other 1)" "$(pair_ratios worldgen other 1)"
    fi
    printf '\n'
  done
done
