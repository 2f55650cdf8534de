// What the source files of TJsonDocument share (JsonDocument.cpp and the Document*.cpp files beside
// it): the caption of its messages, the guard of detached nodes, the reader's refusal and the depth
// limit's helpers. Nothing outside editor/document/ includes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/store/NodeStore.h"
#include "json/JsonData.h"
#include "json/JsonErrors.h"

namespace DocumentShared {

inline constexpr const char* FormCaption = "JSON editor";
// The reader gives no value and no error for a text of nothing but whitespace; the editor refuses
// such a text like an unreadable one, with this message in place of the reader's.
inline constexpr const char* NoValueMessage = "The text holds no JSON value";

// Frees detached nodes unless released: a build interrupted by an error leaves nothing behind.
class TDetachedNodes {
public:
    explicit TDetachedNodes(TNodeStore& store) : FStore(store) {}
    ~TDetachedNodes()
    {
        for (TNodeId node : FNodes)
            FStore.DeleteNode(node);
    }
    TDetachedNodes(const TDetachedNodes&) = delete;
    TDetachedNodes& operator=(const TDetachedNodes&) = delete;
    void Add(TNodeId node) { FNodes.push_back(node); }
    const std::vector<TNodeId>& Nodes() const { return FNodes; }
    void Release() { FNodes.clear(); }

private:
    TNodeStore& FStore;
    std::vector<TNodeId> FNodes;
};

inline bool IsContainer(TJsonKind kind)
{
    return kind == jkArray || kind == jkObject;
}

// Runs `read` on a text; returns why the text is refused (the reader's message, a repeated member
// name, or no value at all when `gotValue` says so afterwards), or empty text when it was accepted.
template <class TRead, class TGotValue>
std::string ReaderRefusal(TRead&& read, TGotValue&& gotValue)
{
    try {
        read();
    } catch (const EParserError& e) {
        return e.what();
    } catch (const EJSON& e) {
        return e.what();
    }
    return gotValue() ? std::string() : std::string(NoValueMessage);
}

// The levels of containers in `value`, itself included (0 for a scalar); see TNodeStore::ContainerHeight.
[[nodiscard]] uint32_t ContainerHeight(const TJSONData& value);

// The refusal of a change that would nest deeper than TNodeStore::MaxNesting.
[[nodiscard]] std::string TooDeepMessage();

}  // namespace DocumentShared
