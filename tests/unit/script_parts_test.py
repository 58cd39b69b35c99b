#!/usr/bin/env python3
"""The check of page-script parts (cmake/check_script_parts.py): small
scripts whose parts break one rule each must fail with a message naming the
part and the name, and the programs' own scripts must pass.

    script_parts_test.py SOURCE_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else ".")
CHECK = os.path.join(SOURCE_DIR, "cmake", "check_script_parts.py")

LIMITS = "  // provides: LIMIT\n  var LIMIT = 3;\n"
DOUBLE = "  // provides: double\n  // expects: LIMIT\n  function double() {\n    return 2 * LIMIT;\n  }\n"


def script(*includes, body=""):
    lines = "".join(f"  // @include {name}\n" for name in includes)
    return f"(function () {{\n{body}{lines}  return 0;\n}})();\n"


# name: (parts, the script, fragments every one of which the errors hold)
FAILING = {
    "expected name declared nowhere": (
        {"double.js": DOUBLE}, script("double.js"),
        ["double.js (in main.js): expects `LIMIT`, which neither the script nor any part"]),
    "expected variable declared after the part": (
        {"double.js": DOUBLE, "limits.js": LIMITS}, script("double.js", "limits.js"),
        ["double.js (in main.js): expects the variable `LIMIT`, but limits.js declares it only "
         "after this part"]),
    "expected variable declared by the script after the part": (
        {"double.js": DOUBLE},
        "(function () {\n  // @include double.js\n  var LIMIT = 2;\n  return double();\n})();\n",
        ["double.js (in main.js): expects the variable `LIMIT`, but main.js declares it only "
         "after this part"]),
    "two parts provide one name": (
        {"limits.js": LIMITS, "more_limits.js": "  // provides: LIMIT\n  var LIMIT = 4;\n"},
        script("limits.js", "more_limits.js"),
        ["main.js: `LIMIT` is provided by both limits.js and more_limits.js"]),
    "a part provides what the script declares": (
        {"limits.js": LIMITS}, script("limits.js", body="  var LIMIT = 5;\n"),
        ["main.js: `LIMIT` is provided by limits.js and declared again by the script itself"]),
    "header and declarations disagree": (
        {"helper.js": "  // provides: helper\n  function helpr() {}\n"}, script("helper.js"),
        ["helper.js: provides `helper` but declares no variable or function of that name",
         "helper.js: declares `helpr` at its top level but does not list it under "
         "`// provides:`"]),
    "a shared name used without expecting it": (
        {"limits.js": LIMITS,
         "triple.js": "  // provides: triple\n  function triple() {\n    return 3 * LIMIT;\n  }\n"},
        script("limits.js", "triple.js"),
        ["triple.js (in main.js): uses `LIMIT` from limits.js but does not list it under "
         "`// expects:`"]),
    "an expected name never used": (
        {"limits.js": LIMITS, "idle.js": "  // provides: idle\n  // expects: LIMIT\n  function idle() {}\n"},
        script("limits.js", "idle.js"),
        ["idle.js: expects `LIMIT` but never uses it"]),
    "no header": (
        {"bare.js": "  var bare = 1;\n"}, script("bare.js"),
        ["bare.js: a part starts with a header", "this one has no `// provides:` line"]),
    "header after the code": (
        {"late.js": "  var late = 1;\n  // provides: late\n"}, script("late.js"),
        ["late.js:2: the `// provides:` line belongs in the part's header"]),
}
# Functions are hoisted: a part may call one that a later part or the
# script declares further down. A local of the same name, a property and an
# object key are not uses of the shared name.
PASSING = (
    {"first.js": "  // provides: first\n  // expects: second, helper\n"
                 "  function first() {\n    return second() + helper();\n  }\n",
     "second.js": "  // provides: second\n  function second(first) {\n"
                  "    var o = { first: first };\n    return o.first;\n  }\n"},
    "(function () {\n  // @include first.js\n  // @include second.js\n"
    "  function helper() {\n    return 1;\n  }\n  return first();\n})();\n")


def run_check(paths):
    return subprocess.run([sys.executable, CHECK] + paths, capture_output=True, text=True)


def write(directory, parts, main):
    for name, text in parts.items():
        with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
            f.write(text)
    path = os.path.join(directory, "main.js")
    with open(path, "w", encoding="utf-8") as f:
        f.write(main)
    return path


class ScriptPartsTest(unittest.TestCase):
    def test_each_broken_rule_fails_naming_the_part_and_the_name(self):
        for case, (parts, main, fragments) in FAILING.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as directory:
                result = run_check([write(directory, parts, main)])
                self.assertEqual(result.returncode, 1, result.stderr)
                for fragment in fragments:
                    self.assertIn(fragment, result.stderr)

    def test_hoisted_functions_locals_and_keys_pass(self):
        with tempfile.TemporaryDirectory() as directory:
            result = run_check([write(directory, *PASSING)])
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_programs_scripts_pass(self):
        scripts = sorted(glob.glob(os.path.join(SOURCE_DIR, "webcore", "scripts", "*.js"))
                         + glob.glob(os.path.join(SOURCE_DIR, "login", "scripts", "*.js")))
        self.assertGreaterEqual(len(scripts), 10)
        result = run_check(scripts)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
