#!/usr/bin/env bash
# The product master workbook of 100 000 items (check box cleared: 2 worksheets, about 8 million
# cells) written by our writer, by Perl's Spreadsheet::WriteExcel and by SheetJS, from the same rows.
#
# Ours is timed from the fetched rows (bench/product_master_bench); the peers read the rows from a TSV
# that the benchmark program writes, and time their read and their write separately. Whole runs are
# timed with /usr/bin/time (wall, peak RSS). Prints the figures and the goals:
#   write at least 10x faster than the faster peer, peak memory under 3x the file, file at most half
#   the size of WriteExcel's.
# Usage: bench/product_master_vs_peers.sh [RUNS]   (RUNS of ours, default 3; the peers run once)
# SheetJS comes from the npm registry into /var/tmp/kelta-bench/sheetjs (outside the repository).
# It takes 7 to 13 minutes, nearly all of them SheetJS's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-3}

scripts/install-deps build
need=()
for pkg in time libspreadsheet-writeexcel-perl libole-storage-lite-perl; do
    [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ] || need+=("$pkg")
done
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

build=${KELTA_BENCH_BUILD_DIR:-$root/build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELTA_BUILD_TESTS=OFF -DKELTA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target product_master_bench >/dev/null

work=/var/tmp/kelta-bench
mkdir -p "$work"
db=$work/lumo-items-100000.fdb
if [ ! -f "$db" ]; then
    scripts/make-demo-db "$db" 2000 >/dev/null
    isql-fb -q -b -user SYSDBA -i bench/master_items.sql "$db"
fi
sheetjs=$work/sheetjs
if [ ! -f "$sheetjs/node_modules/xlsx/package.json" ]; then
    mkdir -p "$sheetjs"
    (cd "$sheetjs" && npm install --silent --no-audit --no-fund xlsx >/dev/null)
fi

out=$work/master-out
rm -rf "$out"
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT
measure() {  # NAME COMMAND...: the command's "name value" lines, then wall_s and peak_rss_kb of the run
    local name=$1
    shift
    /usr/bin/time -f "wall_s %e
peak_rss_kb %M" -o "$out/time.txt" "$@" >"$out/stdout.txt"
    sed "s/^/$name /" "$out/stdout.txt" "$out/time.txt"
}

{
    "$build/bench/product_master_bench" "$db" "$out/ours" "$out/master.tsv" >/dev/null  # warm-up, writes the TSV
    for i in $(seq "$runs"); do
        measure ours "$build/bench/product_master_bench" "$db" "$out/ours"
    done
    measure writeexcel perl bench/peers/writeexcel_master.pl "$out/master.tsv" "$out/writeexcel.xls"
    echo "writeexcel file_bytes $(stat -c %s "$out/writeexcel.xls")"
    # SheetJS needs about 7 GB for these cells, beyond node's default heap limit.
    measure sheetjs node --max-old-space-size=16384 bench/peers/sheetjs_master.js "$sheetjs/node_modules/xlsx" "$out/master.tsv" "$out/sheetjs.xls"
    echo "sheetjs file_bytes $(stat -c %s "$out/sheetjs.xls")"
} >"$work/master-runs.txt"

echo "database: $db; SheetJS $(node -p "require('$sheetjs/node_modules/xlsx/package.json').version"), \
Spreadsheet::WriteExcel $(perl -MSpreadsheet::WriteExcel -e 'print $Spreadsheet::WriteExcel::VERSION')"
python3 - "$work/master-runs.txt" "$(stat -c %s "$out/master.tsv")" <<'PY'
import statistics, sys
values = {}
for line in open(sys.argv[1]):
    who, key, value = line.split(maxsplit=2)
    values.setdefault(who, {}).setdefault(key, []).append(value.strip())
tsv = int(sys.argv[2])
def num(who, key): return statistics.median(float(v) for v in values[who][key])
ours = values["ours"]
rows, size = int(ours["rows"][0]), num("ours", "file_bytes")
print(f"rows {rows} (82 columns), our workbook {size / 1e6:.1f} MB, TSV for the peers {tsv / 1e6:.1f} MB")
print(f"{'writer':<12}{'write s':>10}{'read s':>10}{'whole run s':>13}{'peak MB':>10}{'file MB':>10}")
print(f"{'ours':<12}{num('ours', 'write_s'):>10.3f}{num('ours', 'fetch_s'):>10.3f}{num('ours', 'wall_s'):>13.2f}"
      f"{num('ours', 'peak_rss_kb') * 1024 / 1e6:>10.1f}{size / 1e6:>10.1f}   (read = fetch from Firebird)")
for peer in ("writeexcel", "sheetjs"):
    print(f"{peer:<12}{num(peer, 'write_s'):>10.3f}{num(peer, 'read_s'):>10.3f}{num(peer, 'wall_s'):>13.2f}"
          f"{num(peer, 'peak_rss_kb') * 1024 / 1e6:>10.1f}{num(peer, 'file_bytes') / 1e6:>10.1f}")
faster = min(num("writeexcel", "write_s"), num("sheetjs", "write_s"))
write = num("ours", "write_s")
peak = num("ours", "peak_kb") * 1024
grown = (num("ours", "peak_kb") - num("ours", "rss_before_kb")) * 1024
print(f"fetched rows held: {num('ours', 'result_bytes') / 1e6:.1f} MB; "
      f"process peak during the write {peak / 1e6:.1f} MB, of which the write added {grown / 1e6:.1f} MB")
print(f"speed-up over the faster peer's write: {faster / write:.1f}x  (goal >= 10)")
print(f"peak memory of the whole process / file size: {peak / size:.2f}  (goal < 3); "
      f"memory the write added / file size: {grown / size:.2f}")
print(f"file size / WriteExcel's: {size / num('writeexcel', 'file_bytes'):.2f}  (goal <= 0.5)")
PY
