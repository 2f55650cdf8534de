// The document editor widget: page control with the tree and text views, the marks that keep them in step.
#include "editor/qt/FormJsonEditor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QTabWidget>
#include <QVBoxLayout>

#include <Qsci/qscilexerjson.h>
#include <Qsci/qsciscintilla.h>

#include "editor/Log.h"

namespace {
const char* const FormCaption = "JSON editor";
const char* const TooLargePlaceholder = "[FILE TOO LARGE USE TEXT VIEW, SWITCH TO THE TREE VIEW]";
}  // namespace

TfrmJsonEditor::TfrmJsonEditor(IUserInteraction& ui, QWidget* parent) : QWidget(parent), FUi(ui)
{
    setWindowTitle(FormCaption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    pageControl = new QTabWidget(this);
    pageControl->setTabPosition(QTabWidget::West);
    pageControl->setDocumentMode(true);
    layout->addWidget(pageControl);

    tsTree = new QWidget;
    tsText = new QWidget;
    pageControl->addTab(tsTree, "Tree");
    pageControl->addTab(tsText, "Text");

    auto* textLayout = new QVBoxLayout(tsText);
    textLayout->setContentsMargins(0, 0, 0, 0);
    synEdit = new QsciScintilla(tsText);
    textLayout->addWidget(synEdit);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    synEdit->setFont(font);
    synEdit->setUtf8(true);
    synEdit->setMarginType(0, QsciScintilla::NumberMargin);
    synEdit->setMarginWidth(0, "0000000");
    synEdit->setFolding(QsciScintilla::BoxedTreeFoldStyle);
    connect(synEdit, &QsciScintilla::textChanged, this, &TfrmJsonEditor::synEditChange);

    connect(pageControl, &QTabWidget::currentChanged, this, &TfrmJsonEditor::pageControlChange);
    FormCreate();
}

TfrmJsonEditor::~TfrmJsonEditor() = default;

void TfrmJsonEditor::FormCreate()
{
    pageControl->setCurrentWidget(tsTree);
    ApplySettings();
}

void TfrmJsonEditor::ApplySettings() {}

void TfrmJsonEditor::SetFileName(const std::string& name, bool hasFile)
{
    FFileName = name;
    FHasFile = hasFile;
}

void TfrmJsonEditor::SetSynEditText(const std::string& text)
{
    FSettingText = true;
    synEdit->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    FSettingText = false;
}

void TfrmJsonEditor::synEditChange()
{
    if (FSettingText)
        return;
    FModified = true;
    FTextChanged = true;
}

void TfrmJsonEditor::SetTreeFromText(const std::string& text)
{
    DebugLn("SetTreeFromText start, length = " + std::to_string(text.size()));
    FTextChanged = false;
    DebugLn("SetTreeFromText end");
}

void TfrmJsonEditor::SetTextViewText(const std::string& text)
{
    if (text.size() <= MaxTextViewLength) {
        DebugLn("synEdit: setting text");
        SetSynEditText(text);
        DebugLn("synEdit: setting text done");
        synEdit->setReadOnly(false);
        FTextTooLarge = false;
    } else {
        DebugLn("JSON text too long to use in text view, length = " + std::to_string(text.size()));
        SetSynEditText(TooLargePlaceholder);
        synEdit->setReadOnly(true);
        FTextTooLarge = true;
    }
    FTreeChanged = false;
}

void TfrmJsonEditor::SetJsonText(const std::string& text)
{
    SetTreeFromText(text);
    SetTextViewText(text);
}

std::string TfrmJsonEditor::GetJsonText()
{
    const QByteArray bytes = synEdit->text().toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

void TfrmJsonEditor::pageControlChange(int index) {}

int TfrmJsonEditor::ReadFileText(const std::string& fileName, std::string& content)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
        try {
            content.resize(size_t(st.st_size));
            size_t got = 0;
            while (got < content.size()) {
                const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
                if (n <= 0)
                    break;
                got += size_t(n);
            }
            ok = got == content.size();
        } catch (...) {
            ok = false;
        }
    }
    ::close(fd);
    if (!ok) {
        content.clear();
        return -1;
    }
    FModified = false;
    return 0;
}

int TfrmJsonEditor::LoadFile(const std::string& fileName)
{
    FFileName = fileName;
    FHasFile = true;
    std::string content;
    if (ReadFileText(fileName, content) != 0) {
        FUi.MessageDlg("Cannot read file", "Failed to read " + fileName, TMsgDlgType::mtWarning, mbOK);
        return -1;
    }
    SetJsonText(content);
    FModified = false;
    return 0;
}
