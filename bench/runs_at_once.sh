#!/bin/sh
# Many runs of the built program released at the same instant inside one memory cgroup, as a
# batch job or a shared machine starts them: how many made their picture, how many were refused
# with a line of their own, and how many the system's out-of-memory killer ended. Linux, as
# root, with a memory cgroup (v1 or v2).
#   [LIMIT_MB=256] [WHERE=tmpfs|disk|ext4] [DISK_MB=256] bench/runs_at_once.sh [build-dir] [runs]
#   [size] [tries]
#   (default: build 40 4096 1; WHERE=tmpfs puts TMPDIR on a 512 MB tmpfs of its own, disk in a
#   folder on the disk under the build folder, ext4 on a small ext4 file system of DISK_MB
#   mounted from an image there, as a shared disk that fills up)
# Prints one line per try: made, refused, killed, the wall time of the whole batch and the CPU
# time its runs took, then the commonest refusals.
set -eu
build=${1:-build}
runs=${2:-40}
size=${3:-4096}
tries=${4:-1}
limit_mb=${LIMIT_MB:-256}
where=${WHERE:-tmpfs}
disk_mb=${DISK_MB:-256}
[ -x "$build/worldgen" ] || { echo "no $build/worldgen: build first" >&2; exit 1; }
program=$(cd "$build" && pwd)/worldgen

# The memory controller's folder of this process's cgroup: v1's memory hierarchy, else v2's.
self=$(sed -n 's/^[0-9]*:[^:]*memory[^:]*://p' /proc/self/cgroup)
if [ -n "$self" ]; then
  parent=/sys/fs/cgroup/memory$self limit_file=memory.limit_in_bytes
else
  parent=/sys/fs/cgroup$(sed -n 's/^0:://p' /proc/self/cgroup) limit_file=memory.max
fi
parent=${parent%/}

work=$(mktemp -d "$(cd "$build" && pwd)/at-once.XXXXXX")
group=$parent/worldgen-at-once-$$
cleanup() {
  mountpoint -q "$work/tmp" 2>/dev/null && umount "$work/tmp"
  [ -f "$work/disk.img" ] && rm -f "$work/disk.img"
  [ -d "$group" ] && for k in 1 2 3 4 5 6 7 8 9 10; do rmdir "$group" 2>/dev/null && break; sleep 0.2; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/tmp"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
printf 'regular\n%s\n' "$size" > "$work/in"

for try in $(seq "$tries"); do
  mkdir "$group"
  echo $((limit_mb << 20)) > "$group/$limit_file"
  [ -f "$group/memory.memsw.limit_in_bytes" ] && echo $((limit_mb << 20)) > "$group/memory.memsw.limit_in_bytes"
  [ -f "$group/memory.swap.max" ] && echo 0 > "$group/memory.swap.max"
  if [ "$where" = tmpfs ]; then
    mount -t tmpfs -o size=512m,mode=0700 tmpfs "$work/tmp"
  elif [ "$where" = ext4 ]; then
    truncate -s "${disk_mb}M" "$work/disk.img" && mkfs.ext4 -q -F "$work/disk.img"
    mount -o loop "$work/disk.img" "$work/tmp"
  fi
  cpu_before=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
  rm -f "$work/gate" && mkfifo "$work/gate"
  pids=""
  for k in $(seq "$runs"); do
    # Each joins the cgroup, waits at the gate, then becomes the program.
    PATH="$work/bin:/usr/bin:/bin" TMPDIR="$work/tmp" sh -c \
      'echo 0 > "$1/cgroup.procs"; : < "$2"; exec "$3" < "$4" > "$5.out" 2> "$5.err"' \
      sh "$group" "$work/gate" "$program" "$work/in" "$work/run$k" &
    pids="$pids $!"
  done
  # Released once every run waits at the gate.
  while [ "$(grep -c . "$group/cgroup.procs")" -lt "$runs" ]; do sleep 0.05; done
  sleep 0.2
  start=$(date +%s.%N)
  : > "$work/gate"
  made=0 refused=0 killed=0 other=0
  k=0
  for pid in $pids; do
    k=$((k + 1))
    status=0
    wait "$pid" 2>/dev/null || status=$?
    if [ "$status" -eq 0 ]; then
      made=$((made + 1))
    elif [ "$status" -eq 1 ] && [ "$(wc -l < "$work/run$k.err")" -eq 1 ]; then
      refused=$((refused + 1))
    elif [ "$status" -gt 128 ]; then
      killed=$((killed + 1))
    else
      other=$((other + 1))
      sed 's/^/  /' "$work/run$k.err" >&2
    fi
  done
  end=$(date +%s.%N)
  # The children's CPU time, in clock ticks, as this shell has reaped them.
  cpu=$(awk -v before="$cpu_before" -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15 + $16 + $17 - before) / hz }' /proc/$$/stat)
  echo "try $try: N=$size runs=$runs limit=${limit_mb}MB TMPDIR=$where: made $made refused $refused killed $killed other $other ($(echo "$end - $start" | bc) s, CPU $cpu s)"
  [ "$refused" -gt 0 ] && sed 's/[0-9][0-9]* MiB/x MiB/g; s/at-once\.[A-Za-z0-9]*/at-once.X/g' "$work"/run*.err | sort | uniq -c | sort -rn | head -3 | sed 's/^/  /'
  if [ "$where" = tmpfs ] || [ "$where" = ext4 ]; then umount "$work/tmp"; else rm -f "$work"/tmp/*; fi
  rm -f "$work/disk.img"
  for k in 1 2 3 4 5 6 7 8 9 10; do rmdir "$group" 2>/dev/null && break; sleep 0.2; done
done
