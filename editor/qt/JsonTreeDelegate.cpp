// In-place editors of the document tree. An editor only collects text; the model's setData hands it
// to the document's commit, which decides what changed.
#include "editor/qt/JsonTreeDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include "editor/document/JsonDocument.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "qt/QtText.h"
#include "settings/Settings.h"

namespace {
bool IsTextEditor(QObject* object)
{
    return qobject_cast<QLineEdit*>(object) || qobject_cast<QPlainTextEdit*>(object);
}

// Marks the read-only editor of a text too long to edit in place.
const char* const PreviewProperty = "treebraceReadOnlyPreview";
// On a drop-down editor's list: the editor it belongs to.
const char* const ComboEditorProperty = "treebraceComboEditor";

int IndentationOf(const QStyleOptionViewItem& option)
{
    if (const auto* view = qobject_cast<const TJsonTreeView*>(option.widget))
        return view->indentation();
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, option.widget);
}
}  // namespace

TJsonTreeDelegate::TJsonTreeDelegate(const ITreeCells& cells, QObject* parent)
    : QStyledItemDelegate(parent), FCells(cells)
{
}

QWidget* TJsonTreeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    const TCellEditor kind = FCells.CellEditorKind(TNodeId(index.internalId()), index.column());
    if (kind == TCellEditor::None)
        return nullptr;
    if (kind == TCellEditor::TypeList || kind == TCellEditor::BoolList) {
        auto* combo = new QComboBox(parent);
        if (kind == TCellEditor::TypeList) {
            TTreeData data;
            const std::pair<TJsonKind, bool> kinds[] = {{jkObject, false}, {jkArray, false},  {jkString, false},
                                                        {jkNumber, false}, {jkNumber, true},  {jkBoolean, false},
                                                        {jkNull, false}};
            for (const auto& [kind, isFloat] : kinds) {
                data.Kind = kind;
                data.IsFloat = isFloat;
                combo->addItem(ToQString(NodeTypeText(data)));
            }
        } else {
            combo->addItems({"false", "true"});
        }
        // Picking an item ends the edit, as Enter does.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            auto* self = const_cast<TJsonTreeDelegate*>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
        });
        QTimer::singleShot(0, combo, [combo] {
            if (combo->isVisible())
                combo->showPopup();
        });
        // Escape in the open list cancels the edit at once; by itself the list would only close and
        // leave the editor waiting for a second Escape.
        combo->view()->installEventFilter(const_cast<TJsonTreeDelegate*>(this));
        combo->view()->setProperty(ComboEditorProperty, QVariant::fromValue(static_cast<QObject*>(combo)));
        return combo;
    }
    if (kind == TCellEditor::ReadOnlyPreview) {
        auto* preview = new QPlainTextEdit(parent);
        preview->setReadOnly(true);
        preview->setProperty(PreviewProperty, true);
        preview->setTabChangesFocus(true);
        preview->setFrameShape(QFrame::Box);
        return preview;
    }
    const bool multiline = kind == TCellEditor::NameText     ? AppSettings.Tree.multilineStringNameEditor
                           : kind == TCellEditor::StringText ? AppSettings.Tree.multilineStringValueEditor
                                                             : false;
    if (multiline) {
        auto* memo = new QPlainTextEdit(parent);
        memo->setTabChangesFocus(true);
        memo->setFrameShape(QFrame::Box);
        return memo;
    }
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    return edit;
}

void TJsonTreeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The first item equal to the node's text; none for an unknown kind.
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor); memo && memo->property(PreviewProperty).toBool()) {
        memo->setPlainText(ToQString(FCells.CellPreviewText(TNodeId(index.internalId()), index.column())));
    } else if (memo) {
        memo->setPlainText(text);
        memo->selectAll();
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(text);
        edit->selectAll();
    }
}

void TJsonTreeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (editor->property(PreviewProperty).toBool())
        return;  // shows only the start of the text: nothing to commit
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        text = combo->currentIndex() >= 0 ? combo->currentText() : QString();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
        text = memo->toPlainText();
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        text = edit->text();
    // An editor closed without a change commits nothing: the value cell of a float shows 15
    // significant digits, and reading that text back would round the stored number.
    if (text == index.data(Qt::EditRole).toString())
        return;
    model->setData(index, text, Qt::EditRole);
}

void TJsonTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    painter->setClipRect(option.rect);  // nothing of a deep row spills into the next column
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int depth = index.data(TJsonTreeModel::DepthRole).toInt();
    const int indentation = IndentationOf(option);

    // The row's background (selection included) across the whole cell, then the expander, then the
    // text after them.
    QStyleOptionViewItem background = opt;
    background.text.clear();
    background.icon = {};
    background.state &= ~QStyle::State_HasFocus;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    if (index.data(TJsonTreeModel::ExpandableRole).toBool()) {
        QStyleOption branch;
        branch.rect = TJsonTreeView::ExpanderRect(opt.rect, depth, indentation);
        branch.palette = opt.palette;
        branch.direction = opt.direction;
        branch.state = QStyle::State_Item | QStyle::State_Children | (opt.state & (QStyle::State_Enabled |
                                                                                  QStyle::State_Selected));
        if (index.data(TJsonTreeModel::ExpandedRole).toBool())
            branch.state |= QStyle::State_Open;
        style->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, widget);
    }
    QStyleOptionViewItem text = option;
    text.rect = TJsonTreeView::TextRect(option.rect, depth, indentation);
    QStyledItemDelegate::paint(painter, text, index);
    painter->restore();
}

QSize TJsonTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == 0) {
        const int depth = index.data(TJsonTreeModel::DepthRole).toInt();
        size.rwidth() += TJsonTreeView::TextRect(QRect(), depth, IndentationOf(option)).left();
    }
    return size;
}

void TJsonTreeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    QRect rect = option.rect;
    if (index.column() == 0)  // past the indentation and the expander
        rect = TJsonTreeView::TextRect(rect, index.data(TJsonTreeModel::DepthRole).toInt(), IndentationOf(option));
    if (qobject_cast<QPlainTextEdit*>(editor)) {
        // A multi-line editor gets room for a few lines below the cell's top.
        const int lines = 6;
        rect.setHeight(std::max(rect.height(), editor->fontMetrics().lineSpacing() * lines + 8));
        // Near the bottom of the view it opens upwards, so that it stays whole.
        if (const QWidget* viewport = editor->parentWidget(); viewport && rect.bottom() > viewport->height())
            rect.moveBottom(std::max(rect.height() - 1, viewport->height() - 1));
    }
    editor->setGeometry(rect);
}

bool TJsonTreeDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (auto* combo = qobject_cast<QComboBox*>(object->property(ComboEditorProperty).value<QObject*>())) {
        // A drop-down editor's list: only Escape is the delegate's; the list is no editor itself.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            combo->hidePopup();
            emit closeEditor(combo, QAbstractItemDelegate::RevertModelCache);
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress && IsTextEditor(object)) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* editor = static_cast<QWidget*>(object);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // multilineStringEnterHandling 0: Enter ends, Ctrl+Enter breaks the line; 1: the reverse.
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            const int handling = AppSettings.Tree.multilineStringEnterHandling;
            if ((handling == 0 && !ctrl) || (handling == 1 && ctrl)) {
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                return true;
            }
            if (auto* memo = qobject_cast<QPlainTextEdit*>(object); memo && !memo->isReadOnly())
                memo->insertPlainText("\n");
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
