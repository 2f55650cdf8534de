// The tree model adapter over the node store: the rows as the tree shows them, notifications, the
// display tree of a filtered tree, and the view's expanded rows following the store. The model is
// flat; the tree is walked through the rows' depths (TreeRows.h).
#include <map>
#include <vector>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/store/EditHistory.h"
#include "editor/store/NodeStore.h"
#include "editor/tree/TreeExpansion.h"
#include "qt/QtText.h"
#include "TreeRows.h"

namespace {

// Builds root { a: 1, b: [ true, null ], c: "x" } attached under the store's invisible root, its
// containers expanded.
struct TFixture {
    TNodeStore store;
    TNodeId root, a, b, b0, b1, c;
    std::vector<std::tuple<TNodeId, int, std::string>> commits;

    TFixture()
    {
        root = store.AddChild(TNodeStore::Root(), jkObject);
        store.SetName(root, "root");
        a = store.AddChild(root, jkNumber);
        store.SetName(a, "a");
        store.SetIntValue(a, 1);
        b = store.AddChild(root, jkArray);
        store.SetName(b, "b");
        b0 = store.AddChild(b, jkBoolean);
        b1 = store.AddChild(b, jkNull);
        c = store.AddChild(root, jkString);
        store.SetName(c, "c");
        store.SetStringValue(c, "x");
        store.SetExpanded(root, true);
        store.SetExpanded(b, true);
    }

    // The cells as the model reads them: name and kind number, the name to edit, all but the type
    // editable, commits recorded.
    class TCells : public ITreeCells {
    public:
        explicit TCells(TFixture& fixture) : F(fixture) {}
        std::string CellDisplayText(TNodeId n, int column) const override
        {
            return column == 0 ? std::string(F.store.Name(n)) : std::to_string(int(F.store.Kind(n)));
        }
        bool CanEditCell(TNodeId, int column) const override { return column != 1; }
        TCellEditor CellEditorKind(TNodeId, int column) const override
        {
            return column != 1 ? TCellEditor::NameText : TCellEditor::None;
        }
        std::string CellEditText(TNodeId n, int) const override { return std::string(F.store.Name(n)); }
        std::string CellPreviewText(TNodeId n, int column) const override { return CellEditText(n, column); }
        // The view's expansion, straight into the store as the document does it.
        void SetNodeExpanded(TNodeId n, bool expanded) override { F.store.SetExpanded(n, expanded); }
        void ExpandAllBelow(TNodeId n) override { ExpandAll(F.store, n); }
        void CollapseAllBelow(TNodeId n) override { CollapseAll(F.store, n); }
        // Looks at every node, as the document's counter would tell.
        bool AnyNodeHidden() const override
        {
            for (TNodeId n = F.store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = F.store.NextInTreeOrder(n))
                if (F.store.Hidden(n))
                    return true;
            return false;
        }

    private:
        TFixture& F;
    };
    TCells cells{*this};
    ITreeCells& Cells() { return cells; }
    // Records the edits a model reports.
    void RecordCommits(TJsonTreeModel& model)
    {
        QObject::connect(&model, &TJsonTreeModel::CellEdited, [this](quint32 n, int column, const QString& text) {
            commits.emplace_back(n, column, ToStdString(text));
        });
    }
};

QString Cell(const QModelIndex& index)
{
    return index.data().toString();
}

}  // namespace

class TestJsonTreeModel : public QObject {
    Q_OBJECT
private slots:
    // Undo and redo reach the views as ordinary notifications: a deletion kept for undo, a move, a new
    // child order and a rename, undone and redone, keep the model consistent (the tester checks each
    // pair) and show the same rows again; kept rows are out of the model.
    void HistoryKeepsTheModelConsistent()
    {
        TFixture f;
        TEditHistory history(f.store);
        TJsonTreeModel model(f.store, f.Cells());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex root = model.index(0, 0);
        const auto names = [&] {
            QStringList list;
            for (int row = 0; row < TreeChildCount(&model, root); ++row)
                list << Cell(TreeChild(&model, root, row));
            return list;
        };
        {
            TEditStep step(history, "Delete node");
            f.store.DeleteNode(f.b);
        }
        QCOMPARE(names(), (QStringList{"a", "c"}));
        QVERIFY(!model.IndexOf(f.b0).isValid());
        {
            TEditStep step(history, "Move");
            f.store.MoveNode(f.c, f.root, 0);
            f.store.SetName(f.c, "c2");
        }
        {
            TEditStep step(history, "Sort");
            const std::vector<TNodeId> order{f.a, f.c};
            f.store.SetChildOrder(f.root, order);
        }
        QCOMPARE(names(), (QStringList{"a", "c2"}));
        history.Undo();
        QCOMPARE(names(), (QStringList{"c2", "a"}));
        history.Undo();
        QCOMPARE(names(), (QStringList{"a", "c"}));
        history.Undo();
        QCOMPARE(names(), (QStringList{"a", "b", "c"}));
        QCOMPARE(TreeChildCount(&model, model.IndexOf(f.b)), 2);
        QCOMPARE(model.IndexOf(f.b1), TreeChild(&model, model.IndexOf(f.b), 1));
        history.Redo();
        history.Redo();
        history.Redo();
        QCOMPARE(names(), (QStringList{"a", "c2"}));
    }

    // Rows, parents and texts come straight from the store, and every store change keeps the model
    // consistent for the views (the tester checks each notification pair).
    void StructureAndNotifications()
    {
        TFixture f;
        TJsonTreeModel model(f.store, f.Cells());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        QCOMPARE(TreeChildCount(&model, QModelIndex()), 1);
        const QModelIndex root = model.index(0, 0);
        QCOMPARE(TJsonTreeModel::NodeOf(root), f.root);
        QCOMPARE(TreeChildCount(&model, root), 3);
        const QModelIndex b = TreeChild(&model, root, 1);
        QCOMPARE(Cell(b), QString("b"));
        QCOMPARE(TreeParent(&model, TreeChild(&model, b, 1, 2)), b);
        QCOMPARE(model.IndexOf(f.b1), TreeChild(&model, b, 1));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString("Node value"));
        QVERIFY(model.headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        const TNodeId d = f.store.AddChild(f.root, jkString);
        f.store.SetName(d, "d");
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(Cell(TreeChild(&model, root, 3)), QString("d"));

        // A move resets the rows (they are built again in one pass).
        QSignalSpy moved(&model, &QAbstractItemModel::modelReset);
        f.store.MoveAfter(d, f.a);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(Cell(TreeChild(&model, root, 1)), QString("d"));
        QCOMPARE(Cell(TreeChild(&model, root, 2)), QString("b"));

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        f.store.DeleteNode(f.b);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(TreeChildCount(&model, root), 3);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        f.store.SetName(f.c, "renamed");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(Cell(model.IndexOf(f.c)), QString("renamed"));

        // A whole rebuild inside an update bracket, as loading a text does.
        {
            TUpdateBracket bracket(f.store);
            f.store.Clear();
            const TNodeId r = f.store.AddChild(TNodeStore::Root(), jkArray);
            f.store.SetExpanded(r, true);
            for (int i = 0; i < 5; ++i)
                f.store.AddChild(r, jkNull);
        }
        QCOMPARE(TreeChildCount(&model, model.index(0, 0)), 5);
    }

    // In-place edits are reported for the editor to run (CellEdited); the flags say which cells may be edited.
    void EditsGoThroughCommit()
    {
        TFixture f;
        TJsonTreeModel model(f.store, f.Cells());
        f.RecordCommits(model);
        const QModelIndex a = model.IndexOf(f.a, 0);
        QVERIFY(model.flags(a) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(a.siblingAtColumn(1)) & Qt::ItemIsEditable));
        QCOMPARE(model.data(a, Qt::EditRole).toString(), QString("a"));
        QVERIFY(model.setData(a, QString("new name é")));
        QCOMPARE(f.commits.size(), size_t(1));
        QCOMPARE(std::get<0>(f.commits[0]), f.a);
        QCOMPARE(std::get<2>(f.commits[0]), std::string("new name \xC3\xA9"));
    }

    // A hidden node takes no row, and its shown children stand in its place, so a filtered tree
    // still shows every match even under a parent that does not match.
    void HiddenNodesLeaveTheirChildrenInPlace()
    {
        TFixture f;
        TJsonTreeModel model(f.store, f.Cells());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        {
            TUpdateBracket bracket(f.store);
            f.store.SetHidden(f.b, true);
            f.store.SetHidden(f.b1, true);
        }
        QVERIFY(model.Filtered());
        const QModelIndex root = model.index(0, 0);
        QCOMPARE(TreeChildCount(&model, root), 3);  // a, b's element [0], c
        QCOMPARE(TJsonTreeModel::NodeOf(TreeChild(&model, root, 1)), f.b0);
        QCOMPARE(TreeParent(&model, model.IndexOf(f.b0)), root);
        QVERIFY(!model.IndexOf(f.b).isValid());

        // The top node hidden: its children become top-level rows.
        f.store.SetHidden(f.root, true);
        QCOMPARE(TreeChildCount(&model, QModelIndex()), 3);
        QVERIFY(!TreeParent(&model, model.IndexOf(f.c)).isValid());

        // Structure changes while filtered keep the display tree right.
        const TNodeId d = f.store.AddChild(f.b, jkString);
        QCOMPARE(TreeChildCount(&model, QModelIndex()), 4);
        QCOMPARE(TJsonTreeModel::NodeOf(TreeChild(&model, QModelIndex(), 2)), d);
        f.store.DeleteNode(f.b);
        QCOMPARE(TreeChildCount(&model, QModelIndex()), 2);

        // Clearing every mark returns to the plain mapping.
        f.store.SetHidden(f.root, false);
        QVERIFY(!model.Filtered());
        QCOMPARE(TreeChildCount(&model, QModelIndex()), 1);
        QCOMPARE(TreeChildCount(&model, model.index(0, 0)), 2);
    }

    // The display tree is rebuilt in place: filtering a large tree again, with other marks or after
    // clearing, neither grows the model's arrays nor reallocates them, and each rebuild shows exactly
    // the unmarked nodes, each under its nearest unmarked ancestor, in tree order.
    void FilterAgainWithoutGrowth()
    {
        TFixture f;
        // 400 objects of 3 members under the fixture's array b.
        for (int i = 0; i < 400; ++i) {
            const TNodeId item = f.store.AddChild(f.b, jkObject);
            f.store.SetExpanded(item, true);
            for (const char* name : {"x", "y", "z"})
                f.store.SetName(f.store.AddChild(item, jkNumber), name);
        }
        TJsonTreeModel model(f.store, f.Cells());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Marks the nodes whose id passes `hides`, in one bracket, and compares the rows with the
        // expected display tree.
        auto filter = [&](auto hides) {
            {
                TUpdateBracket bracket(f.store);
                for (TNodeId n = f.store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = f.store.NextInTreeOrder(n))
                    f.store.SetHidden(n, hides(n));
            }
            std::map<TNodeId, std::vector<TNodeId>> expected;
            for (TNodeId n = f.store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = f.store.NextInTreeOrder(n)) {
                if (f.store.Hidden(n))
                    continue;
                TNodeId parent = f.store.ParentOf(n);
                while (parent != TNodeStore::Root() && f.store.Hidden(parent))
                    parent = f.store.ParentOf(parent);
                expected[parent].push_back(n);
            }
            for (const auto& [parent, children] : expected) {
                const QModelIndex parentIndex = model.IndexOf(parent);
                QCOMPARE(TreeChildCount(&model, parentIndex), int(children.size()));
                for (size_t row = 0; row < children.size(); ++row) {
                    const QModelIndex index = TreeChild(&model, parentIndex, int(row));
                    QCOMPARE(TJsonTreeModel::NodeOf(index), children[row]);
                    QCOMPARE(TreeParent(&model, index), parentIndex);
                    QCOMPARE(model.IndexOf(children[row]), index);
                }
            }
        };

        filter([](TNodeId n) { return n % 3 == 0; });
        QVERIFY(model.Filtered());
        const size_t capacity = model.DisplayTreeCapacity();
        QVERIFY(capacity > 0);
        filter([](TNodeId) { return false; });
        QVERIFY(!model.Filtered());
        filter([](TNodeId n) { return n % 5 != 1; });
        QCOMPARE(model.DisplayTreeCapacity(), capacity);
        filter([](TNodeId n) { return n % 3 == 0; });
        QCOMPARE(model.DisplayTreeCapacity(), capacity);
        filter([&](TNodeId n) { return n == f.root || n == f.b; });
        QCOMPARE(model.DisplayTreeCapacity(), capacity);
    }

    // The view's expanded rows follow the store's flags (commands expand in the store), and the
    // user's clicks on the expander write the flags back.
    void ViewExpansionFollowsStore()
    {
        TFixture f;
        TJsonTreeModel model(f.store, f.Cells());
        TJsonTreeView view;
        view.SetJsonModel(&model);
        view.resize(400, 300);
        view.show();

        f.store.SetExpanded(f.b, false);
        f.store.SetExpanded(f.root, false);
        QCOMPARE(model.rowCount(), 1);
        f.store.SetExpanded(f.root, true);
        QVERIFY(view.isExpanded(model.IndexOf(f.root)));
        QCOMPARE(model.rowCount(), 4);
        {
            TUpdateBracket bracket(f.store);
            f.store.SetExpanded(f.b, true);
            f.store.SetExpanded(f.root, false);
        }
        QVERIFY(!view.isExpanded(model.IndexOf(f.root)));
        QCOMPARE(model.rowCount(), 1);  // b's rows wait under the closed root

        view.expand(model.IndexOf(f.root));
        QVERIFY(f.store.Expanded(f.root));
        QVERIFY(view.isExpanded(model.IndexOf(f.b)));
        QCOMPARE(model.rowCount(), 6);
        view.collapse(model.IndexOf(f.b));
        QVERIFY(!f.store.Expanded(f.b));

        // A pasted subtree keeps its expanded flags.
        const TNodeId top = f.store.CreateNode(jkArray);
        const TNodeId inner = f.store.AddChild(top, jkArray);
        f.store.AddChild(inner, jkNull);
        f.store.SetExpanded(top, true);
        f.store.SetExpanded(inner, true);
        f.store.InsertNode(f.root, 1, top);
        QVERIFY(view.isExpanded(model.IndexOf(top)));
        QVERIFY(view.isExpanded(model.IndexOf(inner)));
    }
};

QTEST_MAIN(TestJsonTreeModel)
#include "tst_json_tree_model.moc"
