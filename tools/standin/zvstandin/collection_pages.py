"""Collections of the stand-in: the signed-in user's following and friends
lists, searches, user pages and tag pages, with their item-list APIs.

Every collection is a fixed sequence of pages made from the seed. Pages of
the following and friends lists are chained by 19-digit cursors beyond the
exact range of script numbers, written as bare numbers; searches page by
offset; user and tag pages by a millisecond cursor. A page application
(static/collection-app.js) fetches the first page(s) itself with the page's
request identity and more when its list is scrolled near the end.
"""

import hashlib
import html
import os
import random
import threading
import urllib.parse

from . import items
from . import pages

BIG = 7300000000000000000   # following and friends cursors: BIG + 1000 * page + 7
TIME = 1700000000000        # user and tag cursors: TIME + page
WID = "7254000000000000001"
ODIN = "7254000000000000002"
UID = "6800000000000000042"
HANDLE = "zelvaron_user"
NO_RESULTS = "Không có kết quả"

PAGES = ("normal", "no-results", "verify", "links-only", "friends-home", "no-friends-link", "select",
         "drop-collector", "moves", "hostile", "native-fetch")
FETCHERS = ("page", "script")
ITEMS = ("videos", "photos", "users")
ERRORS = ("none", "service", "403", "empty", "invalid", "oversize")

STYLE = """
body { margin: 0; font-family: sans-serif; }
header { height: 56px; display: flex; align-items: center; gap: 16px; padding: 0 16px; }
#collection-list { height: 480px; overflow-y: auto; border: 1px solid #ccc; }
#collection-tail { height: 1600px; }
.video-link { display: block; height: 120px; border-bottom: 1px solid #eee; }
.captcha-verify-container-main-page { position: fixed; inset: 0; background: #fff; }
"""

API = {
    "/api/search/item/full/": "search",
    "/api/search/general/full/": "search",
    "/api/search/video/full/": "search",
    "/api/following/item_list/": "following",
    "/api/follow/item_list/": "following",
    "/api/friend/item_list/": "friends",
    "/api/friends/item_list/": "friends",
    "/api/post/item_list/": "post",
    "/api/challenge/item_list/": "challenge",
}


def add_arguments(parser):
    g = parser.add_argument_group("collections")
    g.add_argument("--collections", action="store_true",
                   help="serve the collection pages and APIs; the home page becomes a plain "
                        "page with links to the collections")
    g.add_argument("--collection-page", dest="collection_page", choices=PAGES, default="normal",
                   help="how the collection pages look: normal, no-results (search pages say "
                        "there is nothing), verify (a verification overlay), links-only (video "
                        "links without hydration data or page application), friends-home (the "
                        "friends page asked with a query goes on to the home page, which links to "
                        "/friends), no-friends-link (the friends page always goes on to the home "
                        "page, which has no link to it), select (video links open a new window), drop-collector (the page deletes "
                        "window.__zelvaronSearchScan once after load), moves (one second after "
                        "asking for its first pages the page changes its address with "
                        "history.pushState), native-fetch (the page puts a fetch of its own, "
                        "taken from a fresh frame, in place of any window.fetch that was "
                        "installed and ignores later assignments, so the collector's page "
                        "observers see none of the fetches), hostile (the page asks for nothing and posts "
                        "crafted messages to the worker's handler in the collector's "
                        "generation: texts with a lone surrogate or a NUL, a source address "
                        "with a NUL, a payload of 24 million characters, then a page summary "
                        "with api_code 4242 as the last one)")
    g.add_argument("--collection-error", dest="collection_error", choices=ERRORS, default="none",
                   help="what the collection APIs answer instead of items: service (statusCode "
                        "10201), 403, empty (no body), invalid (not JSON), oversize (4194305 bytes)")
    g.add_argument("--collection-pages", dest="collection_pages", type=int, default=3, metavar="N",
                   help="pages in every collection; the last says it has no more (default 3)")
    g.add_argument("--collection-per-page", dest="collection_per_page", type=int, default=6,
                   metavar="N", help="usable items on every page (default 6)")
    g.add_argument("--collection-autoload", dest="collection_autoload", type=int, default=1,
                   metavar="N", help="pages the page application fetches by itself after load")
    g.add_argument("--collection-transport", dest="collection_transport", choices=("fetch", "xhr"),
                   default="fetch")
    g.add_argument("--collection-fetcher", dest="collection_fetcher", choices=FETCHERS,
                   default="page",
                   help="how the page application asks for item lists: page (its own fetch or "
                        "XMLHttpRequest) or script (a script element, which the page's fetch and "
                        "XMLHttpRequest never see; the page shows nothing of the answers and "
                        "knows the cursors in advance; the following page then asks the older "
                        "/api/follow/item_list/)")
    g.add_argument("--collection-hold", dest="collection_hold", type=int, default=0, metavar="N",
                   help="hold the page's own item-list answers (those with X-Bogus) until N are "
                        "waiting, then answer them together (5 s at most); with the script "
                        "fetcher the page then asks for its first pages all at once")
    g.add_argument("--collection-fail", dest="collection_fail", default="",
                   metavar="STATUS,...",
                   help="the page application's own item-list requests (those with X-Bogus), "
                        "from the one --collection-fail-from names on, are answered with these "
                        "HTTP statuses in turn (for example 500,503), later ones as usual; the "
                        "page application asks again at once after a failed answer (three "
                        "times at most)")
    g.add_argument("--collection-fail-from", dest="collection_fail_from", type=int, default=0,
                   metavar="N", help="the first failing request of --collection-fail (0-based)")
    g.add_argument("--collection-items", dest="collection_items", choices=ITEMS, default="videos",
                   help="what the item lists hold: videos, photos (items with imagePost and no "
                        "video) or users (a userList without videos)")
    g.add_argument("--collection-page-status", dest="collection_page_status", type=int,
                   default=200, metavar="STATUS",
                   help="HTTP status of every collection HTML page (default 200); any other "
                        "status comes with a plain error page")
    g.add_argument("--print-collection", dest="print_collection", metavar="KIND:KEY:PAGE",
                   help="print the item-list answer of page PAGE of collection KIND "
                        "(following, friends, search, post, challenge) for KEY (the search "
                        "words, the user's handle or the tag; ignored for following and "
                        "friends) and exit")
    g.add_argument("--print-collection-ids", dest="print_collection_ids", metavar="KIND:KEY:PAGE",
                   help="print the ids of the usable items of that page, comma-separated, and exit")


def print_requested(args, seed, origin, out):
    """Handles the print options; true when one was given."""
    wanted = args.print_collection or args.print_collection_ids
    if not wanted:
        return False
    kind, key, page = (wanted.split(":", 2) + ["", ""])[:3]
    if kind in ("following", "friends"):
        key = HANDLE
    c = dict(from_arguments(args, force=True))
    page = int(page or 0)
    if args.print_collection:
        out.write(answer(c, seed, kind, key, page, origin))
    else:
        out.write(",".join(usable_ids(seed, kind, key, page, c["per_page"], origin, c["items"])).encode())
    return True


def from_arguments(args, force=False):
    """The collection settings, or None when collections are not served."""
    if not args.collections and not force:
        return None
    return {
        "page": args.collection_page,
        "error": args.collection_error,
        "pages": max(1, args.collection_pages),
        "per_page": max(0, args.collection_per_page),
        "autoload": args.collection_autoload,
        "transport": args.collection_transport,
        "fetcher": args.collection_fetcher,
        "items": args.collection_items,
        "page_status": args.collection_page_status,
        "hold": args.collection_hold,
        "barrier": threading.Barrier(args.collection_hold) if args.collection_hold > 1 else None,
        "fail": [int(x) for x in args.collection_fail.split(",") if x.strip()],
        "fail_from": args.collection_fail_from,
        "page_requests": 0,
        "lock": threading.Lock(),
    }


# ---- items and answers ----

def page_items(seed, kind, key, page, per_page, origin, what="videos"):
    """The usable items of one page, with an advert and a private item
    mixed in; the same arguments always give the same items. Photo posts
    trade their video for images."""
    rng = random.Random("%s/%s/%s/%d" % (seed, kind, key, page))
    usable = [items.usable_item(rng, origin) for _ in range(per_page)]
    if kind == "post":
        for x in usable:
            x["author"]["uniqueId"] = key
    junk = [items.junk_item(rng, origin, "ad"), items.junk_item(rng, origin, "private")]
    entries = usable[:1] + junk + usable[1:]
    if what == "photos":
        for x in entries:
            x["imagePost"] = {"images": [{"imageURL": {"urlList": [
                origin + "/media/img/%s/%d.jpeg" % (x["id"], n)]}} for n in range(2)],
                "cover": {"imageURL": {"urlList": [origin + "/media/img/%s/cover.jpeg" % x["id"]]}},
                "title": "ảnh"}
            del x["video"]
    return entries


def collected(x):
    """Whether a client takes the entry: an id with a video or images, no
    advert, private or live item."""
    return (isinstance(x, dict) and bool(x.get("id")) and bool(x.get("video") or x.get("imagePost"))
            and not x.get("privateItem") and not x.get("isAd") and not x.get("isLive"))


def users(seed, kind, page, per_page):
    """A user list (following or friends people) without any video."""
    rng = random.Random("%s/%s/users/%d" % (seed, kind, page))
    out = []
    for _ in range(per_page):
        handle = rng.choice(items.HANDLES) + str(rng.randrange(1000))
        out.append({"user": {"id": items.item_id(rng), "uniqueId": handle, "nickname": handle,
                             "secUid": "MS4w" + handle},
                    "stats": {"followerCount": rng.randrange(10**5), "videoCount": 0}})
    return out


def usable_ids(seed, kind, key, page, per_page, origin, what="videos"):
    if what == "users":
        return []
    return [x["id"] for x in page_items(seed, kind, key, page, per_page, origin, what) if collected(x)]


def next_cursor(kind, page):
    if kind in ("following", "friends"):
        return str(BIG + 1000 * (page + 1) + 7)
    if kind in ("post", "challenge"):
        return str(TIME + page + 1)
    return str(12 * (page + 1))


def page_of(kind, query, per_page):
    q = urllib.parse.parse_qs(query)
    if kind == "search":
        raw = (q.get("offset") or q.get("cursor") or ["0"])[0]
        return int(raw) // 12 if raw.isdigit() else 0
    raw = (q.get("cursor") or q.get("max_cursor") or ["0"])[0]
    if not raw.isdigit() or raw == "0":
        return 0
    n = int(raw)
    if kind in ("following", "friends"):
        return max(0, (n - BIG - 7) // 1000)
    return max(0, n - TIME)


def collection_key(kind, query):
    q = urllib.parse.parse_qs(query)
    if kind == "search":
        return (q.get("keyword") or q.get("q") or [""])[0]
    if kind == "post":
        return (q.get("uniqueId") or ["unknown"])[0]
    if kind == "challenge":
        return (q.get("challengeName") or ["unknown"])[0]
    return HANDLE


def search_id(keyword):
    return "2024121600" + hashlib.sha1(keyword.encode()).hexdigest()[:16].upper()


def answer(c, seed, kind, key, page, origin, path="", no_results=False):
    """The item-list answer for one page, as bytes."""
    last = page + 1 >= c["pages"]
    what = c.get("items", "videos")
    entries = [] if no_results else page_items(seed, kind, key, page, c["per_page"], origin, what)
    cursor = next_cursor(kind, page)
    if what == "users" and not no_results:
        people = items.compact(users(seed, kind, page, c["per_page"]))
        return ('{"statusCode":0,"status_code":0,"cursor":%s,"hasMore":%s,"userList":%s}' % (
            cursor, "false" if last else "true", people)).encode()
    if kind in ("following", "friends"):
        # a bare number beyond 2^53: only the raw text keeps its digits
        head = '{"statusCode":0,"status_code":0,"cursor":%s,"hasMore":%s,' % (
            cursor, "false" if last else "true")
        return (head + '"itemList":' + items.compact(entries) + "}").encode()
    if kind == "search":
        sid = search_id(key)
        body = {"status_code": 0, "cursor": int(cursor), "has_more": 0 if last or no_results else 1,
                "log_pb": {"impr_id": sid}, "extra": {"now": 1700000000000}}
        if path == "/api/search/general/full/":
            body["data"] = [{"type": 1, "item": x} for x in entries]
        else:
            body["item_list"] = entries
        return items.compact(body).encode()
    body = {"statusCode": 0, "cursor": cursor, "hasMore": not last, "itemList": entries}
    return items.compact(body).encode()


def api(c, seed, path, query, origin):
    """(status, content type, body) of a collection API request, or None
    when the path is not one."""
    kind = API.get(path)
    if kind is None and path == "/api/recommend/item_list/":
        if urllib.parse.parse_qs(query).get("from_page") == ["following"]:
            kind = "following"
    if kind is None:
        return None
    jtype = "application/json; charset=utf-8"
    failing = None
    if "X-Bogus=" in query:
        with c["lock"]:
            if c["page_requests"] >= c["fail_from"] and c["fail"]:
                failing = c["fail"].pop(0)
            c["page_requests"] += 1
    if failing:
        return failing, jtype, b'{"statusCode":10000,"status_msg":"try again"}'
    if c["error"] == "403":
        return 403, jtype, b'{"statusCode":10201,"status_msg":"forbidden"}'
    if c["error"] == "service":
        return 200, jtype, b'{"statusCode":10201,"status_code":10201,"status_msg":"error"}'
    if c["error"] == "empty":
        return 200, jtype, b""
    if c["error"] == "invalid":
        return 200, jtype, b"<html>not json</html>"
    if c["error"] == "oversize":
        return 200, jtype, b'{"statusCode":0,"x":"' + b"x" * (4194305 - 22) + b'"}'
    if c.get("barrier") and "X-Bogus=" in query:
        try:
            c["barrier"].wait(timeout=5)
        except threading.BrokenBarrierError:
            c["barrier"].reset()
    key = collection_key(kind, query)
    page = page_of(kind, query, c["per_page"])
    no_results = c["page"] == "no-results" and kind == "search"
    return 200, jtype, answer(c, seed, kind, key, page, origin, path, no_results)


# ---- pages ----

_APP = []


def app_script():
    if not _APP:
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "static", "collection-app.js"), "rb") as f:
            _APP.append(f.read())
    return _APP[0]


def script_json(value):
    return items.compact(value).replace("</", "<\\/").replace("<!--", "<\\!--")


def header(signed_in, friends_link=False):
    links = ['<a href="/foryou">Dành cho bạn</a>', '<a href="/following">Đang follow</a>']
    if friends_link:
        links.append('<a href="/friends">Bạn bè</a>')
    if signed_in:
        links.append('<a href="/@%s">Profile</a>' % HANDLE)
    else:
        links.append('<button type="button" id="header-login-button">Đăng nhập</button>')
    return "<header>%s</header>" % "".join(links)


def document(title, body):
    return ("<!DOCTYPE html>\n<html lang=\"vi\"><head><meta charset=\"utf-8\">"
            "<title>%s</title><style>%s</style></head><body>\n%s\n</body></html>\n"
            % (html.escape(title), STYLE, body)).encode()


def app_context(signed_in):
    ctx = {"language": "vi-VN", "region": "VN", "wid": WID, "odinId": ODIN,
           "webIdCreatedTime": "1700000000"}
    if signed_in:
        ctx["uid"] = UID
        ctx["secUid"] = "MS4wLjABAAAA" + UID
    return ctx


def identity():
    """The query parameters the page application puts on its requests."""
    return [("aid", "1988"), ("app_name", "tiktok_web"), ("device_platform", "web_pc"),
            ("device_id", WID), ("odinId", ODIN), ("WebIdLastTime", "1700000000"),
            ("browser_language", "vi-VN"), ("region", "VN"), ("msToken", "zv-token"),
            ("X-Bogus", "DFSzswVOzv"), ("_signature", "_02B4Z6wo0000")]


def link(x, target_blank):
    cover = (x.get("video") or {}).get("cover", "")
    if not cover and x.get("imagePost"):
        cover = x["imagePost"]["cover"]["imageURL"]["urlList"][0]
    return ('<a class="video-link" href="/@%s/video/%s" title="%s"%s><img src="%s" alt=""></a>'
            % (html.escape(x["author"]["uniqueId"]), x["id"], html.escape(x.get("desc", "")),
               ' target="_blank"' if target_blank else "", html.escape(cover)))


def collection_page(c, s, seed, origin, kind, key, api_path, params, scope):
    """A collection page: hydration data, the list container and the page
    application (or, for links-only, server-rendered links and nothing else)."""
    if c["page"] == "verify":
        overlay = ('<div class="captcha-verify-container-main-page"><p>Kéo thanh trượt</p>'
                   '<button type="button" id="captcha_close_button">×</button></div>')
    else:
        overlay = ""
    if c["page"] == "links-only":
        entries = [x for x in page_items(seed, kind, key, 0, c["per_page"], origin, c["items"])
                   if collected(x)]
        main = ('<main><div id="collection-list">%s<div id="collection-tail"></div></div></main>'
                % "".join(link(x, False) for x in entries))
        return document("Zelvaron", header(s.signed_in) + "\n" + main)
    if c["page"] == "no-results" and kind == "search":
        main = '<main><div id="collection-list"><p>%s</p></div></main>' % NO_RESULTS
        return document("Zelvaron", header(s.signed_in) + "\n" + main)
    data = {"__DEFAULT_SCOPE__": dict({"webapp.app-context": app_context(s.signed_in)}, **scope)}
    config = {"api": api_path, "params": identity() + params, "kind": kind,
              "autoload": c["autoload"], "transport": c["transport"],
              "fetcher": c["fetcher"], "targetBlank": c["page"] == "select",
              "cursors": ["0"] + [next_cursor(kind, p) for p in range(c["pages"] - 1)],
              "dropCollector": c["page"] == "drop-collector", "moves": c["page"] == "moves", "together": c["hold"] > 1,
              "hostile": c["page"] == "hostile", "nativeFetch": c["page"] == "native-fetch"}
    body = (header(s.signed_in) + overlay +
            '\n<main><div id="collection-list"><div id="collection-items"></div>'
            '<div id="collection-tail"></div></div></main>\n'
            '<script id="__UNIVERSAL_DATA_FOR_REHYDRATION__" type="application/json">%s</script>\n'
            '<script id="zv-collection-config" type="application/json">%s</script>\n%s'
            % (script_json(data), script_json(config), pages.app_script(s, "/static/collection-app.js")))
    return document("Zelvaron", body)


def to_home():
    return document("Zelvaron", '<script>location.replace("/foryou")</script>')


def home(c, s):
    friends = c["page"] != "no-friends-link"
    body = header(s.signed_in, friends_link=friends) + "\n<main><p>Dành cho bạn</p></main>"
    return document("Dành cho bạn | Zelvaron", body)


def video_page(c, s, seed, origin, handle, vid):
    rng = random.Random("%s/video/%s" % (seed, vid))
    x = items.usable_item(rng, origin)
    x["id"] = vid
    x["video"]["id"] = vid
    x["author"]["uniqueId"] = handle
    data = {"__DEFAULT_SCOPE__": {"webapp.app-context": app_context(s.signed_in),
                                  "webapp.video-detail": {"itemInfo": {"itemStruct": x}}}}
    body = (header(s.signed_in) + "\n<main><h1>@%s</h1></main>\n"
            '<script id="__UNIVERSAL_DATA_FOR_REHYDRATION__" type="application/json">%s</script>'
            % (html.escape(handle), script_json(data)))
    return document("@%s | Zelvaron" % handle, body)


def route(c, s, seed, origin, path, query):
    """(status, content type, body) of a collection page or API, or None
    when the request is not one of them. HTML pages are answered with the
    configured page status."""
    answered = route_ok(c, s, seed, origin, path, query)
    if answered and answered[1].startswith("text/html") and c["page_status"] != 200:
        # an error page like the service's: no data, no page application
        body = document("Zelvaron", "<main><p>Lỗi %d. Vui lòng thử lại sau.</p></main>" % c["page_status"])
        return c["page_status"], answered[1], body
    return answered


def route_ok(c, s, seed, origin, path, query):
    page_type = "text/html; charset=utf-8"
    if path == "/static/collection-app.js":
        return 200, "text/javascript; charset=utf-8", app_script()
    answered = api(c, seed, path, query, origin)
    if answered:
        return answered
    q = urllib.parse.parse_qs(query)
    if path in ("/", "/foryou", "/foryou/"):
        return 200, page_type, home(c, s)
    if path in ("/search", "/search/video"):
        keyword = (q.get("q") or [""])[0]
        api_path = "/api/search/general/full/" if path == "/search" else "/api/search/item/full/"
        return 200, page_type, collection_page(
            c, s, seed, origin, "search", keyword, api_path, [("keyword", keyword)], {})
    if path in ("/following", "/following/"):
        return 200, page_type, collection_page(
            c, s, seed, origin, "following", HANDLE,
            "/api/follow/item_list/" if c["fetcher"] == "script" else "/api/following/item_list/",
            [("from_page", "following")], {"webapp.following": {"statusCode": 0}})
    if path in ("/friends", "/friends/", "/friend", "/friend/"):
        if c["page"] == "no-friends-link" or (c["page"] == "friends-home" and query):
            return 200, page_type, to_home()
        return 200, page_type, collection_page(
            c, s, seed, origin, "friends", HANDLE, "/api/friend/item_list/", [], {})
    if path.startswith("/tag/") and len(path) > 5:
        name = urllib.parse.unquote(path[5:])
        scope = {"webapp.challenge-detail": {"challengeInfo": {"challenge": {"id": "1", "title": name}}}}
        return 200, page_type, collection_page(
            c, s, seed, origin, "challenge", name, "/api/challenge/item_list/",
            [("challengeName", name), ("challengeID", "1")], scope)
    parts = path.split("/")
    if path.startswith("/@") and len(parts) == 4 and parts[2] == "video" and parts[3].isdigit():
        return 200, page_type, video_page(c, s, seed, origin, urllib.parse.unquote(parts[1][1:]), parts[3])
    if path.startswith("/@") and len(parts) <= 3 and len(parts[1]) > 1 and (len(parts) == 2 or parts[2] == ""):
        handle = urllib.parse.unquote(parts[1][1:])
        scope = {"webapp.user-detail": {"userInfo": {"user": {"uniqueId": handle, "secUid": "MS4w" + handle}}}}
        return 200, page_type, collection_page(
            c, s, seed, origin, "post", handle, "/api/post/item_list/",
            [("uniqueId", handle), ("secUid", "MS4w" + handle)], scope)
    return None
