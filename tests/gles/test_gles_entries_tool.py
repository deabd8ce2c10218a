#!/usr/bin/env python3
"""The entry generator refuses broken lists: an entry without a prototype,
names out of strcmp order, class counts other than the fixed four, bodies
shared with two signatures, a body marked as not written and an export list
that does not match.

usage: test_gles_entries_tool.py <source dir> <header>...
"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
HEADERS = sys.argv[2:]
TOOL = os.path.join(SOURCE, "tools", "gles_entries.py")
ENTRIES = os.path.join(SOURCE, "tools", "gles_entries.txt")
EXPORTS = os.path.join(SOURCE, "lib", "exports", "gles.txt")


def lines(path):
    with open(path) as f:
        return f.read().split("\n")


def entry_index(text, name):
    for i, line in enumerate(text):
        if line.split()[:1] == [name]:
            return i
    raise AssertionError(name)


class Generator(unittest.TestCase):
    def run_tool(self, entries, exports=None):
        with tempfile.TemporaryDirectory() as tmp:
            e = os.path.join(tmp, "entries.txt")
            x = os.path.join(tmp, "exports.txt")
            with open(e, "w") as f:
                f.write("\n".join(entries))
            with open(x, "w") as f:
                f.write("\n".join(exports if exports is not None else lines(EXPORTS)))
            r = subprocess.run([sys.executable, TOOL, e, x, os.path.join(tmp, "out")] + HEADERS,
                               capture_output=True, text=True)
            made = os.path.exists(os.path.join(tmp, "out", "gles", "api", "vexa_gles_entries.cpp"))
            return r.returncode, r.stderr, made

    def test_the_shipped_list_generates(self):
        code, err, made = self.run_tool(lines(ENTRIES))
        self.assertEqual(code, 0, err)
        self.assertTrue(made)

    def test_refusals(self):
        base = lines(ENTRIES)
        cases = []
        missing = list(base)
        i = entry_index(missing, "glAlphaFunc")
        missing[i] = missing[i].replace("glAlphaFunc ", "glAlphaFuncQ ", 1)
        cases.append(("missing prototype", missing, "no prototype for glAlphaFuncQ"))
        swapped = list(base)
        a, b = entry_index(swapped, "glBlendFuncSeparateOES"), entry_index(swapped, "glBlendFuncSeparatei")
        swapped[a], swapped[b] = swapped[b], swapped[a]
        cases.append(("order", swapped, "strcmp order"))
        reclassed = list(base)
        i = entry_index(reclassed, "glClear")
        reclassed[i] = reclassed[i].replace(" both ", " gles2 ", 1)
        cases.append(("class counts", reclassed, "class counts"))
        shared = list(base)
        i = entry_index(shared, "glClearStencil")
        shared[i] = shared[i].replace("gles_clear_stencil", "gles_clear_depthf", 1)
        cases.append(("shared body", shared, "different signature"))
        failure = list(base)
        i = entry_index(failure, "glCreateProgram")
        failure[i] = failure[i].replace(" 0 ", " - ", 1)
        cases.append(("failure value", failure, "failure value"))
        unwritten = list(base)
        i = entry_index(unwritten, "glClearStencil")
        unwritten[i] = unwritten[i].replace("gles_clear_stencil", "~gles_clear_stencil", 1)
        cases.append(("unwritten body", unwritten, "glClearStencil: body ~gles_clear_stencil is marked as not written"))
        slot = list(base)
        i = next(k for k, line in enumerate(slot) if line.startswith("@slot enable "))
        slot[i] = slot[i].replace("gles2_enable", "~gles2_enable", 1)
        cases.append(("unwritten operation", slot, "slot enable: body ~gles2_enable is marked as not written"))
        for what, entries, message in cases:
            with self.subTest(what):
                code, err, made = self.run_tool(entries)
                self.assertEqual(code, 1)
                self.assertIn(message, err)
                self.assertFalse(made)
        exports = [l for l in lines(EXPORTS) if l != "glWaitSync"]
        code, err, made = self.run_tool(base, exports)
        self.assertEqual(code, 1)
        self.assertIn("does not list the entries", err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
