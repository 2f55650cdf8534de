// The editor's find bar and go-to-path bar: the controls only. What a search does (in the tree or in
// the text) is the document editor's; the bars tell it through signals.
#pragma once

#include <QFrame>

#include "editor/tree/TreeFind.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;

// Find (and on the page "Text" replace): the text, the options, previous / next, the count.
// Enter finds the next match and Shift+Enter the previous one; Escape closes the bar.
class TFindBar : public QFrame {
    Q_OBJECT
public:
    explicit TFindBar(QWidget* parent = nullptr);

    // The tree shows the list of where to look; the text shows the replace row (when asked for)
    // and calls the option "whole word", which is what its search offers.
    void SetTreeMode(bool tree);
    void SetReplaceVisible(bool visible);
    [[nodiscard]] bool TreeMode() const { return FTreeMode; }
    [[nodiscard]] TFindOptions Options() const;
    // Shows `text` beside the buttons; `problem` colours it as a failure.
    void SetStatus(const QString& text, bool problem = false);
    // Takes the focus into the find field with its text selected.
    void FocusFind();
    // Whether the options stand in a row of their own below the find field (a narrow bar).
    [[nodiscard]] bool OptionsOnOwnRow() const;

    QLineEdit* edFind = nullptr;
    QToolButton* btnFindPrevious = nullptr;
    QToolButton* btnFindNext = nullptr;
    QWidget* pnlFindOptions = nullptr;  // the check boxes and the list below
    QCheckBox* chbFindCaseSensitive = nullptr;
    QCheckBox* chbFindWholeText = nullptr;
    QCheckBox* chbFindRegularExpression = nullptr;
    QComboBox* cbFindSearchIn = nullptr;
    QLabel* lblFindCount = nullptr;
    QToolButton* btnFindClose = nullptr;
    QWidget* pnlReplace = nullptr;
    QLineEdit* edReplace = nullptr;
    QPushButton* btnReplace = nullptr;
    QPushButton* btnReplaceAll = nullptr;

signals:
    void FindRequested(bool forward);
    // The text or an option changed.
    void OptionsChanged();
    void ReplaceRequested();
    void ReplaceAllRequested();
    void CloseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PlaceOptions(int barWidth);
    // The count's one width beside the options, from the widest text it shows while counting.
    void FitCountWidth();
    // The count's width for where the options are.
    void PlaceCount();

    bool FTreeMode = true;
    QBoxLayout* FRows = nullptr;
    QBoxLayout* FFindRow = nullptr;
    QLabel* FFindLabel = nullptr;
    int FCountWidth = 0;
};

// Go to path: one field taking a path in any notation; Enter goes, Escape closes.
class TGoToPathBar : public QFrame {
    Q_OBJECT
public:
    explicit TGoToPathBar(QWidget* parent = nullptr);
    void SetStatus(const QString& text, bool problem = false);
    void FocusPath();

    QLineEdit* edPath = nullptr;
    QPushButton* btnGoToPath = nullptr;
    QLabel* lblGoToPathStatus = nullptr;
    QToolButton* btnGoToPathClose = nullptr;

signals:
    void GoRequested();
    void CloseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A count with ',' between groups of three digits, whatever the locale: "118,093".
[[nodiscard]] QString GroupedNumber(uint64_t value);
