#!/usr/bin/env bash
# Rewrites tests/standin/standin_rows.c from the fixtures: makes a database with the embedded
# engine (scripts/sql/lumo-schema.sql, tests/fixtures/lumo_small.sql, tests/standin/standin_extra.sql)
# and runs kelta_standin_capture on it. Run by hand after a query template or a fixture changed:
#   tests/standin/capture.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -- "${1:?usage: capture.sh BUILD_DIR}")
cmake --build "$build" --target kelta_standin_capture
work=$(mktemp -d /tmp/kelta-standin.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat > "$work/create.sql" <<SQL
SET SQL DIALECT 3;
CREATE DATABASE '$work/rows.fdb' USER 'SYSDBA' PAGE_SIZE 8192;
INPUT '$root/scripts/sql/lumo-schema.sql';
INPUT '$root/tests/fixtures/lumo_small.sql';
INPUT '$root/tests/standin/standin_extra.sql';
COMMIT;
QUIT;
SQL
isql-fb -q -b -user SYSDBA -i "$work/create.sql"
"$build/tests/standin/kelta_standin_capture" "$work/rows.fdb" "$root/tests/standin/standin_rows.c"
