/*
 * Checks TSYSResources, a list of texts keyed by a section (ClassId) and a ResID. AddDefaults puts
 * 74 built-in texts with an empty section, in a fixed order. GetRes and GetResByNo match keys
 * ignoring case, and they add any missing key with the caller's default, so later lookups and Save
 * see it. Load empties the list, adds the built-ins, lets the file's texts win and sorts
 * everything. A damaged file is used only as far as it reads, and Save then refuses to write over
 * it. GetLanguage maps the file's base name to 0, 1 or 2.
 */
#include "model/SYSResources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include "core/Utils.h"

namespace corvane {
namespace {

TEST(SYSResources, BuiltInTextsInTheirOrder) {
    TSYSResources res;
    res.AddDefaults();
    const auto& defaults = TSYSResources::DefaultTexts();
    // The two counts are 29 named texts followed by 45 numbered ones. Index 28 is the last named
    // text ("RegistCustSuccess") and index 29 the first number ("10001").
    ASSERT_EQ(res.Count(), static_cast<int>(defaults.size()));
    ASSERT_EQ(res.Count(), 29 + 45);
    QStringList keys;
    for (int i = 0; i < res.Count(); ++i) {
        // Every built-in text has an empty section.
        EXPECT_TRUE(res[i]->ClassId.isEmpty());
        keys << res[i]->ResID;
    }
    EXPECT_EQ(keys.mid(0, 3), (QStringList{"PRACTICE", "LIVE", "Bid"}));
    EXPECT_EQ(keys.mid(28, 2), (QStringList{"RegistCustSuccess", "10001"}));
    EXPECT_EQ(keys.mid(55, 5), (QStringList{"30012", "30013", "30014", "30030", "30051"}));
    // "30015" comes after "40001", so AddDefaults keeps the table's order and does not sort.
    EXPECT_EQ(keys.mid(60, 5), (QStringList{"40000", "40001", "30015", "50001", "50002"}));
    EXPECT_EQ(keys.last(), QStringLiteral("60009"));

    struct Case {
        const char* key;
        const char16_t* text;
    } cases[] = {
        {"Sell", u"卖出"},
        {"ConfirmSymbolCloseAll2", u"平仓所有开仓%s%s仓位?"},
        {"AccountSimpleInfoShow",
         u"账户 <B>%s</B>  余额 <B>%s</B> 净值 <B>%s</B> 浮动盈亏 <B>%s</B> 可用保证金 <B>%s</B> "
         u"风险率 <B>%s</B>"},
        {"RegistCustSuccess", u"注册账户成功, 登录名: %s  密码: %s"},
        {"10002", u"网络连接无效或操作超时网络连接无效或操作超时"},
        {"30051", u"Account Register failed, please check AccountId."},
        {"60001", u"价格发生变化,操作失败."},
        {"60005", u"60005"},
    };
    // The default "x" never comes back for a built-in key. For "60005" the stored text is the key
    // itself.
    for (const Case& c : cases)
        EXPECT_EQ(res.GetRes(QString(), QString::fromLatin1(c.key), QStringLiteral("x")),
                  QString::fromUtf16(c.text))
            << c.key;
    EXPECT_EQ(res.Count(), 29 + 45);  // known keys add nothing
}

TEST(SYSResources, LookupsRecordMissingKeys) {
    TSYSResources res;
    res.AddDefaults();
    const int count = res.Count();
    // "sell" finds the built-in "Sell", so a known key is matched ignoring case and the count
    // stays the same.
    EXPECT_EQ(res.GetRes(QString(), QStringLiteral("sell"), QStringLiteral("S")),
              QString::fromUtf16(u"卖出"));
    EXPECT_EQ(
        res.GetRes(QStringLiteral("TfrmOrder"), QStringLiteral("btnOk"), QStringLiteral("OK")),
        QStringLiteral("OK"));
    // The unknown section and key were added with the default "OK". The next lookup differs in
    // case in both parts and passes another default, yet still gets "OK".
    EXPECT_EQ(res.Count(), count + 1);
    EXPECT_EQ(
        res.GetRes(QStringLiteral("tfrmorder"), QStringLiteral("BTNOK"), QStringLiteral("other")),
        QStringLiteral("OK"));
    // The number is stored as the decimal ResID "99999", which FindRes then finds under the empty
    // section.
    EXPECT_EQ(res.GetResByNo(QString(), 99999, QStringLiteral("fallback")),
              QStringLiteral("fallback"));
    ASSERT_NE(res.FindRes(u"", u"99999"), nullptr);
    EXPECT_EQ(res.Count(), count + 2);

    // With false, the existing "Sell" keeps its built-in text. With true it is replaced.
    // SetResByNo with false still adds the missing key "7" in section "F".
    res.SetRes(QString(), QStringLiteral("Sell"), false, QStringLiteral("Sell"));
    EXPECT_EQ(res.FindRes(u"", u"Sell")->Resource, QString::fromUtf16(u"卖出"));
    res.SetRes(QString(), QStringLiteral("Sell"), true, QStringLiteral("Sell"));
    EXPECT_EQ(res.FindRes(u"", u"Sell")->Resource, QStringLiteral("Sell"));
    res.SetResByNo(QStringLiteral("F"), 7, false, QStringLiteral("seven"));
    EXPECT_EQ(res.FindRes(u"F", u"7")->Resource, QStringLiteral("seven"));
    EXPECT_EQ(res.Count(), count + 3);
}

TEST(SYSResources, LoadKeepsTheFileTextsAndSorts) {
    QTemporaryDir dir;
    const QString file = JoinPath({dir.path(), QStringLiteral("English.lng")});
    {
        TSYSResources english;
        english.FileName = file;
        auto add = [&](const char* section, const char* key, const char* text) {
            TResItem* item = english.AddItem();
            item->ClassId = QString::fromLatin1(section);
            item->ResID = QString::fromLatin1(key);
            item->Resource = QString::fromLatin1(text);
        };
        add("TfrmMain", "Caption", "Main");
        add("", "Sell", "Sell");
        add("TfrmLogin", "btnLogin", "Login");
        add("", "10001", "Unknown error.");
        ASSERT_TRUE(english.Save());
    }
    TSYSResources res;
    res.FileName = file;
    // This lookup adds an entry before Load, to show that Load clears the list first.
    res.GetRes(QStringLiteral("Stale"), QStringLiteral("Item"), QStringLiteral("gone"));
    res.Load();
    EXPECT_EQ(res.FindRes(u"Stale", u"Item"), nullptr);  // emptied first
    EXPECT_EQ(res.GetRes(QString(), QStringLiteral("Sell"), QString()), QStringLiteral("Sell"));
    EXPECT_EQ(res.GetResByNo(QString(), 10001, QString()), QStringLiteral("Unknown error."));
    EXPECT_EQ(res.GetRes(QString(), QStringLiteral("Buy"), QString()), QString::fromUtf16(u"买入"));
    // "Sell" and "10001" in the file share their empty section and key with built-ins, so they
    // replace those texts. Only the two form entries are new: 74 + 2 = 76. "Buy" is not in the
    // file and keeps its built-in text.
    EXPECT_EQ(res.Count(), 29 + 45 + 2);
    for (int i = 1; i < res.Count(); ++i) {
        // The order is by the Latin-1 bytes of ClassId, then ResID within a section. The empty
        // section sorts first.
        const QByteArray a = res[i - 1]->ClassId.toLatin1(), b = res[i]->ClassId.toLatin1();
        ASSERT_LE(a, b) << i;
        if (a == b) {
            ASSERT_LT(res[i - 1]->ResID.toLatin1(), res[i]->ResID.toLatin1()) << i;
        }
    }
    // Ordinal order: "Ask" < "Bid" < "ChangePasswordSucc" < ... digits before capitals.
    EXPECT_EQ(res[0]->ResID, QStringLiteral("10001"));

    // A missing file leaves the built-in texts only.
    res.FileName = JoinPath({dir.path(), QStringLiteral("Traditional.lng")});
    // The file does not exist, so only the 74 built-ins remain and the two entries from the
    // earlier file are gone.
    res.Load();
    EXPECT_EQ(res.Count(), 29 + 45);

    // Saving writes every text looked up meanwhile.
    res.GetRes(QStringLiteral("TfrmNew"), QStringLiteral("lbl"), QStringLiteral("New text"));
    // Save creates the file that was missing. Reading it back gives the 74 built-ins plus the one
    // text added by the lookup: 75.
    ASSERT_TRUE(res.Save());
    TSYSResources reread;
    reread.FileName = res.FileName;
    reread.LoadFromFile();
    EXPECT_EQ(reread.Count(), 29 + 45 + 1);
    ASSERT_NE(reread.FindRes(u"TfrmNew", u"lbl"), nullptr);
}

// A damaged language file is used as far as it reads, logged, and never saved over: the exit
// save of design mode would otherwise write the truncated list over the whole file.
TEST(SYSResources, DamagedFileIsLoggedAndNeverSavedOver) {
    // The log is emptied first, so the "is damaged" and "did not load whole" checks see only this
    // run's messages.
    test::ClearLog();
    QTemporaryDir dir;
    const QString file = JoinPath({dir.path(), QStringLiteral("English.lng")});
    QByteArray whole;
    {
        TSYSResources english;
        english.FileName = file;
        // Fifty records make the file long enough that half its length plus 3 bytes ends inside a
        // record, not between two.
        for (int i = 0; i < 50; ++i) {
            TResItem* item = english.AddItem();
            item->ClassId = QStringLiteral("TfrmX");
            item->ResID = QStringLiteral("k%1").arg(i);
            item->Resource = QStringLiteral("text %1").arg(i);
        }
        ASSERT_TRUE(english.Save());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    // The file is cut in the middle of a record.
    const QByteArray damaged = whole.left(whole.size() / 2 + 3);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    }
    TSYSResources res;
    res.FileName = file;
    res.Load();
    // LoadedWhole reports the partial read. The entries before the cut are still kept.
    EXPECT_FALSE(res.LoadedWhole());
    EXPECT_NE(res.FindRes(u"TfrmX", u"k0"), nullptr);  // the texts before the damage are used
    EXPECT_TRUE(test::ReadLog().contains("is damaged")) << test::ReadLog().toStdString();
    res.GetRes(QStringLiteral("TfrmNew"), QStringLiteral("lbl"), QStringLiteral("New text"));
    // Even after a new text was added by a lookup, Save returns false and writes nothing.
    EXPECT_FALSE(res.Save());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged);  // untouched
    EXPECT_TRUE(test::ReadLog().contains("did not load whole"));
}

// GetLanguage looks only at the file's base name, never at its folders, and matches it with case.
// "English" gives 0, "Simplified" 1, and "Traditional" 2. Anything else, such as "english.lng" or
// an empty name, also gives 2.
TEST(SYSResources, Language) {
    TSYSResources res;
    struct Case {
        const char* file;
        int language;
    } cases[] = {{"/opt/corvane/English.lng", 0},
                 {"/opt/corvane/Simplified.lng", 1},
                 {"/opt/corvane/Traditional.lng", 2},
                 {"C:\\Simplified\\English.lng", 0},
                 {"/opt/English/Traditional.lng", 2},
                 {"/opt/corvane/english.lng", 2},
                 {"", 2}};
    for (const Case& c : cases) {
        res.FileName = QString::fromLatin1(c.file);
        EXPECT_EQ(res.GetLanguage(), c.language) << c.file;
    }
}

}  // namespace
}  // namespace corvane
