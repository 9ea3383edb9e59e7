#pragma once
// The object list of a chart: its indicators, each with its title, its kind and a check box;
// the indicators left unchecked when the list is confirmed are removed from the chart.

#include <QDialog>
#include <QStringList>

#include "formula/TextLookup.h"

class QTreeWidget;

namespace corvane {

class TIndicators;

class TfrmObjectList : public QDialog {
    Q_OBJECT
public:
    // The chart's indicators by name; the library (may be null) gives their titles.
    TfrmObjectList(QWidget* parent, const QStringList& indicators, const TIndicators* library,
                   const TTextLookup& texts = {});

    // The indicators whose check box was cleared, in list order.
    QStringList Unchecked() const;

private:
    QTreeWidget* lstObjects = nullptr;
};

}  // namespace corvane
