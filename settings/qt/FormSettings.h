// The settings dialog: three pages (General, JSON, Tree) picked from a list on the left; OK stores the
// controls into AppSettings, Cancel and the title bar's close store nothing.
#pragma once

#include <QDialog>

#include "settings/SettingsDialogRules.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget* parent = nullptr);

    // The controls as plain values, and back.
    [[nodiscard]] TSettingsDialogValues ControlValues() const;
    void SetControlValues(const TSettingsDialogValues& values);

    QTreeWidget* tree = nullptr;
    QStackedWidget* pages = nullptr;
    QWidget* tsGeneral = nullptr;
    QWidget* tsJson = nullptr;
    QWidget* tsTree = nullptr;
    QFrame* pnlBottom = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    QCheckBox* chbGeneralLoadLastFilesOnStartup = nullptr;
    QCheckBox* chbJsonGenerateFormatted = nullptr;
    QLabel* lblJsonPathFormat = nullptr;
    QComboBox* cbJsonPathFormat = nullptr;
    QLabel* lblTreeEditDelay = nullptr;
    QLineEdit* edTreeEditDelay = nullptr;
    QCheckBox* chbMultilineStringValueEditor = nullptr;
    QCheckBox* chbMultilineStringNameEditor = nullptr;
    QLabel* lblTreeMultilineStringEnterHandling = nullptr;
    QComboBox* cbTreeMultilineStringEnterHandling = nullptr;
    QCheckBox* chbTreeAutosizeValueColumn = nullptr;
    QLabel* lblTreeDefaultNameColumnWidth = nullptr;
    QLineEdit* edTreeDefaultNameColumnWidth = nullptr;
    QLabel* lblTreeDefaultTypeColumnWidth = nullptr;
    QLineEdit* edTreeDefaultTypeColumnWidth = nullptr;
    QLabel* lblTreeCtrlVAction = nullptr;
    QComboBox* cbTreeCtrlVAction = nullptr;
    // "Automatically expand on load" [levels] ", up to" [nodes] "nodes total shown"
    QLabel* lblAutoTreeExpand = nullptr;
    QComboBox* cbTreeAutoExpandLevelsCount = nullptr;
    QLabel* lblAutoTreeExpandUpTo = nullptr;
    QComboBox* cbTreeAutoExpandNodesCount = nullptr;
    QLabel* lblAutoTreeExpandNodes = nullptr;
    QCheckBox* chbTreeNamedObjectCopy = nullptr;
    QLabel* lblTreeNamedObjectCopyInfo = nullptr;

    void treeSelectionChanged();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreatePages();
    void FormCreate();
    void FormShow();
};
