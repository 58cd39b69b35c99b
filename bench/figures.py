"""The figures bench/worker-feed reports, computed from its one-second
samples (bench/sampling.py) and from time-stamped counts."""
import statistics

MB = 1024.0
FRAMES_LINE = "[basic] frames rendered="


def value_at(samples, t, get):
    """get(sample) at time t, interpolated between the samples around it
    (the first or last sample outside their span)."""
    if not samples:
        return 0.0
    if t <= samples[0]["t"]:
        return get(samples[0])
    for a, b in zip(samples, samples[1:]):
        if a["t"] <= t <= b["t"]:
            if b["t"] == a["t"]:
                return get(b)
            return get(a) + (get(b) - get(a)) * (t - a["t"]) / (b["t"] - a["t"])
    return get(samples[-1])


def within(samples, window):
    if window is None:
        return []
    t0, t1 = window
    return [s for s in samples if t0 <= s["t"] <= t1]


def slope(points):
    """Least-squares slope of (x, y) points, or None."""
    if len({p[0] for p in points}) < 3:
        return None
    mx = statistics.fmean(p[0] for p in points)
    my = statistics.fmean(p[1] for p in points)
    den = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / den


def kinds_of(samples):
    return sorted({k for s in samples for k in s["mem"]}, key=lambda k: (k == "total", k))


def memory(samples, steady, idle=None, fields=("pss", "own", "uss", "rss")):
    """MB by kind and field: the peak over the whole run, and the medians
    over the steady window and the idle window ((t0, t1) or None)."""
    out = {}
    in_steady, in_idle = within(samples, steady), within(samples, idle)

    def median(part, kind, field):
        return round(statistics.median(s["mem"].get(kind, {}).get(field, 0) for s in part) / MB, 1) if part else None

    for kind in kinds_of(samples):
        out[kind] = {field: {"peak": round(max(s["mem"].get(kind, {}).get(field, 0) for s in samples) / MB, 1),
                             "steady": median(in_steady, kind, field),
                             "idle": median(in_idle, kind, field)}
                     for field in fields}
    return out


def growth(samples, window, x, per=1000, field="own"):
    """kB of PSS by kind per `per` units of x(sample) (items, seconds),
    the least-squares slope over the window. The group's own PSS by
    default: the kernel's PSS jumps when other programs of the machine map
    or unmap the same libraries."""
    out = {}
    part = within(samples, window)
    for kind in kinds_of(samples):
        k = slope([(x(s), s["mem"].get(kind, {}).get(field, 0)) for s in part])
        if k is not None:
            out[kind] = round(per * k)
    return out


def cpu_between(samples, t0, t1):
    """Processor seconds by kind spent from t0 to t1."""
    kinds = {k for s in samples for k in s["cpu"]}
    return {k: value_at(samples, t1, lambda s: s["cpu"].get(k, 0.0))
            - value_at(samples, t0, lambda s: s["cpu"].get(k, 0.0)) for k in kinds}


def cpu_per(samples, window, amount, per=1.0, digits=3):
    """Processor seconds by kind over the window, for each `per` of amount
    (items, minutes); None without a window or an amount."""
    if window is None or not amount:
        return None
    return {k: round(v * per / amount, digits) for k, v in cpu_between(samples, *window).items()}


def logged_frames(lines):
    """(t, frames so far) from the worker's "[basic] frames rendered=N"
    lines; empty when the build logs none."""
    out = []
    for t, line in lines:
        if line.startswith(FRAMES_LINE):
            try:
                out.append((t, int(line[len(FRAMES_LINE):].split()[0])))
            except (ValueError, IndexError):
                pass
    return out


def frames_at(points, t):
    """The count of the last point at or before t (0 before the first)."""
    n = 0
    for pt, count in points:
        if pt > t:
            break
        n = count
    return n


def frames(points, feeding, idle, end, exact=False):
    """Frames in all, and per minute while feeding and while idle, from
    (t, count so far) points. With exact points (one a frame) a window's
    count is exact. Counts logged now and then (the worker's, at most every
    10 s while they grow, and at exit) bound it: at most the count at the
    window's end less the last count logged before it starts (which may
    take in frames from just before it, logged late), at least that less
    what the first line in the window adds (…_low)."""
    if not points:
        return None
    out = {"total": points[-1][1]}
    for name, window in (("feeding_per_min", feeding), ("idle_per_min", idle)):
        out[name] = out[name + "_low"] = None
        if not window or window[1] <= window[0]:
            continue
        t0, t1 = window
        minutes = ((end if t1 >= end else t1) - t0) / 60
        at_end = points[-1][1] if t1 >= end else frames_at(points, t1)
        high = at_end - frames_at(points, t0)
        first_in = next((count for t, count in points if t0 <= t <= max(t1, end if t1 >= end else t1)), at_end)
        low = high if exact else max(0, at_end - first_in)
        out[name] = round(high / minutes, 1)
        out[name + "_low"] = round(low / minutes, 1)
    return out
