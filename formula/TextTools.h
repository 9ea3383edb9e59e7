#pragma once
// Small text helpers shared by the formula compiler, the engine and the indicator library.

#include <QString>
#include <QStringList>

namespace corvane::formula {

// Removes characters at or below the space from both ends.
QString TrimBlanks(const QString& text);

// True for the operator characters of the formula language: & * + - / < = > ^ |
inline bool IsOperatorChar(QChar c) {
    switch (c.unicode()) {
        case '&':
        case '*':
        case '+':
        case '-':
        case '/':
        case '<':
        case '=':
        case '>':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Position of a statement's left side: the first ":=", else the first ":", else the first "="
// that does not follow "<" or ">". With parenRule, an "=" is only taken when the statement's
// first "(" lies after it. Text inside single quotes is never a separator. Returns the
// position (or -1) and the separator's length.
int FindLeftSide(const QString& text, bool parenRule, int& length);

// Pieces of a text cut at a delimiter, as GetPiece numbers them (a quoted substring is
// protected while cutting). Stops after maxPieces pieces; with stopAtEmpty, the first empty
// piece ends the list and is not part of it.
QStringList SplitPieces(const QString& text, const QString& delimiter, int maxPieces,
                        bool stopAtEmpty);

// A number of the formula language: only "-", "." and digits, converting as a decimal.
bool ParseNumber(const QString& text, double& value);

// An integer written with an optional "-" and digits, in the 32-bit range.
bool ParseInt32(const QString& text, int& value);

}  // namespace corvane::formula
