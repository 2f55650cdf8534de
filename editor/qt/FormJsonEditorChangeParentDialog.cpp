// The "Changing parent node type required" dialog.
#include "editor/qt/FormJsonEditorChangeParentDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Makes the user choose explicitly whether a parent node becomes an object or an array. The two
// radio buttons share a button group under ids 0 and 1: a toggle decides from the checked id
// whether OK is enabled, and SelectedKind maps the same id to a node kind. Showing the dialog
// clears the choice and disables OK, so a reused dialog does not keep its last answer.
TfrmJsonEditorChangeParentDialog::TfrmJsonEditorChangeParentDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Changing parent node type required");
    auto* layout = new QVBoxLayout(this);
    lblInfo = new QLabel("Parent node type has to be changed to add new node", this);
    layout->addWidget(lblInfo);
    rgroup = new QGroupBox("Change parent node type to either of", this);
    auto* groupLayout = new QVBoxLayout(rgroup);
    rbObject = new QRadioButton("object", rgroup);
    rbArray = new QRadioButton("array", rgroup);
    QFont bold = rbObject->font();
    bold.setBold(true);
    rbObject->setFont(bold);
    rbArray->setFont(bold);
    groupLayout->addWidget(rbObject);
    groupLayout->addWidget(rbArray);
    FGroup = new QButtonGroup(this);
    // The explicit ids matter: ids assigned by QButtonGroup itself are negative and would fail the
    // >= 0 test that enables OK.
    FGroup->addButton(rbObject, 0);
    FGroup->addButton(rbArray, 1);
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int, bool) { rgroupSelectionChanged(); });
    layout->addWidget(rgroup);
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FormShow();
}

void TfrmJsonEditorChangeParentDialog::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmJsonEditorChangeParentDialog::FormShow()
{
    // No item chosen: the exclusive group would keep one checked, so lift exclusivity while clearing.
    FGroup->setExclusive(false);
    rbObject->setChecked(false);
    rbArray->setChecked(false);
    FGroup->setExclusive(true);
    // Needed even though unchecking a button reaches rgroupSelectionChanged: on the first call
    // nothing is checked, so no toggle fires.
    btnOk->setEnabled(false);
}

void TfrmJsonEditorChangeParentDialog::rgroupSelectionChanged()
{
    // checkedId() is -1 while nothing is checked.
    btnOk->setEnabled(FGroup->checkedId() >= 0);
}

TJsonKind TfrmJsonEditorChangeParentDialog::SelectedKind() const
{
    switch (FGroup->checkedId()) {
    case 0:
        return jkObject;
    case 1:
        return jkArray;
    default:
        return jkUnknown;
    }
}
