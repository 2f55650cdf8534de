/*
 * Applies a patch to a document held in a node store, either a JSON Patch (an array of operations
 * run in order) or a JSON Merge Patch (a tree laid over the document). Patch text is first parsed
 * into a store of its own, and values reach the document as copies made by CopySubtree. A copy
 * starts out detached and is then either inserted or freed. Both kinds of patch run inside
 * AllOrNothing, which journals the changes and takes them back on failure, so the steps below it
 * may stop halfway. Failures come back as false with a reason in `error`.
 */
#include "editor/compare/JsonPatch.h"

#include <optional>
#include <vector>

#include "editor/compare/JsonCompare.h"
#include "editor/io/NodeJsonWriter.h"
#include "editor/io/NodeTreeReader.h"
#include "json/JsonErrors.h"

namespace {

// For messages only: quotes inside `text` are not escaped.
std::string Quoted(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted.append(text);
    quoted += '"';
    return quoted;
}

// A JSON Pointer as its tokens; nullopt (with the reason) when it is not one.
std::optional<std::vector<std::string>> ParsePointer(std::string_view pointer, std::string& error)
{
    // An empty pointer gives no tokens and means the whole document, while "/" gives one empty
    // token, the member named "".
    std::vector<std::string> tokens;
    if (pointer.empty())
        return tokens;
    if (pointer[0] != '/') {
        error = Quoted(pointer) + " is not a JSON Pointer (it must start with /)";
        return std::nullopt;
    }
    std::string token;
    // Runs one step past the last character so that the end closes the last token just as a slash
    // does. "/a~1b/c" gives "a/b" and "c".
    for (size_t i = 1; i <= pointer.size(); ++i) {
        if (i == pointer.size() || pointer[i] == '/') {
            tokens.push_back(std::move(token));
            token.clear();
            continue;
        }
        const char c = pointer[i];
        if (c == '~') {
            // A ~ at the very end gets '\0' here and so is refused like any other wrong escape.
            const char next = i + 1 < pointer.size() ? pointer[i + 1] : '\0';
            if (next != '0' && next != '1') {
                error = Quoted(pointer) + " is not a JSON Pointer (~ must be followed by 0 or 1)";
                return std::nullopt;
            }
            token += next == '0' ? '~' : '/';
            ++i;
        } else {
            token += c;
        }
    }
    return tokens;
}

// An array index token: digits without a leading zero.
std::optional<uint32_t> ParseIndex(std::string_view token)
{
    // "0" passes and "01" does not. At most ten digits are let through, so the sum below cannot
    // overflow 64 bits.
    if (token.empty() || token.size() > 10 || (token.size() > 1 && token[0] == '0'))
        return std::nullopt;
    uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    // The largest index accepted is 4294967294.
    if (value >= UINT32_MAX)
        return std::nullopt;
    return uint32_t(value);
}

// Linear in the number of members. When a name occurs twice, the first one is found.
TNodeId FindMember(const TNodeStore& store, TNodeId object, std::string_view name)
{
    for (TNodeId child : store.Children(object))
        if (store.Name(child) == name)
            return child;
    return NoNode;
}

// Builds the pointer of the first `count` tokens again, escaped, so that a message can name just
// the part of a path that matters.
std::string PointerOf(const std::vector<std::string>& tokens, size_t count)
{
    std::string pointer;
    for (size_t i = 0; i < count; ++i)
        AppendPointerToken(pointer, tokens[i]);
    return pointer;
}

// The node at the first `count` tokens; NoNode with the reason when there is none.
TNodeId Resolve(const TNodeStore& store, const std::vector<std::string>& tokens, size_t count, std::string& error)
{
    // Walks down from the root node one token at a time; a `count` of 0 gives the root itself.
    // Callers pass one less than the number of tokens to get the parent of a place that need not
    // exist yet.
    TNodeId node = store.RootNode();
    if (node == NoNode) {
        error = "the document is empty";
        return NoNode;
    }
    for (size_t i = 0; i < count; ++i) {
        const TJsonKind kind = store.Kind(node);
        // Stays NoNode for a missing member, a bad or too large index, and a scalar, which has
        // nothing below it. "-" is no index either, so it resolves to nothing here; only Add gives
        // it a meaning.
        TNodeId next = NoNode;
        if (kind == jkObject) {
            next = FindMember(store, node, tokens[i]);
        } else if (kind == jkArray) {
            const std::optional<uint32_t> index = ParseIndex(tokens[i]);
            if (index && *index < store.ChildCount(node))
                next = store.ChildAt(node, *index);
        }
        if (next == NoNode) {
            // Names the path up to the first token that failed, not the whole path asked for.
            error = PointerOf(tokens, i + 1) + " does not exist";
            return NoNode;
        }
        node = next;
    }
    return node;
}

// A short text of a value for messages.
std::string ValueText(const TNodeStore& store, TNodeId node)
{
    std::string text = NodeJsonText(store, node, false);
    // Keeps a message short when the value is a large subtree.
    if (text.size() > 200) {
        text.resize(200);
        text += "...";
    }
    return text;
}

// The edits of the tree that the operations share. A detached node handed to Add or Replace is
// theirs from then on: it ends up in the tree or is freed through Drop, so the caller must not use
// or free it after a failure.
class TPatcher {
public:
    explicit TPatcher(TNodeStore& store) : FStore(store) {}

    // Puts the detached subtree `node` at `tokens` (the "add" rule): a member added or replaced, an
    // element inserted, or the whole document replaced. On failure `node` is freed.
    bool Add(const std::vector<std::string>& tokens, TNodeId node, std::string& error)
    {
        if (tokens.empty()) {
            const TNodeId old = FStore.RootNode();
            if (old != NoNode) {
                // The new root takes over the old one's name, which has to be read before the old
                // root is deleted.
                FStore.SetName(node, std::string(FStore.Name(old)));
                FStore.DeleteNode(old);
            } else {
                FStore.SetName(node, "root");
            }
            FStore.InsertNode(TNodeStore::Root(), 0, node);
            return true;
        }
        const TNodeId parent = Resolve(FStore, tokens, tokens.size() - 1, error);
        if (parent == NoNode)
            return Drop(node);
        const std::string& last = tokens.back();
        // Checked before anything is deleted, so a value that is too deep leaves the parent as it
        // was.
        if (!FStore.FitsUnder(parent, FStore.ContainerHeight(node))) {
            error = "the value would nest deeper than " + std::to_string(TNodeStore::MaxNesting) + " levels";
            return Drop(node);
        }
        if (FStore.Kind(parent) == jkObject) {
            FStore.SetName(node, last);
            const TNodeId existing = FindMember(FStore, parent, last);
            if (existing != NoNode) {
                // The row is read before the delete so that the new value takes the old member's
                // position. A new name goes to the end instead.
                const uint32_t row = FStore.RowOf(existing);
                FStore.DeleteNode(existing);
                FStore.InsertNode(parent, row, node);
            } else {
                FStore.InsertNode(parent, FStore.ChildCount(parent), node);
            }
            return true;
        }
        if (FStore.Kind(parent) == jkArray) {
            const uint32_t count = FStore.ChildCount(parent);
            // "-" stands for the place after the last element, as does an index equal to the
            // count. With 3 elements, 0 to 3 are accepted and 4 is refused.
            const std::optional<uint32_t> index = last == "-" ? std::optional<uint32_t>(count) : ParseIndex(last);
            if (!index) {
                error = Quoted(last) + " is not an index of the array " + PointerOf(tokens, tokens.size() - 1);
                return Drop(node);
            }
            if (*index > count) {
                error = "index " + last + " is beyond the end of the array " + PointerOf(tokens, tokens.size() - 1) +
                        " (" + std::to_string(count) + " elements)";
                return Drop(node);
            }
            FStore.SetName(node, "");
            FStore.InsertNode(parent, *index, node);
            return true;
        }
        error = PointerOf(tokens, tokens.size() - 1) + " is not an object or an array";
        return Drop(node);
    }

    // Puts the detached subtree `node` in the place of `target` (not the root node).
    bool Replace(TNodeId target, TNodeId node, std::string& error)
    {
        // `node` must already carry the name of `target`, because it is not set here. The parent
        // and the row are read while `target` still exists.
        const TNodeId parent = FStore.ParentOf(target);
        if (!FStore.FitsUnder(parent, FStore.ContainerHeight(node))) {
            error = "the value would nest deeper than " + std::to_string(TNodeStore::MaxNesting) + " levels";
            return Drop(node);
        }
        const uint32_t row = FStore.RowOf(target);
        FStore.DeleteNode(target);
        FStore.InsertNode(parent, row, node);
        return true;
    }

    bool Remove(const std::vector<std::string>& tokens, std::string& error)
    {
        // An empty `tokens` would resolve to the root node and delete it; ApplyOneOp refuses that
        // case beforehand.
        const TNodeId node = Resolve(FStore, tokens, tokens.size(), error);
        if (node == NoNode)
            return false;
        FStore.DeleteNode(node);
        return true;
    }

    // Returns false so that a failing path can free the node and report failure in one statement.
    bool Drop(TNodeId detached)
    {
        FStore.DeleteNode(detached);
        return false;
    }

private:
    TNodeStore& FStore;
};

// A member of an operation object; NoNode when it has none.
TNodeId Member(const TNodeStore& patch, TNodeId op, std::string_view name) { return FindMember(patch, op, name); }

// Runs one operation. The form of the operation is checked in full before the store is touched.
// `opName` is filled as soon as it is known, so that the caller can name the operation in its
// message; it stays empty when "op" is missing or not a string.
bool ApplyOneOp(TNodeStore& store, const TNodeStore& patch, TNodeId op, std::string& opName, std::string& error)
{
    if (patch.Kind(op) != jkObject) {
        error = "an operation must be an object";
        return false;
    }
    const TNodeId opNode = Member(patch, op, "op");
    if (opNode == NoNode || patch.Kind(opNode) != jkString) {
        error = "it has no \"op\"";
        return false;
    }
    opName = std::string(patch.StringValue(opNode));
    const TNodeId pathNode = Member(patch, op, "path");
    if (pathNode == NoNode || patch.Kind(pathNode) != jkString) {
        error = "it has no \"path\" string";
        return false;
    }
    const bool needsValue = opName == "add" || opName == "replace" || opName == "test";
    const bool needsFrom = opName == "move" || opName == "copy";
    if (!needsValue && !needsFrom && opName != "remove") {
        error = "unknown operation " + Quoted(opName);
        return false;
    }
    const std::string path(patch.StringValue(pathNode));
    const std::optional<std::vector<std::string>> tokens = ParsePointer(path, error);
    if (!tokens)
        return false;
    TNodeId value = NoNode;
    if (needsValue) {
        value = Member(patch, op, "value");
        // Only a missing member fails here: "value": null is a node of its own and a valid value.
        if (value == NoNode) {
            error = "it has no \"value\"";
            return false;
        }
    }
    std::optional<std::vector<std::string>> fromTokens;
    std::string from;
    if (needsFrom) {
        const TNodeId fromNode = Member(patch, op, "from");
        if (fromNode == NoNode || patch.Kind(fromNode) != jkString) {
            error = "it has no \"from\" string";
            return false;
        }
        from = std::string(patch.StringValue(fromNode));
        fromTokens = ParsePointer(from, error);
        if (!fromTokens)
            return false;
    }
    TPatcher patcher(store);
    if (opName == "test") {
        const TNodeId target = Resolve(store, *tokens, tokens->size(), error);
        if (target == NoNode)
            return false;
        // Compares with the default options, so 1.0 equals 1 and the order of members does not
        // count.
        if (!SubtreesEqual(store, target, patch, value)) {
            error = path + " is " + ValueText(store, target) + ", not " + ValueText(patch, value);
            return false;
        }
        return true;
    }
    if (opName == "remove") {
        if (tokens->empty()) {
            error = "the whole document cannot be removed";
            return false;
        }
        return patcher.Remove(*tokens, error);
    }
    if (opName == "add")
        return patcher.Add(*tokens, CopySubtree(patch, value, store, ""), error);
    if (opName == "replace") {
        // Unlike add, replace needs a target that exists.
        const TNodeId target = Resolve(store, *tokens, tokens->size(), error);
        if (target == NoNode)
            return false;
        // Replace cannot take the root node, so a whole document goes through the empty-path case
        // of Add.
        if (tokens->empty())
            return patcher.Add(*tokens, CopySubtree(patch, value, store, ""), error);
        return patcher.Replace(target, CopySubtree(patch, value, store, store.Name(target)), error);
    }
    // move and copy
    const TNodeId source = Resolve(store, *fromTokens, fromTokens->size(), error);
    if (source == NoNode)
        return false;
    if (opName == "move") {
        // Compares tokens, not text: from "/a" to "/a/b" is refused, from "/a" to "/ab" is fine.
        // Equal paths pass, and the value is taken out and put back. The size test comes first and
        // keeps std::equal within `tokens`.
        if (fromTokens->size() < tokens->size() &&
            std::equal(fromTokens->begin(), fromTokens->end(), tokens->begin())) {
            error = from + " cannot be moved into itself";
            return false;
        }
        // The copy is made while the source exists, and the target path is resolved after it is
        // gone. Moving "/0" to "/2" in [1,2,3] leaves [2,3], where index 2 is the end, giving
        // [2,3,1]. If Add then fails, the source is already deleted, and bringing it back is left
        // to the recorded changes.
        const TNodeId copy = CopySubtree(store, source, store, "");
        store.DeleteNode(source);
        return patcher.Add(*tokens, copy, error);
    }
    // The source stays, so the target path is resolved in the unchanged document. The copy is
    // complete before it is inserted, so a value can be copied into itself.
    return patcher.Add(*tokens, CopySubtree(store, source, store, ""), error);
}

// Merge patch (RFC 7396), iteratively: `patch` merged into `target`, whose name and place stay.
void MergeInto(TNodeStore& store, TNodeId target, const TNodeStore& patch, TNodeId top)
{
    // Replaces `node` by a copy of `value` (or an empty object) in its place, under its name.
    const auto replace = [&](TNodeId node, TNodeId value) {
        // Name, parent and row are all taken before the node is deleted.
        const std::string name(store.Name(node));
        const TNodeId parent = store.ParentOf(node);
        const uint32_t row = store.RowOf(node);
        const TNodeId made = value != NoNode ? CopySubtree(patch, value, store, name) : store.CreateNode(jkObject);
        if (value == NoNode)
            store.SetName(made, name);
        store.DeleteNode(node);
        store.InsertNode(parent, row, made);
        return made;
    };
    // Pairs still to merge: a node of the document and the patch node laid over it. The explicit
    // stack keeps deep patches off the call stack.
    std::vector<std::pair<TNodeId, TNodeId>> pending{{target, top}};
    while (!pending.empty()) {
        auto [node, p] = pending.back();
        pending.pop_back();
        // Anything but an object replaces the node whole, arrays included. A null gets here only
        // as the top of the patch, since null members are handled below.
        if (patch.Kind(p) != jkObject) {
            replace(node, p);
            continue;
        }
        // The old id is deleted by the replacement, so `node` must become the new one before
        // members are added to it.
        if (store.Kind(node) != jkObject)
            node = replace(node, NoNode);
        for (TNodeId member : patch.Children(p)) {
            const std::string_view name = patch.Name(member);
            const TNodeId existing = FindMember(store, node, name);
            // Null means remove; when there is no such member, nothing happens.
            if (patch.Kind(member) == jkNull) {
                if (existing != NoNode)
                    store.DeleteNode(existing);
                continue;
            }
            if (existing != NoNode) {
                pending.emplace_back(existing, member);
                continue;
            }
            TNodeId made;
            // A new object is built empty and merged rather than copied, so that nulls inside it
            // are dropped: {"a":{"b":null,"c":1}} merged into {} gives {"a":{"c":1}}. It is
            // inserted below before its pair is popped.
            if (patch.Kind(member) == jkObject) {
                made = store.CreateNode(jkObject);
                store.SetName(made, name);
                pending.emplace_back(made, member);
            } else {
                // Scalars and arrays are copied as they are, so nulls inside an array stay.
                made = CopySubtree(patch, member, store, name);
            }
            store.InsertNode(node, store.ChildCount(node), made);
        }
    }
}

// Runs `apply` with the store's changes recorded, and reverts them when it fails.
// A store that records already (an undo step of the document's history) is left to its recorder.
template <typename F>
bool AllOrNothing(TNodeStore& store, TPatchTrial trial, F apply)
{
    // Nothing is reverted on this path, whatever `trial` says: the changes made up to a failure
    // stay in the store until the outer recorder takes them back.
    if (store.Recording()) {
        TUpdateBracket bracket(store);
        return apply();
    }
    TStoreJournal journal;
    store.BeginRecording(journal);
    bool ok = false;
    try {
        TUpdateBracket bracket(store);
        ok = apply();
        // Recording ends before the journal is applied, so that the reverting is not itself
        // recorded.
        store.EndRecording();
        // A trial that succeeds is reverted too but still returns true, which tells the caller
        // that the patch would apply.
        if (!ok || trial == TPatchTrial::Revert)
            store.ApplyJournal(journal);
    } catch (...) {
        // An exception gets the same treatment as a failure before it is passed on: the document
        // is put back and the journal released.
        store.EndRecording();
        store.ApplyJournal(journal);
        store.ReleaseJournal(journal);
        throw;
    }
    store.ReleaseJournal(journal);
    return ok;
}

}  // namespace

bool ApplyJsonPatch(TNodeStore& store, const TNodeStore& patch, TNodeId top, std::string& error, TPatchTrial trial)
{
    if (patch.Kind(top) != jkArray) {
        error = "A JSON Patch is an array of operations";
        return false;
    }
    // Each operation sees the document as the ones before it left it, and the first failure ends
    // the run.
    return AllOrNothing(store, trial, [&] {
        const std::span<const TNodeId> ops = patch.Children(top);
        for (size_t i = 0; i < ops.size(); ++i) {
            std::string opName;
            std::string reason;
            if (!ApplyOneOp(store, patch, ops[i], opName, reason)) {
                // Operations are counted from 1 in messages. A second operation, a move without
                // "from", reads: Operation 2 (move) failed: it has no "from" string.
                error = "Operation " + std::to_string(i + 1) + (opName.empty() ? "" : " (" + opName + ")") +
                        " failed: " + reason;
                return false;
            }
        }
        return true;
    });
}

bool ApplyMergePatch(TNodeStore& store, const TNodeStore& patch, TNodeId top, std::string& error, TPatchTrial trial)
{
    // MergeInto needs a root node to start from.
    if (store.RootNode() == NoNode) {
        error = "the document is empty";
        return false;
    }
    // MergeInto does not check depth as it goes, so the limit is checked here on the sum of both
    // heights, the most the result can reach: heights of 3 and 2 count as 5. A patch that is not
    // an object replaces the document, so the document's height does not matter then.
    if (patch.Kind(top) == jkObject &&
        store.ContainerHeight(store.RootNode()) + patch.ContainerHeight(top) > TNodeStore::MaxNesting) {
        error = "the result would nest deeper than " + std::to_string(TNodeStore::MaxNesting) + " levels";
        return false;
    }
    return AllOrNothing(store, trial, [&] {
        MergeInto(store, store.RootNode(), patch, top);
        return true;
    });
}

// Looks only at the first character that is not white space. An array is also a possible merge
// patch, one that replaces the whole document, so a caller who means that must pass the format
// itself. Empty text counts as a merge patch.
TPatchFormat GuessPatchFormat(std::string_view patchText)
{
    const size_t first = patchText.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && patchText[first] == '[' ? TPatchFormat::JsonPatch
                                                                      : TPatchFormat::MergePatch;
}

bool ApplyPatchText(TNodeStore& store, std::string_view patchText, TPatchFormat format, std::string& error,
                    TPatchTrial trial)
{
    // The patch gets its own store, so text that fails to parse never touches the document.
    TNodeStore patch;
    TNodeId top = NoNode;
    try {
        top = ReadJsonIntoStore(patch, patchText, "patch", nullptr, 0, TReaderThreads::One);
    } catch (const EParserError& e) {
        error = std::string("The patch is not valid JSON: ") + e.what();
        return false;
    } catch (const EJSON& e) {
        error = std::string("The patch is not valid JSON: ") + e.what();
        return false;
    }
    if (top == NoNode) {
        error = "The patch is empty";
        return false;
    }
    const bool ok = format == TPatchFormat::JsonPatch ? ApplyJsonPatch(store, patch, top, error, trial)
                                                      : ApplyMergePatch(store, patch, top, error, trial);
    // The document holds copies of the values, so the patch tree can go.
    patch.DeleteNode(top);
    return ok;
}
