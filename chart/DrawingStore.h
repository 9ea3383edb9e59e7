#pragma once
// The user's drawing objects of every product, shared by all chart windows: two charts of the
// same product at different periods show the same objects, and a change in one shows in the
// other. The objects are kept in a file of the user's ("drawings.json" beside the chart
// template) and read again at the next start.

#include <QObject>
#include <QString>

#include <map>
#include <vector>

#include "formula/DrawingModel.h"

namespace corvane {

class TDrawingStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPerProduct = 200;
    static constexpr int kMaxProducts = 500;
    static constexpr int kMaxText = 500;   // characters of a text object
    static constexpr int kMaxSymbol = 32;  // characters of a product's symbol
    static constexpr qint64 kMaxFileBytes = 4 << 20;

    explicit TDrawingStore(QObject* parent = nullptr);

    // The file the objects are written to after every change; empty keeps them in memory.
    void SetFile(const QString& path) { file_ = path; }
    QString File() const { return file_; }
    // Reads the file: a missing file is an empty store; a damaged file or entry is logged and
    // left out. False when the file exists but could not be used at all.
    bool Load();
    bool Save() const;

    // The objects of a product (symbols ignore case), in the order they were placed.
    const std::vector<XXLine>& Drawings(const QString& symbol) const;
    // Adds an object; false when the product already has the most objects a product may have,
    // the symbol is no symbol or the object is not valid.
    bool Add(const QString& symbol, const XXLine& object);
    // Removes one object; false for an index that is not there.
    bool Remove(const QString& symbol, int index);
    // Removes every object of a product.
    void Clear(const QString& symbol);
    // True when the object can be kept (a known kind, sane pen, text and anchors).
    static bool Valid(const XXLine& object);

Q_SIGNALS:
    // The objects of a product changed.
    void Changed(const QString& symbol);

private:
    static QString Key(const QString& symbol) { return symbol.trimmed().toUpper(); }
    void Store(const QString& key);

    QString file_;
    std::map<QString, std::vector<XXLine>> lists_;
};

}  // namespace corvane
