#!/usr/bin/env bash
# The whole export of one month with kelta-export (the sales detail file and the product master of the
# items sold) through the TCP server, against a plain C fetch loop over the sales detail query alone.
# The database has no index on the lines' item numbers (scripts/make-demo-db --no-item-indexes), as a
# customer's may not. Prints wall time, client CPU time and peak memory of both, and the figures that
# matter: wall ratio (export / fetch), client CPU beyond the fetch per million rows, peak memory / file size.
# Usage: bench/export_vs_fetch.sh [LINES] [DAYS] [FROM] [TO] [RUNS]
#   defaults: a demo database of 1000000 invoice lines over the whole of 2026, March 2026, 3 runs each
# Databases and builds go to KELTA_BENCH_DIR (default /var/tmp/kelta-bench) and KELTA_BENCH_BUILD_DIR
# (default build-bench in the checkout).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lines=${1:-1000000}
days=${2:-365}
from=${3:-2026-03-01}
to=${4:-2026-03-31}
runs=${5:-3}

scripts/install-deps build
command -v /usr/bin/time >/dev/null || apt-get install -y -q time >/dev/null
build=${KELTA_BENCH_BUILD_DIR:-$root/build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELTA_BUILD_TESTS=OFF -DKELTA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target kelta-export fetch_baseline print_sales_sql >/dev/null

work=${KELTA_BENCH_DIR:-/var/tmp/kelta-bench}
mkdir -p "$work"
db=$work/lumo-$lines-$days-no-item-indexes-v3.fdb  # v3: with index statistics
[ -f "$db" ] || scripts/make-demo-db --no-item-indexes "$db" "$lines" "$days" >/dev/null

envfile=$(mktemp)
trap 'scripts/firebird-server stop "$envfile"; rm -rf "$work/out"' EXIT
scripts/firebird-server start "$envfile"
# shellcheck disable=SC1090
. "$envfile"
export KELTA_PASSWORD=$KELTA_TEST_PASSWORD

"$build/bench/print_sales_sql" "$from" "$to" >"$work/sales.sql"

measure() {  # prints: wall user sys maxrss_kb
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/stdout.txt"
    cat "$work/time.txt"
}

echo "database: $db ($lines invoice lines over $days days, no item-number indexes), range $from .. $to," \
    "$runs runs each"
measure "$build/bench/fetch_baseline" "localhost:$db" "$KELTA_TEST_USER" "$work/sales.sql" >/dev/null  # warm-up
rows=$(cat "$work/stdout.txt")
for i in $(seq "$runs"); do
    echo "fetch  $(measure "$build/bench/fetch_baseline" "localhost:$db" "$KELTA_TEST_USER" "$work/sales.sql")"
    rm -rf "$work/out"
    echo "export $(measure "$build/src/cli/kelta-export" --quiet --settings "$work/none.ini" --server localhost \
        --database "$db" --user "$KELTA_TEST_USER" --client-library libfbclient.so.2 --dir "$work/out" \
        --from "$from" --to "$to")"
    [ "$(wc -l <"$work/stdout.txt")" = 2 ] || { echo "kelta-export wrote $(cat "$work/stdout.txt")" >&2; exit 1; }
done | tee "$work/runs.txt"
size=$(stat -c %s "$(find "$work/out" -name '*.csv' | head -n 1)")

python3 - "$work/runs.txt" "$rows" "$size" <<'PY'
import statistics, sys
runs = [l.split() for l in open(sys.argv[1])]
rows, size = int(sys.argv[2]), int(sys.argv[3])
def med(kind, i): return statistics.median(float(r[i + 1]) for r in runs if r[0] == kind)
fw, fc = med("fetch", 0), med("fetch", 1) + med("fetch", 2)
ew, ec = med("export", 0), med("export", 1) + med("export", 2)
rss = med("export", 3) * 1024
print(f"rows {rows}, file {size / 1e6:.1f} MB")
print(f"fetch loop: wall {fw:.2f} s, client cpu {fc:.2f} s")
print(f"export:     wall {ew:.2f} s, client cpu {ec:.2f} s, peak rss {rss / 1e6:.1f} MB")
print(f"wall ratio export/fetch: {ew / fw:.3f}  (goal <= 1.3)")
print(f"client cpu beyond fetch: {(ec - fc) / rows * 1e6:.2f} s per million rows  (goal < 2)")
print(f"peak memory / file size: {rss / size:.2f}  (goal < 2)")
PY
