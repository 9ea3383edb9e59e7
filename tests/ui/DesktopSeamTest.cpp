// The desktop seam shows the program's message boxes: texts from below the window layer that
// name a key appear in the screen's language.

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/UserFiles.h"
#include "model/SYSResources.h"
#include "ui/dialogs/DesktopSeam.h"

namespace corvane {
namespace {

// Each case rewrites the file with invalid JSON, moves it aside through a seam holding that case's
// texts, and reads the one modal box: with a translation for the key the box starts with its
// words, and with none it falls back to the text starting with "文件 ".
TEST(DesktopSeamTest, AFileMovedAsideIsAnnouncedInTheScreensLanguage) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("drawings.json"));
    const struct {
        const char* language;
        QString translation;  // empty: no text for the key
        QString starts;
    } cases[] = {
        {"English", QStringLiteral("The file %1 could not be read; it was kept as %2."),
         QStringLiteral("The file ")},
        {"no translation", QString(), QStringLiteral("文件 ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // A fresh text table per case, so the first case's translation cannot reach the second.
        TSYSResources texts;
        if (!c.translation.isEmpty())
            texts.SetRes(QStringLiteral("MessageBox"), QStringLiteral("FileMovedAside"), true,
                         c.translation);
        // WriteOnly truncates, so each case starts from the same damaged content even though the
        // path is reused.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ damaged");
        file.close();
        TDesktopSeam seam(&texts);
        QString shown, movedTo;
        // InModal runs the move and hands the box it raises to the second callback; the move only
        // returns once that box has been handled.
        EXPECT_TRUE(
            test::InModal([&] { movedTo = MoveDamagedFileAside(path, QStringLiteral("not JSON")); },
                          [&](QDialog* d) {
                              auto* box = qobject_cast<QMessageBox*>(d);
                              ASSERT_NE(box, nullptr);
                              shown = box->text();
                          }));
        // Guards the next checks: an empty name would make contains() below true for any box text.
        ASSERT_FALSE(movedTo.isEmpty());
        EXPECT_TRUE(shown.startsWith(c.starts)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QFileInfo(movedTo).fileName())) << shown.toStdString();
        // The moved-aside copy is removed so the next case does not find it beside the rewritten
        // file.
        QFile::remove(movedTo);
    }
}

}  // namespace
}  // namespace corvane
