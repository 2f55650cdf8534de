// The node statistics window: a snapshot of the counts of one node's subtree, as plain text. One window
// per command; it frees itself when closed, and several can be open at once.
#pragma once

#include <string>

#include <QWidget>

#include "editor/store/NodeStore.h"

class QPlainTextEdit;

class TfrmJsonStatistics : public QWidget {
    Q_OBJECT
public:
    explicit TfrmJsonStatistics(QWidget* parent = nullptr);

    // Counts `node` and everything below it in `store`, puts the report into the memo and shows the window.
    void ShowStatistics(const std::string& fileName, const std::string& nodePath, const TNodeStore& store,
                        TNodeId node);

    QPlainTextEdit* memo = nullptr;
};
