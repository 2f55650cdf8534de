// The document editor's side of its long jobs (TDocumentJobs): starting and cancelling them, and the
// view the jobs tell (IJobView): the pages locked while a job runs, the progress panel, the
// "Filtering..." caption, the focus given back after a filter, the busy cursor and the rows a filter
// job builds for the tree's model.
#include <utility>

#include <QApplication>
#include <QLabel>
#include <QTabWidget>

#include "editor/qt/FilterPanel.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/qt/ProgressPanel.h"

void TfrmJsonEditor::CreateProgressPanel()
{
    FProgressPanel = new TProgressPanel(FDoc->Jobs(), this);
    pnlProgress = FProgressPanel;
    lblProgress = FProgressPanel->lblProgress;
    pbProgress = FProgressPanel->pbProgress;
    btnCancelJob = FProgressPanel->btnCancelJob;
    connect(FProgressPanel, &TProgressPanel::CancelClicked, this, &TfrmJsonEditor::CancelJob);
}

void TfrmJsonEditor::CancelJob()
{
    if (Busy()) {
        FDoc->Jobs().Cancel();
        FProgressPanel->ShowCancelling();
    }
}

void TfrmJsonEditor::StartLoad(const std::string& fileName, TJobKind kind, TJobDone done)
{
    FDoc->Jobs().StartLoad(fileName, kind, std::move(done));
}

void TfrmJsonEditor::StartSave(const std::string& path, const std::string& caption, TJobDone done)
{
    FDoc->Jobs().StartSave(path, caption, std::move(done));
}

void TfrmJsonEditor::JobStarted(TJobKind kind, bool onWorker)
{
    if (kind == TJobKind::Filter && (onWorker || FDoc->Filter().Active)) {
        FKeptNodesCaption = lblNodesCount->text();
        FNodesCaptionKept = true;
        lblNodesCount->setText(FilteringCaption);
        if (!onWorker)
            lblNodesCount->repaint();  // the window's thread is taken until the filter is set
    }
    if (!onWorker)
        return;
    if (kind == TJobKind::Filter) {
        // The locked tree gives the focus away; it comes back after.
        QWidget* focus = QApplication::focusWidget();
        FFocusBeforeFilter = focus && isAncestorOf(focus) ? focus : nullptr;
    }
    LockForJob(kind, true);
    FProgressPanel->Start(kind);
}

void TfrmJsonEditor::JobStopped(TJobKind kind)
{
    FProgressPanel->Stop();
    LockForJob(kind, false);
}

void TfrmJsonEditor::JobEnded(TJobKind kind, TJobEnd end, const std::string& /*failure*/)
{
    switch (kind) {
    case TJobKind::Open:
    case TJobKind::Reload:
        if (end == TJobEnd::Done) {
            SelectionToView();
            WatchFile();
            UseSchemaOfDocument();
        }
        emit HistoryChanged();  // a loaded document starts without history
        break;
    case TJobKind::Save:
        if (end == TJobEnd::Done)
            WatchFile();
        break;
    case TJobKind::Filter:
        if (FNodesCaptionKept)
            lblNodesCount->setText(FKeptNodesCaption);
        FNodesCaptionKept = false;
        // Only the tree was locked: the focus goes back there if it was taken from it.
        if (FFocusBeforeFilter && FFocusBeforeFilter->isVisible() &&
            (FFocusBeforeFilter == tree || tree->isAncestorOf(FFocusBeforeFilter)))
            FFocusBeforeFilter->setFocus(Qt::OtherFocusReason);
        FFocusBeforeFilter = nullptr;
        if (end != TJobEnd::Done) {
            tmrUpdateNodeCountTimer();
            break;
        }
        SelectionToView();
        tree->viewport()->update();
        break;
    case TJobKind::Query:  // the query bar takes the results (FormJsonEditorQuery.cpp)
    case TJobKind::None:
        break;
    }
}

void TfrmJsonEditor::BusyBegins(bool showNow)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++FBusySteps;
    if (showNow)  // as TBusyCursor::ShowNow
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmJsonEditor::BusyEnds()
{
    if (FBusySteps == 0)
        return;
    --FBusySteps;
    QApplication::restoreOverrideCursor();
}

TVisibleRows TfrmJsonEditor::SpareRows()
{
    return FModel ? FModel->TakeSpareRows() : TVisibleRows();
}

void TfrmJsonEditor::OfferRows(TVisibleRows&& rows)
{
    if (FModel)
        FModel->OfferRows(std::move(rows));
}

void TfrmJsonEditor::DropOfferedRows()
{
    if (FModel)
        FModel->DropOfferedRows();
}

void TfrmJsonEditor::LockForJob(TJobKind kind, bool locked)
{
    if (kind != TJobKind::Filter && kind != TJobKind::Query) {
        pageControl->setEnabled(!locked);
        return;
    }
    // The filter controls (and the query bar) stay usable while a filter (query) job runs: typing on
    // restarts it, clearing stops it.
    tree->setEnabled(!locked);
    pageControl->setTabEnabled(pageControl->indexOf(tsText), !locked);
}
