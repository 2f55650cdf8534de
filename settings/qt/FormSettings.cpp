// The settings dialog.
#include "settings/qt/FormSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qt/QtText.h"

namespace {

// Builds a list whose item order matters: for the lists that are stored by index, the position of
// an item is what reaches the setting. The parent owns the list.
QComboBox* DropDownList(QWidget* parent, const char* name, std::initializer_list<const char*> items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (const char* item : items)
        combo->addItem(item);
    // This has to follow the loop, because QComboBox selects the first item by itself when it is
    // added to an empty list.
    combo->setCurrentIndex(-1);  // nothing selected until the settings are loaded
    return combo;
}

QLineEdit* NumberField(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFixedWidth(80);
    return edit;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

// The buddy is the control that the label describes. Labels that only carry text, such as the end
// of the auto-expand row and the note on the last page, pass none.
QLabel* Label(QWidget* parent, const char* name, const char* caption, QWidget* buddy = nullptr)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

// The page has no parent yet; FormCreate adds it to the stacked widget, which then owns it. The
// window title is not displayed on an embedded page; it carries the caption that FormCreate gives
// to the page's item in the list.
QWidget* Page(const char* name, const char* caption)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    page->setWindowTitle(caption);
    return page;
}

}  // namespace

// Builds the controls but reads no settings; showEvent does that. The order counts: CreatePages
// makes the pages, and FormCreate puts them into `pages` and `tree`, so all of these must exist
// before it runs.
TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSettings");
    setWindowTitle("Settings");
    // CustomizeWindowHint switches off the default title bar hints, so just the title and the
    // close button are asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(740, 384);

    tree = new QTreeWidget(this);
    tree->setObjectName("tree");
    tree->setFixedWidth(136);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);

    pages = new QStackedWidget(this);
    pages->setObjectName("pages");
    CreatePages();

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName("pnlBottom");
    pnlBottom->setFixedHeight(40);
    btnOk = new QPushButton("OK", pnlBottom);
    btnOk->setObjectName("btnOk");
    // Enter pressed in a number field activates the default button, so it stores the settings as a
    // click on OK does.
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", pnlBottom);
    btnCancel->setObjectName("btnCancel");
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 4, 8, 4);
    bottom->addStretch();
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    connect(btnOk, &QPushButton::clicked, this, &TfrmSettings::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(tree);
    body->addWidget(pages, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(body, 1);
    layout->addWidget(pnlBottom);

    // Connected before FormCreate runs, so the first selection made there already passes through
    // treeSelectionChanged.
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &TfrmSettings::treeSelectionChanged);
    FormCreate();
}

// Every control gets its page as parent and is deleted with it. Qt's tab order follows the order
// of creation by default, so the controls that take input are created in the order in which the
// layouts place them, top to bottom and left to right.
void TfrmSettings::CreatePages()
{
    // General
    tsGeneral = Page("tsGeneral", "General");
    chbGeneralLoadLastFilesOnStartup =
        CheckBox(tsGeneral, "chbGeneralLoadLastFilesOnStartup", "Load last files on startup");
    auto* general = new QVBoxLayout(tsGeneral);
    general->addWidget(chbGeneralLoadLastFilesOnStartup);
    // The stretch takes the spare height, which keeps the controls at the top of the page.
    general->addStretch();

    // JSON
    tsJson = Page("tsJson", "JSON");
    chbJsonGenerateFormatted = CheckBox(tsJson, "chbJsonGenerateFormatted", "Generate formatted JSON");
    // The items of both lists stand in the order of their settings' values (TJsonPathFormat, TCtrlVAction).
    cbJsonPathFormat = DropDownList(tsJson, "cbJsonPathFormat",
                                    {"JSONPath - dot notation", "JSONPath - bracket notation", "JsonCpp expression",
                                     "JSON Pointer", "JSONPath - normalized path (RFC 9535)"});
    lblJsonPathFormat = Label(tsJson, "lblJsonPathFormat", "Format used for JSON path", cbJsonPathFormat);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(lblJsonPathFormat);
    pathRow->addWidget(cbJsonPathFormat);
    pathRow->addStretch();
    auto* json = new QVBoxLayout(tsJson);
    json->addWidget(chbJsonGenerateFormatted);
    json->addLayout(pathRow);
    json->addStretch();

    // Tree
    tsTree = Page("tsTree", "Tree");
    edTreeEditDelay = NumberField(tsTree, "edTreeEditDelay");
    // The range in this caption repeats the limits that StoreSettingsDialogValues applies; change
    // both together.
    lblTreeEditDelay =
        Label(tsTree, "lblTreeEditDelay", "Node edit delay when clicked (50 ... 2000 ms)", edTreeEditDelay);
    chbMultilineStringValueEditor = CheckBox(tsTree, "chbMultilineStringValueEditor",
                                             "use multiline editor for string value editing");
    chbMultilineStringNameEditor =
        CheckBox(tsTree, "chbMultilineStringNameEditor", "use multiline editor for node names");
    // The index is the stored value: 0 lets Enter end the editing, 1 lets it insert a newline. The
    // number of items must equal MultilineStringEnterHandlingItemCount: a third item added only
    // here would be stored as 2, but SelectIfListed would refuse 2 at the next load.
    cbTreeMultilineStringEnterHandling =
        DropDownList(tsTree, "cbTreeMultilineStringEnterHandling",
                     {"[Enter] to end editing, [Ctrl+Enter] for newline",
                      "[Enter] for newline, [Ctrl+Enter] to end editing"});
    lblTreeMultilineStringEnterHandling =
        Label(tsTree, "lblTreeMultilineStringEnterHandling", "[Enter] handling for multiline string editing",
              cbTreeMultilineStringEnterHandling);
    chbTreeAutosizeValueColumn = CheckBox(tsTree, "chbTreeAutosizeValueColumn", "Autosize node value column");
    edTreeDefaultNameColumnWidth = NumberField(tsTree, "edTreeDefaultNameColumnWidth");
    lblTreeDefaultNameColumnWidth = Label(tsTree, "lblTreeDefaultNameColumnWidth",
                                          "Default node name column width", edTreeDefaultNameColumnWidth);
    edTreeDefaultTypeColumnWidth = NumberField(tsTree, "edTreeDefaultTypeColumnWidth");
    lblTreeDefaultTypeColumnWidth = Label(tsTree, "lblTreeDefaultTypeColumnWidth",
                                          "Default node type column width", edTreeDefaultTypeColumnWidth);
    // The item count is tied to CtrlVActionItemCount in the same way, and reordering the items
    // would change the meaning of settings already stored.
    cbTreeCtrlVAction = DropDownList(tsTree, "cbTreeCtrlVAction", {"paste as child", "paste as sibling"});
    lblTreeCtrlVAction = Label(tsTree, "lblTreeCtrlVAction", "Ctrl+V action", cbTreeCtrlVAction);
    // Item 0 stands for 1 level and item 9 for 10, so the list needs AutoExpandLevelsItemCount
    // items without gaps.
    cbTreeAutoExpandLevelsCount =
        DropDownList(tsTree, "cbTreeAutoExpandLevelsCount",
                     {"1 level (root)", "up to 2 levels", "up to 3 levels", "up to 4 levels", "up to 5 levels",
                      "up to 6 levels", "up to 7 levels", "up to 8 levels", "up to 9 levels", "up to 10 levels"});
    // These items are only suggestions. The setting is loaded and stored as text, not as an index,
    // so items can be added or moved without touching the rules.
    cbTreeAutoExpandNodesCount = DropDownList(
        tsTree, "cbTreeAutoExpandNodesCount",
        {"10", "20", "30", "40", "50", "100", "200", "500", "1000", "2000", "5000"});
    // Being editable lets the field show a number that is not in the list, such as 75;
    // setCurrentText would ignore it in a list that is not editable.
    cbTreeAutoExpandNodesCount->setEditable(true);
    // By default Enter would add the typed text to the list as a new item.
    cbTreeAutoExpandNodesCount->setInsertPolicy(QComboBox::NoInsert);
    cbTreeAutoExpandNodesCount->setFixedWidth(90);
    lblAutoTreeExpand =
        Label(tsTree, "lblAutoTreeExpand", "Automatically expand on load", cbTreeAutoExpandLevelsCount);
    lblAutoTreeExpandUpTo = Label(tsTree, "lblAutoTreeExpandUpTo", ", up to", cbTreeAutoExpandNodesCount);
    lblAutoTreeExpandNodes = Label(tsTree, "lblAutoTreeExpandNodes", "nodes total shown");
    chbTreeNamedObjectCopy =
        CheckBox(tsTree, "chbTreeNamedObjectCopy", "named object copy (compatible also with Branchly)");
    // The note's two sentences flow as one paragraph under the check box: its fixed line break would
    // leave the first line wider than the page at common font sizes.
    lblTreeNamedObjectCopyInfo = Label(
        tsTree, "lblTreeNamedObjectCopyInfo",
        "Checked: keep node name wrapping it in object in clipboard. Otherwise node name would not be preserved "
        "when pasting back, but clipboard would always contain plain JSON for better interoperability with other "
        "applications.");
    lblTreeNamedObjectCopyInfo->setWordWrap(true);
    QFont note = lblTreeNamedObjectCopyInfo->font();
    // Scaled from the label's own font, so the note follows the font size in use instead of a
    // fixed one.
    note.setPointSizeF(note.pointSizeF() * 0.9);
    lblTreeNamedObjectCopyInfo->setFont(note);
    lblTreeNamedObjectCopyInfo->setIndent(20);

    // Puts the widgets side by side, with the spare width after the last one. The returned layout
    // has no parent; addLayout below makes treeLayout its owner.
    const auto row = [](std::initializer_list<QWidget*> widgets) {
        auto* line = new QHBoxLayout;
        for (QWidget* w : widgets)
            line->addWidget(w);
        line->addStretch();
        return line;
    };
    auto* treeLayout = new QVBoxLayout(tsTree);
    treeLayout->setSpacing(4);
    treeLayout->addLayout(row({lblTreeEditDelay, edTreeEditDelay}));
    treeLayout->addWidget(chbMultilineStringValueEditor);
    treeLayout->addWidget(chbMultilineStringNameEditor);
    treeLayout->addLayout(row({lblTreeMultilineStringEnterHandling, cbTreeMultilineStringEnterHandling}));
    treeLayout->addWidget(chbTreeAutosizeValueColumn);
    treeLayout->addLayout(row({lblTreeDefaultNameColumnWidth, edTreeDefaultNameColumnWidth}));
    treeLayout->addLayout(row({lblTreeDefaultTypeColumnWidth, edTreeDefaultTypeColumnWidth}));
    treeLayout->addLayout(row({lblTreeCtrlVAction, cbTreeCtrlVAction}));
    treeLayout->addLayout(row({lblAutoTreeExpand, cbTreeAutoExpandLevelsCount, lblAutoTreeExpandUpTo,
                               cbTreeAutoExpandNodesCount, lblAutoTreeExpandNodes}));
    treeLayout->addWidget(chbTreeNamedObjectCopy);
    treeLayout->addWidget(lblTreeNamedObjectCopyInfo);
    treeLayout->addStretch();
}

void TfrmSettings::FormCreate()
{
    // One item per page, in page order; the item remembers its page. "General" is shown first.
    for (QWidget* page : {tsGeneral, tsJson, tsTree}) {
        // Adding the page makes the stacked widget its parent and owner.
        pages->addWidget(page);
        auto* item = new QTreeWidgetItem(tree, QStringList{page->windowTitle()});
        // Stored as QObject*, the type treeSelectionChanged asks for before it casts back to
        // QWidget.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(page)));
    }
    // This already shows the first page through treeSelectionChanged; the next line sets the same
    // page without relying on the signal.
    tree->setCurrentItem(tree->topLevelItem(0));
    pages->setCurrentWidget(tsGeneral);
}

void TfrmSettings::treeSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    // Ctrl+click on the selected item can clear a single selection; the page shown then stays.
    if (selected.isEmpty())
        return;
    // An item without a page gives null here and leaves the current page in place.
    if (auto* page = qobject_cast<QWidget*>(selected.front()->data(0, Qt::UserRole).value<QObject*>()))
        pages->setCurrentWidget(page);
}

// Takes the controls as they stand, without checking: number fields stay raw text, which
// StoreSettingsDialogValues parses later, and a list without a selection gives -1. A new control
// must be added here, in SetControlValues and in both the load and the store rules, or its value
// is lost on the way.
TSettingsDialogValues TfrmSettings::ControlValues() const
{
    TSettingsDialogValues v;
    v.LoadLastFilesOnStartup = chbGeneralLoadLastFilesOnStartup->isChecked();
    v.JsonGenerateFormatted = chbJsonGenerateFormatted->isChecked();
    v.JsonPathFormat = cbJsonPathFormat->currentIndex();
    v.TreeEditDelay = ToStdString(edTreeEditDelay->text());
    v.MultilineStringValueEditor = chbMultilineStringValueEditor->isChecked();
    v.MultilineStringNameEditor = chbMultilineStringNameEditor->isChecked();
    v.TreeMultilineStringEnterHandling = cbTreeMultilineStringEnterHandling->currentIndex();
    v.TreeAutosizeValueColumn = chbTreeAutosizeValueColumn->isChecked();
    v.TreeDefaultNameColumnWidth = ToStdString(edTreeDefaultNameColumnWidth->text());
    v.TreeDefaultTypeColumnWidth = ToStdString(edTreeDefaultTypeColumnWidth->text());
    v.TreeCtrlVAction = cbTreeCtrlVAction->currentIndex();
    v.TreeAutoExpandLevelsCount = cbTreeAutoExpandLevelsCount->currentIndex();
    // The text is read, not the index, since a typed number need not belong to any item.
    v.TreeAutoExpandNodesCount = ToStdString(cbTreeAutoExpandNodesCount->currentText());
    v.TreeNamedObjectCopy = chbTreeNamedObjectCopy->isChecked();
    return v;
}

// The inverse of ControlValues. An index of -1 clears a list's selection, so the caller must fill
// in every field, not just those it wants to change.
void TfrmSettings::SetControlValues(const TSettingsDialogValues& v)
{
    chbGeneralLoadLastFilesOnStartup->setChecked(v.LoadLastFilesOnStartup);
    chbJsonGenerateFormatted->setChecked(v.JsonGenerateFormatted);
    cbJsonPathFormat->setCurrentIndex(v.JsonPathFormat);
    edTreeEditDelay->setText(ToQString(v.TreeEditDelay));
    chbMultilineStringValueEditor->setChecked(v.MultilineStringValueEditor);
    chbMultilineStringNameEditor->setChecked(v.MultilineStringNameEditor);
    cbTreeMultilineStringEnterHandling->setCurrentIndex(v.TreeMultilineStringEnterHandling);
    chbTreeAutosizeValueColumn->setChecked(v.TreeAutosizeValueColumn);
    edTreeDefaultNameColumnWidth->setText(ToQString(v.TreeDefaultNameColumnWidth));
    edTreeDefaultTypeColumnWidth->setText(ToQString(v.TreeDefaultTypeColumnWidth));
    cbTreeCtrlVAction->setCurrentIndex(v.TreeCtrlVAction);
    cbTreeAutoExpandLevelsCount->setCurrentIndex(v.TreeAutoExpandLevelsCount);
    // In an editable list this sets only the text and does not move the current index, another
    // reason for ControlValues to read the text.
    cbTreeAutoExpandNodesCount->setCurrentText(ToQString(v.TreeAutoExpandNodesCount));
    chbTreeNamedObjectCopy->setChecked(v.TreeNamedObjectCopy);
}

// The controls are filled before the base class handles the event. Reloading here means that edits
// dropped with Cancel do not come back when the same dialog object is shown again.
void TfrmSettings::showEvent(QShowEvent* event)
{
    FormShow();
    // Centred on the screen of the window it belongs to, every time it is shown.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // Without a parent the dialog's own screen is used; if there is no screen at all, the position
    // is left alone.
    if (QScreen* where = owner ? owner->screen() : screen()) {
        // frameGeometry includes the title bar and borders, and move() places the frame's corner,
        // so the whole window is centred, not just its contents. A frame 740 wide on an area 1920
        // wide starts about 590 from its left edge.
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void TfrmSettings::FormShow()
{
    // Starts from the current controls, not from default values, because LoadSettingsDialogValues
    // leaves a list alone when its setting has no item. With defaults, such a list would be reset
    // to -1 instead of keeping its selection.
    TSettingsDialogValues values = ControlValues();
    LoadSettingsDialogValues(AppSettings, values);
    SetControlValues(values);
}

void TfrmSettings::btnOkClick()
{
    // Stored before accept(), so that code reacting to the accepted dialog finds AppSettings up to
    // date. A refused number does not keep the dialog open: with an edit delay of "20" it closes,
    // the old delay stays, and the next showing displays the old delay again.
    StoreSettingsDialogValues(ControlValues(), AppSettings);
    accept();
}
