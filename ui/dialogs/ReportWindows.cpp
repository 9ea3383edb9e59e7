/*
 * Two modal dialogs over a caller's TReport, which each holds by reference and so must outlive.
 * The preview renders the report's HTML once into a browser and sends each toolbar button to a
 * file export chosen by kind, or to a print preview that lays the report out again for every paint
 * request. The designer pairs a template editor with a live preview. A single-shot timer,
 * restarted on every edit, calls Refresh once typing pauses. Refresh copies the editor text into
 * the shared report's TemplateText, so saving and the nested preview both render from that one
 * field.
 */
#include "ui/dialogs/ReportWindows.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "core/MessageBoxes.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "ui/dialogs/Report.h"
#include "ui/dialogs/TranslateForm.h"

namespace corvane {

namespace {

// Each button is parented to the dialog, so Qt deletes it with the dialog; it gets a fixed object
// name beside its visible text.
QPushButton* AddButton(QWidget* parent, QBoxLayout* row, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    row->addWidget(button);
    return button;
}

void ShowError(QWidget* owner, const QString& text) {
    ShowMessage({owner, QStringLiteral("Error"), text, MessageIcon::Error, MessageButtons::Ok});
}

// Caps the size at 95% of the primary screen's free area: 1200x800 on a 1280x720 area becomes
// 1200x684. Without a primary screen the wanted size is used unchanged.
void FitToScreen(QWidget* window, QSize wanted) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableSize() * 0.95);
    window->resize(wanted);
}

}  // namespace

// ---- Preview ----

TfrmReportPreview::TfrmReportPreview(TReport& report, QWidget* parent, TSYSResources* resources)
    : QDialog(parent), report_(report) {
    setObjectName(QStringLiteral("frmReportPreview"));
    setWindowTitle(QStringLiteral("报表预览"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    QPushButton* print = AddButton(this, bar, "btnPrint", QStringLiteral("打印..."));
    QPushButton* pdf = AddButton(this, bar, "btnExportPdf", QStringLiteral("导出 PDF"));
    QPushButton* html = AddButton(this, bar, "btnExportHtml", QStringLiteral("导出 HTML"));
    QPushButton* csv = AddButton(this, bar, "btnExportCsv", QStringLiteral("导出 CSV"));
    QPushButton* txt = AddButton(this, bar, "btnExportText", QStringLiteral("导出文本"));
    QPushButton* png = AddButton(this, bar, "btnExportPng", QStringLiteral("导出图片"));
    bar->addStretch(1);
    QPushButton* close = AddButton(this, bar, "btnClose", QStringLiteral("关闭"));

    view_ = new QTextBrowser(this);
    view_->setObjectName(QStringLiteral("ReportView"));
    view_->setOpenLinks(false);
    view_->document()->setDocumentMargin(38);
    // The HTML is rendered once here; later changes to the report do not reach this view.
    view_->setHtml(report_.RenderHtml());
    layout->addWidget(view_, 1);

    connect(print, &QPushButton::clicked, this, &TfrmReportPreview::Print);
    connect(pdf, &QPushButton::clicked, this, [this] { AskAndExport(QStringLiteral("pdf")); });
    connect(html, &QPushButton::clicked, this, [this] { AskAndExport(QStringLiteral("html")); });
    connect(csv, &QPushButton::clicked, this, [this] { AskAndExport(QStringLiteral("csv")); });
    connect(txt, &QPushButton::clicked, this, [this] { AskAndExport(QStringLiteral("txt")); });
    connect(png, &QPushButton::clicked, this, [this] { AskAndExport(QStringLiteral("png")); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // Runs after every child widget has been created.
    if (resources) TranslateForm(*resources, this);
    FitToScreen(this, QSize(900, 760));
}

// Kinds are compared exactly and case-sensitively. Any other kind, "PDF" included, fails with a
// message and writes nothing.
bool TfrmReportPreview::ExportTo(const QString& kind, const QString& fileName, QString& error) {
    if (kind == QLatin1String("pdf")) return report_.ExportPdf(fileName, error);
    if (kind == QLatin1String("html")) return report_.ExportHtml(fileName, error);
    if (kind == QLatin1String("csv")) return report_.ExportCsv(fileName, error);
    if (kind == QLatin1String("txt")) return report_.ExportText(fileName, error);
    if (kind == QLatin1String("png")) return report_.ExportPng(fileName, error);
    error = QStringLiteral("unknown export kind");
    return false;
}

void TfrmReportPreview::AskAndExport(const QString& kind) {
    static const QHash<QString, QString> filters = {
        {QStringLiteral("pdf"), QStringLiteral("PDF (*.pdf)")},
        {QStringLiteral("html"), QStringLiteral("HTML (*.html)")},
        {QStringLiteral("csv"), QStringLiteral("CSV (*.csv)")},
        {QStringLiteral("txt"), QStringLiteral("Text (*.txt)")},
        {QStringLiteral("png"), QStringLiteral("PNG (*.png)")},
    };
    // The suggested file sits in the home directory and is named after the report: report "Daily"
    // with kind "pdf" gives "<home>/Daily.pdf".
    const QString suggested = QDir::home().filePath(report_.Name + QLatin1Char('.') + kind);
    QString fileName =
        QFileDialog::getSaveFileName(this, windowTitle(), suggested, filters.value(kind));
    // An empty name means the dialog was cancelled, so nothing is exported.
    if (fileName.isEmpty()) return;
    // The extension is appended only when missing, ignoring case: "out" becomes "out.pdf", while
    // "OUT.PDF" stays as typed.
    if (!fileName.endsWith(QLatin1Char('.') + kind, Qt::CaseInsensitive))
        fileName += QLatin1Char('.') + kind;
    QString error;
    // The file name is put before the reason, so the message shows which file failed.
    if (!ExportTo(kind, fileName, error)) ShowError(this, fileName + QStringLiteral(": ") + error);
}

void TfrmReportPreview::Print() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Page size and margins are set on the printer before the preview is built, so every page the
    // preview paints uses them.
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    printer.setDocName(report_.Name);
    QPrintPreviewDialog dialog(&printer, this);
    // The preview may ask for painting more than once. Each time, a fresh document is built from
    // the report and freed by the unique_ptr after printing.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
        std::unique_ptr<QTextDocument> document = report_.CreateDocument();
        // With the document margin at zero, the space around the text comes from the printer's 10
        // mm page margins.
        document->setDocumentMargin(0);
        document->print(target);
    });
    FitToScreen(&dialog, QSize(900, 800));
    dialog.exec();
}

// ---- Template editor ----

TfrmReportDesigner::TfrmReportDesigner(TReport& report, QWidget* parent, TSYSResources* resources)
    : QDialog(parent, Qt::Window), report_(report), resources_(resources) {
    setObjectName(QStringLiteral("frmReportDesigner"));
    setWindowTitle(QStringLiteral("报表设计"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    QPushButton* save = AddButton(this, bar, "btnSaveTemplate", QStringLiteral("保存模板"));
    QPushButton* preview = AddButton(this, bar, "btnPreview", QStringLiteral("预览..."));
    bar->addStretch(1);
    QPushButton* close = AddButton(this, bar, "btnClose", QStringLiteral("关闭"));

    auto* split = new QSplitter(Qt::Horizontal, this);
    editor_ = new QPlainTextEdit(split);
    editor_->setObjectName(QStringLiteral("TemplateEditor"));
    // No wrapping, so template lines appear exactly as written.
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    editor_->setFont(mono);
    editor_->setPlainText(report.TemplateText);
    preview_ = new QTextBrowser(split);
    preview_->setObjectName(QStringLiteral("TemplatePreview"));
    preview_->setOpenLinks(false);
    split->addWidget(editor_);
    split->addWidget(preview_);
    // Equal weights split the width evenly between the editor and the preview.
    split->setSizes({1, 1});
    layout->addWidget(split, 1);

    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(300);
    connect(refresh_, &QTimer::timeout, this, &TfrmReportDesigner::Refresh);
    // Every keystroke restarts the 300 ms timer. Five keys typed 100 ms apart give one Refresh,
    // 300 ms after the last key. The no-argument start keeps the interval set above.
    connect(editor_, &QPlainTextEdit::textChanged, refresh_, qOverload<>(&QTimer::start));
    connect(save, &QPushButton::clicked, this, [this] {
        QString error;
        if (!SaveTemplate(error)) ShowError(this, error);
    });
    connect(preview, &QPushButton::clicked, this, [this] {
        // Renders first, so the preview sees the editor's latest text even if the timer has not
        // fired yet. The nested preview shares report_.
        Refresh();
        ShowReportPreview(report_, this, resources_);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    if (resources) TranslateForm(*resources, this);
    // The report name is appended after translation, so only the base title is translated.
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + report.Name);
    Refresh();
    FitToScreen(this, QSize(1200, 800));
}

void TfrmReportDesigner::Refresh() {
    // Stopping the timer keeps a pending timeout from rendering the same text again.
    refresh_->stop();
    // This writes straight into the caller's report, so edits stay in the report even when the
    // template is never saved.
    report_.TemplateText = editor_->toPlainText();
    // The preview keeps its place while the template is edited.
    const int scroll = preview_->verticalScrollBar()->value();
    preview_->setHtml(report_.RenderHtml());
    preview_->verticalScrollBar()->setValue(scroll);
}

bool TfrmReportDesigner::SaveTemplate(QString& error) {
    // Refreshes first, so the saved text is the editor's current text and not the last timer
    // render.
    Refresh();
    const QString fileName =
        UserFilePath(TUserFileKind::Data, report_.Name + QStringLiteral("_cs.dat"));
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open,
    // a short write or a failed commit leaves any existing template untouched.
    QSaveFile file(fileName);
    const QByteArray bytes = report_.TemplateText.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = fileName + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

void ShowReportPreview(TReport& report, QWidget* parent, TSYSResources* resources) {
    // The dialog lives on the stack, and exec blocks until it closes.
    TfrmReportPreview preview(report, parent, resources);
    preview.exec();
}

void ShowReportDesigner(TReport& report, QWidget* parent, TSYSResources* resources) {
    TfrmReportDesigner designer(report, parent, resources);
    designer.exec();
}

}  // namespace corvane
