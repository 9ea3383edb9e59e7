#pragma once
// How the screen names products: by the server's name (欧元/美元) or by code (EURUSD), chosen
// under File and kept in each user's "user.cfg" ([Display] ProductNames=Name|Code). Without
// a choice the English screen shows codes (a reader of English cannot read the server's
// Chinese names) and the Chinese screens show names.

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace corvane {

class TProducts;

enum class TProductNaming { Name, Code };

// The naming in the settings file; without one, codes for the English screen (language: the
// screen's language file name, "English", "Simplified", ...).
TProductNaming ReadProductNaming(const QString& configFile, const QString& language);
// Stores the naming, keeping everything else in the file; false when it cannot be written.
bool SaveProductNaming(const QString& configFile, TProductNaming naming);

// Keeps the product list's naming and the menu's check mark in step with the user's choice.
class TProductNameChoice : public QObject {
    Q_OBJECT
public:
    // Adds the checkable action "actProductCodes" (a child of window, so that the window's
    // translation finds it) to menu and applies the naming of configFile to products.
    TProductNameChoice(QWidget& window, QMenu* menu, const QString& configFile, TProducts& products,
                       const QString& language);

    TProductNaming Naming() const { return naming_; }
    // Applies and stores a naming; Changed follows when it differs from the one shown.
    void Choose(TProductNaming naming);

Q_SIGNALS:
    // The products are now named otherwise: views that show names refill.
    void Changed();

private:
    QString configFile_;
    TProducts& products_;
    TProductNaming naming_ = TProductNaming::Name;
    QAction* action_ = nullptr;
};

}  // namespace corvane
