#pragma once
// The user's drawing objects of every product, shared by all chart windows: two charts of the
// same product at different periods show the same objects, and a change in one shows in the
// other. The objects are kept in a file of the user's ("drawings.json" beside the chart
// template) and read again at the next start.
//
// The file holds whatever the store may hold: its bound (kMaxFileBytes) is worked out from
// the store's own limits, so a store full to every limit reads back whole, while a file
// beyond it (no writer of ours made it) cannot eat memory. An entry that cannot be used is
// logged and left out alone; a file that cannot be read at all is moved aside and the user
// told (MoveDamagedFileAside of core/UserFiles.h) before a new one is written in its place.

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
    static constexpr int kMaxText = 500;          // characters of a text object
    static constexpr int kMaxTextTotal = 100000;  // characters of all text objects together
    static constexpr int kMaxSymbol = 32;         // characters of a product's symbol
    // The most bytes an entry takes in the file without its text (every number at its
    // longest), and the most a character of a text or symbol takes (an escaped one, "\u0001").
    static constexpr qint64 kMaxEntryBytes = 256;
    static constexpr qint64 kMaxCharBytes = 6;
    static constexpr qint64 kMaxFileBytes =
        1024 + qint64(kMaxProducts) * (kMaxSymbol * kMaxCharBytes + 8) +
        qint64(kMaxProducts) * kMaxPerProduct * kMaxEntryBytes + kMaxTextTotal * kMaxCharBytes;

    explicit TDrawingStore(QObject* parent = nullptr);

    // The file the objects are written to after every change; empty keeps them in memory.
    void SetFile(const QString& path) {
        file_ = path;
        keepFile_ = false;
    }
    QString File() const { return file_; }
    // Reads the file: a missing file is an empty store; a damaged entry is logged and left
    // out. False when the file exists but could not be used at all: it is then moved aside
    // (when it cannot be, Save leaves it alone) and the store is empty.
    bool Load();
    bool Save() const;

    // The objects of every product together.
    int Count() const;
    // The objects of a product (symbols ignore case), in the order they were placed.
    const std::vector<XXLine>& Drawings(const QString& symbol) const;
    // Adds an object; false when the product already has the most objects a product may have,
    // the store the most products or text, the symbol is no symbol or the object is not
    // valid.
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
    bool keepFile_ = false;  // the file could not be read nor moved aside: never written over
    std::map<QString, std::vector<XXLine>> lists_;
    qint64 textTotal_ = 0;  // characters of the text objects held
};

}  // namespace corvane
