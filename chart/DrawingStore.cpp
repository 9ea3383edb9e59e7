/*
 * Keeps the drawing objects of each product in a map from a key (the symbol trimmed and
 * upper-cased) to a vector, in the order they were placed. Every path in enforces the per-product,
 * product-count and total-text limits, and textTotal_ tracks the text length held. Each Add,
 * Remove or Clear writes the whole map to the file as compact JSON and then emits Changed. Load
 * rebuilds the map from the file, skipping each entry that fails validation or would pass a limit.
 * Save refuses to overwrite a file that Load could neither read nor move aside, and it writes
 * through QSaveFile, so a failed write leaves the old file in place.
 */
#include "chart/DrawingStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

#include "core/Log.h"
#include "core/UserFiles.h"

namespace corvane {

namespace {

// Bound on the magnitude of an anchor price, checked by Valid.
constexpr double kMaxPrice = 1e12;
constexpr double kMaxTime = 1e11;  // seconds: far beyond any chart

// A key is valid when it is non-empty, at most kMaxSymbol characters long, and made only of
// printable characters that are not whitespace.
bool ValidSymbol(const QString& key) {
    if (key.isEmpty() || key.size() > TDrawingStore::kMaxSymbol) return false;
    for (QChar c : key)
        if (!c.isPrint() || c.isSpace()) return false;
    return true;
}

// The colour is stored as a whole JSON number, text is left out when empty, and each anchor
// becomes a [time, price] pair.
QJsonObject ToJson(const XXLine& o) {
    QJsonObject j;
    j[QStringLiteral("kind")] = static_cast<int>(o.kind);
    j[QStringLiteral("colour")] = static_cast<qint64>(o.colour);
    j[QStringLiteral("penStyle")] = o.penStyle;
    j[QStringLiteral("penWidth")] = o.penWidth;
    j[QStringLiteral("fontSize")] = o.fontSize;
    if (!o.text.isEmpty()) j[QStringLiteral("text")] = o.text;
    QJsonArray points;
    for (const TDrawingAnchor& a : o.anchor)
        points.append(QJsonArray{static_cast<qint64>(a.time), a.price});
    j[QStringLiteral("points")] = points;
    return j;
}

// An object from its file entry; false when the entry is not a valid object.
bool FromJson(const QJsonValue& value, XXLine& o) {
    if (!value.isObject()) return false;
    const QJsonObject j = value.toObject();
    // A field passes only if it is a JSON number, has no fraction, and lies within [lo, hi]. A
    // penWidth of 2.5, of 0, or given as a string rejects the whole entry.
    auto integer = [&](const char* name, double lo, double hi, double& out) {
        const QJsonValue v = j.value(QLatin1String(name));
        if (!v.isDouble()) return false;
        out = v.toDouble();
        return out == std::trunc(out) && out >= lo && out <= hi;
    };
    double kind, colour, style, width, size;
    if (!integer("kind", 0, 100, kind) || !integer("colour", 0, 0xFFFFFF, colour) ||
        !integer("penStyle", 0, 4, style) || !integer("penWidth", 1, 20, width) ||
        !integer("fontSize", 1, 200, size))
        return false;
    o.kind = DrawingKindOf(static_cast<int>(kind));
    o.colour = static_cast<std::uint32_t>(colour);
    o.penStyle = static_cast<std::uint8_t>(style);
    o.penWidth = static_cast<std::int32_t>(width);
    o.fontSize = static_cast<std::int32_t>(size);
    // A missing text reads as empty; a text that is present but not a string rejects the entry.
    const QJsonValue text = j.value(QLatin1String("text"));
    if (!text.isUndefined() && !text.isString()) return false;
    o.text = text.toString();
    const QJsonArray points = j.value(QLatin1String("points")).toArray();
    // Exactly three anchors are required; a missing or non-array "points" gives size 0 and fails
    // here.
    if (points.size() != 3) return false;
    for (int k = 0; k < 3; ++k) {
        const QJsonArray p = points.at(k).toArray();
        if (p.size() != 2 || !p.at(0).isDouble() || !p.at(1).isDouble()) return false;
        const double t = p.at(0).toDouble();
        // Times must be whole and within kMaxTime before the cast to int64; prices are checked by
        // Valid below.
        if (t != std::trunc(t) || std::fabs(t) > kMaxTime) return false;
        o.anchor[static_cast<std::size_t>(k)] = {static_cast<std::int64_t>(t), p.at(1).toDouble()};
    }
    return TDrawingStore::Valid(o);
}

}  // namespace

TDrawingStore::TDrawingStore(QObject* parent) : QObject(parent) {}

// The same checks guard both Add and Load, so the file can never hold what the store would refuse.
bool TDrawingStore::Valid(const XXLine& o) {
    if (o.kind == TDrawingKind::None || o.colour > 0xFFFFFF || o.penStyle > 4 || o.penWidth < 1 ||
        o.penWidth > 20 || o.fontSize < 1 || o.fontSize > 200 || o.text.size() > kMaxText)
        return false;
    for (const TDrawingAnchor& a : o.anchor)
        if (!std::isfinite(a.price) || std::fabs(a.price) > kMaxPrice ||
            std::fabs(double(a.time)) > kMaxTime)
            return false;
    return true;
}

int TDrawingStore::Count() const {
    std::size_t n = 0;
    for (const auto& [key, objects] : lists_) n += objects.size();
    return static_cast<int>(n);
}

const std::vector<XXLine>& TDrawingStore::Drawings(const QString& symbol) const {
    // Unknown products get a static empty vector, so the returned reference stays valid for every
    // symbol.
    static const std::vector<XXLine> kNone;
    const auto it = lists_.find(Key(symbol));
    return it == lists_.end() ? kNone : it->second;
}

bool TDrawingStore::Add(const QString& symbol, const XXLine& object) {
    const QString key = Key(symbol);
    if (!ValidSymbol(key) || !Valid(object)) return false;
    auto it = lists_.find(key);
    if (it == lists_.end()) {
        // A new product is admitted only while the store holds fewer than kMaxProducts.
        if (static_cast<int>(lists_.size()) >= kMaxProducts) return false;
        it = lists_.emplace(key, std::vector<XXLine>{}).first;
    }
    if (static_cast<int>(it->second.size()) >= kMaxPerProduct) return false;
    // The total text limit is checked before the object is added, so textTotal_ never passes
    // kMaxTextTotal.
    if (textTotal_ + object.text.size() > kMaxTextTotal) return false;
    it->second.push_back(object);
    textTotal_ += object.text.size();
    Store(key);
    return true;
}

bool TDrawingStore::Remove(const QString& symbol, int index) {
    const QString key = Key(symbol);
    const auto it = lists_.find(key);
    if (it == lists_.end() || index < 0 || index >= static_cast<int>(it->second.size()))
        return false;
    textTotal_ -= it->second[static_cast<std::size_t>(index)].text.size();
    it->second.erase(it->second.begin() + index);
    // An emptied product is removed, so it no longer counts toward kMaxProducts.
    if (it->second.empty()) lists_.erase(it);
    Store(key);
    return true;
}

void TDrawingStore::Clear(const QString& symbol) {
    const QString key = Key(symbol);
    const auto it = lists_.find(key);
    if (it == lists_.end()) return;
    for (const XXLine& o : it->second) textTotal_ -= o.text.size();
    lists_.erase(it);
    Store(key);
}

void TDrawingStore::Store(const QString& key) {
    // A failed write is only logged: the change stays in memory and Changed is still emitted.
    if (!file_.isEmpty() && !Save()) WriteLog(QStringLiteral("%1 could not be written").arg(file_));
    Q_EMIT Changed(key);
}

bool TDrawingStore::Load() {
    lists_.clear();
    textTotal_ = 0;
    // ReadUserJsonFile sets keepFile_ again when the file is damaged and cannot be moved aside.
    keepFile_ = false;
    if (file_.isEmpty()) return true;
    QJsonValue root;
    if (!ReadUserJsonFile(file_, QStringLiteral("products"), QJsonValue::Object, kMaxFileBytes,
                          QStringLiteral("no product list"), root, keepFile_))
        return false;
    // An undefined root means there is no file yet, which is an empty store and not an error.
    if (root.isUndefined()) return true;  // no file yet
    // An entry that cannot be used costs that entry alone.
    const QJsonObject products = root.toObject();
    int skipped = 0;
    for (auto it = products.begin(); it != products.end(); ++it) {
        // Keys are normalised, so file entries that differ only in case are merged into one list
        // through lists_[key].
        const QString key = Key(it.key());
        if (!it.value().isArray()) {
            ++skipped;
            continue;
        }
        const QJsonArray list = it.value().toArray();
        if (!ValidSymbol(key) ||
            (static_cast<int>(lists_.size()) >= kMaxProducts && lists_.find(key) == lists_.end())) {
            skipped += static_cast<int>(list.size());
            continue;
        }
        std::vector<XXLine>& objects = lists_[key];
        for (const QJsonValue& entry : list) {
            XXLine o;
            if (static_cast<int>(objects.size()) >= kMaxPerProduct || !FromJson(entry, o) ||
                textTotal_ + o.text.size() > kMaxTextTotal) {
                ++skipped;
                continue;
            }
            objects.push_back(o);
            textTotal_ += o.text.size();
        }
        // A product whose entries all failed is removed again, so it takes no place in
        // kMaxProducts.
        if (objects.empty()) lists_.erase(key);
    }
    if (skipped > 0)
        WriteLog(QStringLiteral("%1: %2 damaged drawings left out").arg(file_).arg(skipped));
    return true;
}

bool TDrawingStore::Save() const {
    // No file set, or a kept file that still exists, means nothing is written. Once such a file is
    // gone, saving resumes.
    if (file_.isEmpty() || (keepFile_ && QFile::exists(file_))) return false;
    QJsonObject products;
    for (const auto& [key, objects] : lists_) {
        QJsonArray list;
        for (const XXLine& o : objects) list.append(ToJson(o));
        products[key] = list;
    }
    QJsonObject root;
    root[QStringLiteral("version")] = 1;
    root[QStringLiteral("products")] = products;
    // Compact: kMaxFileBytes counts no indentation.
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // A document over kMaxFileBytes is not written, because Load would then refuse it.
    if (json.size() > kMaxFileBytes) {
        WriteLog(QStringLiteral("%1 would be larger than its reader takes").arg(file_));
        return false;
    }
    QSaveFile file(file_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Permissions are narrowed before any content is written.
    MakeOwnerOnly(file);  // the user's own work, like the folder it is in
    file.write(json);
    return file.commit();
}

}  // namespace corvane
