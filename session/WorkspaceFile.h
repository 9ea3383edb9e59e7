#pragma once
// The workspace of one account as a file: the open charts and the one in front, the quote
// area's view, the lower tab, the window's place and size, the splitters and the grids' column
// widths. The main window fills it on exit and applies it at the next login of the account.
//
// The file is JSON, written to a temporary file and renamed over the old one. A file that is
// too large, not JSON, of another format version or of another account is refused as a whole,
// with the reason; within a file that is read, a chart, an indicator name, a grid's widths or
// a setting of the wrong kind or out of range is left out alone (the setting keeps its
// default), and each is said. Reading accepts whatever the writer may write (at most
// kMaxCharts charts of kMaxIndicators names each, kMaxGrids grids of kMaxColumns widths).

#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>

namespace corvane {

struct TWorkspaceChart {
    QString Symbol;
    int Period = 30;         // minutes
    bool Bars = false;       // false: candles, true: bars
    int Scale = 0;           // pixels per bar; 0 keeps the chart's own
    QStringList Indicators;  // in the order they were added
    bool operator==(const TWorkspaceChart&) const = default;
};

struct TWorkspaceFile {
    static constexpr int kVersion = 1;
    static constexpr qint64 kMaxBytes = 256 * 1024;
    static constexpr int kMaxCharts = 5;
    static constexpr int kMaxIndicators = 16;
    static constexpr int kMaxNameLength = 64;
    static constexpr int kMaxGrids = 32;
    static constexpr int kMaxColumns = 64;
    static constexpr int kMaxWidth = 10000;  // a column, a splitter part
    static constexpr int kMaxScale = 1024;
    static constexpr int kMaxCoordinate = 100000;

    QString Account;
    QList<TWorkspaceChart> Charts;
    int ActiveChart = -1;  // index into Charts, -1 for none
    bool QuoteTiles = false;
    QString LowerTab;  // object name of the lower area's page
    QRect Geometry;    // the window's normal (not maximized) geometry; null when unknown
    bool Maximized = true;
    QList<int> UpperSplitter;                // quote area, chart area
    QList<int> LowerSplitter;                // upper part, lower area
    QMap<QString, QList<int>> ColumnWidths;  // grid's object name: widths of its columns

    bool operator==(const TWorkspaceFile&) const = default;

    // The file of an account in a folder ("workspace-ACCOUNT.json"); an account that is not a
    // plain run of letters, digits, '-' and '_' gets a name made from its digest, so that no
    // account text becomes a path (AccountFileKey of core/UserFiles.h).
    static QString FileName(const QString& account);
    // A name the file holds (product, indicator, tab, grid): 1 to kMaxNameLength characters
    // without control characters.
    static bool UsableName(const QString& name);

    QByteArray ToJson() const;
    // Reads a file's contents for the account; false with the reason when it is refused
    // (this object then is left as it was). What was left out goes to dropped.
    bool FromJson(const QByteArray& json, const QString& account, QString& reason,
                  QStringList* dropped = nullptr);

    // Writes the file atomically; false with the reason when it could not be written.
    bool Save(const QString& path, QString& reason) const;
    // Reads the file for the account; false with the reason when it is missing or refused.
    // A refused file is moved aside and the user told (MoveDamagedFileAside of
    // core/UserFiles.h); when it could not be moved it is still there, and nothing may be
    // saved over it. What was left out is logged and goes to dropped.
    bool Load(const QString& path, const QString& account, QString& reason,
              QStringList* dropped = nullptr);
};

}  // namespace corvane
