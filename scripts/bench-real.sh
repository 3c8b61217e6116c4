#!/usr/bin/env bash
# Figures of the real program against the loopback stand-in under Xvfb, reported, never asserted.
#
# Usage: scripts/bench-real.sh [PASSES] [PROGRAM]
#   PASSES   passes of the long run (default 100: about 17 minutes)
#   PROGRAM  a ferrowick_standin executable (default: built in build-demo, as the demo does)
# or:    scripts/bench-real.sh soak [ALERTS] [PROGRAM]
#   a soak of ALERTS risky buyers (default 1000), ten new ones in every pass (each a lookup, the
#   sound, and the alert window opened or brought forward): the program's VmRSS and RssAnon after
#   the first tenth of them and after all, nothing else (about ALERTS / 10 x 10.5 s).
# The stand-in listens on the ports that the program was built with, found as
# tests/e2e/run_road.sh finds them (E2E_* variables, else the program's build directory).
#
# What is measured, and how (all from outside the program):
# - start-up: from just before the process is started to the first moment a window of its
#   process id is mapped (xdotool polled every ~5 ms), three runs; also to the caption
#   "正在监控..." (the login done).
# - pass duration: the stand-in logs the time of every request. A pass begins with the reload of
#   the sold-items page and the next pass begins 10 s after it ended, so a pass lasted (time
#   between two requests of /sold) - 10 s. Given for passes that found no new order and for
#   passes that found one risky buyer (lookup, sound and alert window included), with the part
#   from the reload to the rating request.
# - processor time in a pause: utime+stime of /proc/PID/stat (clock ticks) of the program and of
#   every process under it (the QtWebEngineProcess children), sampled 1.5 s after a request of
#   /sold that found nothing new and again 8 s later, before the next pass; the script sleeps in
#   between. Checked afterwards against the log: the next pass began after the second sample.
# - resident memory: VmRSS and its anonymous part RssAnon (heap, stacks: what the process itself
#   allocated) from /proc/PID/status, of the program and of each browser process, after 10 passes
#   and after PASSES passes. (Pss and Private_* are left out: they change whenever another
#   process that maps the same libraries starts or ends.) A risky buyer appears every 100 s, so
#   alert windows come and go.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"

SOAK_ALERTS=""
if [ "${1:-}" = soak ]; then
  SOAK_ALERTS="${2:-1000}"
  shift 2 || shift
  case "$SOAK_ALERTS" in '' | *[!0-9]*) echo "usage: bench-real.sh soak [ALERTS] [PROGRAM]" >&2; exit 2 ;; esac
  [ "$SOAK_ALERTS" -ge 20 ] || { echo "ALERTS must be at least 20" >&2; exit 2; }
  passes=$(((SOAK_ALERTS + 9) / 10 + 2))
  set -- $((passes < 12 ? 12 : passes)) "${1:-}"
fi
PASSES="${1:-100}"
PROGRAM="${2:-}"
case "$PASSES" in '' | *[!0-9]*) echo "usage: bench-real.sh [PASSES] [PROGRAM]" >&2; exit 2 ;; esac
[ "$PASSES" -ge 12 ] || { echo "PASSES must be at least 12" >&2; exit 2; }

if [ -z "$PROGRAM" ]; then
  cmake -S . -B build-demo -G Ninja -DFERROWICK_GUI=ON -DFERROWICK_TESTS=ON >/dev/null || exit 1
  cmake --build build-demo --target ferrowick_standin || exit 1
  PROGRAM="$ROOT/build-demo/tests/standin/ferrowick_standin"
fi
PROGRAM="$(cd "$(dirname "$PROGRAM")" && pwd)/$(basename "$PROGRAM")"
[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM" >&2; exit 1; }

. "$ROOT/tests/e2e/desktop.sh"
trap desk_cleanup EXIT
trap 'exit 130' INT TERM

now_ms() { echo $(($(date +%s%N) / 1000000)); }
say() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*"; }
CLK_TCK=$(getconf CLK_TCK)

desk_init
desk_standin_ports "$PROGRAM" || exit 1
desk_wait_ports_free 60 || exit 1
desk_start_x 1280x1024 && desk_start_wm && desk_start_tray && desk_start_audio &&
  desk_certificates && desk_banner "#204060" || exit 1
say "desktop on $DISPLAY; program $PROGRAM"

standin_script() { # FILE ORDERS_JSON
  cat >"$1" <<EOF
{
  "ports": {"marketplace_https": $DESK_HTTPS_PORT, "marketplace_http": 0,
            "rating": $DESK_RATING_PORT, "config": $DESK_CONFIG_PORT},
  "lifetime_seconds": $((PASSES * 12 + 600)),
  "messenger_logged_in": true,
  "seller_name": "铁芯小店",
  "orders": $2,
  "buyers": {"张三": {"neutral": 1, "negative": 0}, "王五": {"neutral": 0, "negative": 9},
             "差评师": {"neutral": 3, "negative": 12}},
  "config_text": "<html><body><p>防差图片地址：{banner}/banner.jpg-</p><p>点击打开地址1：{config}/more.html-</p></body></html>"
}
EOF
}

# The program's process and every process below it: "pid ppid comm".
process_tree() {
  local root="$1"
  ps -e -o pid=,ppid=,comm= | awk -v root="$root" '
    { parent[$1] = $2; name[$1] = $3; order[NR] = $1 }
    END {
      for (i = 1; i <= NR; i++) {
        p = order[i]; q = p
        while (q != "" && q != root && q != 1 && q != 0) q = parent[q]
        if (q == root) print p, parent[p], name[p]
      }
    }'
}

cpu_ticks() { # PID -> utime+stime in clock ticks
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

type_of() { # PID -> the --type= of a browser process (zygote, renderer, gpu-process, utility)
  tr '\0' '\n' <"/proc/$1/cmdline" 2>/dev/null | sed -n 's/^--type=//p' | head -1
}
role_of() { # PID -> program | browser zygote | browser renderer | ...
  if [ "$1" = "$DESK_PROGRAM_PID" ]; then echo program; return; fi
  local t parent
  t="$(type_of "$1")"
  parent="$(awk '{ sub(/^.*\) /, ""); print $2 }' "/proc/$1/stat" 2>/dev/null)"
  # A process forked by a zygote keeps the zygote's command line: it is a renderer.
  if [ "$t" = zygote ] && [ -n "$parent" ] && [ "$(type_of "$parent")" = zygote ]; then
    t="renderer"
  fi
  local u
  u="$(tr '\0' '\n' <"/proc/$1/cmdline" 2>/dev/null | sed -n 's/^--utility-sub-type=//p' | head -1)"
  [ -n "$u" ] && t="$t ($u)"
  echo "browser ${t:-$(cat "/proc/$1/comm" 2>/dev/null)}"
}

memory_table() { # -> lines "pid role rss_kb anon_kb"
  local pid ppid comm rss anon
  while read -r pid ppid comm; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    anon=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    [ -n "$rss" ] || continue
    printf '%s\t%s\t%s\t%s\n' "$pid" "$(role_of "$pid")" "$rss" "${anon:-?}"
  done < <(process_tree "$DESK_PROGRAM_PID")
}

sold_times() { "$DESK_TOOL" times "$DESK_DIR/standin.jsonl" marketplace_https /sold; }
sold_count() { sold_times | wc -l; }
# wait_count COUNT N SECONDS: until the command COUNT prints N or more, while the program runs.
wait_count() {
  local end=$(($(date +%s) + $3))
  while [ "$($1)" -lt "$2" ]; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    kill -0 "$DESK_PROGRAM_PID" 2>/dev/null || return 1
    sleep 0.2
  done
}
# wait_sold N SECONDS: until the log holds N requests of /sold (the link's, then one per pass).
wait_sold() { wait_count sold_count "$1" "$2"; }

# --- soak ---------------------------------------------------------------------------------------

lookup_count() { "$DESK_TOOL" times "$DESK_DIR/standin.jsonl" rating /handler/TaobaoInfo.ashx | wc -l; }
# wait_lookups N SECONDS: until the rating service has answered N lookups.
wait_lookups() { wait_count lookup_count "$1" "$2"; }
program_memory() { # -> "VmRSS RssAnon" of the program's own process, KiB
  awk '/^VmRSS:/ { r = $2 } /^RssAnon:/ { a = $2 } END { print r, a }' "/proc/$DESK_PROGRAM_PID/status"
}

if [ -n "$SOAK_ALERTS" ]; then
  # Ten risky buyers a pass: a batch every 10.5 s from 30 s on, each order 5 s old on appearing
  # and gone from the page a minute later, so that the page stays the same size.
  orders='[{"order_number": "2001", "buyer": "张三", "age_seconds": 30}'
  for ((i = 0; i < SOAK_ALERTS; i++)); do
    at=$(awk -v b=$((i / 10)) 'BEGIN { printf "%.1f", 30 + b * 10.5 }')
    orders="$orders, {\"order_number\": \"$((500000 + i))\", \"buyer\": \"差评师\", \"age_seconds\": 5, \"appear_after_seconds\": $at, \"visible_for_seconds\": 60}"
  done
  standin_script "$DESK_DIR/soak.json" "$orders]"
  desk_start_standin "$DESK_DIR/soak.json" || exit 1
  desk_start_program "$PROGRAM"
  warm=$((SOAK_ALERTS / 10))
  say "soak: $SOAK_ALERTS alerts, ten a pass; warm-up $warm"
  wait_lookups $((warm + 1)) 900 || { echo "no warm-up" >&2; exit 1; }
  sleep 3
  read -r rss_a anon_a <<<"$(program_memory)"
  t_a=$(date +%s)
  say "after $warm alerts: VmRSS $rss_a KiB, RssAnon $anon_a KiB"
  checkpoints=()
  for part in 2 4 6 8 10; do
    wait_lookups $((SOAK_ALERTS * part / 10 + 1)) $((SOAK_ALERTS * 3 + 600)) || { echo "stalled" >&2; exit 1; }
    sleep 3
    read -r rss anon <<<"$(program_memory)"
    checkpoints+=("$((SOAK_ALERTS * part / 10)) alerts: VmRSS $rss KiB, RssAnon $anon KiB")
    say "${checkpoints[-1]}"
  done
  echo
  echo "== soak of $SOAK_ALERTS alerts on Xvfb + openbox + tint2 + PulseAudio ($(nproc) processors)"
  echo "   after $warm alerts (warm-up): VmRSS $rss_a KiB, RssAnon $anon_a KiB"
  printf '   after %s\n' "${checkpoints[@]}"
  echo "   growth after the warm-up: VmRSS $((rss - rss_a)) KiB, RssAnon $((anon - anon_a)) KiB over $(($(date +%s) - t_a)) s"
  exit 0
fi

# --- start-up ---------------------------------------------------------------------------------

standin_script "$DESK_DIR/startup.json" '[{"order_number": "1001", "buyer": "张三", "age_seconds": 20}]'
desk_start_standin "$DESK_DIR/startup.json" || exit 1
STANDIN_PID=$DESK_PID
startups=()
logins=()
for run in 1 2 3; do
  t0=$(date +%s%N)
  desk_start_program "$PROGRAM"
  shown=""
  end=$((t0 + 60000000000))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    if [ -n "$(xdotool search --onlyvisible --pid "$DESK_PROGRAM_PID" 2>/dev/null)" ]; then
      shown=$(date +%s%N)
      break
    fi
    sleep 0.005
  done
  watching=""
  if [ -n "$shown" ]; then
    w=$(xdotool search --onlyvisible --pid "$DESK_PROGRAM_PID" 2>/dev/null | head -1)
    while [ "$(date +%s%N)" -lt "$end" ]; do
      if [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "正在监控..." ]; then
        watching=$(date +%s%N)
        break
      fi
      sleep 0.02
    done
  fi
  startups+=("$([ -n "$shown" ] && echo $(((shown - t0) / 1000000)) || echo "-")")
  logins+=("$([ -n "$watching" ] && echo $(((watching - t0) / 1000000)) || echo "-")")
  say "start-up run $run: window shown after ${startups[-1]} ms, watching after ${logins[-1]} ms"
  desk_stop "$DESK_PROGRAM_PID" 3
  sleep 1
done
desk_stop "$STANDIN_PID" 3
mv "$DESK_DIR/standin.jsonl" "$DESK_DIR/startup.jsonl" 2>/dev/null

# --- the long run -----------------------------------------------------------------------------

# One risky buyer at 55 s, then every 100 s from 200 s on; the passes around the 10th stay quiet.
orders='[{"order_number": "2001", "buyer": "张三", "age_seconds": 30},
         {"order_number": "2002", "buyer": "王五", "age_seconds": 3600}'
n=0
for at in 55 $(seq 200 100 $((PASSES * 11))); do
  n=$((n + 1))
  orders="$orders, {\"order_number\": \"$((3000 + n))\", \"buyer\": \"差评师\", \"age_seconds\": 5, \"appear_after_seconds\": $at}"
done
orders="$orders]"
standin_script "$DESK_DIR/long.json" "$orders"
desk_start_standin "$DESK_DIR/long.json" || exit 1
desk_start_program "$PROGRAM"
say "long run: $PASSES passes (about $((PASSES * 105 / 600)) minutes)"

# After 10 passes: the 11th request of /sold is the 10th pass.
if ! wait_sold 11 300; then echo "the program did not reach 10 passes" >&2; exit 1; fi
sleep 2
MEM10="$(memory_table)"
say "10 passes done"

# A pause after a pass that found nothing new: wait for the next reload, let the pass end, then
# sample, sleep, sample.
k=$(($(sold_count) + 1))
wait_sold "$k" 60 || exit 1
sold_k=$(sold_times | sed -n "${k}p")
sleep_until() { # EPOCH_SECONDS (fractional)
  local delay
  delay=$(awk -v t="$1" -v now="$(date +%s.%N)" 'BEGIN { d = t - now; if (d < 0) d = 0; printf "%.3f", d }')
  sleep "$delay"
}
sleep_until "$(awk -v t="$sold_k" 'BEGIN { printf "%.3f", t + 1.5 }')"
declare -A cpu_a roles
tree_a="$(process_tree "$DESK_PROGRAM_PID")"
a_time=$(date +%s.%N)
while read -r pid ppid comm; do
  cpu_a[$pid]=$(cpu_ticks "$pid")
  roles[$pid]="$(role_of "$pid")"
done <<<"$tree_a"
sleep 8
b_time=$(date +%s.%N)
cpu_lines=()
total_ticks=0
main_ticks=0
while read -r pid ppid comm; do
  [ -n "${cpu_a[$pid]:-}" ] || continue
  d=$(($(cpu_ticks "$pid") - cpu_a[$pid]))
  total_ticks=$((total_ticks + d))
  [ "$pid" = "$DESK_PROGRAM_PID" ] && main_ticks=$d
  cpu_lines+=("$(printf '%-8s %-34s %6d ms' "$pid" "${roles[$pid]}" $((d * 1000 / CLK_TCK)))")
done < <(process_tree "$DESK_PROGRAM_PID")
window=$(awk -v a="$a_time" -v b="$b_time" 'BEGIN { printf "%.2f", b - a }')
say "pause sampled over ${window} s"

if ! wait_sold $((PASSES + 1)) $((PASSES * 20 + 120)); then
  echo "the program did not reach $PASSES passes" >&2
  exit 1
fi
sleep 2
MEMN="$(memory_table)"
next_after_b=$(sold_times | awk -v b="$b_time" '$1 > b { print; exit }')
pause_clean=$(awk -v t="$next_after_b" -v b="$b_time" -v k="$sold_k" 'BEGIN { print (t > b && t - k >= 10 ? "yes" : "no") }')
"$DESK_TOOL" passes "$DESK_DIR/standin.jsonl" >"$DESK_DIR/passes.json"
say "$PASSES passes done"

# --- the table --------------------------------------------------------------------------------

python3 - "$DESK_DIR/passes.json" "$PASSES" <<'EOF' >"$DESK_DIR/passes.txt"
import json, statistics, sys
passes = json.load(open(sys.argv[1]))[: int(sys.argv[2])]
quiet, risky = [], []
for p in passes:
    if p["next_start"] is None:
        continue
    duration = p["next_start"] - p["start"] - 10.0
    if not p["lookups"]:
        quiet.append(duration)
    elif p["lookups"] == ["差评师"]:
        risky.append((duration, p["last_lookup"] - p["start"]))
def ms(x):
    return f"{x * 1000:7.0f} ms"
def row(name, values):
    if not values:
        return f"{name:<44} {'-':>10}"
    return (f"{name:<44} {ms(statistics.median(values))} median, {ms(min(values))} min,"
            f" {ms(max(values))} max  (n={len(values)})")
print(row("pass, no new order", quiet))
print(row("pass, one risky buyer (lookup+sound+alert)", [d for d, _ in risky]))
print(row("  of it: reload of /sold to rating request", [l for _, l in risky]))
EOF

median() { printf '%s\n' "$@" | grep -v -- - | sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print "-" }'; }

echo
echo "== Ferrowick on Xvfb + openbox + tint2 + PulseAudio, against the loopback stand-in"
echo "   $(uname -m), $(nproc) processors; $PROGRAM"
echo
printf '%-44s %s\n' "start to main window shown" "$(median "${startups[@]}") ms median (runs: ${startups[*]} ms)"
printf '%-44s %s\n' "start to watching (login done)" "$(median "${logins[@]}") ms median (runs: ${logins[*]} ms)"
cat "$DESK_DIR/passes.txt"
echo
echo "processor time during a pause (utime+stime over ${window} s, tick $((1000 / CLK_TCK)) ms; next pass after it: $pause_clean)"
printf '  %s\n' "${cpu_lines[@]}"
printf '  %-43s %6d ms  (%s ms per 10 s of pause; program alone %d ms)\n' "all" \
  $((total_ticks * 1000 / CLK_TCK)) \
  "$(awk -v t="$total_ticks" -v c="$CLK_TCK" -v w="$window" 'BEGIN { printf "%.0f", t * 1000 / c * 10 / w }')" \
  $((main_ticks * 1000 / CLK_TCK))
echo
echo "resident memory (VmRSS and its anonymous part RssAnon, KiB) after 10 and after $PASSES passes"
python3 - "$MEM10" "$MEMN" "$PASSES" <<'EOF'
import sys
def parse(text):
    rows = {}
    for line in text.splitlines():
        pid, role, rss, anon = line.split("\t")
        rows[pid] = (role, int(rss), int(anon) if anon.isdigit() else None)
    return rows
a, b, n = parse(sys.argv[1]), parse(sys.argv[2]), sys.argv[3]
print(f"  {'pid':<8} {'process':<34} {'RSS@10':>9} {'RSS@' + n:>9} {'Anon@10':>9} {'Anon@' + n:>9}")
tot = [0, 0, 0, 0]
for pid in sorted(set(a) | set(b), key=lambda p: int(p)):
    role = (a.get(pid) or b.get(pid))[0]
    ra, pa = (a[pid][1], a[pid][2]) if pid in a else (None, None)
    rb, pb = (b[pid][1], b[pid][2]) if pid in b else (None, None)
    for i, v in enumerate((ra, rb, pa, pb)):
        tot[i] += v or 0
    f = lambda v: f"{v:>9}" if v is not None else f"{'-':>9}"
    print(f"  {pid:<8} {role:<34} {f(ra)} {f(rb)} {f(pa)} {f(pb)}")
print(f"  {'':<8} {'all':<34} {tot[0]:>9} {tot[1]:>9} {tot[2]:>9} {tot[3]:>9}")
EOF
