#pragma once
// The login window: account type, language, user, password and network options; logs in
// through the data module and loads the account while a progress bar advances.

#include <QDialog>
#include <QLabel>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace corvane {

class TAppDM;
struct TProxySettings;

// A label that acts as a link: underlined, hand cursor, clicked on release of the left button.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfrmLoginX : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLoginX(TAppDM& dm, QWidget* parent = nullptr);

    // Shows the window modally; true when the user logged in and the account was loaded.
    bool Execute();

    // Reloads the localized texts of the chosen language and translates the window.
    void ApplyLanguage();
    // The log-in button: checks the inputs and starts the login chain (see StartChain); the
    // window accepts when the account is loaded, or tells why not.
    void BitBtn4Click();
    // Toggles between the main inputs and the network options.
    void ToggleOptions();
    void OpenHomePage();
    void RegisterAccount();
    void ShowAgreement();

    // Progress of the account load.
    void LoadStart(int maximum);
    void LoadProgress(int step);
    void LoadDone();

    // What the drawn background shows: the program's name in the top band ("Corvane" when the
    // distribution names none) and the company's short name below it, left out when it only
    // repeats the program's name.
    static QStringList BannerTexts(const QString& softName, const QString& companyShortName);

    // Height of the band at the top by which the window is dragged.
    static constexpr int kDragBand = 50;
    // Whether a point of the window counts as its caption (dragging moves the window).
    bool IsCaptionPoint(const QPoint& point) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The drawn background (without a company picture "login.png").
    void paintEvent(QPaintEvent* event) override;
    // The server ended the session during the login or the load: the window closes with the
    // cancel result, which ends the program.
    bool event(QEvent* event) override;
    // Closing the window (accepted or not) drops the login chain still under way.
    void done(int result) override;

private:
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QFrame* pnMain = nullptr;
    QLabel* Label1 = nullptr;  // account type
    QComboBox* cmbtype = nullptr;
    QLabel* Label2 = nullptr;  // language
    QComboBox* cmblanguage = nullptr;
    QLabel* Label3 = nullptr;  // user
    QComboBox* cmbUser = nullptr;
    QLabel* lblUserHint = nullptr;  // a user name that cannot be remembered
    QLabel* Label10 = nullptr;      // password
    QLineEdit* edtPwd = nullptr;
    QCheckBox* chbRemind = nullptr;
    QCheckBox* chbConfirm = nullptr;
    TLinkLabel* lblConfirm = nullptr;
    TLinkLabel* Label4 = nullptr;
    TLinkLabel* lblHomePage = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QFrame* pnOption = nullptr;
    QLabel* Label5 = nullptr;  // line
    QComboBox* cmbNet = nullptr;
    QLabel* Label6 = nullptr;  // server
    QComboBox* cmbServer = nullptr;
    QLabel* Label7 = nullptr;  // proxy type
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label8 = nullptr;  // proxy host
    QLineEdit* Edit1 = nullptr;
    QLabel* Label9 = nullptr;  // proxy port
    QLineEdit* Edit2 = nullptr;
    QLabel* Label11 = nullptr;  // proxy user
    QLineEdit* Edit3 = nullptr;
    QLabel* Label12 = nullptr;  // proxy password
    QLineEdit* Edit4 = nullptr;
    QPushButton* AdvGlowButton1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    bool drawnBackground_ = false;

    void BuildControls();

    void BuildHeader();

    void BuildMainInputs();

    void BuildOptions();
    void OpenWindow();
    void PaintBackground();
    // Colours of the texts that have their own: the address, the company's name and the
    // warnings, for the light or the dark style in use.
    void ApplyLook();
    void TranslateLists();
    void SetLabelRed(QLabel* label, bool red);
    // The proxy settings of the options panel; false (after telling the user) when the port
    // is not a number.
    bool ProxyFromOptions(TProxySettings& proxy);
    // The proxy port field holds 1 to 65535; otherwise its label turns red and the user is
    // told in the user's language, naming the field.
    bool CheckProxyPort(int& port);
    // Shows, next to the user field, when the name cannot be remembered as asked.
    void UpdateUserHint();
    // The proxy password of the settings, once the secret store has given it, goes into the
    // options panel unless the user typed one meanwhile.
    void TakeStoredProxyPassword();
    // The login chain: the button is disabled and the steps' answers are received by chain_
    // until EndChain (which drops those still out).
    void StartChain();
    void EndChain();
    // Logs in with the window's settings; on success saves them and loads the account.
    void StartLogin();
    // Loads the account with the progress bar; accepts the window when it is loaded.
    void LoadAccount();

    TAppDM& dm_;
    QPoint dragOffset_;
    bool dragging_ = false;
    bool busy_ = false;
    QObject* chain_ = nullptr;  // child of the window while a login chain runs
};

}  // namespace corvane
