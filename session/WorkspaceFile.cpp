/*
 * Converts a workspace to and from JSON and a file; the workspace holds the charts, the quote
 * view, the lower tab, the window's place, the splitter sizes and the column widths. ToJson writes
 * every field. FromJson first checks the size, format, version and account, and any mismatch there
 * rejects the whole file. It then reads each remaining value on its own: a value it cannot use
 * keeps its default and is named in dropped. Load reads at most one byte past the limit, logs each
 * dropped value, and moves aside a file it cannot read or rejects.
 */
#include "session/WorkspaceFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <limits>

#include "core/Log.h"
#include "core/UserFiles.h"

namespace corvane {

namespace {

// Written to every file, and required to match exactly on read.
const QString kFormat = QStringLiteral("Corvane workspace");

// A whole number of a JSON value within [low, high].
bool IntIn(const QJsonValue& value, int low, int high, int& out) {
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    // The range first: a cast of a number beyond the integer's range is undefined.
    if (!(d >= low && d <= high) || d != std::trunc(d)) return false;
    out = static_cast<int>(d);
    return true;
}

// A name: a string of 1 to kMaxNameLength characters without control characters.
bool NameOf(const QJsonValue& value, QString& out) {
    if (!value.isString() || !TWorkspaceFile::UsableName(value.toString())) return false;
    out = value.toString();
    return true;
}

// All or nothing: for example [100, -1] with low 0 fails, and out is then left untouched.
bool IntList(const QJsonValue& value, int maxCount, int low, int high, QList<int>& out) {
    if (!value.isArray()) return false;
    const QJsonArray array = value.toArray();
    if (array.size() > maxCount) return false;
    QList<int> list;
    for (const QJsonValue& item : array) {
        int n = 0;
        if (!IntIn(item, low, high, n)) return false;
        list << n;
    }
    out = list;
    return true;
}

QJsonArray ToArray(const QList<int>& list) {
    QJsonArray array;
    for (int n : list) array.append(n);
    return array;
}

// A chart of the file; false with the reason when the entry cannot be used. Names in its
// indicator list that cannot be used are left out (each said in dropped).
bool ReadChart(const QJsonValue& value, TWorkspaceChart& chart, QString& reason,
               QStringList& dropped) {
    if (!value.isObject()) {
        reason = QStringLiteral("a chart is not an object");
        return false;
    }
    const QJsonObject o = value.toObject();
    if (!NameOf(o.value(u"symbol"), chart.Symbol)) {
        reason = QStringLiteral("a chart has no product");
        return false;
    }
    // Up to a year of minutes: the chart decides which periods it has.
    if (!IntIn(o.value(u"period"), 0, 366 * 24 * 60, chart.Period)) {
        reason = QStringLiteral("chart %1 has no usable period").arg(chart.Symbol);
        return false;
    }
    const QJsonValue style = o.value(u"style");
    // Comparing QJsonValues also rejects a style that is not a string.
    if (style == QJsonValue(QStringLiteral("candles")) ||
        style == QJsonValue(QStringLiteral("bars"))) {
        chart.Bars = style.toString() == u"bars";
    } else {
        reason = QStringLiteral("chart %1 has no usable style").arg(chart.Symbol);
        return false;
    }
    if (!IntIn(o.value(u"scale"), 0, TWorkspaceFile::kMaxScale, chart.Scale)) {
        reason = QStringLiteral("chart %1 has no usable zoom").arg(chart.Symbol);
        return false;
    }
    const QJsonValue indicators = o.value(u"indicators");
    if (!indicators.isArray()) {
        reason = QStringLiteral("chart %1 has no usable indicator list").arg(chart.Symbol);
        return false;
    }
    // An unusable name or one past kMaxIndicators drops only that name; the chart itself is kept.
    for (const QJsonValue& item : indicators.toArray()) {
        QString name;
        if (!NameOf(item, name))
            dropped << QStringLiteral("chart %1 has an unusable indicator name").arg(chart.Symbol);
        else if (chart.Indicators.size() >= TWorkspaceFile::kMaxIndicators)
            dropped << QStringLiteral("chart %1 has more than %2 indicators")
                           .arg(chart.Symbol)
                           .arg(TWorkspaceFile::kMaxIndicators);
        else
            chart.Indicators << name;
    }
    return true;
}

}  // namespace

QString TWorkspaceFile::FileName(const QString& account) {
    return QStringLiteral("workspace-%1.json").arg(AccountFileKey(account));
}

bool TWorkspaceFile::UsableName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxNameLength) return false;
    // Only characters of the Other_Control category are refused; any other character is allowed.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

QByteArray TWorkspaceFile::ToJson() const {
    QJsonObject root;
    root.insert(u"format", kFormat);
    root.insert(u"version", kVersion);
    root.insert(u"account", Account);
    QJsonArray charts;
    for (const TWorkspaceChart& chart : Charts) {
        QJsonObject o;
        o.insert(u"symbol", chart.Symbol);
        o.insert(u"period", chart.Period);
        o.insert(u"style", chart.Bars ? QStringLiteral("bars") : QStringLiteral("candles"));
        o.insert(u"scale", chart.Scale);
        o.insert(u"indicators", QJsonArray::fromStringList(chart.Indicators));
        charts.append(o);
    }
    root.insert(u"charts", charts);
    root.insert(u"activeChart", ActiveChart);
    root.insert(u"quoteView", QuoteTiles ? QStringLiteral("tiles") : QStringLiteral("list"));
    root.insert(u"lowerTab", LowerTab);
    QJsonObject window;
    // A null geometry writes no place, and FromJson reads a place only when "width" is present, so
    // the geometry stays null after a round trip.
    if (!Geometry.isNull()) {
        window.insert(u"x", Geometry.x());
        window.insert(u"y", Geometry.y());
        window.insert(u"width", Geometry.width());
        window.insert(u"height", Geometry.height());
    }
    window.insert(u"maximized", Maximized);
    root.insert(u"window", window);
    root.insert(u"upperSplitter", ToArray(UpperSplitter));
    root.insert(u"lowerSplitter", ToArray(LowerSplitter));
    QJsonObject columns;
    for (auto it = ColumnWidths.cbegin(); it != ColumnWidths.cend(); ++it)
        columns.insert(it.key(), ToArray(it.value()));
    root.insert(u"columns", columns);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool TWorkspaceFile::FromJson(const QByteArray& json, const QString& account, QString& reason,
                              QStringList* dropped) {
    if (json.size() > kMaxBytes) {
        reason = QStringLiteral("too large");
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        reason = QStringLiteral("not a workspace file");
        return false;
    }
    const QJsonObject root = document.object();
    if (root.value(u"format") != QJsonValue(kFormat)) {
        reason = QStringLiteral("not a workspace file");
        return false;
    }
    int version = 0;
    // Only the exact kVersion is accepted; the range check runs before the cast.
    if (!IntIn(root.value(u"version"), 0, 1000000, version) || version != kVersion) {
        reason = QStringLiteral("of another version");
        return false;
    }
    // A file written for another account is rejected as a whole.
    if (root.value(u"account") != QJsonValue(account)) {
        reason = QStringLiteral("of another account");
        return false;
    }

    // From here on a value that cannot be used costs that value alone: it is left out (or
    // the default kept) and said in dropped.
    QStringList lost;
    // The result is built apart from this object and copied into it only at the end, so a rejected
    // file leaves this object unchanged.
    TWorkspaceFile read;
    read.Account = account;
    const QJsonValue charts = root.value(u"charts");
    if (!charts.isArray()) lost << QStringLiteral("no usable chart list");
    int activeInFile = -1;
    // The value -1 passes the check but matches no index.
    if (!IntIn(root.value(u"activeChart"), -1, std::numeric_limits<int>::max(), activeInFile))
        lost << QStringLiteral("no usable active chart");
    const QJsonArray chartList = charts.toArray();
    for (int i = 0; i < chartList.size(); ++i) {
        // Only charts that were read count toward the limit, so an unusable chart takes up no
        // place.
        if (read.Charts.size() >= kMaxCharts) {
            lost << QStringLiteral("more than %1 charts").arg(kMaxCharts);
            break;
        }
        TWorkspaceChart chart;
        QString why;
        if (!ReadChart(chartList.at(i), chart, why, lost)) {
            lost << why;
            continue;
        }
        // Indices shift past dropped charts. Example: with charts [bad, A, B] and activeChart 2, A
        // lands at 0 and B at 1, so ActiveChart becomes 1. If the active chart is itself dropped,
        // ActiveChart keeps its default.
        if (i == activeInFile) read.ActiveChart = int(read.Charts.size());
        read.Charts << chart;
    }
    if (activeInFile >= chartList.size()) lost << QStringLiteral("no usable active chart");

    const QJsonValue quote = root.value(u"quoteView");
    if (quote == QJsonValue(QStringLiteral("list")) || quote == QJsonValue(QStringLiteral("tiles")))
        read.QuoteTiles = quote.toString() == u"tiles";
    else
        lost << QStringLiteral("no usable quote view");
    const QJsonValue lower = root.value(u"lowerTab");
    // An empty string is accepted and leaves LowerTab at its default.
    if (!lower.isString() || (!lower.toString().isEmpty() && !NameOf(lower, read.LowerTab)))
        lost << QStringLiteral("no usable lower tab");

    const QJsonValue windowValue = root.value(u"window");
    const QJsonObject window = windowValue.toObject();
    if (!windowValue.isObject() || !window.value(u"maximized").isBool()) {
        lost << QStringLiteral("no usable window");
    } else {
        read.Maximized = window.value(u"maximized").toBool();
        // The place is optional, but when "width" is present all four numbers must be usable, or
        // the whole place is dropped.
        if (window.contains(u"width")) {
            int x = 0, y = 0, width = 0, height = 0;
            if (IntIn(window.value(u"x"), -kMaxCoordinate, kMaxCoordinate, x) &&
                IntIn(window.value(u"y"), -kMaxCoordinate, kMaxCoordinate, y) &&
                IntIn(window.value(u"width"), 1, kMaxCoordinate, width) &&
                IntIn(window.value(u"height"), 1, kMaxCoordinate, height))
                read.Geometry = QRect(x, y, width, height);
            else
                lost << QStringLiteral("no usable window place");
        }
    }

    // A splitter has at most 4 sizes, each from 0 to kMaxWidth.
    if (!IntList(root.value(u"upperSplitter"), 4, 0, kMaxWidth, read.UpperSplitter))
        lost << QStringLiteral("no usable upper splitter");
    if (!IntList(root.value(u"lowerSplitter"), 4, 0, kMaxWidth, read.LowerSplitter))
        lost << QStringLiteral("no usable lower splitter");

    const QJsonValue columns = root.value(u"columns");
    if (!columns.isObject()) lost << QStringLiteral("no usable column widths");
    const QJsonObject grids = columns.toObject();
    for (auto it = grids.constBegin(); it != grids.constEnd(); ++it) {
        QString name;
        QList<int> widths;
        if (!NameOf(QJsonValue(it.key()), name) ||
            !IntList(it.value(), kMaxColumns, 0, kMaxWidth, widths)) {
            lost << QStringLiteral("no usable column widths of %1")
                        .arg(it.key().left(kMaxNameLength));
            continue;
        }
        // Entries are validated before this limit is checked, so unusable grids do not use up
        // places.
        if (read.ColumnWidths.size() >= kMaxGrids) {
            lost << QStringLiteral("column widths of more than %1 grids").arg(kMaxGrids);
            break;
        }
        read.ColumnWidths.insert(name, widths);
    }
    *this = read;
    if (dropped) *dropped = lost;
    return true;
}

bool TWorkspaceFile::Save(const QString& path, QString& reason) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
        return false;
    }
    MakeOwnerOnly(file);  // the account's workspace is its user's only
    const QByteArray json = ToJson();
    // A short write or a failed commit leaves the old file in place.
    if (file.write(json) != json.size() || !file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

bool TWorkspaceFile::Load(const QString& path, const QString& account, QString& reason,
                          QStringList* dropped) {
    QFile file(path);
    // A missing file is not an error to move aside; only the reason is set.
    if (!file.exists()) {
        reason = QStringLiteral("no file");
        return false;
    }
    QStringList lost;
    // One byte more than allowed tells a file that is too large without reading all of it.
    if (!file.open(QIODevice::ReadOnly))
        reason = QStringLiteral("cannot be read");
    else if (FromJson(file.read(kMaxBytes + 1), account, reason, &lost)) {
        for (const QString& what : lost)
            WriteLog(QStringLiteral("Workspace %1: left out: %2").arg(path, what));
        if (dropped) *dropped = lost;
        return true;
    }
    // The file is closed before it is moved, so the move does not act on a file that is still
    // open.
    file.close();
    MoveDamagedFileAside(path, reason);
    return false;
}

}  // namespace corvane
