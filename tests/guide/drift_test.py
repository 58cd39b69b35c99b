#!/usr/bin/env python3
"""The player's guide cannot drift from the programs.

It compares tables of docs/player-guide.md with the programs' sources:

- the files tables ("The session directory" and "Outside the session
  directory"): every file name a program builds a path from, reads, writes
  or deletes, must be listed, and every listed name must be one the
  programs use;
- the environment table: every variable a program reads (or sets for its
  web process when the player has not), and nothing else;
- the log lines table: every line listed is one a program prints (its
  format, with the guide's %s, %d and %u for any conversion);
- the usable-item table: the members whose truth makes an item usable, or
  not, are those the page scripts test, and a collection item's id is the
  collector's;
- the environment table's defaults and "read by" column, and the exit
  statuses table, against the programs' --help, which is built from the
  settings table and the programs' exit-status tables (help_test checks
  that it says what those tables say).

The programs' side comes from their sources, not from a run: a run shows
only the files of the modes it went through (capture, select mode, a
failed hand-over are rare), while the sources hold every name. The scan
follows each name to where a file is used: the first argument of the
key-file functions, the name argument of write_private_file and
g_build_filename, and of any function that passes one of its parameters
on to them; a name formatted with snprintf or taken from a table or a
list in the same function is followed too. A name it cannot follow fails
the test, so that a new way of naming files is looked at, not missed.

The --help texts are taken from the built programs rather than read from
the C++ tables: the tables name their values through constants (the
service's default host, the exit statuses) and are composed per program,
which only the compiler follows reliably.

    drift_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys

PROGRAM_DIRS = ["webcore", "login", "worker", "deviceui"]

# Functions that take a file name, and which argument it is.
FILE_SINKS = {"write_key_file": 0, "delete_key_file": 0, "read_key_file": 0,
              "write_private_file": 1, "g_build_filename": 1}
# Functions that take an environment variable's name.
ENV_SINKS = {"getenv": 0, "g_getenv": 0, "setenv": 0, "env_switch": 0, "env_is_set": 0}


def literal_end(text, i):
    """Just past the string or character literal that begins at i."""
    j = i + 1
    while j < len(text) and text[j] != text[i]:
        j += 2 if text[j] == "\\" else 1
    return j + 1


def closing(text, i, opening, close):
    """Just past the bracket that closes the one open before i."""
    depth = 1
    while i < len(text) and depth:
        if text[i] in "\"'":
            i = literal_end(text, i)
            continue
        depth += (text[i] == opening) - (text[i] == close)
        i += 1
    return i


def strip_comments(text):
    """The text without comments; string and character literals kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif text[i] in "\"'":
            j = literal_end(text, i)
            out.append(text[i:j])
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def functions(text):
    """(name, parameter names, body) of each function defined at the top
    level (namespaces looked through)."""
    found = []
    namespaces = 0  # namespace braces open
    i, n, head_start = 0, len(text), 0
    while i < n:
        c = text[i]
        if c in "\"'":
            i = literal_end(text, i)
            continue
        if c == "{":
            head = text[head_start:i]
            if re.search(r"\bnamespace\b[\w\s]*$", head) or re.search(r'extern\s+"C"\s*$', head):
                namespaces += 1
                head_start = i + 1
                i += 1
                continue
            j = closing(text, i + 1, "{", "}")  # a block at namespace level
            m = re.search(r"([A-Za-z_]\w*)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)\s*(?:const\s*)?$",
                          head.strip())
            if m:
                params = []
                for p in split_args(m.group(2)):
                    pm = re.search(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$", p.strip())
                    params.append(pm.group(1) if pm else "")
                found.append((m.group(1), params, text[i + 1:j - 1]))
            i = head_start = j
            continue
        if c == "}" and namespaces:
            namespaces -= 1
            head_start = i + 1
        elif c == ";":
            head_start = i + 1
        i += 1
    return found


def split_args(text):
    """Top-level comma-separated pieces of an argument list."""
    args, depth, cur, i = [], 0, [], 0
    while i < len(text):
        c = text[i]
        if c in "\"'":
            j = literal_end(text, i)
            cur.append(text[i:j])
            i = j
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        if c == "," and depth == 0:
            args.append("".join(cur))
            cur = []
        else:
            cur.append(c)
        i += 1
    if "".join(cur).strip():
        args.append("".join(cur))
    return args


def calls(body, name):
    """The argument lists of every call of `name` in body."""
    out = []
    for m in re.finditer(r"(?<![\w.>])" + re.escape(name) + r"\s*\(", body):
        j = closing(body, m.end(), "(", ")")
        out.append(split_args(body[m.end():j - 1]))
    return out


LITERAL = re.compile(r'^"((?:[^"\\]|\\.)*)"$')


def resolve(expr, body, params, text=""):
    """What an argument names: ("names", [...]), ("param", index) or
    ("unknown", expr). text is the whole file, where a table looped over
    may be defined outside the function."""
    expr = expr.strip()
    m = LITERAL.match(expr)
    if m:
        return "names", [m.group(1)]
    if re.fullmatch(r"[A-Za-z_]\w*", expr):
        if expr in params:
            return "param", params.index(expr)
        # snprintf(name, sizeof name, "batch-%u.json", ...)
        fm = re.findall(r"snprintf\s*\(\s*" + expr + r'\s*,[^,]*,\s*"((?:[^"\\]|\\.)*)"', body)
        if fm:
            return "names", fm
        # for (const char *name : {"a", "b"})
        lm = re.search(r"for\s*\([^:;]*\b" + expr + r"\s*:\s*\{([^}]*)\}\s*\)", body)
        if lm:
            return "names", re.findall(r'"((?:[^"\\]|\\.)*)"', lm.group(1))
        # names read off a directory listing are not new names
        if re.search(r"\b" + expr + r"\s*=\s*g_dir_read_name\s*\(", body):
            return "names", []
    # f.name or f[0], f a loop variable over a table of {"name", ...} rows,
    # defined in the function or else in the file
    tm = re.fullmatch(r"([A-Za-z_]\w*)(?:\.\w+|\[0\])", expr)
    if tm:
        lm = re.search(r"for\s*\([^:;]*\b" + tm.group(1) + r"\s*:\s*([A-Za-z_]\w*)\s*\)", body)
        if lm:
            pattern = r"\b" + lm.group(1) + r"\b[^=;]*=\s*\{(.*?)\};"
            table = re.search(pattern, body, re.S) or re.search(pattern, text, re.S)
            if table:
                return "names", re.findall(r'\{\s*"((?:[^"\\]|\\.)*)"', table.group(1))
    return "unknown", expr


def scan(root, sinks):
    """Every name the sources pass to the sinks, and what could not be
    followed."""
    defs = []
    for d in PROGRAM_DIRS:
        for base, _, files in os.walk(os.path.join(root, d)):
            for f in sorted(files):
                if f.endswith((".cpp", ".h", ".c")):
                    path = os.path.join(base, f)
                    with open(path, encoding="utf-8") as fh:
                        text = strip_comments(fh.read())
                    for name, params, body in functions(text):
                        defs.append((os.path.relpath(path, root), name, params, body, text))
    sinks = dict(sinks)
    names, unknown = set(), set()
    changed = True
    while changed:  # until no new wrapper turns up
        changed = False
        names, unknown = set(), set()
        for path, fname, params, body, text in defs:
            for sink, index in list(sinks.items()):
                for args in calls(body, sink):
                    if index >= len(args):
                        continue
                    kind, value = resolve(args[index], body, params, text)
                    if kind == "names":
                        names.update(value)
                    elif kind == "param":
                        if sinks.get(fname) != value:
                            sinks[fname] = value
                            changed = True
                    else:
                        unknown.add("%s: %s(...) in %s(): %s" % (path, sink, fname, value))
    return names, unknown


def normalise(name):
    """batch-%u.json and batch-N.json alike; a directory without its slash."""
    return re.sub(r"%l?[ud]", "N", name).rstrip("/")


def guide_table(text, heading):
    """The backquoted names in the first column of the first table under
    the heading."""
    at = re.search(r"^#+ " + re.escape(heading) + r"\s*$", text, re.M)
    if not at:
        sys.exit("the guide has no section \"%s\"" % heading)
    names, in_table = set(), False
    for line in text[at.end():].splitlines():
        if line.startswith("|"):
            in_table = True
            first = line.split("|")[1]
            if re.fullmatch(r"\s*-+\s*", first):
                continue
            names.update(re.findall(r"`([^`]+)`", first))
        elif in_table:
            break
    if not names:
        sys.exit("the section \"%s\" of the guide has no table with names" % heading)
    return names


def compare(what, guide, programs):
    failures = []
    for name in sorted(programs - guide):
        failures.append("%s: the programs use %s, which the guide does not list" % (what, name))
    for name in sorted(guide - programs):
        failures.append("%s: the guide lists %s, which no program uses" % (what, name))
    return failures


def string_literals(root):
    """Every string in the programs' sources, adjacent literals joined, with
    its escapes as written."""
    found = []
    for d in PROGRAM_DIRS:
        for base, _, files in os.walk(os.path.join(root, d)):
            for f in sorted(files):
                if not f.endswith((".cpp", ".h", ".c")):
                    continue
                with open(os.path.join(base, f), encoding="utf-8") as fh:
                    text = strip_comments(fh.read())
                for m in re.finditer(r'"(?:[^"\\\n]|\\.)*"(?:\s*"(?:[^"\\\n]|\\.)*")*', text):
                    parts = re.findall(r'"((?:[^"\\\n]|\\.)*)"', m.group(0))
                    found.append("".join(parts))
    return found


def conversions_as_one(text):
    """A format with each conversion (%s, %zu, %ld, ...) as %."""
    return re.sub(r"%[-0-9.]*(?:hh|h|ll|l|z|j|t)?[diouxXsc]", "%", text)


def guide_log_lines(text):
    """The lines of the log lines table: each backquoted entry of its first
    column, as a pattern ("..." stands for the rest of the line before it)."""
    at = re.search(r"^## Log lines\s*$", text, re.M)
    if not at:
        sys.exit("the guide has no section \"Log lines\"")
    lines = []
    for line in text[at.end():].splitlines():
        if line.startswith("|"):
            first = line.split("|")[1]
            if re.fullmatch(r"\s*-+\s*", first) or first.strip() == "line":
                continue
            lines += re.findall(r"`([^`]+)`", first)
        elif lines:
            break
    return lines


def check_log_lines(root, guide):
    """The guide's log lines that no format string of the programs prints."""
    formats = [conversions_as_one(s).replace("\\n", "\n").replace('\\"', '"')
               for s in string_literals(root)]
    failures = []
    last = ""
    for entry in guide_log_lines(guide):
        if entry.startswith("PROGRAM:"):
            continue  # the start failures: a table of their own
        if entry.startswith("... "):
            entry = last.split(" ")[0] + " " + entry  # the same line with another part
        else:
            last = entry
        pieces = [re.escape(p) for p in conversions_as_one(entry).split("...")]
        pattern = re.compile("^" + ".*".join(pieces).replace("%", "%") + "\n?$")
        if not any(pattern.match(f) for f in formats):
            failures.append("log lines: the guide lists \"%s\", which no program prints" % entry)
    return failures


def js_members(text, function):
    """What a page-script function tests: the members it needs true, and
    those it needs false (written x.NAME and !x.NAME)."""
    m = re.search(r"function " + function + r"\(x\)\s*\{(.*?)\n\s*\}", text, re.S)
    if not m:
        sys.exit("no function %s in the page scripts" % function)
    body = m.group(1)
    false = set(re.findall(r"!x\.(\w+)", body))
    true = set(re.findall(r"(?<![!\w.])x\.(\w+)", body)) - false
    return true, false


def guide_usable(text):
    """The usable-item table: the members a feed item needs true and false,
    and what it says of a collection item's id."""
    at = re.search(r"^#+ Usable items\s*$", text, re.M)
    if not at:
        sys.exit("the guide has no section \"Usable items\"")
    true, false, collection_id = set(), set(), ""
    for line in text[at.end():].splitlines():
        if not line.startswith("|"):
            if true or false:
                break
            continue
        cells = [c.strip() for c in line.split("|")[1:-1]]
        if len(cells) < 3 or re.fullmatch(r"-+", cells[0]):
            continue
        names = set(re.findall(r"`([^`]+)`", cells[0]))
        if cells[1].startswith("true"):
            true |= names
        elif cells[1].startswith("false"):
            false |= names
        if "id" in names:
            collection_id = cells[2]
    return true, false, collection_id


def check_usable(root, guide):
    failures = []
    with open(os.path.join(root, "webcore", "scripts", "feed", "usable_item.js")) as f:
        script_true, script_false = js_members(f.read(), "usableFeedItem")
    true, false, collection_id = guide_usable(guide)
    if (true, false) != (script_true, script_false):
        failures.append("usable items: the guide needs %s true and %s false; the feed hook "
                        "tests %s true and %s false" % (sorted(true), sorted(false),
                                                        sorted(script_true), sorted(script_false)))
    with open(os.path.join(root, "webcore", "scripts", "collector", "limits.js")) as f:
        ids = re.search(r"var ID = /\^\[0-9\]\{(\d+),(\d+)\}\$/", f.read())
    words = "a string of %s to %s digits" % ids.groups() if ids else "(no ID rule found)"
    if words not in collection_id:
        failures.append("usable items: a collection item's id is %s in the collector; the "
                        "guide says: %s" % (words, collection_id))
    with open(os.path.join(root, "webcore", "scripts", "collector.js")) as f:
        _, collector_false = js_members(f.read(), "usableItem")
    if not collector_false <= false:
        failures.append("usable items: the collector also needs %s false"
                        % sorted(collector_false - false))
    return failures


# The programs whose --help the guide's tables must follow, and the words
# the guide's "read by" and "program" columns use for them.
HELP_PROGRAMS = {"collection-worker": ("bin/collection-worker", "worker"),
                 "basic-login": ("bin/basic-login", "basic-login")}


def help_sections(build):
    """{program: (settings, statuses)} from each program's --help: settings
    as {variable: default or None}, statuses as a set of numbers."""
    found = {}
    for program, (path, _) in HELP_PROGRAMS.items():
        out = subprocess.run([os.path.join(build, path), "--help"], stdout=subprocess.PIPE,
                             check=True, universal_newlines=True).stdout
        rows = {}
        for heading in ("Settings (environment):", "Exit status:"):
            section = out[out.index(heading + "\n"):].split("\n\n")[0]
            joined = []
            for line in section.splitlines()[1:]:
                m = re.match(r"  (\S+) +(.*)", line)
                if m:
                    joined.append([m.group(1), m.group(2)])
                elif line.startswith(" ") and joined:
                    joined[-1][1] += " " + line.strip()
            rows[heading] = joined
        settings = {}
        for name, text in rows["Settings (environment):"]:
            d = re.search(r"\(default: (.*)\)$", text)
            settings[name] = d.group(1) if d else None
        statuses = {int(s) for s, _ in rows["Exit status:"]}
        found[program] = (settings, statuses)
    return found


def guide_rows(text, heading):
    """The cells of each row of the first table under the heading, without
    its heading row."""
    at = re.search(r"^#+ " + re.escape(heading) + r"\s*$", text, re.M)
    if not at:
        sys.exit("the guide has no section \"%s\"" % heading)
    rows = []
    for line in text[at.end():].splitlines():
        if line.startswith("|"):
            cells = [c.strip() for c in line.split("|")[1:-1]]
            if not re.fullmatch(r"-+", cells[0]):
                rows.append(cells)
        elif rows:
            break
    return rows[1:]


def read_by(cell, word):
    return cell == "both" or word in re.findall(r"[\w-]+", cell.replace("`", ""))


def check_help(build, guide):
    """The environment table's programs and defaults, and the exit statuses
    of each program, as their --help says them."""
    failures = []
    helps = help_sections(build)
    env = {}
    for cells in guide_rows(guide, "Environment"):
        names = re.findall(r"`([^`]+)`", cells[0])
        if names:
            env[names[0]] = cells
    listed = set()
    for program, (settings, _) in helps.items():
        word = HELP_PROGRAMS[program][1]
        listed |= set(settings)
        for name, default in settings.items():
            cells = env.get(name)
            if not cells:
                failures.append("environment: %s --help lists %s, which the guide does not"
                                % (program, name))
                continue
            if not read_by(cells[3], word):
                failures.append("environment: %s --help lists %s; the guide says it is read "
                                "by %s" % (program, name, cells[3]))
            if default is not None and cells[1].replace("`", "") != default:
                failures.append("environment: %s --help says %s defaults to %s; the guide "
                                "says %s" % (program, name, default, cells[1]))
        # The program's own settings: the engine's variables are not its
        # settings, and test runs' are not listed.
        for name, cells in env.items():
            if (re.match(r"(ZV_|XDG_)", name) and not name.startswith("ZV_TEST_")
                    and read_by(cells[3], word) and name not in settings):
                failures.append("environment: the guide says %s reads %s; its --help does "
                                "not list it" % (program, name))
    for program, (_, statuses) in helps.items():
        guide_statuses = set()
        for cells in guide_rows(guide, "Exit statuses"):
            if re.fullmatch(r"[0-9, ]+", cells[0]) and read_by(cells[1], program):
                guide_statuses |= {int(s) for s in re.findall(r"[0-9]+", cells[0])}
        for s in sorted(statuses - guide_statuses):
            failures.append("exit statuses: %s --help lists %d, which the guide does not give "
                            "for it" % (program, s))
        for s in sorted(guide_statuses - statuses):
            failures.append("exit statuses: the guide gives %d for %s, which its --help does "
                            "not list" % (s, program))
    return failures


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: drift_test.py SOURCE_DIR BUILD_DIR")
    root, build = sys.argv[1], sys.argv[2]
    with open(os.path.join(root, "docs", "player-guide.md"), encoding="utf-8") as f:
        guide = f.read()
    failures = []

    file_names, file_unknown = scan(root, FILE_SINKS)
    failures += ["files: cannot tell which file this names: " + u for u in sorted(file_unknown)]
    listed = {normalise(n) for n in guide_table(guide, "The session directory")
              | guide_table(guide, "Outside the session directory")}
    failures += compare("files", listed, {normalise(n) for n in file_names})

    env_names, env_unknown = scan(root, ENV_SINKS)
    failures += ["environment: cannot tell which variable this reads: " + u
                 for u in sorted(env_unknown)]
    failures += compare("environment", guide_table(guide, "Environment"), env_names)
    failures += check_log_lines(root, guide)
    failures += check_usable(root, guide)
    failures += check_help(build, guide)

    for f in failures:
        print(f)
    if failures:
        print("docs/player-guide.md and the programs differ: change the guide's tables "
              "(or the programs) until they agree")
        return 1
    print("the guide lists the %d file names and %d variables the programs use, its log "
          "lines are theirs, its usable items the page scripts', and its defaults and exit "
          "statuses the programs' --help"
          % (len(file_names), len(env_names)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
