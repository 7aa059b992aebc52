#!/bin/sh
# Installs, with Debian's apt-get, what building DROMBIX and running its tests
# need, and any further packages named on the command line:
#   sh scripts/install-deps.sh [PACKAGE ...]
# Packages already installed are left alone; when all of them are, nothing is
# run at all, so neither root nor sudo is needed then. Otherwise apt-get runs
# directly when the user is root (a fresh machine often has no sudo) and
# through sudo when not.
set -eu

packages="cmake make g++ libgtest-dev python3 zlib1g-dev $*"

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *" installed") ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps.sh: no apt-get here; install these packages by hand:$missing" >&2
  exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "install-deps.sh: not root and no sudo; as root, run: apt-get install$missing" >&2
  exit 1
fi

echo "install-deps.sh: installing$missing" >&2
# shellcheck disable=SC2086 # the package list is split on purpose
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
