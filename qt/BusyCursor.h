// The busy cursor and its counterpart for questions.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

// The wait cursor, shown while the window's thread does work the user waits for (reading, generating or
// writing a document, a command over many nodes); the window takes no input meanwhile anyway. Nested
// busy cursors show one cursor, which goes when the outermost one closes, on every way out.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

    // Handles the pending paint events (no user input) so the window, the area of a dialog just closed
    // included, is drawn with the wait cursor before the work starts: for work that starts as a dialog
    // or a menu closes and would otherwise leave their picture on the screen while it runs.
    void ShowNow() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
};

// While a busy cursor is up, a box or dialog the user must answer shows the ordinary arrow.
class TArrowCursorWhileAsking {
public:
    TArrowCursorWhileAsking() : FActive(QApplication::overrideCursor() != nullptr)
    {
        if (FActive)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~TArrowCursorWhileAsking()
    {
        if (FActive)
            QApplication::restoreOverrideCursor();
    }
    TArrowCursorWhileAsking(const TArrowCursorWhileAsking&) = delete;
    TArrowCursorWhileAsking& operator=(const TArrowCursorWhileAsking&) = delete;

private:
    bool FActive;
};
