/*
 * Turns a distribution's fund-page settings and a customer into a TFundPage (a mode plus an
 * address), and then opens that page. PayPage and Pay2Page choose the mode and, where the mode
 * calls for it, put the customer id into the address. OpenFundPage then either runs the modal fund
 * window or passes the address straight to the desktop. Every path puts the address through
 * SafeFundAddress before OpenUrlWithDesktop sees it. The fund window keeps the last address it was
 * given in address_, so its reopen button can navigate there again, and its labels report whether
 * the address was refused, the browser failed or the page opened.
 */
#include "ui/dialogs/CustFundInOut.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "core/Log.h"
#include "core/MessageBoxes.h"
#include "core/Utils.h"
#include "model/Customer.h"
#include "net/SoftDistribution.h"

namespace corvane {

namespace {

// A customer may move funds only when both itype and bCanFund are nonzero. The register dialog in
// this document sets itype to 0, so an account created there gets no fund page.
bool MayMoveFunds(const TCustomerItem& customer) {
    return customer.itype != 0 && customer.bCanFund != 0;
}

TFundPage Page(TFundPageMode mode, const QString& address) {
    // A blank or whitespace-only address gives the default page, Mode None, so callers never
    // receive a mode with nothing to open; a nonblank address is kept untrimmed.
    if (address.trimmed().isEmpty()) return {};
    return {mode, address};
}

}  // namespace

QString SubstituteCustomerId(const QString& address, const QString& custId) {
    // The id is trimmed and upper-cased, then percent-encoded with only letters, digits and '-._~'
    // left as they are. For example, ' ab 12' becomes 'AB%2012'. Every '%s' is replaced, and an
    // address without '%s' comes back unchanged.
    const QString id =
        QString::fromLatin1(QUrl::toPercentEncoding(custId.trimmed().toUpper(), "-._~"));
    QString result = address;
    return result.replace(QStringLiteral("%s"), id);
}

QString SafeFundAddress(TFundPageMode mode, const QString& address) {
    QString text = address.trimmed();
    // Mode None refuses any address, so a default TFundPage can never open anything through this
    // check.
    if (text.isEmpty() || mode == TFundPageMode::None) return QString();
    // An address that names another scheme ("file://", "ftp://") is never made a web address.
    if (mode != TFundPageMode::Shell &&
        !text.contains(QLatin1String("http"), Qt::CaseInsensitive)) {
        if (text.contains(QLatin1String("://"))) return QString();
        text.prepend(QStringLiteral("http://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

TFundPage PayPage(const TSoftDistribution& dist, const TCustomerItem& customer) {
    if (!MayMoveFunds(customer)) return {};
    // Type 0 hands the configured address to the fund window without substituting the id; type 1
    // and every other value substitute the customer id first.
    switch (dist.CustPayType) {
        case 0:
            return Page(TFundPageMode::FundWindow, dist.CustPayUrl);
        case 1:
            return Page(TFundPageMode::Browser,
                        SubstituteCustomerId(dist.CustPayUrl, customer.CustId));
        default:
            return Page(TFundPageMode::Shell,
                        SubstituteCustomerId(dist.CustPayUrl, customer.CustId));
    }
}

TFundPage Pay2Page(const TSoftDistribution& dist, const TCustomerItem& customer) {
    if (!MayMoveFunds(customer) || dist.TradeHost5B.isEmpty()) return {};
    // TradeHost5 '2' takes precedence and opens the address unsubstituted in Shell mode. Otherwise
    // a '0' in either setting picks the fund window before a '1' picks the browser, so TradeHost4B
    // '1' with TradeHost5 '0' gives the fund window. Any other combination gives no page.
    const QString mode = dist.TradeHost5.trimmed();
    const QString override = dist.TradeHost4B.trimmed();
    if (mode == u"2") return Page(TFundPageMode::Shell, dist.TradeHost5B);
    if (override == u"0" || mode == u"0") return Page(TFundPageMode::FundWindow, dist.TradeHost5B);
    if (override == u"1" || mode == u"1")
        return Page(TFundPageMode::Browser,
                    SubstituteCustomerId(dist.TradeHost5B, customer.CustId));
    return {};
}

TfrmCustFundInOut::TfrmCustFundInOut(QWidget* parent, TAppDM& dm) : TfrmBaseDlgEx(parent, dm) {
    setObjectName(QStringLiteral("frmCustFundInOut"));
    setWindowTitle(QStringLiteral("客户出入金"));

    lblInfo = new QLabel(QStringLiteral("出入金页面已在浏览器中打开。"), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setWordWrap(true);
    lblAddress = new QLabel(this);
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    // Plain text keeps an address containing '<' from being rendered as markup.
    lblAddress->setTextFormat(Qt::PlainText);
    lblAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblAddress->setWordWrap(true);
    btnReopen = new QPushButton(QStringLiteral("重新打开"), this);
    btnReopen->setObjectName(QStringLiteral("btnReopen"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnReopen);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInfo);
    layout->addWidget(lblAddress);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(460, 150);
    // The 460 by 150 window is centred on the primary screen's available area; with no primary
    // screen it keeps the default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));

    // The lambda reads address_ at click time, so it reopens whatever Navigate was last given.
    connect(btnReopen, &QPushButton::clicked, this, [this] { Navigate(address_); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    FinishCreate();
}

bool TfrmCustFundInOut::Navigate(const QString& url) {
    address_ = url;
    const QString safe = SafeFundAddress(TFundPageMode::FundWindow, url);
    const bool opened = !safe.isEmpty() && OpenUrlWithDesktop(safe);
    // The label shows the checked form when there is one and the raw text otherwise. Only the
    // first 200 characters of a refused address are logged.
    lblAddress->setText(safe.isEmpty() ? url : safe);
    if (safe.isEmpty()) {
        WriteLog(QStringLiteral("Fund page refused (not a web address): %1").arg(url.left(200)));
        lblInfo->setText(GetResText(QStringLiteral("FundPageRefused"),
                                    QStringLiteral("出入金页面地址不是网页地址，未打开。")));
    } else if (!opened) {
        lblInfo->setText(GetResText(QStringLiteral("FundPageNoBrowser"),
                                    QStringLiteral("无法启动浏览器，请手动打开以下地址。")));
    } else {
        lblInfo->setText(GetResText(QStringLiteral("FundPageOpened"),
                                    QStringLiteral("出入金页面已在浏览器中打开。")));
    }
    // Reopen stays enabled after a browser failure, so the user can try again; it is disabled only
    // for a refused address.
    btnReopen->setEnabled(!safe.isEmpty());
    return opened;
}

void TfrmCustFundInOut::ShowUrl(const QString& url) {
    Navigate(url);
    exec();
}

bool OpenFundPage(const TFundPage& page, QWidget* parent, TAppDM& dm) {
    switch (page.Mode) {
        case TFundPageMode::None:
            return false;
        case TFundPageMode::FundWindow: {
            // The window runs modally on the stack. The result is whether its first navigation
            // opened the page; a later reopen does not change it.
            TfrmCustFundInOut window(parent, dm);
            const bool opened = window.Navigate(page.Address);
            window.exec();
            return opened;
        }
        case TFundPageMode::Browser:
        case TFundPageMode::Shell: {
            const QString safe = SafeFundAddress(page.Mode, page.Address);
            if (safe.isEmpty()) {
                WriteLog(QStringLiteral("Fund page refused (not a web address): %1")
                             .arg(page.Address.left(200)));
                return false;
            }
            return OpenUrlWithDesktop(safe);
        }
    }
    return false;
}

}  // namespace corvane
