"""bench/worker-feed's tables: one for each page, the worker beside
Chromium with their ratios, then each browser by process."""

WORKER_KINDS = ("worker", "web", "network", "other")
CHROMIUM_KINDS = ("browser", "renderer", "gpu", "network", "utility", "zygote", "crashpad", "other")


def show(value, fmt="%.1f"):
    return fmt % value if value is not None else "-"


def cell(row):
    """A row's value, or "low-high" where only bounds are known."""
    value, fmt = row[1], row[2]
    low = row[3] if len(row) > 3 else None
    if low is not None and value is not None and low != value:
        return "%s-%s" % (show(low, fmt), show(value, fmt))
    return show(value, fmt)


def ratio(a, b):
    if a[1] is None or not b[1] or cell(a) != show(a[1], a[2]) or cell(b) != show(b[1], b[2]):
        return "-"
    return "%.2f" % (a[1] / b[1])


def get(d, *keys):
    for k in keys:
        if not isinstance(d, dict) or k not in d or d[k] is None:
            return None
        d = d[k]
    return d


def mb(kb):
    return kb / 1024.0 if kb is not None else None


def memory_rows(f):
    # Own PSS first: the figure to judge by (the kernel's PSS moves with
    # whatever else on the machine maps the same libraries).
    rows = []
    for field, name in (("own", "own PSS"), ("pss", "PSS"), ("uss", "USS")):
        for when in ("steady", "peak", "idle"):
            if field == "uss" and when == "idle":
                continue
            rows.append(("group %s %s, MB" % (name, when), get(f, "memory_mb", "total", field, when), "%.1f"))
    return rows


# What differs between the modes: (label, figure's key) of growth, busy
# CPU, busy frames and item lists, and the rows of the pace.
MODES = {
    "feed": {"growth": ("own PSS growth per 1000 items, MB", "growth_kb_per_1000_items"),
             "busy": ("CPU while feeding, s per 1000 items", "cpu_s_per_1000_items_feeding"),
             "frames": "frames while feeding, per minute",
             "lists": ("item lists served while feeding", "item_lists_while_feeding"),
             "columns": ("/1000 items", "CPU feeding", "s/1000 items"),
             "pace": [("feed steps while feeding", ("pace", "steps"), "%d"),
                      ("median s between steps", ("pace", "median_step_s"), "%.2f")]},
    "collection": {"growth": ("own PSS growth per minute, MB", "growth_kb_per_min"),
                   "busy": ("CPU while reading, s", "cpu_s_reading"),
                   "frames": "frames while reading, per minute",
                   "lists": ("item lists served", "item_lists"),
                   "columns": ("/minute", "CPU reading", "s"),
                   "pace": [("read, s from the start", ("read_window_s",), "%.1f")]},
}


def quota_rows(f):
    return [("CPU quota, % of one core", get(f, "cpu_quota", "percent"), "%g"),
            ("quota periods (100 ms) it ran in", get(f, "cpu_quota", "periods"), "%d"),
            ("of which held back by the quota", get(f, "cpu_quota", "throttled"), "%d"),
            ("held back, s (summed over cores)", get(f, "cpu_quota", "throttled_s"), "%.1f")]


def rows(f, mode, quota=False):
    m = MODES[mode]
    reloads = f.get("memory_reloads_s")
    return memory_rows(f) + [
        (m["growth"][0], mb(get(f, m["growth"][1], "total")), "%.2f"),
        (m["busy"][0], get(f, m["busy"][1], "total"), "%.2f"),
        ("CPU while idle, s per minute", get(f, "cpu_s_per_min_idle", "total"), "%.3f"),
        (m["frames"], get(f, "frames", "feeding_per_min"), "%.1f", get(f, "frames", "feeding_per_min_low")),
        ("frames while idle, per minute", get(f, "frames", "idle_per_min"), "%.1f", get(f, "frames", "idle_per_min_low")),
        ("frames in all", get(f, "frames", "total"), "%d"),
        (m["lists"][0], get(f, m["lists"][1]), "%d"),
    ] + [(label, get(f, *key), fmt) for label, key, fmt in m["pace"]] + [
        ("feed reloads for memory", len(reloads) if reloads is not None else None, "%d"),
    ] + (quota_rows(f) if quota else [])


def by_process(title, f, kinds, mode):
    m = MODES[mode]
    line = "  %-20s %6s %6s %6s %6s %6s %12s %12s %9s"
    print(line % (title, "own", "own", "PSS", "PSS", "USS", "growth kB", m["columns"][1], "CPU idle"))
    print(line % ("", "steady", "peak", "steady", "peak", "steady", m["columns"][0], m["columns"][2], "s/minute"))
    mem = f["memory_mb"]
    growth = f.get(m["growth"][1]) or {}
    busy = f.get(m["busy"][1]) or {}
    idle = f.get("cpu_s_per_min_idle") or {}
    present = [k for k in kinds if k in mem] + sorted(k for k in mem if k not in kinds and k != "total")
    for kind in present + ["total"]:
        print("    %-18s %6s %6s %6s %6s %6s %12s %12s %9s" % (
            kind + (" (left out)" if kind == "tracing" else ""),
            show(get(mem, kind, "own", "steady")), show(get(mem, kind, "own", "peak")),
            show(get(mem, kind, "pss", "steady")), show(get(mem, kind, "pss", "peak")),
            show(get(mem, kind, "uss", "steady")), show(growth.get(kind), "%+d"),
            show(busy.get(kind), "%.2f"), show(idle.get(kind), "%.3f")))


def print_worker_lines(w, mode):
    if mode == "feed":
        print("  stand-in serves the first item list     %.1f ms (plain client, median of 7)"
              % (1000 * w["baseline_first_item_list_s"]))
        if w["first_batch_s"] is not None:
            print("  worker start to first batch             %.2f s = %.0fx the stand-in's time"
                  % (w["first_batch_s"], w["first_batch_ratio"]))
        else:
            print("  worker start to first batch             none")
        if w["first_batch_after_signin_s"] is not None:
            print("  first signed-in request to first batch  %.2f s = %.0fx (signed in after %.2f s)"
                  % (w["first_batch_after_signin_s"], w["first_batch_after_signin_ratio"], w["signed_in_s"]))
        lag = w["batch_lag_ms"]
        if lag:
            print("  item list served to its batch           first %d ms, median %d ms, largest %d ms "
                  "(at %.0f s; %d batches)"
                  % (lag["first"], lag["median"], lag["max"], lag["max_at_s"], lag["batches"]))
        print("  GL libraries mapped by the worker       %s" % (", ".join(w["gl_libraries_in_worker"]) or "none"))
    else:
        print("  collection read                         %s, complete after %s s, work until %s s (%s); "
              "%s items delivered" % (w["read_outcome"] or "no outcome", show(w["read_complete_s"]),
                                      show(w["read_window_s"]), w["read_end_by"] or "-",
                                      show(w["items_delivered"], "%d")))
    stops = w["web_process_stops"]
    print("  web process stops                       %d%s" % (
        sum(stops.values()), " (%s)" % ", ".join("reason=%s: %d" % kv for kv in sorted(stops.items())) if stops else ""))
    print("  memory guard actions, feed recoveries   %d, %d" % (w["guard_actions"], w["recoveries"]))
    reloads = w["memory_reloads_s"]
    print("  feed reloads for memory                 %d%s" % (
        len(reloads), " (at %s s)" % ", ".join("%.0f" % t for t in reloads) if reloads else ""))
    q = w.get("cpu_quota")
    if q:
        print("  processor quota (cgroup v%d)             %g %% of one core: held back in %s of %s periods "
              "of 100 ms, %s s (summed over cores)" % (q["cgroup_version"], q["percent"], show(q.get("throttled"), "%d"),
                                          show(q.get("periods"), "%d"), show(q.get("throttled_s"))))
    m = w.get("meminfo")
    if m:
        model = ("falling by their %s" % ("anonymous and shared-memory pages" if m["count"] == "anon" else "PSS")
                 if m["falling"] else "fixed")
        print("  /proc/meminfo                           %d MB available before the worker, %s; lowest %.0f MB; "
              "seen by %s" % (m["available_mb"], model, m["lowest_available_mb"],
                              ", ".join("%s %s" % kv for kv in sorted(m["seen_by"].items())) or "-"))
    if mode == "feed":
        p = w["player"]
        print("  player: %s items (%s distinct) in %s batches, %s \"next\"; %d item lists (%d items) served while "
              "feeding; worker ended with status %s"
              % (p.get("items"), p.get("distinct_ids"), p.get("batches"), p.get("nexts"),
                 w["item_lists_while_feeding"], w["item_lists_while_feeding"] * w["items_per_list"],
                 w["worker_exit_status"]))
    else:
        print("  worker ended with status %s" % w["worker_exit_status"])
    if w.get("frames") is None:
        print("  frames                                  not counted (this build logs no \"[basic] frames rendered=\")")


def print_run(r):
    w, c, mode = r["worker"], r["chromium"], r["mode"]
    print()
    print("== %s page, %s mode%s ==" % (r["page"], mode, ": the worker against headless Chromium" if c else ""))
    print_worker_lines(w, mode)
    for name, f in (("worker", w), ("Chromium", c)):
        if f and not f["own_pss_measured"]:
            print("  own PSS of %s: not measured in every sample (its page map could not be read); "
                  "the kernel's PSS stands in" % name)
    quota = bool(w.get("cpu_quota") or (c and c.get("cpu_quota")))
    print("  own PSS: as if nothing outside the group mapped its files; judge by it, not by the kernel's PSS")
    if c:
        print("  %-38s %13s %13s %7s" % ("", "worker", "Chromium", "ratio"))
        for a, b in zip(rows(w, mode, quota), rows(c, mode, quota)):
            print("  %-38s %13s %13s %7s" % (a[0], cell(a), cell(b), ratio(a, b)))
    else:
        for a in rows(w, mode, quota):
            print("  %-38s %13s" % (a[0], cell(a)))
    by_process("worker by process", w, WORKER_KINDS, mode)
    if c:
        by_process("Chromium by process", c, CHROMIUM_KINDS, mode)
        if mode == "feed":
            extra = ", signed in %s, %s the worker's count" % (
                "yes" if c["signed_in"] else "NO", "reached" if c["caught_up"] else "did NOT reach")
        else:
            extra = ", %d scroll steps" % c["steps"]
        print("  Chromium%s, %d image/media/font requests refused" % (extra, c["blocked_requests"]))
