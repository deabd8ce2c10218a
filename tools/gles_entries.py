#!/usr/bin/env python3
"""Generates the gl* entry-point layer from tools/gles_entries.txt and the
prototypes of the Khronos OpenGL ES headers (and of our own include/ header
for the driver's extensions).

usage: gles_entries.py <entries.txt> <exports.txt> <outdir> <header>...

Writes into <outdir>:
  vexa_gles_bodies.h       prototypes of every body and the operations table
  vexa_gles_entries.cpp    the exported entries, the name and proc tables
Fails on a name without a prototype, a list out of strcmp order, class
counts other than the four fixed ones, inconsistent bodies, a body marked
as not written ("~": every entry has its body), and an export list
(lib/exports/gles.txt) that does not name exactly the entries.
"""

import os
import re
import sys

CLASS_COUNTS = {"gles1": 173, "gles2": 363, "both": 104, "always": 4}
PROTO_RE = re.compile(r"GL_API(?:CALL)?\s+([^;]*?)\s*GL_APIENTRY\s+(gl\w+)\s*\(([^;]*?)\)\s*;", re.S)


class Fail(Exception):
    pass


# Typedefs of one type under two names: a body shared by entries that spell
# them differently still has one signature.
SAME_TYPE = {"GLclampf": "GLfloat", "GLclampx": "GLfixed", "GLDEBUGPROCKHR": "GLDEBUGPROC", "GLsizei": "GLint"}


def same_types(types):
    return [" ".join(SAME_TYPE.get(w, w) for w in t.split()) for t in types]


def parse_params(text, name):
    text = " ".join(text.split())
    if text in ("", "void"):
        return []
    params = []
    for i, p in enumerate(text.split(",")):
        p = p.strip()
        m = re.match(r"^(.*?)(\w+)\s*(\[\s*\d*\s*\])?$", p)
        if not m or not m.group(1).strip():
            raise Fail("%s: cannot read parameter '%s'" % (name, p))
        ptype = m.group(1).strip()
        pname = m.group(2)
        if m.group(3):
            ptype += " *"
        if pname in ("ctx", "glesp_ctx"):
            pname = "arg%d" % i
        params.append((" ".join(ptype.replace("*", " * ").split()).replace(" *", "*"), pname))
    return params


def read_prototypes(headers):
    protos = {}
    for h in headers:
        with open(h) as f:
            text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
        for ret, name, params in PROTO_RE.findall(text):
            if name not in protos:
                protos[name] = (" ".join(ret.split()), parse_params(params, name))
    return protos


def read_list(path):
    entries, slots = [], []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if fields[0] == "@slot":
                if len(fields) != 4:
                    raise Fail("%s:%d: a slot line has a name and two functions" % (path, number))
                slots.append(tuple(fields[1:]))
                continue
            if len(fields) != 5:
                raise Fail("%s:%d: expected name, class, body, failure value, arguments" % (path, number))
            name, cls, body, failure, args = fields
            if cls not in CLASS_COUNTS:
                raise Fail("%s:%d: unknown class %s" % (path, number, cls))
            entries.append({"name": name, "class": cls, "body": body, "failure": failure, "args": args})
    return entries, slots


def check_order(entries):
    names = [e["name"].encode() for e in entries]
    for a, b in zip(names, names[1:]):
        if not a < b:
            raise Fail("entry list is not in strcmp order: %s before %s" % (a.decode(), b.decode()))
    counts = {c: 0 for c in CLASS_COUNTS}
    for e in entries:
        counts[e["class"]] += 1
    if counts != CLASS_COUNTS:
        raise Fail("class counts %s, expected %s" % (counts, CLASS_COUNTS))


def body_params(entry, params):
    """The body's parameters after the context and the call's arguments."""
    if entry["args"] == "-":
        return list(params), [p[1] for p in params]
    decl, call = [], []
    for i, item in enumerate(entry["args"].split(",")):
        if item == "*":
            decl += params
            call += [p[1] for p in params]
            continue
        m = re.match(r"^\(([\w ]+\*?)\)(\w+)$", item)
        if not m:
            raise Fail("%s: cannot read argument '%s'" % (entry["name"], item))
        decl.append((m.group(1), "k%d" % i))
        call.append("(%s)%s" % (m.group(1), m.group(2)))
    return decl, call


def signature(ret, name, params):
    inner = ", ".join(["gles_context *ctx"] + ["%s %s" % p for p in params])
    return "%s %s(%s)" % (ret, name, inner)


def unwritten(what, body):
    # Every entry runs its own body: the list no longer marks missing ones.
    if body.startswith("~"):
        raise Fail("%s: body %s is marked as not written; every entry needs its body" % (what, body))


def generate(entries, slots, protos):
    bodies = {}  # name -> (ret, params, failure)
    slot_types = {}
    for e in entries:
        if e["name"] not in protos:
            raise Fail("no prototype for %s in the headers" % e["name"])
        ret, params = protos[e["name"]]
        e["ret"], e["params"] = ret, params
        if (ret == "void") != (e["failure"] == "-"):
            raise Fail("%s: a failure value goes with a value-returning entry, and only there" % e["name"])
        decl, call = body_params(e, params)
        e["call"] = call
        if e["body"].startswith("ops."):
            if e["args"] != "-":
                raise Fail("%s: operations take the application's arguments" % e["name"])
            slot_types[e["body"][4:]] = (ret, [p[0] for p in params], e["failure"])
            continue
        body = e["body"]
        unwritten(e["name"], body)
        e["body_name"] = body
        types = [p[0] for p in decl]
        if body in bodies:
            old = bodies[body]
            if old[0] != ret or same_types([p[0] for p in old[1]]) != same_types(types):
                raise Fail("%s: body %s is shared with a different signature" % (e["name"], body))
        else:
            bodies[body] = (ret, decl, e["failure"])
    slot_names = [s[0] for s in slots]
    if sorted(slot_names) != sorted(slot_types):
        raise Fail("slot lines %s do not match the ops entries %s" % (slot_names, sorted(slot_types)))
    for slot, gles1, gles2 in slots:
        ret, types, failure = slot_types[slot]
        params = [(t, "a%d" % i) for i, t in enumerate(types)]
        for fn in (gles1, gles2):
            unwritten("slot " + slot, fn)
            if fn in bodies:
                if bodies[fn][0] != ret or same_types([p[0] for p in bodies[fn][1]]) != same_types(types):
                    raise Fail("operation %s has two signatures" % fn)
                continue
            bodies[fn] = (ret, params, failure)
    return bodies, slot_types


# OpenGL ES 3.2 first: the 1.1 extension header names GL_KHR_debug without
# its types, and would hide them.
HEADER_INCLUDES = """#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES2/gl2ext_qor.h>
"""


def write_bodies_header(path, bodies, slots, slot_types):
    out = ["// Generated by tools/gles_entries.py from tools/gles_entries.txt: do not edit.",
           "// The bodies of the gl* entries and the per-API operations table.",
           "", "#ifndef VEXA_GLES_BODIES_H", "#define VEXA_GLES_BODIES_H", "", HEADER_INCLUDES,
           "struct gles_context;", "",
           "// One slot per command whose behaviour differs between OpenGL ES 1.1",
           "// and OpenGL ES 2.0-3.2, in the order of the gl names they serve.",
           "struct gles_ops_table {"]
    for slot, _, _ in slots:
        ret, types, _ = slot_types[slot]
        out.append("    %s (*%s)(%s);" % (ret, slot, ", ".join(["gles_context *"] + types)))
    out += ["};", ""]
    for name in sorted(bodies):
        ret, params, _ = bodies[name]
        out.append(signature(ret, name, params) + ";")
    out += ["", "#endif", ""]
    with open(path, "w") as f:
        f.write("\n".join(out))


PROLOGUE = {"gles1": "glesp_enter_gles1", "gles2": "glesp_enter_gles2", "both": "glesp_enter_both",
            "always": "glesp_enter_always"}


def write_entries(path, entries, slots):
    out = ["// Generated by tools/gles_entries.py from tools/gles_entries.txt: do not edit.",
           "// Every gl* entry: the prologue of its class, then its body.", "",
           HEADER_INCLUDES, '#include "gles/api/vexa_gles_bodies.h"', '#include "gles/api/vexa_gles_entry.h"', "", "extern \"C\" {", ""]
    for ident, e in enumerate(entries, 1):
        params = ", ".join("%s %s" % p for p in e["params"]) or "void"
        out.append("GLESP_ENTRY %s GL_APIENTRY %s(%s)" % (e["ret"], e["name"], params))
        out.append("{")
        out.append("    gles_context *ctx = %s(%d);" % (PROLOGUE[e["class"]], ident))
        if e["ret"] == "void":
            out.append("    if (ctx == nullptr)")
            out.append("        return;")
            prefix = ""
        else:
            out.append("    if (ctx == nullptr)")
            out.append("        return %s;" % e["failure"])
            prefix = "return "
        args = ", ".join(["ctx"] + e["call"])
        if e["body"].startswith("ops."):
            out.append("    %sctx->ops->%s(%s);" % (prefix, e["body"][4:], args))
        else:
            out.append("    %s%s(%s);" % (prefix, e["body_name"], args))
        out.append("}")
        out.append("")
    out += ["} // extern \"C\"", ""]
    out.append("const char *const gles_entry_point_names[GLES_ENTRY_POINT_COUNT + 1] = {")
    out.append("    nullptr,")
    for e in entries:
        out.append('    "%s",' % e["name"])
    out += ["};", ""]
    out.append("const gles_proc_entry gles_proc_table[GLES_ENTRY_POINT_COUNT] = {")
    for e in entries:
        out.append('    {"%s", %d, reinterpret_cast<gles_proc_fn>(&%s)},' % (e["name"], len(e["name"]), e["name"]))
    out += ["};", ""]
    ops = {"gles1": [], "gles2": []}
    for slot, gles1, gles2 in slots:
        ops["gles1"].append("    %s," % gles1)
        ops["gles2"].append("    %s," % gles2)
    for api in ("gles1", "gles2"):
        out.append("const gles_ops_table glesp_ops_%s = {" % api)
        out += ops[api]
        out += ["};", ""]
    with open(path, "w") as f:
        f.write("\n".join(out))


def check_exports(path, entries):
    with open(path) as f:
        names = [l.split("#", 1)[0].strip() for l in f]
    names = [n for n in names if n]
    expected = [e["name"] for e in entries]
    if names != expected:
        missing = sorted(set(expected) - set(names))
        extra = sorted(set(names) - set(expected))
        raise Fail("%s does not list the entries in order (missing %s, extra %s)" % (path, missing[:5], extra[:5]))


def replace_if_changed(path, write, *args):
    tmp = path + ".tmp"
    write(tmp, *args)
    with open(tmp) as f:
        new = f.read()
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == new:
                os.remove(tmp)
                return
    os.replace(tmp, path)


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    entries_path, exports_path, outdir, headers = argv[1], argv[2], argv[3], argv[4:]
    try:
        entries, slots = read_list(entries_path)
        check_order(entries)
        protos = read_prototypes(headers)
        bodies, slot_types = generate(entries, slots, protos)
        check_exports(exports_path, entries)
    except Fail as failure:
        sys.stderr.write("gles_entries.py: %s\n" % failure)
        return 1
    os.makedirs(os.path.join(outdir, "gles", "api"), exist_ok=True)
    base = os.path.join(outdir, "gles", "api")
    replace_if_changed(os.path.join(base, "vexa_gles_bodies.h"), write_bodies_header, bodies, slots, slot_types)
    replace_if_changed(os.path.join(base, "vexa_gles_entries.cpp"), write_entries, entries, slots)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
