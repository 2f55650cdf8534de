// The node statistics window.
#include "editor/qt/FormJsonStatistics.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "editor/tree/NodeStatistics.h"
#include "qt/QtText.h"

// Counts one node's subtree and shows the result as read-only text in a window of its own. The
// constructor builds the memo once; ShowStatistics then counts, fills the memo, centres the window
// and shows it in a single call. The store is not kept, so later edits to the document do not
// reach a report that is already open.
TfrmJsonStatistics::TfrmJsonStatistics(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("frmJsonStatistics");
    setWindowTitle("JSON tree node statistics");
    setAttribute(Qt::WA_DeleteOnClose);  // FormClose: the window goes when it is closed
    resize(318, 280);

    memo = new QPlainTextEdit(this);
    memo->setObjectName("memo");
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    memo->setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo);
}

void TfrmJsonStatistics::ShowStatistics(const std::string& fileName, const std::string& nodePath,
                                        const TNodeStore& store, TNodeId node)
{
    TNodeStatistics statistics;
    CountNodeStatistics(store, node, statistics);
    memo->setPlainText(ToQString(NodeStatisticsText(fileName, nodePath, statistics)));
    // The available area leaves out task bars and docks. Without a screen the window is shown
    // unmoved.
    if (QScreen* where = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
}
