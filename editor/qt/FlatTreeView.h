// The view of the flat tree model: a table of three columns whose first column draws each row's
// indentation and expander, so that the tree shows as a tree while the view knows only a list.
// A prototype beside TJsonTreeView (see TFlatTreeModel); clicking an expander or pressing Right /
// Left expands or collapses the node (Left on a collapsed node goes to its parent's row).
#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

class TFlatTreeModel;

class TFlatTreeView : public QTableView {
    Q_OBJECT
public:
    explicit TFlatTreeView(QWidget* parent = nullptr);

    void SetFlatModel(TFlatTreeModel* model);
    [[nodiscard]] TFlatTreeModel* FlatModel() const { return FModel; }
    // Pixels of indentation per level; the expander takes one more step before the text.
    [[nodiscard]] static int IndentStep() { return 18; }
    // Where the expander of a row at `depth` is drawn in a first-column cell at `cell`.
    [[nodiscard]] static QRect ExpanderRect(const QRect& cell, int depth);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TFlatTreeModel* FModel = nullptr;
};

// Paints a first-column cell: the indentation, the expander (branch indicator of the style) and the
// text after them.
class TFlatTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
