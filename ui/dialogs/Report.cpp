/*
 * Turns an HTML report template into output: bracketed expressions such as [set.field#format] are
 * evaluated by Parser against named data sets and variables, and band comments repeat their body
 * once per row of a data set. RenderHtml expands bands and brackets through Substitute and
 * FormatResult. CreateDocument lays that HTML out on A4 pages, and the PDF, PNG, CSV and
 * plain-text exports all start from that document, while the HTML export writes the expanded text
 * directly. The CSV and text exports walk the laid-out document with CollectFrame, which turns
 * tables into rows of cells and other paragraphs into one-cell lines. Every export except PDF
 * writes through QSaveFile.
 */
#include "ui/dialogs/Report.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>

#include "core/Utils.h"

namespace corvane {

namespace {

// A4 at 96 dots per inch, margins of 10 mm.
constexpr double kPageWidth = 793.7;
// Derived from millimetres: 297 / 25.4 * 96 = 1122.5 for the height, just as 210 mm gives the
// 793.7 width and 10 / 25.4 * 96 = 37.8 gives the margin.
constexpr double kPageHeight = 1122.5;
constexpr double kMargin = 37.8;

// Largest template and largest rendered text handled; beyond that the rest is dropped.
constexpr qsizetype kMaxTemplate = 4 * 1024 * 1024;

// Where an expression is evaluated: band is the data set whose body is being repeated and row is
// its current record. Outside a band, band is null and row stays -1, and Field then reads row 0 of
// any set.
struct Context {
    const TReport* report = nullptr;
    const TReportDataSet* band = nullptr;
    int row = -1;
};

// Result of an expression: a value, the pip size of the row it came from (for prices) and
// the type of the column when it is a single field.
struct Result {
    QVariant value;
    double pip = 0;
    bool hasType = false;
    TableFieldType type = TableFieldType::Text;
};

// Recursive-descent evaluator for one bracket expression: Sum handles + and -, and Term handles
// numbers, SUM(...), set.field and variable names. It keeps a reference to the text, so the string
// passed in must outlive the parser, as the local inner does in Aggregate.
class Parser {
public:
    Parser(const QString& text, const Context& context) : s_(text), ctx_(context) {}

    // False when the text is not an expression of the template language.
    bool Evaluate(Result& result) {
        SkipBlanks();
        if (!Sum(result)) return false;
        SkipBlanks();
        // Anything left after the sum, such as a stray word, makes the whole expression fail, so
        // Substitute keeps the bracket text unchanged.
        return pos_ == s_.size();
    }

private:
    void SkipBlanks() {
        while (pos_ < s_.size() && s_[pos_].isSpace()) ++pos_;
    }

    // Null terms are skipped rather than counted as zero, and the sum is null only when every term
    // is null. A lone term is returned as it is and keeps its field type for date formatting,
    // while a real sum carries just a double and the first nonzero pip of its terms.
    bool Sum(Result& result) {
        Result first;
        if (!Term(first)) return false;
        int terms = 1;
        double total = first.value.isNull() ? 0 : first.value.toDouble();
        bool allNull = first.value.isNull();
        for (;;) {
            SkipBlanks();
            if (pos_ >= s_.size() || (s_[pos_] != u'+' && s_[pos_] != u'-')) break;
            const bool minus = s_[pos_] == u'-';
            ++pos_;
            SkipBlanks();
            Result next;
            if (!Term(next)) return false;
            ++terms;
            if (!next.value.isNull()) {
                allNull = false;
                total += minus ? -next.value.toDouble() : next.value.toDouble();
            }
            // Example: in [v.a - w.b], where v has no dUnit column but w has one, the result takes
            // w's pip, so a price format still gets its decimals.
            if (first.pip == 0) first.pip = next.pip;
        }
        if (terms == 1) {
            result = first;
            return true;
        }
        result.pip = first.pip;
        result.value = allNull ? QVariant() : QVariant(total);
        return true;
    }

    QString Identifier() {
        const qsizetype start = pos_;
        while (pos_ < s_.size() && (s_[pos_].isLetterOrNumber() || s_[pos_] == u'_')) ++pos_;
        return s_.mid(start, pos_ - start);
    }

    bool Term(Result& result) {
        SkipBlanks();
        if (pos_ >= s_.size()) return false;
        if (s_[pos_].isDigit()) {
            const qsizetype start = pos_;
            while (pos_ < s_.size() && (s_[pos_].isDigit() || s_[pos_] == u'.')) ++pos_;
            bool ok = false;
            const double v = s_.mid(start, pos_ - start).toDouble(&ok);
            if (!ok) return false;
            result.value = v;
            return true;
        }
        const QString name = Identifier();
        if (name.isEmpty() || name[0].isDigit()) return false;
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == u'(') {
            // SUM, in any letter case, is the only function; any other name followed by a
            // parenthesis is not an expression.
            if (name.compare(QLatin1String("SUM"), Qt::CaseInsensitive) != 0) return false;
            return Aggregate(result);
        }
        if (pos_ < s_.size() && s_[pos_] == u'.') {
            ++pos_;
            QString field;
            // A quoted field name lets a column contain characters that Identifier stops at, as in
            // t."Open Time"; an unclosed quote rejects the expression.
            if (pos_ < s_.size() && s_[pos_] == u'"') {
                const qsizetype close = s_.indexOf(u'"', pos_ + 1);
                if (close < 0) return false;
                field = s_.mid(pos_ + 1, close - pos_ - 1);
                pos_ = close + 1;
            } else {
                field = Identifier();
            }
            if (field.isEmpty()) return false;
            return Field(name, field, result);
        }
        // An unknown plain name is not an expression, so its bracket stays as written; a variable
        // set to an invalid QVariant behaves the same way.
        if (!ctx_.report->Variable(name).isValid()) return false;
        result.value = ctx_.report->Variable(name);
        return true;
    }

    // A missing data set, an unknown column or a row past the end still counts as a valid
    // expression with a null value, which FormatResult turns into empty text. The row is the band
    // row only when this set is the one being repeated; otherwise it is row 0, so a header field
    // outside the band shows the first record.
    bool Field(const QString& setName, const QString& field, Result& result) {
        // Remembers the first named data set that exists; a name that is not found leaves it null,
        // so a later name can take its place. Aggregate reads this from its probe.
        if (!firstSet_) firstSet_ = ctx_.report->FindDataSet(setName);
        const TReportDataSet* set = ctx_.report->FindDataSet(setName);
        if (!set) return true;  // a data set that was not built shows nothing
        const int column = set->Table.FieldIndex(field);
        if (column < 0) return true;
        int row = 0;
        if (ctx_.band == set) row = ctx_.row;
        if (row >= set->Table.RecordCount()) return true;
        result.value = set->Table.Value(row, column);
        result.hasType = true;
        result.type = set->Table.Fields()[static_cast<std::size_t>(column)].type;
        // The pip size comes from the same row's dUnit column when the set has one, and stays 0
        // otherwise.
        const int pipColumn = set->Table.FieldIndex(QStringLiteral("dUnit"));
        if (pipColumn >= 0) result.pip = set->Table.Value(row, pipColumn).toDouble();
        return true;
    }

    // SUM(expression): the expression for every row of the first data set it names.
    bool Aggregate(Result& result) {
        // Scans to the matching close parenthesis by counting nesting, so SUM(a.x + SUM(b.y))
        // takes the whole inner text; an unbalanced parenthesis rejects the expression.
        ++pos_;  // "("
        int depth = 1;
        const qsizetype start = pos_;
        while (pos_ < s_.size() && depth > 0) {
            if (s_[pos_] == u'(') ++depth;
            if (s_[pos_] == u')') --depth;
            ++pos_;
        }
        if (depth != 0) return false;
        const QString inner = s_.mid(start, pos_ - start - 1);
        // Find the data set the inner expression is about.
        Parser probe(inner, ctx_);
        Result ignored;
        if (!probe.Evaluate(ignored)) return false;
        const TReportDataSet* set = probe.firstSet_;
        // When no existing data set is named inside, the SUM is still a valid expression with an
        // empty value.
        if (!set) return true;
        double total = 0;
        // Each row is parsed again with a context that makes this set the band at that row. Rows
        // whose expression fails or is null add nothing, and a set with zero rows gives 0.
        for (int row = 0; row < set->Table.RecordCount(); ++row) {
            Context each{ctx_.report, set, row};
            Parser p(inner, each);
            Result r;
            if (p.Evaluate(r) && !r.value.isNull()) total += r.value.toDouble();
        }
        result.value = total;
        return true;
    }

    const QString& s_;
    Context ctx_;
    qsizetype pos_ = 0;
    const TReportDataSet* firstSet_ = nullptr;
};

// Turns a cell value into a day number for FormatDateTime: a QDateTime goes through ToDayNumber, a
// QDate does so at the start of its day, and any other value is taken as a day number already.
double DayNumberOf(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QDateTime) return ToDayNumber(value.toDateTime());
    if (value.metaType().id() == QMetaType::QDate) return ToDayNumber(value.toDate().startOfDay());
    return value.toDouble();
}

// Null or invalid values, as from missing sets, rows or columns, always give empty text. Format
// names are compared trimmed and in lower case. Without a known format the value's type decides:
// date-time values and DateTime columns print as date and time, doubles with up to 15 significant
// digits, and anything else as text.
QString FormatResult(const Result& r, const QString& format) {
    if (r.value.isNull() || !r.value.isValid()) return QString();
    const QString f = format.trimmed().toLower();
    if (f == QLatin1String("money")) return TReport::FormatMoney(r.value.toDouble());
    if (f == QLatin1String("price")) return TReport::FormatReportPrice(r.value.toDouble(), r.pip);
    if (f == QLatin1String("side")) return TReport::SideText(r.value.toInt());
    // "side:Sell/Buy": the template's own words for the two sides.
    if (f.startsWith(QLatin1String("side:"))) {
        // The words are cut from format itself rather than from the lower-cased copy, so they keep
        // the template's letter case. Side 0 picks the first word, any other value the second, and
        // a missing word gives empty text.
        const QStringList words = format.trimmed().mid(5).split(u'/');
        return r.value.toInt() == 0 ? words.value(0) : words.value(1);
    }
    if (f == QLatin1String("lots"))
        return FormatFloatMask(QStringLiteral("0.00"), r.value.toDouble());
    if (f == QLatin1String("int"))
        return QString::number(static_cast<qint64>(std::llround(r.value.toDouble())));
    if (f == QLatin1String("percent"))
        return FormatFloatMask(QStringLiteral("0.00"), r.value.toDouble()) + QLatin1Char('%');
    if (f == QLatin1String("date") || f == QLatin1String("datetime")) {
        const double day = DayNumberOf(r.value);
        // A day number of 0 is taken as no date and shows nothing.
        if (day == 0) return QString();
        return FormatDateTime(f == QLatin1String("date") ? QStringLiteral("yyyy-mm-dd")
                                                         : QStringLiteral("yyyy-mm-dd hh:nn:ss"),
                              day, QStringLiteral("-"));
    }
    if (r.value.metaType().id() == QMetaType::QDateTime)
        return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), DayNumberOf(r.value),
                              QStringLiteral("-"));
    if (r.hasType && r.type == TableFieldType::DateTime) {
        const double day = r.value.toDouble();
        return day == 0 ? QString()
                        : FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), day,
                                         QStringLiteral("-"));
    }
    if (r.value.metaType().id() == QMetaType::Double)
        return QString::number(r.value.toDouble(), 'g', 15);
    return r.value.toString();
}

// Replaces every bracket expression of a piece of template.
QString Substitute(const QString& text, const Context& context) {
    // An expression is 1 to 300 characters in square brackets with no brackets, angle brackets or
    // line breaks inside, so HTML markup and text spanning lines are never taken as expressions.
    static const QRegularExpression field(QStringLiteral(R"(\[([^\[\]<>\r\n]{1,300})\])"));
    QString out;
    qsizetype last = 0;
    auto it = field.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        QString expression = m.captured(1);
        QString format;
        // The last # splits off the format, so [t.price#price] evaluates t.price and formats the
        // result with price.
        const qsizetype hash = expression.lastIndexOf(u'#');
        if (hash >= 0) {
            format = expression.mid(hash + 1);
            expression = expression.left(hash);
        }
        Parser parser(expression, context);
        Result result;
        // Results are HTML-escaped because the output is HTML; a bracket that fails to parse is
        // copied back exactly as it stood.
        if (parser.Evaluate(result))
            out += FormatResult(result, format).toHtmlEscaped();
        else
            out += m.captured(0);
    }
    out += text.mid(last);
    return out;
}

// Rows of cells of a rendered document: tables row by row, other paragraphs as one cell.
using Lines = std::vector<QStringList>;
// The table flag tells PlainText to align the lines as columns; a block that is not a table always
// holds one line of one cell.
struct Block {
    bool table = false;
    Lines lines;
};

// Joins the cell's non-blank paragraphs with spaces and turns non-breaking spaces into plain ones.
QString CellText(const QTextTableCell& cell) {
    QStringList parts;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        if (block.isValid() && !block.text().trimmed().isEmpty()) parts << block.text().trimmed();
    }
    return parts.join(QLatin1Char(' ')).replace(QChar::Nbsp, QLatin1Char(' '));
}

void CollectFrame(QTextFrame* frame, std::vector<Block>& out) {
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(child)) {
                Block block;
                block.table = true;
                for (int r = 0; r < table->rows(); ++r) {
                    QStringList cells;
                    for (int c = 0; c < table->columns(); ++c) {
                        const QTextTableCell cell = table->cellAt(r, c);
                        // cellAt returns a cell that spans several rows or columns at every
                        // position it covers. Only the cell's top-left position gets the text and
                        // the rest are empty, so the columns stay aligned.
                        cells << ((cell.row() == r && cell.column() == c) ? CellText(cell)
                                                                          : QString());
                    }
                    while (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
                    if (!cells.isEmpty()) block.lines.push_back(cells);
                }
                out.push_back(std::move(block));
            } else {
                // Frames that are not tables are walked recursively, so nested content keeps its
                // place in document order.
                CollectFrame(child, out);
            }
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isValid()) continue;
        const QString text = block.text().replace(QChar::Nbsp, QLatin1Char(' ')).trimmed();
        if (text.isEmpty()) continue;
        Block b;
        b.lines.push_back(QStringList{text});
        out.push_back(std::move(b));
    }
}

// Quotes a field only when it holds a comma, a double quote or a newline, doubling any inner
// quotes: a"b becomes "a""b".
QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed step
// leaves the old file in place; the error text comes from the file's errorString.
bool WriteFile(const QString& fileName, const QByteArray& bytes, QString& error) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

TReport::TReport(const QString& name) : Name(name) {}

bool TReport::LoadTemplateFile(const QString& fileName, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString());
        return false;
    }
    // The size is checked before reading, so an oversized template fails with an error instead of
    // being cut short; the read below is capped as well.
    if (file.size() > kMaxTemplate) {
        error = QStringLiteral("\"%1\" is too large for a report template").arg(fileName);
        return false;
    }
    // The bytes are decoded as UTF-8 and replace any earlier template.
    TemplateText = QString::fromUtf8(file.read(kMaxTemplate));
    return true;
}

void TReport::SetDataSets(std::vector<std::unique_ptr<TReportDataSet>> dataSets) {
    dataSets_ = std::move(dataSets);
}

// Names match case-insensitively and the first match in the list wins; a data set with an empty
// name is never found.
TReportDataSet* TReport::FindDataSet(const QString& name) const {
    for (const auto& set : dataSets_)
        if (!set->Name.isEmpty() && set->Name.compare(name, Qt::CaseInsensitive) == 0)
            return set.get();
    return nullptr;
}

// Keys are stored in lower case, so Variable, and with it the names in a template, match in any
// letter case.
void TReport::SetVariable(const QString& name, const QVariant& value) {
    variables_.insert(name.toLower(), value);
}

// A missing name returns an invalid QVariant, which Term treats as not an expression.
QVariant TReport::Variable(const QString& name) const {
    return variables_.value(name.toLower());
}

QString TReport::RenderHtml() const {
    // A band runs from a band: name comment to the next /band comment; because the match is lazy,
    // bands cannot nest.
    static const QRegularExpression band(
        QStringLiteral(R"(<!--\s*band:\s*([A-Za-z0-9_]+)\s*-->(.*?)<!--\s*/band\s*-->)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QString source = TemplateText.left(kMaxTemplate);
    QString expanded;
    qsizetype last = 0;
    auto it = band.globalMatch(source);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Text before and between bands is substituted with no band row, so its fields read row 0.
        expanded += Substitute(source.mid(last, m.capturedStart() - last), Context{this});
        last = m.capturedEnd();
        const TReportDataSet* set = FindDataSet(m.captured(1));
        // A band that names no existing data set is dropped together with its body.
        if (!set) continue;
        const QString body = m.captured(2);
        // The body is repeated once per record, each copy with its own row; an empty data set
        // leaves nothing in its place.
        for (int row = 0; row < set->Table.RecordCount(); ++row)
            expanded += Substitute(body, Context{this, set, row});
    }
    expanded += Substitute(source.mid(last), Context{this});
    return expanded;
}

// Every export except HTML lays out this document, and the caller owns it through the returned
// pointer.
std::unique_ptr<QTextDocument> TReport::CreateDocument() const {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(kMargin);
    document->setHtml(RenderHtml());
    document->setPageSize(QSizeF(kPageWidth, kPageHeight));
    return document;
}

bool TReport::ExportPdf(const QString& fileName, QString& error) const {
    // The writer only reports a failure when it paints; check the target first.
    QSaveFile probe(fileName);
    if (!probe.open(QIODevice::WriteOnly)) {
        error = probe.errorString();
        return false;
    }
    // The probe only shows that the path can be opened for writing; cancelWriting discards it, so
    // the writer creates the real file.
    probe.cancelWriting();
    QPdfWriter writer(fileName);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // The writer supplies the 10 mm page margins, so the document's own margin is set to 0 below
    // to keep the margin from being applied twice.
    writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    writer.setTitle(Name);
    writer.setCreator(QStringLiteral("Corvane"));
    std::unique_ptr<QTextDocument> document = CreateDocument();
    document->setDocumentMargin(0);
    document->print(&writer);
    // A file that does not exist after printing is the only failure seen from the writer.
    if (!QFile::exists(fileName)) {
        error = QStringLiteral("the PDF file was not written");
        return false;
    }
    return true;
}

bool TReport::ExportHtml(const QString& fileName, QString& error) const {
    return WriteFile(fileName, RenderHtml().toUtf8(), error);
}

// Each line of every block becomes one CSV row ended by CR LF, and paragraphs outside tables
// become one-field rows in their document order.
QString TReport::CsvText() const {
    std::vector<Block> blocks;
    std::unique_ptr<QTextDocument> document = CreateDocument();
    CollectFrame(document->rootFrame(), blocks);
    QString out;
    for (const Block& block : blocks)
        for (const QStringList& line : block.lines) {
            QStringList fields;
            for (const QString& cell : line) fields << CsvField(cell);
            out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        }
    return out;
}

QString TReport::PlainText() const {
    std::vector<Block> blocks;
    std::unique_ptr<QTextDocument> document = CreateDocument();
    CollectFrame(document->rootFrame(), blocks);
    QString out;
    for (const Block& block : blocks) {
        if (!block.table) {
            out += block.lines.front().front() + QLatin1Char('\n');
            continue;
        }
        // Columns padded to their widest cell (a CJK character counts as two places).
        auto width = [](const QString& s) {
            int w = 0;
            for (QChar c : s) w += c.unicode() >= 0x2E80 ? 2 : 1;
            return w;
        };
        std::vector<int> widths;
        for (const QStringList& line : block.lines)
            for (qsizetype c = 0; c < line.size(); ++c) {
                if (widths.size() <= static_cast<std::size_t>(c)) widths.push_back(0);
                widths[static_cast<std::size_t>(c)] =
                    std::max(widths[static_cast<std::size_t>(c)], width(line[c]));
            }
        for (const QStringList& line : block.lines) {
            QString text;
            for (qsizetype c = 0; c < line.size(); ++c) {
                text += line[c];
                if (c + 1 < line.size())
                    text += QString(widths[static_cast<std::size_t>(c)] - width(line[c]) + 2,
                                    QLatin1Char(' '));
            }
            out += text + QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

bool TReport::ExportCsv(const QString& fileName, QString& error) const {
    return WriteFile(fileName, QByteArray("\xEF\xBB\xBF") + CsvText().toUtf8(), error);
}

bool TReport::ExportText(const QString& fileName, QString& error) const {
    return WriteFile(fileName, PlainText().toUtf8(), error);
}

// An empty page size turns off pagination, so the whole report is laid out at the page width as
// one tall image drawn over a white background.
QImage TReport::RenderImage() const {
    std::unique_ptr<QTextDocument> document = CreateDocument();
    document->setPageSize(QSizeF());  // one continuous page
    document->setTextWidth(kPageWidth);
    const QSizeF size = document->size();
    QImage image(QSize(static_cast<int>(std::ceil(size.width())),
                       static_cast<int>(std::ceil(size.height()))),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    document->drawContents(&painter);
    return image;
}

bool TReport::ExportPng(const QString& fileName, QString& error) const {
    const QImage image = RenderImage();
    QSaveFile file(fileName);
    // The image is encoded into the save file, so a failed save or commit leaves any old file as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

// A negative amount is shown in parentheses instead of with a minus sign, because the absolute
// value is what gets formatted. An amount such as -0.004, whose text equals the text of zero,
// prints without parentheses.
QString TReport::FormatMoney(double value) {
    const QString text = FormatFloatMask(QStringLiteral("##,###,###,##0.00"), std::fabs(value));
    // A value that shows as zero gets no parentheses.
    if (value < 0 && text != FormatFloatMask(QStringLiteral("0.00"), 0.0))
        return QLatin1Char('(') + text + QLatin1Char(')');
    return text;
}

// The number of decimals follows the pip size: 2 for a pip matching 0.01, 1 for 0.1, and 4 for
// anything else, including the pip of 0 from a set without a dUnit column. A pip of 0.01 thus
// builds the mask 0.00.
QString TReport::FormatReportPrice(double price, double pip) {
    int decimals = 4;
    if (SamePrice6(pip, 0.01))
        decimals = 2;
    else if (SamePrice6(pip, 0.1))
        decimals = 1;
    return FormatFloatMask(QStringLiteral("0.") + QString(decimals, QLatin1Char('0')), price);
}

// Side 0 gets the first text and any other value the second, in the same order as the
// side:first/second format.
QString TReport::SideText(int side) {
    return side == 0 ? QStringLiteral("卖") : QStringLiteral("买");
}

}  // namespace corvane
