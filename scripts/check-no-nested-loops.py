#!/usr/bin/env python3
"""Checks that the program's code never runs a nested event loop.

Usage: check-no-nested-loops.py [--root DIR]

A nested event loop runs other events (a click, a reply, a timer) in the middle of a call that
does not expect them, and a wait that blocks the thread freezes every window. The program
answers through signals and callbacks instead. Every C/C++ file of the repository (headers,
sources and included fragments such as .inc/.ipp) is read, except those of tests/, bench/,
fuzz/, tools/, the build folders (build*/), hidden folders at the top and third-party code; a
line is reported for:

- any mention of QEventLoop (an object of it is only made to exec() it; an include of its
  header counts too, in either form);
- processEvents, however it is spelled out (QCoreApplication :: processEvents (, an event
  dispatcher's, a macro naming it);
- the blocking waits of sockets and processes: waitForConnected, waitForReadyRead,
  waitForBytesWritten, waitForDisconnected, waitForFinished, waitForStarted.

exec() in general is not reported: a modal dialog's or menu's exec() and the application's
exec() in main stay. Comments and string and character literals are removed first (lines
joined by a backslash are joined first, as the compiler does), so a comment or a message that
names one of these is not reported; names are matched as whole identifiers, so spacing and
line breaks around :: do not hide them.

Exit status 0 when nothing is found, 1 with one line "file:line: what" per find.
"""

import argparse
import os
import re
import sys

# Every suffix a C or C++ file could carry, headers and included fragments alike (compared in
# lower case, so .C and .H count too).
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inc", ".inl", ".ipp", ".tpp",
                   ".tcc", ".ixx", ".cppm", ".c", ".cc", ".cpp", ".cxx", ".c++")
# Top folders that are not the program: its tests, benchmarks, fuzzers and developer tools.
OTHER_TOP_FOLDERS = {"tests", "bench", "fuzz", "tools"}
# Folders of code the project takes from others, wherever they lie (compared in lower case).
THIRD_PARTY_FOLDERS = {"third_party", "third-party", "thirdparty", "3rdparty", "3rd_party",
                       "external", "vendor"}

WAITS = ("waitForConnected", "waitForReadyRead", "waitForBytesWritten", "waitForDisconnected",
         "waitForFinished", "waitForStarted")
FINDS = [
    (re.compile(r"\bQEventLoop\b"), "QEventLoop runs a nested event loop"),
    (re.compile(r"\bprocessEvents\b"), "processEvents runs events in a nested loop"),
    (re.compile(r"\b(" + "|".join(WAITS) + r")\b"), "{0} blocks until the device answers"),
]
# The header of QEventLoop, in an include: <QEventLoop>, <QtCore/QEventLoop>, <qeventloop.h>.
EVENT_LOOP_HEADER = re.compile(r"(^|/)qeventloop(\.h)?$", re.IGNORECASE)
INCLUDE = re.compile(r"^\s*#\s*(include|include_next|import)\s*$")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
# A preprocessing number, with C++14 digit separators and exponent signs.
PP_NUMBER = re.compile(r"\.?[0-9](?:'[0-9A-Za-z_]|[eEpP][+-]|[0-9A-Za-z_.])*")
STRING_PREFIXES = {"L", "u", "U", "u8", "R", "LR", "uR", "UR", "u8R"}
RAW_OPEN = re.compile(r'"([^()\\\s]{0,16})\(')


def splice(text):
    """The text with backslash-newlines removed, and the source line of each character kept."""
    chars, lines = [], []
    line, i, n = 1, 0, len(text)
    while i < n:
        c = text[i]
        if c == "\\":
            j = i + 1
            while j < n and text[j] in " \t":  # compilers accept blanks before the line break
                j += 1
            if j < n and text[j] == "\n":
                i, line = j + 1, line + 1
                continue
            if j + 1 < n and text[j] == "\r" and text[j + 1] == "\n":
                i, line = j + 2, line + 1
                continue
        chars.append(c)
        lines.append(line)
        if c == "\n":
            line += 1
        i += 1
    return "".join(chars), lines


def code_only(text):
    """(code, lines): the spliced text with comments and literals blanked out (a literal keeps
    its quotes, a comment becomes a space; line breaks stay), and each character's line.

    The header name of an #include keeps its text, so that the header can be checked."""
    src, lines = splice(text)
    out, out_lines = [], []
    current = [""]  # the output of the line being read, to tell an #include's header name
    i, n = 0, len(src)

    def put(s, at):
        out.append(s)
        out_lines.extend([lines[min(at, n - 1)]] * len(s))
        cut = s.rfind("\n")
        current[0] = s[cut + 1:] if cut >= 0 else current[0] + s

    while i < n:
        c = src[i]
        if c == "/" and src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            put(" ", i)
            i = j
        elif c == "/" and src.startswith("/*", i):
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            put(" ", i)
            # Line breaks inside the comment stay, so later text keeps its lines.
            for k in range(i, j):
                if src[k] == "\n":
                    put("\n", k)
            i = j
        elif c.isdigit() or (c == "." and i + 1 < n and src[i + 1].isdigit()):
            m = PP_NUMBER.match(src, i)
            put(m.group(0), i)
            i = m.end()
        elif c.isalpha() or c == "_":
            m = IDENTIFIER.match(src, i)
            word, end = m.group(0), m.end()
            if word in STRING_PREFIXES and end < n and src[end] in "\"'":
                if word.endswith("R") and src[end] == '"':
                    i = raw_string(src, end, put)
                else:
                    i = quoted(src, end, put, keep=False)
            else:
                put(word, i)
                i = end
        elif c in "\"'":
            keep = c == '"' and INCLUDE.match(current[0]) is not None
            i = quoted(src, i, put, keep)
        else:
            put(c, i)
            i += 1
    return "".join(out), out_lines


def quoted(src, i, put, keep):
    """Skips the literal that starts with the quote at i; returns the index after it. An
    unclosed literal ends at the line's end, as a compiler would stop there too."""
    quote, j, n = src[i], i + 1, len(src)
    while j < n and src[j] != quote and src[j] != "\n":
        j += 2 if src[j] == "\\" else 1
    j = min(j, n)
    body = src[i + 1:j]
    put(quote + (body if keep else "") + (quote if j < n and src[j] == quote else ""), i)
    return j + 1 if j < n and src[j] == quote else j


def raw_string(src, i, put):
    """Skips the raw string R"delim( ... )delim" whose quote is at i; its line breaks stay."""
    m = RAW_OPEN.match(src, i)
    if not m:
        return quoted(src, i, put, keep=False)
    close = ")" + m.group(1) + '"'
    j = src.find(close, m.end())
    j = len(src) if j < 0 else j + len(close)
    put('""', i)
    for k in range(i, j):
        if src[k] == "\n":
            put("\n", k)
    return j


def finds(text):
    """[(line, what)] of one file's text, in line order."""
    code, lines = code_only(text)
    found = []
    for pattern, what in FINDS:
        for m in pattern.finditer(code):
            found.append((lines[m.start()], what.format(m.group(0))))
    # An include of QEventLoop's header, whatever form its name takes.
    offset = 0
    for raw in code.split("\n"):
        head = re.match(r'\s*#\s*(?:include|include_next|import)\s*[<"]([^>"]*)[>"]', raw)
        if head and EVENT_LOOP_HEADER.search(head.group(1).strip()):
            found.append((lines[offset], "QEventLoop runs a nested event loop"))
        offset += len(raw) + 1
    return sorted(set(found))


def program_files(root):
    """Every C/C++ file of the program, as paths relative to root with / between folders."""
    for dirpath, dirnames, filenames in os.walk(root):
        top = os.path.relpath(dirpath, root) == "."
        dirnames[:] = sorted(
            d for d in dirnames
            if d.lower() not in THIRD_PARTY_FOLDERS and not (top and (
                d in OTHER_TOP_FOLDERS or d.startswith("build") or d.startswith("."))))
        for name in sorted(filenames):
            if name.lower().endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    args = parser.parse_args()
    faults = 0
    for rel in program_files(args.root):
        try:
            with open(os.path.join(args.root, rel), encoding="utf-8", errors="replace",
                      newline="") as f:
                text = f.read()
        except OSError as e:
            print(f"{rel}: cannot be read: {e.strerror}")
            faults += 1
            continue
        for line, what in finds(text):
            print(f"{rel}:{line}: {what}")
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
