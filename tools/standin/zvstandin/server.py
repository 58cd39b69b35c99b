"""HTTPS server of the stand-in and its command line."""

import argparse
import hashlib
import http.server
import json
import os
import secrets
import signal
import ssl
import sys
import threading
import time
import urllib.parse

from . import browsers
from . import collection_pages
from . import items
from . import pages
from . import reqlog
from . import scenarios

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
CERT_DIR = "/etc/zelvaron-test"
TELEMETRY_PATH = "/log/telemetry"
# the heavy application's address carries a hash of its contents
IMMUTABLE = "public, max-age=31536000, immutable"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "zelvaron-standin"
    sys_version = ""
    timeout = 60
    # Headers and body go out as two writes: with Nagle's algorithm the body
    # waits for the client's delayed acknowledgement of the headers (40 ms
    # on Linux), which no real service front end makes anyone wait.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):  # the request log replaces it
        pass

    def do_GET(self):
        self.body = b""
        self.handle_request(send_body=True)

    def do_HEAD(self):
        self.body = b""
        self.handle_request(send_body=False)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.body = self.rfile.read(length) if length > 0 else b""
        self.handle_request(send_body=True)

    def handle_request(self, send_body):
        srv = self.server
        host = (self.headers.get("Host") or "").split(":")[0].lower()
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, url.query
        self.location = None
        self.cache_control = "no-store"
        self.logged_body = None
        status, ctype, body, cookies = self.route(srv, host, path, query)
        self.send_response(status)
        if self.location:
            self.send_header("Location", self.location)
        if ctype:
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", self.cache_control)
        for c in cookies:
            self.send_header("Set-Cookie", c)
        self.end_headers()
        if send_body and body:
            self.wfile.write(body)
        headers = {k.lower(): v for k, v in self.headers.items()}
        srv.log.write(self.command, host, path, query, status, len(body), headers, self.logged_body)

    def route(self, srv, host, path, query):
        s = srv.scenario
        html = "text/html; charset=utf-8"
        if host not in srv.hosts:
            return 421, "text/plain", b"misdirected request\n", []
        cookies = self.cookies(srv)
        if srv.collection is not None:
            answered = collection_pages.route(srv.collection, s, s.seed, srv.media_origin, path, query)
            if answered:
                return answered + (cookies,)
        sid, signed = self.sid, self.sid is not None
        lang = urllib.parse.parse_qs(query).get("lang", [""])[0]
        if path in ("/", "/foryou", "/foryou/"):
            if signed and s.feed_to:
                self.location = s.feed_to
                return 302, html, pages.not_found(), cookies
            start = srv.browsers.feed_page_served(sid)
            return 200, html, pages.feed(s, srv.media_origin, signed, lang, start), cookies
        if path == "/login/phone-or-email/email":
            return 200, html, pages.account_form(signed, lang), cookies
        if path == "/login/code":
            token = urllib.parse.parse_qs(query).get("token", [""])[0]
            return 200, html, pages.code_page(token, lang), cookies
        if path in (browsers.ACCOUNT_LOGIN_PATH, browsers.CODE_VERIFY_PATH,
                    browsers.CODE_RESEND_PATH):
            return self.account_api(srv, path, cookies)
        if path == "/login" or path.startswith("/login/"):
            token = None if signed else srv.browsers.new_qr_token()
            return 200, html, pages.login(signed, lang, token), cookies
        if path == browsers.QR_STATUS_PATH:
            token = urllib.parse.parse_qs(query).get("token", [""])[0]
            body = srv.browsers.qr_status(token, sid, cookies)
            return 200, "application/json; charset=utf-8", body, cookies
        if path == "/verify":
            return 200, html, pages.verify(), cookies
        if path == "/otp":
            return 200, html, pages.otp(), cookies
        if path.startswith("/@") and len(path) > 2:
            return 200, html, pages.profile(signed, urllib.parse.unquote(path[2:]), lang), cookies
        if path == pages.QR_IMAGE_PATH:
            return 200, "image/svg+xml", pages.QR_IMAGE, []
        if path == pages.FONT_PATH and srv.font:
            return 200, "font/ttf", srv.font, []
        if path == pages.HEAVY_APP_PATH and srv.heavy_app is not None:
            self.cache_control = IMMUTABLE
            time.sleep(s.script_delay)
            return 200, "text/javascript; charset=utf-8", srv.heavy_app, []
        if path.startswith("/static/") and path[8:] in srv.static:
            time.sleep(s.script_delay)
            return 200, "text/javascript; charset=utf-8", srv.static[path[8:]], []
        if path == "/log/media-quiet":
            return 204, None, b"", []
        if path == TELEMETRY_PATH and self.command == "POST":
            # the heavy application's reports, kept in the request log
            self.logged_body = self.body
            return 204, None, b"", []
        if path in scenarios.API_PATHS.values():
            return self.api(srv, query, sid)
        return 404, html, pages.not_found(), []

    def account_api(self, srv, path, cookies):
        """The account sign-in's JSON calls, each a POST of a JSON object."""
        if self.command != "POST":
            return 405, "text/plain", b"POST only\n", cookies
        try:
            form = json.loads(self.body.decode("utf-8"))
        except ValueError:
            form = None
        if not isinstance(form, dict):
            return 400, "text/plain", b"a JSON object is expected\n", cookies
        if path == browsers.ACCOUNT_LOGIN_PATH:
            status, answer = srv.browsers.account_login(form)
        elif path == browsers.CODE_VERIFY_PATH:
            status, answer = srv.browsers.verify_code(form, cookies)
        else:
            status, answer = srv.browsers.resend_code(form)
        return status, "application/json; charset=utf-8", items.compact(answer).encode(), cookies

    def api(self, srv, query, sid=None):
        with srv.lock:
            index = srv.api_requests
            srv.api_requests += 1
        s = scenarios.for_request(srv.scenario, index)
        if s.status == 204:
            return 204, None, b"", []
        if not 200 <= s.status <= 299:
            body = b'{"statusCode":10201,"status_msg":"error"}'
            return s.status, "application/json; charset=utf-8", body, []
        cursor = urllib.parse.parse_qs(query).get("cursor", ["0"])[0]
        page = int(cursor) if cursor.isdigit() else 0
        if not srv.browsers.item_list_answer(sid, page):
            # the feed has stopped: an answer without items, same cursor
            body = items.compact({"statusCode": 0, "status_code": 0, "cursor": str(page),
                                  "hasMore": True, s.list_key: []}).encode()
            return 200, "application/json; charset=utf-8", body, []
        body = scenarios.api_body(s, page, srv.media_origin)
        ctype = "text/html" if s.body_shape == "html" else "application/json; charset=utf-8"
        return s.status, ctype, body, []

    def cookies(self, srv):
        """Cookies to set on the answer; notes the request's session (None
        when signed out) in self.sid."""
        out = []
        self.sid = srv.browsers.session_of(self.headers.get("Cookie"), out)
        return out


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog="zv-standin",
        description="HTTPS stand-in for the short-video web service.")
    scenarios.add_arguments(p)
    collection_pages.add_arguments(p)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=443)
    p.add_argument("--cert", default=os.path.join(CERT_DIR, "server.crt"))
    p.add_argument("--key", default=os.path.join(CERT_DIR, "server.key"))
    p.add_argument("--host", action="append", dest="hosts",
                   help="host name served (repeatable; default www.zelvaron.test and zelvaron.test)")
    p.add_argument("--cookie-domain", default="zelvaron.test")
    p.add_argument("--media-origin", default="https://www.zelvaron.test",
                   help="origin written into the items' media addresses")
    p.add_argument("--request-log", help="file that gets one JSON line per request")
    p.add_argument("--ready-file", help="file written once the server listens")
    p.add_argument("--print-batch", metavar="PAGE", type=int,
                   help="print the batch a client should make of feed page PAGE and exit "
                        "(status 1 when the page yields none)")
    p.add_argument("--print-page", metavar="PAGE", type=int,
                   help="print the item-list answer of feed page PAGE and exit")
    p.add_argument("--print-ssr", action="store_true",
                   help="print the server-rendered list as {\"itemList\": [...]} and exit")
    p.add_argument("--print-ids", metavar="PAGE", type=int,
                   help="print the ids of the usable items of feed page PAGE (-1: the "
                        "server-rendered list), comma-separated, and exit")
    p.add_argument("--page", choices=("light", "heavy"), default="light",
                   help="the application of the feed and collection pages: light (a small "
                        "script of their own) or heavy (a web application of about 3 MB of "
                        "real front-end libraries, --heavy-app; default light)")
    p.add_argument("--heavy-app", metavar="PATH", default=default_heavy_app(),
                   help="the heavy application's bundle, which the build makes "
                        "(default: %(default)s)")
    return p.parse_args(argv)


def default_heavy_app():
    """Where script/build puts the bundle: the checkout's build directory
    (ZV_BUILD_DIR, as script/build takes it)."""
    build = os.environ.get("ZV_BUILD_DIR") or "build"
    return os.path.join(TOP, build, "standin", "heavy-app.js")


def read_heavy_app(path):
    """The bundle's bytes, or None after saying what is missing."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        sys.stderr.write("zv-standin: --page heavy needs the heavy application's bundle, which "
                         "cannot be read: %s\n"
                         "It is built with the project: script/build (or, in a configured build "
                         "directory, cmake --build DIR --target standin-heavy-app); give another "
                         "one with --heavy-app PATH.\n" % e)
        return None


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    s = scenarios.from_arguments(args)
    s.page = args.page
    out = sys.stdout.buffer
    if args.print_batch is not None:
        text = scenarios.expected_batch(s, args.print_batch, args.media_origin)
        if text is None:
            return 1
        out.write(text.encode())
        return 0
    if collection_pages.print_requested(args, s.seed, args.media_origin, out):
        return 0
    if args.print_page is not None:
        out.write(scenarios.api_body(s, args.print_page, args.media_origin))
        return 0
    if args.print_ids is not None:
        entries = (scenarios.ssr_entries(s, args.media_origin) if args.print_ids < 0
                   else scenarios.page_entries(s, args.print_ids, args.media_origin))
        out.write(",".join(x["id"] for x in entries if items.is_usable(x)).encode())
        return 0
    if args.print_ssr:
        out.write(items.compact({"itemList": scenarios.ssr_entries(s, args.media_origin)}).encode())
        return 0

    heavy_app = None
    if args.page == "heavy":
        heavy_app = read_heavy_app(args.heavy_app)
        if heavy_app is None:
            return 2
        s.heavy_app_version = hashlib.sha256(heavy_app).hexdigest()[:12]

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    srv = Server((args.bind, args.port), Handler)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True, do_handshake_on_connect=False)
    srv.scenario = s
    srv.collection = collection_pages.from_arguments(args)
    srv.hosts = set(h.lower() for h in (args.hosts or ["www.zelvaron.test", "zelvaron.test"]))
    srv.cookie_domain = args.cookie_domain
    srv.media_origin = args.media_origin
    srv.log = reqlog.RequestLog(args.request_log)
    srv.lock = threading.Lock()
    srv.api_requests = 0
    srv.browsers = browsers.Browsers(s, args.cookie_domain)
    srv.font = None
    if os.path.exists(pages.FONT_FILE):
        with open(pages.FONT_FILE, "rb") as f:
            srv.font = f.read()
    srv.heavy_app = heavy_app
    srv.static = {}
    for name in ("feed-app.js", "login-app.js", "account-app.js", "code-app.js"):
        with open(os.path.join(HERE, "static", name), "rb") as f:
            srv.static[name] = f.read()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    line = "ready https://%s:%d scenario=%s page=%s\n" % (args.bind, srv.server_address[1], s.name, s.page)
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(line)
        os.rename(tmp, args.ready_file)
    sys.stdout.write(line)
    sys.stdout.flush()
    try:
        srv.serve_forever(poll_interval=0.2)
    except (SystemExit, KeyboardInterrupt):
        pass
    finally:
        srv.server_close()
    return 0
