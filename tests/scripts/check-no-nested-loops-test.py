#!/usr/bin/env python3
"""Runs scripts/check-no-nested-loops.py over small source trees made in a temporary folder: a
clean tree passes, and each way of running a nested event loop is named by file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-no-nested-loops.py")

# Code that names the forbidden calls only where they do no harm: in comments, in strings and
# character literals, in longer names, and in the folders that are not the program.
CLEAN = {
    "net/Client.h": "#pragma once\n#include <QObject>\n"
                    "// Never QEventLoop::exec() nor processEvents() here.\n"
                    "/* waitForConnected(3000) would block:\n   waitForReadyRead too. */\n"
                    "class TClient : public QObject {};\n",
    "net/Client.cpp": '#include "net/Client.h"\n'
                      'const char* kWhy = "no QEventLoop, no processEvents()";\n'
                      "const char16_t* kRaw = uR\"x(waitForFinished() \"quoted\"\n"
                      "QEventLoop)x\";\n"
                      "const char kQuote = '\"'; const int kMillion = 1'000'000;\n"
                      "int k = 0x1'0; const char* kIt = \"it's processEvents\";\n"
                      "void WaitForProxyPassword(); QEventLoopLocker* locker;\n"
                      "int waitForStartedCount = 0; // a longer name is another name\n"
                      "void processEventsOfTheQueue();\n",
    "ui/Dialog.cpp": "#include <QDialog>\n"
                     "int Ask(QDialog& d) { return d.exec(); }  // a modal dialog stays\n"
                     'const char* kMessage = "line one \\" processEvents \\\\";\n',
    "app/main.cpp": "#include <QApplication>\n"
                    "int main(int c, char** v) { QApplication a(c, v); return a.exec(); }\n",
    "core/Comment.h": "// a comment that goes on \\\n   QCoreApplication::processEvents();\n",
    "tests/net/ClientTest.cpp": "#include <QEventLoop>\nvoid Spin() { QEventLoop l; l.exec(); "
                                "QCoreApplication::processEvents(); }\n",
    "tools/dist/Tool.cpp": "void Wait(QProcess& p) { p.waitForFinished(); }\n",
    "bench/Bench.cpp": "void Wait(QTcpSocket& s) { s.waitForConnected(); }\n",
    "fuzz/Fuzz.cpp": "QEventLoop loop;\n",
    "build-debug/moc_Client.cpp": "QEventLoop loop;\n",
    "third_party/lib/Lib.cpp": "void F() { QCoreApplication::processEvents(); }\n",
    "net/notes.txt": "QEventLoop in a text file is no code\n",
}

# (what, {file: text} laid over the clean tree, the find's file:line, words it holds)
BAD = [
    ("QEventLoop object", {"net/Wait.cpp": "void Wait() {\n  QEventLoop loop;\n}\n"},
     "net/Wait.cpp:2", "QEventLoop"),
    ("QEventLoop's header", {"net/Wait.h": "#pragma once\n#include <QtCore/qeventloop.h>\n"},
     "net/Wait.h:2", "QEventLoop"),
    ("QEventLoop's header in quotes", {"net/Quoted.h": '#pragma once\n#include "QEventLoop"\n'},
     "net/Quoted.h:2", "QEventLoop"),
    ("processEvents", {"ui/Busy.cpp": "void F() {\n  qApp->processEvents();\n}\n"},
     "ui/Busy.cpp:2", "processEvents"),
    ("processEvents with odd spacing",
     {"ui/Spaced.cpp": "void F() {\n\n  QCoreApplication :: processEvents (\n  );\n}\n"},
     "ui/Spaced.cpp:3", "processEvents"),
    ("processEvents split by a backslash-newline",
     {"ui/Split.cpp": "void F() { QCoreApplication::process\\\nEvents(); }\n"},
     "ui/Split.cpp:1", "processEvents"),
    ("processEvents after a comment and a string on its line",
     {"ui/After.cpp": 'void F() { /* "x */ Log("// no comment"); processEvents(); }\n'},
     "ui/After.cpp:1", "processEvents"),
    ("a socket's wait", {"net/Socket.cpp": "bool Up(QTcpSocket& s) {\n"
                                           "  return s.waitForConnected(3000);\n}\n"},
     "net/Socket.cpp:2", "waitForConnected"),
    ("a process's wait through an .inc fragment",
     {"session/Run.inc": "\n\np.waitForFinished ( -1 );\n"},
     "session/Run.inc:3", "waitForFinished"),
    ("a wait after a raw string", {"net/Raw.cpp": 'auto s = R"(a\nb)"; bool b =\n'
                                                 "  d->waitForReadyRead(10);\n"},
     "net/Raw.cpp:3", "waitForReadyRead"),
    ("a wait in an .ipp fragment", {"chart/Part.ipp": "s.waitForBytesWritten();\n"},
     "chart/Part.ipp:1", "waitForBytesWritten"),
    ("a wait in a .hxx header", {"model/Part.hxx": "s.waitForDisconnected();\n"},
     "model/Part.hxx:1", "waitForDisconnected"),
    ("a wait in a .cc source", {"server/Part.cc": "p.waitForStarted();\n"},
     "server/Part.cc:1", "waitForStarted"),
    ("a macro naming processEvents",
     {"core/Macro.h": "#define SPIN QCoreApplication::processEvents()\n"},
     "core/Macro.h:1", "processEvents"),
    ("a folder that only looks like tests", {"ui/tests/Help.cpp": "QEventLoop l;\n"},
     "ui/tests/Help.cpp:1", "QEventLoop"),
]


class CheckNoNestedLoopsTest(unittest.TestCase):
    def run_check(self, overlay):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in list(CLEAN.items()) + list(overlay.items()):
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, "--root", root],
                                  capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.splitlines()

    def assert_named(self, lines, cases):
        """Every case is named by one line, and no line names anything else."""
        for what, _, where, words in cases:
            found = [l for l in lines if l.startswith(where + ":") and words in l]
            self.assertEqual(len(found), 1, f"{what}: '{where}: ...{words}...' in {lines}")
        stray = [l for l in lines
                 if not any(l.startswith(c[2] + ":") and c[3] in l for c in cases)]
        self.assertEqual(stray, [])

    def test_clean_tree_passes(self):
        status, lines = self.run_check({})
        self.assertEqual((status, lines), (0, []))

    def test_each_find_alone_fails_and_is_named(self):
        for case in BAD:
            with self.subTest(case[0]):
                status, lines = self.run_check(case[1])
                self.assertEqual(status, 1, lines)
                self.assert_named(lines, [case])

    def test_all_finds_together_are_each_named(self):
        overlay = {}
        for _, files, _, _ in BAD:
            overlay.update(files)
        status, lines = self.run_check(overlay)
        self.assertEqual(status, 1, lines)
        self.assert_named(lines, BAD)


if __name__ == "__main__":
    unittest.main()
