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

# Without the item-number indexes: the same data, and no index on the lines' ITEMNO.
"$root/scripts/make-demo-db" --no-item-indexes "$dir/n.fdb" 500 >/dev/null
n=$(echo "$query" | isql-fb -q -b -user SYSDBA "$dir/n.fdb")
[ "$a" = "$n" ] || { echo "--no-item-indexes gave different data"; exit 1; }
indexes='SET HEADING OFF; SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$INDEX_NAME STARTING WITH '"'IX_'"' ORDER BY 1;'
with=$(echo "$indexes" | isql-fb -q -b -user SYSDBA "$dir/a.fdb" | xargs)
without=$(echo "$indexes" | isql-fb -q -b -user SYSDBA "$dir/n.fdb" | xargs)
[ "$with" = "IX_ARINVDET_ITEMNO IX_ARINVDET_USEDINSIID IX_ARINV_INVOICEDATE IX_ARREFDET_ITEMNO IX_ARREFUND_INVOICEDATE" ] \
    || { echo "indexes: $with"; exit 1; }
[ "$without" = "IX_ARINVDET_USEDINSIID IX_ARINV_INVOICEDATE IX_ARREFUND_INVOICEDATE" ] \
    || { echo "indexes without the item-number ones: $without"; exit 1; }
if "$root/scripts/make-demo-db" --no-item-index "$dir/o.fdb" 2>/dev/null; then echo "unknown option accepted"; exit 1; fi
[ ! -e "$dir/o.fdb" ] || { echo "file created for an unknown option"; exit 1; }

# A bad size is refused before anything is created.
if "$root/scripts/make-demo-db" "$dir/c.fdb" "1; drop" 2>/dev/null; then echo "bad size accepted"; exit 1; fi
[ ! -e "$dir/c.fdb" ] || { echo "file created for a bad size"; exit 1; }
echo "demo database ok"
