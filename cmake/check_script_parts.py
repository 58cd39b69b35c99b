#!/usr/bin/env python3
"""Checks that the parts of a page script say what they need.

    check_script_parts.py SCRIPT.js...

A script's include lines splice its parts into one scope (see
ScriptParts.cmake), so a part can use any name the script or another part
declares there. Each part therefore starts with a header:

    // provides: name, other
    // expects: name, other

`provides` lists every variable and function the part declares at its top
level, and nothing else; `expects` lists every name of the shared scope
that the part uses without declaring it (none: leave the line out). Either
line may be repeated for a long list. For each script this fails, naming
the part and the name, when

- a part has no `provides` line, or a header line comes after its code;
- a part provides a name it does not declare, or declares one it does not
  list;
- two parts provide the same name, or a part provides a name the script
  declares too (the later declaration would silently win);
- an expected name is declared neither by the script nor by one of its
  parts, or is a variable declared only after the part: a variable must
  come from the script or a part included before it, while a function may
  come from anywhere in the scope because JavaScript hoists it;
- a part uses a name of the shared scope that it does not expect, or
  expects one it never uses.

It reads the text with a small tokenizer (comments, strings and regular
expression literals skipped, braces counted), which is enough for the
plain style of the page scripts: no template literals, arrow functions or
destructuring.
"""
import os
import re
import sys

INCLUDE = re.compile(r"^[ \t]*// @include +(\S+)[ \t]*$")
HEADER = re.compile(r"^[ \t]*// (provides|expects):(.*)$")
NAME = re.compile(r"^[A-Za-z_$][\w$]*$")
IDENT = re.compile(r"[A-Za-z_$][\w$]*")
NUMBER = re.compile(r"\d[\w.]*|\.\d[\w]*")
DECLARE = {"var", "let", "const"}
# After these a slash begins a regular expression, not a division.
REGEX_AFTER_WORD = {"return", "typeof", "case", "in", "of", "new", "delete", "void", "throw",
                    "instanceof", "else", "do", "yield", "await"}
STATEMENT_START = {None, ";", "{", "}"}


class Token:
    __slots__ = ("kind", "text", "at", "block")

    def __init__(self, kind, text, at, block):
        self.kind, self.text, self.at, self.block = kind, text, at, block


def skip_quoted(text, i, quote):
    i += 1
    while i < len(text) and text[i] != quote:
        i += 2 if text[i] == "\\" else 1
    return i + 1


def skip_regex(text, i):
    i += 1
    in_class = False
    while i < len(text) and text[i] != "\n":
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == "[":
            in_class = True
        elif c == "]":
            in_class = False
        elif c == "/" and not in_class:
            i += 1
            while i < len(text) and (text[i].isalnum() or text[i] == "_"):
                i += 1
            return i
        i += 1
    return i


def tokenize(text):
    """Names, literals and punctuation, each with the block it lies in:
    every opening brace starts a block with a number of its own (0 is the
    whole text) and lies in it; a closing brace lies in the block around."""
    tokens = []
    stack = [0]
    blocks = 0
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c in "'\"`":
            end = skip_quoted(text, i, c)
            tokens.append(Token("string", text[i:end], i, stack[-1]))
            i = end
        elif c == "/":
            last = tokens[-1] if tokens else None
            if last is None or (last.kind == "punct" and last.text not in ")]}") or (
                    last.kind == "name" and last.text in REGEX_AFTER_WORD):
                end = skip_regex(text, i)
                tokens.append(Token("regex", text[i:end], i, stack[-1]))
                i = end
            else:
                tokens.append(Token("punct", c, i, stack[-1]))
                i += 1
        elif IDENT.match(text, i):
            m = IDENT.match(text, i)
            tokens.append(Token("name", m.group(0), i, stack[-1]))
            i = m.end()
        elif NUMBER.match(text, i):
            m = NUMBER.match(text, i)
            tokens.append(Token("number", m.group(0), i, stack[-1]))
            i = m.end()
        else:
            if c == "{":
                blocks += 1
                stack.append(blocks)
            elif c == "}" and len(stack) > 1:
                stack.pop()
            tokens.append(Token("punct", c, i, stack[-1]))
            i += 1
    return tokens


def block_at(tokens, at):
    """The block that text at this offset lies in."""
    block = 0
    for t in tokens:
        if t.at >= at:
            break
        block = t.block
    return block


def previous_text(tokens, k):
    return tokens[k - 1].text if k > 0 else None


def declarations(tokens):
    """(name, kind, token index) of every declaration: "var" for var, let
    and const, "function" for a function declaration, "local" for a named
    function expression, a parameter or a caught exception."""
    found = []
    for k, t in enumerate(tokens):
        if t.kind != "name":
            continue
        if t.text in DECLARE:
            depth = 0
            j = k + 1
            expect_name = True
            while j < len(tokens):
                u = tokens[j]
                if u.text in "([{":
                    depth += 1
                elif u.text in ")]}":
                    if depth == 0:
                        break
                    depth -= 1
                elif depth == 0 and u.text == ";":
                    break
                elif depth == 0 and u.text == ",":
                    expect_name = True
                    j += 1
                    continue
                if expect_name and u.kind == "name":
                    found.append((u.text, "var", j))
                expect_name = False
                j += 1
        elif t.text == "function":
            j = k + 1
            if j < len(tokens) and tokens[j].kind == "name":
                before = previous_text(tokens, k)
                if before == "async":
                    before = previous_text(tokens, k - 1)
                found.append((tokens[j].text, "function" if before in STATEMENT_START else "local", j))
                j += 1
            found.extend(parameters(tokens, j))
        elif t.text == "catch":
            found.extend(parameters(tokens, k + 1))
    return found


def parameters(tokens, j):
    found = []
    if j < len(tokens) and tokens[j].text == "(":
        j += 1
        while j < len(tokens) and tokens[j].text != ")":
            if tokens[j].kind == "name":
                found.append((tokens[j].text, "local", j))
            j += 1
    return found


def uses(tokens, declared_at):
    """Token indexes of names read or written: not a property after a dot,
    not a key of an object literal and not a declaration's own name."""
    found = []
    for k, t in enumerate(tokens):
        if t.kind != "name" or k in declared_at:
            continue
        before = previous_text(tokens, k)
        after = tokens[k + 1].text if k + 1 < len(tokens) else None
        if before == "." or (before in ("{", ",") and after == ":"):
            continue
        found.append(k)
    return found


class Part:
    def __init__(self, label, path, text):
        self.label, self.path, self.text = label, path, text
        self.provides, self.expects = [], []
        self.start = self.end = 0


def read_header(part, errors):
    in_header = True
    for number, line in enumerate(part.text.split("\n"), 1):
        stripped = line.strip()
        m = HEADER.match(line)
        if m:
            if not in_header:
                errors.append(f"{part.path}:{number}: the `// {m.group(1)}:` line belongs in the "
                              "part's header, before its first line of code")
                continue
            names = [name.strip() for name in m.group(2).split(",")]
            for name in names:
                if not NAME.match(name):
                    errors.append(f"{part.path}:{number}: `{name}` in `// {m.group(1)}:` is not a "
                                  "name; list names separated by commas")
                elif m.group(1) == "provides":
                    part.provides.append(name)
                else:
                    part.expects.append(name)
        elif stripped and not stripped.startswith("//"):
            in_header = False
    if not part.provides:
        errors.append(f"{part.path}: a part starts with a header of what it provides and expects "
                      "(`// provides: a, b` and `// expects: c, d`); this one has no "
                      "`// provides:` line")


def check(script_path):
    """The errors of one script, as lines of text."""
    errors = []
    with open(script_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    directory = os.path.dirname(script_path)
    pieces = []
    parts = []
    for line in lines:
        m = INCLUDE.match(line)
        if not m:
            pieces.append(line + "\n")
            continue
        path = os.path.normpath(os.path.join(directory, m.group(1)))
        try:
            with open(path, encoding="utf-8") as f:
                part = Part(m.group(1), path, f.read())
        except OSError as e:
            return [f"{script_path}: cannot read the included part {m.group(1)}: {e.strerror}"]
        parts.append(part)
        pieces.append(part)
    if not parts:
        return []

    joined = ""
    for piece in pieces:
        if isinstance(piece, Part):
            piece.start = len(joined)
            joined += piece.text if piece.text.endswith("\n") else piece.text + "\n"
            piece.end = len(joined)
        else:
            joined += piece
    for part in parts:
        read_header(part, errors)
    if errors:
        return errors

    tokens = tokenize(joined)

    def owner(k):
        at = tokens[k].at
        for part in parts:
            if part.start <= at < part.end:
                return part
        return None

    # The shared scope is the block the include lines stand in; a part
    # closes every brace it opens.
    scopes = set()
    for part in parts:
        depth = 0
        for t in tokens:
            if part.start <= t.at < part.end and t.text in "{}":
                depth += 1 if t.text == "{" else -1
                if depth < 0:
                    break
        if depth != 0:
            errors.append(f"{part.path}: its braces do not pair up; a part is a whole run of "
                          "declarations and statements")
        scopes.add(block_at(tokens, part.start))
    if errors:
        return errors
    if len(scopes) > 1:
        return [f"{script_path}: its include lines stand in different blocks; they must all be "
                "in the one scope the parts share"]
    scope = scopes.pop()

    declared = declarations(tokens)
    declared_at = {k for _, _, k in declared}
    # name -> (declaring part or None for the script, kind, offset)
    shared = {}
    script_label = os.path.basename(script_path)

    def label(who):
        return who.label if who else script_label

    for name, kind, k in declared:
        if kind == "local" or tokens[k].block != scope:
            continue
        who = owner(k)
        if who and name not in who.provides:
            errors.append(f"{who.path}: declares `{name}` at its top level but does not list it "
                          "under `// provides:`")
        if name in shared and shared[name][0] is not who:
            first = shared[name][0]
            if first and who:
                errors.append(f"{script_path}: `{name}` is provided by both {first.label} and "
                              f"{who.label}")
            else:
                errors.append(f"{script_path}: `{name}` is provided by {label(first or who)} and "
                              "declared again by the script itself")
            continue
        shared.setdefault(name, (who, kind, tokens[k].at))

    for part in parts:
        own = set()
        top = set()
        for name, kind, k in declared:
            if part.start <= tokens[k].at < part.end:
                own.add(name)
                if kind != "local" and tokens[k].block == scope:
                    top.add(name)
        for name in part.provides:
            if name not in top:
                errors.append(f"{part.path}: provides `{name}` but declares no variable or "
                              "function of that name at its top level")
        used = {tokens[k].text for k in uses(tokens, declared_at)
                if part.start <= tokens[k].at < part.end}
        for name in part.expects:
            if name not in used:
                errors.append(f"{part.path}: expects `{name}` but never uses it")
            if name not in shared:
                errors.append(f"{part.path} (in {script_label}): expects `{name}`, which neither "
                              "the script nor any part it includes declares")
                continue
            who, kind, at = shared[name]
            if kind == "var" and at >= part.start:
                errors.append(f"{part.path} (in {script_label}): expects the variable `{name}`, "
                              f"but {label(who)} declares it only after this part; a variable must come "
                              "from the script before the include line or from a part included "
                              "before this one")
        for name in sorted(used - own - set(part.expects)):
            if name in shared and shared[name][0] is not part:
                errors.append(f"{part.path} (in {script_label}): uses `{name}` from "
                              f"{label(shared[name][0])} but does not list it under `// expects:`")
    return errors


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) >= 2 else 2
    errors = []
    for path in argv[1:]:
        errors.extend(check(path))
    for error in dict.fromkeys(errors):
        print(f"error: {error}", file=sys.stderr)
    if errors:
        print("The header format is described in cmake/ScriptParts.cmake.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
