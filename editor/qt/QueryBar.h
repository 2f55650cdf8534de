// The editor's query bar: a JSONPath query (RFC 9535) typed with its history, the count of its results,
// previous / next, "Show only results" and "Copy results". The controls only: the editor runs the
// query (FormJsonEditorQuery.cpp); the bar tells it through signals.
#pragma once

#include <string>
#include <vector>

#include <QFrame>
#include <QTimer>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

class TQueryBar : public QFrame {
    Q_OBJECT
public:
    // The time typing must pause before the query runs.
    static constexpr int QueryDelayMs = 250;

    explicit TQueryBar(QWidget* parent = nullptr);

    [[nodiscard]] std::string QueryText() const;
    // The list of earlier queries, newest first.
    void SetHistory(const std::vector<std::string>& history);
    // Shows `text` beside the buttons; `problem` colours it as a failure.
    void SetStatus(const QString& text, bool problem = false);
    // Takes the focus into the query field with its text selected.
    void FocusQuery();
    // Whether the results can be stepped through, shown alone and copied.
    void SetResultsUsable(bool usable);

    QComboBox* cbQuery = nullptr;
    QToolButton* btnQueryPrevious = nullptr;
    QToolButton* btnQueryNext = nullptr;
    QLabel* lblQueryCount = nullptr;
    QPushButton* btnShowOnlyResults = nullptr;
    QPushButton* btnCopyResults = nullptr;
    QToolButton* btnQueryClose = nullptr;
    QTimer tmrQuery;  // one shot: the pause after typing

signals:
    // The query text changed and typing paused (or Enter was pressed).
    void QueryChanged();
    // Enter: the query is kept in the history.
    void QueryAccepted();
    void StepRequested(bool forward);
    void ShowOnlyResultsRequested();
    void CopyResultsRequested();
    void CloseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
