// The shipped language files hold every text the windows ask for, and the English and
// Traditional Chinese files translate all of them.

#include <QComboBox>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/Utils.h"
#include "model/SYSResources.h"
#include "ui/dialogs/AccountDV.h"
#include "ui/dialogs/AccountDlgX.h"
#include "ui/dialogs/AccountPwd.h"
#include "ui/dialogs/AccountRpt.h"
#include "ui/dialogs/CustFundInOut.h"
#include "ui/dialogs/CustRegister.h"
#include "ui/dialogs/OrderNewDlg.h"
#include "ui/dialogs/OrderSellDlg.h"
#include "ui/dialogs/Report.h"
#include "ui/dialogs/ReportWindows.h"
#include "ui/dialogs/TradePendDlg.h"
#include "ui/dialogs/TrailingStopDlg.h"
#include "ui/main/About.h"
#include "ui/main/AccountWindows.h"
#include "ui/main/BroadcastDlg.h"
#include "ui/main/Explorer.h"
#include "ui/main/LoginX.h"
#include "ui/main/RSSNewsGrid.h"
#include "ui/main/WarningDlg.h"

namespace corvane {
namespace {

using Keys = std::set<std::pair<QString, QString>>;

// Lowercases both the section and the key, so a file entry and a lookup that differ only in case
// count as one key; the set also drops duplicates, e.g. entries Login/Caption and login/caption
// give a single pair.
Keys KeysOf(const TSYSResources& texts) {
    Keys keys;
    for (int i = 0; i < texts.Count(); ++i)
        keys.insert({texts.At(i)->ClassId.toLower(), texts.At(i)->ResID.toLower()});
    return keys;
}

// Opens every window that exists so far with the texts of a language file and returns the
// keys that had to be added because the file lacked them.
Keys MissingKeys(const QString& language, int languageIndex) {
    test::TDataModuleFixture fixture;
    test::InstallLanguageFiles();
    TAppDM& dm = fixture.Make();
    TSYSResources& texts = dm.SYSResources();
    // Points the data module's texts at the copy in the program folder, e.g. "English" gives
    // ProgramFolder/English.lng, and loads it before any window asks for a text.
    texts.FileName = JoinPath({ProgramFolder(), language + QStringLiteral(".lng")});
    texts.Load();
    // Snapshot taken before any window is built; every key the windows add afterwards shows up in
    // the set difference at the end.
    const Keys before = KeysOf(texts);
    {
        TfrmLoginX login(dm);
        // The index is the language's position in the login's list (0 English, 1 Simplified, 2
        // Traditional, as the test below passes them); choosing it before ApplyLanguage makes the
        // login window take its texts in that language.
        test::Child<QComboBox>(login, "cmblanguage")->setCurrentIndex(languageIndex);
        login.ApplyLanguage();
    }
    { TfrmCustRegister dialog(nullptr, dm); }
    { TfrmAccountRpt dialog(nullptr, dm); }
    { TfrmWarningDlg dialog(nullptr, dm); }
    { TfrmOrderNewDlg dialog(nullptr, dm); }
    { TfrmOrderSellDlg dialog(nullptr, dm); }
    { TfrmTradePendDlg dialog(nullptr, dm); }
    { TfrmTrailingStopDlg dialog(nullptr, dm); }
    { TfrmAccountPwd dialog(nullptr, dm); }
    { TfrmAccountDlgX dialog(nullptr, dm); }
    {
        TfrmAccountDV dialog(nullptr, dm);
        dialog.Query();  // the sum and rate texts
    }
    {
        TfrmCustFundInOut dialog(nullptr, dm);
        // A file: address and an http: address are both navigated to, so the texts either kind of
        // address asks for are requested.
        dialog.Navigate(QStringLiteral("file:///x"));
        dialog.Navigate(QStringLiteral("http://x/"));
    }
    { TfrmBroadcastDlg dialog(nullptr, dm); }
    { TfrmAbout dialog(nullptr, dm); }
    {
        // The grid takes the texts object itself rather than the data module, so it is handed the
        // same object whose keys are compared.
        TKvRSSNewsGrid grid(nullptr, &texts);
        grid.LoadTitles();
    }
    {
        TfrmExplorer window(dm);
        window.RefreshStatusLine();
        window.TitleText();
        // The recorder answers the closing question with No, so CloseQuery runs to its end without
        // waiting for a user.
        test::MessageBoxRecorder boxes;
        boxes.Answer(MessageButton::No);
        window.CloseQuery();
        // A desktop tool that is not installed.
        test::WriteProgramFile(QStringLiteral("user.cfg"),
                               "[Tools]\r\nNotepad=no-such-tool-xyz\r\n");
        // With the configured tool missing, Notepad asks for the texts of its failure.
        window.AccountWindows()->Notepad();
    }
    // One report serves both the preview and the designer below.
    TReport report(QStringLiteral("cvn_RptCustSingle"));
    { TfrmReportPreview preview(report, nullptr, &texts); }
    { TfrmReportDesigner designer(report, nullptr, &texts); }
    // Asked directly under the empty section: if the file lacks ReportStatement there, the lookup
    // adds it and it is reported as missing.
    texts.GetRes(QString(), QStringLiteral("ReportStatement"), QStringLiteral("?"));
    // Keys present now but absent from the snapshot are exactly those the file lacked.
    Keys added;
    for (const auto& key : KeysOf(texts))
        if (!before.count(key)) added.insert(key);
    return added;
}

// Each language gets its own fresh data module from MissingKeys, and each missing key is a
// separate failure such as "English: section/key", so one run lists every gap.
TEST(LanguageFiles, HoldEveryTextTheWindowsAskFor) {
    const std::pair<const char*, int> languages[] = {
        {"Simplified", 1}, {"Traditional", 2}, {"English", 0}};
    for (const auto& [language, index] : languages) {
        const Keys missing = MissingKeys(QString::fromLatin1(language), index);
        for (const auto& [section, key] : missing)
            ADD_FAILURE() << language << ": " << section.toStdString() << "/" << key.toStdString();
    }
}

TEST(LanguageFiles, EnglishAndTraditionalTranslateEveryText) {
    // Reads the files straight from the source tree's language folder with LoadFromFile, without a
    // data module or the program folder.
    auto load = [](const char* language) {
        auto texts = std::make_unique<TSYSResources>();
        texts->FileName = QStringLiteral(CORVANE_LNG_DIR "/") + QString::fromLatin1(language) +
                          QStringLiteral(".lng");
        texts->LoadFromFile();
        return texts;
    };
    const auto simplified = load("Simplified");
    const auto traditional = load("Traditional");
    const auto english = load("English");
    // Guards the equality checks below: two empty or nearly empty files would have equal key sets
    // and pass.
    ASSERT_GT(simplified->Count(), 150);
    EXPECT_EQ(KeysOf(*traditional), KeysOf(*simplified));
    EXPECT_EQ(KeysOf(*english), KeysOf(*simplified));
    // Matches CJK symbols, kana and ideographs (U+3000 to U+9FFF) and full-width forms (U+FF00 to
    // U+FFEF), which tells Chinese text from English.
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    // Every built-in text is in the Simplified Chinese file as it is, but for the built-in
    // texts that the file mends: the doubled network text, three English texts and the bare
    // numbers of 60002 to 60009.
    const QStringList mended = {"10002", "30051", "40000", "40001", "60002", "60003",
                                "60004", "60005", "60006", "60007", "60008", "60009"};
    // Each built-in text must be found in the Simplified file under the empty section with the
    // same id.
    for (const auto& text : TSYSResources::DefaultTexts()) {
        const QString id = QString::fromUtf16(text.resId);
        const TResItem* item = simplified->FindRes(QString(), id);
        ASSERT_NE(item, nullptr) << id.toStdString();
        // A mended text must differ from the built-in one, contain Chinese characters and not be
        // the bare id, e.g. entry 60002 may not read just "60002".
        if (mended.contains(id)) {
            EXPECT_NE(item->Resource, QString::fromUtf16(text.text)) << id.toStdString();
            EXPECT_TRUE(item->Resource.contains(cjk)) << id.toStdString();
            EXPECT_NE(item->Resource, id);
        } else {
            EXPECT_EQ(item->Resource, QString::fromUtf16(text.text)) << id.toStdString();
        }
    }
    // Counts the entries whose Traditional text differs from the Simplified one; more than 100
    // shows the Traditional file is not a copy.
    int differs = 0;
    for (int i = 0; i < english->Count(); ++i) {
        const TResItem& item = *english->At(i);
        // English entries may hold no Chinese character at all.
        EXPECT_FALSE(item.Resource.contains(cjk))
            << item.ClassId.toStdString() << "/" << item.ResID.toStdString();
        const TResItem* chinese = simplified->FindRes(item.ClassId, item.ResID);
        const TResItem* trad = traditional->FindRes(item.ClassId, item.ResID);
        // Stops the test at the first English key missing from either Chinese file, before the
        // pointers are used.
        ASSERT_TRUE(chinese && trad);
        // Placeholders survive translation.
        EXPECT_EQ(item.Resource.count(QStringLiteral("%s")),
                  chinese->Resource.count(QStringLiteral("%s")))
            << item.ResID.toStdString();
        // As for English against Simplified just above: e.g. a Simplified text with two %s needs
        // exactly two in the Traditional text.
        EXPECT_EQ(trad->Resource.count(QStringLiteral("%s")),
                  chinese->Resource.count(QStringLiteral("%s")))
            << item.ResID.toStdString();
        if (trad->Resource != chinese->Resource) ++differs;
    }
    EXPECT_GT(differs, 100);
}

}  // namespace
}  // namespace corvane
