#!/usr/bin/env bash
# The README's two commands on a fresh minimal Debian 12, by a user who is not root but may use
# sudo, as a newcomer would run them: a minbase debootstrap from this machine's own package
# sources with only git and sudo added, the last commit cloned into the user's home, then the
# build-and-run command (replies on stdin; no viewer is installed, so the picture must be kept
# and named) and the test command (no stdin; every test must pass, the real-viewer test run,
# not skipped).
#   .ci/fresh_debian.sh        (as root: it makes a chroot; debootstrap must be installed)
# The fresh root is made once and kept as a tarball in $WORLDGEN_CI_CACHE (default
# /var/cache/worldgen-ci), named by the distribution, what is added and the sources file;
# it is made again where missing.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "$0: run as root: it makes a chroot" >&2; exit 1; }
command -v debootstrap > /dev/null || { echo "$0: needs debootstrap (scripts/dependencies.sh ci)" >&2; exit 1; }

suite=bookworm
added=git,sudo
sources=/etc/apt/sources.list.d/debian.sources
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' "$sources" | head -n 1)
[ -n "$mirror" ] || { echo "$0: no URIs: line in $sources" >&2; exit 1; }
cache=${WORLDGEN_CI_CACHE:-/var/cache/worldgen-ci}
key=$({ echo "$suite minbase $added"; cat "$sources"; } | sha256sum | cut -c 1-16)
tarball="$cache/debian-$suite-minbase-${added//,/-}-$key.tar"

scratch=$(mktemp -d)
root="$scratch/root"
mounts=()
cleanup() {
  local status=$? pid target
  set +e
  # Whatever the chroot's runs left behind (a viewer, a virtual display) holds its mounts.
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2> /dev/null)" = "$root" ] || continue
    echo "$0: left running in the fresh root, ended: $(cat "$pid/comm" 2> /dev/null) (${pid#/proc/})" >&2
    kill -9 "${pid#/proc/}" 2> /dev/null && sleep 0.2
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    target=${mounts[i]}
    umount -R "$target" 2> /dev/null || umount -R -l "$target" || status=1
  done
  # Never remove through a mount: the host's /dev is bound in there.
  if findmnt -rn -o TARGET | grep -qF "$scratch/"; then
    echo "$0: still mounted under $scratch, left in place:" >&2
    findmnt -rn -o TARGET | grep -F "$scratch/" >&2
    status=1
  else
    rm -rf --one-file-system "$scratch"
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

started=$SECONDS
mkdir -p "$root"
if [ -s "$tarball" ]; then
  tar -xf "$tarball" -C "$root"
  echo "fresh root from $tarball ($((SECONDS - started)) s)"
else
  echo "making the fresh root: debootstrap --variant=minbase --include=$added $suite from $mirror"
  debootstrap --variant=minbase --include="$added" "$suite" "$root" "$mirror" > "$scratch/debootstrap.log" 2>&1 ||
    { tail -n 20 "$scratch/debootstrap.log"; exit 1; }
  rm -f "$root"/var/cache/apt/archives/*.deb
  mkdir -p "$cache"
  # Under another name until whole, as another run may be reading the cache meanwhile.
  if ! { tar -cf "$tarball.$$" -C "$root" . && mv "$tarball.$$" "$tarball"; }; then
    rm -f "$tarball.$$"
    exit 1
  fi
  echo "fresh root made and kept as $tarball ($((SECONDS - started)) s)"
fi

# The machine's own package sources, in place of the one line debootstrap writes.
rm -f "$root/etc/apt/sources.list"
cp "$sources" "$root/etc/apt/sources.list.d/"
# sudo looks the host's name up, and complains where it cannot.
grep -qw localhost "$root/etc/hosts" 2> /dev/null || printf '127.0.0.1\tlocalhost\n' >> "$root/etc/hosts"
printf '127.0.1.1\t%s\n' "$(hostname)" >> "$root/etc/hosts"
chroot "$root" useradd --create-home --shell /bin/bash --groups sudo newcomer
printf '%%sudo ALL=(ALL:ALL) NOPASSWD: ALL\n' > "$root/etc/sudoers.d/newcomer"
chmod 0440 "$root/etc/sudoers.d/newcomer"

mount_in() {  # $1: the mount point in the root; the rest: mount's arguments
  local target="$root/$1"
  shift
  mount "$@" "$target"
  mounts+=("$target")
}
mount_in proc -t proc proc
mount_in sys --rbind /sys
mount --make-rslave "$root/sys"
mount_in dev --bind /dev
mount_in dev/pts --bind /dev/pts
mount_in run -t tmpfs -o mode=0755,nosuid,nodev tmpfs

# The commit under test, as the user clones it.
git bundle create --quiet "$root/tmp/worldgen.bundle" HEAD
chmod 0644 "$root/tmp/worldgen.bundle"
commit=$(git rev-parse HEAD)
as_newcomer() {  # $1: a command for the user's login shell
  chroot "$root" su --login newcomer --command "$1"
}
as_newcomer "git clone --quiet --no-checkout /tmp/worldgen.bundle worldgen &&
  git -C worldgen -c advice.detachedHead=false checkout --quiet --detach $commit"

# The README's commands as it writes them, each taken from it by a piece of its text.
readme_line() {  # the line, less a trailing comment, as .ci/run takes it
  local line
  line=$(grep -m1 -F -- "$1" README.md) || { echo "README.md has no command with: $1" >&2; exit 1; }
  line=${line%%  #*}
  printf '%s\n' "${line%"${line##*[![:space:]]}"}"
}
# Each line of a command's output, into $1, and the second it came since the command started
# into $1.times: where the time goes (packages, build, tests) is read from those.
stamped() {
  local line
  : > "$1" && : > "$1.times"
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "$line" >> "$1"
    printf '%d %s\n' $((SECONDS - step)) "$line" >> "$1.times"
  done
}
at() {  # $1: a stamped output; $2: an extended regular expression; the second it first matched
  awk -v pattern="$2" '{ second = $1; sub(/^[0-9]+ /, "") } $0 ~ pattern { print second; found = 1; exit }
                       END { if (!found) print "?" }' "$1.times"
}

step=$SECONDS
build_line=$(readme_line "./build/worldgen")
printf '+ %s\n' "$build_line"
status=0
printf 'regular\n64\n' | as_newcomer "cd worldgen && $build_line" 2>&1 | stamped "$scratch/build.out" || status=$?
tail -n 5 "$scratch/build.out"
echo "(build-and-run command: status $status, $((SECONDS - step)) s; packages installed by" \
  "$(at "$scratch/build.out" '^-- '), the program built by $(at "$scratch/build.out" 'Built target worldgen'))"
# No viewer is installed here: the run must end with the picture kept and its path given.
kept=$(grep -o 'cannot start the image viewer .*; the picture is at .*' "$scratch/build.out" || true)
if [ $status = 1 ] && [ -n "$kept" ] && [ -s "$root/${kept##*the picture is at }" ]; then
  file "$root/${kept##*the picture is at }" | grep -q 'PNG image data, 64 x 64,' ||
    { echo "the picture kept is no 64 x 64 PNG"; exit 1; }
elif [ $status != 0 ]; then
  echo "the build-and-run command ended with status $status, keeping no picture it names"
  cat "$scratch/build.out"
  exit 1
fi

step=$SECONDS
test_line=$(readme_line "ctest --test-dir build --output-on-failure")
printf '+ %s\n' "$test_line"
status=0
# The real-viewer test is what fails where a package is missing: it must run, not skip.
as_newcomer "cd worldgen && export WORLDGEN_REQUIRE_DISPLAY=1 && $test_line" < /dev/null 2>&1 |
  stamped "$scratch/test.out" || status=$?
grep -E '^dependencies: |tests passed|Total Test time|RealViewer' "$scratch/test.out" || true
sed -n '/^The following tests did not run/,/^$/p' "$scratch/test.out"
echo "(test command: status $status, $((SECONDS - step)) s; packages installed by" \
  "$(at "$scratch/test.out" '^-- '), the tests built by $(at "$scratch/test.out" '^Test project');" \
  "the whole check $((SECONDS - started)) s)"
if [ $status != 0 ] || ! grep -q '^100% tests passed' "$scratch/test.out"; then
  cat "$scratch/test.out"
  exit 1
fi
# What a newcomer should not have to read: debconf looking for a way to ask (DEBIAN_FRONTEND
# lost on the way through sudo), sudo unable to find the host's name.
complaints=$(grep -hE 'debconf: (unable to initialize|falling back to) frontend|sudo: unable to resolve host' \
  "$scratch/build.out" "$scratch/test.out" || true)
[ -z "$complaints" ] || { echo "complaints in the output:"; echo "$complaints"; exit 1; }
