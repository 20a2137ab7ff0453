#!/usr/bin/env bash
# The demo database script builds a database that isql-fb can query, the same one for the same size.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$root/scripts/make-demo-db" "$dir/a.fdb" 500 >/dev/null
"$root/scripts/make-demo-db" "$dir/b.fdb" 500 >/dev/null

query='SET HEADING OFF; SELECT COUNT(*), SUM(QUANTITY), MIN(ITEMNO), MAX(ITEMNO) FROM ARINVDET; SELECT COUNT(*) FROM ARINV a JOIN PERSONDATA p ON p.ID = a.CUSTOMERID;'
a=$(echo "$query" | isql-fb -q -b -user SYSDBA "$dir/a.fdb")
b=$(echo "$query" | isql-fb -q -b -user SYSDBA "$dir/b.fdb")
echo "$a"
lines=$(echo "$a" | awk 'NF { print $1; exit }')
[ "$lines" = 500 ] || { echo "expected 500 invoice lines, got $lines"; exit 1; }
[ "$a" = "$b" ] || { echo "same size gave different data"; exit 1; }

# A bad size is refused before anything is created.
if "$root/scripts/make-demo-db" "$dir/c.fdb" "1; drop" 2>/dev/null; then echo "bad size accepted"; exit 1; fi
[ ! -e "$dir/c.fdb" ] || { echo "file created for a bad size"; exit 1; }
echo "demo database ok"
