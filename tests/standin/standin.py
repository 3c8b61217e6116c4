#!/usr/bin/env python3
"""Loopback stand-in for the marketplace, the rating service and the configuration page.

Python 3 standard library only. Usage:

    standin.py SCRIPT.json [--cert-dir DIR] [--log FILE] [--pictures-dir DIR]

Four roles, each on its own port of 127.0.0.1 (from the script's "ports", 0 or absent = any free
port): marketplace_https (only with --cert-dir), marketplace_http, rating, config. Once every role
listens, one line of JSON with the actual ports goes to stdout, e.g.
{"marketplace_https": 40001, "marketplace_http": 40002, "rating": 40003, "config": 40004}
(null for a role that is off). It stops on SIGTERM or SIGINT, and after "lifetime_seconds" when
the script gives it. The script format is in README.md beside this file.
"""

import argparse
import html
import json
import mimetypes
import os
import select
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ORDER_LIST_MARKER = "<!--begin 订单块list begin -->"
WAITING_STATUS = "等待买家付款"
PAID_STATUS = "买家已付款"
RATING_PATH = "/handler/TaobaoInfo.ashx"
RATING_REDIRECT_PATH = "/handler/redirected.ashx"
SOLD_FAULTS = ("redirect", "hang", "location", "window_open", "huge")
ROLES = ("marketplace_https", "marketplace_http", "rating", "config")


def js_unescape(text):
    """The inverse of ECMAScript escape(): %XX and %uXXXX give UTF-16 units; others stay."""
    units = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "%" and text[i + 1:i + 2] in ("u", "U") and _is_hex(text[i + 2:i + 6], 4):
            units.append(int(text[i + 2:i + 6], 16))
            i += 6
        elif c == "%" and _is_hex(text[i + 1:i + 3], 2):
            units.append(int(text[i + 1:i + 3], 16))
            i += 3
        else:
            units.extend(_utf16_units(c))
            i += 1
    data = b"".join(u.to_bytes(2, "little") for u in units)
    return data.decode("utf-16-le", errors="surrogatepass")


def _is_hex(text, length):
    return len(text) == length and all(c in "0123456789abcdefABCDEF" for c in text)


def _utf16_units(c):
    data = c.encode("utf-16-le", errors="surrogatepass")
    return [int.from_bytes(data[j:j + 2], "little") for j in range(0, len(data), 2)]


class Log:
    """Appends one JSON object a line; nothing when no file was given."""

    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def write(self, entry):
        if not self._path:
            return
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self._lock, open(self._path, "a", encoding="utf-8") as f:
            f.write(line)
            f.flush()


class State:
    """The script, the switches that change at run time and what was served."""

    def __init__(self, script, pictures_dir):
        self.script = script
        self.pictures_dir = pictures_dir
        self.start = time.time()
        self.lock = threading.Lock()
        self.messenger_logged_in = bool(script.get("messenger_logged_in", True))
        self.seller_name = script.get("seller_name", "测试卖家")
        self.buyers = script.get("buyers", {})
        self.served = {}
        self.lookups = []
        self.slow_answers = []  # one entry per silent or trickled answer, once it has ended
        self.config_base = ""
        self.sold_requests = 0
        self.sold_faults = parse_sold_faults(script)
        self.orders = []
        for index, order in enumerate(script.get("orders", [])):
            appear = float(order.get("appear_after_seconds", 0))
            age = float(order.get("age_seconds", 0))
            held = bool(order.get("appear_on_release", False))
            self.orders.append({
                "index": index,
                "order_number": str(order["order_number"]),
                "buyer": order["buyer"],
                "status": order.get("status", "waiting"),
                # Shown from the n-th request of /sold on (1 = from the first).
                "from_sold_request": int(order.get("appear_from_sold_request", 1)),
                "age_seconds": age,
                # A held order appears only when /_control/release names it.
                "appear_at": float("inf") if held else self.start + appear,
                # Gone from the page this long after it appeared (never without the key).
                "visible_for": float(order.get("visible_for_seconds", "inf")),
                "deal_time": (float("inf") if held else self.start + appear) - age,
            })
            # Fail at start, not at the first page, on a nick that GBK cannot hold.
            order["buyer"].encode("gbk")

    def count(self, role, path):
        with self.lock:
            key = role + " " + path
            self.served[key] = self.served.get(key, 0) + 1

    def release(self, order_number):
        """Makes a held order appear now, its deal time its age before now; False if unknown."""
        now = time.time()
        with self.lock:
            for order in self.orders:
                if order["order_number"] == order_number and order["appear_at"] == float("inf"):
                    order["appear_at"] = now
                    order["deal_time"] = now - order["age_seconds"]
                    return True
        return False

    def visible_orders(self, sold_request=None):
        now = time.time()
        if sold_request is None:
            sold_request = self.sold_requests
        shown = [o for o in self.orders
                 if o["appear_at"] <= now < o["appear_at"] + o["visible_for"]
                 and o["from_sold_request"] <= sold_request]
        # Newest deal first, as the marketplace lists them; the script's order breaks ties.
        return sorted(shown, key=lambda o: (-o["deal_time"], o["index"]))

    def snapshot(self):
        with self.lock:
            return {
                "messenger_logged_in": self.messenger_logged_in,
                "uptime_seconds": round(time.time() - self.start, 3),
                "served": dict(self.served),
                "visible_orders": [o["order_number"] for o in self.visible_orders()],
                "sold_requests": self.sold_requests,
                "lookups": list(self.lookups),
                "slow_answers": list(self.slow_answers),
            }


class RecordingReader:
    """Wraps a request's input so that the raw request line and header lines are kept."""

    def __init__(self, inner):
        self._inner = inner
        self.data = b""

    def readline(self, *args):
        line = self._inner.readline(*args)
        self.data += line
        return line

    def read(self, *args):
        return self._inner.read(*args)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60  # an idle keep-alive connection is dropped after this

    def version_string(self):
        return "standin"

    # Set per role on the server object: server.role, server.state, server.log.

    def parse_request(self):
        recorder = RecordingReader(self.rfile)
        inner = self.rfile
        self.rfile = recorder
        try:
            return super().parse_request()
        finally:
            self.rfile = inner
            self.raw_request = self.raw_requestline + recorder.data

    def log_message(self, format, *args):
        pass  # the JSON-lines log replaces the console log

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def do_HEAD(self):
        self._dispatch()

    def _dispatch(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        url = urllib.parse.urlsplit(self.path)
        role = self.server.role
        state = self.server.state
        state.count(role, url.path)
        self.server.log.write({
            "time": round(time.time(), 3),
            "role": role,
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "raw": self.raw_request.decode("latin-1"),
            "body_length": len(body),
            "cookie_sent": "Cookie" in self.headers,
        })
        if role.startswith("marketplace"):
            self._marketplace(url)
        elif role == "rating":
            self._rating(url)
        else:
            self._config(url)

    # --- sending ---

    def _send_head(self, status, body, content_type, extra=()):
        """The status line and the headers of an answer that announces the whole of `body`."""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def _send(self, status, body, content_type, extra=()):
        self._send_head(status, body, content_type, extra)
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_page(self, status, text):
        self._send(status, text.encode("gbk"), "text/html; charset=gbk",
                   [("Cache-Control", "no-store")])

    def _send_json(self, value):
        self._send(200, json.dumps(value, ensure_ascii=False).encode("utf-8"),
                   "application/json; charset=utf-8", [("Cache-Control", "no-store")])

    # --- silent and trickled answers ---

    def _client_left(self, wait_seconds):
        """True once the client has closed its side (or reset); waits at most wait_seconds."""
        try:
            readable, _, _ = select.select([self.connection], [], [], max(wait_seconds, 0))
            if not readable:
                return False
            if self.connection.recv(1, socket.MSG_PEEK) == b"":
                return True
            time.sleep(max(wait_seconds, 0))  # more from the client: not an end, keep the pace
            return False
        except OSError:
            return True

    def _note_slow_answer(self, kind, sent, total, client_left, started):
        with self.server.state.lock:
            self.server.state.slow_answers.append({
                "role": self.server.role, "path": self.path, "kind": kind, "sent": sent,
                "total": total, "client_left": client_left,
                "seconds": round(time.time() - started, 3)})

    def _stay_silent(self, seconds):
        """Says nothing for `seconds` or until the client hangs up, then closes unanswered."""
        started = time.time()
        left = False
        while not left and time.time() - started < seconds:
            left = self._client_left(min(0.1, seconds - (time.time() - started)))
        self._note_slow_answer("silent", 0, 0, left, started)
        self.close_connection = True

    def _send_trickled(self, status, body, content_type, extra, bytes_per_second):
        """The whole answer, status line to last byte, one byte every 1/bytes_per_second s."""
        head = [f"HTTP/1.1 {status} {self.responses.get(status, ('',))[0]}",
                f"Content-Type: {content_type}", f"Content-Length: {len(body)}"]
        head += [f"{name}: {value}" for name, value in extra]
        data = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")
        if self.command != "HEAD":
            data += body
        started = time.time()
        sent = 0
        left = False
        try:
            for i in range(len(data)):
                if i > 0 and self._client_left(1.0 / bytes_per_second):
                    left = True
                    break
                self.connection.sendall(data[i:i + 1])
                sent += 1
        except OSError:
            left = True
        self._note_slow_answer("trickle", sent, len(data), left, started)
        self.close_connection = True

    # --- marketplace ---

    def _marketplace(self, url):
        state = self.server.state
        path = url.path
        if path.startswith("/_control/"):
            if self.server.role != "marketplace_http":
                return self._send_page(404, "<html><body>not here</body></html>")
            return self._control(url)
        if path == "/sold":
            return self._sold_with_faults(state)
        pages = {
            "/": self._login_page,
            "/home": self._home_page,
        }
        page = pages.get(path)
        if page is None:
            title = html.escape(path)
            shown = ("/register", "/bought", "/seller") + SOLD_FAULT_PAGES
            return self._send_page(200 if path in shown else 404,
                                   f"<html><head><title>{title}</title></head>"
                                   f"<body><p>{title}</p><a href=\"/home\">返回</a></body></html>")
        self._send_page(200, page(state))

    def _control(self, url):
        state = self.server.state
        if url.path == "/_control/messenger" and self.command == "POST":
            query = urllib.parse.parse_qs(url.query)
            on = query.get("on", ["1"])[0] not in ("0", "false", "")
            with state.lock:
                state.messenger_logged_in = on
            return self._send_json({"messenger_logged_in": on})
        if url.path == "/_control/release" and self.command == "POST":
            query = urllib.parse.parse_qs(url.query)
            number = query.get("order", [""])[0]
            return self._send_json({"order": number, "released": state.release(number)})
        if url.path == "/_control/state" and self.command in ("GET", "HEAD"):
            return self._send_json(state.snapshot())
        self._send_json({"error": "unknown control"})

    @staticmethod
    def _login_page(state):
        with state.lock:
            checked = " checked" if state.messenger_logged_in else ""
        # The BUTTON stands first on the page but counts after every INPUT button, so the third
        # button in that count is the quick-login submit of the third form.
        return f"""<!DOCTYPE html>
<html><head><meta charset="gbk"><title>淘宝网 - 登录</title></head>
<body>
<button type="button" onclick="location.href='/help'">帮助</button>
<form id="search" action="/search" method="get">
<input type="text" name="q"><input type="submit" value="搜索">
</form>
<form id="login" action="/password_login" method="post">
<input type="text" name="TPL_username"><input type="password" name="TPL_password">
<input type="button" value="注册" onclick="location.href='/register'">
</form>
<form id="quick" action="/home" method="get">
<input type="checkbox" name="quick_login" value="1"{checked}> 使用旺旺快速登录
<input type="submit" value="快速登录">
</form>
<button type="button" onclick="location.href='/help'">忘记密码</button>
</body></html>
"""

    @staticmethod
    def _home_page(state):
        return """<!DOCTYPE html>
<html><head><meta charset="gbk"><title>我的淘宝</title></head>
<body>
<a href="/">首页</a>
<a href="/bought">已买到的宝贝</a>
<a href="/sold">已卖出的宝贝</a>
<a href="/seller">店铺管理</a>
</body></html>
"""

    @staticmethod
    def _sold_page(state, sold_request=None, tail=""):
        blocks = []
        for order in state.visible_orders(sold_request):
            deal_time = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(order["deal_time"]))
            number = order["order_number"]
            nick = order["buyer"]
            status = WAITING_STATUS if order["status"] == "waiting" else PAID_STATUS
            # The nick stands raw inside the attribute: the watch reads it up to the quote.
            blocks.append(f"""<div class="order-item">
<span class="deal-time">成交时间：{deal_time}</span>
<a href="/trade/detail?biz_order_id={number}&his=false">订单详情</a>
<a class="buyer" href="/wangwang?userID={nick}">{html.escape(nick)}</a>
<span class="status">{status}</span>
</div>
""")
        return f"""<!DOCTYPE html>
<html><head><meta charset="gbk"><title>已卖出的宝贝</title></head>
<body>
<div class="top"><a href="/home">我的淘宝</a> 您好，<a href="/seller">{html.escape(state.seller_name)}</a>
<a href="/">退出</a></div>
<h1>已卖出的宝贝</h1>
{ORDER_LIST_MARKER}
{"".join(blocks)}{tail}</body></html>
"""

    # --- sold-items page faults (a marketplace on a bad day) ---

    def _sold_with_faults(self, state):
        """The sold-items page, or the fault that the script names for this request of it."""
        with state.lock:
            state.sold_requests += 1
            number = state.sold_requests
        fault = state.sold_faults.get(number)
        if fault == "redirect":
            # As when the session has expired: the marketplace sends the browser elsewhere.
            self.send_response(302)
            self.send_header("Location", "/expired")
            self.send_header("Content-Length", "0")
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            return
        self._send_page(200, self._sold_page(state, number, sold_fault_script(state, fault)))


    # --- rating service ---

    def _rating(self, url):
        state = self.server.state
        if url.path not in (RATING_PATH, RATING_REDIRECT_PATH):
            return self._send(404, b"not found", "text/plain")
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        # parse_qs would turn %u into garbage: take the raw value and unescape it JS-style.
        raw_nick = ""
        for part in url.query.split("&"):
            if part.startswith("nickCode="):
                raw_nick = part[len("nickCode="):]
                break
        nick = js_unescape(raw_nick)
        buyer = state.buyers.get(nick, {})
        with state.lock:
            state.lookups.append({
                "nick": nick,
                "path": url.path,
                "method": self.command,
                "cookie": self.headers.get("Cookie"),
                "stamp": query.get("_", [""])[0],
            })
        if buyer.get("slow_seconds"):
            time.sleep(float(buyer["slow_seconds"]))
        if buyer.get("silent_seconds"):
            return self._stay_silent(float(buyer["silent_seconds"]))
        if buyer.get("redirect") and url.path == RATING_PATH:
            self.send_response(302)
            self.send_header("Location", RATING_REDIRECT_PATH + "?" + url.query)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        neutral = int(buyer.get("neutral", 0))
        negative = int(buyer.get("negative", 0))
        encoding = buyer.get("encoding", "gbk")
        first = f"<span>近半年中评：{neutral} </span>"
        second = f"<span title=\"近半年差评：{negative}\">"
        head = "<html><head>"
        if encoding == "utf-8-body":
            head += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        head += "</head><body>"
        pad = ""
        if buyer.get("pad_before"):  # pushes the markers (and a charset) further into the body
            pad = "<!--" + " " * int(buyer["pad_before"]) + "-->"
        tail = "</span></body></html>"
        codec = "gbk" if encoding == "gbk" else "utf-8"
        separator = b"\0" if buyer.get("nul_in_body") else b""
        body = (head + pad + first).encode(codec) + separator + (second + tail).encode(codec)
        content_type = {
            "gbk": "text/html; charset=gbk",
            "utf-8-header": "text/html; charset=UTF-8",
        }.get(encoding, "text/html")
        content_type = buyer.get("content_type", content_type)
        extra = []
        if buyer.get("set_cookie"):
            extra.append(("Set-Cookie", buyer["set_cookie"]))
        status = int(buyer.get("status", 200))
        if buyer.get("reset_mid_body"):
            # Announce the whole body, send it up to the end of the neutral count, then abort.
            cut = len((head + pad + first).encode(codec))
            self._send_head(status, body, content_type, extra)
            self.wfile.write(body[:cut])
            self.wfile.flush()
            time.sleep(0.3)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       b"\x01\x00\x00\x00\x00\x00\x00\x00")
            self.close_connection = True
            self.connection.close()
            return
        if buyer.get("trickle_bytes_per_second"):
            return self._send_trickled(status, body, content_type, extra,
                                       float(buyer["trickle_bytes_per_second"]))
        self._send(status, body, content_type, extra)

    # --- configuration page and pictures ---

    def _config(self, url):
        state = self.server.state
        script = state.script
        if url.path == "/config.html":
            if script.get("config_slow_seconds"):
                time.sleep(float(script["config_slow_seconds"]))
            if "config_hex" in script:
                body = bytes.fromhex(script["config_hex"])
            else:
                text = script.get("config_text", "")
                text = text.replace("{banner}", state.config_base + "/banner")
                text = text.replace("{config}", state.config_base)
                body = text.encode("utf-8")
            if script.get("config_trickle_bytes_per_second"):
                return self._send_trickled(200, body, "text/html; charset=utf-8",
                                           [("Cache-Control", "no-store")],
                                           float(script["config_trickle_bytes_per_second"]))
            return self._send(200, body, "text/html; charset=utf-8",
                              [("Cache-Control", "no-store")])
        if url.path.startswith("/banner/") and state.pictures_dir:
            name = os.path.basename(urllib.parse.unquote(url.path[len("/banner/"):]))
            path = os.path.join(state.pictures_dir, name)
            if name and os.path.isfile(path):
                with open(path, "rb") as f:
                    data = f.read()
                kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
                if script.get("picture_trickle_bytes_per_second"):
                    return self._send_trickled(200, data, kind, [("Cache-Control", "no-store")],
                                               float(script["picture_trickle_bytes_per_second"]))
                return self._send(200, data, kind, [("Cache-Control", "no-store")])
        if url.path in ("/", "/more.html"):
            return self._send(200, "<html><body>更多软件</body></html>".encode("utf-8"),
                              "text/html; charset=utf-8")
        self._send(404, b"not found", "text/plain")


# Pages that the sold-items faults send the browser to.
SOLD_FAULT_PAGES = ("/expired", "/elsewhere", "/popup")


def parse_sold_faults(script):
    """{request number: fault} from the script's "sold_faults"; fails at start on a bad entry."""
    faults = {}
    for key, fault in script.get("sold_faults", {}).items():
        if fault not in SOLD_FAULTS:
            raise ValueError("unknown sold-items fault: %r" % fault)
        faults[int(key)] = fault
    return faults


def sold_fault_script(state, fault):
    """The script that a faulty sold-items page carries at the end of its body."""
    if fault == "hang":
        return "<script>setTimeout(function(){for(;;){}},300)</script>"
    if fault == "location":
        return "<script>setTimeout(function(){location.href='/elsewhere';},300)</script>"
    if fault == "window_open":
        return "<script>setTimeout(function(){window.open('/popup');},300)</script>"
    if fault == "huge":
        # A small file whose document, once its script has run, is far longer.
        size = int(state.script.get("huge_comment_bytes", 2000000))
        return "<script>document.write('<!--' + 'x'.repeat(%d) + '-->');</script>" % size
    return ""


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, role, state, log, tls=None):
        super().__init__(("127.0.0.1", port), Handler)
        self.role = role
        self.state = state
        self.log = log
        if tls is not None:
            # The handshake runs in the connection's own thread, so a client that never speaks
            # TLS holds up nobody else.
            self.socket = tls.wrap_socket(self.socket, server_side=True,
                                          do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        # Aborted connections and failed handshakes are a client's business; anything else is a
        # fault of the stand-in and goes to stderr.
        if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def tls_context(cert_dir):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(cert_dir, "server.pem"),
                            os.path.join(cert_dir, "server.key"))
    return context


def main():
    parser = argparse.ArgumentParser(description="Loopback stand-in servers")
    parser.add_argument("script", help="JSON script")
    parser.add_argument("--cert-dir", help="directory made by make_cert.sh (enables https)")
    parser.add_argument("--log", help="JSON-lines request log, appended to")
    parser.add_argument("--pictures-dir", help="files served under /banner/ by the config role")
    args = parser.parse_args()

    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    state = State(script, args.pictures_dir)
    log = Log(args.log)
    wanted = script.get("ports", {})

    servers = {}
    for role in ROLES:
        if role == "marketplace_https" and not args.cert_dir:
            continue
        tls = tls_context(args.cert_dir) if role == "marketplace_https" else None
        servers[role] = Server(int(wanted.get(role, 0) or 0), role, state, log, tls)
    state.config_base = "http://127.0.0.1:%d" % servers["config"].server_address[1]

    threads = []
    for server in servers.values():
        thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                                  daemon=True)
        thread.start()
        threads.append(thread)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    ports = {role: (servers[role].server_address[1] if role in servers else None)
             for role in ROLES}
    sys.stdout.write(json.dumps(ports) + "\n")
    sys.stdout.flush()

    lifetime = script.get("lifetime_seconds")
    deadline = state.start + float(lifetime) if lifetime else None
    while not stop.is_set():
        if deadline is not None and time.time() >= deadline:
            break
        stop.wait(0.2)

    stoppers = [threading.Thread(target=server.shutdown) for server in servers.values()]
    for stopper in stoppers:
        stopper.start()
    for stopper in stoppers:
        stopper.join()
    for server in servers.values():
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
