// The real message boxes and file dialogs behind IUserInteraction and IFileDialogs.
#include "app/QtUserInteraction.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>

#include "app/FileNames.h"
#include "qt/BusyCursor.h"
#include "qt/FocusKeeper.h"
#include "qt/QtText.h"

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A message box is as wide as its text, but the window manager shows its caption in the title bar
// beside the window's buttons: a short text under a longer caption had the caption cut ("Root node
// c... be deleted"). The box is made wide enough for the caption in the title font, drawn bold as
// most title bars draw it, with room for an icon and three buttons; never wider than the screen.
void FitCaption(QMessageBox& box)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height();
    if (const QScreen* screen = box.screen())
        width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    // The box sizes itself to its layout when shown; a spacer across it holds it open.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const QMargins margins = grid->contentsMargins();
    width -= margins.left() + margins.right();
    if (width > 0)
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

std::optional<std::string> RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title,
                                         const TFileDialogOptions& options)
{
    TFocusKeeper focus;
    TArrowCursorWhileAsking arrow;
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!options.Filter.empty())
        dialog.setNameFilter(ToQString(options.Filter));
    if (!options.ConfirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);

    // The dialog works in texts: a name that is not UTF-8 shows with replacement characters and is
    // mapped back to its bytes when it comes back.
    const QString fileName = DisplayFileName(options.FileName);
    QString folder = DisplayFileName(options.InitialDir);
    QString preset = fileName;
    if (fileName.contains(QLatin1Char('/'))) {
        const QFileInfo info(fileName);
        if (folder.isEmpty())
            folder = info.absolutePath();
        preset = info.fileName();
    }
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!preset.isEmpty())
        dialog.selectFile(preset);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    if (options.SelectedFilter)
        *options.SelectedFilter = ToStdString(dialog.selectedNameFilter());
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return std::nullopt;
    std::optional<std::string> path = FileNameFromDialog(chosen.front(), options.FileName);
    if (!path) {
        QMessageBox box(QMessageBox::Warning, title,
                        QObject::tr("More than one file in this folder shows as\n%1\nTheir names differ only in "
                                    "bytes that are not UTF-8. Rename one of them to choose it here.")
                            .arg(chosen.front()),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    return path;
}

}  // namespace

QString MessageBoxText(const std::string& text)
{
    QString shown = ToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QChar(u'\0'), QStringLiteral("\\u0000"));
    return shown;
}

TModalResult TQtUserInteraction::MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                                            TMsgDlgButtons buttons)
{
    TFocusKeeper focus;  // declared first: the focus returns after the box has gone
    TArrowCursorWhileAsking arrow;
    QMessageBox box(FParent);
    box.setWindowTitle(MessageBoxText(caption));
    // Plain text: file names may hold '<' and '&'.
    box.setTextFormat(Qt::PlainText);
    box.setText(MessageBoxText(text));
    box.setIcon(IconOf(type));

    QMessageBox::StandardButtons set;
    if (buttons & mbYes)
        set |= QMessageBox::Yes;
    if (buttons & mbNo)
        set |= QMessageBox::No;
    if (buttons & mbOK)
        set |= QMessageBox::Ok;
    if (buttons & mbCancel)
        set |= QMessageBox::Cancel;
    if (set == QMessageBox::NoButton)
        set = QMessageBox::Ok;
    box.setStandardButtons(set);
    if ((set & QMessageBox::No) && (buttons & mbDefaultNo))
        box.setDefaultButton(QMessageBox::No);
    else if (set & QMessageBox::Yes)
        box.setDefaultButton(QMessageBox::Yes);
    else if (set & QMessageBox::Ok)
        box.setDefaultButton(QMessageBox::Ok);
    if (set & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    FitCaption(box);

    switch (box.exec()) {
    case QMessageBox::Yes: return TModalResult::mrYes;
    case QMessageBox::No: return TModalResult::mrNo;
    case QMessageBox::Ok: return TModalResult::mrOk;
    default: return TModalResult::mrCancel;
    }
}

std::optional<std::string> TQtFileDialogs::ExecuteOpen(const TFileDialogOptions& options)
{
    return RunFileDialog(FParent, QFileDialog::AcceptOpen, QObject::tr("Open"), options);
}

std::optional<std::string> TQtFileDialogs::ExecuteSave(const TFileDialogOptions& options)
{
    return RunFileDialog(FParent, QFileDialog::AcceptSave, QObject::tr("Save"), options);
}
