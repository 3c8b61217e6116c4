#!/usr/bin/env bash
# The road of the real program on a real desktop stack, observed only from outside.
#
# Usage: run_road.sh PROGRAM [SCREENS_DIR]
#   PROGRAM      the ferrowick_standin executable (the program built against the stand-in's ports)
#   SCREENS_DIR  where the screenshots and logs of the steps go (default $E2E_SCREENS, else a new
#                temporary directory); printed at the end
# The stand-in listens on the ports that PROGRAM was built with: E2E_LOGIN_PAGE_URL,
# E2E_RATING_SERVICE_HOST and E2E_CONFIG_PAGE_URL when set (ctest sets them), else the
# FERROWICK_STANDIN_* settings of PROGRAM's build directory, else 47443, 47081 and 47082.
# E2E_WM names the window manager (openbox, the default, or icewm) and E2E_TRAY the edge of
# the screen that tint2's panel stands along (bottom, the default, or top).
#
# It starts Xvfb on a free display, the window manager, tint2 with a notification area, a
# PulseAudio user daemon with a null sink, the loopback stand-in and a HOME for the program whose
# NSS database trusts the stand-in's test CA, then runs the program five times:
#   1. messenger logged in: outer size and place of the main window as first mapped, banner,
#      login, first pass at once, the new young orders listed once and looked up once each, the
#      risky buyer's sound and alert window, the copy of the order number, the alert's own
#      close, hide to the tray and back at the same place, stop and start, Esc ends it;
#   2. messenger not logged in: the window hides, "登录失败" shows, Return ends the program;
#   3.-5. the keyboard, with no orders on the page: Tab from minutes_edit, Shift+Tab from
#      order_list and from minutes_edit into buyer_nick_edit and lookup_button, each shown by
#      what Space on the control reached does; then Esc after a click in minutes_edit, after a
#      click in order_list and from buyer_nick_edit ends the program.
# Last, the program's HOME must hold exactly what it held before the first run.
# One line per step; the last line reads "e2e road: N passed, M failed". Exit status 0 only when
# every step passed. Everything it starts is ended by its trap, whatever happens.
set -uo pipefail

PROGRAM="${1:?usage: run_road.sh PROGRAM [SCREENS_DIR]}"
SCREENS="${2:-${E2E_SCREENS:-}}"
[ -n "$SCREENS" ] || SCREENS="$(mktemp -d "${TMPDIR:-/tmp}/ferrowick-e2e-screens-XXXXXX")"
mkdir -p "$SCREENS"
PROGRAM="$(cd "$(dirname "$PROGRAM")" && pwd)/$(basename "$PROGRAM")"

. "$(dirname "$0")/desktop.sh"
TOOL="$DESK_TOOL"

# The script of the stand-in: who orders what, and when.
WM="${E2E_WM:-openbox}"
TRAY_AT="${E2E_TRAY:-bottom}"
SELLER="铁芯小店"
RISKY_ORDER="302718824512"
RISKY_BUYER="差评师小王"
YOUNG_NICKS=("张三" "$RISKY_BUYER" "李四")
LATE_ORDER="302718824513"
LATE_NICK="李四"
BANNER_COLOUR="#2a6a3c"

PASSED=0
FAILED=0
NOT_RUN=0
ROAD_FAILED=0
STEP=""
MAIN="" ALERT="" BOX="" TRAY=""

finish() {
  local code=$?
  if [ -n "$DESK_DIR" ]; then
    [ -f "$DESK_DIR/program-1.log" ] || cp "$DESK_DIR/program.log" "$DESK_DIR/program-1.log" 2>/dev/null
    for f in program-1.log program-2.log program-5.log standin.jsonl standin.err pulseaudio.log tint2.log \
      openbox.log xvfb.log audio-events.log; do
      [ -f "$DESK_DIR/$f" ] && cp "$DESK_DIR/$f" "$SCREENS/" 2>/dev/null
    done
  fi
  desk_cleanup
  exit "$code"
}
trap finish EXIT
trap 'exit 130' INT TERM

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# step NAME: begins a step; the step's checks then call ok or bad.
step() { STEP="$1"; }
ok() {
  PASSED=$((PASSED + 1))
  printf 'PASS %-28s %s\n' "$STEP" "$*"
}
bad() {
  FAILED=$((FAILED + 1))
  printf 'FAIL %-28s %s\n' "$STEP" "$*"
}
# fatal: a failure after which nothing more of this road can be driven.
fatal() {
  bad "$@"
  ROAD_FAILED=1
}
# road_on NAME [VARIABLE]: begins step NAME unless the road has met a fatal failure or the step
# needs what an earlier step found (VARIABLE, e.g. ALERT) and it was not found.
road_on() {
  local why=""
  if [ "$ROAD_FAILED" = 1 ]; then
    why="the road cannot go on"
  elif [ -n "${2:-}" ] && [ -z "${!2:-}" ]; then
    why="needs $2 from an earlier step"
  fi
  if [ -n "$why" ]; then
    NOT_RUN=$((NOT_RUN + 1))
    printf 'SKIP %-28s (%s)\n' "$1" "$why"
    return 1
  fi
  step "$1"
}
shot() { desk_screenshot "$SCREENS/$1.png" "${2:-}"; }

# --- the checks' helpers --------------------------------------------------------------------

# main_window: the program's top-level window of the main window's size (its client area).
main_window() {
  local w geometry
  for w in $(xdotool search --pid "$DESK_PROGRAM_PID" 2>/dev/null); do
    geometry=($(desk_geometry "$w"))
    [ "${#geometry[@]}" = 4 ] || continue
    # The client area is the outer 430 x 312 less the frame: a little smaller, never larger.
    if [ "${geometry[2]}" -gt 380 ] && [ "${geometry[2]}" -le 430 ] &&
      [ "${geometry[3]}" -gt 250 ] && [ "${geometry[3]}" -le 312 ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# main_mapped: the program's main window is mapped and framed; sets MAIN to it. Qt makes the
# window's X window anew once, when the browser's render widget arrives (at the first page), so
# the window is looked for again rather than remembered until the login is through.
main_mapped() {
  local w geometry
  for w in $(xdotool search --onlyvisible --pid "$DESK_PROGRAM_PID" 2>/dev/null); do
    geometry=($(desk_geometry "$w"))
    [ "${#geometry[@]}" = 4 ] || continue
    if [ "${geometry[2]}" -gt 380 ] && [ "${geometry[2]}" -le 430 ] &&
      [ "${geometry[3]}" -gt 250 ] && [ "${geometry[3]}" -le 312 ] && window_mapped "$w" &&
      outer "$w" >/dev/null; then
      MAIN="$w"
      return 0
    fi
  done
  return 1
}

# main_named CAPTION: the program's main window shows CAPTION; sets MAIN to it.
main_named() {
  local w
  w=$(main_window) && window_name_is "$w" "$1" && MAIN="$w"
}

# alert_window: the program's mapped window of the alert's size.
alert_window() {
  local w geometry
  for w in $(xdotool search --onlyvisible --pid "$DESK_PROGRAM_PID" 2>/dev/null); do
    geometry=($(desk_geometry "$w"))
    if [ "${geometry[2]:-0}" = 382 ] && [ "${geometry[3]:-0}" = 127 ] &&
      [ "$(desk_map_state "$w")" = IsViewable ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# tray_icon: "ID X Y WIDTH HEIGHT" of the program's icon, an embedded window inside tint2's panel
# whose WM_CLASS is the program's.
tray_icon() {
  local w
  for w in $(xwininfo -tree -id "$DESK_TRAY_WINDOW" 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    if xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '"Ferrowick"'; then
      desk_geometry "$w" | awk -v id="$w" '$3 > 0 && $4 > 0 {print id, $0; found=1} END {exit !found}' && return 0
    fi
  done
  return 1
}

window_mapped() { [ "$(desk_map_state "$1")" = IsViewable ]; }
window_unmapped() { [ "$(desk_map_state "$1")" != IsViewable ]; }
window_name_is() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }
program_gone() { ! kill -0 "$DESK_PROGRAM_PID" 2>/dev/null; }
has_box() { desk_find_window "$1" >/dev/null; }

# client_point WINDOW X Y: the screen point of a point of the window's client area.
client_point() {
  local g
  g=($(desk_geometry "$1"))
  echo "$((g[0] + $2)) $((g[1] + $3))"
}
click_client() {
  local p
  p=($(client_point "$1" "$2" "$3"))
  desk_click "${p[0]}" "${p[1]}"
}

# press_key WINDOW KEY...: the keys pressed one after the other while WINDOW is the active
# window.
press_key() {
  local window="$1"
  shift
  timeout 5 xdotool windowactivate --sync "$window" >/dev/null 2>&1 ||
    timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null
  sleep 0.2
  xdotool key --clearmodifiers --delay 100 "$@"
}

list_lines() {
  local p
  p=($(client_point "$MAIN" 5 91))
  shot "$1"
  "$TOOL" lines "$SCREENS/$1.png" "${p[0]}" "${p[1]}" 413 87
}
list_shows() { [ "$(list_lines "$1")" = "$2" ]; }

lookups() { "$TOOL" lookups "$DESK_DIR/standin.jsonl"; }
lookup_count() {
  python3 -c 'import json,sys; print(json.loads(sys.argv[1]).get(sys.argv[2], 0))' "$(lookups)" "$1"
}
looked_up() { [ "$(lookup_count "$1")" -ge 1 ]; }
sold_count() { "$TOOL" times "$DESK_DIR/standin.jsonl" "$1" /sold | wc -l; }
sold_after() { [ "$(sold_count marketplace_https)" -gt "$1" ]; }

# wait_exit SECONDS: waits for the program to end; sets EXIT_CODE (or fails at the deadline).
wait_exit() {
  if desk_until "$1" program_gone; then
    wait "$DESK_PROGRAM_PID" 2>/dev/null
    EXIT_CODE=$?
    # Its browser processes end with it; the group is stopped in case one lingers.
    desk_stop "$DESK_PROGRAM_PID" 2
    return 0
  fi
  return 1
}

# --- the desktop ------------------------------------------------------------------------------

for tool in Xvfb xdpyinfo "$WM" tint2 pulseaudio pactl parec xdotool xwininfo xprop xclip \
  import convert certutil openssl python3 setsid; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL setup                        the tool $tool is missing (scripts/install-deps.sh installs it)"
    echo "e2e road: 0 passed, 1 failed"
    exit 1
  fi
done
[ -x "$PROGRAM" ] || { echo "FAIL setup  no program at $PROGRAM"; echo "e2e road: 0 passed, 1 failed"; exit 1; }

START_MS=$(now_ms)
desk_init
desk_standin_ports "$PROGRAM" || exit 1

step "desktop"
if desk_wait_ports_free 60 && desk_start_x 1280x1024 && desk_start_wm "$WM" &&
  desk_start_tray "$TRAY_AT" && desk_start_audio && desk_certificates &&
  desk_banner "$BANNER_COLOUR"; then
  HOME_BEFORE="$(desk_home_listing)"
  ok "Xvfb $DISPLAY, $WM, tint2 tray at the $TRAY_AT, PulseAudio null sink, trusted HOME"
else
  bad "the desktop did not come up"
  echo "e2e road: $PASSED passed, $FAILED failed"
  exit 1
fi

cat >"$DESK_DIR/road.json" <<EOF
{
  "ports": {"marketplace_https": $DESK_HTTPS_PORT, "marketplace_http": 0,
            "rating": $DESK_RATING_PORT, "config": $DESK_CONFIG_PORT},
  "lifetime_seconds": 900,
  "messenger_logged_in": true,
  "seller_name": "$SELLER",
  "orders": [
    {"order_number": "302718824511", "buyer": "张三", "age_seconds": 20, "appear_after_seconds": 0},
    {"order_number": "$RISKY_ORDER", "buyer": "$RISKY_BUYER", "age_seconds": 40, "appear_after_seconds": 0},
    {"order_number": "$LATE_ORDER", "buyer": "$LATE_NICK", "age_seconds": 5, "appear_on_release": true},
    {"order_number": "302718820001", "buyer": "王五", "age_seconds": 3600},
    {"order_number": "302718810002", "buyer": "赵六", "age_seconds": 7200, "status": "paid"}
  ],
  "buyers": {
    "张三": {"neutral": 1, "negative": 0},
    "$RISKY_BUYER": {"neutral": 3, "negative": 12},
    "$LATE_NICK": {"neutral": 0, "negative": 2, "encoding": "utf-8-header"},
    "王五": {"neutral": 0, "negative": 9},
    "赵六": {"neutral": 0, "negative": 30}
  },
  "config_text": "<html><body><p>防差图片地址：{banner}/banner.jpg-</p><p>点击打开地址1：{config}/more.html-</p></body></html>"
}
EOF

step "stand-in"
if desk_start_standin "$DESK_DIR/road.json"; then
  STANDIN_PID=$DESK_PID
  ok "marketplace https :$DESK_HTTPS_PORT, rating :$DESK_RATING_PORT, config :$DESK_CONFIG_PORT"
else
  bad "the stand-in did not start"
  echo "e2e road: $PASSED passed, $FAILED failed"
  exit 1
fi
desk_record_audio "$DESK_DIR/monitor.raw"
desk_watch_audio "$DESK_DIR/audio-events.log"
sleep 0.3

# --- road 1: the messenger is logged in --------------------------------------------------------

echo "-- road 1: messenger logged in"
desk_start_program "$PROGRAM"

# outer WINDOW: "x y width height" of the window with the frame that the window manager draws
# around it (_NET_FRAME_EXTENTS); fails while the manager has not reported a frame.
outer() {
  local g e
  g=($(desk_geometry "$1"))
  e=($(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed 's/^[^=]*=//; s/,/ /g'))
  [ "${#g[@]}" = 4 ] && [ "${#e[@]}" = 4 ] && [ "${e[2]}" -gt 0 ] || return 1
  echo "$((g[0] - e[0])) $((g[1] - e[2])) $((g[2] + e[0] + e[1])) $((g[3] + e[2] + e[3]))"
}
MAIN_OUTER="$(((1280 - 430) / 2)) $(((1024 - 312) / 2)) 430 312"

if road_on "main window"; then
  # Looked at as soon as it is mapped: the first map already has the final size and place.
  if desk_until 30 main_window && desk_until 12 main_mapped; then
    o=($(outer "$MAIN"))
    actions="$(xprop -id "$MAIN" _NET_WM_ALLOWED_ACTIONS 2>/dev/null)"
    # Not resizable: the size hints fix the client at its size (openbox then offers no resize
    # action; IceWM lists one all the same, and cannot resize it).
    g=($(desk_geometry "$MAIN"))
    hints="$(xprop -id "$MAIN" WM_NORMAL_HINTS 2>/dev/null)"
    fixed="minimum size: ${g[2]} by ${g[3]}|maximum size: ${g[2]} by ${g[3]}"
    if [ "${o[*]}" != "$MAIN_OUTER" ]; then
      bad "outer geometry ${o[*]:-unknown} as first mapped, want $MAIN_OUTER (430 x 312 centred)"
    elif [ "$(printf '%s\n' "$hints" | grep -cE "$fixed")" != 2 ]; then
      bad "the size hints do not fix the client at ${g[2]} x ${g[3]}: $(printf '%s' "$hints" | tr '\n' ' ')"
    elif printf '%s' "$actions" | grep -q 'ACTION_MAXIMIZE' ||
      { [ "$WM" = openbox ] && printf '%s' "$actions" | grep -q 'ACTION_RESIZE'; }; then
      bad "the window manager offers resizing or maximising: $actions"
    else
      ok "outer 430x312 at (${o[0]},${o[1]}) as first mapped, centred; neither resizable nor maximisable"
    fi
  else
    fatal "no main window of the program within 30 s"
  fi
fi

if road_on "banner"; then
  expected=($("$TOOL" pixel "$DESK_DIR/pictures/banner.jpg" 100 30))
  p=($(client_point "$MAIN" 102 31))
  banner_matches() {
    shot 01-banner
    local got k
    got=($("$TOOL" pixel "$SCREENS/01-banner.png" "${p[0]}" "${p[1]}"))
    for k in 0 1 2; do
      [ $((got[k] - expected[k])) -le 6 ] && [ $((expected[k] - got[k])) -le 6 ] || return 1
    done
  }
  if desk_until 15 banner_matches; then
    ok "pixel at client (102,31) is ${expected[*]}, the served picture's colour"
  else
    bad "pixel at client (102,31) is $("$TOOL" pixel "$SCREENS/01-banner.png" "${p[0]}" "${p[1]}"), served ${expected[*]}"
  fi
fi

if road_on "login"; then
  # The captions as they pass, sampled every 50 ms.
  captions=()
  deadline=$(($(now_ms) + 40000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    MAIN=$(main_window) || MAIN=""
    name="$(xdotool getwindowname "${MAIN:-0}" 2>/dev/null)"
    if [ -n "$name" ] && { [ ${#captions[@]} = 0 ] || [ "${captions[-1]}" != "$name" ]; }; then
      captions+=("$name")
    fi
    [ "$name" = "正在监控..." ] && break
    program_gone && break
    sleep 0.05
  done
  shot 02-login
  seen="$(IFS='>'; echo "${captions[*]}")"
  # Each caption in the order of the login; the short-lived ones may pass unseen.
  if [ "${captions[-1]:-}" = "正在监控..." ] &&
    python3 -c 'import sys; road=["Ferrowick","正在登录...","进入指定网页...","正在监控..."]; seen=sys.argv[1].split(">"); idx=[road.index(s) for s in seen]; sys.exit(0 if idx==sorted(idx) else 1)' "$seen" 2>/dev/null; then
    o=($(outer "$MAIN"))
    if [ "${o[*]}" = "$MAIN_OUTER" ]; then
      ok "captions $seen; outer geometry still ${o[*]}"
    else
      bad "captions $seen, but the outer geometry became ${o[*]:-unknown}"
    fi
  else
    fatal "captions $seen (expected to end in 正在监控...)"
  fi
fi

if road_on "alert window"; then
  if desk_until 20 alert_window; then
    ALERT_SEEN_MS=$(now_ms)
    ALERT=$(alert_window)
    g=($(desk_geometry "$ALERT"))
    shot 03-alert
    shot 03-alert-window "$ALERT"
    green=$("$TOOL" count "$SCREENS/03-alert-window.png" 0 0 382 127 0 255 0 60)
    black=$("$TOOL" count "$SCREENS/03-alert-window.png" 0 0 382 127 0 0 0 30)
    red=$("$TOOL" count "$SCREENS/03-alert-window.png" 267 92 115 35 255 0 0 80)
    frame="$(xprop -id "$ALERT" _NET_FRAME_EXTENTS 2>/dev/null | sed 's/^[^=]*= *//')"
    title="$(xprop -id "$ALERT" _NET_WM_NAME 2>/dev/null | sed 's/^[^=]*= *//')"
    if [ "${g[*]}" = "880 560 382 127" ] && [ "$green" -gt 300 ] && [ "$black" -gt 20000 ] &&
      [ "$red" -gt 40 ] && { [ -z "$frame" ] || [ "$frame" = "0, 0, 0, 0" ]; }; then
      ok "at (${g[0]},${g[1]}) ${g[2]}x${g[3]}, no frame, $green green text pixels on $black black, $red red hint pixels"
    else
      bad "geometry ${g[*]} (want 880 560 382 127), frame ${frame:-none}, green $green, black $black, red $red"
    fi
    # Qt never leaves a window title empty: it puts the application's name in its place.
    [ "$title" = '""' ] || echo "NOTE alert window's title is $title, not empty"
  else
    bad "no 382x127 window of the program within 20 s of the watch"
  fi
fi

if road_on "alert sound"; then
  sound_started() { grep -q "'new' on sink-input" "$DESK_DIR/audio-events.log"; }
  if desk_until 4 sound_started; then
    inputs="$(timeout 5 pactl list sink-inputs 2>/dev/null | grep -E 'application.name' | tr -d '\t' | tr '\n' ' ')"
    sleep 3.5  # the sound lasts 3.29 s
    read -r peak loud < <("$TOOL" peak "$DESK_DIR/monitor.raw")
    if [ "${peak:-0}" -gt 16000 ]; then
      ok "a sink-input reached the audio server (${inputs:-gone already}); monitor peak $peak, ${loud}s loud"
    else
      bad "a sink-input appeared (${inputs}) but the null sink's monitor stayed quiet (peak ${peak:-none})"
    fi
  else
    bad "no sink-input appeared on the audio server"
  fi
fi

if road_on "first pass at once"; then
  times=($("$TOOL" times "$DESK_DIR/standin.jsonl" marketplace_https /sold))
  if [ "${#times[@]}" -ge 2 ]; then
    gap=$(awk -v a="${times[0]}" -v b="${times[1]}" 'BEGIN { printf "%.2f", b - a }')
    if awk -v g="$gap" 'BEGIN { exit !(g < 3) }'; then
      ok "the first reload of /sold came ${gap}s after the link opened it"
    else
      bad "the first reload of /sold came ${gap}s after the link opened it"
    fi
  else
    bad "the sold-items page was requested ${#times[@]} time(s)"
  fi
fi

if road_on "new orders listed"; then
  if desk_until 5 list_shows 04-orders 2; then
    ok "2 lines in the order list; lookups $(lookups)"
  else
    bad "the order list shows $(list_lines 04-orders) lines, want 2; lookups $(lookups)"
  fi
fi

if road_on "copy the order number" ALERT; then
  if alert_window >/dev/null; then
    # A press on the red hint "点击复制订单号" (its client point 300,100, inside copy_hint_label).
    p=($(client_point "$ALERT" 300 100))
    desk_click "${p[0]}" "${p[1]}"
    if desk_until 5 has_box "信息："; then
      BOX=$(desk_find_window "信息：")
      shot 05-copied
      shot 05-copied-box "$BOX"
      clip="$(timeout 5 xclip -o -selection clipboard 2>/dev/null)"
      if [ "$clip" = "$RISKY_ORDER" ]; then
        ok "clipboard holds $clip; box \"信息：\" shown"
      else
        bad "clipboard holds \"$clip\", want $RISKY_ORDER"
      fi
    else
      bad "no box titled 信息： after the press on the hint"
    fi
  else
    bad "the alert window was gone before the press"
  fi
fi

if road_on "dismiss the box" BOX; then
  press_key "$BOX" Return
  if desk_until 5 eval '! has_box "信息："'; then
    ok "Return closed the box"
  else
    bad "the box titled 信息： is still open after Return"
  fi
fi

if road_on "alert closes itself" ALERT; then
  alert_gone() { ! alert_window >/dev/null; }
  if desk_until 16 alert_gone; then
    lived=$(awk -v a="$ALERT_SEEN_MS" -v b="$(now_ms)" 'BEGIN { printf "%.1f", (b - a) / 1000 }')
    if awk -v t="$lived" 'BEGIN { exit !(t >= 8.5 && t <= 12.5) }'; then
      ok "closed ${lived}s after it was first seen"
    else
      bad "closed ${lived}s after it was first seen (want about 10 s)"
    fi
  else
    bad "the alert window is still open 16 s after it appeared"
  fi
fi

if road_on "late order listed once"; then
  # It appears on the page now, about 12 s after the first pass; the next pass lists it.
  if ! desk_release "$LATE_ORDER"; then
    bad "the stand-in did not release order $LATE_ORDER"
  elif desk_until 30 looked_up "$LATE_NICK" && desk_until 5 list_shows 06-late-order 3; then
    ok "3 lines in the order list after the order that appeared while watching"
  else
    bad "the order list shows $(list_lines 06-late-order) lines, want 3; lookups $(lookups)"
  fi
fi

if road_on "hide to the tray"; then
  click_client "$MAIN" $((187 + 42)) $((189 + 16))
  if desk_until 5 window_unmapped "$MAIN"; then
    if desk_until 5 tray_icon; then
      TRAY=($(tray_icon))
      shot 09-tray
      ok "main window unmapped; tray icon ${TRAY[0]} ${TRAY[3]}x${TRAY[4]} embedded in tint2 at (${TRAY[1]},${TRAY[2]})"
    else
      bad "main window unmapped, but no icon of the program inside tint2"
    fi
  else
    bad "main window still mapped after a click on 隐藏运行"
  fi
fi

if road_on "back from the tray" TRAY; then
  desk_click $((TRAY[1] + TRAY[3] / 2)) $((TRAY[2] + TRAY[4] / 2))
  if desk_until 5 window_mapped "$MAIN" && desk_until 2 outer "$MAIN"; then
    shot 10-back
    o=($(outer "$MAIN"))
    if [ "${o[*]}" = "$MAIN_OUTER" ]; then
      ok "main window mapped again after a click on the tray icon, outer geometry ${o[*]}"
    else
      bad "main window mapped again at outer geometry ${o[*]:-unknown}, want $MAIN_OUTER"
    fi
  else
    bad "main window still unmapped after a click on the tray icon"
  fi
fi

if road_on "stop"; then
  click_client "$MAIN" $((97 + 42)) $((189 + 16))
  if desk_until 15 window_name_is "$MAIN" "停止监控"; then
    shot 07-stopped
    ok "caption 停止监控"
  else
    bad "caption $(xdotool getwindowname "$MAIN") after a click on 停止"
  fi
fi

if road_on "start"; then
  before=$(sold_count marketplace_https)
  click_client "$MAIN" $((8 + 42)) $((189 + 16))
  if desk_until 15 window_name_is "$MAIN" "正在监控..."; then
    if desk_until 5 sold_after "$before"; then
      ok "caption 正在监控..., a pass began at once"
    else
      bad "caption 正在监控... but no pass began within 5 s"
    fi
  else
    bad "caption $(xdotool getwindowname "$MAIN") after a click on 开始"
  fi
  shot 08-started
fi

if road_on "each order looked up once"; then
  counts="$(lookups)"
  if python3 - "$counts" "${YOUNG_NICKS[@]}" <<'EOF'; then
import json, sys
counts = json.loads(sys.argv[1])
sys.exit(0 if counts == {nick: 1 for nick in sys.argv[2:]} else 1)
EOF
    sounds=$(grep -c "'new' on sink-input" "$DESK_DIR/audio-events.log")
    if [ "$sounds" = 1 ]; then
      ok "$counts over $(sold_count marketplace_https) requests of /sold; one alert sound"
    else
      bad "$counts, but $sounds alert sounds for one risky buyer"
    fi
  else
    bad "lookups $counts, want each of ${YOUNG_NICKS[*]} once and nobody else"
  fi
fi

if road_on "Esc after stop and start"; then
  press_key "$MAIN" Escape
  if wait_exit 15; then
    if [ "$EXIT_CODE" = 0 ]; then
      ok "exit code 0"
    else
      bad "exit code $EXIT_CODE"
    fi
  else
    bad "the program still runs 15 s after Esc"
  fi
fi

if program_gone; then :; else desk_stop "$DESK_PROGRAM_PID" 3; fi
cp "$DESK_DIR/program.log" "$DESK_DIR/program-1.log" 2>/dev/null

# --- road 2: the messenger is not logged in ----------------------------------------------------

echo "-- road 2: messenger not logged in"
ROAD_FAILED=0
BOX=""
desk_messenger off
homes_before=$("$TOOL" times "$DESK_DIR/standin.jsonl" marketplace_https /home | wc -l)
desk_start_program "$PROGRAM"

if road_on "login failed box"; then
  if desk_until 30 has_box "登录失败"; then
    BOX=$(desk_find_window "登录失败")
    shot 11-login-failed
    hidden=yes
    if MAIN=$(main_window) && window_mapped "$MAIN"; then hidden=no; fi
    homes=$("$TOOL" times "$DESK_DIR/standin.jsonl" marketplace_https /home | wc -l)
    if [ "$hidden" = yes ] && [ "$homes" = "$homes_before" ]; then
      ok "box \"登录失败\" shown, main window hidden, nothing clicked"
    else
      bad "box shown, but main window hidden: $hidden, quick-login requests: $((homes - homes_before))"
    fi
  else
    bad "no box titled 登录失败 within 30 s"
  fi
fi

if road_on "Return ends the program" BOX; then
  press_key "$BOX" Return
  if wait_exit 15; then
    if [ "$EXIT_CODE" = 0 ]; then
      ok "exit code 0"
    else
      bad "exit code $EXIT_CODE"
    fi
  else
    bad "the program still runs 15 s after Return on the box"
  fi
fi
cp "$DESK_DIR/program.log" "$DESK_DIR/program-2.log" 2>/dev/null

# --- roads 3 to 5: the keyboard ---------------------------------------------------------------

# Points of the main window's client area: inside minutes_edit and inside order_list.
MINUTES_EDIT_AT="80 253"
ORDER_LIST_AT="200 150"
NICK="tabnick"

# keyboard_road N NAME: starts the program for road N and waits until it watches; sets MAIN.
keyboard_road() {
  echo "-- road $1: $2"
  ROAD_FAILED=0
  MAIN=""
  desk_start_program "$PROGRAM"
  if road_on "watching ($1)"; then
    if desk_until 70 main_named "正在监控..."; then
      ok "the main window watches"
    else
      shot "road-$1-not-watching"
      fatal "no watching main window within 70 s (window ${MAIN:-none}, caption \"$(xdotool getwindowname "${MAIN:-0}" 2>/dev/null)\", program $(program_gone && echo ended || echo running))"
    fi
  fi
}

# space_hides WHAT: Space on the control that has the focus, which should be hide_button, hides
# the main window; a click on the tray icon brings it back.
space_hides() {
  press_key "$MAIN" space
  if desk_until 5 window_unmapped "$MAIN"; then
    if desk_until 5 tray_icon && TRAY=($(tray_icon)) &&
      desk_click $((TRAY[1] + TRAY[3] / 2)) $((TRAY[2] + TRAY[4] / 2)) &&
      desk_until 5 window_mapped "$MAIN"; then
      ok "$1 reached hide_button: Space hid the window"
    else
      fatal "$1 reached hide_button, but the window did not come back from the tray"
    fi
  else
    bad "Space after $1 did not hide the window: the focus is elsewhere"
  fi
}

# esc_ends WHAT: Esc ends the program with exit code 0.
esc_ends() {
  press_key "$MAIN" Escape
  if wait_exit 15; then
    if [ "$EXIT_CODE" = 0 ]; then
      ok "Esc $1 ended the program with exit code 0"
    else
      bad "Esc $1: exit code $EXIT_CODE"
    fi
  else
    bad "the program still runs 15 s after Esc $1"
    desk_stop "$DESK_PROGRAM_PID" 3
  fi
}

# The page now lists no order, so that no alert takes the keyboard away.
desk_stop "$STANDIN_PID" 3
python3 -c 'import json, sys; s = json.load(open(sys.argv[1])); s["orders"] = []; json.dump(s, open(sys.argv[2], "w"), ensure_ascii=False)' \
  "$DESK_DIR/road.json" "$DESK_DIR/keys.json"
if desk_wait_ports_free 30 && desk_start_standin "$DESK_DIR/keys.json"; then
  desk_messenger on

  keyboard_road 3 "Tab from minutes_edit, Esc after a click in it"
  if road_on "Tab from minutes_edit" MAIN; then
    click_client "$MAIN" $MINUTES_EDIT_AT
    press_key "$MAIN" Tab
    space_hides "Tab from minutes_edit"
  fi
  if road_on "Esc in minutes_edit" MAIN; then
    click_client "$MAIN" $MINUTES_EDIT_AT
    esc_ends "after a click in minutes_edit"
  fi

  keyboard_road 4 "Shift+Tab from order_list, Esc after a click in it"
  if road_on "Shift+Tab from order_list" MAIN; then
    # Up the cycle from order_list: start_button is disabled while watching, so
    # more_software_button, then hide_button.
    click_client "$MAIN" $ORDER_LIST_AT
    press_key "$MAIN" shift+Tab shift+Tab
    space_hides "Shift+Tab twice from order_list"
  fi
  if road_on "Esc in order_list" MAIN; then
    click_client "$MAIN" $ORDER_LIST_AT
    esc_ends "after a click in order_list"
  fi

  keyboard_road 5 "Shift+Tab into buyer_nick_edit and lookup_button, Esc from buyer_nick_edit"
  if road_on "buyer_nick_edit by Tab" MAIN; then
    # From minutes_edit Shift+Tab reaches the covered buyer_nick_edit; what is typed there is the
    # nick that lookup_button, one more Shift+Tab away, looks up.
    click_client "$MAIN" $MINUTES_EDIT_AT
    press_key "$MAIN" shift+Tab
    timeout 5 xdotool type --delay 50 "$NICK"
    press_key "$MAIN" shift+Tab space
    if desk_until 10 looked_up "$NICK"; then
      ok "Shift+Tab from minutes_edit to buyer_nick_edit, typed \"$NICK\", Shift+Tab and Space on lookup_button looked it up"
    else
      bad "no lookup of \"$NICK\" after Shift+Tab, typing, Shift+Tab and Space; lookups $(lookups)"
    fi
  fi
  if road_on "Esc in buyer_nick_edit" MAIN; then
    press_key "$MAIN" Tab  # back down to buyer_nick_edit
    esc_ends "from buyer_nick_edit"
  fi
else
  fatal "the stand-in did not start again without orders"
fi
cp "$DESK_DIR/program.log" "$DESK_DIR/program-5.log" 2>/dev/null

ROAD_FAILED=0
if road_on "HOME left as it was"; then
  HOME_AFTER="$(desk_home_listing)"
  if [ "$HOME_AFTER" = "$HOME_BEFORE" ]; then
    ok "five runs wrote nothing under HOME ($(printf '%s\n' "$HOME_BEFORE" | grep -c .) entries, the NSS database, as before)"
  else
    bad "written under HOME: $(diff <(printf '%s\n' "$HOME_BEFORE") <(printf '%s\n' "$HOME_AFTER") | grep '^[<>]' | head -8 | tr '\n' ';')"
  fi
fi

elapsed=$(awk -v a="$START_MS" -v b="$(now_ms)" 'BEGIN { printf "%.0f", (b - a) / 1000 }')
echo "screenshots and logs: $SCREENS (${elapsed}s)"
summary="e2e road: $PASSED passed, $FAILED failed"
[ "$NOT_RUN" = 0 ] || summary="$summary, $NOT_RUN not run"
echo "$summary"
[ "$FAILED" = 0 ] && [ "$NOT_RUN" = 0 ]
