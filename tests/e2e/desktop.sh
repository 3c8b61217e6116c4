# A private X desktop for the end-to-end road, the demo and the benchmark: Xvfb, a window
# manager (openbox or IceWM), tint2 (with a notification area) at the bottom or the top, a
# PulseAudio user daemon with a null sink, the loopback stand-in and, for the program alone, a HOME
# whose NSS database trusts the stand-in's test CA. Sourced, not run.
#
# The desktop's own pieces keep their files in a HOME of their own ($DESK_DIR/desk-home), so that
# whatever appears in the program's HOME ($DESK_PROGRAM_HOME) was written by the program.
#
# Every process is started in its own session (setsid, so its process group id is its pid) and
# recorded; desk_cleanup ends exactly those groups, newest first, and removes the work directory
# unless DESK_KEEP=1. Each also gets SIGTERM if the calling shell dies without its trap. Every wait has a deadline. The caller sets its own trap, e.g.
#   trap desk_cleanup EXIT
#
# Functions return non-zero with a message on stderr when a piece does not come up.

DESK_DIR=""
DESK_PIDS=()
DESK_NAMES=()
DESK_E2E_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DESK_SOURCE_DIR="$(cd "$DESK_E2E_DIR/../.." && pwd)"
DESK_TOOL="$DESK_E2E_DIR/e2e_tool.py"

desk_log() { printf '%s\n' "$*" >&2; }

# desk_init [DIR]: makes (or takes) the work directory and the private HOME and runtime dirs.
desk_init() {
  set +m  # no job control: a background setsid execs in place, so $! is the process itself
  if [ -n "${1:-}" ]; then
    DESK_DIR="$1"
    mkdir -p "$DESK_DIR"
  else
    DESK_DIR="$(mktemp -d "${TMPDIR:-/tmp}/ferrowick-desk-XXXXXX")"
  fi
  mkdir -p "$DESK_DIR/home" "$DESK_DIR/desk-home" "$DESK_DIR/runtime"
  chmod 700 "$DESK_DIR/runtime"
  DESK_PROGRAM_HOME="$DESK_DIR/home"
  export HOME="$DESK_DIR/desk-home"
  export XDG_RUNTIME_DIR="$DESK_DIR/runtime"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
  export PULSE_RUNTIME_PATH="$DESK_DIR/runtime/pulse"
  # No session bus: the tray icon goes through the X notification area (XEmbed), and nothing
  # of the desktop this runs on is touched.
  unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
}

# desk_spawn NAME LOGFILE CMD...: starts CMD in its own session, records its pid in DESK_PID.
# CMD gets SIGTERM when this shell dies, even by SIGKILL (a test runner's time-out), so nothing
# outlives the caller. Never call it inside $(...): the subshell's end would end CMD at once.
desk_spawn() {
  local name="$1" log="$2"
  shift 2
  setsid setpriv --pdeathsig TERM "$@" >"$log" 2>&1 </dev/null &
  DESK_PID=$!
  DESK_PIDS+=("$DESK_PID")
  DESK_NAMES+=("$name")
}

# desk_stop PID [GRACE_SECONDS]: ends the process group PID (TERM, then KILL after the grace).
desk_stop() {
  local pid="$1" grace="${2:-3}" end
  if ! kill -0 "$pid" 2>/dev/null && ! kill -0 -- "-$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null
    desk_forget "$pid"
    return 0
  fi
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  end=$(($(date +%s%N) + grace * 1000000000))
  while kill -0 -- "-$pid" 2>/dev/null && [ "$(date +%s%N)" -lt "$end" ]; do sleep 0.1; done
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  desk_forget "$pid"
}

# desk_forget PID: PID has ended and was waited for; the clean-up leaves its number alone.
desk_forget() {
  local i pids=() names=()
  for i in "${!DESK_PIDS[@]}"; do
    [ "${DESK_PIDS[$i]}" = "$1" ] && continue
    pids+=("${DESK_PIDS[$i]}")
    names+=("${DESK_NAMES[$i]}")
  done
  DESK_PIDS=("${pids[@]}")
  DESK_NAMES=("${names[@]}")
}

desk_cleanup() {
  local i
  for ((i = ${#DESK_PIDS[@]} - 1; i >= 0; i--)); do desk_stop "${DESK_PIDS[$i]}" 2; done
  DESK_PIDS=()
  DESK_NAMES=()
  if [ -n "$DESK_DIR" ] && [ "${DESK_KEEP:-0}" != 1 ]; then rm -rf "$DESK_DIR"; fi
}

# desk_until SECONDS CMD...: runs CMD every 0.1 s until it succeeds; fails after SECONDS.
desk_until() {
  local end
  end=$(($(date +%s%N) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }') * 1000000))
  shift
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.1
  done
}

desk_now() { date +%s.%N; }

# desk_start_x [WIDTHxHEIGHT]: Xvfb on the first free display number; exports DISPLAY.
desk_start_x() {
  local size="${1:-1280x1024}" fdfile="$DESK_DIR/xvfb.display"
  : >"$fdfile"
  # -displayfd: the server picks a free display itself and writes its number to the file.
  desk_spawn Xvfb "$DESK_DIR/xvfb.log" \
    sh -c 'exec Xvfb -displayfd 9 -screen 0 "$1x24" -nolisten tcp -noreset 9>"$2"' \
    xvfb "$size" "$fdfile"
  local pid=$DESK_PID
  if ! desk_until 15 grep -q '[0-9]' "$fdfile"; then
    desk_log "Xvfb did not start (see $DESK_DIR/xvfb.log)"
    return 1
  fi
  export DISPLAY=":$(tr -dc '0-9' <"$fdfile")"
  if ! desk_until 10 xdpyinfo; then
    desk_log "Xvfb on $DISPLAY does not answer"
    return 1
  fi
  kill -0 "$pid" || return 1
}

# desk_start_wm [openbox|icewm]: the window manager (default openbox), which frames, activates
# and focuses windows. Each keeps its settings in the desktop's HOME.
desk_start_wm() {
  DESK_WM="${1:-openbox}"
  case "$DESK_WM" in
    openbox) desk_spawn openbox "$DESK_DIR/openbox.log" openbox --sm-disable ;;
    icewm)
      # Without its task bar, so that tint2 holds the notification area.
      mkdir -p "$HOME/.icewm"
      printf 'ShowTaskBar=0\nTaskBarShowTray=0\n' >"$HOME/.icewm/preferences"
      desk_spawn icewm "$DESK_DIR/icewm.log" icewm ;;
    *)
      desk_log "unknown window manager $DESK_WM"
      return 1 ;;
  esac
  if ! desk_until 15 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'; then
    desk_log "$DESK_WM did not start (see $DESK_DIR/$DESK_WM.log)"
    return 1
  fi
}

# desk_start_tray [bottom|top]: tint2 with a panel that holds only a notification area, along
# the bottom (default) or the top of the screen.
desk_start_tray() {
  local position="${1:-bottom}"
  case "$position" in bottom | top) ;; *)
    desk_log "unknown tray position $position"
    return 1 ;;
  esac
  cat >"$DESK_DIR/tint2rc" <<EOF
# A panel with nothing but a notification area (system tray).
panel_items = S
panel_size = 100% 32
panel_position = $position center horizontal
panel_layer = top
panel_dock = 0
panel_monitor = all
wm_menu = 0
autohide = 0
strut_policy = follow_size
systray_padding = 2 4 2
systray_icon_size = 24
systray_sort = ascending
EOF
  desk_spawn tint2 "$DESK_DIR/tint2.log" tint2 -c "$DESK_DIR/tint2rc"
  if ! desk_until 15 grep -q "systray started" "$DESK_DIR/tint2.log"; then
    desk_log "tint2 did not start its notification area (see $DESK_DIR/tint2.log)"
    return 1
  fi
  DESK_TRAY_WINDOW="$(xdotool search --class tint2 2>/dev/null | head -1)"
}

# desk_start_audio: a PulseAudio user daemon with one null sink, desk_sink, as default.
desk_start_audio() {
  mkdir -p "$PULSE_RUNTIME_PATH"
  chmod 700 "$PULSE_RUNTIME_PATH"
  cat >"$DESK_DIR/pulse.pa" <<'EOF'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=desk_sink sink_properties=device.description=desk_sink
set-default-sink desk_sink
EOF
  # As root it warns that it is meant for users; --system=false is what we want here.
  desk_spawn pulseaudio "$DESK_DIR/pulseaudio.log" \
    pulseaudio --daemonize=no --system=false --disallow-exit --exit-idle-time=-1 -n \
    -F "$DESK_DIR/pulse.pa" --log-target=stderr
  if ! desk_until 15 timeout 3 pactl info; then
    desk_log "PulseAudio did not start (see $DESK_DIR/pulseaudio.log)"
    return 1
  fi
}

# desk_record_audio FILE: records the null sink's monitor (mono, 8000 Hz, s16le) into FILE.
desk_record_audio() {
  desk_spawn parec "$DESK_DIR/parec.log" \
    sh -c 'exec parec -d desk_sink.monitor --raw --format=s16le --rate=8000 --channels=1 --latency-msec=50 >"$1"' \
    parec "$1"
}

# desk_watch_audio FILE: writes every sink-input event of the audio server into FILE.
desk_watch_audio() {
  desk_spawn pactl-subscribe "$DESK_DIR/pactl-subscribe.log" \
    sh -c 'exec pactl subscribe >"$1"' subscribe "$1"
}

# desk_certificates: the stand-in's test CA and certificate in $DESK_DIR/certs, trusted by the
# NSS database of the program's HOME.
desk_certificates() {
  "$DESK_SOURCE_DIR/tests/standin/make_cert.sh" "$DESK_DIR/certs" || return 1
  local db="sql:$DESK_PROGRAM_HOME/.pki/nssdb"
  mkdir -p "$DESK_PROGRAM_HOME/.pki/nssdb"
  certutil -N -d "$db" --empty-password &&
    certutil -A -d "$db" -n ferrowick-test-ca -t C,, -i "$DESK_DIR/certs/ca.pem"
}

# desk_banner COLOR [SIZE]: the banner picture served under /banner/banner.jpg.
desk_banner() {
  mkdir -p "$DESK_DIR/pictures"
  convert -size "${2:-600x60}" "xc:$1" -quality 95 "$DESK_DIR/pictures/banner.jpg"
}

# desk_port_free PORT: nothing listens on 127.0.0.1:PORT.
desk_port_free() {
  python3 - "$1" <<'EOF'
import socket, sys
s = socket.socket()
s.settimeout(0.5)
try:
    s.connect(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(0)
sys.exit(1)
EOF
}

# desk_start_standin SCRIPT: the stand-in with the request log $DESK_DIR/standin.jsonl; sets
# DESK_CONTROL (its control address) once every role listens.
desk_start_standin() {
  local script="$1" out="$DESK_DIR/standin.out"
  : >"$out"
  desk_spawn standin "$DESK_DIR/standin.err" sh -c 'exec python3 -u "$@" >"$0"' "$out" \
    "$DESK_SOURCE_DIR/tests/standin/standin.py" "$script" --cert-dir "$DESK_DIR/certs" \
    --log "$DESK_DIR/standin.jsonl" --pictures-dir "$DESK_DIR/pictures"
  if ! desk_until 15 grep -q '"config"' "$out"; then
    desk_log "the stand-in did not start (see $DESK_DIR/standin.err)"
    cat "$DESK_DIR/standin.err" >&2
    return 1
  fi
  local http
  http="$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["marketplace_http"])' "$out")"
  DESK_CONTROL="http://127.0.0.1:$http/_control"
}

# desk_state: the stand-in's /_control/state as JSON.
desk_state() {
  python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' "$DESK_CONTROL/state"
}

# desk_release ORDER: a held order of the script (appear_on_release) appears on the page now.
desk_release() {
  python3 -c 'import json, sys, urllib.request; r = urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=b"", method="POST"), timeout=5); sys.exit(0 if json.load(r).get("released") else 1)' "$DESK_CONTROL/release?order=$1"
}

# desk_messenger on|off: the stand-in's messenger switch (whether the quick login is offered).
desk_messenger() {
  local on=1
  [ "$1" = on ] || on=0
  python3 -c 'import urllib.request, sys; urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=b"", method="POST"), timeout=5).read()' "$DESK_CONTROL/messenger?on=$on"
}

# desk_standin_ports [PROGRAM]: the login (https), rating and configuration ports that the
# program was built with: from E2E_LOGIN_PAGE_URL, E2E_RATING_SERVICE_HOST and
# E2E_CONFIG_PAGE_URL when set, else from the FERROWICK_STANDIN_* settings in the CMakeCache.txt
# of PROGRAM's build directory (the nearest folder above PROGRAM that has one), else the build's
# defaults (47443, 47081, 47082).
desk_standin_ports() {
  local cache="" login rating config dir
  if [ -n "${1:-}" ]; then
    dir="$(cd "$(dirname "$1")" 2>/dev/null && pwd)"
    while [ -n "$dir" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="${dir%/*}"; done
    [ -n "$dir" ] && cache="$dir/CMakeCache.txt"
  fi
  from_cache() {
    [ -f "$cache" ] && sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -1
  }
  login="${E2E_LOGIN_PAGE_URL:-$(from_cache FERROWICK_STANDIN_LOGIN_PAGE_URL)}"
  rating="${E2E_RATING_SERVICE_HOST:-$(from_cache FERROWICK_STANDIN_RATING_SERVICE_HOST)}"
  config="${E2E_CONFIG_PAGE_URL:-$(from_cache FERROWICK_STANDIN_CONFIG_PAGE_URL)}"
  login="${login:-https://127.0.0.1:47443/}"
  rating="${rating:-127.0.0.1:47081}"
  config="${config:-http://127.0.0.1:47082/config.html}"
  DESK_HTTPS_PORT="$(printf '%s' "$login" | sed -E 's#^[a-z]+://[^:/]+:([0-9]+).*#\1#')"
  DESK_RATING_PORT="$(printf '%s' "$rating" | sed -E 's#^[^:]+:([0-9]+).*#\1#')"
  DESK_CONFIG_PORT="$(printf '%s' "$config" | sed -E 's#^[a-z]+://[^:/]+:([0-9]+).*#\1#')"
  local port
  for port in "$DESK_HTTPS_PORT" "$DESK_RATING_PORT" "$DESK_CONFIG_PORT"; do
    case "$port" in '' | *[!0-9]*)
      desk_log "cannot tell the stand-in's ports from $login, $rating and $config"
      return 1 ;;
    esac
  done
}

# desk_wait_ports_free SECONDS: the three fixed ports are free (another run may be ending).
desk_wait_ports_free() {
  local port
  for port in "$DESK_HTTPS_PORT" "$DESK_RATING_PORT" "$DESK_CONFIG_PORT"; do
    if ! desk_until "$1" desk_port_free "$port"; then
      desk_log "port $port on 127.0.0.1 is in use by another process; the stand-in needs it"
      return 1
    fi
  done
}

# desk_start_program PROGRAM: runs the program (its own session, stdout/stderr to files) with
# $DESK_PROGRAM_HOME as HOME and the XDG folders at their defaults inside it; sets
# DESK_PROGRAM_PID and DESK_PROGRAM_START (epoch seconds, fractional).
desk_start_program() {
  DESK_PROGRAM_START="$(desk_now)"
  desk_spawn program "$DESK_DIR/program.log" env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
    -u XDG_DATA_HOME HOME="$DESK_PROGRAM_HOME" QT_QPA_PLATFORM=xcb "$1"
  DESK_PROGRAM_PID=$DESK_PID
}

# desk_home_listing: every file and folder of the program's HOME with its kind, size and times
# of last change, one a line, sorted: two listings are equal when nothing was written there.
desk_home_listing() {
  (cd "$DESK_PROGRAM_HOME" && find . -mindepth 1 -printf '%P %y %s %T@ %C@\n' | sort)
}

# desk_geometry WINDOW: "x y width height" of the window's own area, in screen coordinates.
desk_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /^  Width:/ {w=$2} /^  Height:/ {h=$2}
    END {if (w != "") print x, y, w, h}'
}

desk_map_state() { xwininfo -id "$1" 2>/dev/null | awk '/Map State:/ {print $3}'; }

# desk_find_window NAME: the id of the program's mapped window named NAME exactly.
desk_find_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$DESK_PROGRAM_PID" 2>/dev/null); do
    if [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# desk_screenshot FILE [WINDOW]: the whole screen (or one window) as PNG.
desk_screenshot() {
  timeout 20 import -window "${2:-root}" "$1" 2>/dev/null
}

# desk_click X Y: a left click at a screen point.
desk_click() { timeout 5 xdotool mousemove --sync "$1" "$2" click 1; }
