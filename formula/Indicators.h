#pragma once
// The indicator library: named indicator definitions, each with its formula text, its
// adjustable parameters and whether it draws into the price window. Stored as an XML file
// beside the program ("Chart.ind").

#include <QString>

#include <memory>
#include <vector>

namespace corvane {

// One adjustable parameter of an indicator.
class TIndPara {
public:
    QString SName;     // the constant's name
    QString STitle;    // its caption
    QString VRangeS;   // lowest value
    QString VRangeE;   // highest value
    QString Value;     // current value
    QString VDefault;  // default value
    QString Remark;

    // Whether a value suits the parameter: a whole number (INPUT takes 32-bit integers) within
    // VRangeS ... VRangeE; a bound that is no whole number does not limit.
    bool Accepts(const QString& value) const;

    bool operator==(const TIndPara&) const = default;
};

// One output series description (kept and stored; nothing else uses it).
class TIndSerie {
public:
    QString SName;
    QString STitle;
    QString SProgram;
    QString Remark;

    bool operator==(const TIndSerie&) const = default;
};

using TIndParas = std::vector<TIndPara>;
using TIndSeries = std::vector<TIndSerie>;

class TIndicator {
public:
    QString GroupName;
    QString SName;
    QString STitle;
    bool MainWin = false;
    QString SProgram;  // the formula without header and parameter lines
    QString Remark;    // comment lines, each starting with "*"
    TIndParas Parameters;
    TIndSeries Serieses;

    void Assign(const TIndicator& other) { *this = other; }
    // The complete definition as formula text.
    QString FullText() const;
    // The text an engine runs: name, title, one INPUT per parameter, the formula.
    QString ProgramText() const;
    // Fills the definition from formula text.
    void ParseText(const QString& text);
    // One line of a text as ParseText reads it.
    void ParseLine(const QString& line);
    // The parameter of a name (compared without regard to case), or null.
    TIndPara* FindParameter(const QString& name);
    // The first parameter whose value it does not accept, or null.
    const TIndPara* BadParameter() const;

    bool operator==(const TIndicator&) const = default;
};

class TIndicators {
public:
    // The largest library file read or written: a library that would be larger is not
    // written, so whatever is written reads back.
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    TIndicator* Add(const QString& name, const QString& text);
    TIndicator* Items(int index) const { return items_[static_cast<std::size_t>(index)].get(); }
    int Count() const { return static_cast<int>(items_.size()); }
    int IndexOf(const QString& name) const;
    TIndicator* Find(const QString& name) const;
    void Delete(int index);
    void Clear() { items_.clear(); }
    void Assign(const TIndicators& other);

    // Reads the library; with an empty path the stored file name is used, otherwise the path
    // is stored. A missing file changes nothing; a file that cannot be read as a library
    // (larger than kMaxFileBytes, not XML, not a library) leaves the collection unchanged and
    // returns false.
    bool LoadFromFile(const QString& path = QString());
    // Writes the library (to a temporary file renamed over the old one); false, and nothing
    // written, when it cannot be written or would be larger than kMaxFileBytes.
    bool SaveToFile(const QString& path = QString());
    // The library as XML text, and back (false, unchanged, for text that is not a library).
    // An indicator without a name is an entry that cannot be used: it is left out alone, and
    // counted in LeftOut.
    QByteArray ToXml() const;
    bool FromXml(const QByteArray& xml);
    int LeftOut() const { return leftOut_; }

    QString FileName;

private:
    std::vector<std::unique_ptr<TIndicator>> items_;
    int leftOut_ = 0;
};

}  // namespace corvane
