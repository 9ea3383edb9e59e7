#!/usr/bin/env python3
"""Runs scripts/check-layers.py over small source trees made in a temporary folder: a clean
tree passes, and each forbidden include or link line is named by file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-layers.py")

TABLE = """\
core:  core/*  | -               | Core
net:   net/*   | core            | Core Network
model: model/* | core            | Core
ui:    ui/*    | model net core  | Core Gui Widgets
"""

# A stand-in for Qt's include folder: one header per module is enough.
QT_HEADERS = ["QtCore/QString", "QtNetwork/QTcpSocket", "QtGui/QImage", "QtWidgets/QWidget"]

# Every allowed form: project includes in both forms, a path through .., a computed include of
# a macro the file defines, fragments with the rarer suffixes, a system header whose folder is
# named like a unit, and link lines with project libraries, Qt modules, a generator expression,
# the project-wide settings target and outside libraries.
CLEAN = {
    "core/Log.h": "#pragma once\n#include <QString>\n#include <zlib.h>\n",
    "core/Log.cpp": '#include "core/Log.h"\n#include "Log.h"\n#include "Log.moc"\n',
    "core/CMakeLists.txt":
        "corvane_add_library(corvane_core SOURCES Log.cpp DEPS Qt6::Core ZLIB::ZLIB)\n",
    "net/Tick.h": "#pragma once\n#include <core/Log.h>\n#include <QTcpSocket>\n",
    "net/Tick.cpp": '#include "net/Tick.h"\n#include "../core/Log.h"\n',
    "net/CMakeLists.txt": "# The ticks.\ncorvane_add_library(corvane_net\n  SOURCES Tick.cpp\n"
                          "  DEPS corvane_core Qt6::Core Qt6::Network)\n",
    "model/Product.h": '#pragma once\n#define PRODUCT_BASE "core/Log.h"\n#include PRODUCT_BASE\n',
    "model/Product.cpp": '#include "model/Product.h"\n#include "model/Table.inc"\n',
    "model/Table.inc": "#include <core/Log.h>\n",
    "model/Table.ipp": '#include "core/Log.h"\n',
    "model/Table.hxx": '#include "core/Log.h"\n',
    "model/Table.cxx": '#include "model/Table.hxx"\n#include "model/Table.ipp"\n',
    "model/CMakeLists.txt": "add_library(corvane_model STATIC Product.cpp Table.cxx)\n"
                            "target_link_libraries(corvane_model PUBLIC corvane_core)\n",
    "ui/Window.h": "#pragma once\n#include <QWidget>\n",
    "ui/Window.cpp": '#include "ui/Window.h"\n#include "model/Product.h"\n'
                     "#include <net/Tick.h>\n#include <net/if.h>\n#include <QImage>\n",
    "ui/CMakeLists.txt": "set(UI_LIBS corvane_model corvane_net)\n"
                         "add_executable(corvane-ui Window.cpp)\n"
                         "target_link_libraries(corvane-ui PRIVATE corvane_options ${UI_LIBS}\n"
                         "  Qt6::Widgets $<$<BOOL:ON>:Qt6::Gui> PkgConfig::SQLITE3)\n",
    "cmake/Options.cmake": "add_library(corvane_options INTERFACE)\n",
}

# (what is wrong, {file: text} laid over the clean tree, the fault's file:line, words it holds)
BAD = [
    ("project include in angle brackets", {"model/Bad.h": "#pragma once\n#include <net/Tick.h>\n"},
     "model/Bad.h:2", "model may not include <net/Tick.h> (of net)"),
    ("path through ..", {"core/Bad.cpp": '#include "core/../ui/Window.h"\n'},
     "core/Bad.cpp:1", 'core may not include "core/../ui/Window.h" = ui/Window.h (of ui)'),
    ("relative path through ..", {"model/Up.cpp": '\n#include "../net/Tick.h"\n'},
     "model/Up.cpp:2", "= net/Tick.h (of net)"),
    ("library linking a unit it may not use",
     {"model/CMakeLists.txt": "add_library(corvane_model STATIC Product.cpp)\n"
                              "target_link_libraries(corvane_model PUBLIC corvane_core\n"
                              "                      corvane_net)\n"},
     "model/CMakeLists.txt:3", "corvane_model (model) may not link corvane_net (of net)"),
    ("library linking a Qt module its unit may not use",
     {"net/CMakeLists.txt": "corvane_add_library(corvane_net SOURCES Tick.cpp\n"
                            "  DEPS corvane_core Qt6::Network Qt6::Widgets)\n"},
     "net/CMakeLists.txt:2", "corvane_net (net) may not link Qt Widgets"),
    ("include of a macro the file does not define",
     {"net/Macro.cpp": "#include CONFIG_HEADER\n"},
     "net/Macro.cpp:1", "#include CONFIG_HEADER is computed from a macro"),
    ("include of a macro defined to a forbidden header",
     {"model/View.h": "#if 1\n#define VIEW <QWidget>\n#endif\n#include VIEW\n"},
     "model/View.h:4", "model may not use Qt Widgets (VIEW = <QWidget>)"),
    ("link line through a variable the file does not set",
     {"ui/More.cmake": "target_link_libraries(corvane-ui PRIVATE ${OTHER_LIBS})\n"},
     "ui/More.cmake:1", "links ${OTHER_LIBS}, which the check cannot read"),
    ("link to a library the project does not have",
     {"ui/Typo.cmake": "target_link_libraries(corvane-ui PRIVATE corvane_modle)\n"},
     "ui/Typo.cmake:1", "corvane_modle, which is no library of the project"),
    ("library holding the files of two units",
     {"net/Mixed.cmake": "add_library(corvane_mixed STATIC Tick.cpp ../ui/Window.cpp)\n"},
     "net/Mixed.cmake:1", "holds files of several units: net (net/Tick.cpp), ui (ui/Window.cpp)"),
    ("CMake call that is never closed",
     {"core/Broken.cmake": "add_library(corvane_broken STATIC\n  Log.cpp\n"},
     "core/Broken.cmake", "add_library( is never closed"),
    (".inc fragment", {"core/Part.inc": '#include "net/Tick.h"\n'},
     "core/Part.inc:1", "core may not include"),
    (".ipp fragment", {"core/Part.ipp": '#include "model/Product.h"\n'},
     "core/Part.ipp:1", "core may not include"),
    (".cxx source", {"net/Part.cxx": "#include <model/Product.h>\n"},
     "net/Part.cxx:1", "net may not include"),
    (".hxx header", {"model/Part.hxx": "#include <QImage>\n"},
     "model/Part.hxx:1", "model may not use Qt Gui"),
]


class CheckLayersTest(unittest.TestCase):
    def run_check(self, overlay):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in list(CLEAN.items()) + list(overlay.items()) + [
                    ("layers.txt", TABLE)] + [(f"qt/{h}", "") for h in QT_HEADERS]:
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, "--root", root, "--table",
                                   os.path.join(root, "layers.txt"), "--qt-include",
                                   os.path.join(root, "qt")],
                                  capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.splitlines()

    def assert_named(self, lines, cases):
        """Every case is named by one line, and no line names anything else."""
        for what, _, where, words in cases:
            found = [l for l in lines if l.startswith(where + ":") and words in l]
            self.assertTrue(found, f"{what}: no line '{where}: ...{words}...' in {lines}")
        stray = [l for l in lines
                 if not any(l.startswith(c[2] + ":") and c[3] in l for c in cases)]
        self.assertEqual(stray, [])

    def test_clean_tree_passes(self):
        status, lines = self.run_check({})
        self.assertEqual((status, lines), (0, []))

    def test_each_fault_alone_fails_and_is_named(self):
        for case in BAD:
            with self.subTest(case[0]):
                status, lines = self.run_check(case[1])
                self.assertEqual(status, 1, lines)
                self.assert_named(lines, [case])

    def test_all_faults_together_are_each_named(self):
        overlay = {}
        for _, files, _, _ in BAD:
            overlay.update(files)
        status, lines = self.run_check(overlay)
        self.assertEqual(status, 1, lines)
        self.assert_named(lines, BAD)


if __name__ == "__main__":
    unittest.main()
