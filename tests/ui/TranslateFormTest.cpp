/*
 * Checks that TranslateForm replaces the captions of a form and its children with texts kept in a
 * TSYSResources section named after the form's object name. SetUp builds one control of each kind
 * that has a caption, plus controls that must keep theirs, and stores a text for most of the named
 * ones. The tests then check which captions change, which missing names get recorded with their
 * current caption, how an explicit section and the form's own keep-caption tag change this, and
 * that the form's updatesEnabled state is put back afterwards.
 */
#include "ui/dialogs/TranslateForm.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "model/SYSResources.h"

namespace corvane {
namespace {

class TranslateFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.setObjectName(QStringLiteral("TfrmOrder"));
        form.setWindowTitle(QStringLiteral("Order"));
        auto* layout = new QVBoxLayout(&form);
        label = Named(new QLabel(QStringLiteral("Price"), &form), "lblPrice");
        button = Named(new QPushButton(QStringLiteral("OK"), &form), "btnOk");
        check = Named(new QCheckBox(QStringLiteral("Stop"), &form), "chkStop");
        group = Named(new QGroupBox(QStringLiteral("Side"), &form), "grpSide");
        tabs = new QTabWidget(&form);
        // The page has no parent until addTab takes it; its tab text is looked up through the
        // page's own name, not the tab widget's.
        page = Named(new QWidget, "tsGeneral");
        tabs->addTab(page, QStringLiteral("General"));
        progress = Named(new QLabel(QStringLiteral("Sending..."), &form), "lblProgress");
        // With this tag, lblProgress must keep its caption even though a text is stored for it
        // below.
        progress->setProperty("tag", kKeepCaptionTag);
        // No object name, so there is no key to look it up by; its caption must stay.
        unnamed = new QLabel(QStringLiteral("Unnamed"), &form);
        buy = Named(new QAction(QStringLiteral("Buy"), &form), "actBuy");
        // A separator with no text; the second test expects no entry to be recorded for it.
        separator = Named(new QAction(&form), "sep1");
        separator->setSeparator(true);
        // A "-" caption, with a stored text for its name; the first test expects it to stay "-".
        dash = Named(new QAction(QStringLiteral("-"), &form), "mnuDash");
        menu = Named(new QMenu(QStringLiteral("File"), &form), "mnuFile");
        // Bound to actBuy, so its text follows that action rather than the "tbBuy" entry.
        tool = Named(new QToolButton(&form), "tbBuy");
        tool->setDefaultAction(buy);
        for (QWidget* w : std::initializer_list<QWidget*>{label, button, check, group, tabs,
                                                          progress, unnamed, tool})
            layout->addWidget(w);

        // Pairs of object name and stored text; "Caption" is the key whose text is expected in the
        // window title.
        const char* texts[][2] = {
            {"Caption", "下单"},     {"lblPrice", "价格"}, {"btnOk", "确定"},
            {"chkStop", "止损"},     {"grpSide", "方向"},  {"tsGeneral", "常规"},
            {"lblProgress", "发送"}, {"actBuy", "买入"},   {"mnuFile", "文件"},
            {"tbBuy", "工具"},       {"mnuDash", "横线"}};
        // Every entry goes into the "TfrmOrder" section, the same name SetUp gives the form.
        for (const auto& t : texts)
            resources.SetRes(QStringLiteral("TfrmOrder"), QString::fromLatin1(t[0]), true,
                             QString::fromUtf8(t[1]));
    }

    // Sets the name and hands back the same pointer, so a control can be created and named in one
    // expression.
    template <class T>
    static T* Named(T* object, const char* name) {
        object->setObjectName(QString::fromLatin1(name));
        return object;
    }

    TSYSResources resources;
    QWidget form;
    // The pointers below do not own anything; form deletes the children it parents.
    QLabel* label = nullptr;
    QPushButton* button = nullptr;
    QCheckBox* check = nullptr;
    QGroupBox* group = nullptr;
    QTabWidget* tabs = nullptr;
    QWidget* page = nullptr;
    QLabel* progress = nullptr;
    QLabel* unnamed = nullptr;
    QAction* buy = nullptr;
    QAction* separator = nullptr;
    QAction* dash = nullptr;
    QMenu* menu = nullptr;
    QToolButton* tool = nullptr;
};

TEST_F(TranslateFormTest, CaptionsComeFromTheFormsSection) {
    TranslateForm(resources, &form);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("下单"));
    EXPECT_EQ(label->text(), QString::fromUtf8("价格"));
    EXPECT_EQ(button->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(check->text(), QString::fromUtf8("止损"));
    EXPECT_EQ(group->title(), QString::fromUtf8("方向"));
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("常规"));
    EXPECT_EQ(buy->text(), QString::fromUtf8("买入"));
    EXPECT_EQ(menu->title(), QString::fromUtf8("文件"));
    // Kept: tag 99, the separators and the button bound to an action (it shows the action's
    // translated text instead).
    EXPECT_EQ(progress->text(), QStringLiteral("Sending..."));
    EXPECT_EQ(dash->text(), QStringLiteral("-"));
    // The tool button shows its action's translated text, not the text stored for its own name.
    EXPECT_EQ(tool->text(), QString::fromUtf8("买入"));
    EXPECT_EQ(unnamed->text(), QStringLiteral("Unnamed"));
    // Translation must leave repainting on when it was on before.
    EXPECT_TRUE(form.updatesEnabled());
}

// lblAmount has no stored text and keeps its caption, but gets an entry holding that caption; the
// empty label and the separator get none, so Count grows by exactly one.
TEST_F(TranslateFormTest, MissingTextsAreRecordedWithTheCurrentCaption) {
    auto* extra = Named(new QLabel(QStringLiteral("Amount"), &form), "lblAmount");
    auto* empty = Named(new QLabel(QString(), &form), "lblEmpty");
    const int before = resources.Count();
    TranslateForm(resources, &form);
    EXPECT_EQ(extra->text(), QStringLiteral("Amount"));
    ASSERT_NE(resources.FindRes(u"TfrmOrder", u"lblAmount"), nullptr);
    EXPECT_EQ(resources.FindRes(u"TfrmOrder", u"lblAmount")->Resource, QStringLiteral("Amount"));
    EXPECT_EQ(resources.FindRes(u"TfrmOrder", u"lblEmpty"), nullptr);
    EXPECT_EQ(resources.FindRes(u"TfrmOrder", u"sep1"), nullptr);
    EXPECT_EQ(resources.Count(), before + 1);
    EXPECT_TRUE(empty->text().isEmpty());
}

// The third argument replaces the form's name as the section: only btnOk has a text there, and
// with the keep-caption tag on the form its title stays and no "Caption" entry is written under
// "Shared".
TEST_F(TranslateFormTest, SectionOverrideAndFormTag) {
    resources.SetRes(QStringLiteral("Shared"), QStringLiteral("btnOk"), true, QStringLiteral("Go"));
    form.setProperty("tag", kKeepCaptionTag);
    TranslateForm(resources, &form, QStringLiteral("Shared"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Order"));
    EXPECT_EQ(button->text(), QStringLiteral("Go"));
    EXPECT_EQ(label->text(), QStringLiteral("Price"));  // recorded under "Shared"
    EXPECT_NE(resources.FindRes(u"Shared", u"lblPrice"), nullptr);
    EXPECT_EQ(resources.FindRes(u"Shared", u"Caption"), nullptr);
}

// An empty stored text leaves the caption as it was, and updates that were off before the call
// stay off after it.
TEST_F(TranslateFormTest, EmptyTextKeepsTheCaption) {
    resources.SetRes(QStringLiteral("TfrmOrder"), QStringLiteral("btnOk"), true, QString());
    form.setUpdatesEnabled(false);
    TranslateForm(resources, &form);
    EXPECT_EQ(button->text(), QStringLiteral("OK"));
    EXPECT_FALSE(form.updatesEnabled());  // restored to what it was
    // Called with a null form; the test only requires that the call returns.
    TranslateForm(resources, nullptr);
}

}  // namespace
}  // namespace corvane
