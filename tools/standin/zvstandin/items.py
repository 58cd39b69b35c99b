"""Feed items that look like the service's, made deterministically from a seed.

A feed page holds `usable` items that a client may show and `junk` entries it
must skip (adverts, image posts, private and live items, entries without a
video or an id, nulls), mixed in at positions chosen by the seed. The same
seed, page number and counts always give the same page, byte for byte.
"""

import json
import random

# The unusable kinds, in the order they are handed out on a page.
JUNK_KINDS = ("ad", "image", "private", "live", "novideo", "noid", "null")

HANDLES = ("bepnhaminh", "lan.anh_99", "dulich.vn", "meo_con", "hanoi.food",
           "saigon_nights", "trang.tran", "gamer_khoa")
WORDS = ("ẩm thực", "phở bò", "du lịch", "mèo con", "\"vui\"", "back\\slash",
         "#fyp", "#xuhuong", "ngon quá", "Hà Nội", "🌶️ cay", "a/b")


def item_id(rng):
    return "7" + "".join(str(rng.randrange(10)) for _ in range(18))


def usable_item(rng, origin):
    vid = item_id(rng)
    handle = rng.choice(HANDLES)
    media = origin + "/media/" + vid
    return {
        "id": vid,
        "desc": " ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 5))),
        "createTime": 1700000000 + rng.randrange(10000000),
        "author": {
            "id": item_id(rng),
            "uniqueId": handle,
            "nickname": handle.replace("_", " ").title(),
            "avatarThumb": origin + "/media/avatar/" + handle + ".jpeg",
        },
        "video": {
            "id": vid,
            "height": 1024,
            "width": 576,
            "duration": rng.randrange(5, 180),
            "ratio": "540p",
            "playAddr": media + "/play.mp4?tk=" + str(rng.randrange(10**9)),
            "downloadAddr": media + "/download.mp4",
            "cover": media + "/cover.jpeg",
            "format": "mp4",
        },
        "music": {
            "id": item_id(rng),
            "title": "nhạc nền - " + handle,
            "playUrl": origin + "/media/music/" + vid + ".mp3",
            "original": rng.random() < 0.5,
        },
        "stats": {
            "diggCount": rng.randrange(10**6),
            "shareCount": rng.randrange(10**4),
            "commentCount": rng.randrange(10**4),
            "playCount": rng.randrange(10**7),
        },
        "isAd": False,
        "privateItem": False,
        "duetEnabled": True,
    }


def junk_item(rng, origin, kind):
    if kind == "null":
        return None
    item = usable_item(rng, origin)
    if kind == "ad":
        item["isAd"] = True
        item["desc"] = "Quảng cáo"
    elif kind == "image":
        item["imagePost"] = {
            "images": [{"imageURL": {"urlList": [origin + "/media/img/" + item["id"] + ".jpeg"]}}],
            "title": "ảnh",
        }
    elif kind == "private":
        item["privateItem"] = True
    elif kind == "live":
        item["isLive"] = True
    elif kind == "novideo":
        del item["video"]
    elif kind == "noid":
        item["id"] = ""
    return item


def feed_page(seed, page, usable, junk, origin):
    """The entries of one feed page: a list of items and nulls."""
    rng = random.Random("%s/%d" % (seed, page))
    entries = [usable_item(rng, origin) for _ in range(usable)]
    for i in range(junk):
        entries.insert(rng.randrange(len(entries) + 1),
                       junk_item(rng, origin, JUNK_KINDS[i % len(JUNK_KINDS)]))
    return entries


def is_usable(x):
    """The client's rule: an entry with an id and a video that is none of the
    skipped kinds."""
    if not isinstance(x, dict):
        return False
    return (bool(x.get("id")) and bool(x.get("video"))
            and not x.get("imagePost") and not x.get("privateItem")
            and not x.get("isAd") and not x.get("isLive"))


def compact(value):
    """JSON text the way a browser's JSON.stringify writes it for our items
    (no spaces, non-ASCII left as is)."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))
