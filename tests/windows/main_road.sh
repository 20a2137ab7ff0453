#!/usr/bin/env bash
# The main window's main road (tests/main_road) through the client-library stand-in, once in the
# Windows build under Wine and once in the Linux build; the files both write must be equal byte for
# byte (tests/tools/same_export.py). Run by scripts/test-windows inside its Wine prefix.
#   main_road.sh WINDOWS_BUILD LINUX_GUI_BUILD WORK_FOLDER WINDOWS_DLL_PATH
# WINDOWS_DLL_PATH: the folders of the Qt and MinGW runtime DLLs, as a Windows search path.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win=$1 lin=$2 work=$3/main-road dlls=$4
rm -rf "$work"
mkdir -p "$work"

echo "-- Linux"
KELTA_ROAD_OUT=$work/lin QT_QPA_PLATFORM=offscreen "$lin/tests/main_road/kelta_main_road_test" >"$work/lin.log" 2>&1 ||
    { cat "$work/lin.log"; exit 1; }
grep -E '^\[  (PASSED|FAILED) ' "$work/lin.log"
echo "-- Windows (Wine)"
# en_GB: the short date and long time formats of the Linux build (dd/MM/yyyy, HH:mm:ss).
WINEPATH=$dlls QT_QPA_PLATFORM=offscreen LC_ALL=en_GB.UTF-8 KELTA_ROAD_OUT="Z:${work//\//\\}\\win" \
    wine "$win/tests/main_road/kelta_main_road_test.exe" >"$work/win.log" 2>&1 || { cat "$work/win.log"; exit 1; }
grep -E '^\[  (PASSED|FAILED) ' "$work/win.log"
for export in sold all; do
    echo "-- $export"
    python3 "$root/tests/tools/same_export.py" "$work/win/$export" "$work/lin/$export"
done
