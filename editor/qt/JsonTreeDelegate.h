// In-place editors of the document tree: the type and Bool drop-down lists, a line edit for names
// and numbers, and a multi-line editor for string values when the settings ask for one.
#pragma once

#include <string>

#include <QStyledItemDelegate>

#include "editor/NodeStore.h"

class TJsonTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TJsonTreeDelegate(const TNodeStore& store, QObject* parent = nullptr);

    // Whether a cell may be edited: not the top node's name, not an array element's name, and a
    // value only for strings, numbers and booleans.
    [[nodiscard]] static bool treeEditing(const TNodeStore& store, TNodeId node, int column);
    // The text an editor starts with: the bare name, the type text, the value (a string unchanged);
    // for a text too long to edit in place, its first MaxCellDisplayBytes bytes.
    [[nodiscard]] static std::string EditText(const TNodeStore& store, TNodeId node, int column);

    // A text widget lays out each line whole (one line of 64 KiB takes 0.3 s, of 256 KiB 7 s), so a
    // name or string value with a line longer than MaxInPlaceLineBytes, or longer than
    // MaxInPlaceEditBytes in all, is not edited in place: its editor opens read-only with a note and
    // the start of the text, and commits nothing. Such a value is edited on the page "Text" (when the
    // document is small enough to be shown there) or replaced by pasting.
    static constexpr size_t MaxInPlaceLineBytes = 64 * 1024;
    static constexpr size_t MaxInPlaceEditBytes = 1024 * 1024;
    [[nodiscard]] static bool TooLongToEditInPlace(const TNodeStore& store, TNodeId node, int column);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    const TNodeStore& FStore;
};
