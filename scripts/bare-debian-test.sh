#!/usr/bin/env bash
# Checks the README's promise on a bare Debian 12: a fresh root with only the base system, git and
# make, in which a clone of this checkout's branch runs `make test`.
# Usage (as root): scripts/bare-debian-test.sh ROOT [MIRROR]   (MAKE_GOAL=build runs `make build` instead)
# ROOT is made with debootstrap when it does not exist yet (and kept, so that a second run skips
# that step); its /proc, /sys, /dev and /dev/pts are mounted for the run and unmounted afterwards.
# The build runs under `nice -n 10`; its output also goes to ROOT/root/make-test.log.
set -euo pipefail
root=${1:?usage: bare-debian-test.sh ROOT [MIRROR]}
mirror=${2:-http://deb.debian.org/debian}
repo=$(cd "$(dirname "$0")/.." && pwd)
branch=$(git -C "$repo" rev-parse --abbrev-ref HEAD)
goal=${MAKE_GOAL:-test}

if [ "$(id -u)" -ne 0 ]; then
  echo "bare-debian-test.sh: run as root (debootstrap, mount, chroot)" >&2
  exit 1
fi
if [ "$branch" = HEAD ]; then
  echo "bare-debian-test.sh: check out a branch first (its commits are what the root clones)" >&2
  exit 1
fi
if [ ! -x "$root/bin/sh" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
  debootstrap bookworm "$root" "$mirror"
fi

mounted=()
unmount() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}"
  done
}
trap unmount EXIT
mount_in() {  # mount_in TARGET MOUNT-ARGUMENTS...
  local target=$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}
mount_in "$root/proc" -t proc proc
mount_in "$root/sys" -t sysfs sysfs
mount_in "$root/dev" --bind /dev
mount_in "$root/dev/pts" --bind /dev/pts
mount_in "$root/dev/shm" -t tmpfs shm

# The shared corpora next to the clone, where the tests and benchmarks look for them (../shared).
if [ -d "$repo/../shared" ]; then
  rm -rf "$root/root/shared"
  cp -a "$repo/../shared" "$root/root/shared"
fi

# The branch as it is committed, handed over as a bundle (a worktree's .git points outside the root).
git -C "$repo" bundle create "$root/root/treebrace.bundle" "$branch"
cat >"$root/root/bare-make-test.sh" <<EOF
set -eu
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends git make
cd /root
rm -rf treebrace
git clone -q -b '$branch' treebrace.bundle treebrace
cd treebrace
git log --oneline -1
start=\$(date +%s)
make '$goal'
echo "make $goal passed in \$((\$(date +%s) - start)) s"
EOF
# A login's environment, nothing of the caller's (no locale, no compiler cache).
nice -n 10 chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/sh /root/bare-make-test.sh 2>&1 | tee "$root/root/make-test.log"
