// Files that hold a user's own work are written for that user alone, like their folders.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "chart/DrawingStore.h"
#include "formula/Indicators.h"
#include "model/PriceAlerts.h"

namespace corvane {
namespace {

TEST(PrivateFilesTest, DrawingsAlertsAndTheIndicatorLibraryAreOwnerOnly) {
    QTemporaryDir folder;
    const struct {
        const char* name;
        std::function<bool(const QString& path)> save;
    } stores[] = {
        {"drawings.json",
         [](const QString& path) {
             TDrawingStore store;
             store.SetFile(path);
             return store.Save();
         }},
        {"alerts-80001001.json",
         [](const QString& path) {
             TPriceAlerts alerts;
             alerts.SetFile(path);
             return alerts.Save();
         }},
        {"Chart.ind",
         [](const QString& path) {
             TIndicators library;
             library.Add(QStringLiteral("MINE"), QStringLiteral("X:C;"));
             return library.SaveToFile(path);
         }},
    };
    for (const auto& s : stores) {
        const QString path = folder.filePath(QLatin1String(s.name));
        // Even a file that was readable by others before is kept for its user alone.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.close();
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
        ASSERT_TRUE(s.save(path)) << s.name;
        EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << s.name;
    }
}

}  // namespace
}  // namespace corvane
