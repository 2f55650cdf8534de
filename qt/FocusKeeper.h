// Gives the keyboard focus back after a modal box or dialog.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

// Remembers the widget that has the keyboard focus and gives the focus (and its window the
// activation) back when it goes out of scope: after a message box the tree, or the text view, takes
// keys again at once (Ctrl+S works without a click first). A widget destroyed meanwhile is skipped.
class TFocusKeeper {
public:
    TFocusKeeper() : FWidget(QApplication::focusWidget()) {}
    ~TFocusKeeper()
    {
        if (!FWidget || !FWidget->isVisible())
            return;
        if (QWidget* window = FWidget->window(); window && !window->isActiveWindow())
            window->activateWindow();
        FWidget->setFocus(Qt::OtherFocusReason);
    }
    TFocusKeeper(const TFocusKeeper&) = delete;
    TFocusKeeper& operator=(const TFocusKeeper&) = delete;

private:
    QPointer<QWidget> FWidget;
};
