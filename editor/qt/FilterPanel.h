// The filter panel under the tree: the filter box, "More..." with the options and the node kinds,
// and the node count. It only shows and reports the controls; the editor reads them into the
// document's filter.
#pragma once

#include <QFrame>

#include "editor/tree/TreeFilter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFilterPanel : public QFrame {
    Q_OBJECT
public:
    explicit TFilterPanel(QWidget* parent = nullptr);

    QLabel* lblFilter = nullptr;
    QLineEdit* edFilter = nullptr;
    QPushButton* btnFilterMore = nullptr;
    QCheckBox* chbFilterCaseSensitive = nullptr;
    QCheckBox* chbFilterWholeText = nullptr;
    QLabel* lblFilterSearchFor = nullptr;
    QComboBox* cbFilterSearchFor = nullptr;
    QLabel* lblFilterNodeTypes = nullptr;
    QCheckBox* chbFilterString = nullptr;
    QCheckBox* chbFilterNumbers = nullptr;
    QCheckBox* chbFilterBool = nullptr;
    QCheckBox* chbFilterObject = nullptr;
    QCheckBox* chbFilterArray = nullptr;
    QCheckBox* chbFilterNull = nullptr;
    QLabel* lblNodesCount = nullptr;

    // What the controls say.
    [[nodiscard]] TFilterControls Controls() const;
    // Sets the text and the kind boxes (ClearFilterControls' result) without a ControlsChanged per box.
    void SetControls(const TFilterControls& controls);
    // "More..." / "Less": shows or hides the options and the kind boxes, growing or shrinking the panel.
    void ToggleMore();
    [[nodiscard]] bool ShowsMore() const { return FShowsMore; }

signals:
    // The user changed a control.
    void ControlsChanged();

private:
    void ShowMore(bool more);

    bool FShowsMore = false;
    bool FSettingControls = false;
};
