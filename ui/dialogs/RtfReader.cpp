/*
 * Converts RTF bytes to HTML in a single pass. Reader::Run walks the input, copying a CharState
 * onto a stack at each '{' and restoring it at '}'. Plain text bytes collect in bytes_ and are
 * decoded with the current code page only when a brace, control word or the end forces a flush.
 * Decoded text passes through AppendText and AppendRaw into the paragraph being built, which opens
 * formatting tags lazily. A change of format closes the open tags, and a paragraph end wraps the
 * paragraph in <p> with the current alignment and appends it to html_.
 */
#include "ui/dialogs/RtfReader.h"

#include <QFile>
#include <QStringDecoder>

#include <vector>

namespace corvane {

namespace {

// Groups nested deeper than this are read as if they were one level: a file cannot make the
// reader's state grow without bound.
constexpr int kMaxDepth = 200;

struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool skip = false;  // inside a destination that holds no document text
    int unicodeSkip = 1;
};

// Control words that open a destination whose content is not document text.
bool IsSkippedDestination(const QByteArray& word) {
    // Names are matched exactly; the content of a matching group, up to its closing brace, is
    // dropped.
    static const char* const names[] = {
        "fonttbl",      "colortbl",  "stylesheet", "info",      "pict",
        "object",       "header",    "footer",     "headerl",   "headerr",
        "footerl",      "footerr",   "footnote",   "listtable", "listoverridetable",
        "rsidtbl",      "generator", "xmlnstbl",   "themedata", "colorschememapping",
        "latentstyles", "datastore", "filetbl",    "revtbl",    "pgdsctbl",
        "field",        "fldinst",
    };
    for (const char* name : names)
        if (word == name) return true;
    return false;
}

// The parameter of "\ansicpg" chooses the decoder name. A page not listed here, 1253 for example,
// falls back to GBK, the reader's starting codec.
QByteArray CodecOfCodePage(int codePage) {
    switch (codePage) {
        case 936:
            return "GBK";
        case 950:
            return "Big5";
        case 932:
            return "Shift_JIS";
        case 949:
            return "EUC-KR";
        case 65001:
            return "UTF-8";
        case 1250:
            return "windows-1250";
        case 1251:
            return "windows-1251";
        case 1252:
            return "windows-1252";
        default:
            return "GBK";
    }
}

// in_ is a reference, so the byte array must outlive the Reader; RtfToHtml keeps it alive for the
// whole Run call.
class Reader {
public:
    explicit Reader(const QByteArray& rtf) : in_(rtf) {}

    QString Run() {
        qsizetype pos = 0;
        const qsizetype n = in_.size();
        std::vector<CharState> stack;
        CharState state;
        bool destinationNext = false;  // "\*" seen: the group is an optional destination
        while (pos < n) {
            const char c = in_[pos];
            if (c == '{') {
                FlushBytes(state);
                if (stack.size() < kMaxDepth) stack.push_back(state);
                ++pos;
                continue;
            }
            // On '}', text collected so far is flushed with the group's own format. Then the outer
            // group's state returns, and its tags change only when that outer group is not
            // skipped.
            if (c == '}') {
                FlushBytes(state);
                if (!stack.empty()) {
                    CharState outer = stack.back();
                    stack.pop_back();
                    if (!outer.skip) ChangeFormat(outer);
                    state = outer;
                }
                ++pos;
                continue;
            }
            // Raw line ends in RTF source are not text.
            if (c == '\r' || c == '\n') {
                ++pos;
                continue;
            }
            if (c != '\\') {
                // Bytes are only collected here; decoding waits for FlushBytes.
                if (!state.skip) bytes_.append(c);
                ++pos;
                continue;
            }
            // A control symbol or word.
            ++pos;
            if (pos >= n) break;
            const char s = in_[pos];
            // An escaped brace or backslash is literal text.
            if (s == '\\' || s == '{' || s == '}') {
                if (!state.skip) bytes_.append(s);
                ++pos;
                continue;
            }
            // "\'xx" adds one byte in the code page; "\'zz" fails to parse and adds nothing. The
            // quote and two hex digits are skipped either way.
            if (s == '\'') {
                if (pos + 2 < n) {
                    bool ok = false;
                    const int value = in_.mid(pos + 1, 2).toInt(&ok, 16);
                    if (ok && !state.skip) bytes_.append(static_cast<char>(value));
                }
                pos += 3;
                continue;
            }
            // "\*" makes whatever control word follows open a skipped destination, even if its
            // name is unknown.
            if (s == '*') {
                destinationNext = true;
                ++pos;
                continue;
            }
            // A non-breaking space is written as a plain space.
            if (s == '~') {
                if (!state.skip) bytes_.append(' ');
                ++pos;
                continue;
            }
            // Optional hyphens and the other control symbols listed here show nothing.
            if (s == '-' || s == '_' || s == ':' || s == '|') {
                ++pos;
                continue;
            }
            if (s == '\r' || s == '\n') {  // "\" before a line end is a paragraph
                ++pos;
                if (!state.skip) Paragraph(state);
                continue;
            }
            // Any other control symbol is dropped.
            if (!IsAlpha(s)) {
                ++pos;
                continue;
            }
            qsizetype start = pos;
            while (pos < n && IsAlpha(in_[pos]) && pos - start < 32) ++pos;
            const QByteArray word = in_.mid(start, pos - start);
            bool hasParam = false;
            int param = 0;
            start = pos;
            // The parameter may carry a sign and runs to at most 10 characters, sign included.
            // "\fs24" gives "fs" with 24, and "\b0" gives "b" with 0. A lone "-" fails toInt, so
            // hasParam stays false.
            if (pos < n && (in_[pos] == '-' || IsDigit(in_[pos]))) {
                ++pos;
                while (pos < n && IsDigit(in_[pos]) && pos - start < 10) ++pos;
                param = in_.mid(start, pos - start).toInt(&hasParam);
            }
            if (pos < n && in_[pos] == ' ') ++pos;  // the delimiter belongs to the word

            // Pending text is flushed under the old state first. The skip then lasts until the '}'
            // that restores the outer state.
            if (destinationNext || IsSkippedDestination(word)) {
                destinationNext = false;
                FlushBytes(state);
                state.skip = true;
                continue;
            }
            // The new codec applies only to bytes flushed after this word.
            if (word == "ansicpg" && hasParam) {
                codec_ = CodecOfCodePage(param);
            } else if (word == "u" && hasParam) {
                FlushBytes(state);
                if (!state.skip) {
                    const char16_t unit = static_cast<char16_t>(param < 0 ? param + 65536 : param);
                    AppendText(QString(QChar(unit)), state);
                }
                // The fallback characters that follow stand for the same character.
                for (int k = 0; k < state.unicodeSkip && pos < n; ++k) {
                    if (in_[pos] == '\\' && pos + 1 < n && in_[pos + 1] == '\'')
                        pos += 4;
                    else if (in_[pos] == '{' || in_[pos] == '}' || in_[pos] == '\\')
                        break;
                    else
                        ++pos;
                }
            } else if (word == "uc" && hasParam) {
                state.unicodeSkip = std::max(0, std::min(param, 8));
            } else if (word == "par" || word == "sect" || word == "page") {
                FlushBytes(state);
                if (!state.skip) Paragraph(state);
            } else if (word == "line") {
                FlushBytes(state);
                if (!state.skip) AppendRaw(QStringLiteral("<br/>"), state);
            } else if (word == "tab") {
                FlushBytes(state);
                if (!state.skip) AppendRaw(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"), state);
            } else if (word == "emdash" || word == "endash") {
                FlushBytes(state);
                if (!state.skip)
                    AppendText(
                        word == "emdash" ? QStringLiteral("\u2014") : QStringLiteral("\u2013"),
                        state);
            } else if (word == "lquote" || word == "rquote") {
                FlushBytes(state);
                if (!state.skip)
                    AppendText(
                        word == "lquote" ? QStringLiteral("\u2018") : QStringLiteral("\u2019"),
                        state);
            } else if (word == "ldblquote" || word == "rdblquote") {
                FlushBytes(state);
                if (!state.skip)
                    AppendText(
                        word == "ldblquote" ? QStringLiteral("\u201C") : QStringLiteral("\u201D"),
                        state);
            } else if (word == "bullet") {
                FlushBytes(state);
                if (!state.skip) AppendText(QStringLiteral("\u2022"), state);
            } else if (word == "b" || word == "i" || word == "ul" || word == "ulnone" ||
                       word == "plain") {
                // "\b" or "\b1" turns bold on and "\b0" turns it off; "\plain" clears all three.
                // The state is updated even while skipping, so restoring at '}' stays consistent.
                FlushBytes(state);
                CharState next = state;
                const bool on = !hasParam || param != 0;
                if (word == "b") next.bold = on;
                if (word == "i") next.italic = on;
                if (word == "ul") next.underline = on;
                if (word == "ulnone") next.underline = false;
                if (word == "plain") next.bold = next.italic = next.underline = false;
                if (!state.skip) ChangeFormat(next);
                state = next;
            } else if (word == "pard") {
                FlushBytes(state);
                align_ = QString();
            } else if (word == "qc" || word == "qr" || word == "qj" || word == "ql") {
                FlushBytes(state);
                align_ = word == "qc"   ? QStringLiteral("center")
                         : word == "qr" ? QStringLiteral("right")
                         : word == "qj" ? QStringLiteral("justify")
                                        : QString();
            }
            // Every other control word changes nothing that is shown.
        }
        // A final paragraph that has no "\par" after it is still emitted, with its tags closed.
        FlushBytes(state);
        CloseFormat();
        if (!paragraph_.isEmpty()) EndParagraph();
        return html_;
    }

private:
    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Text bytes are collected and decoded together, so the two bytes of a GBK character
    // written as two "\'xx" escapes become one character.
    void FlushBytes(const CharState& state) {
        if (bytes_.isEmpty()) return;
        // A new decoder is built for each flush. If this Qt build does not know the codec name,
        // the bytes are read as Latin-1, one character per byte.
        QStringDecoder decoder(codec_.constData());
        QString text = decoder.isValid() ? decoder.decode(bytes_) : QString::fromLatin1(bytes_);
        bytes_.clear();
        AppendText(text, state);
    }

    void AppendText(const QString& text, const CharState& state) {
        // Escaping keeps document text such as "<" or "&" from being read as markup.
        AppendRaw(text.toHtmlEscaped(), state);
    }

    void AppendRaw(const QString& html, const CharState& state) {
        // Tags for format_ open only before the first text after a change, so formatting that
        // wraps no text adds no empty tags.
        if (!open_) {
            OpenFormat(format_);
        }
        paragraph_ += html;
    }

    void OpenFormat(const CharState& f) {
        if (f.bold) paragraph_ += QStringLiteral("<b>");
        if (f.italic) paragraph_ += QStringLiteral("<i>");
        if (f.underline) paragraph_ += QStringLiteral("<u>");
        open_ = true;
        opened_ = f;
    }

    // Tags close in the reverse order of opening so they nest correctly. They follow opened_, not
    // format_, which may already have changed.
    void CloseFormat() {
        if (!open_) return;
        if (opened_.underline) paragraph_ += QStringLiteral("</u>");
        if (opened_.italic) paragraph_ += QStringLiteral("</i>");
        if (opened_.bold) paragraph_ += QStringLiteral("</b>");
        open_ = false;
    }

    // An unchanged format does nothing. Otherwise the open tags close now and the new ones open at
    // the next text.
    void ChangeFormat(const CharState& next) {
        if (next.bold == format_.bold && next.italic == format_.italic &&
            next.underline == format_.underline)
            return;
        CloseFormat();
        format_ = next;
    }

    void Paragraph(const CharState&) {
        CloseFormat();
        EndParagraph();
    }

    void EndParagraph() {
        html_ += align_.isEmpty() ? QStringLiteral("<p>")
                                  : QStringLiteral("<p align=\"%1\">").arg(align_);
        html_ += paragraph_;
        html_ += QStringLiteral("</p>");
        paragraph_.clear();
    }

    const QByteArray& in_;
    QByteArray codec_ = "GBK";
    QByteArray bytes_;
    QString html_;
    QString paragraph_;
    QString align_;
    CharState format_;  // format of the text being written
    CharState opened_;  // format whose tags are open in the paragraph
    bool open_ = false;
};

}  // namespace

QString RtfToHtml(const QByteArray& rtf) {
    if (!rtf.startsWith("{\\rtf")) return QString();
    Reader reader(rtf);
    return reader.Run();
}

bool LoadRtfFile(const QString& fileName, QString& html) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRtfSize) return false;
    const QByteArray bytes = file.read(kMaxRtfSize);
    if (!bytes.startsWith("{\\rtf")) return false;
    html = RtfToHtml(bytes);
    return true;
}

}  // namespace corvane
