/*
 * Shows the comparison of two documents as a two-column table and lets the user step through it,
 * open unchanged containers and copy patches. Refresh hands the checkbox options to the comparison
 * and starts it; when no result is there at once, PollWorker asks on a timer until the worker
 * ends, and ShowResult then resets the model and enables the buttons. An edit makes the comparison
 * stale: the model then reports no rows, and a delay timer leads back to Refresh. The model holds
 * a reference to the comparison that the widget owns, so both see one state.
 */
#include "editor/qt/CompareView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/document/JsonDocument.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/tree/NodeTexts.h"
#include "qt/QtText.h"

namespace {

constexpr int EditDelayMs = 300;
constexpr int PollMs = 100;
// Levels, not characters: at two spaces a level the indentation ends at 64, which leaves most of
// the 200 of MaxCellText for the name and value of a deeply nested node.
constexpr uint32_t MaxShownIndent = 32;
constexpr size_t MaxCellText = 200;

// The row's tooltip. An equal row gives an empty text, so no tooltip appears for it. The switch
// has no default; the return after it covers a value outside the enumeration.
const char* StatusText(TRowStatus status)
{
    switch (status) {
    case TRowStatus::Same: return "";
    case TRowStatus::Contains: return "Changes below";
    case TRowStatus::Added: return "Added";
    case TRowStatus::Removed: return "Removed";
    case TRowStatus::Changed: return "Changed";
    case TRowStatus::Moved: return "Moved";
    case TRowStatus::Reordered: return "Members reordered";
    }
    return "";
}

// One side's cell: indentation, the member's name or the element's index, and the value (a container
// as its brackets and its number of items).
std::string CellText(const TNodeStore& store, TNodeId node, uint32_t depth, const char* marker)
{
    // A number 7 that is the fourth element of an array at depth 1 has depth 2 and reads as four
    // spaces, the marker and "[3]: 7". From depth 32 on, rows share one indentation.
    std::string text(size_t(std::min(depth, MaxShownIndent)) * 2, ' ');
    text += marker;
    const TNodeId parent = store.ParentOf(node);
    // The root is tested first: it has no container, so asking for the kind of its parent or for
    // its name would make no sense.
    if (depth == 0)
        text += "root";
    else if (store.Kind(parent) == jkArray)
        text += "[" + std::to_string(store.RowOf(node)) + "]";
    else
        text += store.Name(node);
    text += ": ";
    const TJsonKind kind = store.Kind(node);
    // A container shows its number of direct children, not its content, so the cell of a large
    // object costs no more than that of a small one: an array of four reads "[…] (4)".
    if (kind == jkObject || kind == jkArray) {
        text += kind == jkObject ? "{…} " : "[…] ";
        text += "(" + std::to_string(store.ChildCount(node)) + ")";
    } else {
        std::string value = NodeValueText(store, node);
        if (kind == jkString)
            value = "\"" + value + "\"";
        text += value;
    }
    // The ellipsis comes on top of the limit, after the cut. The value is fetched whole before
    // that, so the limit bounds what the view has to lay out, not the work done here.
    if (text.size() > MaxCellText) {
        text.resize(MaxCellText);
        text += "…";
    }
    return text;
}

}  // namespace

// --- The rows --------------------------------------------------------------------------------------------

int TCompareRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means children of a cell, which a flat table does not have. A stale or
    // missing result counts as no rows, so the view stops asking for nodes that an edit may have
    // removed.
    if (parent.isValid() || !Readable())
        return 0;
    // Qt counts rows in int, so a longer result is cut at INT32_MAX rows. SetRowExpanded refuses
    // to grow the table past the same bound.
    return int(std::min<size_t>(FComparison.Rows().size(), size_t(INT32_MAX)));
}

QVariant TCompareRowsModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against the present rows as well, because an index can outlive the rows
    // it was made for.
    if (!index.isValid() || !Readable() || size_t(index.row()) >= FComparison.Rows().size())
        return {};
    const TCompareRow& row = FComparison.Rows()[size_t(index.row())];
    const bool left = index.column() == 0;
    // Column 0 reads node A from the left store and column 1 node B from the right one. A node id
    // has meaning only in its own store, so the two must not be mixed.
    const TNodeId node = left ? row.A : row.B;
    switch (role) {
    case Qt::DisplayRole: {
        if (node == NoNode)
            return {};
        // An unchanged container with items: closed or open; every other row keeps the marker's room.
        const char* marker = row.Expanded ? "▾ " : FComparison.RowExpandable(size_t(index.row())) ? "▸ " : "  ";
        return ToQString(
            CellText(left ? *FComparison.LeftStore() : *FComparison.RightStore(), node, row.Depth, marker));
    }
    case Qt::BackgroundRole: {
        // A row alone on one side: coloured on its side, the other side left empty.
        if (node == NoNode)
            return {};
        const QColor color = TfrmCompare::StatusColor(row.Status, FDark);
        // An invalid colour becomes an empty QVariant, which leaves the cell with the view's own
        // background.
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::ToolTipRole: return QString(StatusText(row.Status));
    default: return {};
    }
}

void TCompareRowsModel::SetRowExpanded(int row, bool expanded)
{
    // A request for the state the row already has ends here, so no insertion or removal is
    // announced for rows that do not change.
    if (!Readable() || row < 0 || size_t(row) >= FComparison.Rows().size() ||
        FComparison.RowExpanded(size_t(row)) == expanded)
        return;
    if (expanded) {
        // Qt wants the exact range before the rows change, so the count is asked first and
        // ExpandRow runs between begin and end. Opening row 4 with 3 items announces rows 5 to 7.
        // A row with no items to show stays as it is.
        const size_t items = FComparison.ItemRowCount(size_t(row));
        if (items == 0 || FComparison.Rows().size() + items > size_t(INT32_MAX))
            return;
        beginInsertRows({}, row + 1, row + int(items));
        FComparison.ExpandRow(size_t(row));
        endInsertRows();
    } else {
        // Counted before CollapseRow, since afterwards the rows are gone. With nothing below,
        // begin and end are both left out: the range would end before it starts, which Qt does not
        // accept.
        const size_t below = FComparison.RowsBelow(size_t(row));
        if (below != 0)
            beginRemoveRows({}, row + 1, row + int(below));
        FComparison.CollapseRow(size_t(row));
        if (below != 0)
            endRemoveRows();
    }
    // The row itself stays but its marker turns between ▸ and ▾, which the insertion or removal of
    // other rows would not repaint. Both columns carry the marker.
    emit dataChanged(index(row, 0), index(row, 1), {Qt::DisplayRole});
}

QVariant TCompareRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? FLeftCaption : FRightCaption;
}

// --- The tab ---------------------------------------------------------------------------------------------

TfrmCompare::TfrmCompare(TfrmJsonEditor* left, TfrmJsonEditor* right, std::unique_ptr<TDocumentComparison> comparison,
                         const QString& leftCaption, const QString& rightCaption, QWidget* parent)
    : QWidget(parent), FComparison(std::move(comparison))
{
    setObjectName("frmCompare");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    lblCount = new QLabel(this);
    lblCount->setObjectName("lblCount");
    chkMemberOrder = new QCheckBox("Member order", this);
    chkMemberOrder->setObjectName("chkMemberOrder");
    chkMemberOrder->setToolTip("Report members that stand in another order");
    chkExactNumbers = new QCheckBox("Exact number text", this);
    chkExactNumbers->setObjectName("chkExactNumbers");
    chkExactNumbers->setToolTip("Tell 1 from 1.0");
    btnPrevious = new QPushButton("Previous difference", this);
    btnPrevious->setObjectName("btnPrevious");
    btnPrevious->setToolTip("Shift+F7");
    btnNext = new QPushButton("Next difference", this);
    btnNext->setObjectName("btnNext");
    btnNext->setToolTip("F7");
    btnCopyPatch = new QPushButton("Copy as JSON Patch", this);
    btnCopyPatch->setObjectName("btnCopyPatch");
    btnCopyMergePatch = new QPushButton("Copy as JSON Merge Patch", this);
    btnCopyMergePatch->setObjectName("btnCopyMergePatch");
    // Two rows, so that every caption reads whole in a window of the default size: the count and
    // the options, then the commands.
    bar->addWidget(lblCount);
    bar->addStretch();
    bar->addWidget(chkMemberOrder);
    bar->addWidget(chkExactNumbers);
    layout->addLayout(bar);
    auto* commands = new QHBoxLayout();
    commands->addWidget(btnPrevious);
    commands->addWidget(btnNext);
    commands->addStretch();
    commands->addWidget(btnCopyPatch);
    commands->addWidget(btnCopyMergePatch);
    layout->addLayout(commands);
    auto* progress = new QHBoxLayout();
    barProgress = new QProgressBar(this);
    barProgress->setObjectName("barProgress");
    // Thousandths, the scale to which PollWorker converts the worker's counts.
    barProgress->setRange(0, 1000);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    progress->addWidget(barProgress);
    progress->addWidget(btnCancel);
    layout->addLayout(progress);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setWordWrap(true);
    layout->addWidget(lblStatus);
    view = new QTableView(this);
    view->setObjectName("viewCompare");
    // Made before the view gets it and before Refresh runs below, as both read through it. It
    // refers to the comparison owned by this widget.
    model = new TCompareRowsModel(*FComparison, this);
    model->SetCaptions(leftCaption, rightCaption);
    model->SetDark(DarkPalette());
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // One fixed height for all rows, taken from the font, spares the view from measuring the
    // contents of a long table.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(view, 1);

    // The filter sees the keys before the table does, which would otherwise use Left and Right to
    // move between the two columns.
    view->installEventFilter(this);
    connect(view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            SetRowExpanded(index.row(), !FComparison->RowExpanded(size_t(index.row())));
    });

    // The context limits F7 to this tab and its children, so that several open comparison tabs do
    // not compete for the same key.
    auto* next = new QShortcut(QKeySequence(Qt::Key_F7), this, this, [this] { NextDifference(); });
    next->setContext(Qt::WidgetWithChildrenShortcut);
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F7), this, this, [this] { PreviousDifference(); });
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    connect(btnNext, &QPushButton::clicked, this, &TfrmCompare::NextDifference);
    connect(btnPrevious, &QPushButton::clicked, this, &TfrmCompare::PreviousDifference);
    connect(btnCopyPatch, &QPushButton::clicked, this, &TfrmCompare::CopyJsonPatch);
    connect(btnCopyMergePatch, &QPushButton::clicked, this, &TfrmCompare::CopyMergePatch);
    connect(chkMemberOrder, &QCheckBox::toggled, this, &TfrmCompare::Refresh);
    connect(chkExactNumbers, &QCheckBox::toggled, this, &TfrmCompare::Refresh);
    // Stopping the poll matters as much as stopping the worker: the timer repeats and would go on
    // asking about a run that was given up. ShowResult hides the bar and leaves lblStatus alone.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        FComparison->Cancel();
        FPoll->stop();
        ShowResult();
        lblStatus->setText("The comparison was cancelled.");
    });

    // Single shot, while FPoll repeats: a pause in the edits leads to one new comparison, but a
    // running one has to be asked again and again.
    FDelay = new QTimer(this);
    FDelay->setSingleShot(true);
    FDelay->setInterval(EditDelayMs);
    connect(FDelay, &QTimer::timeout, this, &TfrmCompare::Refresh);
    FPoll = new QTimer(this);
    FPoll->setInterval(PollMs);
    connect(FPoll, &QTimer::timeout, this, &TfrmCompare::PollWorker);
    // An edit of either document: the rows stop being read at once, and the comparison runs again
    // once the edits pause. The store tells it during its change; the model's reset waits for the
    // event loop.
    FComparison->SetStaleHandler([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Readable() is already false by now; the reset makes the view ask for the row
                // count again and drop its rows. Starting a timer that runs restarts it, so the
                // 300 ms count from the latest notice.
                model->Reset();
                FDelay->start();
            },
            Qt::QueuedConnection);
    });
    // Either editor may be null, as when one side is a file that the comparison holds itself. The
    // connection ends with this widget, so an editor that outlives the tab calls nothing.
    for (TfrmJsonEditor* editor : {left, right})
        if (editor)
            connect(editor, &TfrmJsonEditor::Closing, this, [this, editor] { DocumentClosing(editor); });
    // Comes last because it uses the checkboxes, labels, model and both timers created above.
    Refresh();
}

TfrmCompare::~TfrmCompare()
{
    // The handler captures this widget. It is taken away while the widget is still whole, so that
    // nothing the comparison does while it is being destroyed can call back into it.
    FComparison->SetStaleHandler({});
}

// Equal rows and containers that only have changes below fall through to an invalid colour, which
// data() turns into no background at all.
QColor TfrmCompare::StatusColor(TRowStatus status, bool dark)
{
    switch (status) {
    case TRowStatus::Added: return dark ? QColor(0x1E, 0x5C, 0x2A) : QColor(0xC8, 0xF0, 0xC8);
    case TRowStatus::Removed: return dark ? QColor(0x6E, 0x22, 0x22) : QColor(0xF6, 0xC4, 0xC4);
    case TRowStatus::Changed: return dark ? QColor(0x6A, 0x58, 0x12) : QColor(0xF7, 0xE6, 0x9E);
    case TRowStatus::Moved: return dark ? QColor(0x22, 0x3F, 0x6E) : QColor(0xC8, 0xD8, 0xF7);
    case TRowStatus::Reordered: return dark ? QColor(0x4C, 0x2C, 0x6E) : QColor(0xE2, 0xCE, 0xF6);
    case TRowStatus::Same:
    case TRowStatus::Contains: break;
    }
    return {};
}

// Judged by the background that views and edit fields use. Lightness runs from 0 to 255, so 128 is
// the middle.
bool TfrmCompare::DarkPalette() const { return palette().color(QPalette::Base).lightness() < 128; }

void TfrmCompare::changeEvent(QEvent* event)
{
    // A palette change can arrive while the constructor is still building the widgets, before the
    // model exists.
    if (event->type() == QEvent::PaletteChange && model) {
        model->SetDark(DarkPalette());
    }
    QWidget::changeEvent(event);
}

bool TfrmCompare::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int row = CurrentRow();
        if (row >= 0 && (key == Qt::Key_Right || key == Qt::Key_Plus || key == Qt::Key_Left || key == Qt::Key_Minus)) {
            const bool open = key == Qt::Key_Right || key == Qt::Key_Plus;
            // Right and + always ask to open, and SetRowExpanded ignores that for a row that is
            // open or has no items. Left and - close only an open row.
            if (open || FComparison->RowExpanded(size_t(row))) {
                SetRowExpanded(row, open);
                return true;
            }
            // Left on a row that is not open goes to the row of its container.
            if (key == Qt::Key_Left && FComparison->HasResult() && !FComparison->Stale()) {
                const std::vector<TCompareRow>& rows = FComparison->Rows();
                const uint32_t depth = rows[size_t(row)].Depth;
                // Rows stand in tree order, so the nearest row above with a smaller depth is the
                // container. With depths 0, 1, 2, 2 and the last row current, the walk passes the
                // other 2 and stops at the 1. A row of depth 0 has nowhere to go.
                for (int up = row - 1; up >= 0 && depth != 0; --up)
                    if (rows[size_t(up)].Depth < depth) {
                        view->setCurrentIndex(model->index(up, 0));
                        break;
                    }
            }
            // The key is used up even when nothing moved, so that the table does not change the
            // column instead.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmCompare::SetRowExpanded(int row, bool expanded)
{
    model->SetRowExpanded(row, expanded);
}

void TfrmCompare::Refresh()
{
    // A run that starts now covers the waiting edit too; without the stop the timer would soon
    // start a second one.
    FDelay->stop();
    TCompareOptions options;
    options.MemberOrder = chkMemberOrder->isChecked();
    options.ExactNumberText = chkExactNumbers->isChecked();
    FComparison->SetOptions(options);
    lblStatus->clear();
    // True means the result is there already, so there is nothing to poll.
    if (FComparison->Start()) {
        FPoll->stop();
        ShowResult();
        return;
    }
    model->Reset();
    // Without a worker nothing would ever end the polling, so the present state is shown instead,
    // be it without a result.
    if (!FComparison->Running()) {
        ShowResult();
        return;
    }
    lblCount->setText("Comparing...");
    barProgress->setValue(0);
    barProgress->show();
    btnCancel->show();
    FPoll->start();
}

void TfrmCompare::PollWorker()
{
    const TProgress& progress = FComparison->Progress();
    // A total of 0 means the amount of work is not known yet, and the division has to wait. 300 of
    // 1200 gives 250, a quarter of the bar; the cap keeps a count beyond the total inside the
    // range.
    if (progress.Total() != 0)
        barProgress->setValue(int(std::min<uint64_t>(1000, progress.Done() * 1000 / progress.Total())));
    // False while the worker is still busy; the timer then simply comes round again.
    if (!FComparison->Poll())
        return;
    FPoll->stop();
    ShowResult();
    if (!FComparison->Failure().empty())
        lblStatus->setText(ToQString(FComparison->Failure()));
}

void TfrmCompare::ShowResult()
{
    barProgress->hide();
    btnCancel->hide();
    // The reset also clears the view's current index, which is why a fresh result has no current
    // row further down and the view jumps to its first difference.
    model->Reset();
    const bool ready = FComparison->HasResult() && !FComparison->Stale();
    for (QWidget* w : std::initializer_list<QWidget*>{btnPrevious, btnNext, btnCopyPatch, btnCopyMergePatch})
        w->setEnabled(ready);
    // Tested before the count, so that the user reads why the comparison is over instead of an
    // empty label.
    if (FComparison->DocumentGone()) {
        lblCount->setText("A document was closed");
        return;
    }
    lblCount->setText(ready ? CountText() : QString());
    if (ready && FComparison->DifferenceCount() != 0 && CurrentRow() < 0)
        NextDifference();
}

QString TfrmCompare::CountText() const
{
    if (!FComparison->HasResult() || FComparison->Stale())
        return {};
    const size_t count = FComparison->DifferenceCount();
    if (count == 0)
        return "No differences";
    return count == 1 ? QString("1 difference") : QString("%1 differences").arg(count);
}

int TfrmCompare::CurrentRow() const
{
    const QModelIndex current = view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TfrmCompare::Step(bool backward)
{
    if (!FComparison->HasResult() || FComparison->Stale())
        return;
    const int row = CurrentRow();
    // With no current row the search gets no starting point, and the comparison chooses where to
    // begin for the given direction.
    const std::optional<size_t> next =
        FComparison->NextDifferenceRow(row < 0 ? std::nullopt : std::optional<size_t>(size_t(row)), backward);
    if (!next)
        return;
    const QModelIndex index = model->index(int(*next), 0);
    view->setCurrentIndex(index);
    view->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TfrmCompare::NextDifference() { Step(false); }
void TfrmCompare::PreviousDifference() { Step(true); }

void TfrmCompare::CopyJsonPatch()
{
    if (!FComparison->HasResult() || FComparison->Stale())
        return;
    QApplication::clipboard()->setText(ToQString(FComparison->JsonPatch()));
    lblStatus->setText("The JSON Patch is on the clipboard.");
}

void TfrmCompare::CopyMergePatch()
{
    if (!FComparison->HasResult() || FComparison->Stale())
        return;
    const TMergePatch patch = FComparison->MergePatch();
    QApplication::clipboard()->setText(ToQString(patch.Text));
    QString status = "The JSON Merge Patch is on the clipboard.";
    // Limits holds the paths of values the patch cannot carry. An empty path is the document's
    // root and gets a readable name, since it would leave a gap in the list.
    if (!patch.Complete()) {
        QStringList places;
        for (const std::string& path : patch.Limits)
            places << (path.empty() ? QString("the root") : ToQString(path));
        status += " It cannot express a value set to null (null means removal in a merge patch): " +
                  places.join(", ") + ".";
    }
    // A merge patch has no way to address a single array element, so a changed array is replaced
    // as a whole.
    if (!patch.WholeArrays.empty())
        status += QString(" %1 changed array(s) are written whole.").arg(patch.WholeArrays.size());
    lblStatus->setText(status);
}

bool TfrmCompare::Settled() const
{
    // Staleness is tested besides the delay timer because the timer starts only with the queued
    // call: right after an edit the timer is still idle, but the comparison is already stale.
    return !FComparison->Running() && !FDelay->isActive() && FComparison->HasResult() && !FComparison->Stale();
}

void TfrmCompare::DocumentClosing(TfrmJsonEditor* editor)
{
    // Comes before ShowResult, which asks whether a document is gone. Both timers stop so that
    // neither a waiting edit nor a poll starts work on the closed document.
    FComparison->ForgetDocument(&editor->Document());
    FDelay->stop();
    FPoll->stop();
    ShowResult();
}
