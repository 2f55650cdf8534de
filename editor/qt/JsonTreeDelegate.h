// In-place editors of the document tree: the type and Bool drop-down lists, a line edit for names
// and numbers, and a multi-line editor for string values when the settings ask for one. It also
// paints the first column as a tree's: indentation, expander, text.
#pragma once

#include <QStyledItemDelegate>

#include "editor/document/TreeCells.h"

class TJsonTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The editor a cell takes and the text it starts with come from the document's cell rules.
    TJsonTreeDelegate(const ITreeCells& cells, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // The first column draws the row's indentation and the style's branch indicator before the text.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A first-column cell's width takes in the indentation and the expander before the text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    const ITreeCells& FCells;
};
