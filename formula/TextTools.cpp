/*
 * Text helpers for formula lines: trimming, finding the assignment sign outside single-quoted
 * text, splitting on a delimiter while keeping one quoted span whole, and strict number parsing.
 * The parsers set value to 0 first and report failure through their result.
 */
#include "formula/TextTools.h"

#include <cmath>
#include <limits>

namespace corvane::formula {

QString TrimBlanks(const QString& text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() <= ' ') ++b;
    while (e > b && text.at(e - 1).unicode() <= ' ') --e;
    return text.mid(b, e - b);
}

namespace {
// First occurrence of a text outside single quotes, from a position.
qsizetype IndexOutsideQuotes(const QString& text, QLatin1StringView what) {
    bool quoted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Each single quote toggles the state, so an unclosed quote hides everything after it.
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && QStringView(text).mid(i).startsWith(what)) return i;
    }
    return -1;
}
}  // namespace

int FindLeftSide(const QString& text, bool parenRule, int& length) {
    // ":=" is sought first so its ':' is not taken alone: "a:=b" gives 1 with length 2.
    qsizetype p = IndexOutsideQuotes(text, QLatin1StringView(":="));
    if (p >= 0) {
        length = 2;
        return static_cast<int>(p);
    }
    p = IndexOutsideQuotes(text, QLatin1StringView(":"));
    if (p >= 0) {
        length = 1;
        return static_cast<int>(p);
    }
    p = IndexOutsideQuotes(text, QLatin1StringView("="));
    length = 1;
    if (p < 0) return -1;
    // '=' right after '<' or '>' is a comparison, so "x<=3" has no left side.
    if (p > 0 && (text.at(p - 1) == u'<' || text.at(p - 1) == u'>')) return -1;
    if (parenRule) {
        const qsizetype paren = text.indexOf(u'(');
        // With parenRule, '=' counts only when the first '(' comes after it; that search ignores
        // quotes.
        if (paren < 0 || paren < p) return -1;
    }
    return static_cast<int>(p);
}

QStringList SplitPieces(const QString& text, const QString& delimiter, int maxPieces,
                        bool stopAtEmpty) {
    QString work = text;
    QString quoted;
    // Only the span from the first quote to the next, or to the end when unclosed, becomes a
    // marker, so delimiters inside it do not split; each piece gets it back.
    const qsizetype q1 = text.indexOf(u'\'');
    if (q1 >= 0) {
        const qsizetype q2 = text.indexOf(u'\'', q1 + 1);
        quoted = q2 < 0 ? text.mid(q1) : text.mid(q1, q2 - q1 + 1);
        work.replace(quoted, QStringLiteral("@@_f"), Qt::CaseInsensitive);
    }
    QStringList pieces;
    qsizetype from = 0;
    // Text past maxPieces is dropped: "a,b,c" with 2 gives "a" and "b".
    while (pieces.size() < maxPieces) {
        const qsizetype at = delimiter.isEmpty() ? -1 : work.indexOf(delimiter, from);
        QString piece = at < 0 ? work.mid(from) : work.mid(from, at - from);
        if (!quoted.isEmpty()) piece.replace(QStringLiteral("@@_f"), quoted, Qt::CaseInsensitive);
        // Stops before the first empty piece: "a,,b" gives only "a".
        if (stopAtEmpty && piece.isEmpty()) break;
        pieces.append(piece);
        if (at < 0) break;
        from = at + delimiter.size();
    }
    return pieces;
}

bool ParseNumber(const QString& text, double& value) {
    value = 0;
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!(u == '-' || u == '.' || (u >= '0' && u <= '9'))) return false;
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool ParseInt32(const QString& text, int& value) {
    value = 0;
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && text.at(i) == u'-') {
        negative = true;
        ++i;
    }
    if (i >= text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9') return false;
        v = v * 10 + (u - '0');
        // Stops once past 2147483648, the size of INT_MIN, so v cannot overflow; "-2147483648"
        // passes and "2147483648" fails the range check below.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace corvane::formula
