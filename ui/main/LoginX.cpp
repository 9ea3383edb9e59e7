/*
 * Runs a frameless login dialog: a main panel for account type, language, user and password, and
 * an options panel for line, server and proxy that swaps places with it. The controls are filled
 * from the saved client configuration and the distribution settings. The login button starts a
 * chain of asynchronous steps: an optional wait for the stored proxy password, the login request
 * and the account load. Every callback in the chain is bound to one per-chain QObject, so deleting
 * that object cuts off any answer still out. On success the choices are saved and the dialog
 * accepts; on failure the button is enabled again and the server's message is shown. Without a
 * picture file, the window paints its own background, and it can be dragged by its top band.
 */
#include "ui/main/LoginX.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QValidator>
#include <QWindow>

#include <memory>
#include <utility>

#include "core/MessageBoxes.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "session/SessionRequest.h"
#include "ui/dialogs/CustRegister.h"
#include "ui/dialogs/DesktopSeam.h"
#include "ui/dialogs/LabelColor.h"
#include "ui/dialogs/TranslateForm.h"
#include "ui/main/StyleChoice.h"
#include "ui/main/WarningDlg.h"

namespace corvane {

namespace {

// The dialog's fixed size and the side of the square close button.
constexpr int kWidth = 525;
constexpr int kHeight = 312;
constexpr int kCloseSize = 17;
// The longest the login waits for the secret store to give the proxy password (the store
// itself gives up sooner).
constexpr int kProxyPasswordWaitMs = 5000;

// User names are typed in upper case.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Converts every edit to upper case and accepts any text, so no input is ever refused.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// Each helper parents the new control to the given widget and gives it an object name.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QComboBox* NewList(QWidget* parent, const char* name, const QStringList& items) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->addItems(items);
    return list;
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// A translucent rounded square with a white cross, inset 5 pixels from each corner.
QPixmap ClosePicture() {
    QPixmap picture(kCloseSize, kCloseSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 255, 255, 60));
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, kCloseSize - 1, kCloseSize - 1), 3, 3);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(kCloseSize - 5, kCloseSize - 5));
    p.drawLine(QPointF(kCloseSize - 5, 5), QPointF(5, kCloseSize - 5));
    return picture;
}

}  // namespace

// ---- Link label ----

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Emits only when the left button is released inside the label, so dragging off the label
    // before releasing cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}

// ---- Login window ----

TfrmLoginX::TfrmLoginX(TAppDM& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), dm_(dm) {
    setObjectName(QStringLiteral("frmLoginX"));
    setProperty("tag", kKeepCaptionTag);
    setFixedSize(kWidth, kHeight);
    // The style the user chose last (kept in the user's settings) from the first window on.
    new TStyleChoice(*this, nullptr, TClientConfig::UserConfigFile());
    // The controls must exist before OpenWindow fills them from the configuration.
    BuildControls();
    OpenWindow();
    // Until the main window opens, this window ends the program when the server ends the
    // session.
    if (!dm_.Trading().MainWindow) dm_.Trading().MainWindow = this;
    // Centres the window on the primary screen's available area; without a screen, the position is
    // left as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                 screen->availableGeometry())
                 .topLeft());
}

void TfrmLoginX::BuildControls() {
    BuildHeader();
    BuildMainInputs();
    BuildOptions();

    // A 10-pixel bar along the bottom edge, shown only while the account loads.
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(0, kHeight - 10, kWidth, 10);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    // Tab order: the inputs in reading order, the password before the button.
    setTabOrder(cmbtype, cmblanguage);
    setTabOrder(cmblanguage, cmbUser);
    setTabOrder(cmbUser, edtPwd);
    setTabOrder(edtPwd, BitBtn4);
}

// The picture behind the window, the close button and the company's address.
void TfrmLoginX::BuildHeader() {
    // Created first, so it lies beneath the later children. Being transparent to the mouse lets
    // presses on the top band reach the dialog for dragging.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kWidth, kHeight);
    Image1->setScaledContents(true);
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(kWidth - kCloseSize - 8, 8, kCloseSize, kCloseSize);
    Image2->setPixmap(ClosePicture());
    Image2->setCursor(Qt::PointingHandCursor);
    // Clicks on the close picture are handled in eventFilter.
    Image2->installEventFilter(this);

    lblHomePage = new TLinkLabel(QString(), this);
    lblHomePage->setObjectName(QStringLiteral("lblHomePage"));
    lblHomePage->setAlignment(Qt::AlignCenter);
    lblHomePage->setGeometry(0, 94, kWidth, 20);
    lblHomePage->setProperty("tag", kKeepCaptionTag);  // shows the distribution's address
    connect(lblHomePage, &TLinkLabel::clicked, this, &TfrmLoginX::OpenHomePage);
}

// Account type, language, user, password, the agreement and the buttons.
void TfrmLoginX::BuildMainInputs() {
    pnMain = new QFrame(this);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    pnMain->setFrameShape(QFrame::StyledPanel);
    pnMain->setGeometry(3, 120, kWidth - 6, 180);
    pnMain->setAutoFillBackground(true);

    Label1 = NewLabel(pnMain, "Label1", QStringLiteral("账户类型："));
    cmbtype = NewList(pnMain, "cmbtype", {QStringLiteral("模拟账户"), QStringLiteral("实盘账户")});
    Label2 = NewLabel(pnMain, "Label2", QStringLiteral("语言："));
    cmblanguage = NewList(
        pnMain, "cmblanguage",
        {QStringLiteral("English"), QStringLiteral("简体中文"), QStringLiteral("繁體中文")});
    Label3 = NewLabel(pnMain, "Label3", QStringLiteral("用户名："));
    cmbUser = new QComboBox(pnMain);
    cmbUser->setObjectName(QStringLiteral("cmbUser"));
    cmbUser->setEditable(true);
    // Typed names are never added to the list of saved users.
    cmbUser->setInsertPolicy(QComboBox::NoInsert);
    cmbUser->lineEdit()->setValidator(new UpperCaseValidator(cmbUser));
    lblUserHint = new QLabel(pnMain);
    lblUserHint->setObjectName(QStringLiteral("lblUserHint"));
    lblUserHint->setProperty("tag", kKeepCaptionTag);  // its text is set with the user name
    lblUserHint->setTextFormat(Qt::PlainText);
    lblUserHint->setWordWrap(true);
    lblUserHint->hide();
    // The hint is refreshed both when the name changes and when the remember box is toggled.
    connect(cmbUser, &QComboBox::editTextChanged, this, &TfrmLoginX::UpdateUserHint);
    Label10 = NewLabel(pnMain, "Label10", QStringLiteral("用户密码："));
    edtPwd = NewEdit(pnMain, "edtPwd");
    edtPwd->setEchoMode(QLineEdit::Password);
    chbRemind = new QCheckBox(QStringLiteral("记住我"), pnMain);
    chbRemind->setObjectName(QStringLiteral("chbRemind"));
    chbRemind->setChecked(true);
    connect(chbRemind, &QCheckBox::toggled, this, &TfrmLoginX::UpdateUserHint);
    chbConfirm = new QCheckBox(pnMain);
    chbConfirm->setObjectName(QStringLiteral("chbConfirm"));
    lblConfirm = new TLinkLabel(QStringLiteral("同意入市协议"), pnMain);
    lblConfirm->setObjectName(QStringLiteral("lblConfirm"));
    connect(lblConfirm, &TLinkLabel::clicked, this, &TfrmLoginX::ShowAgreement);
    Label4 = new TLinkLabel(QStringLiteral("注册模拟帐号"), pnMain);
    Label4->setObjectName(QStringLiteral("Label4"));
    connect(Label4, &TLinkLabel::clicked, this, &TfrmLoginX::RegisterAccount);
    BitBtn4 = new QPushButton(QStringLiteral("登录"), pnMain);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    // The default button, so Enter in the inputs logs in.
    BitBtn4->setDefault(true);
    BitBtn4->setAutoDefault(true);
    BitBtn4->setMinimumWidth(88);
    connect(BitBtn4, &QPushButton::clicked, this, &TfrmLoginX::BitBtn4Click);
    BitBtn1 = new QPushButton(QStringLiteral("设置"), pnMain);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Kept from becoming default, so Enter never opens the options.
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmLoginX::ToggleOptions);

    auto* confirm = new QHBoxLayout;
    confirm->setSpacing(2);
    confirm->addWidget(chbConfirm);
    confirm->addWidget(lblConfirm);
    confirm->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn4);
    buttons->addWidget(BitBtn1);

    auto* grid = new QGridLayout(pnMain);
    grid->setContentsMargins(24, 12, 24, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(cmbtype, 0, 1);
    grid->addWidget(Label2, 0, 2);
    grid->addWidget(cmblanguage, 0, 3);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(cmbUser, 1, 1);
    grid->addWidget(chbRemind, 1, 2, 1, 2);
    grid->addWidget(lblUserHint, 2, 1, 1, 3);
    grid->addWidget(Label10, 3, 0);
    grid->addWidget(edtPwd, 3, 1);
    grid->addWidget(Label4, 3, 2, 1, 2);
    grid->addLayout(confirm, 4, 0, 1, 2);
    grid->addLayout(buttons, 4, 2, 1, 2);
}

// Network options: line, server and proxy; shown over the main inputs.
void TfrmLoginX::BuildOptions() {
    pnOption = new QFrame(this);
    pnOption->setObjectName(QStringLiteral("pnOption"));
    pnOption->setFrameShape(QFrame::StyledPanel);
    pnOption->setAutoFillBackground(true);
    // The options panel has the main panel's size; OpenWindow moves it to the same place.
    pnOption->resize(kWidth - 6, 180);
    pnOption->hide();

    Label5 = NewLabel(pnOption, "Label5", QStringLiteral("线路："));
    cmbNet = NewList(
        pnOption, "cmbNet",
        {QStringLiteral("自动选择"), QStringLiteral("电信线路"), QStringLiteral("联通线路")});
    Label6 = NewLabel(pnOption, "Label6", QStringLiteral("服务器："));
    cmbServer = NewList(pnOption, "cmbServer", {});
    Label7 = NewLabel(pnOption, "Label7", QStringLiteral("代理类型："));
    ComboBox1 = NewList(pnOption, "ComboBox1",
                        {QStringLiteral("None"), QStringLiteral("HTTP"), QStringLiteral("SOCKS4"),
                         QStringLiteral("SOCKS5")});
    Label8 = NewLabel(pnOption, "Label8", QStringLiteral("代理地址："));
    Edit1 = NewEdit(pnOption, "Edit1");
    Label9 = NewLabel(pnOption, "Label9", QStringLiteral("端口："));
    Edit2 = NewEdit(pnOption, "Edit2");
    Label11 = NewLabel(pnOption, "Label11", QStringLiteral("代理用户："));
    Edit3 = NewEdit(pnOption, "Edit3");
    Label12 = NewLabel(pnOption, "Label12", QStringLiteral("代理密码："));
    Edit4 = NewEdit(pnOption, "Edit4");
    Edit4->setEchoMode(QLineEdit::Password);
    AdvGlowButton1 = new QPushButton(QStringLiteral("确定"), pnOption);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setAutoDefault(false);
    AdvGlowButton1->setMinimumWidth(88);
    // The settings close only with a usable proxy port.
    connect(AdvGlowButton1, &QPushButton::clicked, this, [this] {
        int port = 0;
        if (CheckProxyPort(port)) ToggleOptions();
    });

    auto* options = new QGridLayout(pnOption);
    options->setContentsMargins(24, 12, 24, 10);
    options->setHorizontalSpacing(10);
    options->setVerticalSpacing(8);
    options->setColumnStretch(1, 3);
    options->setColumnStretch(3, 2);
    options->addWidget(Label5, 0, 0);
    options->addWidget(cmbNet, 0, 1);
    options->addWidget(Label6, 0, 2);
    options->addWidget(cmbServer, 0, 3);
    options->addWidget(Label7, 1, 0);
    options->addWidget(ComboBox1, 1, 1);
    options->addWidget(Label8, 2, 0);
    options->addWidget(Edit1, 2, 1);
    options->addWidget(Label9, 2, 2);
    options->addWidget(Edit2, 2, 3);
    options->addWidget(Label11, 3, 0);
    options->addWidget(Edit3, 3, 1);
    options->addWidget(Label12, 3, 2);
    options->addWidget(Edit4, 3, 3);
    auto* ok = new QHBoxLayout;
    ok->addStretch(1);
    ok->addWidget(AdvGlowButton1);
    options->addLayout(ok, 4, 0, 1, 4);
}

void TfrmLoginX::OpenWindow() {
    const TSoftDistribution& dist = dm_.Distribution();
    TClientConfig& config = dm_.Config();

    pnOption->move(3, 120);
    PaintBackground();
    ApplyLook();
    // A registration type of 2 hides the register link; type 1 makes RegisterAccount open a web
    // page.
    if (dist.UserRegType == 2) Label4->hide();

    dm_.ApplicationTitle = dist.SoftName;
    setWindowTitle(dist.SoftName);
    lblHomePage->setText(dist.CompHomepage);

    // Entry 0 is the automatic choice, and blank host names are skipped. LastServer therefore
    // indexes this filtered list, and an out-of-range value leaves the automatic choice.
    cmbServer->clear();
    cmbServer->addItem(QStringLiteral("自动选择"));
    for (const QString* name : {&dist.TradeHostName, &dist.TradeHostName2, &dist.TradeHostName3,
                                &dist.TradeHostName4, &dist.TradeHostName5})
        if (!name->isEmpty()) cmbServer->addItem(*name);
    cmbServer->setCurrentIndex(0);
    if (config.LastServer >= 0 && config.LastServer < cmbServer->count())
        cmbServer->setCurrentIndex(config.LastServer);

    // The saved choice is the list's text; a language file's name (the desktop's language
    // when the user has chosen none) picks its entry.
    const QString saved = config.SYSResourceFile;
    int language = cmblanguage->findText(saved, Qt::MatchExactly);
    // A saved text that matches an entry picks it directly. Otherwise, "English" maps to 0,
    // "Traditional" to 2 and anything else, empty included, to 1.
    if (language < 0) language = saved == u"English" ? 0 : saved == u"Traditional" ? 2 : 1;
    cmblanguage->setCurrentIndex(language);
    // The language is applied once here and connected only afterward, so the initial
    // setCurrentIndex does not load the resources a second time.
    ApplyLanguage();
    connect(cmblanguage, &QComboBox::currentIndexChanged, this, &TfrmLoginX::ApplyLanguage);

    if (config.LastUserType >= 0 && config.LastUserType < cmbtype->count())
        cmbtype->setCurrentIndex(config.LastUserType);

    cmbUser->clear();
    cmbUser->addItems(config.UserList);
    // The last user is matched without regard to case. When there is no match or no last user, the
    // edit text is cleared so the first saved name is not preselected.
    if (!config.UserList.isEmpty()) {
        const int user = cmbUser->findText(config.lastuser, Qt::MatchFixedString);
        if (!config.lastuser.isEmpty() && user >= 0)
            cmbUser->setCurrentIndex(user);
        else
            cmbUser->setEditText(QString());
    }

    const TProxySettings& proxy = config.Proxy;
    // A proxy type out of range leaves the list's first entry selected.
    if (proxy.Type >= 0 && proxy.Type < ComboBox1->count()) ComboBox1->setCurrentIndex(proxy.Type);
    Edit1->setText(proxy.Host);
    Edit2->setText(QString::number(proxy.Port));
    Edit3->setText(proxy.User);
    Edit4->setText(proxy.Password);
    // The secret store may answer after the window opened.
    if (config.ProxyPasswordPending())
        config.WhenProxyPasswordRead(this, [this] { TakeStoredProxyPassword(); });

    // Without an agreement file, its check box is hidden, and BitBtn4Click then skips the
    // agreement check.
    if (!QFile::exists(ReadableFilePath(TUserFileKind::Settings, QStringLiteral("confirm.rtf")))) {
        lblConfirm->hide();
        chbConfirm->hide();
    }
}

// A blank program name falls back to "Corvane". The company is left out when it is blank or equals
// the name without regard to case; for example, ("Corvane", " corvane ") gives one text.
QStringList TfrmLoginX::BannerTexts(const QString& softName, const QString& companyShortName) {
    const QString name =
        softName.trimmed().isEmpty() ? QStringLiteral("Corvane") : softName.trimmed();
    const QString company = companyShortName.trimmed();
    if (company.isEmpty() || company.compare(name, Qt::CaseInsensitive) == 0) return {name};
    return {name, company};
}

// The background: "login.png" beside the program, or a picture of our own (painted by the
// window) with the program name in the top band.
void TfrmLoginX::PaintBackground() {
    const QString file = ReadableFilePath(TUserFileKind::Settings, QStringLiteral("login.png"));
    QPixmap picture;
    // True when the file is missing or fails to load; Image1 then gets an empty pixmap and
    // paintEvent draws the background.
    drawnBackground_ = !(QFile::exists(file) && picture.load(file));
    Image1->setPixmap(picture);
    update();
}

void TfrmLoginX::paintEvent(QPaintEvent* event) {
    // Paints nothing extra when a picture is shown, because Image1 covers the window.
    QDialog::paintEvent(event);
    if (!drawnBackground_) return;
    const bool dark = IsDarkPalette(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, kHeight);
    body.setColorAt(0, dark ? QColor(0x26, 0x2C, 0x33) : QColor(0xEE, 0xF3, 0xF9));
    body.setColorAt(1, dark ? QColor(0x1C, 0x21, 0x27) : QColor(0xDC, 0xE6, 0xF2));
    p.fillRect(rect(), body);
    QLinearGradient band(0, 0, kWidth, 0);
    band.setColorAt(0, QColor(0x12, 0x3A, 0x63));
    band.setColorAt(1, QColor(0x2E, 0x75, 0xB6));
    // The band has the same height as the drag area that IsCaptionPoint tests.
    p.fillRect(QRect(0, 0, kWidth, kDragBand), band);
    // A small mark: three rising bars.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF5, 0xB8, 0x2E));
    // Bars 5 pixels wide at x 16, 23 and 30, with heights of 8, 14 and 20; all end at y 41, so
    // they rise left to right.
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(16 + i * 7, 33 - i * 6, 5, 8 + i * 6));
    QFont title = font();
    title.setPixelSize(20);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    const QStringList texts =
        BannerTexts(dm_.Distribution().SoftName, dm_.Distribution().CompShortName);
    p.drawText(QRect(46, 0, kWidth - 100, kDragBand), Qt::AlignVCenter | Qt::AlignLeft,
               texts.value(0));
    if (texts.size() > 1) {
        QFont company = font();
        company.setPixelSize(15);
        p.setFont(company);
        p.setPen(dark ? QColor(0x8E, 0xC1, 0xEE) : QColor(0x1F, 0x4E, 0x79));
        p.drawText(QRect(0, 58, kWidth, 30), Qt::AlignCenter, texts.value(1));
    }
}

// Sets the colours of the link and the hint for a dark or light palette. event() calls it again
// when the application palette changes.
void TfrmLoginX::ApplyLook() {
    const bool dark = IsDarkPalette(palette());
    lblHomePage->setStyleSheet(dark ? QStringLiteral("color: #8EC1EE;")
                                    : QStringLiteral("color: #1F4E79;"));
    lblUserHint->setStyleSheet(
        QStringLiteral("color: %1;").arg(WarningTextColor(palette()).name()));
    update();
}

bool TfrmLoginX::Execute() {
    return exec() == QDialog::Accepted;
}

// Maps the list index to a language file, loads it and translates the form. TranslateLists then
// sets the list items, and the user hint is redone in the new language.
void TfrmLoginX::ApplyLanguage() {
    const int index = cmblanguage->currentIndex();
    const QString name = index == 1   ? QStringLiteral("Simplified")
                         : index == 2 ? QStringLiteral("Traditional")
                                      : QStringLiteral("English");
    TSYSResources& resources = dm_.SYSResources();
    resources.FileName = ReadableFilePath(TUserFileKind::Settings, name + QStringLiteral(".lng"));
    resources.Load();
    ApplyQtTranslations(resources.FileName);
    TranslateForm(resources, this);
    TranslateLists();
    UpdateUserHint();
}

void TfrmLoginX::UpdateUserHint() {
    const QString name = cmbUser->currentText().trimmed();
    // A hint shows only when remember is checked, the name is not blank and the configuration
    // cannot remember that name.
    const bool refused =
        chbRemind->isChecked() && !name.isEmpty() && !TClientConfig::CanRemember(name);
    if (refused)
        lblUserHint->setText(dm_.SYSResources().GetRes(
            objectName(), QStringLiteral("ResUserNotRemembered"),
            QStringLiteral("此用户名含有无法保存的字符，登录后不会被记住。")));
    lblUserHint->setVisible(refused);
}

void TfrmLoginX::TakeStoredProxyPassword() {
    const QString& stored = dm_.Config().Proxy.Password;
    // Fills the password only when the field is empty and the user has not edited it, so a typed
    // password is never replaced.
    if (Edit4->text().isEmpty() && !Edit4->isModified()) Edit4->setText(stored);
}

// List items that carry words: the account types, and the automatic choices of the line and
// server lists. The selections are kept.
void TfrmLoginX::TranslateLists() {
    TSYSResources& resources = dm_.SYSResources();
    // Account types are looked up without a section; the line and server items use the window's
    // own section.
    cmbtype->setItemText(
        0, resources.GetRes(QString(), QStringLiteral("PRACTICE"), QStringLiteral("模拟账户")));
    cmbtype->setItemText(
        1, resources.GetRes(QString(), QStringLiteral("LIVE"), QStringLiteral("真实账户")));
    const QString section = objectName();
    cmbNet->setItemText(
        0, resources.GetRes(section, QStringLiteral("cmbNet.0"), QStringLiteral("自动选择")));
    cmbNet->setItemText(
        1, resources.GetRes(section, QStringLiteral("cmbNet.1"), QStringLiteral("电信线路")));
    cmbNet->setItemText(
        2, resources.GetRes(section, QStringLiteral("cmbNet.2"), QStringLiteral("联通线路")));
    // Guards against an empty server list.
    if (cmbServer->count() > 0)
        cmbServer->setItemText(0, resources.GetRes(section, QStringLiteral("cmbServer.0"),
                                                   QStringLiteral("自动选择")));
}

void TfrmLoginX::SetLabelRed(QLabel* label, bool red) {
    corvane::SetLabelRed(label, red);
}

// Needs a trimmed integer from 1 to 65535. For example, " 8080 " passes, while "0", "70000" and
// "abc" fail. A failure marks the label red, shows an error and focuses the field. The output is
// written even on failure, as 0 for text that does not parse.
bool TfrmLoginX::CheckProxyPort(int& port) {
    bool ok = false;
    port = Edit2->text().trimmed().toInt(&ok);
    ok = ok && port >= 1 && port <= 65535;
    SetLabelRed(Label9, !ok);
    if (!ok) {
        const QString text =
            dm_.SYSResources().GetRes(objectName(), QStringLiteral("ResProxyPortInvalid"),
                                      QStringLiteral("代理端口必须是 1 到 65535 之间的整数。"));
        ShowMessage({this, dm_.ApplicationTitle, text, MessageIcon::Error, MessageButtons::Ok});
        Edit2->setFocus();
    }
    return ok;
}

bool TfrmLoginX::ProxyFromOptions(TProxySettings& proxy) {
    int port = 0;
    if (!CheckProxyPort(port)) return false;
    // Fields in the settings' order: type index, host, port, user and password.
    proxy = {ComboBox1->currentIndex(), Edit1->text(), port, Edit3->text(), Edit4->text()};
    return true;
}

void TfrmLoginX::BitBtn4Click() {
    // Ignores clicks while a chain is running.
    if (busy_) return;
    // Clears the red marks left by the previous attempt before checking again.
    SetLabelRed(Label10, false);
    SetLabelRed(lblConfirm, false);
    if (edtPwd->text().trimmed().isEmpty()) {
        SetLabelRed(Label10, true);
        edtPwd->setFocus();
        return;
    }
    if (!chbConfirm->isHidden() && !chbConfirm->isChecked()) {
        SetLabelRed(lblConfirm, true);
        chbConfirm->setFocus();
        return;
    }
    int port = 0;
    // The port is checked before the chain starts, so a bad port never disables the button.
    if (!CheckProxyPort(port)) return;

    // The login runs as a chain of steps, each started by the answer of the one before: the
    // proxy password, the login, the account load. The button stays disabled until the chain
    // ends, however it ends.
    StartChain();
    // A proxy whose password the secret store has not given yet: the login starts once the
    // store has answered, or when the time is up.
    if (ComboBox1->currentIndex() != 0 && Edit4->text().isEmpty() &&
        dm_.Config().ProxyPasswordPending()) {
        // Whichever comes first, the store's answer or the timer, starts the login, and the shared
        // flag makes the other return. Both are bound to the chain's object, so neither fires
        // after the chain ends.
        auto started = std::make_shared<bool>(false);
        auto login = [this, started] {
            if (std::exchange(*started, true)) return;
            TakeStoredProxyPassword();
            StartLogin();
        };
        dm_.Config().WhenProxyPasswordRead(chain_, login);
        QTimer::singleShot(kProxyPasswordWaitMs, chain_, login);
        return;
    }
    StartLogin();
}

void TfrmLoginX::StartChain() {
    // Ends any earlier chain first, so at most one chain object exists.
    EndChain();
    busy_ = true;
    BitBtn4->setEnabled(false);
    chain_ = new QObject(this);
}

void TfrmLoginX::EndChain() {
    // The answers of the steps still out go to the chain's object: gone with it, they are
    // dropped.
    delete std::exchange(chain_, nullptr);
    busy_ = false;
    BitBtn4->setEnabled(true);
}

// The proxy is read from the options again here, because its password may have arrived during the
// wait. A failure ends the chain so the button is enabled again.
void TfrmLoginX::StartLogin() {
    TProxySettings proxy;
    if (!ProxyFromOptions(proxy)) {
        EndChain();
        return;
    }
    dm_.Config().Proxy = proxy;
    TSessionRequest* login = dm_.Login(cmbUser->currentText().trimmed(), edtPwd->text().trimmed(),
                                       cmbNet->currentIndex(), cmbtype->currentIndex());
    // Bound to the chain's object, so an answer that arrives after the chain ended is never
    // delivered.
    connect(login, &TSessionRequest::finished, chain_, [this, login](bool ok) {
        if (!ok) {
            EndChain();
            edtPwd->setFocus();
            ShowInfo(this, login->Message());
            return;
        }
        TClientConfig& config = dm_.Config();
        // The choices are saved only after a successful login. The last user is cleared when
        // remember is unchecked.
        config.SYSResourceFile = cmblanguage->currentText();
        config.LastUserType = cmbtype->currentIndex();
        config.lastuser = chbRemind->isChecked() ? cmbUser->currentText().trimmed() : QString();
        config.LastServer = login->Server();
        config.LastNet = login->Line();
        config.SaveUserSettings();
        LoadAccount();
    });
}

void TfrmLoginX::LoadAccount() {
    TSessionRequest* load = dm_.LoadAccountData();
    // The bar's range is the data module's count of load steps.
    LoadStart(TAppDM::kLoadSteps);
    connect(load, &TSessionRequest::progress, chain_,
            [this](int step, int) { LoadProgress(step); });
    connect(load, &TSessionRequest::finished, chain_, [this, load](bool ok) {
        // The chain ends before either outcome is handled, so the button is enabled again on both
        // paths.
        EndChain();
        if (!ok) {
            ShowInfo(this, load->Message());
            return;
        }
        LoadDone();
        // accept reaches done with the chain already ended, so it is not ended twice.
        accept();
    });
}

void TfrmLoginX::done(int result) {
    // A window that closes while its login is out hears nothing more of it.
    if (chain_) EndChain();
    QDialog::done(result);
}

void TfrmLoginX::LoadStart(int maximum) {
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
}

void TfrmLoginX::LoadProgress(int step) {
    ProgressBar1->setValue(step);
}

void TfrmLoginX::LoadDone() {
    ProgressBar1->hide();
}

// The panels start with one shown and one hidden, so each toggle keeps exactly one of them
// visible.
void TfrmLoginX::ToggleOptions() {
    pnMain->setVisible(!pnMain->isVisible());
    pnOption->setVisible(!pnOption->isVisible());
}

void TfrmLoginX::OpenHomePage() {
    OpenWebPage(dm_.Distribution().CompHomepage);
}

void TfrmLoginX::RegisterAccount() {
    if (dm_.Distribution().UserRegType == 1) {
        OpenWebPage(dm_.Distribution().UserRegUrl);
        return;
    }
    TfrmCustRegister dialog(this, dm_);
    QString account;
    // After a registration, the account type switches to the first entry and both user and
    // password are filled with the returned account.
    if (dialog.Register(&dm_.Trading(), account)) {
        cmbtype->setCurrentIndex(0);
        cmbUser->setEditText(account);
        edtPwd->setText(account);
    }
}

void TfrmLoginX::ShowAgreement() {
    TfrmWarningDlg dialog(this, dm_);
    dialog.exec();
}

// The top band within the window's width, minus the close button and one pixel around it.
bool TfrmLoginX::IsCaptionPoint(const QPoint& point) const {
    if (point.y() < 0 || point.y() >= kDragBand || point.x() < 0 || point.x() >= width())
        return false;
    return !Image2->geometry().adjusted(-1, -1, 1, 1).contains(point);
}

void TfrmLoginX::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton && IsCaptionPoint(point)) {
        // The window system moves the window when it can; otherwise it follows the mouse.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        return;
    }
    QDialog::mousePressEvent(event);
}

void TfrmLoginX::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void TfrmLoginX::mouseReleaseEvent(QMouseEvent* event) {
    // Any release ends a manual drag.
    dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

bool TfrmLoginX::event(QEvent* event) {
    if (event->type() == TWindowMessageEvent::kType) {
        if (static_cast<TWindowMessageEvent*>(event)->Message ==
            TWindowMessageEvent::kTerminateMessage)
            reject();
        // Every window message is consumed here and never reaches the base class; only the
        // terminate message closes the dialog.
        return true;
    }
    // The palette change is still passed on to the base class afterward.
    if (event->type() == QEvent::ApplicationPaletteChange) ApplyLook();
    return QDialog::event(event);
}

bool TfrmLoginX::eventFilter(QObject* watched, QEvent* event) {
    // A left-button release on the close picture rejects the dialog, wherever the release happens.
    if (watched == Image2 && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace corvane
