#!/usr/bin/env bash
# The windowed ostrelle-receiver.exe under wine64, on the display that scripts/test-windows provides, with a window
# manager (openbox): a screenshot shows the window and its QR code decodes (zbarimg) to the identity in its state
# folder; a click on the receive button arms it; the Linux ostrelle-scan, pinned to that URI, sends a scan that a Win32
# EDIT control of another process (windows_typing_check's target) then holds exactly; with the receiver's own window
# in front a scan is refused; its icon is docked in an X11 system tray (trayer; wine docks Windows' notification area
# icons there); a second start brings the first, minimised window forward and ends with
# status 0; closing the window through the window manager ends the program with status 0.
# Usage: tests/e2e/windows_window_test.sh WINDOWS_BUILD_FOLDER LINUX_OSTRELLE_SCAN   (from scripts/test-windows)
set -Eeuo pipefail
build=$(realpath "${1:?usage: windows_window_test.sh WINDOWS_BUILD_FOLDER LINUX_OSTRELLE_SCAN}")
scan=$(realpath "${2:?usage: windows_window_test.sh WINDOWS_BUILD_FOLDER LINUX_OSTRELLE_SCAN}")
: "${DISPLAY:?a display is needed: run this from scripts/test-windows}"
: "${WINEPREFIX:?a wine prefix is needed: run this from scripts/test-windows}"
screen=$(dirname "$0")/../support/x_screen.py
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
scratch=$(mktemp -d)
window_manager='' tray='' receiver='' target=''
finish() {
    local process
    for process in $target $receiver $tray $window_manager; do
        kill "$process" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT
fail() {
    echo "FAILED: $*" >&2
    [[ -f $scratch/receiver.err ]] && tail -20 "$scratch/receiver.err" >&2
    exit 1
}
trap 'fail "line $LINENO: \"$BASH_COMMAND\" ended with status $?"' ERR

# The receive button's colours, input off and on (src/window/receive_button.cpp).
BLUE=1758c8
RED=b42318
# Accented letters, Cyrillic, CJK and an emoji beyond the Basic Multilingual Plane.
TEXT='Grüße, café Ærø – Привет, 東京の漢字 😀 ok'

# wait_for SECONDS COMMAND...: runs the command every half second until it succeeds, for at most that long.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.5
    done
}
active_window_name() { xdotool getactivewindow getwindowname 2>/dev/null; }
receiver_in_front() { [[ $(active_window_name) == Ostrelle* ]]; }

openbox --sm-disable >/dev/null 2>&1 &
window_manager=$!
# The tray along the bottom edge, on the right.
trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true --SetPartialStrut true \
    --transparent false --tint 0xffffff >"$scratch/trayer.log" 2>&1 &
tray=$!
# Icons docked in the tray: windows of wine's explorer.exe, which draws Windows' notification area, in trayer's panel.
tray_icons() {
    local panel
    panel=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "panel": ("panel" "trayer").*/\1/p' | head -1)
    [[ -n $panel ]] && xwininfo -tree -id "$panel" | grep -q '("explorer.exe" "explorer.exe")'
}

wait_for 60 xwininfo -name panel || fail "trayer did not come up: $(cat "$scratch/trayer.log")"
! tray_icons || fail "an icon in the tray before the receiver started"

# The pointer away from the window: where it rests, at the screen's middle, it may lie over the receive button, whose
# colour then darkens.
xdotool mousemove 5 5
echo "-- the window, its QR code and the identity in its state folder"
state=$scratch/state
mkdir "$state"
started=$SECONDS
LANGUAGE=en "$wine" "$build/ostrelle-receiver.exe" --state-dir "Z:$state" --port 0 \
    >"$scratch/receiver.out" 2>"$scratch/receiver.err" &
receiver=$!
wait_for 120 "$screen" find "$BLUE" || fail "no window with the receive button came up"
echo "the window is up after $((SECONDS - started)) s"
# The QR code is drawn once the host is known; give the window a moment to settle before the picture.
sleep 1
"$screen" shot "$build/window-under-wine.png"
uri=$(zbarimg --quiet --raw "$build/window-under-wine.png" 2>/dev/null | tr -d '\r') || fail "no QR code in the screenshot"
[[ $uri =~ ^ostrelle://pair\?v=1\&host=[0-9.]+\&port=([1-9][0-9]*)\&fp=([0-9a-f]{64})\&token=([A-Za-z0-9_-]{43})$ ]] ||
    fail "the QR code holds no pairing URI: $uri"
fingerprint=$(openssl x509 -in "$state/receiver.crt" -outform DER | sha256sum | cut -d' ' -f1)
[[ ${BASH_REMATCH[2]} == "$fingerprint" ]] || fail "the QR code's fingerprint is not the state folder's certificate's"
[[ ${BASH_REMATCH[3]} == "$(tr -d '\r\n' <"$state/pair-token")" ]] ||
    fail "the QR code's token is not the state folder's"
echo "the QR code decodes to the state folder's identity: $uri (screenshot: $build/window-under-wine.png)"
wait_for 30 tray_icons || fail "no icon docked in the X11 tray"
echo "the tray icon is docked in the X11 tray"

# send ID TEXT: one scan from the Linux client; its replies go into $replies.
send() {
    replies=$("$scan" --connect 127.0.0.1 --device Wine --id "$1" "$uri" "$2" 2>&1) || true
}

echo "-- unarmed, then a click on the receive button"
send 0b7e2f4a-1c3d-4e5f-8a9b-0c1d2e3f4a5b "not typed"
[[ $replies == *'"status":"not_armed"'* ]] || fail "a scan before the click was not refused: $replies"
read -r x y _ < <("$screen" find "$BLUE")
xdotool mousemove "$x" "$y" click 1
# The pointer away again: over the button its colours are the hovered ones.
xdotool mousemove 5 5
wait_for 10 "$screen" find "$RED" || fail "the button did not turn red after the click"
echo "armed by a click on the button"

echo "-- with its own window in front (the click made it the active one), a scan is refused"
wait_for 10 receiver_in_front || fail "the receiver's window is not the active one: $(active_window_name)"
send 1f2e3d4c-5b6a-4789-8abc-def012345678 "not typed either"
[[ $replies == *'"status":"not_ready"'* ]] || fail "a scan with the receiver in front was not refused: $replies"
echo "refused with its own window in front"

echo "-- a scan typed into a Win32 EDIT control of another process"
"$wine" "$build/tests/posters/windows_typing_check.exe" --target enter >"$scratch/target.out" 2>/dev/null &
target=$!
wait_for 60 grep -q ready "$scratch/target.out" || fail "the EDIT window did not come to the front"
send 2a3b4c5d-6e7f-4a1b-9c2d-3e4f5a6b7c8d "$TEXT"
[[ $replies == *'"status":"input_sent"'* ]] || fail "the scan was not typed: $replies"
# The target reports once the suffix shows, or after its own time-out (the receiver's suffix is none).
wait "$target" || fail "the EDIT window's program failed: $(cat "$scratch/target.out")"
target=
held=$(sed -n 's/^text: //p' "$scratch/target.out" | tr -d '\r')
[[ $held == "$TEXT" ]] || fail "the EDIT control holds \"$held\", expected \"$TEXT\""
echo "the EDIT control holds exactly the scan"

echo "-- a second start brings the first window forward"
xdotool search --name '^Ostrelle Receiver' windowminimize
wait_for 10 eval '! receiver_in_front' || fail "the receiver's window stayed in front when minimised"
status=0
"$wine" "$build/ostrelle-receiver.exe" --state-dir "Z:$state" --port 0 >/dev/null 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "the second start ended with status $status"
wait_for 10 receiver_in_front || fail "the first window did not come to the front: $(active_window_name)"
echo "the second start ended with status 0 and the window is in front"

echo "-- closed through the window manager"
xdotool key --clearmodifiers alt+F4
status=0
timeout 30 tail --pid="$receiver" -f /dev/null || fail "the receiver did not end after its window was closed"
wait "$receiver" || status=$?
receiver=
[[ $status -eq 0 ]] || fail "the receiver ended with status $status after its window was closed"
echo "closing the window ended the program with status 0"
