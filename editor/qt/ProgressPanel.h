// The progress panel above a document's pages while one of its long jobs runs: what the job has done
// (a text and a bar showing the same figure) and a Cancel button. It only shows the job's progress;
// the editor starts and stops it and locks the document.
#pragma once

#include <chrono>

#include <QFrame>
#include <QTimer>

#include "editor/document/DocumentJobs.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressPanel : public QFrame {
    Q_OBJECT
public:
    // A filter job shows the panel only once it has run this long (it is usually over before).
    static constexpr std::chrono::milliseconds FilterProgressDelay{400};

    // `jobs` (the document's) outlives the panel's showing: the panel reads the running job's
    // progress from it while it is started.
    explicit TProgressPanel(const TDocumentJobs& jobs, QWidget* parent = nullptr);

    QLabel* lblProgress = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* btnCancelJob = nullptr;
    QTimer tmrJobProgress;  // refreshes the text and the bar while the job runs

    // A job of `kind` has started on a worker: the panel follows its progress (a filter job's panel
    // shows after FilterProgressDelay, any other at once).
    void Start(TJobKind kind);
    // The job stopped: the panel hides.
    void Stop();
    // The user cancelled: the text says so until the job stops.
    void ShowCancelling();

signals:
    // The Cancel button was pressed.
    void CancelClicked();

private:
    void tmrJobProgressTimer();

    const TDocumentJobs& FJobs;
    std::chrono::steady_clock::time_point FJobStarted;
};
