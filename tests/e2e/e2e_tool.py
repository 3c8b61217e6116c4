#!/usr/bin/env python3
"""Small readers for the end-to-end road, the demo and the benchmark (standard library only).

Pictures are read through ImageMagick's convert; everything else from the files themselves.

    e2e_tool.py pixel PNG X Y                  -> "R G B"
    e2e_tool.py count PNG X Y W H R G B TOL    -> pixels of the area within TOL of the colour
    e2e_tool.py lines PNG X Y W H              -> text lines (bands of dark pixel rows) in the area
    e2e_tool.py peak RAW                       -> "PEAK LOUD_SECONDS" of mono s16le 8000 Hz audio
    e2e_tool.py lookups LOG                    -> JSON {nick: number of rating requests}
    e2e_tool.py times LOG ROLE PATH            -> the times of the requests of ROLE to PATH
    e2e_tool.py passes LOG                     -> JSON list of passes seen in the request log
    e2e_tool.py describe LOG SCRIPT STATE      -> one readable line per request not told yet
                                                  (STATE keeps the number told so far)
"""

import json
import subprocess
import sys
import time
import urllib.parse

SAMPLE_RATE = 8000
LOUD = 8000  # of 32767: the alert sound peaks at full scale, silence is 0


def area_rgb(png, x, y, w, h):
    data = subprocess.run(
        ["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
        check=True, stdout=subprocess.PIPE).stdout
    if len(data) != w * h * 3:
        raise SystemExit(f"{png}: area {w}x{h}+{x}+{y} is not inside the picture")
    return data


def near(data, i, colour, tol):
    return all(abs(data[i + k] - colour[k]) <= tol for k in range(3))


def cmd_pixel(png, x, y):
    d = area_rgb(png, int(x), int(y), 1, 1)
    print(d[0], d[1], d[2])


def cmd_count(png, x, y, w, h, r, g, b, tol):
    d = area_rgb(png, int(x), int(y), int(w), int(h))
    colour = (int(r), int(g), int(b))
    print(sum(1 for i in range(0, len(d), 3) if near(d, i, colour, int(tol))))


def cmd_lines(png, x, y, w, h):
    w, h = int(w), int(h)
    d = area_rgb(png, int(x), int(y), w, h)
    inked = []
    for row in range(h):
        base = row * w * 3
        inked.append(any(sum(d[base + 3 * c:base + 3 * c + 3]) < 3 * 110 for c in range(w)))
    # A line of text is a band of rows with ink; bands closer than 2 empty rows are one line.
    bands, gap, inside = 0, 99, False
    for has_ink in inked:
        if has_ink:
            if not inside and gap >= 2:
                bands += 1
            inside, gap = True, 0
        else:
            inside = False
            gap += 1
    print(bands)


def cmd_peak(raw):
    with open(raw, "rb") as f:
        data = f.read()
    samples = [int.from_bytes(data[i:i + 2], "little", signed=True)
               for i in range(0, len(data) - 1, 2)]
    peak = max((abs(s) for s in samples), default=0)
    loud = sum(1 for s in samples if abs(s) >= LOUD) / SAMPLE_RATE
    print(peak, f"{loud:.3f}")


def read_log(path):
    """The stand-in's request log; none yet (no request so far) is an empty log."""
    entries = []
    try:
        f = open(path, encoding="utf-8")
    except FileNotFoundError:
        return entries
    with f:
        for line in f:
            line = line.strip()
            if line:
                entries.append(json.loads(line))
    return entries


def nick_of(path):
    query = urllib.parse.urlsplit(path).query
    for part in query.split("&"):
        if part.startswith("nickCode="):
            raw = part[len("nickCode="):]
            # escape() gives %uXXXX and %XX; decode both.
            out, i = [], 0
            while i < len(raw):
                if raw.startswith("%u", i) and len(raw) >= i + 6:
                    out.append(chr(int(raw[i + 2:i + 6], 16)))
                    i += 6
                elif raw[i] == "%" and len(raw) >= i + 3:
                    out.append(chr(int(raw[i + 1:i + 3], 16)))
                    i += 3
                else:
                    out.append(raw[i])
                    i += 1
            return "".join(out)
    return ""


def cmd_lookups(log):
    counts = {}
    for e in read_log(log):
        if e["role"] == "rating":
            nick = nick_of(e["path"])
            counts[nick] = counts.get(nick, 0) + 1
    print(json.dumps(counts, ensure_ascii=False, sort_keys=True))


def cmd_times(log, role, path):
    for e in read_log(log):
        if e["role"] == role and urllib.parse.urlsplit(e["path"]).path == path:
            print(f'{e["time"]:.3f}')


def cmd_passes(log):
    """Each reload of /sold after the first (the click on the link) starts a pass; the pass's
    work ends with its last rating request before the next /sold (or with the reload itself)."""
    entries = read_log(log)
    sold = [i for i, e in enumerate(entries)
            if e["role"].startswith("marketplace") and urllib.parse.urlsplit(e["path"]).path == "/sold"]
    passes = []
    for n, i in enumerate(sold[1:], start=1):
        stop = sold[n + 1] if n + 1 < len(sold) else len(entries)
        lookups = [entries[j] for j in range(i + 1, stop) if entries[j]["role"] == "rating"]
        passes.append({
            "start": entries[i]["time"],
            "next_start": entries[stop]["time"] if stop < len(entries) else None,
            "lookups": [nick_of(e["path"]) for e in lookups],
            "last_lookup": lookups[-1]["time"] if lookups else None,
        })
    print(json.dumps(passes, ensure_ascii=False))


def cmd_describe(log, script_path, state):
    try:
        told = int(open(state).read().strip() or 0)
    except (FileNotFoundError, ValueError):
        told = 0
    with open(script_path, encoding="utf-8") as f:
        script = json.load(f)
    buyers = script.get("buyers", {})
    entries = read_log(log)
    sold = sum(1 for e in entries[:told] if urllib.parse.urlsplit(e["path"]).path == "/sold")
    for e in entries[told:]:
        path = urllib.parse.urlsplit(e["path"]).path
        role = e["role"]
        line = None
        if role == "config" and path == "/config.html":
            line = "the program read its configuration page"
        elif role == "config" and path.startswith("/banner/"):
            line = "the program fetched the banner picture " + path[len("/banner/"):]
        elif role == "config":
            line = "the browser opened " + path + " (the banner's link or the maker's site)"
        elif role.startswith("marketplace") and path == "/":
            line = "the hidden browser opened the login page"
        elif role.startswith("marketplace") and path == "/home":
            line = "quick login clicked: the marketplace's home page"
        elif role.startswith("marketplace") and path == "/sold":
            sold += 1
            line = ("the sold-items link clicked: the watch begins" if sold == 1
                    else f"pass {sold - 1}: the sold-items page reloaded")
        elif role == "rating":
            nick = nick_of(e["path"])
            b = buyers.get(nick, {})
            neg = int(b.get("negative", 0))
            line = (f"  rating lookup of {nick}: {b.get('neutral', 0)} neutral, {neg} negative"
                    + (" -> risky: alert sound and alert window" if neg > 5 else ""))
        if line:
            stamp = time.strftime("%H:%M:%S", time.localtime(e["time"]))
            print(f"[{stamp}] {line}")
    with open(state, "w") as f:
        f.write(str(len(entries)))


def main(argv):
    commands = {
        "pixel": (cmd_pixel, 3), "count": (cmd_count, 9), "lines": (cmd_lines, 5),
        "peak": (cmd_peak, 1), "lookups": (cmd_lookups, 1), "times": (cmd_times, 3),
        "passes": (cmd_passes, 1), "describe": (cmd_describe, 3),
    }
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        sys.stderr.write(__doc__)
        return 2
    commands[argv[1]][0](*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
