#!/usr/bin/env bash
# kelta-export.exe under Wine and the Linux kelta-export, each through its build of the
# client-library stand-in (tests/standin), export the same rows: the sales detail files and the
# product master workbooks must be equal byte for byte (tests/tools/same_export.py), and failures
# must give the same message and exit code. Run by scripts/test-windows inside its Wine prefix.
#   standin_exports.sh WINDOWS_BUILD LINUX_BUILD WORK_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win=$1 lin=$2 work=$3/standin-exports
mkdir -p "$work"

password=$(sed -n 's/^KELTA_STANDIN_PASSWORD:STRING=//p' "$win/CMakeCache.txt")
[ "$password" = "$(sed -n 's/^KELTA_STANDIN_PASSWORD:STRING=//p' "$lin/CMakeCache.txt")" ] ||
    { echo "the two builds' stand-ins accept different passwords" >&2; exit 1; }

# A Linux path as Wine's drive Z: sees it (winepath starts a Wine process for each path).
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

n=0
run_both() {  # run_both PASSWORD ARGS...: exports into $work/<n>/{win,lin}; leaves rc and err in files
    local pass=$1; shift
    n=$((n + 1))
    local d=$work/$n
    mkdir -p "$d"
    : >"$d/none.ini"
    KELTA_PASSWORD=$pass "$lin/src/cli/kelta-export" --settings "$d/none.ini" --server localhost --user SYSDBA \
        --database 'D:\LUMO\DATABASE\300101.FDB' --client-library "$lin/tests/standin/libkelta_fbclient_standin.so" \
        --dir "$d/lin" --quiet "$@" >"$d/lin.out" 2>"$d/lin.err" && echo 0 >"$d/lin.rc" || echo $? >"$d/lin.rc"
    # Wine under a locale whose short date and long time formats are the Linux build's (dd/MM/yyyy,
    # HH:mm:ss), so that the workbook's print line has the same form.
    KELTA_PASSWORD=$pass LC_ALL=en_GB.UTF-8 wine "$win/src/cli/kelta-export.exe" --settings "$(winpath "$d/none.ini")" \
        --server localhost --user SYSDBA --database 'D:\LUMO\DATABASE\300101.FDB' \
        --client-library "$(winpath "$win/tests/standin/fbclient.dll")" --dir "$(winpath "$d/out win")" \
        --quiet "$@" >"$d/win.out" 2>"$d/win.err" && echo 0 >"$d/win.rc" || echo $? >"$d/win.rc"
    if [ -d "$d/out win" ]; then mv "$d/out win" "$d/win"; fi
}

same_exports() {  # same_exports ARGS...
    run_both "$password" "$@"
    local d=$work/$n
    if [ "$(cat "$d/lin.rc")" != 0 ] || [ "$(cat "$d/win.rc")" != 0 ]; then
        echo "export $* failed: Linux $(cat "$d/lin.rc") $(cat "$d/lin.err"); Windows $(cat "$d/win.rc") $(cat "$d/win.err")" >&2
        exit 1
    fi
    echo "-- $*"
    python3 "$root/tests/tools/same_export.py" "$d/win" "$d/lin"
}

same_failure() {  # same_failure PASSWORD EXIT_CODE MESSAGE ARGS...
    local pass=$1 code=$2 message=$3; shift 3
    run_both "$pass" "$@"
    local d=$work/$n
    for side in lin win; do
        # The console of the Windows program ends its lines with CR LF.
        local got; got=$(tr -d '\r' <"$d/$side.err")
        if [ "$(cat "$d/$side.rc")" != "$code" ] || [ "$got" != "$message" ] || [ -e "$d/$side" ]; then
            echo "$side: $* exited $(cat "$d/$side.rc") with \"$got\", wanted $code with \"$message\" and no files" >&2
            exit 1
        fi
    done
    echo "-- $*: both exit $code, \"$message\""
}

same_exports --from 2017-03-01 --to 2017-03-31
same_exports --from 2017-01-01 --to 2017-12-31 --all-items --separator ';'
same_failure "$password" 3 "Tidak ada data" --from 2017-03-02 --to 2017-03-04
same_failure "wrong $password" 1 \
    "Your user name and password are not defined. Ask your database administrator to set up a Firebird login." \
    --from 2017-03-01 --to 2017-03-31
