#!/usr/bin/env bash
# The real program against slow outside servers, on a real desktop, observed only from outside:
#   1. start-up: the configuration page trickles at 2 bytes a second (it would take over a
#      minute); the main window must show while it still trickles, the program having hung up;
#   2. a silent rating service: while the lookup waits on it, the main window answers the
#      window manager's pings (_NET_WM_PING, sent by wm_ping.py), the lookup still blocked;
#   3. the same pings in the watch's pause after that lookup, for comparison.
#
# Usage: run_liveness.sh PROGRAM [OUT_DIR]
#   PROGRAM  the ferrowick_standin executable; the stand-in listens on the ports it was built
#            with (see desk_standin_ports in desktop.sh)
#   OUT_DIR  where the logs and the ping figures go (default a new temporary directory)
# One line per step (PASS, FAIL, NOTE for figures that are reported, not checked); the last line
# reads "liveness: N passed, M failed". Exit status 0 only when every step passed.
set -uo pipefail

PROGRAM="${1:?usage: run_liveness.sh PROGRAM [OUT_DIR]}"
OUT="${2:-}"
[ -n "$OUT" ] || OUT="$(mktemp -d "${TMPDIR:-/tmp}/ferrowick-liveness-XXXXXX")"
mkdir -p "$OUT"
PROGRAM="$(cd "$(dirname "$PROGRAM")" && pwd)/$(basename "$PROGRAM")"

. "$(dirname "$0")/desktop.sh"
PING="$DESK_E2E_DIR/wm_ping.py"

SILENT_BUYER="沉默买家"
SILENT_SECONDS=8
PASSED=0
FAILED=0

finish() {
  local code=$?
  for f in program.log standin.jsonl standin.err openbox.log xvfb.log; do
    [ -n "$DESK_DIR" ] && [ -f "$DESK_DIR/$f" ] && cp "$DESK_DIR/$f" "$OUT/" 2>/dev/null
  done
  desk_cleanup
  exit "$code"
}
trap finish EXIT
trap 'exit 130' INT TERM

pass() {
  PASSED=$((PASSED + 1))
  printf 'PASS %-22s %s\n' "$1" "$2"
}
fail() {
  FAILED=$((FAILED + 1))
  printf 'FAIL %-22s %s\n' "$1" "$2"
}
note() { printf 'NOTE %-22s %s\n' "$1" "$2"; }
summary() { echo "liveness: $PASSED passed, $FAILED failed"; }

# state_query EXPRESSION: evaluates a Python expression over the stand-in's state `s`.
state_query() {
  desk_state | python3 -c 'import json, sys; s = json.load(sys.stdin); print(eval(sys.argv[1]))' "$1"
}
# slow_answer ROLE: the JSON of the stand-in's ended slow answer of the role, or nothing.
slow_answer() {
  state_query "next((json.dumps(a) for a in s['slow_answers'] if a['role'] == '$1'), '')"
}
rating_request_arrived() { [ "$(state_query 'len(s["lookups"])')" -ge 1 ]; }
silent_answer_ended() { [ -n "$(slow_answer rating)" ]; }
config_answer_ended() { [ -n "$(slow_answer config)" ]; }
# the program's one mapped window: the main window (its browser and alert are not shown here)
visible_window() { xdotool search --onlyvisible --pid "$DESK_PROGRAM_PID" 2>/dev/null | head -1; }
has_visible_window() { [ -n "$(visible_window)" ]; }
# ping_figures FILE: "answered/sent, median M ms, max X ms" from wm_ping.py's line.
ping_figures() {
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print("%d/%d answered, median %s ms, max %s ms" % (r["answered"], r["sent"], r["median_ms"], r["max_ms"]))' "$1"
}

desk_init
desk_standin_ports "$PROGRAM" || exit 1
if desk_wait_ports_free 60 && desk_start_x 1280x1024 && desk_start_wm && desk_certificates &&
  desk_banner "#336699"; then
  pass desktop "Xvfb $DISPLAY, openbox, trusted HOME"
else
  fail desktop "the desktop did not come up"
  summary
  exit 1
fi

# A page of about 140 bytes with its entries at the end: at 2 bytes a second, over a minute.
cat >"$DESK_DIR/liveness.json" <<EOF
{
  "ports": {"marketplace_https": $DESK_HTTPS_PORT, "marketplace_http": 0,
            "rating": $DESK_RATING_PORT, "config": $DESK_CONFIG_PORT},
  "lifetime_seconds": 300,
  "messenger_logged_in": true,
  "seller_name": "铁芯小店",
  "orders": [{"order_number": "402718820001", "buyer": "$SILENT_BUYER", "age_seconds": 20}],
  "buyers": {"$SILENT_BUYER": {"negative": 12, "silent_seconds": $SILENT_SECONDS}},
  "config_text": "<html><body><p>a slow configuration page</p><p>防差图片地址：{banner}/banner.jpg-</p><p>点击打开地址1：{config}/more.html-</p></body></html>",
  "config_trickle_bytes_per_second": 2
}
EOF
if ! desk_start_standin "$DESK_DIR/liveness.json"; then
  fail stand-in "the stand-in did not start"
  summary
  exit 1
fi

# --- 1. start-up against a trickling configuration page -------------------------------------
desk_start_program "$PROGRAM"
if desk_until 40 has_visible_window; then
  shown=$(awk -v a="$DESK_PROGRAM_START" -v b="$(desk_now)" 'BEGIN { printf "%.1f", b - a }')
  MAIN="$(visible_window)"
  ended="$(slow_answer config)"
  if [ -n "$ended" ] && ! printf '%s' "$ended" | grep -q '"client_left": true'; then
    fail start-up "the page was read to its end before the window showed: $ended"
  elif desk_until 5 config_answer_ended && slow_answer config | grep -q '"client_left": true'; then
    pass start-up "main window shown while the page still trickled; the program hung up on it"
  else
    fail start-up "the program did not hang up on the page: $(slow_answer config)"
  fi
  note start-up "main window mapped ${shown} s after the program started (reads 14 s, window 15 s)"
else
  fail start-up "no main window within 40 s"
  summary
  exit 1
fi

# --- 2. pings while the lookup waits on a silent service --------------------------------------
if ! desk_until 60 rating_request_arrived; then
  fail silent-lookup "the rating service never got a request"
  summary
  exit 1
fi
python3 "$PING" "$MAIN" $((SILENT_SECONDS - 4)) 50 2000 >"$OUT/pings-silent.json"
ping_rc=$?
if silent_answer_ended; then
  fail silent-lookup "the silent answer ended before the pings did; nothing was shown"
elif [ "$ping_rc" -ne 0 ]; then
  fail silent-lookup "not every ping was answered: $(ping_figures "$OUT/pings-silent.json")"
else
  pass silent-lookup "every ping answered while the lookup was still blocked"
fi
note silent-lookup "$(ping_figures "$OUT/pings-silent.json")"

# --- 3. the same pings in the pause after the lookup --------------------------------------------
if desk_until $((SILENT_SECONDS + 5)) silent_answer_ended; then
  python3 "$PING" "$MAIN" 3 50 2000 >"$OUT/pings-pause.json"
  if [ $? -eq 0 ]; then
    pass pause "every ping answered in the pause between passes"
  else
    fail pause "not every ping was answered: $(ping_figures "$OUT/pings-pause.json")"
  fi
  note pause "$(ping_figures "$OUT/pings-pause.json")"
else
  fail pause "the silent answer never ended"
fi

summary
[ "$FAILED" -eq 0 ]
