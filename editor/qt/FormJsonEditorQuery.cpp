// The editor's side of the query bar: the query run as the user types (on a worker for a large
// document), its results stepped through, shown alone and copied.
#include <utility>

#include <QApplication>
#include <QLayout>
#include <QLineEdit>

#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/FormJsonEditorCommand.h"
#include "editor/qt/FindBar.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/qt/QueryBar.h"
#include "editor/qt/QueryResultsWatch.h"
#include "editor/query/JsonPath.h"
#include "editor/query/QueryResults.h"
#include "qt/QtText.h"
#include "settings/Settings.h"

void TfrmJsonEditor::CreateQueryBar()
{
    pnlQuery = new TQueryBar(this);
    FQueryWatch = std::make_unique<TQueryResultsWatch>(FDoc->Store(), [this] { QueryDocumentChanged(); });
    layout()->addWidget(pnlQuery);
    pnlQuery->hide();
    connect(pnlQuery, &TQueryBar::QueryChanged, this, &TfrmJsonEditor::RunQuery);
    connect(pnlQuery, &TQueryBar::StepRequested, this, &TfrmJsonEditor::StepQuery);
    connect(pnlQuery, &TQueryBar::ShowOnlyResultsRequested, this, &TfrmJsonEditor::ShowOnlyQueryResults);
    connect(pnlQuery, &TQueryBar::CopyResultsRequested, this, &TfrmJsonEditor::CopyQueryResults);
    connect(pnlQuery, &TQueryBar::CloseRequested, this, &TfrmJsonEditor::CloseQueryBar);
    connect(pnlQuery, &TQueryBar::QueryAccepted, this, [this] {
        RememberQuery(AppSettings.Json.queryHistory, pnlQuery->QueryText());
        pnlQuery->SetHistory(AppSettings.Json.queryHistory);
    });
}

bool TfrmJsonEditor::QueryBarShown() const
{
    return pnlQuery && !pnlQuery->isHidden();
}

void TfrmJsonEditor::actQueryExecute()
{
    if (!pnlQuery)
        CreateQueryBar();
    if (pageControl->currentWidget() != tsTree)
        pageControl->setCurrentWidget(tsTree);  // brings the tree up to date with the text
    if (!pnlFind->isHidden())
        CloseFindBar();
    pnlGoToPath->hide();
    pnlQuery->SetHistory(AppSettings.Json.queryHistory);
    pnlQuery->show();
    pnlQuery->FocusQuery();
}

void TfrmJsonEditor::CloseQueryBar()
{
    if (!pnlQuery)
        return;
    pnlQuery->tmrQuery.stop();
    ++FQuerySerial;  // a query still running ends unheard
    if (JobKind() == TJobKind::Query)
        FDoc->Jobs().Cancel();
    const bool hadFocus = pnlQuery->isAncestorOf(QApplication::focusWidget());
    pnlQuery->hide();
    if (hadFocus)
        tree->setFocus(Qt::OtherFocusReason);
}

void TfrmJsonEditor::RunQuery()
{
    if (!pnlQuery)
        return;
    const std::string text = pnlQuery->QueryText();
    const uint64_t serial = ++FQuerySerial;
    FQueryResults.clear();
    FQueryCurrent = 0;
    pnlQuery->SetResultsUsable(false);
    if (text.empty()) {
        FQueryKeepSelection = false;
        pnlQuery->SetStatus({});
        if (JobKind() == TJobKind::Query)
            FDoc->Jobs().Cancel();
        return;
    }
    auto query = std::make_shared<TJsonPath>();
    TJsonPathError error;
    if (!query->Compile(text, error)) {
        FQueryKeepSelection = false;
        pnlQuery->SetStatus(ToQString(error.Message), true);
        return;
    }
    pnlQuery->SetStatus("Querying...");
    const bool started = FDoc->Jobs().StartQuery(std::move(query), [this, serial](TJobEnd end, std::vector<TNodeId>&& results) {
        if (serial == FQuerySerial)
            QueryFinished(end, std::move(results));
    });
    if (!started)
        pnlQuery->tmrQuery.start();  // a load, save or filter runs: tried again in a moment
}

void TfrmJsonEditor::QueryFinished(TJobEnd end, std::vector<TNodeId>&& results)
{
    if (end != TJobEnd::Done) {
        pnlQuery->SetStatus("Query cancelled");
        return;
    }
    FQueryResults = std::move(results);
    FQueryCurrent = 0;
    pnlQuery->SetStatus(ToQString(QueryCountText(FQueryResults.size())));
    pnlQuery->SetResultsUsable(!FQueryResults.empty());
    if (std::exchange(FQueryKeepSelection, false)) {
        // Run again after an edit: the user goes on where they were; F3 shows the first result.
        FQueryCurrent = FQueryResults.empty() ? 0 : FQueryResults.size() - 1;
        tree->viewport()->update();
        return;
    }
    if (!FQueryResults.empty()) {
        std::string status;
        if (!RevealNode(FQueryResults.front(), status))
            pnlQuery->SetStatus(ToQString(QueryCountText(FQueryResults.size()) + ": " + status), true);
        tree->viewport()->update();
    }
}

void TfrmJsonEditor::QueryDocumentChanged()
{
    if (FQueryResults.empty())
        return;
    FQueryResults.clear();
    FQueryCurrent = 0;
    pnlQuery->SetResultsUsable(false);
    // A small document is queried again once the changes settle; a large one would lock the
    // document on a worker after every edit, so the user runs it again.
    if (QueryBarShown() && FDoc->Store().NodeCount() <= TDocumentJobs::InlineQueryNodes) {
        FQueryKeepSelection = true;
        pnlQuery->tmrQuery.start();
    }
    else
        pnlQuery->SetStatus("The document changed: press Enter to run the query again");
}

void TfrmJsonEditor::StepQuery(bool forward)
{
    if (!QueryBarShown())
        return;
    if (pnlQuery->tmrQuery.isActive()) {
        pnlQuery->tmrQuery.stop();
        RunQuery();  // the query as typed first; its first result is shown when it ends
        return;
    }
    const TNodeStore& store = FDoc->Store();
    const size_t count = FQueryResults.size();
    // Results removed since the query ran are passed over.
    for (size_t tried = 0; tried < count; ++tried) {
        FQueryCurrent = forward ? (FQueryCurrent + 1) % count : (FQueryCurrent + count - 1) % count;
        const TNodeId node = FQueryResults[FQueryCurrent];
        if (!store.IsValid(node) || !store.IsAttached(node))
            continue;
        std::string status;
        if (RevealNode(node, status))
            pnlQuery->SetStatus("Result " + GroupedNumber(FQueryCurrent + 1) + " of " + ToQString(QueryCountText(count)));
        else
            pnlQuery->SetStatus(ToQString(status), true);
        return;
    }
}

void TfrmJsonEditor::ShowOnlyQueryResults()
{
    if (FQueryResults.empty() || Busy())
        return;
    RememberQuery(AppSettings.Json.queryHistory, pnlQuery->QueryText());
    // A large document's marks are worked out on a worker, as a filter's (its progress and Cancel).
    RunTreeCommand([this] { (void)FDoc->Jobs().StartShowOnlyResults(FQueryResults); });
    tmrUpdateNodeCountTimer();
}

void TfrmJsonEditor::CopyQueryResults()
{
    if (FQueryResults.empty())
        return;
    RememberQuery(AppSettings.Json.queryHistory, pnlQuery->QueryText());
    RunTreeCommand([this] { FDoc->CopyQueryResults(FQueryResults); });
}
