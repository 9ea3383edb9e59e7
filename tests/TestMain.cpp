// GoogleTest main for every test program: a QApplication on the offscreen platform, so
// tests can run the event loop, real sockets and widgets without a screen.
#include <QApplication>
#include <QLocale>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>

#include "TestSupport.h"

namespace {

// A widget without a parent that outlives the test which made it has no owner: it is leaked.
// The leak sanitizer cannot see it, since the application keeps a list of every widget, so
// each test is checked here; the program fails when any test left one behind.
class LeftoverWidgetCheck : public ::testing::EmptyTestEventListener {
public:
    int Leaks() const { return leaks_; }

private:
    static QSet<QWidget*> Ownerless() {
        QSet<QWidget*> found;
        for (QWidget* widget : QApplication::allWidgets())
            if (!widget->parentWidget()) found.insert(widget);
        return found;
    }
    void OnTestStart(const ::testing::TestInfo&) override { before_ = Ownerless(); }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        // Windows closed with deleteLater() go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* widget : Ownerless()) {
            // Qt keeps its tool tip window for the whole run.
            if (before_.contains(widget) || widget->objectName() == u"qtooltip_label") continue;
            ++leaks_;
            std::fprintf(stderr, "%s.%s left a widget without an owner: %s \"%s\"\n",
                         test.test_suite_name(), test.name(), widget->metaObject()->className(),
                         qPrintable(widget->objectName()));
        }
    }

    QSet<QWidget*> before_;
    int leaks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    // The client starts in the language of the desktop's locale until the user chooses one;
    // the tests are written for a Simplified Chinese desktop (a test of that choice sets the
    // variables itself). Set after the application read the locale, so only the language
    // of the first start and of the programs the tests run changes.
    qunsetenv("LC_ALL");
    qputenv("LC_MESSAGES", "zh_CN.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    corvane::test::InstallTestEnvironment();
    auto* leftovers = new LeftoverWidgetCheck;  // owned by GoogleTest's listener list
    ::testing::UnitTest::GetInstance()->listeners().Append(leftovers);
    const int result = RUN_ALL_TESTS();
    if (leftovers->Leaks() > 0) {
        std::fprintf(stderr, "%d widget(s) without an owner were left behind\n",
                     leftovers->Leaks());
        return 1;
    }
    return result;
}
