#!/bin/sh
# The Qt layer (editor/qt, app, auxwindows, settings/qt) changes no node, flag, selection or mark of
# a document itself: every change is a command of TJsonDocument. The tree model and view see the
# store only as const (a compile-time wall); this check covers the rest of the layer, which holds
# the document. It fails, naming the lines, when a file there
#   - calls a mutator of a store (store.SetSelected(...), FDoc->Store().SetExpanded(...), ...),
#   - holds a TNodeStore by a reference or pointer that is not const (auto& of Store() included),
#   - opens an update bracket (TUpdateBracket), or
#   - calls a free function that changes a store (ExpandAll, CollapseAll, ApplyFilter, ...).
# Adding and removing observers and change gates is no change of the document and passes.
#
# Usage: qt_changes_through_document.sh SOURCE_DIR   (the check)
#        qt_changes_through_document.sh --self-test  (every kind of call above is caught)
set -u

# Member calls on a store: the receiver is Store() or a name ending in "store"/"Store".
MEMBER='([Ss]tore(\(\))?)[[:space:]]*(\.|->)[[:space:]]*(Set[A-Z]|Add|Insert|Move|Delete|Clear|Adopt|Apply|Prepare|Reserve|BeginUpdate|EndUpdate|BeginRecording|EndRecording|Release|Create|StartLoading|AboutToChange)[A-Za-z]*[[:space:]]*\('
REGISTRATION='(Add|Remove)(Observer|ChangeGate)[[:space:]]*\('
FREE='(^|[^[:alnum:]_.>:])(ExpandAll|CollapseAll|ExpandLevels|ExpandWithinBudget|AutoExpandTree|ApplyFilter|ApplyFilterMarks|ApplyFilterMarksPart|ComputeFilterMarks|ReadJsonIntoStore)[[:space:]]*\('
BRACKET='(^|[^[:alnum:]_])TUpdateBracket([^[:alnum:]_]|$)'
AUTOREF='auto[[:space:]]*[&*][^=;]*=[^;]*Store\(\)[[:space:]]*;'

# Prints file:line: text for every offending line of the C++ files under $1's Qt folders.
scan() {
    root=$1
    for dir in editor/qt app auxwindows settings/qt; do
        [ -d "$root/$dir" ] || continue
        find "$root/$dir" -type f \( -name '*.cpp' -o -name '*.h' \) | sort | while read -r file; do
            rel=${file#"$root"/}
            # Comments are not code: line comments are cut before matching.
            sed -E 's://.*$::' "$file" | grep -nE "$MEMBER" | grep -vE "$REGISTRATION" | sed "s|^|$rel:|"
            sed -E 's://.*$::' "$file" | grep -nE "$FREE|$BRACKET|$AUTOREF" | sed "s|^|$rel:|"
            sed -E 's://.*$::; s/const[[:space:]]+TNodeStore[[:space:]]*[&*]//g' "$file" |
                grep -nE '(^|[^[:alnum:]_])TNodeStore[[:space:]]*[&*]' | sed "s|^|$rel:|"
        done
    done
}

if [ "${1:-}" = "--self-test" ]; then
    tmp=$(mktemp -d) || exit 2
    trap 'rm -rf "$tmp"' EXIT
    mkdir -p "$tmp/editor/qt" "$tmp/app"
    # Each line below must be caught on its own.
    cat > "$tmp/editor/qt/Bad.cpp" <<'CODE'
    FDoc->Store().SetSelected(node);
    store.SetExpanded(n, true);
    FStore->DeleteNode(n);
    FModel->Store().MoveNode(n, p, 0);
    TNodeStore& store = FDoc->Store();
    TNodeStore* s = &FDoc->Store();
    TUpdateBracket bracket(store);
    ExpandAll(FDoc->Store(), NoNode);
    auto& s = FDoc->Store();
CODE
    # None of these may be caught.
    cat > "$tmp/app/Good.cpp" <<'CODE'
    const TNodeStore& store = FDoc->Store();
    const TNodeId n = store.Selected();
    FDoc->Store().AddChangeGate(job.get());
    store.AddObserver(this);
    FDoc->ExpandAllSelected();
    FDoc->SelectNode(node);
    FModel->Cells().ExpandAllBelow(node);
    // store.SetSelected(node) in a comment
    if (TNodeStore::Root() == n) {}
CODE
    found=$(scan "$tmp")
    status=0
    expected=$(grep -c . "$tmp/editor/qt/Bad.cpp")
    caught=$(printf '%s\n' "$found" | grep -c '^editor/qt/Bad.cpp:')
    if [ "$caught" -ne "$expected" ]; then
        echo "self-test: $caught of $expected planted changes caught:"
        printf '%s\n' "$found"
        status=1
    fi
    if printf '%s\n' "$found" | grep -q '^app/Good.cpp:'; then
        echo "self-test: allowed lines caught:"
        printf '%s\n' "$found" | grep '^app/Good.cpp:'
        status=1
    fi
    [ $status -eq 0 ] && echo "self-test passed"
    exit $status
fi

root=${1:?usage: $0 SOURCE_DIR | --self-test}
found=$(scan "$root")
if [ -n "$found" ]; then
    echo "The Qt layer changes a document's store itself; make it a TJsonDocument command:"
    printf '%s\n' "$found"
    exit 1
fi
echo "No store changes in the Qt layer"
