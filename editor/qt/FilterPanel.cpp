/*
 * Builds the filter bar of a tree: a short row with the text and the node count, and two rows of
 * options that a button shows or hides. Each change by the user ends in one signal,
 * ControlsChanged, which carries no data; the receiver fetches the state with Controls.
 * SetControls fills the panel from code and holds that signal back by a flag, so the two
 * directions do not feed each other. The panel has a fixed height that ShowMore changes together
 * with the visibility of the options.
 */
#include "editor/qt/FilterPanel.h"

#include <initializer_list>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "qt/QtText.h"

namespace {
// The panel's height with the options shown, and how much less it takes without them.
constexpr int PanelDesignHeight = 115;
// The tall form is 115 high and the short one 115 - 85 = 30.
constexpr int PanelFormDelta = 85;
}  // namespace

TFilterPanel::TFilterPanel(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(6);
    lblFilter = new QLabel("Filter", this);
    edFilter = new QLineEdit(this);
    edFilter->setClearButtonEnabled(true);
    lblFilter->setBuddy(edFilter);
    btnFilterMore = new QPushButton("More...", this);
    lblNodesCount = new QLabel("Nodes: 0", this);
    lblNodesCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for two seven-digit counts, so that the filter field beside it keeps its width while
    // the numbers grow.
    lblNodesCount->setMinimumWidth(lblNodesCount->fontMetrics().horizontalAdvance("Nodes: 0000000 of 0000000"));

    chbFilterCaseSensitive = new QCheckBox("case sensitive", this);
    chbFilterWholeText = new QCheckBox("whole text", this);
    lblFilterSearchFor = new QLabel("Search for", this);
    cbFilterSearchFor = new QComboBox(this);
    // The order is part of the meaning: Controls passes on the bare index, so 0 is names and
    // values, 1 names only and 2 values only. A new entry in between would shift the others.
    cbFilterSearchFor->addItems({"node names and values", "node names only", "node values only"});
    cbFilterSearchFor->setCurrentIndex(0);
    lblFilterSearchFor->setBuddy(cbFilterSearchFor);
    lblFilterNodeTypes = new QLabel("Node types", this);
    chbFilterString = new QCheckBox("string", this);
    chbFilterNumbers = new QCheckBox("numbers", this);
    chbFilterBool = new QCheckBox("bool", this);
    chbFilterObject = new QCheckBox("object", this);
    chbFilterArray = new QCheckBox("array", this);
    chbFilterNull = new QCheckBox("null", this);
    // Every kind passes at first. This happens before the signals are connected, so building the
    // panel reports no change.
    for (QCheckBox* box : {chbFilterString, chbFilterNumbers, chbFilterBool, chbFilterObject, chbFilterArray, chbFilterNull})
        box->setChecked(true);

    // Row 0: the short form. Rows 1 and 2: the options and the kind boxes of the tall form.
    auto* row0 = new QHBoxLayout;
    row0->addWidget(lblFilter);
    row0->addWidget(edFilter, 1);
    row0->addWidget(btnFilterMore);
    row0->addSpacing(12);
    row0->addWidget(lblNodesCount);
    rows->addLayout(row0);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(chbFilterCaseSensitive);
    row1->addWidget(chbFilterWholeText);
    row1->addSpacing(16);
    row1->addWidget(lblFilterSearchFor);
    row1->addWidget(cbFilterSearchFor);
    row1->addStretch(1);
    rows->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(lblFilterNodeTypes);
    row2->addSpacing(6);
    for (QCheckBox* box : {chbFilterString, chbFilterNumbers, chbFilterBool, chbFilterObject, chbFilterArray, chbFilterNull})
        row2->addWidget(box);
    row2->addStretch(1);
    rows->addLayout(row2);
    // Takes up spare height at the bottom, so the rows keep to the top of the panel.
    rows->addStretch(1);

    // One handler for the text, the list and all boxes. The flag is read when the signal arrives,
    // so it also covers signals that SetControls causes.
    auto changed = [this] {
        if (!FSettingControls)
            emit ControlsChanged();
    };
    connect(edFilter, &QLineEdit::textChanged, this, changed);
    connect(cbFilterSearchFor, &QComboBox::currentIndexChanged, this, changed);
    for (QCheckBox* box : {chbFilterCaseSensitive, chbFilterWholeText, chbFilterString, chbFilterNumbers, chbFilterBool,
                           chbFilterObject, chbFilterArray, chbFilterNull})
        connect(box, &QCheckBox::toggled, this, changed);

    // The short form first.
    setFixedHeight(PanelDesignHeight);
    // setFixedHeight sets the minimum and the maximum alike, so maximumHeight() reads back the
    // height just set. ShowMore relies on this too.
    setFixedHeight(maximumHeight() - PanelFormDelta);
    // Hidden widgets take no room in the layout, and a child hidden explicitly stays hidden when
    // the panel itself is shown.
    for (QWidget* w : std::initializer_list<QWidget*>{chbFilterCaseSensitive, chbFilterWholeText, lblFilterSearchFor,
                                                      cbFilterSearchFor, lblFilterNodeTypes, chbFilterString,
                                                      chbFilterNumbers, chbFilterBool, chbFilterObject, chbFilterArray,
                                                      chbFilterNull})
        w->setVisible(false);
}

// A snapshot by value: later changes in the panel do not reach it, so a receiver of
// ControlsChanged has to ask again.
TFilterControls TFilterPanel::Controls() const
{
    TFilterControls controls;
    controls.Text = ToStdString(edFilter->text());
    controls.SearchFor = cbFilterSearchFor->currentIndex();
    controls.String = chbFilterString->isChecked();
    controls.Numbers = chbFilterNumbers->isChecked();
    controls.Bool = chbFilterBool->isChecked();
    controls.Object = chbFilterObject->isChecked();
    controls.Array = chbFilterArray->isChecked();
    controls.Null = chbFilterNull->isChecked();
    controls.CaseSensitive = chbFilterCaseSensitive->isChecked();
    controls.WholeText = chbFilterWholeText->isChecked();
    return controls;
}

void TFilterPanel::SetControls(const TFilterControls& controls)
{
    // The setters below emit their signals at once, within the call. The flag must therefore be up
    // before the first and down after the last, or one call could report up to seven changes, each
    // with the panel half filled. The caller applies the new filter itself, as it gets no signal.
    FSettingControls = true;
    edFilter->setText(ToQString(controls.Text));
    chbFilterString->setChecked(controls.String);
    chbFilterNumbers->setChecked(controls.Numbers);
    chbFilterBool->setChecked(controls.Bool);
    chbFilterObject->setChecked(controls.Object);
    chbFilterArray->setChecked(controls.Array);
    chbFilterNull->setChecked(controls.Null);
    FSettingControls = false;
}

void TFilterPanel::ToggleMore()
{
    ShowMore(!FShowsMore);
}

void TFilterPanel::ShowMore(bool more)
{
    FShowsMore = more;
    // The bold caption marks the open form. The font is copied, changed and set again because
    // font() gives no way to change the button's own.
    QFont font = btnFilterMore->font();
    font.setBold(more);
    btnFilterMore->setFont(font);
    btnFilterMore->setText(more ? "Less" : "More...");
    for (QWidget* w : std::initializer_list<QWidget*>{chbFilterCaseSensitive, chbFilterWholeText, lblFilterSearchFor,
                                                      cbFilterSearchFor, lblFilterNodeTypes, chbFilterString,
                                                      chbFilterNumbers, chbFilterBool, chbFilterObject, chbFilterArray,
                                                      chbFilterNull})
        w->setVisible(more);
    // Works from the present height: opening takes 30 to 115, closing takes 115 back to 30.
    setFixedHeight(maximumHeight() + (more ? PanelFormDelta : -PanelFormDelta));
}
