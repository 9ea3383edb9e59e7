#pragma once
// The trailing-stop setting of one position, as the close window's modify page and the
// positions grid's trailing-stop window show it: on or off, the distance in points within the
// range the product allows (shown beside it), and the sentence that the stop trails only while
// the program runs. Applying it starts, changes or ends the position's trailing in the data
// module's trailing stops.

#include <QWidget>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace corvane {

class TAppDM;

class TTrailingStopEdit : public QWidget {
    Q_OBJECT
public:
    // checkable: a box turns trailing on and off (the close window); without it the setting is
    // always on and ending it is the window's own button.
    TTrailingStopEdit(TAppDM& dm, bool checkable, QWidget* parent = nullptr);

    // Shows the setting of a listed position; false when it is not listed or its product is
    // unknown (the setting is then disabled).
    bool SetPosition(const QString& billId);
    bool Trailing() const;
    int Distance() const;
    void SetTrailing(bool on);
    void SetDistance(int points);
    // The setting differs from what the position has now.
    bool Changed() const;
    // Starts, changes or ends the trailing as set; false when the distance is not allowed.
    bool Apply();

private:
    QString T(const char* key, const char* def) const;
    void UpdateEnabled();

    TAppDM& dm_;
    const bool checkable_;
    QString billId_;
    QCheckBox* chkTrail = nullptr;
    QLabel* lblTrailDistance = nullptr;
    QSpinBox* edtTrailDistance = nullptr;
    QLabel* lblTrailRange = nullptr;
    QLabel* lblTrailNote = nullptr;
};

}  // namespace corvane
