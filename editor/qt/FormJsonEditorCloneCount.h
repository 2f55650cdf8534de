// The "Clone node" dialog: asks how many copies of a node to create.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TfrmJsonEditorCloneCount : public QDialog {
    Q_OBJECT
public:
    explicit TfrmJsonEditorCloneCount(QWidget* parent = nullptr);
    // The text of cbNumber as a decimal integer in the signed 32-bit range, or 0 when it is not one.
    [[nodiscard]] int SelectedCount() const;

    QLabel* lblNumber = nullptr;
    QComboBox* cbNumber = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};
