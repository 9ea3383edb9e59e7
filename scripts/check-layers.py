#!/usr/bin/env python3
"""Checks every #include of the source folders against the layer table (scripts/layers.txt).

Usage: check-layers.py [--root DIR] [--table FILE] [--qt-include DIR]

A project include ("net/TickContainer.h") must name a unit that the including file's unit may
use; a Qt include (<QWidget>, <QtGui/qimage.h>) must belong to a Qt module that the unit may
use. Qt headers are found in the Qt include folder (the one holding QtCore/); without it only
the project includes are checked. Exit status 0 when every include is allowed, 1 with one line
per fault, 2 for a bad table.
"""

import argparse
import fnmatch
import os
import re
import sys

SOURCE_FOLDERS = ["core", "protocol", "net", "model", "session", "formula", "chart", "ui",
                  "server", "tools", "app"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
# Every Qt module a unit could reach for, so that an include of one the table does not name is
# a fault rather than an unknown header.
QT_MODULES = ["Core", "Network", "Gui", "Widgets", "PrintSupport", "DBus", "Concurrent", "Sql",
              "Xml", "OpenGL", "OpenGLWidgets", "Svg", "Test"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class TableError(Exception):
    pass


def read_table(path):
    """[(unit, [patterns], set(units), set(qt modules))] in the table's order."""
    entries, logical = [], []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            if raw[0].isspace():
                if not logical:
                    raise TableError(f"{path}:{number}: continuation without an entry")
                logical[-1][1] += " " + line.strip()
            else:
                logical.append([number, line.strip()])
    for number, text in logical:
        unit, sep, rest = text.partition(":")
        fields = rest.split("|")
        if not sep or len(fields) != 3 or not unit.strip():
            raise TableError(f"{path}:{number}: expected 'unit: files | units | Qt modules'")
        patterns = fields[0].split()
        uses = {u for u in fields[1].split() if u != "-"}
        qt = {m for m in fields[2].split() if m != "-"}
        if not patterns:
            raise TableError(f"{path}:{number}: unit {unit.strip()} names no files")
        unknown = qt - set(QT_MODULES)
        if unknown:
            raise TableError(f"{path}:{number}: unknown Qt modules {sorted(unknown)}")
        entries.append((unit.strip(), patterns, uses, qt))
    names = [e[0] for e in entries]
    for unit, _, uses, _ in entries:
        unknown = uses - set(names)
        if unknown:
            raise TableError(f"{path}: unit {unit} uses unknown units {sorted(unknown)}")
    if len(set(names)) != len(names):
        raise TableError(f"{path}: a unit is named twice")
    return entries


def unit_of(entries, relpath):
    for unit, patterns, _, _ in entries:
        if any(fnmatch.fnmatchcase(relpath, p) for p in patterns):
            return unit
    return None


def qt_headers(qt_include):
    """Header name -> Qt module, from the module folders of the Qt include folder."""
    found = {}
    for module in QT_MODULES:
        folder = os.path.join(qt_include, "Qt" + module)
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                found.setdefault(name, module)
    return found


def qt_module(name, headers):
    """The module of a Qt include, or None when it is not a Qt header."""
    if "/" in name:
        top = name.split("/", 1)[0]
        if top.startswith("Qt") and top[2:] in QT_MODULES:
            return top[2:]
        return None
    return headers.get(name)


def source_files(root):
    for folder in SOURCE_FOLDERS:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def check(root, entries, headers):
    faults = []
    by_unit = {e[0]: e for e in entries}
    for rel in source_files(root):
        unit = unit_of(entries, rel)
        if unit is None:
            faults.append(f"{rel}: no unit of the layer table holds this file")
            continue
        _, _, uses, qt = by_unit[unit]
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            bracket, name = m.groups()
            where = f"{rel}:{number}"
            if bracket == '"':
                local = os.path.normpath(os.path.join(os.path.dirname(rel), name))
                if os.path.isfile(os.path.join(root, name)):
                    target = name
                elif os.path.isfile(os.path.join(root, local)):
                    target = local.replace(os.sep, "/")
                elif name.endswith(".moc"):
                    continue  # made by moc from the file itself
                else:
                    faults.append(f"{where}: {name} is not a file of the repository")
                    continue
                other = unit_of(entries, target)
                if other != unit and other not in uses:
                    faults.append(f"{where}: {unit} may not include {name} (of {other})")
            elif headers:
                module = qt_module(name, headers)
                if module and module not in qt:
                    faults.append(f"{where}: {unit} may not use Qt {module} (<{name}>)")
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table", default=os.path.join(here, "layers.txt"))
    parser.add_argument("--qt-include", default="",
                        help="the Qt include folder (holding QtCore/); a ;-list is searched")
    args = parser.parse_args()
    try:
        entries = read_table(args.table)
    except (OSError, TableError) as e:
        print(f"check-layers: {e}", file=sys.stderr)
        return 2
    qt_root = ""
    for candidate in filter(None, args.qt_include.split(";")):
        if os.path.basename(os.path.normpath(candidate)) == "QtCore":
            candidate = os.path.dirname(os.path.normpath(candidate))
        if os.path.isdir(os.path.join(candidate, "QtCore")):
            qt_root = candidate
            break
    if args.qt_include and not qt_root:
        print(f"check-layers: no QtCore/ in {args.qt_include}", file=sys.stderr)
        return 2
    faults = check(args.root, entries, qt_headers(qt_root) if qt_root else {})
    for fault in faults:
        print(fault)
    print(f"check-layers: {len(faults)} include(s) the layer table does not allow", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
