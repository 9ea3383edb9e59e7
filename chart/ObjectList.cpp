/*
 * Builds a dialog listing a chart's indicators, one checked row each with the name, the library
 * title and one shared kind caption. After the dialog closes, Unchecked reads back the rows whose
 * box was cleared.
 */
#include "chart/ObjectList.h"

#include <QDialogButtonBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "formula/Indicators.h"

namespace corvane {

TfrmObjectList::TfrmObjectList(QWidget* parent, const QStringList& indicators,
                               const TIndicators* library, const TTextLookup& texts)
    : QDialog(parent) {
    const QString section = QStringLiteral("frmObjectList");
    // Each caption is looked up under the "frmObjectList" section by key, with the built-in text
    // as fallback.
    auto text = [&](const char* key, const QString& def) {
        return LookupText(texts, section, QLatin1String(key), def);
    };
    setObjectName(section);
    setWindowTitle(text("Caption", QStringLiteral("对象列表")));
    lstObjects = new QTreeWidget(this);
    lstObjects->setObjectName(QStringLiteral("lstObjects"));
    lstObjects->setRootIsDecorated(false);
    lstObjects->setHeaderLabels({text("colName", QStringLiteral("名称")),
                                 text("colTitle", QStringLiteral("标题")),
                                 text("colKind", QStringLiteral("类别"))});
    const QString kind = text("Indicator", QStringLiteral("指标"));
    for (const QString& name : indicators) {
        // The title stays empty when no library is given or the name is not in it.
        const TIndicator* ind = library ? library->Find(name) : nullptr;
        auto* item = new QTreeWidgetItem(lstObjects, {name, ind ? ind->STitle : QString(), kind});
        item->setCheckState(0, Qt::Checked);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstObjects);
    layout->addWidget(buttons);
}

QStringList TfrmObjectList::Unchecked() const {
    QStringList names;
    for (int i = 0; i < lstObjects->topLevelItemCount(); ++i)
        if (lstObjects->topLevelItem(i)->checkState(0) != Qt::Checked)
            names.append(lstObjects->topLevelItem(i)->text(0));
    return names;
}

}  // namespace corvane
