/*
 * Lists a document's schema errors and keeps them current as its tree changes. A store
 * notification starts a delay; when that runs out, the document validates again and the rows are
 * rebuilt from its stored result, followed by ErrorsChanged. The document pointer is the shared
 * state: once Detach clears it, the other methods do no work on the document. Detach must
 * therefore run while the document is still alive.
 */
#include "editor/qt/SchemaPanel.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "editor/document/JsonDocument.h"
#include "qt/QtText.h"

namespace {
// The item data role under which column 0 of each row keeps its node's id.
constexpr int NodeRole = Qt::UserRole + 1;
}

TSchemaPanel::TSchemaPanel(TJsonDocument& document, QWidget* parent) : QWidget(parent), FDoc(&document)
{
    setObjectName("pnlSchema");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblSchemaStatus");
    lstErrors = new QTreeWidget(this);
    lstErrors->setObjectName("lstSchemaErrors");
    lstErrors->setColumnCount(3);
    lstErrors->setHeaderLabels({"Path", "Message", "Keyword"});
    lstErrors->setRootIsDecorated(false);
    lstErrors->setUniformRowHeights(true);
    lstErrors->header()->setStretchLastSection(true);
    lstErrors->setMaximumHeight(160);
    layout->addWidget(lblStatus);
    layout->addWidget(lstErrors);
    connect(lstErrors, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        emit NodeChosen(TNodeId(item->data(0, NodeRole).toUInt()));
    });
    // Activation lets the keyboard choose a row. A double click can raise it after itemClicked, so
    // a receiver of NodeChosen must accept the same node twice.
    connect(lstErrors, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        emit NodeChosen(TNodeId(item->data(0, NodeRole).toUInt()));
    });
    tmrRevalidate.setSingleShot(true);
    tmrRevalidate.setInterval(RevalidateDelayMs);
    connect(&tmrRevalidate, &QTimer::timeout, this, &TSchemaPanel::RevalidateNow);
    static_cast<const TNodeStore&>(FDoc->Store()).AddObserver(this);
    setVisible(false);
}

TSchemaPanel::~TSchemaPanel()
{
    Detach();
}

// Can be called again, as the destructor does: the null FDoc skips the second removal. Stopping
// the timer drops a validation still waiting.
void TSchemaPanel::Detach()
{
    if (FDoc)
        static_cast<const TNodeStore&>(FDoc->Store()).RemoveObserver(this);
    FDoc = nullptr;
    tmrRevalidate.stop();
}

// Each change restarts the delay, so a burst of edits ends in one validation. A tree of exactly
// AutoRevalidateNodes nodes still starts it; with one more, the rows stay as they are until
// Refresh is called.
void TSchemaPanel::Changed()
{
    if (FDoc && FDoc->SchemaCheck().HasSchema() && FDoc->Store().NodeCount() <= AutoRevalidateNodes)
        tmrRevalidate.start();
}

void TSchemaPanel::RevalidateNow()
{
    // Checked again because the schema may have been removed during the delay.
    if (!FDoc || !FDoc->SchemaCheck().HasSchema())
        return;
    // A job owns the store while it runs: the validation waits for its end.
    if (FDoc->Jobs().Busy()) {
        // Rearming the single-shot timer asks again every RevalidateDelayMs until the job is over.
        tmrRevalidate.start();
        return;
    }
    FDoc->ValidateSchema();
    Refresh();
}

// Reads the stored result without validating. ErrorsChanged is emitted on the hidden path too, so
// that marks from a removed schema get repainted.
void TSchemaPanel::Refresh()
{
    lstErrors->clear();
    if (!FDoc || !FDoc->SchemaCheck().HasSchema()) {
        setVisible(false);
        emit ErrorsChanged();
        return;
    }
    const TSchemaCheck& check = FDoc->SchemaCheck();
    const TSchemaResult& result = check.Result();
    QString status = ToQString(check.StatusText());
    if (result.SchemaFailed)
        status += ": " + ToQString(result.SchemaError);
    lblStatus->setText(status);
    QList<QTreeWidgetItem*> items;
    for (const TSchemaError& error : result.Errors) {
        // An empty location is the document's root; it is shown as "/" so that the cell is not
        // blank.
        auto* item = new QTreeWidgetItem(QStringList{ToQString(error.InstanceLocation.empty() ? std::string("/")
                                                                                            : error.InstanceLocation),
                                                     ToQString(error.Message), ToQString(error.KeywordLocation)});
        item->setData(0, NodeRole, uint(error.Node));
        items.append(item);
    }
    lstErrors->addTopLevelItems(items);
    setVisible(true);
    emit ErrorsChanged();
}
