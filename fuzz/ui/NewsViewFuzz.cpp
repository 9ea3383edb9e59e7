// Feeds arbitrary bytes, as a news item's description, to the view that shows it: the HTML
// is parsed, laid out at the news window's size and painted, and every picture, style sheet
// or other resource it names is asked of the view (which loads none of them).
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Log.h"
#include "ui/dialogs/SafeHtmlView.h"

namespace {

QApplication* g_app = nullptr;
corvane::TSafeHtmlView* g_view = nullptr;
QImage* g_canvas = nullptr;

}  // namespace

// The leak checker keeps the call stack of every allocation in a store it never frees. Qt is
// built without frame pointers, so beyond the function that called malloc the quick unwinder
// reads whatever lies on the stack: laying out text makes new "stacks" on every input (under
// the address sanitizer the store grew by about 11 KB per input, 2 GB, the fuzz limit, in
// some 150,000). Two frames (the allocator and its caller) keep the store at the number of
// places that allocate; leaks are found as before, and a report names the function that
// allocated (LSAN_OPTIONS=malloc_context_size=30 when rerunning an input gives more).
extern "C" const char* __lsan_default_options() {
    return "malloc_context_size=2";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    g_app = new QApplication(argc, argv);
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    // As the news window has it: no frame, 10-point text, 557 by 373 pixels.
    g_view = new corvane::TSafeHtmlView;
    g_view->setFrameShape(QFrame::NoFrame);
    QFont font = g_view->font();
    font.setPointSize(10);
    g_view->setFont(font);
    g_view->resize(557, 373);
    // A shown window knows its screen; without one every font metric of the layout searches
    // the screens for the window's position (a sixth of the time of each input).
    g_view->setScreen(QGuiApplication::primaryScreen());
    g_canvas = new QImage(557, 373, QImage::Format_ARGB32_Premultiplied);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_view->ShowHtml(
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    g_canvas->fill(Qt::white);
    QPainter painter(g_canvas);
    g_view->render(&painter);
    painter.end();
    (void)g_view->toPlainText();
    // What the view posted for later (layout and update requests, deferred deletions) and
    // the timers that are due (Qt's font cache is trimmed by one) run now, as the window's
    // event loop would run them, so nothing piles up across inputs.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
