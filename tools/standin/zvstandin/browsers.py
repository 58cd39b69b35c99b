"""What the stand-in remembers about the browsers it serves: their sessions
(signed in is decided by the session cookie a request carries, so clearing
the cookies signs a browser out), the QR sign-in with its simulated phone
scan, the account sign-in with its one-time code, where each session's feed stands, and whether the feed has stopped
producing since the feed page was last served.
"""

import http.cookies
import secrets
import threading
import time

from . import items

QR_STATUS_PATH = "/passport/qrcode/status/"
ACCOUNT_LOGIN_PATH = "/passport/web/account/login/"
CODE_VERIFY_PATH = "/passport/web/code/verify/"
CODE_RESEND_PATH = "/passport/web/code/resend/"


class Browsers:
    def __init__(self, scenario, cookie_domain):
        self.s = scenario
        self.attrs = "; Domain=%s; Path=/; Secure; SameSite=Lax" % cookie_domain
        self.lock = threading.Lock()
        self.sessions = {}      # session id -> {"next_cursor": first feed page of its next load}
        self.qr_tokens = {}     # QR code token -> (monotonic time its page was served, its number)
        self.qr_scanned = set()  # QR code tokens whose "scanned" was answered
        self.code_logins = {}   # account sign-in token -> codes sent for it so far
        self.scans_done = 0
        self.answers_since_feed_load = 0

    def session_of(self, cookie_header, out):
        """The session the request's cookies carry, or None when signed
        out. A new visitor gets a visitor cookie; in the signed-in scenario
        a browser without a session gets one at once. Cookies to set are
        appended to out."""
        jar = http.cookies.SimpleCookie()
        try:
            jar.load(cookie_header or "")
        except http.cookies.CookieError:
            pass
        if "zv_visitor" not in jar:
            out.append("zv_visitor=%s%s" % (secrets.token_hex(8), self.attrs))
        with self.lock:
            for name in ("sessionid", "sessionid_ss"):
                if name in jar and jar[name].value in self.sessions:
                    return jar[name].value
            if not self.s.signed_in:
                return None
            sid, cookies = self._sign_in()
        out.extend(cookies)
        return sid

    def _sign_in(self):
        """A new session and the cookies that carry it (lock held)."""
        sid = secrets.token_hex(16)
        self.sessions[sid] = {"next_cursor": 0}
        month = 30 * 24 * 3600
        return sid, [
            "sessionid=%s%s; Max-Age=%d; HttpOnly" % (sid, self.attrs, 2 * month),
            "sessionid_ss=%s%s; HttpOnly" % (sid, self.attrs),  # a session cookie: no expiry
            "uid_tt=%s%s; Max-Age=%d" % (secrets.token_hex(8), self.attrs, 2 * month),
            "tt_csrf_token=%s%s" % (secrets.token_hex(8), self.attrs),
            # host-only: stored for www.zelvaron.test alone
            "zv_lang=vi-VN; Path=/; Secure; Max-Age=%d" % month,
        ]

    def new_qr_token(self):
        token = secrets.token_hex(12)
        with self.lock:
            self.qr_tokens[token] = (time.monotonic(), len(self.qr_tokens) + 1)
        return token

    def qr_status(self, token, sid, out):
        """What the QR page polls: "new" until a phone has scanned the code,
        "scanned" for a moment, then "confirmed", with the session cookies
        set on that answer. The phone scans --auto-signin seconds after the
        page was served, at most --scans times in the run, and none of the
        pages served before the --scan-from-th. "scanned" is
        answered at least once, however late the polls come, so that a
        client always sees the scan before the sign-in."""
        s = self.s
        status = "expired"
        with self.lock:
            page = self.qr_tokens.get(token)
            if page is not None:
                issued, number = page
                age = time.monotonic() - issued
                may_scan = (s.auto_signin > 0 and number >= s.scan_from
                            and (s.scans <= 0 or self.scans_done < s.scans))
                if sid is not None:
                    status = "confirmed"
                elif not may_scan or age < s.auto_signin / 2:
                    status = "new"
                elif age < s.auto_signin or token not in self.qr_scanned:
                    status = "scanned"
                    self.qr_scanned.add(token)
                else:
                    status = "confirmed"
                    self.scans_done += 1
                    out.extend(self._sign_in()[1])
        return items.compact({"status": status, "redirect_url": s.after_scan}).encode()

    def account_login(self, form):
        """The sign-in form was sent: with an account and a password the
        service "sends" a code and answers with the code page to go to."""
        account = str(form.get("account") or "").strip()
        if not account or not form.get("password"):
            return 400, {"status": "missing", "message": "Nhập tài khoản và mật khẩu"}
        token = secrets.token_hex(12)
        with self.lock:
            self.code_logins[token] = 1
        return 200, {"status": "code_sent", "next": "/login/code?token=%s" % token}

    def verify_code(self, form, out):
        """The code page sends the code: the right one signs the browser in
        (cookies appended to out), any other is refused (403)."""
        token = str(form.get("token") or "")
        with self.lock:
            known = token in self.code_logins
            if known and form.get("code") == self.s.otp_code:
                del self.code_logins[token]
                out.extend(self._sign_in()[1])
                return 200, {"status": "ok", "redirect_url": "/foryou"}
        return 403, {"status": "wrong" if known else "expired"}

    def resend_code(self, form):
        token = str(form.get("token") or "")
        with self.lock:
            if token not in self.code_logins:
                return 403, {"status": "expired"}
            self.code_logins[token] += 1
        return 200, {"status": "sent"}

    def feed_page_served(self, sid):
        """The feed page goes out: the feed produces again, and a session's
        feed goes on after the last page it was given. Returns the cursor
        the page starts from."""
        with self.lock:
            self.answers_since_feed_load = 0
            return self.sessions[sid]["next_cursor"] if sid in self.sessions else 0

    def item_list_answer(self, sid, page):
        """An item-list page is asked for; False when the feed has stopped
        (--stop-after answers since the feed page was served)."""
        with self.lock:
            self.answers_since_feed_load += 1
            if 0 < self.s.stop_after < self.answers_since_feed_load:
                return False
            if sid in self.sessions:
                session = self.sessions[sid]
                session["next_cursor"] = max(session["next_cursor"], page + 1)
            return True
