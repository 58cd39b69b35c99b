"""The HTML pages of the stand-in: sign-in (QR code, or account and
password followed by a one-time code), For You feed, verification,
one-time code and profile pages."""

import html

from . import browsers
from . import items
from . import scenarios

PROFILE_HANDLE = "zelvaron_user"
QR_IMAGE_PATH = "/static/qr.svg"
HEAVY_APP_PATH = "/static/heavy-app.js"
FONT_PATH = "/static/zv-sans.ttf"
# the sign-in page's web font: any TrueType font serves
FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# the QR code as an image: a black square, like the box around it
QR_IMAGE = (b'<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">'
            b'<rect width="200" height="200" fill="#000"/></svg>\n')

STYLE = """
body { margin: 0; font-family: sans-serif; background: #fff; }
header { height: 56px; display: flex; align-items: center; gap: 16px; padding: 0 16px; }
button { min-width: 96px; height: 36px; }
#column-list-container { height: 480px; overflow-y: auto; overflow-anchor: none; border: 1px solid #ccc; }
#feed-tail { height: 1600px; }
.feed-item { height: 120px; border-bottom: 1px solid #eee; padding: 8px; }
#zv-preview { width: 64px; height: 96px; background: #222; }
.qr { width: 200px; height: 200px; background: #000; margin: 16px; }
@font-face { font-family: ZvSans; src: url(/static/zv-sans.ttf); }
.brand { font-family: ZvSans, sans-serif; }
.field { display: block; box-sizing: border-box; width: 360px; height: 40px; margin: 12px 16px;
         font-size: 18px; }
#account-form, #code-form { position: absolute; left: 40px; top: 120px; }
"""


def script_json(value):
    """JSON text safe inside a <script> element."""
    return items.compact(value).replace("</", "<\\/").replace("<!--", "<\\!--")


def document(title, body):
    return ("<!DOCTYPE html>\n<html lang=\"vi\"><head><meta charset=\"utf-8\">"
            "<title>%s</title><style>%s</style></head><body>\n%s\n</body></html>\n"
            % (html.escape(title), STYLE, body)).encode()


def header(signed, lang=""):
    """The page header: a profile link when signed in, a sign-in button
    otherwise. The link reads "Hồ sơ" on Vietnamese pages."""
    if signed:
        label = "Hồ sơ" if lang == "vi-VN" else "Profile"
        return ("<header><a href=\"/foryou\">Dành cho bạn</a>"
                "<a href=\"/@%s\">%s</a></header>" % (PROFILE_HANDLE, label))
    return ("<header><a href=\"/foryou\">Dành cho bạn</a>"
            "<button type=\"button\" id=\"header-login-button\">Đăng nhập</button></header>")


def feed(s, origin, signed=False, lang="", start_cursor=0):
    if s.gate == "verify":
        return verify()
    if s.gate == "otp":
        return otp()
    ssr = {"__DEFAULT_SCOPE__": {
        "webapp.app-context": {"language": "vi-VN", "region": "VN"},
        "webapp.foryou": {"itemList": scenarios.ssr_entries(s, origin), "hasMore": True},
    }}
    config = {"transport": s.transport, "responseType": s.response_type,
              "apiPath": scenarios.API_PATHS[s.endpoint], "autoload": s.autoload,
              "count": s.usable + s.junk, "plainAfter": s.plain_after,
              "maxRequests": s.max_requests, "startCursor": str(start_cursor),
              "plainPath": scenarios.API_PATHS["recommend"],
              "headers": scenarios.request_headers(s), "rearmPreview": s.rearm_preview}
    button = ("<button type=\"button\" data-e2e=\"feed-navigation-next\">Tiếp theo</button>"
              if s.next_button else "")
    body = (header(signed, lang) +
            "\n<main><video id=\"zv-preview\" muted playsinline autoplay preload=\"auto\"></video>"
            "<div id=\"column-list-container\"><div id=\"feed-items\"></div>"
            "<div id=\"feed-tail\"></div></div>\n%s</main>\n"
            "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">%s</script>\n"
            "<script id=\"zv-feed-config\" type=\"application/json\">%s</script>\n%s"
            % (button, script_json(ssr), script_json(config), app_script(s, "/static/feed-app.js")))
    return document("Dành cho bạn | Zelvaron", body)


def app_script(s, light):
    """The page application's script element: the light page's own small
    script, or the heavy application (with the side panel it renders
    into), whose address changes with its contents so that it may be
    cached."""
    if s.page != "heavy":
        return "<script src=\"%s\"></script>" % light
    return ("<aside id=\"zv-insights\"></aside>\n"
            "<script src=\"%s?v=%s\"></script>" % (HEAVY_APP_PATH, s.heavy_app_version))


def english(lang):
    return lang.lower().startswith("en")


def login(signed, lang="", token=None):
    """The QR sign-in page, or the notice that the browser is signed in
    already (in English for an English lang). With a token the page asks
    the service every half second whether a phone has scanned its code."""
    if signed:
        notice = ("You are already logged in. There is no need to log in again."
                  if english(lang) else "Bạn đã đăng nhập,\n  không cần thực hiện lại")
        body = header(True, lang) + "\n<main><p>%s</p></main>" % notice
    else:
        body = ("<header><a href=\"/foryou\">Dành cho bạn</a></header>\n<main>"
                "<h1 class=\"brand\">Đăng nhập bằng mã QR</h1><div class=\"qr\" id=\"login-qrcode\">"
                "<img src=\"%s\" width=\"200\" height=\"200\" alt=\"\"></div>"
                "<p id=\"login-qrcode-status\">Quét mã bằng ứng dụng trên điện thoại</p>"
                "<button type=\"button\" id=\"login-button\">Đăng nhập</button>"
                "<p><a id=\"account-login-link\" href=\"/login/phone-or-email/email\">"
                "Dùng email hoặc tên người dùng</a></p></main>" % QR_IMAGE_PATH)
        if token:
            body += ("\n<script id=\"zv-login-config\" type=\"application/json\">%s</script>\n"
                     "<script src=\"/static/login-app.js\"></script>"
                     % script_json({"token": token, "statusPath": browsers.QR_STATUS_PATH}))
    return document("Đăng nhập | Zelvaron", body)


def account_form(signed, lang=""):
    """Sign-in with account and password; the service then asks for a code."""
    if signed:
        return login(True, lang)
    config = {"loginPath": browsers.ACCOUNT_LOGIN_PATH}
    body = ("<header><a href=\"/login\">Mã QR</a></header>\n<main><h1>Đăng nhập</h1>"
            "<form id=\"account-form\">"
            "<input class=\"field\" type=\"text\" name=\"account\" id=\"account\""
            " autocomplete=\"username\" placeholder=\"Email hoặc tên người dùng\">"
            "<input class=\"field\" type=\"password\" name=\"password\" id=\"password\""
            " autocomplete=\"current-password\" placeholder=\"Mật khẩu\">"
            "<button type=\"submit\" id=\"account-submit\">Đăng nhập</button>"
            "<p id=\"account-status\"></p></form></main>\n"
            "<script id=\"zv-account-config\" type=\"application/json\">%s</script>\n"
            "<script src=\"/static/account-app.js\"></script>" % script_json(config))
    return document("Đăng nhập | Zelvaron", body)


def code_page(token, lang=""):
    """The six-digit code the service has sent, with its confirm and resend
    buttons (English labels for an English lang)."""
    en = english(lang)
    config = {"token": token, "verifyPath": browsers.CODE_VERIFY_PATH,
              "resendPath": browsers.CODE_RESEND_PATH, "english": en}
    body = ("<main><h1>%s</h1><form id=\"code-form\">"
            "<input class=\"field\" type=\"text\" name=\"code\" id=\"code\" inputmode=\"numeric\""
            " maxlength=\"6\" autocomplete=\"one-time-code\" placeholder=\"%s\">"
            "<button type=\"button\" id=\"code-next\">%s</button>"
            "<button type=\"button\" id=\"code-resend\">%s</button>"
            "<p id=\"code-status\"></p></form></main>\n"
            "<script id=\"zv-code-config\" type=\"application/json\">%s</script>\n"
            "<script src=\"/static/code-app.js\"></script>"
            % ("Enter the code" if en else "Nhập mã",
               "Enter the 6-digit code" if en else "Nhập mã gồm 6 chữ số",
               "Next" if en else "Tiếp", "Resend code" if en else "Gửi lại mã",
               script_json(config)))
    return document("Mã xác minh | Zelvaron", body)


def verify():
    body = ("<div class=\"captcha-verify-container-main-page\">"
            "<p>Kéo thanh trượt để ghép hình</p>"
            "<button type=\"button\" id=\"captcha_close_button\">×</button></div>")
    return document("Xác minh | Zelvaron", body)


def otp():
    body = ("<main><h1>Nhập mã</h1><form>"
            "<input type=\"text\" name=\"code\" inputmode=\"numeric\" autocomplete=\"one-time-code\""
            " placeholder=\"Nhập mã gồm 6 chữ số\"></form></main>")
    return document("Mã xác minh | Zelvaron", body)


def profile(signed, handle, lang=""):
    body = header(signed, lang) + "\n<main><h1>@%s</h1></main>" % html.escape(handle)
    return document("@%s | Zelvaron" % handle, body)


def not_found():
    return document("Không tìm thấy", "<p>Không tìm thấy trang.</p>")
