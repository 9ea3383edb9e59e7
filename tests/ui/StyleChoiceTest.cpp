// The light and the dark style: chosen from the window's menu, kept in the user's settings,
// applied to the palette and to every grid, also to grids shown later.
#include "ui/main/StyleChoice.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "chart/GP.h"
#include "core/IniFile.h"
#include "ui/main/KvColGrid.h"

namespace corvane {
namespace {

// A failed open records a fatal failure and leaves only this helper, not the calling test; opening
// write-only replaces any earlier content.
void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Together the cases show the style's defaults and leniency: no file gives Light, section and key
// match whatever their case, the value is trimmed, and an unknown value or another section falls
// back to Light.
TEST(StyleChoice, ReadsTheStoredStyle) {
    QTemporaryDir dir;
    const QString cfg = dir.filePath("user.cfg");
    const struct {
        QByteArray text;
        TUiStyle style;
    } cases[] = {
        {QByteArray(), TUiStyle::Light},
        {"[Display]\r\nStyle=Dark\r\n", TUiStyle::Dark},
        {"[display]\r\nstyle= dark \r\n", TUiStyle::Dark},
        {"[Display]\r\nStyle=Light\r\n", TUiStyle::Light},
        {"[Display]\r\nStyle=Purple\r\n", TUiStyle::Light},
        {"[Other]\r\nStyle=Dark\r\n", TUiStyle::Light},
        {"\xff\xfe\x00garbage", TUiStyle::Light},
    };
    for (const auto& c : cases) {
        // Removing the file first keeps each case from reading the file of the case before it.
        QFile::remove(cfg);
        // A null text means no file is written at all, unlike an empty file.
        if (!c.text.isNull()) WriteText(cfg, c.text);
        EXPECT_EQ(ReadUiStyle(cfg), c.style) << c.text.constData();
    }
    // A path that never existed reads as Light as well.
    EXPECT_EQ(ReadUiStyle(dir.filePath("missing.cfg")), TUiStyle::Light);
}

TEST(StyleChoice, TheMenuSwitchesPaletteAndGridsAndKeepsTheChoice) {
    QTemporaryDir dir;
    const QString cfg = dir.filePath("user.cfg");
    // A settings file with another key already in it, so the test can check that saving the style
    // keeps it.
    WriteText(cfg, "[userConfig]\r\nUserName=80001001\r\n");
    // Taken before any style is applied, so the switch back to light can be compared exactly.
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);

    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
    auto* grid = new TKvColGrid(&window);
    grid->ApplyStyleStandard();
    window.setCentralWidget(grid);
    // Created after the grid and the File menu exist; the menu and actions it adds are found below
    // by object name.
    auto* choice = new TStyleChoice(window, file, cfg);
    window.show();
    EXPECT_EQ(choice->Style(), TUiStyle::Light);
    auto* light = window.findChild<QAction*>(QStringLiteral("actStyleLight"));
    auto* dark = window.findChild<QAction*>(QStringLiteral("actStyleDark"));
    ASSERT_TRUE(light && dark);
    EXPECT_TRUE(window.findChild<QMenu*>(QStringLiteral("mnuStyle")));
    EXPECT_TRUE(light->isChecked());
    // Kept so the switch back to light can be checked against the grid's original colour.
    const QColor lightGrid = grid->GridColor();

    // The expectations that follow run without processing events, so the switch has to take effect
    // within the trigger itself.
    dark->trigger();
    EXPECT_EQ(choice->Style(), TUiStyle::Dark);
    EXPECT_TRUE(dark->isChecked());
    EXPECT_FALSE(light->isChecked());
    // Lightness is 0 to 255; below 80 means the window colour has become dark.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
    EXPECT_EQ(grid->GridColor(), QColor(Qt::black));
    // Stored, and the rest of the settings kept.
    EXPECT_EQ(ReadUiStyle(cfg), TUiStyle::Dark);
    // Checks that saving the style rewrote only its own key.
    EXPECT_EQ(TIniFile(cfg).ReadString("userConfig", "UserName", ""), "80001001");

    // A grid that opens later takes the dark style when it is shown.
    QWidget later;
    // A separate top-level widget, not inside the styled window, that is styled only after the
    // switch to dark.
    auto* laterGrid = new TKvColGrid(&later);
    laterGrid->ApplyStyleStandard();
    later.show();
    EXPECT_EQ(laterGrid->GridColor(), QColor(Qt::black));

    // Going back to light has to restore both grids and the palette to exactly their earlier
    // colours.
    light->trigger();
    EXPECT_EQ(ReadUiStyle(cfg), TUiStyle::Light);
    EXPECT_EQ(grid->GridColor(), lightGrid);
    EXPECT_EQ(laterGrid->GridColor(), lightGrid);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), lightWindow);
}

TEST(StyleChoice, AStoredDarkStyleIsAppliedAtOnceAndUndoneWithItsWindow) {
    QTemporaryDir dir;
    const QString cfg = dir.filePath("user.cfg");
    // Saved before any window exists, so the choice must be read and applied when TStyleChoice is
    // built.
    ASSERT_TRUE(SaveUiStyle(cfg, TUiStyle::Dark));
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);
    {
        QMainWindow window;
        QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
        auto* grid = new TKvColGrid(&window);
        grid->ApplyStyleStandard();
        window.setCentralWidget(grid);
        // Not kept in a variable; the palette check after this block depends on the window's
        // destruction undoing the dark style.
        new TStyleChoice(window, file, cfg);
        window.show();
        EXPECT_EQ(grid->GridColor(), QColor(Qt::black));
        EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("actStyleDark"))->isChecked());
        EXPECT_NE(QApplication::palette().color(QPalette::Window), lightWindow);
    }
    // Other tests (and a later window) start from the light palette again.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), lightWindow);
}

// The chart keeps its own white pop-up menu in both styles: its texts must stay dark on it.
TEST(StyleChoice, TheChartMenuStaysReadableInTheDarkStyle) {
    // Kept so the application palette can be put back after the check.
    const QPalette light = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    {
        TGP chart;
        auto* menu = chart.findChild<QMenu*>(QStringLiteral("pmChart"));
        ASSERT_NE(menu, nullptr);
        QAction* zoomIn = menu->findChild<QAction*>(QStringLiteral("mnuZoomIn"));
        ASSERT_NE(zoomIn, nullptr);
        // Enabled so the item is painted as ordinary text rather than greyed.
        zoomIn->setEnabled(true);
        menu->ensurePolished();
        // Polish and size first, so the grab and the item's geometry reflect the final layout.
        menu->adjustSize();
        const QImage image = menu->grab().toImage();
        const QRect item = menu->actionGeometry(zoomIn);
        // The darkest pixel within the item's rectangle stands for its text, since the menu itself
        // is white.
        int darkest = 255;
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.left(); x <= item.right(); ++x)
                darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
        EXPECT_LT(darkest, 100) << "the item's text is too light on the white menu";
    }
    QApplication::setPalette(light);
}

}  // namespace
}  // namespace corvane
