// The "Changing parent node type required" dialog: turns a scalar node into an object or an array.
#pragma once

#include <QDialog>

#include "json/JsonData.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TfrmJsonEditorChangeParentDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmJsonEditorChangeParentDialog(QWidget* parent = nullptr);
    // jkObject for "object", jkArray for "array", jkUnknown when nothing is chosen.
    [[nodiscard]] TJsonKind SelectedKind() const;

    QLabel* lblInfo = nullptr;
    QGroupBox* rgroup = nullptr;
    QRadioButton* rbObject = nullptr;
    QRadioButton* rbArray = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void rgroupSelectionChanged();
    QButtonGroup* FGroup = nullptr;
};
