// Fakes for the document core's interfaces: they record every box, dialog and clipboard use. The
// user, the log and the reader's message come from SharedTestSupport.h, which the widget tests use too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "editor/document/JsonDocument.h"
#include "editor/tree/NodePaths.h"
#include "json/JsonParser.h"
#include "SharedTestSupport.h"

class TFakeDialogs : public IJsonEditorDialogs {
public:
    std::optional<int32_t> ChangeParentDialog() override
    {
        ++ParentAsked;
        return ParentResult == TModalResult::mrOk ? std::optional<int32_t>(ParentKind) : std::nullopt;
    }
    std::optional<int32_t> CloneCountDialog() override
    {
        ++CloneAsked;
        return CloneResult == TModalResult::mrOk ? std::optional<int32_t>(CloneCount) : std::nullopt;
    }
    TModalResult ParentResult = TModalResult::mrCancel;
    int32_t ParentKind = jkUnknown;
    int ParentAsked = 0;
    TModalResult CloneResult = TModalResult::mrCancel;
    int32_t CloneCount = 1;
    int CloneAsked = 0;
};

class TFakeClipboard : public IClipboard {
public:
    std::string GetText() override { return Text; }
    void SetText(const std::string& text) override
    {
        Text = text;
        ++Writes;
    }
    std::string Text;
    int Writes = 0;
};

class TFakeView : public IJsonEditorView {
public:
    void ShowTextPage() override { ++TextPageShown; }
    void ShowTreePage() override { ++TreePageShown; }
    void SetTextViewContent(const std::string& text, bool readOnly) override
    {
        Content = text;
        ReadOnly = readOnly;
    }
    std::string TextViewContent() override { return Content; }
    void DeferredDeletionRan() override { ++DeletionsRan; }
    // Records the node; answers ShowsRows (whether the view has a row for it).
    bool ScrollToNode(TNodeId node) override
    {
        ScrolledTo.push_back(node);
        return ShowsRows;
    }
    std::vector<TNodeId> ScrolledTo;
    bool ShowsRows = true;
    int TextPageShown = 0;
    int TreePageShown = 0;
    std::string Content;
    bool ReadOnly = false;
    int DeletionsRan = 0;
};

// The window's thread as a queue the test runs: each function posted is one turn of the event loop.
// Workers post from their threads.
class TFakeMainThread : public IMainThread {
public:
    void Post(std::function<void()> fn) override
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FQueue.push_back(std::move(fn));
            ++Posts;
        }
        FPosted.notify_all();
    }
    // Runs the oldest function posted; false when none waits.
    bool RunOne()
    {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FQueue.empty())
                return false;
            fn = std::move(FQueue.front());
            FQueue.pop_front();
        }
        fn();
        return true;
    }
    // Waits (for a worker) until a function is posted, then runs it; false when none came in 10 s.
    bool WaitAndRunOne()
    {
        {
            std::unique_lock<std::mutex> lock(FMutex);
            if (!FPosted.wait_for(lock, std::chrono::seconds(10), [this] { return !FQueue.empty(); }))
                return false;
        }
        return RunOne();
    }
    // Turns until `done` holds, waiting for workers; false when it does not within 10 s.
    bool RunUntil(const std::function<bool()>& done)
    {
        while (!done())
            if (!WaitAndRunOne())
                return false;
        return true;
    }
    [[nodiscard]] size_t Pending()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FQueue.size();
    }
    std::atomic<int> Posts{0};

private:
    std::mutex FMutex;
    std::condition_variable FPosted;
    std::deque<std::function<void()>> FQueue;
};

// One editor core with recording fakes, compact output and a quiet log.
struct TDocumentFixture {
    TFakeUi Ui;
    TFakeDialogs Dialogs;
    TFakeClipboard Clipboard;
    TFakeView View;
    TFakeMainThread MainThread;
    TLogCapture Log;
    TJsonDocument Doc{Ui, Dialogs, Clipboard};

    TDocumentFixture()
    {
        Doc.SetView(&View);
        Doc.Jobs().SetMainThread(&MainThread);
        TJsonEditorOptions options;
        options.GenerateFormatted = false;
        Doc.SetOptions(options);
    }

    // Loads a document the way opening a file does: marks cleared afterwards.
    void Load(const std::string& text)
    {
        Doc.SetJsonText(text);
        Doc.MarkSaved();
        Doc.SetTreeChanged(false);
        Ui.Asked.clear();
    }
    // The node reached from the root node by child rows.
    TNodeId At(std::initializer_list<uint32_t> rows) const
    {
        TNodeId node = Doc.Store().RootNode();
        for (uint32_t row : rows)
            node = Doc.Store().ChildAt(node, row);
        return node;
    }
    void Select(std::initializer_list<uint32_t> rows) { Doc.Store().SetSelected(At(rows)); }
    // The document as compact text, generated from the nodes.
    std::string Text() const { return Doc.GetNodeJsonText(Doc.Store().RootNode()); }
    // Counts the nodes under Root() by walking them.
    size_t WalkCount() const
    {
        size_t count = 0;
        const TNodeStore& store = Doc.Store();
        for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n))
            ++count;
        return count;
    }
};


// The node reached from the root node through the given child rows.
inline TNodeId NodeAt(const TJsonDocument& doc, const std::vector<uint32_t>& rows)
{
    TNodeId node = doc.Store().RootNode();
    for (uint32_t row : rows)
        node = doc.Store().ChildAt(node, row);
    return node;
}

using TPaths = std::vector<std::string>;

// The dot paths of the expanded nodes, in tree order.
inline TPaths ExpandedPaths(const TNodeStore& store)
{
    TPaths expanded;
    for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n))
        if (store.Expanded(n))
            expanded.push_back(GetNodePath(store, n, TJsonPathFormat::jpfDot));
    return expanded;
}
