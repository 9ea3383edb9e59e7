/*
 * Reads, stores and applies the user's choice between product names and codes: TProductNameChoice
 * reads the stored choice once and sets the product list's ShowCodes and its menu check mark from
 * it, and Choose stores a new choice, keeps both in step and emits Changed only when the naming
 * differs.
 */
#include "ui/main/ProductNames.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "core/IniFile.h"
#include "core/Log.h"
#include "model/Products.h"

namespace corvane {

namespace {

const QString kSection = QStringLiteral("Display");
const QString kKey = QStringLiteral("ProductNames");

}  // namespace

TProductNaming ReadProductNaming(const QString& configFile, const QString& language) {
    const TIniFile ini(configFile);
    // Case and surrounding spaces are ignored; an empty, missing or other value falls to the
    // language rule below.
    const QString value = ini.ReadString(kSection, kKey, QString()).trimmed();
    if (value.compare(QStringLiteral("Code"), Qt::CaseInsensitive) == 0)
        return TProductNaming::Code;
    if (value.compare(QStringLiteral("Name"), Qt::CaseInsensitive) == 0)
        return TProductNaming::Name;
    return language.compare(QStringLiteral("English"), Qt::CaseInsensitive) == 0
               ? TProductNaming::Code
               : TProductNaming::Name;
}

bool SaveProductNaming(const QString& configFile, TProductNaming naming) {
    TIniFile ini(configFile);
    ini.WriteString(
        kSection, kKey,
        naming == TProductNaming::Code ? QStringLiteral("Code") : QStringLiteral("Name"));
    // The result is whether writing the file succeeded; Choose only logs a failure.
    return ini.UpdateFile();
}

TProductNameChoice::TProductNameChoice(QWidget& window, QMenu* menu, const QString& configFile,
                                       TProducts& products, const QString& language)
    : QObject(&window),
      configFile_(configFile),
      products_(products),
      naming_(ReadProductNaming(configFile, language)) {
    setObjectName(QStringLiteral("ProductNameChoice"));
    products_.ShowCodes = naming_ == TProductNaming::Code;
    action_ = new QAction(QStringLiteral("按代码显示产品"), &window);
    action_->setObjectName(QStringLiteral("actProductCodes"));
    action_->setCheckable(true);
    action_->setChecked(naming_ == TProductNaming::Code);
    if (menu) menu->addAction(action_);
    connect(action_, &QAction::triggered, this,
            [this](bool codes) { Choose(codes ? TProductNaming::Code : TProductNaming::Name); });
}

void TProductNameChoice::Choose(TProductNaming naming) {
    // Stored even when unchanged; after a failed write the choice still applies for this session.
    if (!SaveProductNaming(configFile_, naming))
        WriteLog(QStringLiteral("The product naming cannot be stored in %1").arg(configFile_));
    // Set before the early return so that a call from code also moves the check mark.
    action_->setChecked(naming == TProductNaming::Code);
    if (naming == naming_) return;
    naming_ = naming;
    products_.ShowCodes = naming == TProductNaming::Code;
    Q_EMIT Changed();
}

}  // namespace corvane
