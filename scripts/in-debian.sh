#!/usr/bin/env bash
# Runs a command of this tree (by default the README's test command,
# ./scripts/test.sh) in a fresh Debian made with debootstrap, as a new user's
# machine would be: a copy of the tree in /root/tarnvox of a minbase root
# that has nothing installed yet, entered with chroot with /proc, /dev and
# /sys mounted. CI runs its Debian 13 stage with it; a developer can too.
#
#   scripts/in-debian.sh [--suite SUITE] [--keep] [--] [COMMAND [ARG...]]
#
#   --suite SUITE   the Debian release to make (default trixie, Debian 13)
#   --keep          leave the run's root (its changes on the fresh one) in
#                   the cache's runs/ folder to look at afterwards
#
# The command runs with no standard input and a clean environment (CI and
# DISPLAY passed on). An X server of this machine is reachable from the
# root through its abstract socket: `DISPLAY=:5 scripts/in-debian.sh
# ./scripts/run.sh` shows the window on the Xvfb of display :5.
#
# Needs root (debootstrap, mount, chroot). The debootstrap output is cached
# in $TARNVOX_CI_CACHE (default /var/cache/tarnvox-ci) under roots/, keyed
# by what made it: suite, variant, architecture, mirror, debootstrap's
# version and the archive keyring. That copy is only ever read: each run
# sees it through an overlay whose changes go away afterwards, so every run
# starts from the same untouched root. It is made again when missing, when
# its key changes, when its package list is not the one debootstrap left,
# and when it is older than TARNVOX_ROOT_MAX_DAYS (default 7), so that it
# stays close to what debootstrap makes today. Downloaded .deb files and
# npm's cache are kept between runs too: apt and npm check each against its
# hash, so they only save the downloads.
#
# Whatever ends the run, the exit trap ends what still runs inside the root
# and takes down every mount. A run killed outright leaves its folder in
# runs/; the next run cleans it up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

suite=trixie
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) suite=${2:?--suite needs a name}; shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    -*) echo "usage: scripts/in-debian.sh [--suite SUITE] [--keep] [--] [COMMAND [ARG...]]" >&2
        exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- ./scripts/test.sh

if [ "$(id -u)" -ne 0 ]; then
  echo "in-debian: needs root (debootstrap, mount and chroot); run it with sudo" >&2
  exit 2
fi

cache=${TARNVOX_CI_CACHE:-/var/cache/tarnvox-ci}
max_days=${TARNVOX_ROOT_MAX_DAYS:-7}
"$root/scripts/ensure-packages.sh" debootstrap debian-archive-keyring util-linux procps git

# The mirror this machine's apt uses for Debian itself (not its security
# archive), so that the root comes from where the host's packages come from.
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p; s/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\).*/\2/p' \
           /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null |
         grep -v -- '-security' | grep '/debian/\?$' | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
made_from="suite=$suite variant=minbase arch=$(dpkg --print-architecture) mirror=$mirror"
made_from+=" debootstrap=$(dpkg-query -W -f='${Version}' debootstrap)"
made_from+=" keyring=$(sha256sum "$keyring" | cut -c1-16)"
key=$(printf '%s\n' "$made_from" | sha256sum | cut -c1-12)
base="$cache/roots/$suite-$key"
mkdir -p "$cache/roots" "$cache/runs" "$cache/downloads/$suite/apt/partial" "$cache/downloads/npm"

# Ends what still runs inside a run's root (an X server, a browser), then
# takes down its mounts, innermost first; a mount still busy is detached.
take_down() {
  local target=$1 proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$target" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
  done
  if mountpoint -q "$target"; then
    umount -R "$target" 2>/dev/null || umount -R -l "$target"
  fi
}

# Runs that were killed before their trap ran: their pid is gone, or a
# zombie that nobody has reaped yet.
for stale in "$cache"/runs/*; do
  [ -f "$stale/pid" ] || continue
  case "$(ps -o stat= -p "$(cat "$stale/pid")" 2>/dev/null)" in
    "" | Z*) ;;
    *) continue ;;
  esac
  take_down "$stale/root"
  rm -rf --one-file-system "$stale"
done

# Runs share the root under a shared lock. Making it takes the lock alone,
# so a root that runs still use is never replaced under them; it is made
# under a temporary name that becomes the root's name only when debootstrap
# succeeded, so a half-made root is never used. A root that something
# installed into by hand is made again too.
packages_sum() { { sha256sum < "$base/var/lib/dpkg/status"; } 2>/dev/null | cut -c1-16; }
fresh() {
  [ -f "$base.made" ] && [ -z "$(find "$base.made" -mtime +"$max_days")" ] &&
    [ "$(sed -n 3p "$base.made")" = "packages $(packages_sum)" ]
}
exec {root_lock}>"$cache/roots/$suite-$key.lock"
flock -s "$root_lock"
if ! fresh; then
  flock -u "$root_lock"
  flock "$root_lock"
  if ! fresh; then
    echo "in-debian: making a $suite root with debootstrap ($made_from)"
    rm -rf --one-file-system "$base.new" "$base.made"
    started=$SECONDS
    if ! debootstrap --variant=minbase "$suite" "$base.new" "$mirror" > "$base.log" 2>&1; then
      tail -n 20 "$base.log" >&2
      echo "in-debian: debootstrap failed (log: $base.log)" >&2
      exit 1
    fi
    rm -rf --one-file-system "$base"
    mv "$base.new" "$base"
    printf '%s\nmade %s in %d s\npackages %s\n' "$made_from" "$(date -u +%FT%TZ)" \
      $((SECONDS - started)) "$(packages_sum)" > "$base.made"
  fi
  flock -u "$root_lock"
  flock -s "$root_lock"
fi
echo "in-debian: the $suite root $base ($(sed -n 2p "$base.made"))"

run=$(mktemp -d "$cache/runs/$suite-XXXXXX")
echo $$ > "$run/pid"
target="$run/root"
mkdir -p "$run/upper" "$run/work" "$target"

# Whatever ends the run, its root goes down with it.
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  take_down "$target"
  if [ $keep = 1 ]; then
    rm -f "$run/pid"
    echo "in-debian: the run's changes are kept in $run/upper"
  else
    rm -rf --one-file-system "$run"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$target"
mount -t proc proc "$target/proc"
mount --rbind /dev "$target/dev"
mount --make-rslave "$target/dev"
mount -t sysfs sysfs "$target/sys"
# The downloads are shared by the runs one at a time (apt locks its folder);
# a run that finds them busy downloads for itself.
exec {download_lock}>"$cache/downloads/$suite.lock"
if flock -n "$download_lock"; then
  mount --bind "$cache/downloads/$suite/apt" "$target/var/cache/apt/archives"
  mkdir -p "$target/root/.npm"
  mount --bind "$cache/downloads/npm" "$target/root/.npm"
fi
# The root reaches the network as this machine does: through its resolver,
# trusting the certificate authorities its administrator added (a proxy's,
# say), which Debian's ca-certificates adds to the root's own store when
# the command installs it (npm needs that to reach its registry).
cp /etc/resolv.conf "$target/etc/resolv.conf"
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$target/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$target/usr/local/share/ca-certificates/"
fi
# As in any chroot, packages that bring a service do not start it.
printf '#!/bin/sh\nexit 101\n' > "$target/usr/sbin/policy-rc.d"
chmod 755 "$target/usr/sbin/policy-rc.d"

# The tree as it is, committed or not (build folders and other ignored
# files left out), where a clone would be.
mkdir -p "$target/root/tarnvox"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    tar -C "$root" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$target/root/tarnvox" -xf -
else
  tar -C "$root" --exclude='./build*' -cf - . | tar -C "$target/root/tarnvox" -xf -
fi

release=$(. "$target/etc/os-release" && echo "$PRETTY_NAME, $(cat "$target/etc/debian_version")")
echo "in-debian: running $* in $release (fresh debootstrap $suite root)"
status=0
chroot "$target" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  ${CI:+CI="$CI"} ${DISPLAY:+DISPLAY="$DISPLAY"} \
  /bin/sh -c 'cd /root/tarnvox && exec "$@"' in-debian "$@" < /dev/null || status=$?
echo "in-debian: $* ended with exit code $status in $release"
exit "$status"
