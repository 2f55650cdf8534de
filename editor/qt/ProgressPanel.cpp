#include "editor/qt/ProgressPanel.h"

#include <algorithm>
#include <cstdint>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TProgressPanel::TProgressPanel(const TDocumentJobs& jobs, QWidget* parent) : QFrame(parent), FJobs(jobs)
{
    setObjectName("pnlProgress");
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    lblProgress = new QLabel(this);
    lblProgress->setObjectName("lblProgress");
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setRange(0, 1000);
    btnCancelJob = new QPushButton("Cancel", this);
    btnCancelJob->setObjectName("btnCancelJob");
    row->addWidget(lblProgress);
    row->addWidget(pbProgress, 1);
    row->addWidget(btnCancelJob);
    hide();
    connect(btnCancelJob, &QPushButton::clicked, this, &TProgressPanel::CancelClicked);
    tmrJobProgress.setInterval(100);
    connect(&tmrJobProgress, &QTimer::timeout, this, &TProgressPanel::tmrJobProgressTimer);
}

void TProgressPanel::Start(TJobKind kind)
{
    FJobStarted = std::chrono::steady_clock::now();
    pbProgress->setValue(0);
    tmrJobProgressTimer();
    // A filter is usually over in a moment: its panel shows only if it lasts (the timer shows it).
    if (kind != TJobKind::Filter)
        show();
    tmrJobProgress.start();
}

void TProgressPanel::Stop()
{
    tmrJobProgress.stop();
    hide();
}

void TProgressPanel::ShowCancelling()
{
    lblProgress->setText("Cancelling...");
}

void TProgressPanel::tmrJobProgressTimer()
{
    const TProgress* running = FJobs.Progress();
    if (!running)
        return;
    const TProgress& progress = *running;
    const TJobKind kind = FJobs.Kind();
    const uint64_t total = progress.Total();
    const uint64_t done = std::min(progress.Done(), total);
    if (kind == TJobKind::Filter && !isVisible() &&
        std::chrono::steady_clock::now() - FJobStarted >= FilterProgressDelay)
        show();
    // The bar and the text show one figure: how far the step under way has come.
    uint64_t stepDone = done;
    uint64_t stepTotal = total;
    QString text;
    if (kind == TJobKind::Save) {
        text = QStringLiteral("Saving: %1 of %2 nodes").arg(done).arg(total);
    } else if (kind == TJobKind::Query) {
        text = QStringLiteral("Querying: %1 of %2 nodes").arg(done).arg(total);
    } else if (kind == TJobKind::Filter) {
        const TJsonEditorFilter* filter = FJobs.JobFilter();
        text = FJobs.ShowingOnlyResults() ? QStringLiteral("Showing only results: %1 of %2").arg(done).arg(total)
               : filter && filter->Active ? QStringLiteral("Filtering: %1 of %2 nodes").arg(done).arg(total)
                                        : QStringLiteral("Clearing the filter: %1 of %2 nodes").arg(done).arg(total);
    } else {
        // Reading counts the first half of the total, parsing the second: two steps over the file's bytes.
        const uint64_t size = total / 2;
        const bool parsing = size > 0 && done >= size;
        stepDone = parsing ? done - size : done;
        stepTotal = size;
        // Whole megabytes from 10 MB up, tenths below (a file read in the background is over 1 MB).
        const auto megabytes = [size](uint64_t bytes) {
            return size >= (uint64_t(10) << 20) ? QString::number(bytes >> 20)
                                                : QString::number(double(bytes * 10 >> 20) / 10, 'f', 1);
        };
        text = QStringLiteral("%1: %2 of %3 MB")
                   .arg(parsing ? QStringLiteral("Parsing") : QStringLiteral("Reading"), megabytes(stepDone),
                        megabytes(stepTotal));
    }
    pbProgress->setValue(stepTotal ? int(stepDone * 1000 / stepTotal) : 0);
    if (!progress.Cancelled())
        lblProgress->setText(text);
}
