// Walking the editor's tree view as the user sees it: the view is a flat list of rows whose depths
// make the tree (TJsonTreeModel::DepthRole), so a child of a row is found among the deeper rows
// below it.
#pragma once

#include <QAbstractItemModel>

#include "editor/qt/JsonTreeModel.h"

// Child `row` of the row `parent` as the tree shows it (parent invalid: the top-level rows); invalid
// when the parent is collapsed or shows fewer children.
inline QModelIndex TreeChild(const QAbstractItemModel* model, const QModelIndex& parent, int row, int column = 0)
{
    const int depth = parent.isValid() ? parent.siblingAtColumn(0).data(TJsonTreeModel::DepthRole).toInt() + 1 : 0;
    int seen = 0;
    for (int r = parent.isValid() ? parent.row() + 1 : 0; r < model->rowCount(); ++r) {
        const int d = model->index(r, 0).data(TJsonTreeModel::DepthRole).toInt();
        if (d < depth)
            break;
        if (d == depth && seen++ == row)
            return model->index(r, column);
    }
    return {};
}

// How many children the row `parent` shows (parent invalid: the top-level rows).
inline int TreeChildCount(const QAbstractItemModel* model, const QModelIndex& parent)
{
    int count = 0;
    while (TreeChild(model, parent, count).isValid())
        ++count;
    return count;
}

// The row the tree shows `index`'s row under (invalid for a top-level row).
inline QModelIndex TreeParent(const QAbstractItemModel* model, const QModelIndex& index)
{
    if (!index.isValid())
        return {};
    const int depth = index.siblingAtColumn(0).data(TJsonTreeModel::DepthRole).toInt();
    for (int r = index.row() - 1; depth > 0 && r >= 0; --r)
        if (model->index(r, 0).data(TJsonTreeModel::DepthRole).toInt() < depth)
            return model->index(r, 0);
    return {};
}
