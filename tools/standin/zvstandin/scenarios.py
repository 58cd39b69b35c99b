"""Scenarios: named sets of options that decide how the feed page fetches
and what the item-list API answers.

Every option can also be given on its own on the command line, after
--scenario, to change one thing of a preset.
"""

import argparse
import json

from . import items

API_PATHS = {
    "recommend": "/api/recommend/item_list/",
    "prefetch": "/api/prefetch/recommend/item_list/",
    "noslash": "/api/recommend/item_list",
}

# transport values the feed page application knows
TRANSPORTS = ("fetch", "fetch-request", "fetch-url", "xhr")
RESPONSE_TYPES = ("", "text", "json", "arraybuffer", "blob")
BODY_SHAPES = ("list", "object", "html")

# What a gateway in front of the service answers when the service is down,
# with the status left at 200, and two stray bytes after it.
HTML_ERROR_BODY = b"<html><body>502 Bad Gateway</body></html>\r\n\x1f\x8b"

DEFAULTS = {
    "transport": "fetch",        # how the page asks for a feed page
    "response_type": "",         # XMLHttpRequest.responseType with transport xhr
    "list_key": "itemList",      # member of the answer that holds the entries
    "body_shape": "list",        # list: the entries as an array; object: the same entries
                                 # as an object keyed by position; html: a gateway's error
                                 # page with stray bytes after it, status and all as set
    "usable": 8,                 # usable items per feed page
    "junk": 4,                   # unusable entries mixed into each page
    "body_bytes": 0,             # pad every answer to exactly this many bytes (0: no padding)
    "body_units": 0,             # or to this many UTF-16 code units, the length a
                                 # page script sees as responseText.length
    "status": 200,               # HTTP status of the item-list answers
    "endpoint": "recommend",     # first page from: recommend, prefetch, noslash
    "autoload": 1,               # feed pages the page fetches by itself after load
    "seed": "zelvaron",
    "signed_in": False,          # a browser without a session gets one with its first request
    "auto_signin": 0.0,          # the QR sign-in page signs the browser in this many
                                 # seconds after it was served (0: never), as a phone scan would
    "scans": 0,                  # at most this many QR sign-ins in the run (0: no limit)
    "scan_from": 1,              # the phone scans no QR page served before this one (1-based)
    "after_scan": "/foryou",     # where the QR page goes once signed in
    "otp_code": "246810",        # the one-time code the account sign-in accepts
    "feed_to": "",               # where the feed page sends a signed-in browser (302; "": nowhere)
    "stop_after": 0,             # item-list answers after a feed page load that carry items;
                                 # later ones are empty until the feed page is loaded again (0: no limit)
    "next_button": True,         # the feed page has its "next" button
    "gate": "none",              # none, verify or otp: what the feed page shows instead
    "max_requests": 0,           # the page makes at most this many item-list requests (0: no limit)
    "plain_after": -1,           # item-list requests from this one on (0-based) are
                                 # made and answered with the defaults above
    "request_headers": [],       # "NAME=VALUE" headers the page adds to its item-list requests
    "long_header": 0,            # and a header "X-Zv-Long" of this many bytes (0: none)
    "rearm_preview": False,      # the preview player arms itself again after each report
    "script_delay": 0.0,         # the pages' application scripts are answered this many
                                 # seconds late, as a slow service's are
}

PRESETS = {
    "fetch": {},
    "fetch-request": {"transport": "fetch-request"},
    "fetch-url": {"transport": "fetch-url"},
    "xhr": {"transport": "xhr", "response_type": ""},
    "xhr-text": {"transport": "xhr", "response_type": "text"},
    "xhr-json": {"transport": "xhr", "response_type": "json"},
    "xhr-arraybuffer": {"transport": "xhr", "response_type": "arraybuffer"},
    "xhr-blob": {"transport": "xhr", "response_type": "blob"},
    "item-list-key": {"list_key": "item_list"},
    "prefetch": {"endpoint": "prefetch"},
    "many": {"usable": 40, "junk": 7},
    "all-junk": {"usable": 0, "junk": 7},
    "oversize": {"body_bytes": 4194305},
    "body-limit": {"body_bytes": 4194304},
    "list-object": {"body_shape": "object"},
    "html-error": {"body_shape": "html"},
    "signed-in": {"signed_in": True},
    "auto-signin": {"auto_signin": 2.5},
    "verify": {"gate": "verify"},
    "otp": {"gate": "otp"},
}
for _code in (204, 400, 401, 403, 404, 429, 500):
    PRESETS["status-%d" % _code] = {"status": _code}


def add_arguments(parser):
    parser.add_argument("--scenario", default="fetch", choices=sorted(PRESETS),
                        help="named preset (default: fetch)")
    parser.add_argument("--transport", choices=TRANSPORTS)
    parser.add_argument("--response-type", dest="response_type", choices=RESPONSE_TYPES)
    parser.add_argument("--list-key", dest="list_key", choices=("itemList", "item_list"))
    parser.add_argument("--body-shape", dest="body_shape", choices=BODY_SHAPES,
                        help="list (default), object (the entries keyed by position instead "
                             "of in an array) or html (an error page with stray bytes, "
                             "sent as text/html)")
    parser.add_argument("--usable", type=int)
    parser.add_argument("--junk", type=int)
    parser.add_argument("--body-bytes", dest="body_bytes", type=int)
    parser.add_argument("--body-units", dest="body_units", type=int)
    parser.add_argument("--status", type=int)
    parser.add_argument("--endpoint", choices=sorted(API_PATHS))
    parser.add_argument("--autoload", type=int)
    parser.add_argument("--seed")
    parser.add_argument("--signed-in", dest="signed_in", action="store_const", const=True)
    parser.add_argument("--auto-signin", dest="auto_signin", type=float, metavar="SECONDS",
                        help="the QR page signs the browser in SECONDS after it was served")
    parser.add_argument("--scans", type=int, metavar="N",
                        help="at most N QR sign-ins in the run (0: no limit)")
    parser.add_argument("--scan-from", dest="scan_from", type=int, metavar="N",
                        help="the phone scans no QR page served before the N-th (1-based; "
                             "a program that gives up on the first page, as the worker "
                             "does for basic-login, then signs in only with the next)")
    parser.add_argument("--after-scan", dest="after_scan", metavar="PATH",
                        help="where the QR page goes once signed in (default /foryou)")
    parser.add_argument("--otp-code", dest="otp_code", metavar="DIGITS",
                        help="the code the account sign-in sends and accepts (default 246810)")
    parser.add_argument("--feed-to", dest="feed_to", metavar="PATH",
                        help="the feed page sends a signed-in browser to PATH instead "
                             "(a sign-in that never reaches the feed)")
    parser.add_argument("--stop-after", dest="stop_after", type=int, metavar="N",
                        help="after N item-list answers following a load of the feed page, "
                             "answers are empty until the feed page is loaded again")
    parser.add_argument("--no-next-button", dest="next_button", action="store_const", const=False,
                        help="the feed page has no \"next\" button; only scrolling the "
                             "feed column fetches more")
    parser.add_argument("--gate", choices=("none", "verify", "otp"))
    parser.add_argument("--max-requests", dest="max_requests", type=int, metavar="N")
    parser.add_argument("--plain-after", dest="plain_after", type=int, metavar="K",
                        help="the first K item-list requests follow the scenario; later "
                             "ones use fetch, the recommend path, status 200 and the "
                             "default page (a known batch to wait for)")
    parser.add_argument("--request-header", dest="request_headers", action="append",
                        metavar="NAME=VALUE",
                        help="a header the page adds to its item-list requests (repeatable; "
                             "the value may hold a tab)")
    parser.add_argument("--long-header", dest="long_header", type=int, metavar="BYTES",
                        help="the page also sends a header X-Zv-Long whose value has BYTES "
                             "characters (at most 65500, what the server reads in one line)")
    parser.add_argument("--rearm-preview", dest="rearm_preview", action="store_const", const=True,
                        help="the feed page's preview player sets autoplay and preloading "
                             "again after each /log/media-quiet report, as a player that "
                             "moves on to its next video does")
    parser.add_argument("--script-delay", dest="script_delay", type=float, metavar="SECONDS",
                        help="answer the pages' application scripts (/static/*.js and the "
                             "heavy application) SECONDS late, so that the worker sees the "
                             "page before its script has run")


def from_arguments(args):
    """The effective scenario: the defaults, the preset, then single options."""
    s = dict(DEFAULTS)
    s.update(PRESETS[args.scenario])
    for key in DEFAULTS:
        value = getattr(args, key, None)
        if value is not None:
            s[key] = value
    s["name"] = args.scenario
    return argparse.Namespace(**s)


def plain(s):
    """The default scenario with this one's seed: what requests after
    plain_after get."""
    p = dict(DEFAULTS)
    p["seed"] = s.seed
    p["name"] = "plain"
    return argparse.Namespace(**p)


def for_request(s, index):
    """The scenario that the index-th item-list request (0-based) follows."""
    if s.plain_after >= 0 and index >= s.plain_after:
        return plain(s)
    return s


def page_entries(s, page, origin):
    return items.feed_page(s.seed, page, s.usable, s.junk, origin)


def api_body(s, page, origin):
    """The item-list answer for a page number, as bytes."""
    if s.body_shape == "html":
        return HTML_ERROR_BODY
    entries = page_entries(s, page, origin)
    if s.body_shape == "object":
        entries = {str(i): x for i, x in enumerate(entries)}
    head = {"statusCode": 0, "status_code": 0, "cursor": str(page + 1),
            "hasMore": True, s.list_key: entries}
    body = items.compact(head).encode()
    if s.body_bytes or s.body_units:
        # {"statusCode":...,"extra":"xxx"} padded to the exact size
        size = len if s.body_bytes else utf16_length
        want = s.body_bytes or s.body_units
        head["extra"] = ""
        base = size(items.compact(head).encode())
        if want < base:
            raise ValueError("the page alone is %d long, more than %d" % (base, want))
        head["extra"] = "x" * (want - base)
        body = items.compact(head).encode()
        assert size(body) == want
    return body


def utf16_length(data):
    return len(data.decode().encode("utf-16-le")) // 2


def expected_batch(s, page, origin):
    """The payload a client that copies this page's answer should produce:
    {"itemList": [first 32 usable entries, unchanged]}, or None when the
    page yields nothing."""
    if s.body_shape != "list":
        return None
    kept = [x for x in page_entries(s, page, origin) if items.is_usable(x)][:32]
    if not kept:
        return None
    text = items.compact({"itemList": kept})
    while utf16_length(text.encode()) > 1048576 and kept:
        kept.pop()
        text = items.compact({"itemList": kept})
    return text if kept else None


def request_headers(s):
    """The extra headers of the page's item-list requests as [name, value]."""
    out = [h.split("=", 1) for h in s.request_headers if "=" in h]
    if s.long_header > 0:
        out.append(["X-Zv-Long", "z" * s.long_header])
    return out


def describe(s):
    return json.dumps({k: v for k, v in vars(s).items()}, sort_keys=True)


def ssr_entries(s, origin):
    """The server-rendered first feed page in the For You page (unfiltered)."""
    return items.feed_page(s.seed, -1, s.usable, s.junk, origin)
