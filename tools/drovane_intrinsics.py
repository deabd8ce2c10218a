#!/usr/bin/env python3
"""Generates the Drovane intrinsic tables from tools/drovane_intrinsics.txt.

usage: drovane_intrinsics.py <drovane_intrinsics.txt> <outdir>

Writes into <outdir>:
  vexa_llx_intrinsic_names.inc  VEXA_LLX_DROVANE_INTRINSIC(identifier, short name)
                                lines, for the identifier enumerators
  vexa_llx_intrinsic_table.inc  the per-identifier records, the signature
                                codes and the builtin names in sorted order
Fails on an identifier missing, repeated or out of order, a short or builtin
name given twice, an unknown attribute, a type it cannot read, a type
variable used before its class is given or given a class twice, and counts
other than the fixed ones (285 intrinsics from 1379, 218 overloaded).
"""

import os
import re
import sys

FIRST_ID = 1379
COUNT = 285
OVERLOADED = 218

ATTRIBUTES = {
    "nounwind": "AB_NoUnwind",
    "speculatable": "AB_Speculatable",
    "readnone": "AB_ReadNone",
    "readonly": "AB_ReadOnly",
    "argmemonly": "AB_ArgMemOnly",
    "convergent": "AB_Convergent",
    "noduplicate": "AB_NoDuplicate",
    "noreturn": "AB_NoReturn",
}
CLASSES = {"any": 0, "anyint": 1, "anyfloat": 2, "anyvector": 3, "anyptr": 4}
MATCH_TYPE = 7
NAME_RE = re.compile(r"[a-z][A-Za-z0-9_]*$")
BUILTIN_RE = re.compile(r"__builtin_[A-Za-z0-9_]+$")


class Fail(Exception):
    pass


def split_top(text, where):
    """Splits at the commas outside <>, {} and ()."""
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch in "<{(":
            depth += 1
        elif ch in ">})":
            depth -= 1
            if depth < 0:
                raise Fail(f"{where}: unbalanced '{text}'")
        if ch == "," and depth == 0:
            parts.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if depth != 0:
        raise Fail(f"{where}: unbalanced '{text}'")
    if cur.strip():
        parts.append(cur.strip())
    return parts


class Signature:
    def __init__(self, where):
        self.where = where
        self.vars = 0
        self.codes = []

    def type(self, text):
        t = text.strip()
        m = re.fullmatch(r"(.+?)\s*addrspace\((\d+)\)\s*\*", t) or re.fullmatch(r"(.+?)\s*\*", t)
        if m:
            space = int(m.group(2)) if m.lastindex == 2 else 0
            if space > 255:
                raise Fail(f"{self.where}: address space {space} out of range")
            self.codes += ["SC_Pointer", str(space)]
            self.type(m.group(1))
            return
        m = re.fullmatch(r"<\s*(\d+)\s*x\s*(.+)>", t)
        if m:
            lanes = int(m.group(1))
            if not 1 <= lanes <= 255:
                raise Fail(f"{self.where}: vector of {lanes} lanes")
            self.codes += ["SC_Vector", str(lanes)]
            self.type(m.group(2))
            return
        m = re.fullmatch(r"\{(.*)\}", t)
        if m:
            fields = split_top(m.group(1), self.where)
            if not fields:
                raise Fail(f"{self.where}: empty structure")
            self.codes += ["SC_Struct", str(len(fields))]
            for f in fields:
                self.type(f)
            return
        m = re.fullmatch(r"T(\d+)(?::(\w+))?", t)
        if m:
            num, cls = int(m.group(1)), m.group(2)
            if cls is not None:
                if cls not in CLASSES:
                    raise Fail(f"{self.where}: unknown class '{cls}'")
                if num != self.vars:
                    raise Fail(f"{self.where}: T{num} introduced where T{self.vars} is next")
                self.vars += 1
                self.codes += ["SC_Argument", str(num << 3 | CLASSES[cls])]
            else:
                if num >= self.vars:
                    raise Fail(f"{self.where}: T{num} used before its class is given")
                self.codes += ["SC_Argument", str(num << 3 | MATCH_TYPE)]
            return
        m = re.fullmatch(r"i(\d+)", t)
        if m:
            width = int(m.group(1))
            if not 1 <= width <= 255:
                raise Fail(f"{self.where}: integer width {width}")
            self.codes += ["SC_Integer", str(width)]
            return
        simple = {"void": "SC_Void", "half": "SC_Half", "float": "SC_Float", "double": "SC_Double",
                  "metadata": "SC_Metadata"}
        if t in simple:
            self.codes.append(simple[t])
            return
        raise Fail(f"{self.where}: cannot read type '{text}'")


def parse(path):
    rows = []
    names, builtins = set(), set()
    with open(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            where = f"{path}:{lineno}"
            cols = [c.strip() for c in line.split("|")]
            if len(cols) not in (5, 6):
                raise Fail(f"{where}: expected 5 or 6 columns, got {len(cols)}")
            ident, name, attrs, result, params = cols[:5]
            if not ident.isdigit() or int(ident) != FIRST_ID + len(rows):
                raise Fail(f"{where}: identifier {ident}, expected {FIRST_ID + len(rows)}")
            if not NAME_RE.match(name) or name in names:
                raise Fail(f"{where}: bad or repeated short name '{name}'")
            names.add(name)
            builtin = cols[5] if len(cols) == 6 else "__builtin_drovane_" + name
            if not BUILTIN_RE.match(builtin) or builtin in builtins:
                raise Fail(f"{where}: bad or repeated builtin name '{builtin}'")
            builtins.add(builtin)
            masks = []
            for a in attrs.split():
                if a not in ATTRIBUTES or ATTRIBUTES[a] in masks:
                    raise Fail(f"{where}: unknown or repeated attribute '{a}'")
                masks.append(ATTRIBUTES[a])
            if not masks:
                raise Fail(f"{where}: no attributes")
            if not (params.startswith("(") and params.endswith(")")):
                raise Fail(f"{where}: parameters must be in parentheses")
            sig = Signature(where)
            sig.type(result)
            plist = split_top(params[1:-1], where)
            for i, p in enumerate(plist):
                if p == "...":
                    if i != len(plist) - 1:
                        raise Fail(f"{where}: '...' must come last")
                    sig.codes.append("SC_VarArg")
                elif p == "void":
                    raise Fail(f"{where}: void parameter")
                else:
                    sig.type(p)
            rows.append({"id": int(ident), "name": name, "builtin": builtin, "attrs": masks,
                         "codes": sig.codes, "types": 1 + len(plist), "overloaded": sig.vars > 0})
    if len(rows) != COUNT:
        raise Fail(f"{path}: {len(rows)} intrinsics, expected {COUNT}")
    overloaded = sum(r["overloaded"] for r in rows)
    if overloaded != OVERLOADED:
        raise Fail(f"{path}: {overloaded} overloaded intrinsics, expected {OVERLOADED}")
    return rows


HEADER = "// Generated by tools/drovane_intrinsics.py from tools/drovane_intrinsics.txt; do not edit.\n"


def write(path, text):
    # Leave an unchanged file alone so that its users are not rebuilt.
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def generate(rows, outdir):
    os.makedirs(outdir, exist_ok=True)
    out = [HEADER]
    for r in rows:
        out.append(f"VEXA_LLX_DROVANE_INTRINSIC({r['id']}, {r['name']})\n")
    write(os.path.join(outdir, "vexa_llx_intrinsic_names.inc"), "".join(out))

    codes, offsets = [], []
    for r in rows:
        offsets.append(len(codes))
        codes += r["codes"]
    if len(codes) > 0xFFFF:
        raise Fail("signature codes do not fit 16-bit offsets")
    out = [HEADER, "\n// The records of identifiers 1379 onwards, in order.\n",
           "static const IntrinsicRecord Records[] = {\n"]
    for r, off in zip(rows, offsets):
        out.append(f"    {{\"{r['name']}\", \"{r['builtin']}\", {off}, {r['types']}, "
                   f"{' | '.join(r['attrs'])}, {'true' if r['overloaded'] else 'false'}}},\n")
    out.append("};\n\n// Result, then parameters, of every record.\nstatic const uint8_t SignatureCodes[] = {\n")
    for r in rows:
        out.append(f"    {', '.join(r['codes'])}, // {r['id']}\n")
    out.append("};\n\n// Record indices in byte order of the builtin names, for bisection.\n")
    out.append("static const uint16_t BuiltinOrder[] = {\n")
    order = sorted(range(len(rows)), key=lambda i: rows[i]["builtin"].encode())
    for i in range(0, len(order), 16):
        out.append("    " + ", ".join(str(x) for x in order[i:i + 16]) + ",\n")
    out.append("};\n")
    write(os.path.join(outdir, "vexa_llx_intrinsic_table.inc"), "".join(out))


def main(argv):
    if len(argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        generate(parse(argv[1]), argv[2])
    except (Fail, OSError) as e:
        print(f"drovane_intrinsics: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
