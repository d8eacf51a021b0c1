#!/usr/bin/env bash
# The packages built again as a packager may build them: from a checkout of the last commit made
# under umask 077 (its files 0600, its folders 0700), built and staged under that umask on a
# tmpfs (which lists a folder's entries in another order than ext4 and gives folders other
# sizes). The .deb, the tarball and the source tarball must be byte for byte the ones already
# made in the build folder given, from the same commit.
#   .ci/packages_elsewhere.sh build
# Run as root for the tmpfs; otherwise the build is on the scratch folder's own file system.
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_FOLDER}")
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
mounted=""
trap '{ [ -z "$mounted" ] || umount "$scratch"; } && rm -rf "$scratch"' EXIT
if [ "$(id -u)" = 0 ]; then
  mount -t tmpfs worldgen-packages "$scratch" && mounted=yes
else
  echo "not root: built on $(stat -f -c %T "$scratch"), not on a tmpfs" >&2
fi

umask 077
source="$scratch/worldgen"
# A clone has the commit and nothing uncommitted; its files are written under the umask.
git clone --quiet --no-checkout . "$source"
git -C "$source" checkout --quiet --detach "$(git rev-parse HEAD)"
cmake -S "$source" -B "$source/build" -DBUILD_TESTING=OFF > /dev/null
cmake --build "$source/build" -j2 > /dev/null
(cd "$source/build" && cpack > /dev/null && cpack --config CPackSourceConfig.cmake > /dev/null)
status=0
for package in "$build"/worldgen_*.deb "$build"/worldgen-*-linux-*.tar.gz "$build"/worldgen-*-Source.tar.gz; do
  cmp "$package" "$source/build/${package##*/}" || status=1
done
exit $status
