#!/usr/bin/env bash
# The windowed ostrelle-receiver.exe under wine64, on the display that scripts/test-windows provides, with a window
# manager (openbox) and a system tray (tint2; wine docks Windows' notification area icons there): a screenshot shows
# the window and its QR code decodes (zbarimg) to the identity in its state folder; its icon sits in the tray in the
# receive button's colours; a scan while input is off is refused and a balloon says so; a click on the receive button
# arms it; with the receiver's own window in front a scan is refused and the status line says why; the suffix chosen
# with the keyboard in the window, scans from the Linux ostrelle-scan pinned to that URI are typed into a Win32 EDIT
# control of another process (windows_typing_check's target), which then holds exactly the text and Enter or Tab's
# effect; a second start brings the first, minimised window forward and ends with status 0; Quit in the tray icon's
# menu ends the program with status 0. Texts on screen are read with tesseract.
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
for tool in openbox tint2 xdotool xwininfo zbarimg tesseract openssl; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps --tests installs it)"
done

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
tint2 -c "$(dirname "$0")/wine_tray.tint2rc" >"$scratch/tray.log" 2>&1 &
tray=$!
# first_window PATTERN: the first line of xwininfo's tree that matches (read whole: a reader that stops early would
# end xwininfo with SIGPIPE).
first_window() {
    local lines
    lines=$(xwininfo -root -tree | grep -- "$1") || return 1
    echo "${lines%%$'\n'*}"
}
# The panel, and the icons docked in it: windows of wine's explorer.exe, which draws Windows' notification area.
tray_panel() { first_window '"tint2": ("tint2" "Tint2")'; }
tray_icons() { xwininfo -tree -id "$(tray_panel | awk '{print $1}')" | grep -q '("explorer.exe" "explorer.exe")'; }
# rectangle WINDOW_LINE: "X0 Y0 X1 Y1" on the screen of the window that a line of xwininfo's tree names.
rectangle() {
    [[ $1 =~ ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+\ +\+(-?[0-9]+)\+(-?[0-9]+) ]] || return 1
    local left=${BASH_REMATCH[3]} top=${BASH_REMATCH[4]}
    echo "$left $top $((left + BASH_REMATCH[1])) $((top + BASH_REMATCH[2]))"
}
# tray_shows COLOUR: the tray holds a patch of the icon in that colour; prints its centre.
tray_shows() {
    local area
    area=$(rectangle "$(tray_panel)") || return 1
    # shellcheck disable=SC2086 # four numbers
    "$screen" find "$1" 30 $area
}
# The English catalog's text of a message, its {name} filled with the phone's name.
catalog=$(dirname "$0")/../../locales/en.po
message() {
    local text
    text=$(sed -n "/^msgid \"$1\"\$/{n;s/^msgstr \"\(.*\)\"\$/\1/p}" "$catalog")
    echo "${text//\{name\}/Wine}"
}
# shows_text WINDOW_LINE TEXT: the window that the line names shows the text.
shows_text() {
    local area
    area=$(rectangle "$1") || return 1
    # shellcheck disable=SC2086 # four numbers
    "$screen" reads $area "$2"
}
# shown_windows PROGRAM: the lines of the program's top-level windows that are shown and larger than a point (wine's
# explorer.exe draws the notification area's balloons; the receiver's menus are windows of their own).
shown_windows() {
    local window
    while read -r window; do
        xwininfo -id "${window%% *}" | grep -q IsViewable && echo "$window"
    done < <(xwininfo -root -children | grep "(\"$1\" \"$1\")" | grep -v ' 1x1+' || true)
    return 0
}
receiver_window() { first_window '"Ostrelle Receiver [^"]*": ("ostrelle-receiver.exe"'; }

wait_for 60 tray_panel || fail "tint2 did not come up: $(cat "$scratch/tray.log")"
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
# zbarimg prints every code it finds; the window's holds a pairing URI.
uri=$(zbarimg --quiet --raw "$build/window-under-wine.png" 2>/dev/null | tr -d '\r' | grep '^ostrelle://') ||
    fail "no QR code with a pairing URI in the screenshot"
[[ $uri =~ ^ostrelle://pair\?v=1\&host=[0-9.]+\&port=([1-9][0-9]*)\&fp=([0-9a-f]{64})\&token=([A-Za-z0-9_-]{43})$ ]] ||
    fail "the QR code holds no pairing URI: $uri"
fingerprint=$(openssl x509 -in "$state/receiver.crt" -outform DER | sha256sum | cut -d' ' -f1)
[[ ${BASH_REMATCH[2]} == "$fingerprint" ]] || fail "the QR code's fingerprint is not the state folder's certificate's"
[[ ${BASH_REMATCH[3]} == "$(tr -d '\r\n' <"$state/pair-token")" ]] ||
    fail "the QR code's token is not the state folder's"
echo "the QR code decodes to the state folder's identity: $uri (screenshot: $build/window-under-wine.png)"
wait_for 30 tray_icons || fail "no icon docked in the X11 tray"
wait_for 10 tray_shows "$BLUE" || fail "the tray icon is not blue while input is off"
echo "the tray icon is docked in the X11 tray, blue"

# send ID TEXT: one scan from the Linux client; its replies go into $replies.
send() {
    replies=$("$scan" --connect 127.0.0.1 --device Wine --id "$1" "$uri" "$2" 2>&1) || true
}

echo "-- unarmed, then a click on the receive button"
send 0b7e2f4a-1c3d-4e5f-8a9b-0c1d2e3f4a5b "not typed"
[[ $replies == *'"status":"not_armed"'* ]] || fail "a scan before the click was not refused: $replies"
balloon_shows() {
    local window
    while read -r window; do
        shows_text "$window" "$(message T1104) $(message T1105)" && return 0
    done < <(shown_windows explorer.exe)
    return 1
}
wait_for 20 balloon_shows || fail "no balloon says the scan was not typed: $(shown_windows explorer.exe)"
echo "refused, and a balloon says why"
read -r x y _ < <("$screen" find "$BLUE")
xdotool mousemove "$x" "$y" click 1
# The pointer away again: over the button its colours are the hovered ones.
xdotool mousemove 5 5
wait_for 10 "$screen" find "$RED" || fail "the button did not turn red after the click"
wait_for 10 tray_shows "$RED" || fail "the tray icon did not turn red"
echo "armed by a click on the button; the tray icon turned red"

echo "-- with its own window in front (the click made it the active one), a scan is refused"
wait_for 10 receiver_in_front || fail "the receiver's window is not the active one: $(active_window_name)"
send 1f2e3d4c-5b6a-4789-8abc-def012345678 "not typed either"
[[ $replies == *'"status":"not_ready"'* ]] || fail "a scan with the receiver in front was not refused: $replies"
wait_for 10 shows_text "$(receiver_window)" "$(message T1041)" ||
    fail "the status line does not say why: $(shows_text "$(receiver_window)" "$(message T1041)" 2>&1 || true)"
echo "refused with its own window in front, and the status line says why"

# type_into MODE EXPECTED_TEXT EXPECTED_FOCUS: a scan typed into the EDIT window of another process, a multiline
# control for Enter, two one-line controls for Tab; what it then holds and which control has the focus.
type_into() {
    "$wine" "$build/tests/posters/windows_typing_check.exe" --target "$1" >"$scratch/target.out" 2>/dev/null &
    target=$!
    wait_for 60 grep -q ready "$scratch/target.out" || fail "the EDIT window did not come to the front"
    send "$(cat /proc/sys/kernel/random/uuid)" "$TEXT"
    [[ $replies == *'"status":"input_sent"'* ]] || fail "the scan was not typed: $replies"
    # The target reports once the suffix's effect shows, or after its own time-out.
    wait "$target" || fail "the EDIT window's program failed: $(cat "$scratch/target.out")"
    target=
    local held focus
    held=$(sed -n 's/^text: //p' "$scratch/target.out" | tr -d '\r')
    focus=$(sed -n 's/^focus: //p' "$scratch/target.out" | tr -d '\r')
    [[ $held == "$2" ]] || fail "the EDIT control holds \"$held\", expected \"$2\""
    [[ $focus == "$3" ]] || fail "after the scan the $focus control has the focus, expected the $3"
}

echo "-- Enter chosen with the keyboard; a scan typed into a Win32 EDIT control of another process"
# The click left the focus on the receive button; the suffix choice comes next.
xdotool key Tab Down
type_into enter "$TEXT\\r\\n" first
echo "the EDIT control holds exactly the scan and the line break of Enter"

echo "-- then Tab"
xdotool windowactivate "$(receiver_window | awk '{print $1}')"
wait_for 10 receiver_in_front || fail "the receiver's window did not come to the front: $(active_window_name)"
xdotool key Down
type_into tab "$TEXT" second
echo "the EDIT control holds exactly the scan, and Tab moved the focus on"

echo "-- a second start brings the first window forward"
# By its own window: a search walks every window, and one that closes meanwhile (the EDIT program's) fails it.
xdotool windowminimize "$(receiver_window | awk '{print $1}')"
wait_for 10 eval '! receiver_in_front' || fail "the receiver's window stayed in front when minimised"
status=0
"$wine" "$build/ostrelle-receiver.exe" --state-dir "Z:$state" --port 0 >/dev/null 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "the second start ended with status $status"
wait_for 10 receiver_in_front || fail "the first window did not come to the front: $(active_window_name)"
echo "the second start ended with status 0 and the window is in front"

echo "-- Quit in the tray icon's menu"
menu="$(message T1058) $(message T1101) $(message T1102) $(message T1103)"
# The menu: the program's one shown window besides its main window.
menu_window() {
    local lines
    lines=$(shown_windows ostrelle-receiver.exe | grep -v '"Ostrelle Receiver') || return 1
    echo "${lines%%$'\n'*}"
}
# A right click on the icon, again while no menu shows: under wine, in 4 of 6 runs here, the first right click after
# the second start brought no menu, though wine handed the icon the click.
for attempt in 1 2 3; do
    read -r x y _ < <(tray_shows "$RED")
    # The pointer comes to the icon from afar and moves over it before the click, as a person's does.
    xdotool mousemove 5 5 sleep 0.5 mousemove "$x" "$y" sleep 0.5 mousemove "$((x + 1))" "$y" sleep 0.5 click 3
    wait_for 4 menu_window && break
    echo "no menu after right click $attempt"
done
menu_window >/dev/null || fail "no menu opened on a right click on the tray icon"
shows_text "$(menu_window)" "$menu" ||
    fail "the tray menu does not read \"$menu\": $(shows_text "$(menu_window)" "$menu" 2>&1 || true)"
echo "the tray menu reads: $menu"
# Quit is its last entry.
xdotool key Up Return
status=0
timeout 30 tail --pid="$receiver" -f /dev/null || fail "the receiver did not end after Quit in its tray menu"
wait "$receiver" || status=$?
receiver=
[[ $status -eq 0 ]] || fail "the receiver ended with status $status after Quit in its tray menu"
echo "Quit in the tray menu ended the program with status 0"
