#!/bin/sh
# Times whole runs of the built program as a user would start it, with a stand-in viewer that
# returns at once, and side by side with the straightforward program: one run of each in turn,
# so that both see the same moments of a noisy machine, and the ratio is taken pair by pair.
# Both ways people run it: back to back, and each run after some seconds of quiet (PAUSE,
# default 6), as after looking at a picture; a virtual machine may have handed the memory freed
# meanwhile back to its host, and taking it again then costs more.
#   [PAUSE=seconds] [PLAIN_UP_TO=size] bench/whole_runs.sh [build-dir] [runs] [sizes...]
#   (default: build 5 1024 4096 16384 32768; the straightforward program up to 16384, beyond
#   which its whole grids take minutes and gigabytes)
# Prints, per size, the medians of worldgen's wall, user and system time and peak memory, and
# the straightforward program's wall time with the per-pair ratios of wall and of user time
# (where build/straightforward exists). Build it with
#   cmake --build build --target straightforward
# Times and peak memory need GNU time (Debian: time); POSIX time gives no peak memory.
set -eu
pause=${PAUSE:-6}
build=${1:-build}
runs=${2:-5}
[ $# -ge 2 ] && shift 2 || set --
plain_up_to=${PLAIN_UP_TO:-16384}
[ $# -gt 0 ] || set -- 1024 4096 16384 32768
[ -x "$build/worldgen" ] || { echo "no $build/worldgen: build first" >&2; exit 1; }
straightforward="$build/straightforward"
[ -x "$straightforward" ] || straightforward=""

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"
for viewer in xdg-open open; do
  printf '#!/bin/sh\nexit 0\n' > "$work/bin/$viewer"
  chmod +x "$work/bin/$viewer"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed NAME COMMAND...: runs COMMAND (stdin from $work/in) and appends "wall user sys peak-KB"
# to $work/NAME.
timed() {
  name=$1
  shift
  [ "$quiet" -eq 0 ] || sleep "$quiet"
  if /usr/bin/time -f '%e %U %S %M' true > /dev/null 2>&1; then
    PATH="$work/bin:$PATH" TMPDIR="$work/tmp" /usr/bin/time -f '%e %U %S %M' -o "$work/one" \
      "$@" < "$work/in" > /dev/null
  else
    (PATH="$work/bin:$PATH" TMPDIR="$work/tmp" command time -p "$@" < "$work/in" > /dev/null) \
      2> "$work/p"
    awk '/^real/ { r = $2 } /^user/ { u = $2 } /^sys/ { s = $2 } END { print r, u, s, 0 }' \
      "$work/p" > "$work/one"
  fi
  cat "$work/one" >> "$work/$name"
  rm -f "$work/tmp"/worldgen-*.png
}

column() { cut -d' ' -f"$2" < "$work/$1" | median; }
as_ratio() { awk '{ if ($1 > 0) printf "%.1fx", $1; else printf "-" }'; }

printf '%-12s %-6s %8s %8s %8s %9s %9s %7s %7s\n' way size 'wall (s)' 'user (s)' 'sys (s)' \
  'peak (MB)' 'plain (s)' 'wall x' 'user x'
ways=0
[ "$pause" -eq 0 ] || ways="0 $pause"
for quiet in $ways; do
  way=back-to-back
  [ "$quiet" -eq 0 ] || way="after ${quiet} s"
  for size in "$@"; do
    printf 'regular\n%s\n' "$size" > "$work/in"
    : > "$work/worldgen"
    : > "$work/plain"
    : > "$work/ratios"
    baseline=$straightforward
    [ "$size" -le "$plain_up_to" ] || baseline=""
    k=0
    while [ "$k" -lt "$runs" ]; do
      timed worldgen "$build/worldgen"
      if [ -n "$baseline" ]; then
        timed plain "$baseline"
        # Pair by pair: wall-time ratio, user-time ratio.
        tail -n 1 "$work/worldgen" > "$work/ours"
        tail -n 1 "$work/plain" > "$work/theirs"
        paste -d' ' "$work/ours" "$work/theirs" |
          awk '{ print ($1 > 0 ? $5 / $1 : 0), ($2 > 0 ? $6 / $2 : 0) }' >> "$work/ratios"
      fi
      k=$((k + 1))
    done
    plain=- ratio=- user_ratio=-
    if [ -n "$baseline" ]; then
      plain=$(column plain 1)
      ratio=$(cut -d' ' -f1 < "$work/ratios" | median | as_ratio)
      user_ratio=$(cut -d' ' -f2 < "$work/ratios" | median | as_ratio)
    fi
    awk -v way="$way" -v s="$size" -v w="$(column worldgen 1)" -v u="$(column worldgen 2)" \
      -v y="$(column worldgen 3)" -v p="$(column worldgen 4)" -v pl="$plain" -v r="$ratio" \
      -v ur="$user_ratio" 'BEGIN {
      printf "%-12s %-6s %8s %8s %8s %9.1f %9s %7s %7s\n", way, s, w, u, y, p / 1024, pl, r, ur }'
  done
done
