// The formula compiler: it rewrites the text of each statement until every line left holds a
// single operation. Every parenthesized call and every operator application is replaced by
// a temporary name whose defining line is emitted first; a line already emitted with the
// same right side is reused.

#include "core/MessageBoxes.h"
#include "formula/GS.h"
#include "formula/TextTools.h"

namespace corvane {

using formula::IsOperatorChar;
using formula::SplitPieces;
using formula::TrimBlanks;

namespace {

// Line indices are zero-based and error messages show them one-based, so index 0 prints as "1".
QString LineNumberText(int line) {
    return QString::number(line + 1);
}

QString Temporary(bool at, int line, const QStringList& output) {
    return QString::asprintf(at ? "@_%d_%d" : "L_%d_%d", line, static_cast<int>(output.size()));
}

// Applies the AND/OR rewrites in their order.
QString RewriteAndOr(QString text) {
    // The rewrites run before Normalize because they need the spaces around AND/OR that Normalize
    // removes. They match case-insensitively and run in sequence, so ")and " is replaced before
    // the plain " and " could match it.
    static const char* const kFrom[] = {")and ", ")and( ", " and ", ")or ", ")or(", " or "};
    static const char* const kTo[] = {")&", ")&(", "&", ")|", ")|(", "|"};
    for (int k = 0; k < 6; ++k)
        text.replace(QLatin1String(kFrom[k]), QLatin1String(kTo[k]), Qt::CaseInsensitive);
    return text;
}

// Drops spaces and upper-cases a-z outside single quotes.
QString Normalize(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Each quote toggles the state, so text between quotes keeps its spaces and lower case. An
    // unmatched quote leaves the rest of the line unchanged.
    bool quoted = false;
    for (QChar c : text) {
        if (c == u'\'') {
            quoted = !quoted;
            out.append(c);
            continue;
        }
        if (!quoted) {
            if (c == u' ') continue;
            // Only ASCII a–z is upper-cased. Other letters pass through as they are.
            if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 'a' + 'A');
        }
        out.append(c);
    }
    return out;
}

// Operands and operators of a right side; a "-" right after an operator belongs to the
// following operand, and a text starting with an operator has an empty first operand.
QStringList Tokenize(const QString& text) {
    // For example, "A*-B+C" gives "A", "*", "-B", "+", "C", and "-A" gives "", "-", "A" because
    // the first "-" has no operator before it.
    QStringList tokens;
    QString operand;
    bool afterOperator = false;
    bool quoted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\'') quoted = !quoted;
        // The quote character itself always goes into the operand, both when it opens and when it
        // closes.
        if (quoted || c == u'\'' || !IsOperatorChar(c)) {
            operand.append(c);
            afterOperator = false;
            continue;
        }
        if (c == u'-' && afterOperator) {
            operand.append(c);
            afterOperator = false;
            continue;
        }
        tokens.append(operand);
        operand.clear();
        // Only "<=" and ">=" are joined into one token. Every other operator character is a token
        // by itself.
        if ((c == u'<' || c == u'>') && i + 1 < n && text.at(i + 1) == u'=') {
            tokens.append(QString(c) + u'=');
            ++i;
        } else {
            tokens.append(QString(c));
        }
        afterOperator = true;
    }
    // A trailing operator leaves no final operand, so the token count ends even. CompileExpression
    // reports that as mismatched operators.
    if (!operand.isEmpty()) tokens.append(operand);
    return tokens;
}

}  // namespace

// Counts operator characters outside quotes. "<=" and ">=" count once, and a "-" right after "("
// or "," is a sign and is not counted, so "MA(C,-5)+1" counts 1.
int TGS::CountOperators(const QString& text) {
    int count = 0;
    bool quoted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || !IsOperatorChar(c)) continue;
        if ((c == u'<' || c == u'>') && i + 1 < n && text.at(i + 1) == u'=') {
            ++count;
            ++i;
            continue;
        }
        if (c == u'-' && i > 0 && (text.at(i - 1) == u'(' || text.at(i - 1) == u',')) continue;
        ++count;
    }
    return count;
}

QString TGS::GetPiece(const QString& text, const QString& delimiter, int k) {
    // k is one-based. The result is empty when k is below 1 or when there are fewer than k pieces.
    if (k < 1) return {};
    const QStringList pieces = SplitPieces(text, delimiter, k, false);
    return pieces.size() >= k ? pieces.at(k - 1) : QString();
}

// Returns the name of the first emitted line whose text contains ":=" followed by the expression
// and that passes both checks below. The result is empty when none does.
QString TGS::FindTemporary(const QString& expression, const QStringList& output) {
    const QString needle = QStringLiteral(":=") + expression;
    for (qsizetype j = 0; j < output.size(); ++j) {
        const QString& line = output.at(j);
        const qsizetype p = line.indexOf(needle);
        if (p < 0) continue;
        // A name holding parentheses (a left side such as "F(X):=") could never replace a
        // group, so such a line is not a match.
        const QString name = line.left(p);
        if (name.contains(u'(') || name.contains(u')')) continue;
        // A name that a later line assigns again no longer holds this expression (a pass
        // temporary may take the name of the temporary it is part of).
        bool reassigned = false;
        for (qsizetype k = j + 1; k < output.size() && !reassigned; ++k) {
            const QString& later = output.at(k);
            if (later.startsWith(name)) {
                const QStringView rest = QStringView(later).mid(name.size());
                // The character after the name must be ':' or '=', so a longer name that only
                // starts with the same letters does not count as a reassignment.
                reassigned = rest.startsWith(u':') || rest.startsWith(u'=');
            }
        }
        if (reassigned) continue;
        return name;
    }
    return {};
}

bool TGS::Compile(const QStringList& source, QStringList& output) {
    // The output is rebuilt from scratch. On a failure it keeps the lines emitted up to the
    // failing statement, and ErrorText holds the message.
    output.clear();
    ErrorText.clear();
    for (int line = 0; line < source.size(); ++line) {
        QString text = TrimBlanks(source.at(line));
        // Blank lines and lines starting with '*' or '#' produce no output.
        if (text.isEmpty() || text.at(0) == u'*' || text.at(0) == u'#') continue;
        text = Normalize(RewriteAndOr(text));
        if (text.endsWith(u';')) text.chop(1);
        const QStringList statements = SplitPieces(text, QStringLiteral(";"), 100, true);
        for (const QString& statement : statements)
            if (!CompileStatement(statement, output, line)) return false;
    }
    return true;
}

// Turns one statement into output lines. Groups are replaced innermost first, and then the
// remaining flat expression goes to CompileExpression.
bool TGS::CompileStatement(const QString& statement, QStringList& output, int line) {
    static const QString kStringMarker = QStringLiteral("@@@@_s");
    QString text = statement;

    // The first quoted string is kept out of the rewriting and put back at the end.
    QString protectedText;
    const qsizetype q1 = text.indexOf(u'\'');
    if (q1 >= 0) {
        const qsizetype q2 = text.indexOf(u'\'', q1 + 1);
        // An unclosed quote protects everything up to the end of the statement.
        const qsizetype end = q2 < 0 ? text.size() : q2 + 1;
        protectedText = text.mid(q1, end - q1);
        text.replace(q1, end - q1, kStringMarker);
    }

    int sepLength = 0;
    const int sep = formula::FindLeftSide(text, true, sepLength);
    const bool hasLeft = sep >= 0;
    // The left side keeps its separator, so left + right rebuilds the statement for
    // CompileExpression.
    const QString left = hasLeft ? text.left(sep + sepLength) : QString();
    QString right = hasLeft ? text.mid(sep + sepLength) : text;

    // Parentheses must pair up (a ")" never closes before its "(").
    int depth = 0;
    bool balanced = true;
    bool quoted = false;
    for (QChar c : right) {
        if (c == u'\'') quoted = !quoted;
        if (quoted) continue;
        if (c == u'(') ++depth;
        // The scan keeps going after depth drops below zero. The flag remembers that a ")" came
        // before its "(", even if the final depth is 0.
        if (c == u')' && --depth < 0) balanced = false;
    }
    if (!balanced || depth != 0) {
        ErrorText = QStringLiteral("第 ") + LineNumberText(line) + QStringLiteral(" 行:") +
                    QStringLiteral("括号不配匹");
        return false;
    }

    // Display attributes: from the left-most comma after the last ")".
    QString attributes;
    {
        // For example, "MA(C,5),COLORRED,LINETHICK2" has its last ")" at 6, so attributes becomes
        // ",COLORRED,LINETHICK2" and right becomes "MA(C,5)". With no ")", lastClose is -1 and the
        // first comma of the whole text is used.
        const qsizetype lastClose = right.lastIndexOf(u')');
        qsizetype comma = -1;
        for (qsizetype i = right.size() - 1; i > lastClose; --i)
            if (right.at(i) == u',') comma = i;
        if (comma >= 0) {
            attributes = right.mid(comma);
            right.truncate(comma);
        }
    }

    while (right.contains(u')')) {
        // The first ")" and the nearest "(" before it always enclose an innermost group.
        const qsizetype close = right.indexOf(u')');
        const qsizetype open = right.lastIndexOf(u'(', close);
        if (open < 0) break;  // cannot happen once the parentheses balance
        qsizetype nameStart = open;
        // The function name is the run of A–Z letters directly before "(". Plain grouping
        // parentheses give an empty name.
        while (nameStart > 0 && right.at(nameStart - 1) >= u'A' && right.at(nameStart - 1) <= u'Z')
            --nameStart;
        const QString name = right.mid(nameStart, open - nameStart);
        const QString inner = right.mid(open + 1, close - open - 1);
        const bool starts = nameStart == 0;
        const bool ends = close == right.size() - 1;
        const bool innerHasOperators = CountOperators(inner) > 0;

        // An unknown function stops the compile. The message goes to ErrorText and is also shown
        // in a warning box.
        if (!name.isEmpty() && !Funclist.Contains(name)) {
            ErrorText = QStringLiteral("第") + LineNumberText(line) + QStringLiteral("行 函数:") +
                        name + QStringLiteral(" 尚不支持!");
            MessageRequest box;
            box.text = ErrorText;
            box.icon = MessageIcon::Warning;
            ShowMessage(box);
            return false;
        }
        // A right side that is one call with operator-free arguments is already a single operation
        // and stays as it is.
        if (!innerHasOperators && starts && ends) break;

        QString group;
        // Each argument that holds operators becomes a temporary, and an emitted line with the
        // same right side is reused. "MA(C+O,5)" emits a line for "C+O" and the group becomes
        // "MA(@_0_0,5)".
        if (!name.isEmpty() && innerHasOperators) {
            QStringList args = SplitPieces(inner, QStringLiteral(","), 101, true);
            for (QString& arg : args) {
                if (CountOperators(arg) == 0) continue;
                QString temp = FindTemporary(arg, output);
                if (temp.isEmpty()) {
                    // The prefix is "@" when the group does not start the right side or the
                    // statement has a left side. Otherwise it is "L_".
                    temp = Temporary(!starts || hasLeft, line, output);
                    if (!CompileExpression(temp + QStringLiteral(":=") + arg, QString(), line,
                                           output))
                        return false;
                }
                arg = temp;
            }
            group = name + u'(' + args.join(u',') + u')';
        } else if (!name.isEmpty()) {
            group = right.mid(nameStart, close - nameStart + 1);
        } else {
            // For plain parentheses only the inside is kept, so the parentheses vanish when the
            // group is replaced.
            group = inner;
        }

        // When the group spans the whole right side, it becomes the right side and no temporary is
        // made for it.
        if (starts && ends) {
            right = group;
            break;
        }
        QString temp = FindTemporary(group, output);
        if (temp.isEmpty()) {
            const bool commaFollows = close + 1 < right.size() && right.at(close + 1) == u',';
            // The prefix is "L_" only when there is no left side and the group starts the right
            // side or is followed directly by a comma.
            temp = Temporary((!starts && !commaFollows) || hasLeft, line, output);
            if (!CompileExpression(temp + QStringLiteral(":=") + group, QString(), line, output))
                return false;
        }
        // The replacement contains no parentheses, so each pass removes one ")" and the loop ends.
        right.replace(nameStart, close - nameStart + 1, temp);
    }

    // The protected quoted string is put back before the final expression is split.
    if (!protectedText.isEmpty()) right.replace(kStringMarker, protectedText);
    return CompileExpression(left + right, attributes, line, output);
}

bool TGS::CompileExpression(const QString& statement, const QString& attributes, int line,
                            QStringList& output) {
    int sepLength = 0;
    const int sep = formula::FindLeftSide(statement, false, sepLength);
    const QString left = sep >= 0 ? statement.left(sep + sepLength) : QString();
    const QString right = sep >= 0 ? statement.mid(sep + sepLength) : statement;

    // A right side with at most one counted operator is emitted unchanged, with the attributes
    // appended.
    if (CountOperators(right) <= 1) {
        output.append(statement + attributes);
        return true;
    }
    QStringList tokens = Tokenize(right);
    // Operands and operators must alternate with an operand at both ends, which gives an odd token
    // count.
    if (tokens.size() % 2 == 0) {
        ErrorText = QStringLiteral("第 ") + LineNumberText(line) + QStringLiteral(" 行:") +
                    QStringLiteral("运算符不配匹!");
        return false;
    }
    // Three tokens remain here when CountOperators sees two operators but one is a sign: "A*-B"
    // gives "A", "*", "-B", which is emitted joined.
    if (tokens.size() < 4) {
        output.append(left + tokens.join(QString()) + attributes);
        return true;
    }

    // Replaces the operator at j and its two operands by a new temporary.
    auto reduce = [&](qsizetype j) {
        // For tokens A + B * C, reduce(3) emits "temp:=B*C" and leaves A + temp.
        const QString temp = Temporary(true, line, output);
        output.append(temp + QStringLiteral(":=") + tokens.at(j - 1) + tokens.at(j) +
                      tokens.at(j + 1));
        tokens[j - 1] = temp;
        tokens.remove(j, 2);
    };
    // Passes 1 and 2: left to right over one level of operators.
    auto levelPass = [&](const QString& a, const QString& b) {
        // j walks the operator positions (odd indices). After a reduce, j stays where it is, so
        // "A*B/C" reduces A*B first and then divides that result by C.
        qsizetype j = 1;
        while (tokens.size() > 3 && j + 1 < tokens.size()) {
            if (tokens.at(j) == a || tokens.at(j) == b)
                reduce(j);
            else
                j += 2;
        }
    };
    // Multiplication and division are reduced before addition and subtraction. Each pass stops
    // once three tokens are left.
    levelPass(QStringLiteral("*"), QStringLiteral("/"));
    levelPass(QStringLiteral("-"), QStringLiteral("+"));

    // Pass 3: every operator in turn, leftmost occurrence first.
    static const char* const kOrder[] = {"*",  "/",  "+", "-", "^", "<",
                                         "<=", ">=", ">", "=", "|", "&"};
    // For "A>B&C<D", "<" comes first in the list and reduces C<D, then ">" reduces A>B. That
    // leaves "T2&T1", three tokens, which the final line emits.
    for (const char* op : kOrder) {
        const QString opText = QLatin1String(op);
        while (tokens.size() > 3) {
            qsizetype found = -1;
            for (qsizetype j = 1; j + 1 < tokens.size(); j += 2)
                if (tokens.at(j) == opText) {
                    found = j;
                    break;
                }
            if (found < 0) break;
            reduce(found);
        }
    }
    // The last operation takes the statement's own left side and attributes.
    output.append(left + tokens.join(QString()) + attributes);
    return true;
}

}  // namespace corvane
