#!/usr/bin/env bash
# The Windows installer as a user meets it, under wine in a fresh prefix: built with CPack from the Windows build, a
# silent install must lay down exactly what `cmake --install` installs, a Start menu entry and an entry in the list of
# installed programs (version, publisher, uninstaller); the installed program must report itself installed
# ("frozen"; with the window: a complete report, Qt's version in it) and, headless, print its pairing URI; its Start
# menu entry must start the window; an install over a running receiver must refuse and change nothing;
# installing again must keep the identity the phone is paired with; a silent removal must take every installed file
# and both entries away and leave the state folder as it was.
# Usage: tests/package/windows_installer_test.sh WINDOWS_BUILD_FOLDER   (with DISPLAY set: scripts/test-windows)
set -Eeuo pipefail
build=$(realpath "${1:?usage: windows_installer_test.sh WINDOWS_BUILD_FOLDER}")
: "${DISPLAY:?a display is needed: run this from scripts/test-windows}"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
screen=$(realpath "$(dirname "$0")/../support/x_screen.py")
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
scratch=$(mktemp -d)
receiver=
finish() {
    [[ -n $receiver ]] && kill "$receiver" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
# A step that fails without a word of its own still says where and what it was.
trap 'fail "line $LINENO: \"$BASH_COMMAND\" ended with status $?"' ERR
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
package_setting() { sed -n "s/^set($1 \"\(.*\)\")$/\1/p" "$build/CPackConfig.cmake"; }
version=$(package_setting CPACK_PACKAGE_VERSION)
publisher=$(package_setting CPACK_PACKAGE_VENDOR)
[[ -n $version && -n $publisher ]] || fail "no version or publisher in $build/CPackConfig.cmake"

echo "-- the installer, and the folder cmake --install makes, for comparison"
started=$SECONDS
(cd "$build" && cpack -G NSIS -B "$scratch/package") >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log" >&2
    fail "cpack -G NSIS"
}
setup=$scratch/package/ostrelle-receiver-$version-setup.exe
[[ -f $setup ]] || fail "no installer at $setup"
packed=$(echo "$scratch"/package/_CPack_Packages/*/NSIS/ostrelle-receiver-"$version"-setup)
[[ -d $packed ]] || fail "CPack's folder of packed files is not at $packed"
cmake --install "$build" --prefix "$scratch/tree" --strip >/dev/null
echo "built $(basename "$setup") ($(($(stat -c %s "$setup") / 1024)) KiB) in $((SECONDS - started)) s"

# A prefix of this test's own, with a server that lives as long as the test; no menu entries for the Linux desktop.
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot -i >/dev/null 2>&1 || true
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_folder() { "$wine" cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
windows_installed=$(windows_folder LOCALAPPDATA)'\Programs\Ostrelle Receiver'
installed=$(unix_path "$windows_installed")
state="$(unix_path "$(windows_folder LOCALAPPDATA)")/Ostrelle Receiver"
shortcut="$(unix_path "$(windows_folder APPDATA)")/Microsoft/Windows/Start Menu/Programs/Ostrelle Receiver.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrelle Receiver'

# registry_value NAME: the value under the uninstall entry, or nothing.
registry_value() {
    { "$wine" reg query "$key" /v "$1" 2>/dev/null || true; } | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}

install() {
    local status=0
    "$wine" "$setup" /S || status=$?
    [[ $status -eq $1 ]] || fail "the silent install ended with status $status, expected $1"
}

# expect_installed: every file cmake --install makes, the uninstaller, and nothing else; each as the installer packed
# it (stripping stamps the time into a Windows program, so the copy cmake --install made here differs in that).
expect_installed() {
    (cd "$scratch/tree" && find . -type f && echo ./Uninstall.exe) | sort >"$scratch/expected"
    [[ -d $installed ]] || fail "nothing installed at $installed"
    (cd "$installed" && find . -type f) | sort >"$scratch/found"
    diff -u "$scratch/expected" "$scratch/found" >&2 || fail "the installed files differ from cmake --install's"
    while IFS= read -r file; do
        [[ $file == ./Uninstall.exe ]] || cmp -s "$packed/$file" "$installed/$file" || fail "$file differs"
    done <"$scratch/expected"
}

# expect_entries: the Start menu entry starts the installed program, and the uninstall entry names it.
expect_entries() {
    [[ -f $shortcut ]] || fail "no Start menu entry at $shortcut"
    # The link names the program in its ANSI or its UTF-16 strings.
    tr -d '\000' <"$shortcut" >"$scratch/shortcut.txt"
    grep -aqF 'Ostrelle Receiver\ostrelle-receiver.exe' "$scratch/shortcut.txt" ||
        fail "the Start menu entry does not start the installed program"
    local expected name value
    for expected in "DisplayName=Ostrelle Receiver" "DisplayVersion=$version" \
        "Publisher=$publisher" "InstallLocation=$windows_installed" \
        "UninstallString=\"$windows_installed\\Uninstall.exe\"" \
        "QuietUninstallString=\"$windows_installed\\Uninstall.exe\" /S"; do
        name=${expected%%=*}
        value=$(registry_value "$name")
        [[ $value == "${expected#*=}" ]] ||
            fail "the uninstall entry's $name is \"$value\", expected \"${expected#*=}\""
    done
}

# start_receiver: the installed program without a window (its console companion, as a terminal starts it), with its
# default state folder; its URI in $pairing_uri.
start_receiver() {
    "$wine" "$installed/ostrelle-receiver.com" --no-ui --port 0 >"$scratch/receiver.out" 2>"$scratch/receiver.err" &
    receiver=$!
    for _ in $(seq 600); do
        pairing_uri=$(grep -m1 '^ostrelle://' "$scratch/receiver.out" | tr -d '\r') && return
        kill -0 "$receiver" 2>/dev/null || break
        sleep 0.1
    done
    cat "$scratch/receiver.err" >&2
    fail "the installed receiver printed no pairing URI"
}

stop_receiver() {
    kill -INT "$receiver"
    timeout 30 tail --pid="$receiver" -f /dev/null || fail "the installed receiver did not end after a stop request"
    wait "$receiver" || fail "the installed receiver ended with status $? after a stop request"
    receiver=
}

identity() { sed -E 's/.*(&fp=[0-9a-f]{64}).*(&token=[A-Za-z0-9_-]{43}).*/\1\2/' <<<"$1"; }

echo "-- silent install into a fresh prefix"
install 0
expect_installed
expect_entries
echo "installed: every file, the Start menu entry, and the uninstall entry with version $version"

echo "-- the installed program's diagnostics report"
report_of() { "$wine" "$1" --diagnostics "$(windows_path "$scratch/$2")" 2>"$scratch/diagnostics.err"; }
if [[ $(setting OSTRELLE_WINDOW) == ON ]]; then
    report_of "$installed/ostrelle-receiver.com" installed.json || {
        cat "$scratch/diagnostics.err" >&2
        fail "the installed program wrote no diagnostics report"
    }
    grep -q '^  "frozen": true,'$'\r''$' "$scratch/installed.json" || fail "the installed program is not frozen"
    [[ $(grep -c $'\r$' "$scratch/installed.json") -eq $(($(wc -l <"$scratch/installed.json"))) ]] ||
        fail "the report's lines do not all end with CR LF"
    # The version of the Qt the build used, as its CMake package says.
    qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
        "$(setting OSTRELLE_QT_MINGW)/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake")
    [[ -n $qt_version ]] || fail "no Qt version in the build's Qt package"
    python3 - "$scratch/installed.json" "$qt_version" <<'EOF_REPORT' || fail "the installed report is incomplete"
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
problems = [key for key in ("version", "compiler", "os", "openssl", "sqlite", "effective_language") if not report.get(key)]
if report.get("tk") != sys.argv[2]:
    problems.append(f"tk is {report.get('tk')!r}, not Qt {sys.argv[2]}")
if len(report.get("languages", {})) != 10 or not all(count > 0 for count in report["languages"].values()):
    problems.append(f"languages: {report.get('languages')}")
if report.get("system_input_performed") is not False:
    problems.append("system_input_performed is not false")
for problem in problems:
    print("report:", problem, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF_REPORT
    report_of "$build/ostrelle-receiver.com" build.json || fail "the build's program wrote no diagnostics report"
    grep -q '^  "frozen": false,'$'\r''$' "$scratch/build.json" || fail "the build's program counts as installed"
    echo "the installed program reports \"frozen\": true with CR LF line ends, every part, and Qt $qt_version;" \
        "the build's \"frozen\": false"

    echo "-- the Start menu entry starts the window"
    # The pointer away from the screen's middle, where it may lie over the receive button and darken its colour.
    xdotool mousemove 5 5
    "$wine" start /unix "$shortcut" >/dev/null 2>&1
    for _ in $(seq 240); do
        "$screen" find 1758c8 >/dev/null 2>&1 && break
        sleep 0.5
    done
    "$screen" find 1758c8 >/dev/null || fail "no window with the receive button after starting the Start menu entry"
    # Asked to close, as Windows asks a program at log-off: the window closes and the program ends.
    "$wine" taskkill /im ostrelle-receiver.exe >/dev/null 2>&1 || true
    for _ in $(seq 100); do
        "$screen" find 1758c8 >/dev/null 2>&1 || break
        sleep 0.2
    done
    ! "$screen" find 1758c8 >/dev/null 2>&1 || fail "the window started from the Start menu did not close"
    # Its process gone too, before the next start takes the same state folder.
    for _ in $(seq 100); do
        "$wine" tasklist 2>/dev/null | grep -qi 'ostrelle-receiver' || break
        sleep 0.2
    done
    echo "the Start menu entry started the window, which closed when asked"
else
    # A build without the window has no toolkit for the report to check: it must say so.
    ! report_of "$installed/ostrelle-receiver.com" installed.json || fail "a report without the window part"
    grep -q 'the window part is not installed' "$scratch/diagnostics.err" || fail "$(cat "$scratch/diagnostics.err")"
    echo "no window part in this build: the installed program says so instead of writing a report"
fi

echo "-- the installed receiver, headless"
start_receiver
first=$pairing_uri
[[ $first =~ ^ostrelle://pair\?v=1\&host=[0-9.]+\&port=[1-9][0-9]*\&fp=[0-9a-f]{64}\&token=[A-Za-z0-9_-]{43}$ ]] ||
    fail "not a pairing URI: $first"
echo "pairing URI: $first"

echo "-- an install while the receiver runs"
install 2
kill -0 "$receiver" 2>/dev/null || fail "the receiver ended during the refused install"
expect_installed
stop_receiver
echo "refused, and nothing changed"

echo "-- a second install over the first"
for file in receiver.crt receiver.key pair-token events.sqlite; do
    [[ -s $state/$file ]] || fail "the state folder has no $file"
done
cp -a "$state" "$scratch/state-before"
install 0
expect_installed
expect_entries
start_receiver
stop_receiver
[[ $(identity "$pairing_uri") == "$(identity "$first")" ]] || fail "the second install lost the identity: $pairing_uri"
echo "the identity is kept: the phone stays paired"

echo "-- silent removal"
"$wine" "$installed/Uninstall.exe" /S || fail "the uninstaller ended with status $?"
# The uninstaller hands over to a copy of itself, so that it can remove its own file; wait for that copy.
for _ in $(seq 300); do
    [[ -z $(registry_value DisplayName) && ! -e $installed ]] && break
    sleep 0.2
done
[[ ! -e $installed ]] || fail "left behind: $(cd "$installed" && find . -type f | tr '\n' ' ')"
[[ ! -e $shortcut ]] || fail "the Start menu entry is left"
! "$wine" reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry is left"
for file in receiver.crt receiver.key pair-token; do
    cmp -s "$scratch/state-before/$file" "$state/$file" || fail "the state folder's $file changed or went"
done
[[ -s $state/events.sqlite ]] || fail "the ledger went"
echo "removed every installed file and both entries; the identity and the ledger stay"
