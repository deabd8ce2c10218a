#!/usr/bin/env python3
"""Generates the OpenCL C built-in declaration table from
tools/clcc_builtins.txt.

usage: clcc_builtins.py <clcc_builtins.txt> [<family .txt> ...] <output .cpp>

The description may be split over several files, read in the order given as
one text (each file names its table before its names); lists and names are
shared across them.

Writes the records as constant data, one record list per list use (names
that use a list with the same arguments share it, other names have their
own), one callback per name that hands each record of its list to the
declarer slot, and the decision tree of each table: a node tests the
smallest position at which its names differ (a name's end reads as 0) and a
leaf confirms the whole name with one comparison. Fails on a name given twice (in either table), a record line
outside a name or list, an unknown list, attribute or table, a wrong number
of list arguments, a version outside 16 bits, more than 15 parameters, two
records of a name with the same parameters, and a name that is not an
identifier.
"""

import re
import sys

ATTRIBUTES = {"const": 0x10000, "pure": 0x20000, "convergent": 0x40000, "variadic": 0x80000}
NAME_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")
TABLES = ("main", "second")


class TableError(Exception):
    pass


def parse_record(line, where):
    cols = [c.strip() for c in line.split("|")]
    if len(cols) != 5:
        raise TableError(f"{where}: a record has five columns")
    result, extension, version, attributes, params = cols
    if not result:
        raise TableError(f"{where}: a record needs a result type")
    return (result, extension, version, attributes, params)


def substitute(record, bindings):
    def one(word):
        return bindings.get(word, word)

    result, extension, version, attributes, params = record
    return (one(result), one(extension), one(version), attributes, " ".join(one(p) for p in params.split()))


def flags_of(record, where):
    _, _, version, attributes, params = record
    try:
        v = int(version)
    except ValueError:
        raise TableError(f"{where}: version '{version}' is no number")
    if v < -0x8000 or v > 0x7FFF:
        raise TableError(f"{where}: version {v} does not fit 16 bits")
    flags = v & 0xFFFF
    if attributes != "-":
        for a in attributes.split():
            if a not in ATTRIBUTES:
                raise TableError(f"{where}: unknown attribute '{a}'")
            flags |= ATTRIBUTES[a]
    count = len(params.split())
    if count > 15:
        raise TableError(f"{where}: more than 15 parameters")
    return flags | (count << 20)


def parse(text):
    """The tables: {table: [(name, [record, ...])]} in file order. text is
    one description, or a list of (file name, description) read in order."""
    sources = [(None, text)] if isinstance(text, str) else text
    tables = {t: [] for t in TABLES}
    lists = {}
    uses = {}  # (list body, arguments) -> (body, records); the body kept alive
    seen = set()
    table = None
    current = None  # the record list being filled
    lines = [(label, number, raw) for label, body in sources
             for number, raw in enumerate(body.split("\n"), 1)]
    for label, number, raw in lines:
        where = f"line {number}" if label is None else f"{label}: line {number}"
        line = raw.rstrip()
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("  "):
            if current is None:
                raise TableError(f"{where}: a record outside a name or list")
            current.append(parse_record(line, where))
            continue
        words = line.split()
        if words[0] == "table":
            if len(words) != 2 or words[1] not in TABLES:
                raise TableError(f"{where}: unknown table")
            table = words[1]
            current = None
        elif words[0] == "list":
            if len(words) < 2:
                raise TableError(f"{where}: a list needs a name")
            current = []
            lists[words[1]] = (words[2:], current)
        elif words[0] == "name":
            if table is None:
                raise TableError(f"{where}: a name before its table")
            if len(words) < 2 or not NAME_RE.match(words[1]):
                raise TableError(f"{where}: a name must be an identifier")
            name = words[1]
            if name in seen:
                raise TableError(f"{where}: '{name}' is given twice")
            seen.add(name)
            records = []
            if len(words) > 2:
                if words[2] != "=" or len(words) < 4 or words[3] not in lists:
                    raise TableError(f"{where}: unknown list")
                params, body = lists[words[3]]
                args = words[4:]
                if len(args) != len(params):
                    raise TableError(f"{where}: list '{words[3]}' takes {len(params)} arguments")
                # Names that use one list with the same arguments get the
                # same record list object, which generate() emits once.
                use = (id(body), tuple(args))
                if use not in uses:
                    uses[use] = (body, [substitute(r, dict(zip(params, args))) for r in body])
                records = uses[use][1]
                current = None
            else:
                current = records
            tables[table].append((name, records))
        else:
            raise TableError(f"{where}: unknown line")
    for table_names in tables.values():
        for name, records in table_names:
            keys = [r[4] for r in records]
            if len(set(keys)) != len(keys):
                raise TableError(f"'{name}': two records with the same parameters")
            for r in records:
                flags_of(r, f"'{name}'")
    return tables


def char_at(name, position):
    return name[position] if position < len(name) else "\0"


def build_tree(names):
    """A leaf (the name) or (position, [(character, subtree)]) over the
    names, by the smallest position where they differ."""
    if len(names) == 1:
        return names[0]
    position = 0
    while len({char_at(n, position) for n in names}) == 1:
        position += 1
    children = {}
    for n in names:
        children.setdefault(char_at(n, position), []).append(n)
    return (position, [(c, build_tree(children[c])) for c in sorted(children)])


def tested_positions(tree, path=()):
    """(name, positions tested on its path) for every leaf."""
    if isinstance(tree, str):
        return [(tree, path)]
    position, children = tree
    out = []
    for _, child in children:
        out.extend(tested_positions(child, path + (position,)))
    return out


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def c_char(c):
    if c == "\0":
        return "0"
    if c in "'\\":
        return "'\\" + c + "'"
    return "'" + c + "'"


def callback_name(name):
    return "clccp_builtin_" + name


def list_symbol(index):
    return f"clccp_records_{index}"


def record_lists(tables):
    """The distinct non-empty record lists of both tables in first-use
    order: names that share a list with the same arguments share one."""
    lists, seen = [], set()
    for table in TABLES:
        for _, records in tables[table]:
            if records and id(records) not in seen:
                seen.add(id(records))
                lists.append(records)
    return lists


def emit_tree(tree, out, indent):
    pad = "    " * indent
    if isinstance(tree, str):
        out.append(f"{pad}return strcmp(buffer, {c_string(tree)}) == 0 ? {callback_name(tree)} : nullptr;")
        return
    position, children = tree
    out.append(f"{pad}switch (buffer[{position}]) {{")
    for c, child in children:
        out.append(f"{pad}case {c_char(c)}:")
        emit_tree(child, out, indent + 1)
    out.append(f"{pad}default:")
    out.append(f"{pad}    return nullptr;")
    out.append(f"{pad}}}")


def generate(tables):
    out = [
        "// Generated by tools/clcc_builtins.py from tools/clcc_builtins.txt; do not edit.",
        "",
        "#include <string.h>",
        "",
        '#include "compiler/clcc/builtins/vexa_clcc_builtins.h"',
        "",
        "namespace {",
        "",
        "using clcc::builtin_record;",
        "",
    ]
    lists = record_lists(tables)
    for index, records in enumerate(lists):
        for i, r in enumerate(records):
            result, extension, _, _, params = r
            flags = flags_of(r, f"list {index}")
            plist = params.split()
            ext = "nullptr" if extension == "-" else c_string(extension)
            head = f"{{{c_string(result)}, {ext}, 0x{flags:X}ull}}"
            body = ", {" + ", ".join(c_string(p) for p in plist) + "}" if plist else ""
            out.append(f"const builtin_record<{len(plist)}> {list_symbol(index)}_{i} = {{{head}{body}}};")
        heads = ", ".join(f"&{list_symbol(index)}_{i}.head" for i in range(len(records)))
        out.append(f"const clcc::builtin_decl *const {list_symbol(index)}[] = {{{heads}}};")
        out.append("")
    index_of = {id(records): index for index, records in enumerate(lists)}
    for table in TABLES:
        for name, records in tables[table]:
            out.append(
                f"void {callback_name(name)}(const clcc::extension_set *extensions, clang::ASTContext *context,"
            )
            out.append(
                "    clang::Preprocessor *preprocessor, clang::Scope *scope, clang::IdentifierResolver *resolver)"
            )
            out.append("{")
            if records:
                out.append(f"    static const char name[] = {c_string(name)};")
                out.append(f"    for (const clcc::builtin_decl *record : {list_symbol(index_of[id(records)])})")
                out.append(
                    "        clccp_builtin_declarer(extensions, context, preprocessor, scope, resolver, name, record);"
                )
            else:
                out.append("    (void)extensions, (void)context, (void)preprocessor, (void)scope, (void)resolver;")
            out.append("}")
            out.append("")
    out.append("} // namespace")
    out.append("")
    for table, function, names_symbol in (("main", "lookup_builtin", "clccp_builtin_names_main"),
                                           ("second", "lookup_builtin_64", "clccp_builtin_names_64")):
        names = [n for n, _ in tables[table]]
        out.append(f"clcc::builtin_callback clcc::{function}(const char *buffer)")
        out.append("{")
        if names:
            emit_tree(build_tree(names), out, 1)
        else:
            out.append("    (void)buffer;")
            out.append("    return nullptr;")
        out.append("}")
        out.append("")
        entries = ", ".join(c_string(n) for n in names) if names else "nullptr"
        out.append(f"const char *const {names_symbol}[] = {{{entries}}};")
        out.append(f"const size_t {names_symbol}_count = {len(names)};")
        out.append("")
    return "\n".join(out)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    sources = []
    for path in argv[1:-1]:
        with open(path) as f:
            sources.append((path, f.read()))
    try:
        tables = parse(sources if len(sources) > 1 else sources[0][1])
    except TableError as e:
        sys.stderr.write(f"{argv[1]}: {e}\n" if len(sources) == 1 else f"{e}\n")
        return 1
    with open(argv[-1], "w") as f:
        f.write(generate(tables))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
