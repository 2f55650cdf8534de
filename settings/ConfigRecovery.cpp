// The lenient second reading of a damaged configuration file, and the copy kept of it.
#include "settings/ConfigRecovery.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "base/FileBytes.h"
#include "base/FileReplace.h"
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"
#include "json/JsonReader.h"

namespace {

// Containers nest at most this deep; a configuration has three levels (root, section, list).
constexpr size_t kMaxRecoveryDepth = 64;

// A value as the lenient reading keeps it. An object keeps its members apart, so that a later copy of
// the same object can be read into it; anything else is kept as its JSON text, which is compared with
// the other copies as written (1000 and 1e3 differ, as do "a" and 'a' not: strings are kept decoded
// and written again).
struct TLooseMember;
struct TLooseValue {
    bool IsObject = false;
    std::string Text;                               // not an object: the value's JSON text
    std::vector<TLooseMember> Members;              // an object: in the order first met
    std::unordered_map<std::string, size_t> Index;  // an object: member name -> place in Members
};
struct TLooseMember {
    std::string Name;        // decoded
    bool Ambiguous = false;  // copies that differ, or a copy of unknown value: left out
    TLooseValue Value;
};

// Marks the member `name` of `object` as of unknown value.
void MarkAmbiguous(TLooseValue& object, const std::string& name)
{
    const auto [it, added] = object.Index.emplace(name, object.Members.size());
    if (added) {
        object.Members.push_back({name, true, {}});
        return;
    }
    TLooseMember& member = object.Members[it->second];
    member.Ambiguous = true;
    member.Value = {};
}

// Adds the member `name` with `value` to `object` by the rule for copies. Recursion only follows
// objects inside objects, at most kMaxRecoveryDepth deep.
void CommitMember(TLooseValue& object, const std::string& name, TLooseValue&& value)
{
    const auto [it, added] = object.Index.emplace(name, object.Members.size());
    if (added) {
        object.Members.push_back({name, false, std::move(value)});
        return;
    }
    TLooseMember& member = object.Members[it->second];
    if (member.Ambiguous)
        return;
    if (member.Value.IsObject && value.IsObject) {
        for (TLooseMember& inner : value.Members) {
            if (inner.Ambiguous)
                MarkAmbiguous(member.Value, inner.Name);
            else
                CommitMember(member.Value, inner.Name, std::move(inner.Value));
        }
        return;
    }
    if (!member.Value.IsObject && !value.IsObject && member.Value.Text == value.Text)
        return;
    member.Ambiguous = true;
    member.Value = {};
}

// The JSON text of `value` with the members of unknown value left out.
void AppendText(const TLooseValue& value, std::string& out)
{
    if (!value.IsObject) {
        out += value.Text;
        return;
    }
    out += '{';
    bool first = true;
    for (const TLooseMember& member : value.Members) {
        if (member.Ambiguous)
            continue;
        if (!first)
            out += ',';
        first = false;
        out += '"';
        AppendEscapedJsonString(out, member.Name);
        out += "\":";
        AppendText(member.Value, out);
    }
    out += '}';
}

// The tokens of the readable text, with whitespace and comments passed. `Bad` ends the reading like
// the end of the text.
struct TLooseToken {
    TJSONToken Kind = TJSONToken::EOF_;
    bool Bad = false;
    bool NumberInRange = true;
    std::string Text;  // a string decoded, a word as written, a number as written
};

class TLooseTokens {
public:
    explicit TLooseTokens(std::string_view text) : FText(text.substr(0, text.find('\0')))
    {
        if (FText.substr(0, 3) == "\xEF\xBB\xBF")
            FPos = 3;
    }

    TLooseToken Next()
    {
        TLooseToken token;
        if (!SkipBlanks()) {
            token.Bad = true;
            return token;
        }
        if (FPos >= FText.size())
            return token;
        const std::string_view rest = FText.substr(FPos);
        TJSONScanner scanner(rest);
        try {
            token.Kind = scanner.FetchToken();
        } catch (const EParserError&) {
            token.Bad = true;
            return token;
        }
        const size_t length = size_t(scanner.Cursor() - rest.data());
        FPos += length;
        switch (token.Kind) {
        case TJSONToken::String:
        case TJSONToken::Identifier: token.Text = scanner.CurTokenString(); break;
        case TJSONToken::Number: {
            token.Text = rest.substr(0, length);
            TJSONNumberValue number;
            std::string error;
            token.NumberInRange = ReadJsonNumber(scanner.CurTokenString(), scanner.NumberInfo(), number, error);
            break;
        }
        default: break;
        }
        return token;
    }

private:
    std::string_view FText;  // up to the first NUL byte
    size_t FPos = 0;

    // Passes whitespace and comments; false at a comment that does not end.
    bool SkipBlanks()
    {
        for (;;) {
            while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\n' ||
                                           FText[FPos] == '\r'))
                ++FPos;
            const std::string_view rest = FText.substr(FPos);
            if (rest.substr(0, 2) == "//") {
                const size_t end = rest.find_first_of("\r\n");
                FPos = end == std::string_view::npos ? FText.size() : FPos + end;
            } else if (rest.substr(0, 2) == "/*") {
                const size_t end = rest.find("*/", 2);
                if (end == std::string_view::npos)
                    return false;
                FPos += end + 2;
            } else {
                return true;
            }
        }
    }
};

// An open container of the lenient reading.
struct TLooseFrame {
    enum class TState { NameOrClose, Colon, Value, ValueOrClose, CommaOrClose };
    bool IsObject = false;
    TState State = TState::NameOrClose;
    TLooseValue Object;      // an object: the members completed so far
    std::string ArrayText;   // an array: "[" and the items completed so far
    bool ArrayUnknown = false;  // an array with an item of unknown value
    bool HasName = false;    // an object: a member is being read
    std::string Name;
    // The value read for the current member or item, waiting for the comma or the closing bracket.
    bool HasPending = false;
    bool PendingUnknown = false;
    bool PendingIsContainer = false;
    TLooseValue Pending;
};

TLooseValue ScalarValue(std::string text)
{
    TLooseValue value;
    value.Text = std::move(text);
    return value;
}

// Completes the pending member or item of `frame` at its comma or closing bracket.
void CommitPending(TLooseFrame& frame)
{
    if (frame.IsObject) {
        if (frame.PendingUnknown)
            MarkAmbiguous(frame.Object, frame.Name);
        else
            CommitMember(frame.Object, frame.Name, std::move(frame.Pending));
        frame.HasName = false;
    } else if (frame.PendingUnknown) {
        frame.ArrayUnknown = true;
    } else if (!frame.ArrayUnknown) {
        if (frame.ArrayText.size() > 1)
            frame.ArrayText += ',';
        AppendText(frame.Pending, frame.ArrayText);
    }
    frame.HasPending = false;
    frame.PendingUnknown = false;
    frame.PendingIsContainer = false;
    frame.Pending = {};
}

// The value a container closed at its bracket gives its parent.
void SetPending(TLooseFrame& frame, TLooseValue&& value, bool unknown, bool container)
{
    frame.HasPending = true;
    frame.Pending = std::move(value);
    frame.PendingUnknown = unknown;
    frame.PendingIsContainer = container;
    frame.State = TLooseFrame::TState::CommaOrClose;
}

}  // namespace

std::unique_ptr<TJSONObject> RecoverConfigObject(std::string_view text)
{
    using TState = TLooseFrame::TState;
    TLooseTokens tokens(text);
    if (tokens.Next().Kind != TJSONToken::CurlyBraceOpen)
        return nullptr;

    std::vector<TLooseFrame> stack(1);
    stack.back().IsObject = true;
    stack.back().Object.IsObject = true;
    std::optional<TLooseValue> root;

    // Reads until the root object closes or the readable text ends.
    while (!root) {
        const TLooseToken token = tokens.Next();
        if (token.Bad || token.Kind == TJSONToken::EOF_)
            break;
        TLooseFrame& top = stack.back();
        bool close = false;
        bool valueStart = false;
        switch (top.State) {
        case TState::NameOrClose:
            if (token.Kind == TJSONToken::CurlyBraceClose) {
                close = true;
            } else if (token.Kind == TJSONToken::String || token.Kind == TJSONToken::Identifier) {
                top.HasName = true;
                top.Name = token.Text;
                top.State = TState::Colon;
                continue;
            }
            break;
        case TState::Colon:
            if (token.Kind == TJSONToken::Colon) {
                top.State = TState::Value;
                continue;
            }
            break;
        case TState::Value: valueStart = true; break;
        case TState::ValueOrClose:
            if (token.Kind == TJSONToken::SquaredBraceClose)
                close = true;
            else
                valueStart = true;
            break;
        case TState::CommaOrClose:
            if (token.Kind == TJSONToken::Comma) {
                CommitPending(top);
                top.State = top.IsObject ? TState::NameOrClose : TState::ValueOrClose;
                continue;
            }
            if (token.Kind == (top.IsObject ? TJSONToken::CurlyBraceClose : TJSONToken::SquaredBraceClose)) {
                CommitPending(top);
                close = true;
            }
            break;
        }

        if (close) {
            TLooseFrame frame = std::move(stack.back());
            stack.pop_back();
            TLooseValue value;
            if (frame.IsObject) {
                value = std::move(frame.Object);
            } else {
                frame.ArrayText += ']';
                value.Text = std::move(frame.ArrayText);
            }
            if (stack.empty()) {
                root = std::move(value);
                break;
            }
            SetPending(stack.back(), std::move(value), !frame.IsObject && frame.ArrayUnknown, true);
            continue;
        }
        if (!valueStart)
            break;  // not JSON: the readable text ends here

        switch (token.Kind) {
        case TJSONToken::CurlyBraceOpen:
        case TJSONToken::SquaredBraceOpen: {
            if (stack.size() >= kMaxRecoveryDepth)
                break;
            TLooseFrame frame;
            frame.IsObject = token.Kind == TJSONToken::CurlyBraceOpen;
            frame.Object.IsObject = frame.IsObject;
            frame.State = frame.IsObject ? TState::NameOrClose : TState::ValueOrClose;
            if (!frame.IsObject)
                frame.ArrayText = "[";
            stack.push_back(std::move(frame));
            continue;
        }
        case TJSONToken::String:
            SetPending(top, ScalarValue('"' + EscapeJsonString(token.Text) + '"'), false, false);
            continue;
        case TJSONToken::Number:
            SetPending(top, ScalarValue(token.Text), !token.NumberInRange, false);
            continue;
        case TJSONToken::True: SetPending(top, ScalarValue("true"), false, false); continue;
        case TJSONToken::False: SetPending(top, ScalarValue("false"), false, false); continue;
        case TJSONToken::Null: SetPending(top, ScalarValue("null"), false, false); continue;
        default: break;
        }
        break;  // a value cannot start here
    }

    // The cut: the open containers close from the innermost out. An object keeps what it completed
    // and a pending container (closed at its bracket); a pending scalar or an open array is a member
    // of unknown value.
    if (!root) {
        bool childOpen = false;
        bool childUnknown = false;
        TLooseValue child;
        while (!stack.empty()) {
            TLooseFrame frame = std::move(stack.back());
            stack.pop_back();
            if (childOpen)
                SetPending(frame, std::move(child), childUnknown, true);
            childOpen = true;
            child = {};
            if (!frame.IsObject) {
                childUnknown = true;
                continue;
            }
            if (frame.HasName) {
                if (frame.HasPending && frame.PendingIsContainer && !frame.PendingUnknown)
                    CommitMember(frame.Object, frame.Name, std::move(frame.Pending));
                else
                    MarkAmbiguous(frame.Object, frame.Name);
            }
            childUnknown = false;
            child = std::move(frame.Object);
        }
        root = std::move(child);
    }

    std::string clean;
    AppendText(*root, clean);
    try {
        std::unique_ptr<TJSONData> value = ParseJsonText(clean);
        if (auto* object = dynamic_cast<TJSONObject*>(value.get())) {
            value.release();
            return std::unique_ptr<TJSONObject>(object);
        }
    } catch (const EParserError&) {
    } catch (const EJSON&) {
    }
    return nullptr;
}

// --- The kept copy -----------------------------------------------------------------------------------

namespace {

std::string WriteError(const std::string& path, const char* reason)
{
    return "Unable to write file \"" + path + "\": " + reason;
}

// True when `path` is a regular file holding exactly `bytes`.
bool HoldsBytes(const std::string& path, std::string_view bytes)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) != bytes.size())
        return false;
    std::string content;
    return ReadRegularFileBytes(path, content).empty() && content == bytes;
}

}  // namespace

std::optional<std::string> KeepDamagedConfigFile(const std::string& configFileName, std::string_view bytes,
                                                 std::string& error)
{
    const std::string first = configFileName + ".damaged";
    for (int n = 0; n < 1000; ++n) {
        const std::string name = n == 0 ? first : first + "." + std::to_string(n);
        struct stat st {};
        if (lstat(name.c_str(), &st) == 0) {
            if (HoldsBytes(name, bytes))
                return name;
            continue;
        }
        if (errno != ENOENT) {
            error = WriteError(name, std::strerror(errno));
            return std::nullopt;
        }
        const int failure = WriteNewFile(name, bytes, error);
        if (failure == 0)
            return name;
        if (failure != EEXIST)  // EEXIST: made by someone else in between, the next name
            return std::nullopt;
    }
    error = WriteError(first, "Every name up to .damaged.999 is taken");
    return std::nullopt;
}
