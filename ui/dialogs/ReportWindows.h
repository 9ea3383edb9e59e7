#pragma once
// The report preview (print and exports) and, in design mode, the template editor with a
// live preview.

#include <QDialog>

class QPlainTextEdit;
class QTextBrowser;
class QTimer;

namespace corvane {

class TReport;
class TSYSResources;

class TfrmReportPreview : public QDialog {
    Q_OBJECT
public:
    TfrmReportPreview(TReport& report, QWidget* parent = nullptr,
                      TSYSResources* resources = nullptr);

    // Export by kind: "pdf", "html", "csv", "txt", "png". False with the reason on failure.
    bool ExportTo(const QString& kind, const QString& fileName, QString& error);
    void Print();

private:
    void AskAndExport(const QString& kind);

    TReport& report_;
    QTextBrowser* view_ = nullptr;
};

class TfrmReportDesigner : public QDialog {
    Q_OBJECT
public:
    TfrmReportDesigner(TReport& report, QWidget* parent = nullptr,
                       TSYSResources* resources = nullptr);

    QPlainTextEdit* Editor() const { return editor_; }
    QTextBrowser* Preview() const { return preview_; }
    // Writes the template to "<report name>_cs.dat" beside the program.
    bool SaveTemplate(QString& error);
    // Renders the edited template now.
    void Refresh();

private:
    TReport& report_;
    QPlainTextEdit* editor_ = nullptr;
    QTextBrowser* preview_ = nullptr;
    QTimer* refresh_ = nullptr;
    TSYSResources* resources_ = nullptr;
};

// Modal windows.
void ShowReportPreview(TReport& report, QWidget* parent, TSYSResources* resources);
void ShowReportDesigner(TReport& report, QWidget* parent, TSYSResources* resources);

}  // namespace corvane
