// The number a number node holds, for exact comparisons (json/NumberValue.h).
#pragma once

#include "editor/store/NodeStore.h"
#include "json/NumberValue.h"

[[nodiscard]] inline TNumberValue NodeNumber(const TNodeStore& store, TNodeId node)
{
    if (store.IsFloat(node))
        return TNumberValue::FromDouble(store.FloatValue(node));
    if (store.IntIsUnsigned(node))
        return TNumberValue::FromUnsigned(static_cast<uint64_t>(store.IntValue(node)));
    return TNumberValue::FromSigned(store.IntValue(node));
}
