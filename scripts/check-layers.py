#!/usr/bin/env python3
"""Checks the includes and link lines of the source folders against the layer table.

Usage: check-layers.py [--root DIR] [--table FILE] [--qt-include DIR]

Includes. Every source file of the source folders (headers, sources, and the fragments that
are included as .inc/.ipp/... files) is read. A project include, in either form
("net/TickContainer.h" or <net/TickContainer.h>), must name a unit that the including file's
unit may use; the path is normalised first, so "core/../ui/main/Explorer.h" counts as
ui/main/Explorer.h. A quoted include is looked up as the compiler does: beside the including
file, then from the repository root. An angle include is the project's when it names a file
from the repository root (the project's include folder); otherwise it is a system or Qt
header. A Qt include (<QWidget>, <QtGui/qimage.h>) must belong to a Qt module that the unit
may use. Qt headers are found in the Qt include folder (the one holding QtCore/); without it
only the project includes are checked.

Computed includes (#include SOME_MACRO) are resolved when the same file defines the macro as
a plain header name (#define SOME_MACRO "net/Frame.h" or <QWidget>); every such definition in
the file is checked, so a name chosen by #if is checked in each of its forms. Any other
computed include (a macro defined elsewhere, by the build, or built from other macros) is a
fault: what it names depends on the build, and a check that cannot see the name could not
tell an allowed include from a forbidden one, so the file names its header plainly instead.

Link lines. Every CMakeLists.txt and *.cmake of the source folders is read. A target belongs
to the unit of its source files (of the folder's unit when its sources are not spelled out),
and it may link only the project libraries of the units its unit may include, the Qt modules
its unit may use, the project-wide settings targets (those of CMakeLists.txt and cmake/ at the
root) and outside libraries.

Exit status 0 when everything is allowed, 1 with one line per fault, 2 for a bad table.
"""

import argparse
import fnmatch
import os
import posixpath
import re
import sys

SOURCE_FOLDERS = ["core", "protocol", "net", "model", "session", "formula", "auto", "chart", "ui",
                  "server", "tools", "app"]
# Every suffix a C or C++ file of the folders could carry, headers and included fragments
# alike (compared in lower case, so .C and .H count too).
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inc", ".inl", ".ipp", ".tpp",
                   ".tcc", ".ixx", ".cppm", ".c", ".cc", ".cpp", ".cxx", ".c++")
# Every Qt module a unit could reach for, so that an include of one the table does not name is
# a fault rather than an unknown header.
QT_MODULES = ["Core", "Network", "Gui", "Widgets", "PrintSupport", "DBus", "Concurrent", "Sql",
              "Xml", "OpenGL", "OpenGLWidgets", "Svg", "Test"]
DIRECTIVE = re.compile(r"\s*#\s*(include_next|include|import)\b\s*(.*)$")
HEADER_NAME = re.compile(r'(?:"([^"]+)"|<([^>]+)>)')
MACRO_NAME = re.compile(r"([A-Za-z_]\w*)")
DEFINE = re.compile(r"\s*#\s*define\s+([A-Za-z_]\w*)(\(?)(.*)$")
COMMENT = re.compile(r"//.*$|/\*.*?(\*/|$)")
# Names of the project's own targets: one spelled like this but defined nowhere is a typo or a
# library that is gone.
PROJECT_TARGET = re.compile(r"corvane[_-]\w+")
QT_TARGET = re.compile(r"Qt6?::(\w+)")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE",
                 "LINK_INTERFACE_LIBRARIES", "debug", "optimized", "general"}
TARGET_OPTIONS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "UNKNOWN", "GLOBAL",
                  "EXCLUDE_FROM_ALL", "WIN32", "MACOSX_BUNDLE", "PUBLIC", "PRIVATE"}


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


def walk(root, keep):
    """Repository paths (with /) of the files of the source folders that keep() accepts."""
    for folder in SOURCE_FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if keep(name):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def source_files(root):
    return walk(root, lambda name: name.lower().endswith(SOURCE_SUFFIXES))


def repo_path(root, path):
    """path (relative to the root, or absolute) normalised, or None when it leaves the tree."""
    if os.path.isabs(path):
        path = os.path.relpath(path, root).replace(os.sep, "/")
    path = posixpath.normpath(path)
    if path == ".." or path.startswith("../") or os.path.isabs(path):
        return None
    return path


def logical_lines(text):
    """(first line number, text) of each line, backslash continuations joined."""
    pending, start = "", 0
    for number, line in enumerate(text.splitlines(), 1):
        if not pending:
            start = number
        if line.endswith("\\"):
            pending += line[:-1]
            continue
        yield start, pending + line
        pending = ""
    if pending:
        yield start, pending


def header_names(lines):
    """Macro -> list of its definitions in the file: the header name ('"', name) or ('<',
    name) it stands for, or None for a definition that is not a plain header name."""
    defined = {}
    for _, line in lines:
        m = DEFINE.match(line)
        if not m:
            continue
        name, function_like, body = m.groups()
        body = COMMENT.sub("", body).strip()
        header = HEADER_NAME.fullmatch(body)
        if function_like or not header:
            defined.setdefault(name, []).append(None)
        elif header.group(1) is not None:
            defined.setdefault(name, []).append(('"', header.group(1)))
        else:
            defined.setdefault(name, []).append(("<", header.group(2)))
    return defined


class IncludeCheck:
    def __init__(self, root, entries, headers):
        self.root, self.entries, self.headers = root, entries, headers
        self.by_unit = {e[0]: e for e in entries}

    def is_file(self, path):
        return path is not None and os.path.isfile(os.path.join(self.root, path))

    def check_file(self, rel):
        unit = unit_of(self.entries, rel)
        if unit is None:
            return [f"{rel}: no unit of the layer table holds this file"]
        with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as f:
            lines = list(logical_lines(f.read()))
        macros = None
        faults = []
        for number, line in lines:
            m = DIRECTIVE.match(line)
            if not m:
                continue
            where = f"{rel}:{number}"
            operand = COMMENT.sub("", m.group(2)).strip()
            header = HEADER_NAME.match(operand)
            if header:
                bracket = '"' if header.group(1) is not None else "<"
                faults += self.check_include(rel, unit, where, bracket,
                                             header.group(1) or header.group(2))
                continue
            macro = MACRO_NAME.fullmatch(operand)
            if not macro:
                faults.append(f"{where}: cannot read the include '{operand}'")
                continue
            if macros is None:
                macros = header_names(lines)
            definitions = macros.get(macro.group(1), [])
            if not definitions or None in definitions:
                faults.append(f"{where}: #include {macro.group(1)} is computed from a macro this"
                              " file does not define as a plain header name; write the header"
                              " name out")
                continue
            for bracket, name in definitions:
                faults += self.check_include(rel, unit, where, bracket, name,
                                             via=macro.group(1))
        return faults

    def check_include(self, rel, unit, where, bracket, name, via=None):
        shown = f'"{name}"' if bracket == '"' else f"<{name}>"
        if via:
            shown = f"{via} = {shown}"
        if name.endswith(".moc"):
            return []  # made by moc from the file itself
        if bracket == '"':
            # As the compiler: beside the including file first, then the include folder.
            beside = repo_path(self.root, posixpath.join(posixpath.dirname(rel), name))
            target = next((p for p in (beside, repo_path(self.root, name)) if self.is_file(p)),
                          None)
            if target is None:
                return [f"{where}: {shown} is not a file of the repository"]
        else:
            target = repo_path(self.root, name)
            if not self.is_file(target):
                if not self.headers:
                    return []
                module = qt_module(posixpath.normpath(name), self.headers)
                if module and module not in self.by_unit[unit][3]:
                    return [f"{where}: {unit} may not use Qt {module} ({shown})"]
                return []
        other = unit_of(self.entries, target)
        if other == unit or other in self.by_unit[unit][2]:
            return []
        if target != name:
            shown += f" = {target}"
        return [f"{where}: {unit} may not include {shown} (of {other or 'no unit'})"]


def cmake_calls(text):
    """[(command in lower case, [(argument, line)], line)] of a CMake file. Quoted and bracket
    arguments are kept whole; comments are dropped. Raises ValueError on an unclosed call."""
    calls, i, n, line = [], 0, len(text), 1
    bracket_open = re.compile(r"\[(=*)\[")
    ident = re.compile(r"([A-Za-z_]\w*)[ \t]*\(")

    def skip_bracket(i, line, m):
        end = text.find("]" + m.group(1) + "]", m.end())
        if end < 0:
            raise ValueError(f"line {line}: unclosed bracket")
        return end + len(m.group(1)) + 2, line + text.count("\n", i, end), text[m.end():end]

    def skip_comment(i, line):
        m = bracket_open.match(text, i + 1)
        if m:
            i, line, _ = skip_bracket(i, line, m)
            return i, line
        end = text.find("\n", i)
        return (n if end < 0 else end), line

    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c == "#":
            i, line = skip_comment(i, line)
        else:
            m = ident.match(text, i)
            if not m:
                i += 1
                continue
            name, start, i, depth, args = m.group(1).lower(), line, m.end(), 1, []
            while depth:
                if i >= n:
                    raise ValueError(f"line {start}: {name}( is never closed")
                c = text[i]
                if c == "\n":
                    line += 1
                    i += 1
                elif c in " \t\r":
                    i += 1
                elif c == "#":
                    i, line = skip_comment(i, line)
                elif c == "(":
                    depth += 1
                    i += 1
                elif c == ")":
                    depth -= 1
                    i += 1
                elif c == '"':
                    j = i + 1
                    while j < n and text[j] != '"':
                        j += 2 if text[j] == "\\" else 1
                    if j >= n:
                        raise ValueError(f"line {line}: unclosed quote")
                    args.append((text[i + 1:j], line))
                    line += text.count("\n", i, j)
                    i = j + 1
                elif bracket_open.match(text, i):
                    arg_line = line
                    i, line, value = skip_bracket(i, line, bracket_open.match(text, i))
                    args.append((value, arg_line))
                else:
                    j = i
                    while j < n and text[j] not in ' \t\r\n()#"':
                        j += 2 if text[j] == "\\" else 1
                    args.append((text[i:j], line))
                    i = j
            calls.append((name, args, start))
    return calls


class Target:
    def __init__(self, name, where, folder):
        self.name, self.where, self.folder = name, where, folder
        self.sources, self.alias_of, self.home = [], None, None


class LinkCheck:
    """Reads the CMake files of the source folders and checks each target's link lines."""

    def __init__(self, root, entries):
        self.root, self.entries = root, entries
        self.by_unit = {e[0]: e for e in entries}
        self.targets, self.faults = {}, []
        self.project_wide = set()
        self.pending_links = []  # (target name, [(item, line)], file) in reading order

    def read(self):
        settings = [os.path.join(self.root, "CMakeLists.txt")]
        cmake_dir = os.path.join(self.root, "cmake")
        if os.path.isdir(cmake_dir):
            settings += [os.path.join(cmake_dir, f) for f in sorted(os.listdir(cmake_dir))
                         if f.endswith(".cmake")]
        for path in settings:
            for name, args, _ in self.calls(path):
                if name in ("add_library", "add_executable") and args and "${" not in args[0][0]:
                    self.project_wide.add(args[0][0])
        files = walk(self.root, lambda f: f == "CMakeLists.txt" or f.endswith(".cmake"))
        for rel in files:
            self.read_file(rel)

    def calls(self, path, rel=None):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return cmake_calls(f.read())
        except OSError:
            return []
        except ValueError as e:
            self.faults.append(f"{rel or path}: cannot read: {e}")
            return []

    def read_file(self, rel):
        folder = posixpath.dirname(rel)
        calls = self.calls(os.path.join(self.root, rel), rel)
        # Plain variables of the file (set() and list(APPEND)), for link lines built from them.
        variables = {}
        for name, args, _ in calls:
            values = [a for a, _ in args]
            if name == "set" and values:
                kept = [v for v in values[1:] if v not in ("PARENT_SCOPE", "CACHE")]
                if "CACHE" in values:
                    kept = values[1:values.index("CACHE")]
                variables.setdefault(values[0], []).extend(kept)
            elif name == "list" and len(values) > 2 and values[0] == "APPEND":
                variables.setdefault(values[1], []).extend(values[2:])
        known_dirs = {"CMAKE_CURRENT_SOURCE_DIR": os.path.join(self.root, folder),
                      "CMAKE_CURRENT_LIST_DIR": os.path.join(self.root, folder),
                      "PROJECT_SOURCE_DIR": self.root, "CMAKE_SOURCE_DIR": self.root}

        def expand(items, depth=0):
            """[(value, line, unresolved)] with ;-lists split and the file's variables put in."""
            out = []
            for value, line in items:
                for dir_var, path in known_dirs.items():
                    value = value.replace("${" + dir_var + "}", path)
                whole = re.fullmatch(r"\$\{(\w+)\}", value)
                if whole and whole.group(1) in variables and depth < 8:
                    out += expand([(v, line) for v in variables[whole.group(1)]], depth + 1)
                    continue
                for part in value.split(";"):
                    if part:
                        out.append((part, line, "${" in part))
            return out

        for name, args, line in calls:
            where = f"{rel}:{line}"
            values = [a for a, _ in args]
            if name == "link_libraries":
                self.faults.append(f"{where}: link_libraries() links every target of the folder;"
                                   " name the target with target_link_libraries()")
            elif name in ("add_library", "add_executable") and values:
                target = self.define(values[0], where, folder)
                if target is None:
                    continue
                if len(values) > 2 and values[1] == "ALIAS":
                    target.alias_of = values[2]
                elif "IMPORTED" in values[1:]:
                    del self.targets[values[0]]  # an outside library under a name of its own
                else:
                    target.sources += [(v, l, u) for v, l, u in expand(args[1:])
                                       if v not in TARGET_OPTIONS]
            elif name.startswith("corvane_add_") and values and (
                    "SOURCES" in values or "DEPS" in values):
                target = self.define(values[0], where, folder)
                if target is None:
                    continue
                part = None
                for value, arg_line in args[1:]:
                    if value in ("SOURCES", "DEPS"):
                        part = value
                    elif part == "SOURCES":
                        target.sources += expand([(value, arg_line)])
                    elif part == "DEPS":
                        self.pending_links.append((values[0], expand([(value, arg_line)]), rel))
            elif name == "target_sources" and values:
                self.pending_links.append((values[0], None, rel))
                if values[0] in self.targets:
                    self.targets[values[0]].sources += expand(args[1:])
            elif name == "target_link_libraries" and values:
                self.pending_links.append((values[0], expand(args[1:]), rel))

    def define(self, name, where, folder):
        if name in self.targets:
            self.faults.append(f"{where}: target {name} is defined twice"
                               f" (first at {self.targets[name].where})")
            return None
        self.targets[name] = Target(name, where, folder)
        return self.targets[name]

    def unit(self, name, seen=()):
        """The unit of a project target, None when it is no target of the source folders."""
        target = self.targets.get(name)
        if target is None or name in seen:
            return None
        if target.alias_of:
            return self.unit(target.alias_of, seen + (name,))
        return target.home

    def place_targets(self):
        """Sets each target's unit from its sources; a target spread over units is a fault."""
        for target in self.targets.values():
            units = {}
            for value, _, unresolved in target.sources:
                if unresolved or value.startswith("$<"):
                    continue
                path = value if os.path.isabs(value) else posixpath.join(target.folder, value)
                path = repo_path(self.root, path)
                owner = unit_of(self.entries, path) if path else None
                if owner:
                    units.setdefault(owner, path)
            if len(units) > 1:
                listing = ", ".join(f"{u} ({p})" for u, p in sorted(units.items()))
                self.faults.append(f"{target.where}: target {target.name} holds files of"
                                   f" several units: {listing}")
            target.home = (next(iter(sorted(units))) if units else
                           unit_of(self.entries, target.folder + "/CMakeLists.txt"))

    def check(self):
        self.read()
        self.place_targets()
        for name, items, rel in self.pending_links:
            if name not in self.targets and name not in self.project_wide:
                self.faults.append(f"{rel}: {name} is no target of the source folders,"
                                   " so its links cannot be checked")
                continue
            if items is None or name in self.project_wide:
                continue
            unit = self.unit(name)
            if unit is None:
                self.faults.append(f"{self.targets[name].where}: no unit of the layer table holds"
                                   f" target {name}")
                continue
            for item, line, unresolved in items:
                self.check_link(f"{rel}:{line}", name, unit, item, unresolved)
        return self.faults

    def check_link(self, where, name, unit, item, unresolved):
        if item in LINK_KEYWORDS or item.startswith("-"):
            return
        if unresolved:
            self.faults.append(f"{where}: {name} links {item}, which the check cannot read;"
                               " name the libraries")
            return
        if item.startswith("$<"):
            # A generator expression: check the targets it names.
            for word in re.findall(r"Qt6?::\w+|[\w.+-]+", item):
                if QT_TARGET.fullmatch(word) or word in self.targets:
                    self.check_link(where, name, unit, word, False)
            return
        _, _, uses, qt = self.by_unit[unit]
        module = QT_TARGET.fullmatch(item)
        if module:
            if module.group(1) not in qt:
                self.faults.append(f"{where}: {name} ({unit}) may not link Qt {module.group(1)}"
                                   f" ({item})")
        elif item in self.targets:
            other = self.unit(item)
            if other != unit and other not in uses:
                self.faults.append(f"{where}: {name} ({unit}) may not link {item} (of {other})")
        elif item not in self.project_wide and PROJECT_TARGET.fullmatch(item):
            self.faults.append(f"{where}: {name} links {item}, which is no library of the"
                               " project")


def check(root, entries, headers):
    includes = IncludeCheck(root, entries, headers)
    faults = []
    for rel in source_files(root):
        faults += includes.check_file(rel)
    faults += LinkCheck(root, entries).check()
    return list(dict.fromkeys(faults))  # one line per fault, in the order found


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
    faults = check(os.path.abspath(args.root), entries, qt_headers(qt_root) if qt_root else {})
    for fault in faults:
        print(fault)
    print(f"check-layers: {len(faults)} include(s) or link(s) the layer table does not allow",
          file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
