#!/bin/sh
# Stand-in for the drombix binary, to exercise the benchmark harness before
# the real program exists: writes NAME.ASC (and NAME.eml / NAME.bkm for the
# letters e / b) beside the input with the peer tools.
#   python3 bench/run.py --drombix bench/standin.sh --quick
export LC_ALL=C
in=$1
stem=${in%.*}
tr -c '\11\12\40-\176' ' ' <"$in" >"$stem.ASC"
case $2 in *[eE]*) grep -aoE '[A-Za-z0-9._$-]+@[A-Za-z0-9._$-]+' "$stem.ASC" | sort -u >"$stem.eml" ;; esac
case $2 in *[bB]*) grep -aoE 'http://[A-Za-z0-9?:/&=._$-]+' "$stem.ASC" | sort -u >"$stem.bkm" ;; esac
echo "PFC CLEANED!"
