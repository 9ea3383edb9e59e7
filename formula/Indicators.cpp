/*
 * Converts indicator definitions between their formula text and TIndicator objects, and keeps a
 * library of them in TIndicators, which owns each indicator and writes it to XML or reads it back.
 * ParseText splits a text into lines and hands each to ParseLine, which sorts it into a header
 * field, a parameter, a remark line or a program line; FullText and ProgramText rebuild text from
 * those fields. FromXml builds the new indicators in a local list and replaces the library only
 * when the document is read without error. It drops nameless entries and records how many
 * indicators it dropped, which LoadFromFile then logs. LoadFromFile and SaveToFile both hold files
 * to kMaxFileBytes, and SaveToFile writes through a QSaveFile.
 */
#include "formula/Indicators.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "core/Log.h"
#include "core/UserFiles.h"
#include "formula/TextTools.h"

namespace corvane {

namespace {

// The line break of formula text; the XML form uses a bare "\n" instead.
const QString kCrLf = QStringLiteral("\r\n");

// The text between the first ":=" and the next ";", trimmed; empty without both.
QString HeaderValue(const QString& line) {
    const qsizetype p = line.indexOf(QLatin1String(":="));
    if (p < 0) return {};
    // The search for ";" starts after ":=", so a ";" before the assignment cannot end the value.
    // Example: "TECHNAME:=MACD;" gives "MACD".
    const qsizetype e = line.indexOf(u';', p + 2);
    if (e < 0) return {};
    return line.mid(p + 2, e - p - 2).trimmed();
}

// Line breaks are stored as "\n"; XML readers fold a bare CR into LF anyway.
QString ToStored(const QString& text) {
    QString s = text;
    s.replace(kCrLf, QStringLiteral("\n"));
    return s;
}
QString FromStored(const QString& text) {
    QString s = text;
    // Every kind of break is first folded to LF, so the last step cannot turn an existing "\r\n"
    // into "\r\r\n". Example: "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    s.replace(QStringLiteral("\n"), kCrLf);
    return s;
}

}  // namespace

// ---- TIndicator ----

QString TIndicator::FullText() const {
    // SProgram and Remark already hold whole lines, each ending in CRLF as ParseLine builds them.
    // The extra blank line that the join can add between them is skipped by ParseLine when the
    // text is read back.
    QStringList lines;
    lines << QStringLiteral("TECHNAME:=%1;").arg(SName)
          << QStringLiteral("TECHTITLE:=%1;").arg(STitle)
          << QStringLiteral("TECHGROUP:=%1;").arg(GroupName)
          << QStringLiteral("TECHWIN:=%1;").arg(MainWin ? 0 : 1);
    // The multi-argument arg fills %1 to %5 in one pass, so a "%" inside a value is not
    // substituted again. The order of VRangeS, VRangeE, VDefault, Value matches the order of the
    // pieces ParseLine reads. A parameter's STitle and Remark are not part of the text.
    for (const TIndPara& p : Parameters)
        lines << QStringLiteral("%1:=INPUT(%2,%3,%4,%5);")
                     .arg(p.SName, p.VRangeS, p.VRangeE, p.VDefault, p.Value);
    lines << SProgram << Remark;
    return lines.join(kCrLf);
}

// Like FullText, but without the group, the window line and the remark.
QString TIndicator::ProgramText() const {
    QStringList lines;
    lines << QStringLiteral("TECHNAME:=%1;").arg(SName)
          << QStringLiteral("TECHTITLE:=%1;").arg(STitle);
    for (const TIndPara& p : Parameters)
        lines << QStringLiteral("%1:=INPUT(%2,%3,%4,%5);")
                     .arg(p.SName, p.VRangeS, p.VRangeE, p.VDefault, p.Value);
    lines << SProgram;
    return lines.join(kCrLf);
}

namespace {

// The statements of a line, each with its ";" (none inside single quotes is a boundary).
QStringList Statements(const QString& line) {
    // Example: "N:=INPUT(1,100,12,12);MA1:=MA(C,N);" gives two parts, each ending in ";". A ";"
    // between single quotes does not split. Trailing text without a ";" still forms the last part,
    // and blank parts are dropped.
    QStringList parts;
    QString part;
    bool quoted = false;
    for (const QChar c : line) {
        part += c;
        if (c == u'\'') quoted = !quoted;
        if (c == u';' && !quoted) {
            if (!formula::TrimBlanks(part).isEmpty()) parts << part;
            part.clear();
        }
    }
    if (!formula::TrimBlanks(part).isEmpty()) parts << part;
    return parts;
}

}  // namespace

// Only the lists, the program and the remark are cleared. SName, STitle, GroupName and MainWin
// keep their earlier values unless the text has a header line for them, which is what lets Add set
// the name first.
void TIndicator::ParseText(const QString& text) {
    Parameters.clear();
    Serieses.clear();
    SProgram.clear();
    Remark.clear();
    QString all = text;
    // CRLF is folded before lone CRs, so "a\r\nb" yields the two lines "a" and "b" rather than
    // "a", "" and "b".
    all.replace(kCrLf, QStringLiteral("\n"));
    all.replace(u'\r', u'\n');
    for (const QString& raw : all.split(u'\n')) ParseLine(formula::TrimBlanks(raw));
}

// The checks run in order: header keywords anywhere in the line, then "*" remarks, then lines
// without INPUT as program text, and only then INPUT lines. When an INPUT line holds several
// statements, it is split and each part is read again. Every part holds a single statement, so
// that second pass does not split any further.
void TIndicator::ParseLine(const QString& line) {
    {
        if (line.isEmpty()) return;
        if (line.contains(QLatin1String("TECHGROUP"))) {
            GroupName = HeaderValue(line);
        } else if (line.contains(QLatin1String("TECHNAME"))) {
            // An indicator keeps a name: one without could not be chosen nor read back.
            if (const QString name = HeaderValue(line); !name.isEmpty()) SName = name;
        } else if (line.contains(QLatin1String("TECHTITLE"))) {
            STitle = HeaderValue(line);
        } else if (line.contains(QLatin1String("TECHWIN"))) {
            bool ok = false;
            const int v = HeaderValue(line).toInt(&ok);
            // Example: "TECHWIN:=1;" sets MainWin false, while "TECHWIN:=0;" or "TECHWIN:=x;" set
            // it true.
            MainWin = (ok ? v : 0) == 0;
        } else if (line.startsWith(u'*')) {
            Remark += line + kCrLf;
        } else if (!line.contains(QLatin1String("INPUT"))) {
            SProgram += line + kCrLf;
        } else if (const QStringList parts = Statements(line); parts.size() > 1) {
            // Statements written on the line of an input are statements of their own: each is
            // read as if it stood on a line alone, so none is lost.
            for (const QString& part : parts) ParseLine(formula::TrimBlanks(part));
        } else {
            TIndPara p;
            // Example: "N:=INPUT(1,100,12,12);" gives SName "N", range "1" to "100", default "12"
            // and value "12". A line without ":=" gives an empty name. Missing brackets or missing
            // pieces leave the fields empty, because QStringList::value returns an empty string
            // past the end.
            const qsizetype assign = line.indexOf(QLatin1String(":="));
            p.SName = assign < 0 ? QString() : line.left(assign).trimmed();
            p.STitle = p.SName;
            const qsizetype open = line.indexOf(u'(');
            const qsizetype close = open < 0 ? -1 : line.indexOf(u')', open + 1);
            const QString inner =
                open < 0 ? QString()
                         : (close < 0 ? QString() : line.mid(open + 1, close - open - 1));
            const QStringList pieces = inner.split(u',');
            p.VRangeS = pieces.value(0).trimmed();
            p.VRangeE = pieces.value(1).trimmed();
            p.VDefault = pieces.value(2).trimmed();
            p.Value = pieces.value(3).trimmed();
            Parameters.push_back(p);
        }
    }
}

// The first case-insensitive match wins. The pointer points into the Parameters vector, so it
// dangles once ParseText or a push_back changes that vector.
TIndPara* TIndicator::FindParameter(const QString& name) {
    for (TIndPara& p : Parameters)
        if (p.SName.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// ---- TIndicators ----

TIndicator* TIndicators::Add(const QString& name, const QString& text) {
    // The name is set before parsing, so a text without a TECHNAME line keeps it, while a TECHNAME
    // with a value replaces it. The library owns the indicator through unique_ptr, so the returned
    // pointer stays valid as the vector grows, until the item is deleted or the library is cleared
    // or assigned.
    auto item = std::make_unique<TIndicator>();
    item->SName = name;
    item->ParseText(text);
    items_.push_back(std::move(item));
    return items_.back().get();
}

int TIndicators::IndexOf(const QString& name) const {
    // Both sides are case-folded and compared locale-aware, and the first match is returned.
    const QString folded = name.toCaseFolded();
    for (int i = 0; i < Count(); ++i)
        if (QString::localeAwareCompare(Items(i)->SName.toCaseFolded(), folded) == 0) return i;
    return -1;
}

TIndicator* TIndicators::Find(const QString& name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : Items(i);
}

void TIndicators::Delete(int index) {
    // An index out of range is ignored. Erasing destroys the indicator, so any pointer to it
    // dangles.
    if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

void TIndicators::Assign(const TIndicators& other) {
    // Without this guard, clearing items_ would destroy the source before it is copied. Each
    // indicator is copied deeply, but FileName and leftOut_ are not copied.
    if (&other == this) return;
    items_.clear();
    for (const auto& item : other.items_) items_.push_back(std::make_unique<TIndicator>(*item));
}

// The structure is StyleSheets, then ChartIndicators, then one TIndicator per item with nested
// Parameters and Serieses; FromXml reads it back. MainWin is written as "True" or "False".
QByteArray TIndicators::ToXml() const {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("StyleSheets"));
    w.writeStartElement(QStringLiteral("ChartIndicators"));
    for (const auto& ind : items_) {
        w.writeStartElement(QStringLiteral("TIndicator"));
        w.writeTextElement(QStringLiteral("GroupName"), ToStored(ind->GroupName));
        w.writeTextElement(QStringLiteral("SName"), ToStored(ind->SName));
        w.writeTextElement(QStringLiteral("STitle"), ToStored(ind->STitle));
        w.writeTextElement(QStringLiteral("MainWin"),
                           ind->MainWin ? QStringLiteral("True") : QStringLiteral("False"));
        w.writeTextElement(QStringLiteral("SProgram"), ToStored(ind->SProgram));
        w.writeTextElement(QStringLiteral("Remark"), ToStored(ind->Remark));
        w.writeStartElement(QStringLiteral("Parameters"));
        for (const TIndPara& p : ind->Parameters) {
            w.writeStartElement(QStringLiteral("TIndPara"));
            w.writeTextElement(QStringLiteral("SName"), ToStored(p.SName));
            w.writeTextElement(QStringLiteral("STitle"), ToStored(p.STitle));
            w.writeTextElement(QStringLiteral("VRangeS"), ToStored(p.VRangeS));
            w.writeTextElement(QStringLiteral("VRangeE"), ToStored(p.VRangeE));
            w.writeTextElement(QStringLiteral("Value"), ToStored(p.Value));
            w.writeTextElement(QStringLiteral("VDefault"), ToStored(p.VDefault));
            w.writeTextElement(QStringLiteral("Remark"), ToStored(p.Remark));
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("Serieses"));
        for (const TIndSerie& s : ind->Serieses) {
            w.writeStartElement(QStringLiteral("TIndSerie"));
            w.writeTextElement(QStringLiteral("SName"), ToStored(s.SName));
            w.writeTextElement(QStringLiteral("STitle"), ToStored(s.STitle));
            w.writeTextElement(QStringLiteral("SProgram"), ToStored(s.SProgram));
            w.writeTextElement(QStringLiteral("Remark"), ToStored(s.Remark));
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

namespace {

// Reads the text elements of one object into the setter; nested collections go to the
// collection reader. Unknown elements are skipped.
template <class TextSetter, class CollectionReader>
void ReadObject(QXmlStreamReader& r, TextSetter setText, CollectionReader readCollection) {
    // The collection reader sees each child first and returns true when it has consumed that
    // child. Otherwise readElementText reads the child's text, including any nested text, up to
    // its end tag, so the loop goes on with the next sibling.
    while (r.readNextStartElement()) {
        const QString name = r.name().toString();
        if (!readCollection(name))
            setText(name, FromStored(r.readElementText(QXmlStreamReader::IncludeChildElements)));
    }
}

void ReadParameters(QXmlStreamReader& r, TIndParas& list) {
    // Every child becomes a parameter whatever its tag. Nameless parameters are removed afterwards
    // by FromXml.
    while (r.readNextStartElement()) {
        TIndPara p;
        ReadObject(
            r,
            [&](const QString& n, const QString& v) {
                if (n == u"SName")
                    p.SName = v;
                else if (n == u"STitle")
                    p.STitle = v;
                else if (n == u"VRangeS")
                    p.VRangeS = v;
                else if (n == u"VRangeE")
                    p.VRangeE = v;
                else if (n == u"Value")
                    p.Value = v;
                else if (n == u"VDefault")
                    p.VDefault = v;
                else if (n == u"Remark")
                    p.Remark = v;
            },
            [](const QString&) { return false; });
        list.push_back(p);
    }
}

void ReadSerieses(QXmlStreamReader& r, TIndSeries& list) {
    // As with parameters, every child becomes a series whatever its tag.
    while (r.readNextStartElement()) {
        TIndSerie s;
        ReadObject(
            r,
            [&](const QString& n, const QString& v) {
                if (n == u"SName")
                    s.SName = v;
                else if (n == u"STitle")
                    s.STitle = v;
                else if (n == u"SProgram")
                    s.SProgram = v;
                else if (n == u"Remark")
                    s.Remark = v;
            },
            [](const QString&) { return false; });
        list.push_back(s);
    }
}

}  // namespace

// The indicators are read into a local list, so a failure leaves items_ as it was. Only the first
// ChartIndicators element is read; any other element and any later ChartIndicators element are
// skipped. Any child of ChartIndicators is read as an indicator.
bool TIndicators::FromXml(const QByteArray& xml) {
    QXmlStreamReader r(xml);
    std::vector<std::unique_ptr<TIndicator>> items;
    bool found = false;
    if (r.readNextStartElement()) {  // the document's root
        while (r.readNextStartElement()) {
            if (r.name() != u"ChartIndicators" || found) {
                r.skipCurrentElement();
                continue;
            }
            found = true;
            while (r.readNextStartElement()) {
                auto ind = std::make_unique<TIndicator>();
                ReadObject(
                    r,
                    [&](const QString& n, const QString& v) {
                        if (n == u"GroupName")
                            ind->GroupName = v;
                        else if (n == u"SName")
                            ind->SName = v;
                        else if (n == u"STitle")
                            ind->STitle = v;
                        else if (n == u"MainWin")
                            ind->MainWin = v.trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
                        else if (n == u"SProgram")
                            ind->SProgram = v;
                        else if (n == u"Remark")
                            ind->Remark = v;
                    },
                    [&](const QString& n) {
                        if (n == u"Parameters") {
                            ReadParameters(r, ind->Parameters);
                            return true;
                        }
                        if (n == u"Serieses") {
                            ReadSerieses(r, ind->Serieses);
                            return true;
                        }
                        return false;
                    });
                items.push_back(std::move(ind));
            }
        }
    }
    // Malformed XML, or a document without ChartIndicators, returns false before leftOut_ is
    // touched. An empty ChartIndicators element gives an empty library and true.
    if (r.hasError() || !found) return false;
    // An indicator without a name cannot be used or chosen; parameters and series without a
    // name are dropped.
    leftOut_ = static_cast<int>(
        std::erase_if(items, [](const auto& ind) { return ind->SName.trimmed().isEmpty(); }));
    for (auto& ind : items) {
        std::erase_if(ind->Parameters, [](const TIndPara& p) { return p.SName.isEmpty(); });
        std::erase_if(ind->Serieses, [](const TIndSerie& s) { return s.SName.isEmpty(); });
    }
    items_ = std::move(items);
    return true;
}

bool TIndicators::LoadFromFile(const QString& path) {
    // A load with no path and no stored name, or of a file that does not exist, returns true and
    // changes nothing.
    if (!path.isEmpty()) FileName = path;
    QFile f(FileName);
    if (FileName.isEmpty() || !f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) return false;
    // One byte more than allowed tells a file that is too large without reading all of it.
    const QByteArray xml = f.read(kMaxFileBytes + 1);
    if (xml.size() > kMaxFileBytes || !FromXml(xml)) return false;
    if (leftOut_ > 0)
        WriteLog(QStringLiteral("%1: %2 indicators without a name left out")
                     .arg(FileName)
                     .arg(leftOut_));
    return true;
}

bool TIndicators::SaveToFile(const QString& path) {
    if (!path.isEmpty()) FileName = path;
    if (FileName.isEmpty()) return false;
    const QByteArray xml = ToXml();
    // The size is checked before the file is opened, so an oversized library leaves the old file
    // untouched.
    if (xml.size() > kMaxFileBytes) return false;
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly)) return false;
    MakeOwnerOnly(f);  // the user's own formulas, like the folder they are in
    f.write(xml);
    // QSaveFile writes to a temporary file and commit renames it over the target. A failed write
    // makes commit return false and keeps the old file.
    return f.commit();
}

// The value and both bounds are trimmed before parsing. Example: with VRangeS "1" and VRangeE
// "100", "12" is accepted and "0" or "abc" is refused; with VRangeS empty, only the upper bound
// applies.
bool TIndPara::Accepts(const QString& value) const {
    int v = 0, low = 0, high = 0;
    if (!formula::ParseInt32(value.trimmed(), v)) return false;
    if (formula::ParseInt32(VRangeS.trimmed(), low) && v < low) return false;
    if (formula::ParseInt32(VRangeE.trimmed(), high) && v > high) return false;
    return true;
}

const TIndPara* TIndicator::BadParameter() const {
    // Each parameter's stored Value is checked in order, and the first one refused is returned.
    for (const TIndPara& p : Parameters)
        if (!p.Accepts(p.Value)) return &p;
    return nullptr;
}

}  // namespace corvane
