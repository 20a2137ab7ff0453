#!/usr/bin/env bash
# The sales detail query of one month with the header joined by an outer join (the former templates,
# tests/fixtures/outer_join_templates/) against the inner join of the templates compiled in, side by
# side in one run: the plain C fetch loop (bench/fetch_baseline) over each, alternately, RUNS times.
# Prints the rows, wall times and CPU times of both and the speed-up (goal: at least 4x). On the
# embedded engine the CPU time of the fetch loop is the engine's work, which other load on the machine
# does not stretch as it does the wall time.
# Usage: bench/sales_detail_joins.sh [LINES] [DAYS] [FROM] [TO] [RUNS]
#   defaults: a demo database of 1000000 invoice lines over the whole of 2026 (with the item-number
#   indexes), March 2026, 2 runs each. The embedded engine reads the file; set KELTA_BENCH_TARGET=tcp
#   to go through the Firebird server on loopback instead.
# Databases and builds go to KELTA_BENCH_DIR (default /var/tmp/kelta-bench) and KELTA_BENCH_BUILD_DIR
# (default build-bench in the checkout).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lines=${1:-1000000}
days=${2:-365}
from=${3:-2026-03-01}
to=${4:-2026-03-31}
runs=${5:-2}

scripts/install-deps build
command -v /usr/bin/time >/dev/null || apt-get install -y -q time >/dev/null
build=${KELTA_BENCH_BUILD_DIR:-$root/build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELTA_BUILD_TESTS=OFF -DKELTA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fetch_baseline print_sales_sql >/dev/null

work=${KELTA_BENCH_DIR:-/var/tmp/kelta-bench}
mkdir -p "$work"
db=$work/lumo-$lines-$days-v3.fdb  # v3: with the item-number indexes and index statistics
[ -f "$db" ] || scripts/make-demo-db "$db" "$lines" "$days" >/dev/null

target=$db
user=SYSDBA
if [ "${KELTA_BENCH_TARGET:-embedded}" = tcp ]; then
    envfile=$(mktemp)
    trap 'scripts/firebird-server stop "$envfile"' EXIT
    scripts/firebird-server start "$envfile"
    # shellcheck disable=SC1090
    . "$envfile"
    export KELTA_PASSWORD=$KELTA_TEST_PASSWORD
    target=localhost:$db
    user=$KELTA_TEST_USER
fi

"$build/bench/print_sales_sql" "$from" "$to" tests/fixtures/outer_join_templates/sql_penjualan_detail.sql \
    >"$work/sales-outer.sql"
"$build/bench/print_sales_sql" "$from" "$to" >"$work/sales-inner.sql"

echo "database: $db ($lines invoice lines over $days days), range $from .. $to, $runs runs each," \
    "${KELTA_BENCH_TARGET:-embedded}"
for i in $(seq "$runs"); do
    for kind in outer inner; do
        /usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
            "$build/bench/fetch_baseline" "$target" "$user" "$work/sales-$kind.sql" >"$work/rows.txt"
        echo "$kind $(cat "$work/rows.txt") $(cat "$work/time.txt")"
    done
done | tee "$work/joins.txt"

python3 - "$work/joins.txt" <<'PY'
import statistics, sys
runs = [l.split() for l in open(sys.argv[1])]
rows = {r[0]: r[1] for r in runs}
wall = {k: statistics.median(float(r[2]) for r in runs if r[0] == k) for k in ("outer", "inner")}
cpu = {k: statistics.median(float(r[3]) + float(r[4]) for r in runs if r[0] == k) for k in ("outer", "inner")}
print(f"outer join (former templates): {rows['outer']} rows, wall {wall['outer']:.2f} s, cpu {cpu['outer']:.2f} s")
print(f"inner join (templates now):    {rows['inner']} rows, wall {wall['inner']:.2f} s, cpu {cpu['inner']:.2f} s")
print(f"speed-up: wall {wall['outer'] / wall['inner']:.1f}x, cpu {cpu['outer'] / cpu['inner']:.1f}x  (goal >= 4)")
if rows["outer"] != rows["inner"]:
    sys.exit("the row counts differ")
PY
