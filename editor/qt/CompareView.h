// The comparison tab: two documents' trees side by side, their rows aligned and scrolled together
// (one table, a column per side), the differences coloured, stepped through with F7 / Shift+F7 and
// copied as a JSON Patch or a JSON Merge Patch. The comparison itself is the core's
// (TDocumentComparison); this widget shows it and follows the documents' edits (debounced).
#pragma once

#include <memory>

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include "editor/document/DocumentComparison.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class TfrmJsonEditor;

// The rows of a comparison as a two-column table; nothing is read from the stores while the
// comparison is stale.
class TCompareRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TCompareRowsModel(TDocumentComparison& comparison, QObject* parent = nullptr)
        : QAbstractTableModel(parent), FComparison(comparison)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // The rows' colours for a light or a dark palette; the rows and the current one stay.
    void SetDark(bool dark)
    {
        FDark = dark;
        if (rowCount() != 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, 1), {Qt::BackgroundRole});
    }
    // Shows (hides) the items of the unchanged container of `row`: rows inserted (removed) below it.
    void SetRowExpanded(int row, bool expanded);
    void SetCaptions(const QString& left, const QString& right)
    {
        FLeftCaption = left;
        FRightCaption = right;
    }

private:
    [[nodiscard]] bool Readable() const { return FComparison.HasResult() && !FComparison.Stale(); }
    TDocumentComparison& FComparison;
    bool FDark = false;
    QString FLeftCaption;
    QString FRightCaption;
};

class TfrmCompare : public QWidget {
    Q_OBJECT
public:
    // Compares `left`'s document with `right`'s (another tab), or with `comparison`'s own file.
    TfrmCompare(TfrmJsonEditor* left, TfrmJsonEditor* right, std::unique_ptr<TDocumentComparison> comparison,
                const QString& leftCaption, const QString& rightCaption, QWidget* parent = nullptr);
    ~TfrmCompare() override;

    // The background of a row of `status` (none for equal rows and containers with changes below);
    // `dark`: for a dark palette.
    [[nodiscard]] static QColor StatusColor(TRowStatus status, bool dark);

    [[nodiscard]] TDocumentComparison& Comparison() { return *FComparison; }
    [[nodiscard]] QString CountText() const;
    // The current row, -1 for none.
    [[nodiscard]] int CurrentRow() const;
    // An unchanged container's row opened (closed): its items shown aligned below it. Double-click,
    // Right / Left or + / - on the current row do it too.
    void SetRowExpanded(int row, bool expanded);
    void NextDifference();
    void PreviousDifference();
    void CopyJsonPatch();
    void CopyMergePatch();
    // Compares again now (the options' change, an edit after the delay).
    void Refresh();
    // The shown result is there and up to date (no worker running, no edit waiting).
    [[nodiscard]] bool Settled() const;
    [[nodiscard]] bool DarkPalette() const;

    QLabel* lblCount = nullptr;
    QLabel* lblStatus = nullptr;
    QCheckBox* chkMemberOrder = nullptr;
    QCheckBox* chkExactNumbers = nullptr;
    QPushButton* btnPrevious = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCopyPatch = nullptr;
    QPushButton* btnCopyMergePatch = nullptr;
    QProgressBar* barProgress = nullptr;
    QPushButton* btnCancel = nullptr;
    QTableView* view = nullptr;
    TCompareRowsModel* model = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step(bool backward);
    void ShowResult();
    void PollWorker();
    void DocumentClosing(TfrmJsonEditor* editor);

    std::unique_ptr<TDocumentComparison> FComparison;
    QTimer* FDelay = nullptr;  // an edit is compared again after this delay
    QTimer* FPoll = nullptr;   // the worker's progress and end
};
