// The about box: the program's name and version, when and how it was built, its web page and notices.
#pragma once

#include <functional>

#include <QDialog>
#include <QUrl>

#include "auxwindows/vinfo.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    // The record of the running program.
    explicit TfrmAbout(QWidget* parent = nullptr);
    // The texts of `versionInfo` (tests show a record of their own).
    TfrmAbout(const TVersionInfo& versionInfo, QWidget* parent = nullptr);

    // The notices: the licences of Qt, QScintilla and this program.
    [[nodiscard]] static QString NoticesText();

    // Opens an address with the desktop's web browser; tests replace it.
    std::function<void(const QUrl&)> OpenUrl;

    QLabel* Image = nullptr;
    QLabel* lblAppName = nullptr;
    QLabel* lblBuildTimestamp = nullptr;
    QLabel* lblBuildType = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblUrl = nullptr;
    QPlainTextEdit* memoLicenses = nullptr;
    QPushButton* btnOk = nullptr;

    void lblUrlClick();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
    // Key preview: Escape closes the box whichever control has the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const TVersionInfo& versionInfo);
    // true when the key closed the box
    bool FormKeyDown(int key);
};
