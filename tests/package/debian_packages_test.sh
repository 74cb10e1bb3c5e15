#!/usr/bin/env bash
# The Debian packages as a user gets them: built from the build folder with CPack, checked with lintian,
# desktop-file-validate and appstreamcli, installed on this machine, the installed program run (diagnostics report and
# the headless receiver once), then purged, leaving nothing behind. Installing needs root: otherwise exit 77 (skipped).
set -euo pipefail
build=$(realpath "$1")
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing packages needs root"
    exit 77
fi
if dpkg-query -W -f='${Status}' ostrelle-receiver 2>/dev/null | grep -q installed; then
    echo "ostrelle-receiver is installed on this machine already; the test leaves it alone" >&2
    exit 1
fi
work=$(mktemp -d)
receiver_pid=""
cleanup() {
    [[ -n $receiver_pid ]] && kill "$receiver_pid" 2>/dev/null || true
    if dpkg-query -W ostrelle-receiver >/dev/null 2>&1; then
        apt-get -o DPkg::Lock::Timeout=900 purge -y -q ostrelle-receiver ostrelle-receiver-window >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -q "$@"; }

echo "== building the packages"
(cd "$build" && cpack -G DEB -B "$work/packages") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
receiver=$(echo "$work"/packages/ostrelle-receiver_*.deb)
window=$(echo "$work"/packages/ostrelle-receiver-window_*.deb)
dpkg-deb --field "$receiver" Depends Recommends
dpkg-deb --field "$window" Depends Recommends
dpkg-deb --field "$window" Recommends | grep -qw qt6-wayland

echo "== lintian"
lintian --fail-on error "$receiver" "$window"

echo "== desktop entry, AppStream metainfo and user unit"
dpkg-deb -x "$window" "$work/window"
dpkg-deb -x "$receiver" "$work/receiver"
desktop-file-validate "$work"/window/usr/share/applications/*.desktop
appstreamcli validate --no-net "$work"/window/usr/share/metainfo/*.metainfo.xml
grep -qx 'ExecStart=/usr/bin/ostrelle-receiver --no-ui' "$work/receiver/usr/lib/systemd/user/ostrelle-receiver.service"
# The posters, loaded when the program first types, come with the program, and so do the libraries they need.
test -f "$work/receiver/usr/lib/ostrelle-receiver/ostrelle-receiver-posters.so"
dpkg-deb -f "$receiver" Depends | grep -q libx11-6
for size in 16 32 48 256; do
    file -b "$work/window/usr/share/icons/hicolor/${size}x${size}/apps/org.ostrelle.Receiver.png" |
        grep -q "PNG image data, $size x $size"
done

echo "== installing"
apt_get install --no-install-recommends "$receiver" "$window" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
dpkg-query -L ostrelle-receiver ostrelle-receiver-window | sort -u >"$work/files"

echo "== the installed diagnostics report"
mkdir -p "$work/home"
HOME="$work/home" QT_QPA_PLATFORM=offscreen ostrelle-receiver --diagnostics "$work/report.json"
cat "$work/report.json"; echo
grep -q '"frozen": true,' "$work/report.json"

echo "== the installed receiver without a window, once"
HOME="$work/home" XDG_DATA_HOME="" ostrelle-receiver --no-ui --port 0 --host 10.0.0.7 --qr \
    >"$work/out" 2>"$work/err" &
receiver_pid=$!
for _ in $(seq 300); do
    [[ -s $work/out ]] && break
    sleep 0.1
done
kill -INT "$receiver_pid"
wait "$receiver_pid"
receiver_pid=""
cat "$work/out"
grep -Eqx 'ostrelle://pair\?v=1&host=10\.0\.0\.7&port=[0-9]+&fp=[0-9a-f]{64}&token=[A-Za-z0-9_-]{43}' "$work/out"
[[ $(wc -l <"$work/out") -eq 1 ]]
grep -q $'\u2588' "$work/err" # the pairing code was drawn
test -s "$work/home/.local/share/Ostrelle Receiver/pair-token" # its state went to the user's folder

echo "== purging"
apt_get purge ostrelle-receiver ostrelle-receiver-window >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
left=0
while read -r path; do
    # Shared folders such as /usr/share/icons stay; everything the packages alone brought must be gone.
    if [[ -L $path || -f $path ]] || { [[ -d $path ]] && [[ $path == *ostrelle* ]]; }; then
        echo "left behind: $path" >&2
        left=1
    fi
done <"$work/files"
[[ $left -eq 0 ]]
! dpkg-query -W ostrelle-receiver ostrelle-receiver-window 2>/dev/null
echo "packages built, checked, installed, run and purged"
