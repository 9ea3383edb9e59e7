// GoogleTest main for every test program: a QApplication on the offscreen platform, so
// tests can run the event loop, real sockets and widgets without a screen.
#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    ::testing::InitGoogleTest(&argc, argv);
    corvane::test::InstallTestEnvironment();
    return RUN_ALL_TESTS();
}
