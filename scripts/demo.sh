#!/usr/bin/env bash
# The demo: Ferrowick watching a marketplace played by the loopback stand-in.
#
# Installs what is missing, builds the program pointed at the stand-in (build-demo, target
# ferrowick_standin), makes a test certificate, a banner picture and a temporary HOME whose NSS
# database trusts the certificate, starts the stand-in with tests/standin/demo.json and runs the
# program. Over about a minute: the banner, the login ("正在登录..." to "正在监控..."), three
# orders arriving at 0, 15 and 30 s (the second buyer has 12 negative ratings: alert sound and
# alert window), one order too old to list and one paid.
#
# With a display ($DISPLAY): the program runs on your desktop; close its window (or press Esc in
# it) to end the demo. Without one: it runs under Xvfb + openbox + tint2 (+ a PulseAudio null sink
# when it starts), a screenshot every few seconds goes to demo-screens/, and after about 70 s
# everything is ended. Either way nothing it started is left running.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
DEMO_SECONDS="${DEMO_SECONDS:-70}"
SHOT_EVERY=4

./scripts/install-deps.sh || exit 1
cmake -S . -B build-demo -G Ninja -DFERROWICK_GUI=ON -DFERROWICK_TESTS=ON >/dev/null || exit 1
cmake --build build-demo --target ferrowick_standin || exit 1
PROGRAM="$ROOT/build-demo/tests/standin/ferrowick_standin"
SCRIPT="$ROOT/tests/standin/demo.json"

# What the program needs of the desktop it runs on, before the private HOME replaces HOME.
REAL_HOME="$HOME"
REAL_XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}"
REAL_DBUS="${DBUS_SESSION_BUS_ADDRESS:-}"
REAL_XAUTHORITY="${XAUTHORITY:-}"
[ -n "$REAL_XAUTHORITY" ] || [ ! -f "$REAL_HOME/.Xauthority" ] || REAL_XAUTHORITY="$REAL_HOME/.Xauthority"
REAL_DISPLAY="${DISPLAY:-}"

. "$ROOT/tests/e2e/desktop.sh"
trap desk_cleanup EXIT
trap 'echo; echo "demo interrupted"; exit 130' INT TERM

desk_init
desk_standin_ports "$PROGRAM" || exit 1
# demo.json's fixed ports must be the ones the demo build was made with.
read -r s_https s_http s_rating s_config < <(python3 -c '
import json, sys
p = json.load(open(sys.argv[1]))["ports"]
print(p["marketplace_https"], p["marketplace_http"], p["rating"], p["config"])' "$SCRIPT")
if [ "$s_https $s_rating $s_config" != "$DESK_HTTPS_PORT $DESK_RATING_PORT $DESK_CONFIG_PORT" ]; then
  echo "build-demo points at ports $DESK_HTTPS_PORT, $DESK_RATING_PORT, $DESK_CONFIG_PORT but" \
    "demo.json listens on $s_https, $s_rating, $s_config; reconfigure build-demo" >&2
  exit 1
fi
desk_wait_ports_free 10 || exit 1
desk_until 10 desk_port_free "$s_http" || { echo "port $s_http on 127.0.0.1 is in use" >&2; exit 1; }

desk_certificates >/dev/null || { echo "could not make the test certificate" >&2; exit 1; }
mkdir -p "$DESK_DIR/pictures"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
convert -size 600x60 'gradient:#1d3f6e-#2f7bbf' -fill white -font "$font" -pointsize 26 \
  -gravity west -annotate +16+0 'Ferrowick 防差评 演示' -quality 92 \
  "$DESK_DIR/pictures/banner.jpg" 2>/dev/null ||
  convert -size 600x60 'xc:#204060' "$DESK_DIR/pictures/banner.jpg" || exit 1

# What the demo tells as it goes: the stand-in's requests, the main window's caption, the alert.
CAPTION=""
ALERT_AT=""
narrate() {
  "$DESK_TOOL" describe "$DESK_DIR/standin.jsonl" "$SCRIPT" "$DESK_DIR/told"
  local w name g alert="" stamp
  stamp="$(date +%H:%M:%S)"
  w="$(xdotool search --all --pid "$DESK_PROGRAM_PID" --name . 2>/dev/null | sort -n | head -1)"
  name="$([ -n "$w" ] && xdotool getwindowname "$w" 2>/dev/null)"
  if [ -n "$name" ] && [ "$name" != "$CAPTION" ]; then
    CAPTION="$name"
    echo "[$stamp] main window caption: $name"
  fi
  for w in $(xdotool search --onlyvisible --pid "$DESK_PROGRAM_PID" 2>/dev/null); do
    g=($(desk_geometry "$w"))
    if [ "${g[2]:-}" = 382 ] && [ "${g[3]:-}" = 127 ]; then alert="${g[0]},${g[1]}"; fi
  done
  if [ -n "$alert" ] && [ -z "$ALERT_AT" ]; then
    echo "[$stamp] alert window shown at ($alert); it closes itself after 10 s"
  elif [ -z "$alert" ] && [ -n "$ALERT_AT" ]; then
    echo "[$stamp] alert window closed"
  fi
  ALERT_AT="$alert"
}

if [ -n "$REAL_DISPLAY" ]; then
  # --- on your desktop ---------------------------------------------------------------------
  export DISPLAY="$REAL_DISPLAY"
  [ -z "$REAL_XAUTHORITY" ] || export XAUTHORITY="$REAL_XAUTHORITY"
  # The program plays its sound and shows its tray icon through your session.
  if [ -n "$REAL_XDG_RUNTIME_DIR" ]; then export XDG_RUNTIME_DIR="$REAL_XDG_RUNTIME_DIR"; fi
  [ -z "$REAL_DBUS" ] || export DBUS_SESSION_BUS_ADDRESS="$REAL_DBUS"
  unset PULSE_RUNTIME_PATH
  [ ! -f "$REAL_HOME/.config/pulse/cookie" ] || export PULSE_COOKIE="$REAL_HOME/.config/pulse/cookie"
  desk_start_standin "$SCRIPT" || exit 1
  desk_start_program "$PROGRAM"
  echo "Ferrowick runs on $DISPLAY against the stand-in. Orders arrive at 0, 15 and 30 s;"
  echo "the second buyer is risky. Close the Ferrowick window (or press Esc in it) to end the demo."
  while kill -0 "$DESK_PROGRAM_PID" 2>/dev/null; do
    narrate
    sleep 1
  done
  wait "$DESK_PROGRAM_PID"
  code=$?
  desk_forget "$DESK_PROGRAM_PID"
  narrate
  echo "Ferrowick ended (exit code $code); stopping the stand-in."
  exit 0
fi

# --- no display: a private desktop with screenshots ------------------------------------------
SCREENS="$ROOT/demo-screens"
mkdir -p "$SCREENS"
rm -f "$SCREENS"/demo-*.png
desk_start_x 1280x1024 && desk_start_wm && desk_start_tray || exit 1
if desk_start_audio; then
  sound="a PulseAudio null sink"
else
  sound="no sound (PulseAudio did not start)"
fi
desk_start_standin "$SCRIPT" || exit 1
desk_start_program "$PROGRAM"
echo "No display: Ferrowick runs under Xvfb $DISPLAY with openbox, tint2 and $sound for" \
  "${DEMO_SECONDS}s; screenshots every ${SHOT_EVERY}s go to $SCREENS"
start=$(date +%s)
next_shot=$start
while :; do
  now=$(date +%s)
  [ $((now - start)) -lt "$DEMO_SECONDS" ] || break
  kill -0 "$DESK_PROGRAM_PID" 2>/dev/null || { echo "Ferrowick ended by itself"; break; }
  narrate
  if [ "$now" -ge "$next_shot" ]; then
    desk_screenshot "$SCREENS/$(printf 'demo-%03ds.png' $((now - start)))"
    next_shot=$((next_shot + SHOT_EVERY))
  fi
  sleep 0.5
done
narrate
# End it as a seller would: Esc in the main window; the clean-up stops whatever is left.
if kill -0 "$DESK_PROGRAM_PID" 2>/dev/null; then
  w="$(xdotool search --all --onlyvisible --pid "$DESK_PROGRAM_PID" --name '^正在监控' 2>/dev/null | head -1)"
  if [ -n "$w" ]; then
    xdotool windowactivate --sync "$w" >/dev/null 2>&1
    xdotool key Escape
    if desk_until 10 eval '! kill -0 "$DESK_PROGRAM_PID"'; then
      wait "$DESK_PROGRAM_PID"
      echo "Esc in the main window ended Ferrowick (exit code $?)"
      desk_forget "$DESK_PROGRAM_PID"
    fi
  fi
fi
shots=$(ls "$SCREENS"/demo-*.png 2>/dev/null | wc -l)
echo "Demo over: $shots screenshots in $SCREENS"
