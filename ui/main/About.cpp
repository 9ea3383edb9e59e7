/*
 * Builds and fills the about dialog. The constructor creates the named widgets, builds the keys
 * table from KeyRows with each description looked up in section "frmAbout", and puts the statement
 * and the table on two tabs. Fill then adds the distribution's data: the title, the picture, the
 * names, the version read from the program file and the statement HTML. ShowAbout is Fill followed
 * by a modal exec; VersionText and TitlePicture are static and need no window.
 */
#include "ui/main/About.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Log.h"
#include "core/Utils.h"
#include "model/SYSResources.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"
#include "ui/dialogs/SafeHtmlView.h"

namespace corvane {

TfrmAbout::TfrmAbout(QWidget* parent, TAppDM& dm) : TfrmBaseDlgEx(parent, dm) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于平台"));

    imgPicture = new QLabel(this);
    imgPicture->setObjectName(QStringLiteral("imgPicture"));
    // The picture box is fixed at 128×128, and Fill scales the picture to fit it.
    imgPicture->setFixedSize(128, 128);
    imgPicture->setAlignment(Qt::AlignCenter);
    imgPicture->setFrameShape(QFrame::StyledPanel);
    lblSoftName = new QLabel(this);
    lblSoftName->setObjectName(QStringLiteral("lblSoftName"));
    // Plain text, so names from the distribution record are never read as rich text.
    lblSoftName->setTextFormat(Qt::PlainText);
    QFont title = lblSoftName->font();
    title.setBold(true);
    title.setPixelSize(18);
    lblSoftName->setFont(title);
    lblCompany = new QLabel(this);
    lblCompany->setObjectName(QStringLiteral("lblCompany"));
    lblCompany->setTextFormat(Qt::PlainText);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setTextFormat(Qt::PlainText);
    htmlStatement = new TSafeHtmlView(this);
    htmlStatement->setObjectName(QStringLiteral("htmlStatement"));
    btnExit = new QPushButton(QStringLiteral("退出"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setDefault(true);

    auto* names = new QVBoxLayout;
    names->addWidget(lblSoftName);
    names->addWidget(lblCompany);
    names->addWidget(lblVersion);
    names->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(imgPicture);
    top->addLayout(names, 1);
    // The keys of the program, beside the statement.
    tblKeys = new QTableWidget(int(KeyRows().size()), 2, this);
    tblKeys->setObjectName(QStringLiteral("tblKeys"));
    tblKeys->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblKeys->setSelectionMode(QAbstractItemView::NoSelection);
    tblKeys->verticalHeader()->hide();
    tblKeys->horizontalHeader()->hide();
    tblKeys->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tblKeys->horizontalHeader()->setStretchLastSection(true);
    tblKeys->setWordWrap(true);
    // Column 0 holds the key names as they are; column 1 looks up each row's textKey in section
    // "frmAbout", falling back to its built-in UTF-16 wording.
    for (std::size_t i = 0; i < KeyRows().size(); ++i) {
        const TKeyRow& row = KeyRows()[i];
        tblKeys->setItem(int(i), 0, new QTableWidgetItem(QString::fromLatin1(row.keys)));
        tblKeys->setItem(int(i), 1,
                         new QTableWidgetItem(dm.SYSResources().GetRes(
                             QStringLiteral("frmAbout"), QLatin1String(row.textKey),
                             QString::fromUtf16(row.text))));
    }
    // Rows are resized after all items are set, so wrapped descriptions get their full height.
    tblKeys->resizeRowsToContents();
    pcAbout = new QTabWidget(this);
    pcAbout->setObjectName(QStringLiteral("pcAbout"));
    // The tabs are named by the language files under their pages' names.
    pcAbout->addTab(htmlStatement, QStringLiteral("说明"));
    pcAbout->addTab(tblKeys, QStringLiteral("快捷键"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnExit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(pcAbout, 1);
    layout->addLayout(buttons);
    // The fixed size is the 490×340 content plus the 6-pixel margin on each side (6 + 6 = 12).
    setFixedSize(490 + 12, 340 + 12);

    // Exit only accepts; ShowAbout does not use the dialog's result.
    connect(btnExit, &QPushButton::clicked, this, &QDialog::accept);
    FinishCreate();
}

// The README's table of keys holds the same rows.
const std::vector<TfrmAbout::TKeyRow>& TfrmAbout::KeyRows() {
    // Built once on the first call and kept for the program's run; its pointers point into string
    // literals, so they stay valid for as long.
    static const std::vector<TKeyRow> rows{
        {"F9", "KeyMarketOrder", u"市价订单（产品列表所选的产品，或前面图表的产品）"},
        {"Shift+F9", "KeyPendingOrder", u"委托订单"},
        {"F8", "KeyClose", u"平仓（所选的持仓）"},
        {"Ctrl+B / Ctrl+S", "KeyQuoteTrade",
         u"产品列表：买入 / 卖出所选产品（一键交易时立即发出，否则打开订单窗口）"},
        {"Ctrl+Shift+A", "KeyAutoMaster", u"自动交易总开关（关闭时停止所有图表的自动交易）"},
        {"Enter", "KeySubmit", u"订单窗口：提交"},
        {"Esc", "KeyCancel", u"订单窗口：取消"},
        {"Tab", "KeyNextInput", u"订单窗口：下一个输入项"},
        {"Up / Down", "KeyZoom", u"图表：放大 / 缩小"},
        {"Alt+letter", "KeyAccelerator", u"菜单和按钮：带下划线的字母"},
    };
    return rows;
}

QString TfrmAbout::VersionText(const QString& fileVersion) {
    const QStringList parts = fileVersion.split(u'.');
    // Anything other than four dot-separated parts gives an empty version label.
    if (parts.size() != 4) return QString();
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok) return QString();
    }
    return QStringLiteral("Version: %1.%2%3 Build %4")
        .arg(numbers[0])
        .arg(numbers[1])
        .arg(numbers[2])
        .arg(numbers[3]);
}

namespace {

// A picture of the distribution file decoded as its kind; null when there is none or when its
// bytes are not of that kind (logged).
QImage DecodedPicture(const TDistPicture& picture, const char* which) {
    QImage image;
    // A picture with no bytes or no format gives a null image without a log line; only a failed
    // decode is logged.
    if (picture.bytes.isEmpty() || picture.format.isEmpty()) return image;
    if (!image.loadFromData(picture.bytes, picture.format.constData()))
        WriteLogFmt("TSoftDistribution: the %s picture is not a valid %s picture", which,
                    picture.format.constData());
    return image;
}

}  // namespace

QImage TfrmAbout::TitlePicture(const TSoftDistribution& dist) {
    const QImage soft = DecodedPicture(dist.SoftTitlePicture, "program title");
    // The company picture is tried only when the program picture is null, whether it is absent or
    // does not decode.
    return soft.isNull() ? DecodedPicture(dist.CompTitlePicture, "company title") : soft;
}

void TfrmAbout::Fill(const TSoftDistribution& dist) {
    // Replaces the title set in the constructor with the application title.
    setWindowTitle(AppDM().ApplicationTitle);
    const QImage picture = TitlePicture(dist);
    if (!picture.isNull())
        imgPicture->setPixmap(QPixmap::fromImage(picture).scaled(
            imgPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // With no picture the box is hidden, so its empty frame does not show.
    imgPicture->setVisible(!picture.isNull());
    lblSoftName->setText(dist.SoftName);
    lblCompany->setText(dist.CompShortName);
    // The version comes from the running program file, not from the distribution record.
    lblVersion->setText(VersionText(FileVersionText(ProgramFilePath())));
    htmlStatement->ShowHtml(dist.StatementText());
}

void TfrmAbout::ShowAbout(const TSoftDistribution& dist) {
    Fill(dist);
    exec();
}

}  // namespace corvane
