// The "Clone node" dialog.
#include "editor/qt/FormJsonEditorCloneCount.h"

#include <charconv>
#include <cstdint>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "qt/QtText.h"

// Offers preset counts in an editable combo box, so a number outside the list can be typed as
// well. SelectedCount parses whatever text the box holds when it is called, and nothing is checked
// when OK is pressed, so the caller has to handle a result of 0.
TfrmJsonEditorCloneCount::TfrmJsonEditorCloneCount(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Clone node");
    auto* layout = new QVBoxLayout(this);
    lblNumber = new QLabel("Number of cloned nodes to create", this);
    cbNumber = new QComboBox(this);
    cbNumber->setEditable(true);
    cbNumber->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "20", "30", "40", "50", "100", "200",
                             "500", "1000"})
        cbNumber->addItem(item);
    cbNumber->setCurrentIndex(0);
    lblNumber->setBuddy(cbNumber);
    layout->addWidget(lblNumber);
    layout->addWidget(cbNumber);
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    btnOk->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setSizeGripEnabled(false);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TfrmJsonEditorCloneCount::SelectedCount() const
{
    const std::string text = ToStdString(cbNumber->currentText());
    int32_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars accepts a leading minus but no plus, so the plus is skipped by hand: "+20"
    // gives 20.
    if (begin != end && *begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text must be consumed: "12a" stops at the "a" and gives 0, as do an empty text and
    // the overflowing "3000000000". A negative number passes, so "-3" returns -3.
    if (ec != std::errc() || ptr != end || begin == end)
        return 0;
    return value;
}
