/*
 * Compiles a JSON Schema of draft 7, 2019-09 or 2020-12 into a table of subschemas linked by
 * index, then checks values of a node tree against it. Compiling registers a document's base URIs,
 * anchors and resources, works off a list of schema nodes, loads further documents as references
 * ask for them, and ends with a search for reference cycles. Validating runs one coroutine per
 * subschema and value on an explicit stack, so deep nesting uses the heap and not the thread's
 * stack. Parent frames give each error its keyword path, and outcomes carry back validity and the
 * children already evaluated.
 */
#include "editor/schema/SchemaValidator.h"

#include <algorithm>
#include <coroutine>
#include <cstdlib>
#include <exception>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include <re2/re2.h>

#include "base/FileBytes.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/schema/MetaSchemas.h"
#include "editor/schema/SchemaFormats.h"
#include "editor/schema/SchemaRegex.h"
#include "editor/schema/SchemaUri.h"
#include "editor/schema/SchemaValues.h"
#include "editor/tree/NodeNumbers.h"
#include "json/JsonErrors.h"
#include "json/NumberValue.h"

#include <unistd.h>

namespace {

// Stands for an index that is not set; a TSub that holds it means its keyword is absent.
constexpr uint32_t kNone = UINT32_MAX;
// Subschemas applied to one value inside each other, beyond which a schema is taken for a cycle.
constexpr uint32_t kMaxSameValueNesting = 5000;

// The schema cannot be compiled (or, met while validating, cannot go on): the reason.
class ESchema : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One bit per type name, so that a list of types becomes a mask and the test a single AND. A whole
// number carries two bits: 3.0 gives 16 + 64 = 80 and meets "integer", while 3.5 gives 16 and does
// not.
enum TTypeBit : uint8_t {
    tbNull = 1,
    tbBoolean = 2,
    tbObject = 4,
    tbArray = 8,
    tbNumber = 16,
    tbString = 32,
    tbInteger = 64,
};

// A link from one schema to a subschema it applies. The path piece belongs to the link and not to
// the target, because one compiled schema can be reached through several keywords and references.
struct TSub {
    uint32_t Schema = kNone;
    std::string Seg;  // the keyword location from the schema that applies it ("/properties/a")
};

struct TPatternSub {
    std::unique_ptr<RE2> Re;
    TSub Sub;
};

// One subschema with its keywords checked and decoded. An absent keyword keeps a default that
// means no constraint: kNone, NoNode, an empty optional or an empty list. Const, Enum and the four
// number limits are node ids in the store of Doc, so that store has to live as long as the
// program.
struct TCompiled {
    uint32_t Doc = 0;
    TNodeId Node = NoNode;
    uint32_t Resource = 0;
    TSchemaDraft Draft = TSchemaDraft::Draft2020_12;
    std::string Base;
    bool Processed = false;
    bool IsBool = false;
    bool BoolValue = true;
    bool NoValidation = false;  // its meta-schema leaves the validation vocabulary out
    // Set by the two unevaluated keywords. Evaluate then records which children were covered even
    // when its caller asks for no annotations.
    bool NeedsAnnotations = false;
    bool HasUnevaluatedProperties = false;

    // A mask of TTypeBit. 0 means there is no "type" keyword, so an empty list of types needs a
    // value of its own (see Process).
    uint8_t Types = 0;
    TNodeId Const = NoNode;
    bool HasEnum = false;
    std::vector<TNodeId> Enum;
    // Runs parallel to Enum. A differing hash settles a mismatch without comparing the two values
    // in depth.
    std::vector<uint64_t> EnumHashes;
    // Kept as nodes and not as doubles, so that the comparison works on the number as the store
    // holds it and a message can quote the limit.
    TNodeId Minimum = NoNode, Maximum = NoNode, ExclusiveMinimum = NoNode, ExclusiveMaximum = NoNode;
    // Decimal text, empty when the keyword is absent. The division is tested on decimal texts
    // because in binary doubles 0.3 / 0.1 does not come out as 3.
    std::string MultipleOf;
    std::optional<uint64_t> MinLength, MaxLength, MinItems, MaxItems, MinProperties, MaxProperties, MinContains,
        MaxContains;
    std::unique_ptr<RE2> Pattern;
    std::string PatternText;
    std::string Format;
    bool UniqueItems = false;
    std::vector<std::string> Required;
    // The keyword that errors name. Process changes it to "dependencies" for draft 7, where one
    // keyword covers both the required names and the schemas.
    std::string DependentRequiredKeyword = "dependentRequired";
    std::vector<std::pair<std::string, std::vector<std::string>>> DependentRequired;
    std::vector<std::pair<std::string, TSub>> DependentSchemas;

    std::vector<std::pair<std::string, TSub>> Properties;
    // The keys are views into the strings of Properties, so the index is built only once that
    // vector has stopped growing.
    std::unordered_map<std::string_view, size_t> PropertyIndex;  // names held by Properties
    std::vector<TPatternSub> PatternProperties;
    TSub AdditionalProperties, PropertyNames, UnevaluatedProperties, UnevaluatedItems;
    std::vector<TSub> PrefixItems;  // prefixItems, or items as an array (drafts 7 and 2019-09)
    TSub Rest;                      // items (2020-12, or a single schema), or additionalItems after an array
    // Names the keyword behind Rest in errors: "items" or "additionalItems".
    std::string RestKeyword;
    TSub Contains;
    std::vector<TSub> AllOf, AnyOf, OneOf;
    TSub Not, If, Then, Else;
    TSub Ref, DynamicRef, RecursiveRef;
    std::string DynamicName;  // $dynamicRef's anchor, when the first target holds the same $dynamicAnchor
};

// A loaded document. Owned is empty when the caller keeps the tree alive; Store points to the tree
// in both cases and is the one to read through.
struct TDoc {
    std::unique_ptr<TNodeStore> Owned;
    const TNodeStore* Store = nullptr;
    TNodeId Root = NoNode;
    std::string Uri;
};

// A document's root, or a subschema whose "$id" opens a base URI of its own. Register fills in
// DynamicAnchors and RecursiveAnchor, Drain turns them into DynamicCompiled and RootCompiled, and
// Evaluate reads the compiled ones when it resolves a dynamic or recursive reference.
struct TResource {
    std::string Uri;
    uint32_t Doc = 0;
    TNodeId Node = NoNode;
    std::unordered_map<std::string, TNodeId> DynamicAnchors;
    std::unordered_map<std::string, uint32_t> DynamicCompiled;
    bool RecursiveAnchor = false;
    uint32_t RootCompiled = kNone;
};

// What a schema node takes from its surroundings. It is noted for each node during registration,
// so that CompileAt can start at a node in the middle of a document without walking down from the
// root.
struct TNodeInfo {
    std::string Base;
    uint32_t Resource = 0;
    TSchemaDraft Draft = TSchemaDraft::Draft2020_12;
    bool NoValidation = false;
};

// The document goes into the high 32 bits and the node into the low ones: document 2 with node 5
// gives 0x200000005. Node ids have to fit in 32 bits for the keys to stay distinct.
uint64_t NodeKey(uint32_t doc, TNodeId node)
{
    return uint64_t(doc) << 32 | node;
}

// A linear search that gives the first child of that name. A node that is not an object gives
// NoNode as well, so callers need not test the kind first.
TNodeId Member(const TNodeStore& store, TNodeId object, std::string_view name)
{
    if (store.Kind(object) != jkObject)
        return NoNode;
    for (const TNodeId child : store.Children(object))
        if (store.Name(child) == name)
            return child;
    return NoNode;
}

// `draft` is written only when the result is true. A trailing '#' is cut off first, so that a
// meta-schema URI matches with or without it.
bool DraftOfMetaSchemaUri(std::string_view uri, TSchemaDraft& draft)
{
    if (uri.ends_with('#'))
        uri.remove_suffix(1);
    if (uri == "https://json-schema.org/draft/2020-12/schema") {
        draft = TSchemaDraft::Draft2020_12;
        return true;
    }
    if (uri == "https://json-schema.org/draft/2019-09/schema") {
        draft = TSchemaDraft::Draft2019_09;
        return true;
    }
    if (uri == "http://json-schema.org/draft-07/schema" || uri == "https://json-schema.org/draft-07/schema" ||
        uri == "http://json-schema.org/draft-06/schema") {
        // Draft 6 has no mode of its own and is handled by the rules of draft 7.
        draft = TSchemaDraft::Draft7;
        return true;
    }
    return false;
}

}  // namespace

// All that validating needs once the compiler is gone. Documents, resources and schemas refer to
// each other by index, so the links hold when a vector grows.
struct TSchemaProgram {
    TSchemaOptions Options;
    std::vector<TDoc> Docs;
    std::vector<TResource> Resources;
    // Each schema has its own heap block, so a reference to a TCompiled stays valid while
    // compiling adds others.
    std::vector<std::unique_ptr<TCompiled>> Schemas;
    uint32_t Root = 0;
};

// ------------------------------------------------------------------------------------------------
// Compiling

class TSchemaCompiler {
public:
    explicit TSchemaCompiler(TSchemaProgram& program) : P(program) {}

    // The document must have been added already. The order matters: Drain fills in every schema's
    // links, and only then can CheckCycles follow them. The index of the root is known from the
    // start, as CompileAt hands it out before the schema is processed.
    uint32_t CompileRoot(uint32_t doc)
    {
        const uint32_t root = CompileAt(doc, P.Docs[doc].Root);
        Drain();
        CheckCycles();
        return root;
    }

    // `owned` is null when the caller keeps the tree; `store` names the tree either way.
    // `inherited` is the draft of the schema that refers to this document, and it counts only when
    // the document has no "$schema".
    uint32_t AddDocument(std::unique_ptr<TNodeStore> owned, const TNodeStore* store, TNodeId root, std::string uri,
                         std::optional<TSchemaDraft> inherited)
    {
        const auto doc = uint32_t(P.Docs.size());
        // The entry has to exist before Register, which reads the store, root and URI from it by
        // index.
        P.Docs.push_back(TDoc{std::move(owned), store, root, uri});
        Register(doc, inherited);
        return doc;
    }

    // Turns every standard exception of the reader into ESchema, with `what` as the subject of the
    // message. An input without a value also fails, so `top` is a real node whenever this returns.
    static std::unique_ptr<TNodeStore> ReadText(std::string_view text, TNodeId& top, const std::string& what)
    {
        auto store = std::make_unique<TNodeStore>();
        try {
            top = ReadJsonIntoStore(*store, text, "schema", nullptr, 0, TReaderThreads::One);
        } catch (const std::exception& e) {
            throw ESchema(what + " is not JSON: " + e.what());
        }
        if (top == NoNode)
            throw ESchema(what + " holds no JSON value");
        return store;
    }

private:
    TSchemaProgram& P;
    // Keyed by NodeKey, with an entry for each schema position that Register has walked.
    std::unordered_map<uint64_t, TNodeInfo> Infos;
    // A URI without its fragment leads to an index in P.Resources. A document whose root has an
    // "$id" is found both under that and under the URI it was loaded by.
    std::unordered_map<std::string, uint32_t> ResourceByUri;
    // Keyed by base URI, '#' and name together, so equal names in different resources do not
    // collide.
    std::unordered_map<std::string, std::pair<uint32_t, TNodeId>> Anchors;
    // Gives each schema node one TCompiled, which its parent and all references to it share.
    std::unordered_map<uint64_t, uint32_t> CompiledByNode;
    // Schemas that have an index but whose keywords are not read yet. A list takes the place of
    // recursion, so deeply nested schemas do not use up the thread's stack.
    std::vector<uint32_t> Work;
    uint32_t MetaDepth = 0;

    // ---- documents and their identifiers -------------------------------------------------------

    std::string Location(uint32_t doc, TNodeId node) const
    {
        // Climbs from the node to the document's root, so the tokens arrive innermost first and
        // are joined in reverse. The first branch of "allOf" inside property "a" ends up as
        // #/properties/a/allOf/0 after the document's URI.
        const TNodeStore& store = *P.Docs[doc].Store;
        std::vector<std::string> tokens;
        for (TNodeId n = node; n != P.Docs[doc].Root && n != NoNode;) {
            const TNodeId parent = store.ParentOf(n);
            if (parent == NoNode)
                break;
            tokens.push_back(store.Kind(parent) == jkArray ? std::to_string(store.RowOf(n))
                                                            : EscapePointerToken(store.Name(n)));
            n = parent;
        }
        std::string s = P.Docs[doc].Uri + "#";
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
            s += "/" + *it;
        return s;
    }

    // The draft a meta-schema URI names; an unknown one is loaded (a custom meta-schema) and gives
    // its own draft and whether it leaves the validation vocabulary out.
    void DraftOfSchemaKeyword(std::string_view uri, TSchemaDraft& draft, bool& noValidation)
    {
        // The drafts known by name return here and leave `noValidation` as it was, so their
        // validation keywords stay in force.
        if (DraftOfMetaSchemaUri(uri, draft))
            return;
        // Counts the loads in progress: nine may be nested and the tenth throws. A document reads
        // its "$schema" before it is registered, so a custom meta-schema that names itself is not
        // found and gets loaded once more; this limit ends that.
        if (MetaDepth > 8)
            throw ESchema("Meta-schemas refer to each other too deeply at \"" + std::string(uri) + "\"");
        const std::string base(UriWithoutFragment(uri));
        ++MetaDepth;
        const uint32_t resource = FindOrLoadResource(base, std::nullopt);
        --MetaDepth;
        // Taken only after the load, because loading can add resources and move the vector.
        const TResource& r = P.Resources[resource];
        const TNodeInfo& info = Infos.at(NodeKey(r.Doc, r.Node));
        draft = info.Draft;
        const TNodeStore& store = *P.Docs[r.Doc].Store;
        // Without a "$vocabulary" object the validation keywords stay on. With one, a member whose
        // name ends in "/vocab/validation" has to be listed, whatever its value; otherwise
        // Evaluate skips AssertValue for schemas under this meta-schema.
        const TNodeId vocabulary = Member(store, r.Node, "$vocabulary");
        if (vocabulary != NoNode && store.Kind(vocabulary) == jkObject) {
            bool validation = false;
            for (const TNodeId v : store.Children(vocabulary))
                if (store.Name(v).ends_with("/vocab/validation"))
                    validation = true;
            noValidation = !validation;
        }
    }

    // Walks the schema positions of a document: identifiers, anchors, resources, each node's base URI.
    void Register(uint32_t doc, std::optional<TSchemaDraft> inherited)
    {
        const TDoc d{nullptr, P.Docs[doc].Store, P.Docs[doc].Root, P.Docs[doc].Uri};  // (Docs may grow below)
        const TNodeStore& store = *d.Store;
        // One draft covers the whole document: the root's "$schema" if present, then the draft of
        // the referring schema, then the default of the options.
        TSchemaDraft draft = inherited.value_or(P.Options.DefaultDraft);
        bool noValidation = false;
        if (const TNodeId schema = Member(store, d.Root, "$schema"); schema != NoNode) {
            if (store.Kind(schema) != jkString)
                throw ESchema("\"$schema\" must be a string at " + Location(doc, schema));
            DraftOfSchemaKeyword(store.StringValue(schema), draft, noValidation);
        }
        // Taken after the "$schema" step, which may itself have added resources while loading a
        // meta-schema.
        const auto rootResource = uint32_t(P.Resources.size());
        P.Resources.push_back(TResource{d.Uri, doc, d.Root, {}, {}, false, kNone});
        // The URI the document was loaded by stays a key even if an "$id" gives the root another
        // one. FindOrLoadResource depends on this when it looks up its own request after loading.
        ResourceByUri.emplace(std::string(UriWithoutFragment(d.Uri)), rootResource);

        struct TItem {
            TNodeId Node;
            std::string Base;
            uint32_t Resource;
        };
        std::vector<TItem> work{{d.Root, std::string(UriWithoutFragment(d.Uri)), rootResource}};
        while (!work.empty()) {
            TItem item = std::move(work.back());
            work.pop_back();
            const TNodeId node = item.Node;
            // A boolean schema has no members to search, yet it needs an entry so that CompileAt
            // finds its base, resource and draft directly.
            if (store.Kind(node) != jkObject) {
                Infos.emplace(NodeKey(doc, node), TNodeInfo{item.Base, item.Resource, draft, noValidation});
                continue;
            }
            const bool hasRef = Member(store, node, "$ref") != NoNode;
            const TNodeId id = Member(store, node, "$id");
            // In draft 7 the keywords beside "$ref" are ignored, so an "$id" there must not change
            // the base against which the reference is resolved.
            if (id != NoNode && store.Kind(id) == jkString && !(draft == TSchemaDraft::Draft7 && hasRef)) {
                const std::string_view text = store.StringValue(id);
                // Draft 7 has no "$anchor"; an "$id" that is only a fragment takes that role. It
                // names the node and leaves base and resource as they are.
                if (draft == TSchemaDraft::Draft7 && text.starts_with('#')) {
                    Anchors[item.Base + std::string(text)] = {doc, node};
                } else {
                    const std::string uri = ResolveUri(item.Base, text);
                    const std::string noFragment(UriWithoutFragment(uri));
                    const std::string_view fragment = UriFragment(uri);
                    // An "$id" that resolves to the current base opens no new resource. The root
                    // is the exception: its resource exists already and only takes over the name.
                    if (noFragment != item.Base || node == d.Root) {
                        if (node == d.Root) {
                            P.Resources[rootResource].Uri = noFragment;
                        } else {
                            item.Resource = uint32_t(P.Resources.size());
                            P.Resources.push_back(TResource{noFragment, doc, node, {}, {}, false, kNone});
                        }
                        ResourceByUri[noFragment] = item.Resource;
                        // The new base is set before the children are pushed, so that they and the
                        // anchors below are resolved against it.
                        item.Base = noFragment;
                    }
                    // A draft 7 "$id" may carry both parts: "b.json#x" opens the resource b.json
                    // and also names its root x.
                    if (!fragment.empty() && draft == TSchemaDraft::Draft7)
                        Anchors[noFragment + "#" + std::string(fragment)] = {doc, node};
                }
            }
            if (draft != TSchemaDraft::Draft7) {
                const TNodeId anchor = Member(store, node, "$anchor");
                if (anchor != NoNode && store.Kind(anchor) == jkString)
                    Anchors[item.Base + "#" + std::string(store.StringValue(anchor))] = {doc, node};
            }
            if (draft == TSchemaDraft::Draft2020_12) {
                const TNodeId anchor = Member(store, node, "$dynamicAnchor");
                if (anchor != NoNode && store.Kind(anchor) == jkString) {
                    const std::string name(store.StringValue(anchor));
                    // A dynamic anchor is entered twice. As a plain anchor a static reference can
                    // find it; in its resource's list Drain compiles it, so that Evaluate can
                    // choose among the resources in scope.
                    Anchors[item.Base + "#" + name] = {doc, node};
                    P.Resources[item.Resource].DynamicAnchors[name] = node;
                }
            }
            if (draft == TSchemaDraft::Draft2019_09) {
                const TNodeId anchor = Member(store, node, "$recursiveAnchor");
                // Counts only on the root of a resource and is ignored on a schema further in.
                if (anchor != NoNode && store.Kind(anchor) == jkBoolean && store.IntValue(anchor) &&
                    P.Resources[item.Resource].Node == node)
                    P.Resources[item.Resource].RecursiveAnchor = true;
            }
            Infos.emplace(NodeKey(doc, node), TNodeInfo{item.Base, item.Resource, draft, noValidation});
            // Only keywords that hold schemas are followed. An object inside "const" or "enum" is
            // data, and an "$id" or "$anchor" in it must not be registered.
            for (const TNodeId child : store.Children(node)) {
                const std::string_view name = store.Name(child);
                const TJsonKind kind = store.Kind(child);
                if (name == "properties" || name == "patternProperties" || name == "$defs" ||
                    name == "definitions" || name == "dependentSchemas" || name == "dependencies") {
                    // Only objects and booleans are taken, because a member of "dependencies" may
                    // also be an array of names.
                    if (kind == jkObject)
                        for (const TNodeId sub : store.Children(child))
                            if (store.Kind(sub) == jkObject || store.Kind(sub) == jkBoolean)
                                work.push_back({sub, item.Base, item.Resource});
                } else if (name == "allOf" || name == "anyOf" || name == "oneOf" || name == "prefixItems" ||
                           (name == "items" && kind == jkArray)) {
                    if (kind == jkArray)
                        for (const TNodeId sub : store.Children(child))
                            work.push_back({sub, item.Base, item.Resource});
                } else if (name == "additionalProperties" || name == "additionalItems" ||
                           name == "unevaluatedProperties" || name == "unevaluatedItems" || name == "contains" ||
                           name == "propertyNames" || name == "not" || name == "if" || name == "then" ||
                           name == "else" || name == "items" || name == "contentSchema") {
                    // Pushed whatever its kind. A value that is no schema is reported later, when
                    // a keyword applies it.
                    work.push_back({child, item.Base, item.Resource});
                }
            }
        }
    }

    // The document for an absolute URI without fragment: a meta-schema the program carries, a file
    // of the options' map, or a file: URI.
    uint32_t FindOrLoadResource(const std::string& uri, std::optional<TSchemaDraft> inherited)
    {
        // A resource that is already registered is never loaded again, which also ends the chain
        // when two documents refer to each other.
        if (const auto it = ResourceByUri.find(uri); it != ResourceByUri.end())
            return it->second;
        std::string text;
        std::string what = "The schema \"" + uri + "\"";
        // The meta-schemas carried by the program come before the map, so an entry of the map does
        // not replace them.
        if (const std::string_view meta = FindMetaSchema(uri); !meta.empty()) {
            text = meta;
        } else {
            std::string path;
            // An entry matches a whole URI or, if it ends in '/', a prefix, and the first match
            // wins. With "x/" mapped to "/s/", the URI "x/a.json" gives "/s/a.json"; an exact
            // match leaves an empty rest and gives just the target.
            for (const auto& [from, to] : P.Options.UriMap) {
                if (uri == from || (from.ends_with('/') && uri.starts_with(from))) {
                    path = to + uri.substr(from.size());
                    break;
                }
            }
            if (path.empty() && uri.starts_with("file://"))
                path = PercentDecode(std::string_view(uri).substr(7));
            if (path.empty())
                throw ESchema("The schema \"" + uri +
                              "\" is not available: no file of the program or of the schema map provides it");
            const std::string error = ReadFileBytes(path, text);
            if (!error.empty())
                throw ESchema("The schema \"" + uri + "\" cannot be read from " + path + ": " + error);
            what = "The schema file " + path;
        }
        TNodeId top = NoNode;
        auto store = ReadText(text, top, what);
        // Fetched before the move, since the pointer cannot be read from `store` and moved out of
        // it within one argument list.
        const TNodeStore* raw = store.get();
        AddDocument(std::move(store), raw, top, uri, inherited);
        // Looked up under the requested URI and not under the document's "$id", so a file whose
        // "$id" differs is still found by the name that was asked for.
        const auto it = ResourceByUri.find(uri);
        if (it == ResourceByUri.end())
            throw ESchema("The schema \"" + uri + "\" was not found");
        return it->second;
    }

    // ---- references -----------------------------------------------------------------------------

    uint32_t ResolveReference(const TCompiled& from, std::string_view ref, const std::string& keyword)
    {
        // Resolved against the base of the schema that holds the reference, so the same text can
        // lead to different schemas in two resources.
        const std::string uri = ResolveUri(from.Base, ref);
        const std::string noFragment(UriWithoutFragment(uri));
        const std::string fragment = PercentDecode(UriFragment(uri));
        // A document loaded by this reference inherits the draft of the referring schema if it
        // names none itself.
        const uint32_t resource = FindOrLoadResource(noFragment, from.Draft);
        // Safe to hold as references from here on: the load is over, and CompileAt adds schemas
        // but neither documents nor resources.
        const TResource& r = P.Resources[resource];
        const TNodeStore& store = *P.Docs[r.Doc].Store;
        // No fragment, or a bare '#', means the root of the resource, which can lie inside a
        // larger document.
        if (fragment.empty())
            return CompileAt(r.Doc, r.Node);
        // A pointer starts at the root of the resource and not at that of the document. It is
        // split at '/' before each token is unescaped, so "/a~1b/0" gives the tokens "a/b" and
        // "0".
        if (fragment[0] == '/') {
            TNodeId node = r.Node;
            size_t pos = 1;
            std::string token;
            while (true) {
                size_t slash = fragment.find('/', pos);
                if (slash == std::string::npos)
                    slash = fragment.size();
                if (!UnescapePointerToken(std::string_view(fragment).substr(pos, slash - pos), token))
                    throw ESchema("The reference \"" + std::string(ref) + "\" is not a valid JSON Pointer");
                TNodeId next = NoNode;
                if (store.Kind(node) == jkObject) {
                    // In an object even digits are a member name; only in an array are they an
                    // index.
                    next = Member(store, node, token);
                } else if (store.Kind(node) == jkArray && !token.empty() &&
                           token.find_first_not_of("0123456789") == std::string::npos && token.size() < 10) {
                    // At most nine digits get here, so the value is 999999999 or less: std::stoul
                    // does not throw and the cast loses nothing.
                    next = store.ChildAt(node, uint32_t(std::stoul(token)));
                }
                if (next == NoNode)
                    throw ESchema("The reference \"" + std::string(ref) + "\" (" + keyword + " at " +
                                  Location(from.Doc, from.Node) + ") points to nothing");
                node = next;
                // The end is tested after the step, so that a final '/' still yields one more,
                // empty token: "/a/" looks for the member "" of "a".
                if (slash >= fragment.size())
                    break;
                pos = slash + 1;
            }
            return CompileAt(r.Doc, node);
        }
        // A fragment that does not begin with '/' is a name, looked up under the resolved URI of
        // the resource.
        const auto it = Anchors.find(noFragment + "#" + fragment);
        if (it == Anchors.end())
            throw ESchema("The reference \"" + std::string(ref) + "\" (" + keyword + " at " +
                          Location(from.Doc, from.Node) + ") names no anchor");
        return CompileAt(it->second.first, it->second.second);
    }

    // Hands out the index of the node's compiled schema. The first call makes an entry with only
    // its surroundings filled in and leaves the keywords to Process. As the index is recorded
    // before any keyword is read, a schema that refers to itself gets its own index back and does
    // not recurse.
    uint32_t CompileAt(uint32_t doc, TNodeId node)
    {
        const uint64_t key = NodeKey(doc, node);
        if (const auto it = CompiledByNode.find(key); it != CompiledByNode.end())
            return it->second;
        const TNodeStore& store = *P.Docs[doc].Store;
        // A node outside the schema positions (reached by a pointer) takes the base of the nearest
        // schema around it.
        TNodeId at = node;
        auto info = Infos.find(NodeKey(doc, at));
        while (info == Infos.end()) {
            at = store.ParentOf(at);
            if (at == NoNode)
                throw ESchema("Internal: a schema node outside its document");
            info = Infos.find(NodeKey(doc, at));
        }
        auto c = std::make_unique<TCompiled>();
        c->Doc = doc;
        c->Node = node;
        c->Resource = info->second.Resource;
        c->Draft = info->second.Draft;
        c->Base = info->second.Base;
        c->NoValidation = info->second.NoValidation;
        const auto index = uint32_t(P.Schemas.size());
        P.Schemas.push_back(std::move(c));
        CompiledByNode.emplace(key, index);
        Work.push_back(index);
        return index;
    }

    void Drain()
    {
        // The two halves feed each other. Processing a schema may load a document with new dynamic
        // anchors, and compiling an anchor queues more schemas. The loop ends when a pass over the
        // resources queues nothing.
        for (;;) {
            while (!Work.empty()) {
                const uint32_t index = Work.back();
                Work.pop_back();
                Process(index);
            }
            // Every dynamic anchor and recursive anchor a reference may land on at run time.
            for (size_t r = 0; r < P.Resources.size(); ++r) {
                TResource& res = P.Resources[r];
                for (const auto& [name, node] : res.DynamicAnchors)
                    if (!res.DynamicCompiled.contains(name)) {
                        const uint32_t doc = res.Doc;
                        const uint32_t compiled = CompileAt(doc, node);
                        P.Resources[r].DynamicCompiled[name] = compiled;
                    }
                // RootCompiled is the target that a "$recursiveRef" may be redirected to, so it
                // has to be ready before validating.
                if (P.Resources[r].RecursiveAnchor && P.Resources[r].RootCompiled == kNone) {
                    const uint32_t compiled = CompileAt(P.Resources[r].Doc, P.Resources[r].Node);
                    P.Resources[r].RootCompiled = compiled;
                }
            }
            if (Work.empty())
                break;
        }
    }

    // ---- one schema ---------------------------------------------------------------------------------

    void Process(uint32_t index)
    {
        TCompiled& c = *P.Schemas[index];
        if (c.Processed)
            return;
        // Set before the keywords are read, so that each schema is filled in once.
        c.Processed = true;
        const TNodeStore& store = *P.Docs[c.Doc].Store;
        const TNodeId node = c.Node;
        const TJsonKind kind = store.Kind(node);
        // A boolean schema is complete with its value; Evaluate answers it before looking at any
        // keyword.
        if (kind == jkBoolean) {
            c.IsBool = true;
            c.BoolValue = store.IntValue(node) != 0;
            return;
        }
        if (kind != jkObject)
            throw ESchema("Expected a schema (an object or a boolean) at " + Location(c.Doc, node) + ", found " +
                          DescribeNodeValue(store, node));
        const TSchemaDraft draft = c.Draft;
        const bool d7 = draft == TSchemaDraft::Draft7;
        const bool d2019 = draft == TSchemaDraft::Draft2019_09;
        const bool d2020 = draft == TSchemaDraft::Draft2020_12;
        auto where = [&](TNodeId n) { return Location(c.Doc, n); };
        // Checks the kind at once, so that the error names the place of use, but only queues the
        // subschema. Its own keywords are read later by Drain.
        auto sub = [&](TNodeId n, std::string seg) -> TSub {
            if (store.Kind(n) != jkObject && store.Kind(n) != jkBoolean)
                throw ESchema("Expected a schema (an object or a boolean) at " + where(n) + ", found " +
                              DescribeNodeValue(store, n));
            const uint32_t s = CompileAt(c.Doc, n);
            return TSub{s, std::move(seg)};
        };
        auto subArray = [&](TNodeId n, const std::string& keyword) {
            if (store.Kind(n) != jkArray)
                throw ESchema("\"" + keyword + "\" must be an array of schemas at " + where(n));
            std::vector<TSub> subs;
            // The size of the list before the push is the index of the item, so the second schema
            // of "allOf" gets the path "/allOf/1".
            for (const TNodeId item : store.Children(n))
                subs.push_back(sub(item, "/" + keyword + "/" + std::to_string(subs.size())));
            return subs;
        };
        auto number = [&](TNodeId n, const char* keyword) {
            if (store.Kind(n) != jkNumber)
                throw ESchema(std::string("\"") + keyword + "\" must be a number at " + where(n));
            return n;
        };
        // Reads a limit for lengths and counts. Going through Normalized lets the tests look at
        // the number's form and not at its spelling; negative and fractional numbers fall through
        // to the throw.
        auto count = [&](TNodeId n, const char* keyword) -> uint64_t {
            if (store.Kind(n) != jkNumber)
                throw ESchema(std::string("\"") + keyword + "\" must be a non-negative integer at " + where(n));
            const TNumberValue v = NodeNumber(store, n).Normalized();
            if (v.Form == TNumberValue::TForm::Signed && v.Signed >= 0)
                return uint64_t(v.Signed);
            if (v.Form == TNumberValue::TForm::Unsigned)
                return v.Unsigned;
            // A whole number that is still a double is taken as UINT64_MAX. As a maximum it then
            // excludes nothing, and as a minimum no number of children reaches it.
            if (v.Form == TNumberValue::TForm::Double && v.Double > 0 && v.IsWhole())
                return UINT64_MAX;
            throw ESchema(std::string("\"") + keyword + "\" must be a non-negative integer at " + where(n));
        };
        auto strings = [&](TNodeId n, const std::string& keyword) {
            if (store.Kind(n) != jkArray)
                throw ESchema("\"" + keyword + "\" must be an array of strings at " + where(n));
            std::vector<std::string> out;
            for (const TNodeId item : store.Children(n)) {
                if (store.Kind(item) != jkString)
                    throw ESchema("\"" + keyword + "\" must be an array of strings at " + where(n));
                out.emplace_back(store.StringValue(item));
            }
            return out;
        };
        // A node that is no string is read as an empty text, which matches no type name and so
        // ends in the same error as an unknown name.
        auto typeBit = [&](TNodeId n) -> uint8_t {
            const std::string_view t = store.Kind(n) == jkString ? store.StringValue(n) : std::string_view();
            if (t == "null")
                return tbNull;
            if (t == "boolean")
                return tbBoolean;
            if (t == "object")
                return tbObject;
            if (t == "array")
                return tbArray;
            if (t == "number")
                return tbNumber;
            if (t == "string")
                return tbString;
            if (t == "integer")
                return tbInteger;
            throw ESchema("\"type\" names no type at " + where(n));
        };

        const TNodeId refNode = Member(store, node, "$ref");
        if (refNode != NoNode) {
            if (store.Kind(refNode) != jkString)
                throw ESchema("\"$ref\" must be a string at " + where(refNode));
            const std::string ref(store.StringValue(refNode));
            // This may load a document and register its resources; it adds the target to Schemas
            // but does not process it.
            const uint32_t target = ResolveReference(c, ref, "$ref");
            P.Schemas[index]->Ref = TSub{target, "/$ref"};
            if (d7)
                return;  // draft 7: the other keywords beside $ref are ignored
        }
        TCompiled& s = *P.Schemas[index];  // (the vector may have grown)
        for (const TNodeId k : store.Children(node)) {
            const std::string name(store.Name(k));
            const TJsonKind kk = store.Kind(k);
            if (name == "type") {
                if (kk == jkArray)
                    for (const TNodeId t : store.Children(k))
                        s.Types |= typeBit(t);
                else
                    s.Types |= typeBit(k);
                // 0x80 is outside TTypeBit, so no value has that bit and every value fails.
                // Leaving 0 would make AssertValue take the keyword for absent.
                if (s.Types == 0)
                    s.Types = 0x80;  // an empty list allows nothing
            } else if (name == "const") {
                s.Const = k;
            } else if (name == "enum") {
                if (kk != jkArray)
                    throw ESchema("\"enum\" must be an array at " + where(k));
                s.HasEnum = true;
                for (const TNodeId item : store.Children(k)) {
                    s.Enum.push_back(item);
                    // Hashed once here, so that validating hashes only the value it checks.
                    s.EnumHashes.push_back(NodeValueHash(store, item));
                }
            } else if (name == "minimum") {
                s.Minimum = number(k, "minimum");
            } else if (name == "maximum") {
                s.Maximum = number(k, "maximum");
            } else if (name == "exclusiveMinimum") {
                s.ExclusiveMinimum = number(k, "exclusiveMinimum");
            } else if (name == "exclusiveMaximum") {
                s.ExclusiveMaximum = number(k, "exclusiveMaximum");
            } else if (name == "multipleOf") {
                number(k, "multipleOf");
                const TNumberValue v = NodeNumber(store, k);
                // Comparing for "not greater" rejects zero, negative numbers and a result without
                // an order in one test.
                if (CompareNumbers(v, TNumberValue::FromSigned(0)) != std::partial_ordering::greater)
                    throw ESchema("\"multipleOf\" must be above 0 at " + where(k));
                s.MultipleOf = ShortestDecimalText(v);
            } else if (name == "minLength") {
                s.MinLength = count(k, "minLength");
            } else if (name == "maxLength") {
                s.MaxLength = count(k, "maxLength");
            } else if (name == "minItems") {
                s.MinItems = count(k, "minItems");
            } else if (name == "maxItems") {
                s.MaxItems = count(k, "maxItems");
            } else if (name == "minProperties") {
                s.MinProperties = count(k, "minProperties");
            } else if (name == "maxProperties") {
                s.MaxProperties = count(k, "maxProperties");
            } else if (name == "minContains" && !d7) {
                s.MinContains = count(k, "minContains");
            } else if (name == "maxContains" && !d7) {
                s.MaxContains = count(k, "maxContains");
            } else if (name == "uniqueItems") {
                // A false value and a value that is no boolean both leave the check off, without
                // an error.
                s.UniqueItems = kk == jkBoolean && store.IntValue(k);
            } else if (name == "pattern") {
                if (kk != jkString)
                    throw ESchema("\"pattern\" must be a string at " + where(k));
                std::string error;
                s.PatternText = store.StringValue(k);
                s.Pattern = CompileEcmaPattern(s.PatternText, error);
                if (!s.Pattern)
                    throw ESchema("The pattern \"" + s.PatternText + "\" at " + where(k) +
                                  " cannot be used: " + error);
            } else if (name == "format") {
                // Kept as text only. Whether it is checked at all depends on AssertFormats when
                // validating, and a value that is no string is skipped.
                if (kk == jkString)
                    s.Format = store.StringValue(k);
            } else if (name == "required") {
                s.Required = strings(k, "required");
            } else if (name == "dependentRequired" && !d7) {
                if (kk != jkObject)
                    throw ESchema("\"dependentRequired\" must be an object at " + where(k));
                for (const TNodeId m : store.Children(k))
                    s.DependentRequired.emplace_back(std::string(store.Name(m)), strings(m, "dependentRequired"));
            } else if (name == "dependentSchemas" && !d7) {
                if (kk != jkObject)
                    throw ESchema("\"dependentSchemas\" must be an object at " + where(k));
                for (const TNodeId m : store.Children(k))
                    s.DependentSchemas.emplace_back(
                        std::string(store.Name(m)),
                        sub(m, "/dependentSchemas/" + EscapePointerToken(store.Name(m))));
            } else if (name == "dependencies" && d7) {
                if (kk != jkObject)
                    throw ESchema("\"dependencies\" must be an object at " + where(k));
                s.DependentRequiredKeyword = "dependencies";
                for (const TNodeId m : store.Children(k)) {
                    // Each member decides for itself: an array lists names that must also be
                    // present, and anything else has to be a schema for the whole object.
                    if (store.Kind(m) == jkArray)
                        s.DependentRequired.emplace_back(std::string(store.Name(m)), strings(m, "dependencies"));
                    else
                        s.DependentSchemas.emplace_back(std::string(store.Name(m)),
                                                        sub(m, "/dependencies/" + EscapePointerToken(store.Name(m))));
                }
            } else if (name == "properties") {
                if (kk != jkObject)
                    throw ESchema("\"properties\" must be an object at " + where(k));
                for (const TNodeId m : store.Children(k)) {
                    s.Properties.emplace_back(std::string(store.Name(m)),
                                              sub(m, "/properties/" + EscapePointerToken(store.Name(m))));
                }
            } else if (name == "patternProperties") {
                if (kk != jkObject)
                    throw ESchema("\"patternProperties\" must be an object at " + where(k));
                for (const TNodeId m : store.Children(k)) {
                    std::string error;
                    // The member's name is itself the regular expression. It is compiled here, so
                    // a pattern that cannot be used fails the compile and not a later validation.
                    auto re = CompileEcmaPattern(store.Name(m), error);
                    if (!re)
                        throw ESchema("The pattern \"" + std::string(store.Name(m)) + "\" at " + where(m) +
                                      " cannot be used: " + error);
                    s.PatternProperties.push_back(
                        TPatternSub{std::move(re), sub(m, "/patternProperties/" + EscapePointerToken(store.Name(m)))});
                }
            } else if (name == "additionalProperties") {
                s.AdditionalProperties = sub(k, "/additionalProperties");
            } else if (name == "propertyNames") {
                s.PropertyNames = sub(k, "/propertyNames");
            } else if (name == "unevaluatedProperties" && !d7) {
                s.UnevaluatedProperties = sub(k, "/unevaluatedProperties");
                s.NeedsAnnotations = true;
            } else if (name == "unevaluatedItems" && !d7) {
                s.UnevaluatedItems = sub(k, "/unevaluatedItems");
                s.NeedsAnnotations = true;
            } else if (name == "prefixItems" && d2020) {
                s.PrefixItems = subArray(k, "prefixItems");
            } else if (name == "items") {
                if (kk == jkArray) {
                    // Draft 2020-12 uses "prefixItems" for a list of schemas, so an array under
                    // "items" is skipped there.
                    if (!d2020)
                        s.PrefixItems = subArray(k, "items");
                } else {
                    // With a single schema there is no prefix, unless 2020-12 adds one by
                    // "prefixItems", and Rest covers the items after it.
                    s.Rest = sub(k, "/items");
                    s.RestKeyword = "items";
                }
            } else if (name == "contains") {
                s.Contains = sub(k, "/contains");
            } else if (name == "allOf") {
                s.AllOf = subArray(k, "allOf");
            } else if (name == "anyOf") {
                s.AnyOf = subArray(k, "anyOf");
            } else if (name == "oneOf") {
                s.OneOf = subArray(k, "oneOf");
            } else if (name == "not") {
                s.Not = sub(k, "/not");
            } else if (name == "if") {
                s.If = sub(k, "/if");
            } else if (name == "then") {
                s.Then = sub(k, "/then");
            } else if (name == "else") {
                s.Else = sub(k, "/else");
            } else if (name == "$dynamicRef" && d2020) {
                if (kk != jkString)
                    throw ESchema("\"$dynamicRef\" must be a string at " + where(k));
                const std::string ref(store.StringValue(k));
                const uint32_t target = ResolveReference(s, ref, "$dynamicRef");
                TCompiled& t = *P.Schemas[target];
                // The reference is dynamic only if its fragment is a plain name and the schema it
                // first leads to declares that same "$dynamicAnchor". Otherwise DynamicName stays
                // empty and Evaluate treats the keyword like an ordinary "$ref".
                const std::string fragment = PercentDecode(UriFragment(ref));
                std::string dynamicName;
                if (!fragment.empty() && fragment[0] != '/') {
                    const TNodeStore& ts = *P.Docs[t.Doc].Store;
                    const TNodeId anchor = Member(ts, t.Node, "$dynamicAnchor");
                    if (anchor != NoNode && ts.Kind(anchor) == jkString && ts.StringValue(anchor) == fragment)
                        dynamicName = fragment;
                }
                TCompiled& again = *P.Schemas[index];
                again.DynamicRef = TSub{target, "/$dynamicRef"};
                again.DynamicName = dynamicName;
            } else if (name == "$recursiveRef" && d2019) {
                if (kk != jkString)
                    throw ESchema("\"$recursiveRef\" must be a string at " + where(k));
                const uint32_t target = ResolveReference(s, store.StringValue(k), "$recursiveRef");
                P.Schemas[index]->RecursiveRef = TSub{target, "/$recursiveRef"};
            }
        }
        TCompiled& done = *P.Schemas[index];
        // additionalItems applies only after items as an array (drafts 7 and 2019-09).
        if (!d2020) {
            // Done after the loop because "additionalItems" may stand before "items" in the
            // schema. With an array under "items" and no "additionalItems", Rest is left unset and
            // the surplus items are free of constraint.
            const TNodeId items = Member(store, node, "items");
            const TNodeId additional = Member(store, node, "additionalItems");
            if (items != NoNode && store.Kind(items) == jkArray) {
                done.Rest = additional != NoNode ? sub(additional, "/additionalItems") : TSub{};
                done.RestKeyword = "additionalItems";
            }
        }
        if (done.Const == NoNode && Member(store, node, "const") != NoNode)
            done.Const = Member(store, node, "const");
        // Properties is complete now, so views into its strings stay valid. If a name occurs
        // twice, the later entry takes the index.
        for (size_t i = 0; i < done.Properties.size(); ++i)
            done.PropertyIndex[done.Properties[i].first] = i;
        done.HasUnevaluatedProperties = done.UnevaluatedProperties.Schema != kNone;
    }

    // ---- cycles that consume no input -------------------------------------------------------------

    void SameValueEdges(const TCompiled& s, std::vector<uint32_t>& out) const
    {
        // Collects only the links that apply a subschema to the same value. "properties", "items",
        // "contains" and similar keywords move to a child, and "propertyNames" to a name, so a
        // schema may refer to itself through them and still come to an end.
        out.clear();
        auto add = [&](const TSub& sub) {
            if (sub.Schema != kNone)
                out.push_back(sub.Schema);
        };
        add(s.Ref);
        add(s.DynamicRef);
        add(s.RecursiveRef);
        for (const auto* list : {&s.AllOf, &s.AnyOf, &s.OneOf})
            for (const TSub& sub : *list)
                add(sub);
        add(s.Not);
        add(s.If);
        add(s.Then);
        add(s.Else);
        for (const auto& [name, sub] : s.DependentSchemas)
            add(sub);
    }

    // A depth-first search with its own stack over the same-value links; meeting a schema that is
    // still on the path means a cycle. It sees the static targets only. A dynamic reference may be
    // redirected while validating, and for that case Evaluate limits the nesting.
    void CheckCycles() const
    {
        const size_t n = P.Schemas.size();
        std::vector<uint8_t> color(n, 0);  // 0 new, 1 on the path, 2 done
        struct TFrame {
            uint32_t Node;
            std::vector<uint32_t> Edges;
            size_t Next;
        };
        std::vector<TFrame> stack;
        for (uint32_t start = 0; start < n; ++start) {
            if (color[start])
                continue;
            stack.push_back({start, {}, 0});
            SameValueEdges(*P.Schemas[start], stack.back().Edges);
            color[start] = 1;
            while (!stack.empty()) {
                TFrame& top = stack.back();
                if (top.Next >= top.Edges.size()) {
                    // Finished schemas are not searched again from another start, so each one is
                    // expanded once.
                    color[top.Node] = 2;
                    stack.pop_back();
                    continue;
                }
                const uint32_t next = top.Edges[top.Next++];
                // For a root of {"$ref": "#"} the only link of schema 0 leads to schema 0, which
                // has colour 1. The same reference inside "properties" yields no link here and
                // passes.
                if (color[next] == 1)
                    throw ESchema("The schema at " + Location(P.Schemas[top.Node]->Doc, P.Schemas[top.Node]->Node) +
                                  " leads back to " + Location(P.Schemas[next]->Doc, P.Schemas[next]->Node) +
                                  " without moving into the document (a reference cycle)");
                if (color[next] == 0) {
                    color[next] = 1;
                    // The push can move the stack's storage, so `top` must not be used after it.
                    stack.push_back({next, {}, 0});
                    SameValueEdges(*P.Schemas[next], stack.back().Edges);
                }
            }
        }
    }
};

// ------------------------------------------------------------------------------------------------
// Validating: one coroutine frame per (subschema, value), driven by one loop.

namespace {

// What one evaluation hands back to the schema that asked for it. Evaluated holds 1 for each child
// that some keyword has covered, and it is empty when nothing was tracked or the value failed.
struct TOutcome {
    bool Valid = true;
    std::vector<uint8_t> Evaluated;  // per child of the value, when annotations are collected
};

// Coroutine frames come and go in stack order: a bump allocator in chunks.
class TFrameArena {
public:
    void* Alloc(size_t n)
    {
        // Rounds up to a multiple of 16, so 100 bytes take 112 and the next frame starts aligned
        // relative to the chunk. Free has to round in the same way, or the offset would drift.
        n = (n + 15) & ~size_t(15);
        // A frame is not split across chunks. With the offset at 1048512 in a chunk of 1048576
        // bytes, a frame of 112 does not fit: the offset is saved, the next chunk becomes current
        // and the frame starts at 0.
        if (FChunks.empty() || FOffset + n > FChunks[FCurrent].Size) {
            if (!FChunks.empty()) {
                FSaved.push_back(FOffset);
                ++FCurrent;
            }
            if (FCurrent >= FChunks.size())
                FChunks.push_back(TChunk{});
            TChunk& chunk = FChunks[FCurrent];
            // The chunk being entered holds no live frame, so one that is too small can simply be
            // replaced. A chunk has at least 1 MiB, and more if a single frame needs it.
            if (chunk.Size < n) {
                chunk.Size = std::max<size_t>(n, size_t(1) << 20);
                chunk.Memory.reset(new std::byte[chunk.Size]);  // left uninitialised: frames fill their own
            }
            FOffset = 0;
        }
        void* p = FChunks[FCurrent].Memory.get() + FOffset;
        FOffset += n;
        return p;
    }
    void Free(void* p, size_t n)
    {
        n = (n + 15) & ~size_t(15);
        // Only the size counts, so frames must be freed in the exact reverse of the order in which
        // they were made.
        FOffset -= n;
        // The last frame of this chunk is gone, so the chunk below becomes current again at the
        // offset where it was left. The emptied chunk is kept, which makes crossing the border
        // again cheap.
        if (FOffset == 0 && FCurrent > 0) {
            --FCurrent;
            FOffset = FSaved.back();
            FSaved.pop_back();
        }
    }

private:
    struct TChunk {
        std::unique_ptr<std::byte[]> Memory;
        size_t Size = 0;
    };
    std::vector<TChunk> FChunks;
    size_t FCurrent = 0;
    size_t FOffset = 0;
    // The offset reached in each chunk below the current one, so it holds FCurrent entries.
    std::vector<size_t> FSaved;
};

// Set by Validate while its loop runs and restored afterwards. Each thread has its own pair, so
// validations in different threads do not mix their frames.
thread_local TFrameArena* tArena = nullptr;
thread_local std::vector<std::coroutine_handle<>>* tStack = nullptr;

// The handle of one Evaluate call. The coroutine is suspended when created, runs when the loop in
// Validate resumes it, and stays suspended at its end until its result has been fetched.
struct TTask {
    struct promise_type {
        TOutcome Result;
        std::exception_ptr Error;

        static void* operator new(size_t n) { return tArena ? tArena->Alloc(n) : ::operator new(n); }
        // Must find the same arena that operator new used, so frames have to be destroyed before
        // Validate restores the previous one.
        static void operator delete(void* p, size_t n)
        {
            if (tArena)
                tArena->Free(p, n);
            else
                ::operator delete(p);
        }
        TTask get_return_object() { return TTask{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        // Nothing runs on creation: the caller gets the task first, and the body starts when the
        // loop reaches it on the stack.
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Stopping at the end keeps the frame alive, and with it the promise, so that the loop can
        // ask done() and read the result or the error.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_value(TOutcome outcome) { Result = std::move(outcome); }
        // An exception cannot travel through the suspended parents by itself. It is stored here,
        // and the loop looks for it when the coroutine is done.
        void unhandled_exception() { Error = std::current_exception(); }
    };

    explicit TTask(std::coroutine_handle<promise_type> h) : H(h) {}
    // Empties the source, so that only one task can destroy the frame.
    TTask(TTask&& other) noexcept : H(std::exchange(other.H, {})), Owned(other.Owned) {}
    TTask(const TTask&) = delete;
    ~TTask()
    {
        if (H && Owned)
            H.destroy();
    }

    // Awaiting a task hands its frame to the driving loop, which runs it and then resumes the awaiter.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>)
    {
        // From here on the stack answers for the frame. If a run is broken off, Validate destroys
        // every handle on the stack, and this task, which lies in its parent's frame, must not
        // destroy the child a second time.
        Owned = false;
        tStack->push_back(H);
    }
    TOutcome await_resume()
    {
        // The result lives in the child's frame, so it is moved out before that is destroyed.
        // Freeing the child here, before the parent makes its next one, keeps the arena's stack
        // order.
        TOutcome outcome = std::move(H.promise().Result);
        H.destroy();
        H = {};
        return outcome;
    }

    std::coroutine_handle<promise_type> H;
    bool Owned = true;
};

// One link of the dynamic scope: the schema resources entered on the way to the current subschema,
// innermost first. The links lie in the coroutine frames of the evaluations that entered them,
// which stay suspended while inner ones run.
struct TScope {
    uint32_t Resource;
    const TScope* Outer;
};

// The context of one evaluation. The chain of parents yields the keyword path of an error, which
// is put together only when an error is kept. Segment is a view into the compiled program.
struct TFrame {
    const TFrame* Parent;
    std::string_view Segment;
    const TNodeStore* Store;
    TNodeId Node;
    const TScope* Scope;
    // How many evaluations directly above this one look at the same node; it begins again at 0
    // when the value changes.
    uint32_t SameValueDepth;
};

// The state that all evaluations of one Validate call share. Paths in errors are relative to Top,
// which need not be the root of its store.
struct TRun {
    const TSchemaProgram& P;
    const TNodeStore& Doc;
    TNodeId Top;
    TSchemaResult& Result;
    std::unique_ptr<TNodeStore> Scratch;  // the member name that propertyNames checks, as a string node
    TNodeId ScratchNode = NoNode;
    // Counts evaluations and is what the progress display gets; a `false` schema that a keyword
    // reports directly is not counted.
    uint64_t Visited = 0;

    std::string InstanceLocation(TNodeId node) const
    {
        // The climb gives the innermost step first, so the path is written in reverse. Top itself
        // gives an empty path, and the third item of its member "a" gives "/a/2".
        std::vector<TNodeId> chain;
        for (TNodeId n = node; n != Top && n != NoNode; n = Doc.ParentOf(n))
            chain.push_back(n);
        std::string s;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const TNodeId parent = Doc.ParentOf(*it);
            s += '/';
            s += Doc.Kind(parent) == jkArray ? std::to_string(Doc.RowOf(*it)) : EscapePointerToken(Doc.Name(*it));
        }
        return s;
    }

    void AddError(const TFrame& frame, std::string_view keyword, TNodeId node, std::string message)
    {
        // Set before the limit is tested, so the result is invalid even when MaxErrors leaves no
        // room for the message.
        Result.Valid = false;
        if (Result.Errors.size() >= P.Options.MaxErrors) {
            ++Result.MoreErrors;
            return;
        }
        std::vector<std::string_view> segments;
        // The segments are joined from the root down. With "" for the root, then "/properties/a"
        // and "/$ref", the keyword "type" gives "/properties/a/$ref/type".
        for (const TFrame* f = &frame; f; f = f->Parent)
            segments.push_back(f->Segment);
        std::string location;
        for (auto it = segments.rbegin(); it != segments.rend(); ++it)
            location += *it;
        // Empty for a `false` schema, where the location is that of the schema itself.
        if (!keyword.empty()) {
            location += '/';
            location += keyword;
        }
        Result.Errors.push_back(TSchemaError{InstanceLocation(node), std::move(location), node, std::move(message)});
    }
};

std::string TypeNames(uint8_t types)
{
    static const std::pair<uint8_t, const char*> kNames[] = {
        {tbObject, "an object"}, {tbArray, "an array"},   {tbString, "a string"}, {tbNumber, "a number"},
        {tbInteger, "an integer"}, {tbBoolean, "a boolean"}, {tbNull, "null"},
    };
    std::string s;
    for (const auto& [bit, name] : kNames) {
        if (!(types & bit))
            continue;
        if (!s.empty())
            s += " or ";
        s += name;
    }
    // The 0x80 of an empty list matches no entry and comes out as "nothing".
    return s.empty() ? "nothing" : s;
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::string Plural(uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The assertions of `s` on the value itself (type, enum, const, numbers, strings, counts).
void AssertValue(TRun& run, const TFrame& frame, const TCompiled& s, const TNodeStore* store, TNodeId node,
                 uint32_t childCount, bool collect, TOutcome& out)
{
    const TSchemaProgram& P = run.P;
    const TNodeStore& ss = *P.Docs[s.Doc].Store;
    const TJsonKind kind = store->Kind(node);
    // Errors are located through the parents in run.Doc, so a node of the scratch store must not
    // reach AddError.
    const bool docNode = store == &run.Doc;
    auto fail = [&](std::string_view keyword, TNodeId at, std::string message) {
        // The outcome is marked in any case; `collect` decides only whether a message is kept.
        out.Valid = false;
        if (collect && docNode)
            run.AddError(frame, keyword, at, std::move(message));
    };
    if (s.Types) {
        uint8_t bits = 0;
        switch (kind) {
        case jkNull: bits = tbNull; break;
        case jkBoolean: bits = tbBoolean; break;
        case jkObject: bits = tbObject; break;
        case jkArray: bits = tbArray; break;
        case jkString: bits = tbString; break;
        // "integer" goes by the value and not by the spelling, so 1.0 counts as one.
        case jkNumber: bits = NodeNumber(*store, node).IsWhole() ? tbNumber | tbInteger : tbNumber; break;
        default: break;
        }
        if (!(bits & s.Types))
            fail("type", node, "Expected " + TypeNames(s.Types) + ", found " + DescribeNodeValue(*store, node));
    }
    if (s.Const != NoNode && !NodeValuesEqual(ss, s.Const, *store, node))
        fail("const", node, "Expected the value " + ShortNodeText(ss, s.Const) + ", found " +
                                DescribeNodeValue(*store, node));
    // The hash sorts out the candidates, and NodeValuesEqual decides, since different values may
    // share a hash.
    if (s.HasEnum) {
        const uint64_t hash = NodeValueHash(*store, node);
        bool found = false;
        for (size_t i = 0; i < s.Enum.size() && !found; ++i)
            found = s.EnumHashes[i] == hash && NodeValuesEqual(ss, s.Enum[i], *store, node);
        if (!found) {
            std::string allowed;
            // Up to six allowed values are listed in the message; with more, it does without them.
            if (s.Enum.size() <= 6) {
                for (const TNodeId item : s.Enum)
                    allowed += (allowed.empty() ? "" : ", ") + ShortNodeText(ss, item);
                allowed = " (" + allowed + ")";
            }
            fail("enum", node, "The value " + ShortNodeText(*store, node) + " is not one of the allowed values" + allowed);
        }
    }
    if (kind == jkNumber) {
        const TNumberValue v = NodeNumber(*store, node);
        const std::string text = NodeNumberText(*store, node);
        // `below` picks the side and `exclusive` decides on equality. With a limit of 5, the
        // number 5 passes "minimum", as 5 < 5 is false, and fails "exclusiveMinimum", as 5 <= 5 is
        // true.
        auto bound = [&](TNodeId limit, const char* keyword, bool below, bool exclusive) {
            if (limit == NoNode)
                return;
            const auto order = CompareNumbers(v, NodeNumber(ss, limit));
            const bool bad = below ? (exclusive ? order <= 0 : order < 0) : (exclusive ? order >= 0 : order > 0);
            if (bad)
                fail(keyword, node,
                     "The number " + text + (below ? (exclusive ? " is not above " : " is below the minimum ")
                                                   : (exclusive ? " is not below " : " is above the maximum ")) +
                         NodeNumberText(ss, limit));
        };
        bound(s.Minimum, "minimum", true, false);
        bound(s.ExclusiveMinimum, "exclusiveMinimum", true, true);
        bound(s.Maximum, "maximum", false, false);
        bound(s.ExclusiveMaximum, "exclusiveMaximum", false, true);
        if (!s.MultipleOf.empty() && !DecimalIsMultipleOf(ShortestDecimalText(v), s.MultipleOf))
            fail("multipleOf", node, "The number " + text + " is not a multiple of " + s.MultipleOf);
    } else if (kind == jkString) {
        const std::string_view text = store->StringValue(node);
        if (s.MinLength || s.MaxLength) {
            const uint64_t length = Utf8Length(text);
            if (s.MinLength && length < *s.MinLength)
                fail("minLength", node,
                     "The string is shorter than " + Plural(*s.MinLength, "character", "characters"));
            if (s.MaxLength && length > *s.MaxLength)
                fail("maxLength", node,
                     "The string is longer than " + Plural(*s.MaxLength, "character", "characters"));
        }
        // A match anywhere in the string is enough: "b" accepts "abc". A pattern that should cover
        // the whole string has to bring its own anchors.
        if (s.Pattern && !RE2::PartialMatch(text, *s.Pattern))
            fail("pattern", node, "The string does not match the pattern " + Quoted(s.PatternText));
        if (P.Options.AssertFormats && !s.Format.empty() && !StringHasFormat(s.Format, text))
            fail("format", node, "The string is not a valid " + s.Format);
    } else if (kind == jkObject) {
        if (s.MinProperties && childCount < *s.MinProperties)
            fail("minProperties", node,
                 "The object has " + Plural(childCount, "member", "members") + ", fewer than " +
                     std::to_string(*s.MinProperties));
        if (s.MaxProperties && childCount > *s.MaxProperties)
            fail("maxProperties", node,
                 "The object has " + Plural(childCount, "member", "members") + ", more than " +
                     std::to_string(*s.MaxProperties));
        for (const std::string& name : s.Required)
            if (Member(*store, node, name) == NoNode)
                fail("required", node, "Missing required member " + Quoted(name));
        // The needed names count only when the member that asks for them is present. Each missing
        // one gives its own error.
        for (const auto& [name, needed] : s.DependentRequired) {
            if (Member(*store, node, name) == NoNode)
                continue;
            for (const std::string& other : needed)
                if (Member(*store, node, other) == NoNode)
                    fail(s.DependentRequiredKeyword, node,
                         "Member " + Quoted(name) + " requires member " + Quoted(other));
        }
    } else if (kind == jkArray) {
        if (s.MinItems && childCount < *s.MinItems)
            fail("minItems", node,
                 "The array has " + Plural(childCount, "item", "items") + ", fewer than " +
                     std::to_string(*s.MinItems));
        if (s.MaxItems && childCount > *s.MaxItems)
            fail("maxItems", node,
                 "The array has " + Plural(childCount, "item", "items") + ", more than " +
                     std::to_string(*s.MaxItems));
        // Sorting by hash puts possible duplicates next to each other, so only items with equal
        // hashes are compared in depth. For [1, 2, 1] the pairs of items 0 and 2 share a hash, the
        // values are equal, and the message names 0 and 2. One pair is reported and the search
        // ends.
        if (s.UniqueItems && childCount > 1) {
            const auto children = store->Children(node);
            std::vector<std::pair<uint64_t, uint32_t>> hashes;
            hashes.reserve(childCount);
            for (uint32_t i = 0; i < childCount; ++i)
                hashes.emplace_back(NodeValueHash(*store, children[i]), i);
            std::sort(hashes.begin(), hashes.end());
            bool reported = false;
            for (size_t i = 0; i + 1 < hashes.size() && !reported; ++i)
                for (size_t j = i + 1; j < hashes.size() && hashes[j].first == hashes[i].first && !reported; ++j)
                    if (NodeValuesEqual(*store, children[hashes[i].second], *store, children[hashes[j].second])) {
                        const uint32_t a = std::min(hashes[i].second, hashes[j].second);
                        const uint32_t b = std::max(hashes[i].second, hashes[j].second);
                        fail("uniqueItems", node,
                             "Items " + std::to_string(a) + " and " + std::to_string(b) + " are equal");
                        reported = true;
                    }
        }
    }
}

// Applies one compiled schema to one value. `collect` asks for error messages, and `annotate` for
// the marks of evaluated children that an outer unevaluated keyword needs. Subschemas whose
// failure is not an error in itself run with `collect` off. Each co_await passes a child
// evaluation to the loop in Validate and goes on with its outcome.
TTask Evaluate(TRun& run, const TFrame* parent, std::string_view segment, uint32_t schemaIndex,
               const TNodeStore* store, TNodeId node, bool collect, bool annotate)
{
    const TSchemaProgram& P = run.P;
    const TCompiled& s = *P.Schemas[schemaIndex];
    // Entering another resource adds a link to the dynamic scope; staying in the parent's resource
    // reuses the parent's link. The chain thus grows with changes of resource and not with each
    // subschema.
    TScope scope{s.Resource, parent ? parent->Scope : nullptr};
    const TScope* scopePtr = parent && parent->Scope->Resource == s.Resource ? parent->Scope : &scope;
    // Only an unbroken run of evaluations on the same node counts up, so a deep document does not
    // reach the limit. The store is compared too, because ids from the scratch store can equal ids
    // of the document.
    const uint32_t depth = parent && parent->Node == node && parent->Store == store ? parent->SameValueDepth + 1 : 0;
    if (depth > kMaxSameValueNesting)
        throw ESchema("The schema applies more than " + std::to_string(kMaxSameValueNesting) +
                      " subschemas inside each other to one value (a reference cycle?)");
    // Children keep a pointer to this. It lies in the coroutine frame, which does not move, and
    // outlives them because this evaluation is suspended while they run.
    const TFrame frame{parent, segment, store, node, scopePtr, depth};
    ++run.Visited;

    TOutcome out;
    TOutcome r;  // the outcome of the subschema just evaluated
    if (s.IsBool) {
        if (!s.BoolValue) {
            out.Valid = false;
            if (collect)
                run.AddError(frame, "", node, "No value is allowed here");
        }
        co_return out;
    }
    const TJsonKind kind = store->Kind(node);
    const bool container = kind == jkObject || kind == jkArray;
    // Only objects and arrays have children to mark. The schema's own unevaluated keywords turn
    // the marking on even if the caller has no use for it.
    const bool track = container && (annotate || s.NeedsAnnotations);
    const uint32_t childCount = container ? store->ChildCount(node) : 0;
    if (track)
        out.Evaluated.assign(childCount, 0);
    const bool docNode = store == &run.Doc;
    const TSchemaDraft draft = s.Draft;

    // The message is made only when it is kept (a callable, so that its texts stay off the frame).
    auto fail = [&](std::string_view keyword, TNodeId at, auto message) {
        out.Valid = false;
        if (collect && docNode)
            run.AddError(frame, keyword, at, message());
    };
    // Takes over the marks of a subschema on the same value. A failed one contributes nothing, and
    // the size test skips outcomes without marks, such as that of a `true` schema.
    auto merge = [&](const TOutcome& sub) {
        if (track && sub.Valid && sub.Evaluated.size() == out.Evaluated.size())
            for (size_t i = 0; i < out.Evaluated.size(); ++i)
                out.Evaluated[i] |= sub.Evaluated[i];
    };
    // Without errors or annotations to gather, the first failure decides.
#define TB_STOP_IF_DECIDED \
    if (!out.Valid && !collect && !annotate) \
    co_return out

    // --- references
    if (s.Ref.Schema != kNone) {
        // Errors inside the target are reported there, with "/$ref" in their path, so only the
        // validity is carried over here.
        r = co_await Evaluate(run, &frame, s.Ref.Seg, s.Ref.Schema, store, node, collect, track);
        if (!r.Valid)
            out.Valid = false;
        merge(r);
        TB_STOP_IF_DECIDED;
    }
    if (s.DynamicRef.Schema != kNone) {
        uint32_t target = s.DynamicRef.Schema;
        if (!s.DynamicName.empty()) {
            // The outermost schema resource in the dynamic scope with that $dynamicAnchor.
            for (const TScope* sc = scopePtr; sc; sc = sc->Outer) {
                // There is no break: the loop goes from the inside out and each hit replaces the
                // one before, so the outermost is left at the end.
                const auto& anchors = P.Resources[sc->Resource].DynamicCompiled;
                if (const auto it = anchors.find(s.DynamicName); it != anchors.end())
                    target = it->second;
            }
        }
        r = co_await Evaluate(run, &frame, s.DynamicRef.Seg, target, store, node, collect, track);
        if (!r.Valid)
            out.Valid = false;
        merge(r);
        TB_STOP_IF_DECIDED;
    }
    if (s.RecursiveRef.Schema != kNone) {
        uint32_t target = s.RecursiveRef.Schema;
        const TCompiled& first = *P.Schemas[target];
        // The redirection applies only if the first target is the root of a resource with
        // "$recursiveAnchor": true. Otherwise the keyword acts like a plain reference. As with
        // dynamic anchors, the last hit on the way out wins.
        if (P.Resources[first.Resource].RecursiveAnchor && P.Resources[first.Resource].Node == first.Node) {
            for (const TScope* sc = scopePtr; sc; sc = sc->Outer) {
                const TResource& r = P.Resources[sc->Resource];
                if (r.RecursiveAnchor && r.RootCompiled != kNone)
                    target = r.RootCompiled;
            }
        }
        r = co_await Evaluate(run, &frame, s.RecursiveRef.Seg, target, store, node, collect, track);
        if (!r.Valid)
            out.Valid = false;
        merge(r);
        TB_STOP_IF_DECIDED;
    }

    // With the validation vocabulary left out, type, limits and the other assertions are skipped,
    // while references and applicators go on working.
    if (!s.NoValidation) {
        AssertValue(run, frame, s, store, node, childCount, collect, out);
        TB_STOP_IF_DECIDED;
    }

    // --- applicators on the same value
    for (const TSub& sub : s.AllOf) {
        r = co_await Evaluate(run, &frame, sub.Seg, sub.Schema, store, node, collect, track);
        if (!r.Valid)
            out.Valid = false;
        merge(r);
        TB_STOP_IF_DECIDED;
    }
    if (!s.AnyOf.empty()) {
        // The branches run without collecting, since a failed branch is no error as long as
        // another one matches. If none does, one error stands for them all.
        bool any = false;
        for (const TSub& sub : s.AnyOf) {
            r = co_await Evaluate(run, &frame, sub.Seg, sub.Schema, store, node, false, track);
            if (r.Valid) {
                any = true;
                merge(r);
                // One match decides validity, but when marks are wanted every matching branch has
                // to add its own.
                if (!track)
                    break;
            }
        }
        if (!any)
            fail("anyOf", node, [&] { return std::string("The value matches none of the schemas of \"anyOf\""); });
        TB_STOP_IF_DECIDED;
    }
    if (!s.OneOf.empty()) {
        std::vector<size_t> matched;
        // The second match already settles the failure, so the rest are not tried. The positions
        // of both matches go into the message.
        for (size_t i = 0; i < s.OneOf.size() && matched.size() < 2; ++i) {
            r = co_await Evaluate(run, &frame, s.OneOf[i].Seg, s.OneOf[i].Schema, store, node, false, track);
            if (r.Valid) {
                matched.push_back(i);
                if (matched.size() == 1)
                    merge(r);
            }
        }
        if (matched.empty())
            fail("oneOf", node, [&] { return std::string("The value matches none of the schemas of \"oneOf\""); });
        else if (matched.size() > 1)
            fail("oneOf", node, [&] { return std::string("The value matches more than one schema of \"oneOf\" (" + std::to_string(matched[0]) + " and " +
                     std::to_string(matched[1]) + ")"); });
        TB_STOP_IF_DECIDED;
    }
    if (s.Not.Schema != kNone) {
        // Runs without errors or marks: what a negated schema has covered does not count for the
        // value.
        r = co_await Evaluate(run, &frame, s.Not.Seg, s.Not.Schema, store, node, false, false);
        if (r.Valid)
            fail("not", node, [&] { return std::string("The value must not match the schema of \"not\""); });
        TB_STOP_IF_DECIDED;
    }
    // Without "then" and "else" the result of "if" changes nothing about validity, so it is
    // evaluated alone only for its marks. A failing "if" is not an error; it merely selects
    // "else".
    if (s.If.Schema != kNone && (s.Then.Schema != kNone || s.Else.Schema != kNone || track)) {
        r = co_await Evaluate(run, &frame, s.If.Seg, s.If.Schema, store, node, false, track);
        if (r.Valid) {
            merge(r);
            if (s.Then.Schema != kNone) {
                // This overwrites the outcome of "if", whose marks have been merged just above.
                r = co_await Evaluate(run, &frame, s.Then.Seg, s.Then.Schema, store, node, collect, track);
                if (!r.Valid)
                    out.Valid = false;
                merge(r);
            }
        } else if (s.Else.Schema != kNone) {
            r = co_await Evaluate(run, &frame, s.Else.Seg, s.Else.Schema, store, node, collect, track);
            if (!r.Valid)
                out.Valid = false;
            merge(r);
        }
        TB_STOP_IF_DECIDED;
    }
    if (kind == jkObject)
        for (const auto& [name, sub] : s.DependentSchemas) {
            // These schemas apply to the object as a whole, and only when the named member is
            // present.
            if (Member(*store, node, name) == NoNode)
                continue;
            r = co_await Evaluate(run, &frame, sub.Seg, sub.Schema, store, node, collect, track);
            if (!r.Valid)
                out.Valid = false;
            merge(r);
            TB_STOP_IF_DECIDED;
        }

    // --- members
    if (kind == jkObject && (!s.Properties.empty() || !s.PatternProperties.empty() ||
                             s.AdditionalProperties.Schema != kNone || s.PropertyNames.Schema != kNone)) {
        const auto children = store->Children(node);
        for (uint32_t row = 0; row < childCount; ++row) {
            const TNodeId child = children[row];
            const std::string_view name = store->Name(child);
            // "properties" and "patternProperties" both apply when both match;
            // "additionalProperties" gets only the members that neither has matched.
            bool matched = false;
            if (!s.Properties.empty()) {
                if (const auto it = s.PropertyIndex.find(name); it != s.PropertyIndex.end()) {
                    matched = true;
                    const TSub& sub = s.Properties[it->second].second;
                    // No marks are asked for, because marks of the child would speak of the
                    // child's own children and not of this object's.
                    r = co_await Evaluate(run, &frame, sub.Seg, sub.Schema, store, child, collect, false);
                    if (!r.Valid)
                        out.Valid = false;
                }
            }
            for (const TPatternSub& pattern : s.PatternProperties) {
                if (!RE2::PartialMatch(name, *pattern.Re))
                    continue;
                matched = true;
                r =
                    co_await Evaluate(run, &frame, pattern.Sub.Seg, pattern.Sub.Schema, store, child, collect, false);
                if (!r.Valid)
                    out.Valid = false;
            }
            if (!matched && s.AdditionalProperties.Schema != kNone) {
                const TCompiled& additional = *P.Schemas[s.AdditionalProperties.Schema];
                matched = true;
                // A `false` schema is reported here, so that the error sits on this keyword and
                // names the member, instead of the general text of a boolean schema.
                if (additional.IsBool && !additional.BoolValue) {
                    fail("additionalProperties", child, [&] { return std::string("Member " + Quoted(name) + " is not allowed"); });
                } else {
                    r = co_await Evaluate(run, &frame, s.AdditionalProperties.Seg,
                                                   s.AdditionalProperties.Schema, store, child, collect, false);
                    if (!r.Valid)
                        out.Valid = false;
                }
            }
            // Marked even if the child failed, so that "unevaluatedProperties" in the same schema
            // does not report the member a second time.
            if (matched && track)
                out.Evaluated[row] = 1;
            if (s.PropertyNames.Schema != kNone) {
                // Made on first need and then reused for each name. The node is a string, and
                // "propertyNames" applies only to objects, so checking a name never overwrites the
                // node it is looking at.
                if (!run.Scratch) {
                    run.Scratch = std::make_unique<TNodeStore>();
                    run.ScratchNode = run.Scratch->CreateNode(jkString);
                }
                run.Scratch->SetStringValue(run.ScratchNode, name);
                r = co_await Evaluate(run, &frame, s.PropertyNames.Seg, s.PropertyNames.Schema,
                                               run.Scratch.get(), run.ScratchNode, false, false);
                if (!r.Valid)
                    fail("propertyNames", child, [&] { return std::string("The member name " + Quoted(name) + " is not allowed"); });
            }
            TB_STOP_IF_DECIDED;
        }
    }

    // --- items
    if (kind == jkArray) {
        const auto children = store->Children(node);
        uint32_t first = 0;
        for (uint32_t i = 0; i < s.PrefixItems.size() && i < childCount; ++i) {
            const TSub& sub = s.PrefixItems[i];
            r = co_await Evaluate(run, &frame, sub.Seg, sub.Schema, store, children[i], collect, false);
            if (!r.Valid)
                out.Valid = false;
            if (track)
                out.Evaluated[i] = 1;
            TB_STOP_IF_DECIDED;
        }
        // Rest begins where the prefix ends: with two prefix schemas and four items it covers
        // items 2 and 3. If the array is shorter than the prefix, no item is left.
        first = uint32_t(std::min<size_t>(s.PrefixItems.size(), childCount));
        if (s.Rest.Schema != kNone) {
            const TCompiled& rest = *P.Schemas[s.Rest.Schema];
            for (uint32_t i = first; i < childCount; ++i) {
                if (rest.IsBool && !rest.BoolValue) {
                    fail(s.RestKeyword, children[i], [&] { return std::string("Item " + std::to_string(i) + " is not allowed"); });
                } else {
                    r =
                        co_await Evaluate(run, &frame, s.Rest.Seg, s.Rest.Schema, store, children[i], collect, false);
                    if (!r.Valid)
                        out.Valid = false;
                }
                if (track)
                    out.Evaluated[i] = 1;
                TB_STOP_IF_DECIDED;
            }
        }
        if (s.Contains.Schema != kNone) {
            // "contains" alone asks for one match. A "minContains" of 0 makes the lower limit hold
            // for any array, even an empty one.
            const uint64_t minimum = s.MinContains.value_or(1);
            uint64_t matches = 0;
            // Only in 2020-12 does "contains" mark items as evaluated, and then all of them must
            // be tried. Otherwise, without "maxContains", counting stops once the minimum is
            // reached: with a minimum of 2 and matches at 0, 2 and 3, the loop ends at item 2.
            const bool marks = track && draft == TSchemaDraft::Draft2020_12;
            for (uint32_t i = 0; i < childCount; ++i) {
                r =
                    co_await Evaluate(run, &frame, s.Contains.Seg, s.Contains.Schema, store, children[i], false, false);
                if (r.Valid) {
                    ++matches;
                    if (marks)
                        out.Evaluated[i] = 1;
                    else if (matches >= minimum && !s.MaxContains)
                        break;
                }
            }
            if (matches < minimum) {
                if (!s.MinContains)
                    fail("contains", node, [&] { return std::string("No item matches the schema of \"contains\""); });
                else
                    fail("minContains", node, [&] { return std::string(Plural(matches, "item matches", "items match") + " the schema of \"contains\", fewer than " +
                             std::to_string(minimum)); });
            }
            if (s.MaxContains && matches > *s.MaxContains)
                fail("maxContains", node, [&] { return std::string(Plural(matches, "item matches", "items match") + " the schema of \"contains\", more than " +
                         std::to_string(*s.MaxContains)); });
            TB_STOP_IF_DECIDED;
        }
    }

    // --- what nothing else evaluated
    if (kind == jkObject && s.UnevaluatedProperties.Schema != kNone) {
        const auto children = store->Children(node);
        // This comes last, because it needs the marks of all the keywords above, including those
        // merged from references and branches. Its presence sets NeedsAnnotations, so Evaluated
        // has an entry for every member.
        const TCompiled& sub = *P.Schemas[s.UnevaluatedProperties.Schema];
        for (uint32_t row = 0; row < childCount; ++row) {
            if (out.Evaluated[row])
                continue;
            if (sub.IsBool && !sub.BoolValue) {
                fail("unevaluatedProperties", children[row], [&] { return std::string("Member " + Quoted(store->Name(children[row])) + " is not allowed"); });
            } else {
                r = co_await Evaluate(run, &frame, s.UnevaluatedProperties.Seg, s.UnevaluatedProperties.Schema,
                                               store, children[row], collect, false);
                if (!r.Valid)
                    out.Valid = false;
            }
            // The members handled here count as evaluated in turn, so that an unevaluated keyword
            // of an enclosing schema passes over them.
            out.Evaluated[row] = 1;
            TB_STOP_IF_DECIDED;
        }
    }
    if (kind == jkArray && s.UnevaluatedItems.Schema != kNone) {
        const auto children = store->Children(node);
        // Works like the loop for members: the marks left by the prefix, Rest, "contains" and
        // merged subschemas decide which items still need checking.
        const TCompiled& sub = *P.Schemas[s.UnevaluatedItems.Schema];
        for (uint32_t i = 0; i < childCount; ++i) {
            if (out.Evaluated[i])
                continue;
            if (sub.IsBool && !sub.BoolValue) {
                fail("unevaluatedItems", children[i], [&] { return std::string("Item " + std::to_string(i) + " is not allowed"); });
            } else {
                r = co_await Evaluate(run, &frame, s.UnevaluatedItems.Seg, s.UnevaluatedItems.Schema, store,
                                               children[i], collect, false);
                if (!r.Valid)
                    out.Valid = false;
            }
            out.Evaluated[i] = 1;
            TB_STOP_IF_DECIDED;
        }
    }
#undef TB_STOP_IF_DECIDED
    // A failed schema hands on no marks.
    if (!out.Valid)
        out.Evaluated.clear();
    co_return out;
}

}  // namespace

// ------------------------------------------------------------------------------------------------

bool ParseSchemaDraft(std::string_view text, TSchemaDraft& draft)
{
    // Accepts the short and the long name of each draft. `draft` keeps its value when the text
    // matches none.
    if (text == "2020-12" || text == "draft2020-12") {
        draft = TSchemaDraft::Draft2020_12;
        return true;
    }
    if (text == "2019-09" || text == "draft2019-09") {
        draft = TSchemaDraft::Draft2019_09;
        return true;
    }
    if (text == "7" || text == "draft7" || text == "draft-07") {
        draft = TSchemaDraft::Draft7;
        return true;
    }
    return false;
}

// Gives the document a base URI, so that relative references in it resolve to files beside it.
std::string FileUriOf(const std::string& path)
{
    std::string absolute = path;
    if (!path.starts_with('/')) {
        // getcwd writes a terminated string into the buffer, and c_str() below takes it only up to
        // that end.
        std::string cwd(4096, '\0');
        if (getcwd(cwd.data(), cwd.size()))
            absolute = std::string(cwd.c_str()) + "/" + path;
    }
    std::string uri = "file://";
    for (const char c : absolute) {
        // Unsigned, because a byte above 0x7F could be negative as a char and then spoil both the
        // range test and the index into the digits.
        const auto u = static_cast<unsigned char>(c);
        // '#' and '?' would end the path part of the URI and '%' would read as an escape. A space,
        // 0x20, becomes "%20": the high half 2 and the low half 0. PercentDecode restores the path
        // when a file is opened by its URI.
        if (u <= 0x20 || u >= 0x7F || c == '%' || c == '#' || c == '?') {
            static const char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[u >> 4];
            uri += kHex[u & 15];
        } else {
            uri += c;
        }
    }
    return uri;
}

// Constructor and destructor stand here because std::unique_ptr needs the complete TSchemaProgram
// to delete it.
TJsonSchema::TJsonSchema() : FProgram(std::make_unique<TSchemaProgram>()) {}
TJsonSchema::~TJsonSchema() = default;

TSchemaDraft TJsonSchema::Draft() const
{
    return FProgram->Schemas[FProgram->Root]->Draft;
}

// The caller keeps the tree: the program stores only a pointer to it and reads constants, enums
// and limits from it while validating, so `store` must outlive the schema and stay unchanged. On
// failure the result is null and `error` holds the reason.
std::unique_ptr<TJsonSchema> TJsonSchema::Compile(const TNodeStore& store, TNodeId node, std::string uri,
                                                  const TSchemaOptions& options, std::string& error)
{
    std::unique_ptr<TJsonSchema> schema(new TJsonSchema());
    // Set before compiling, which already reads the default draft and the URI map; the program
    // keeps its own copy.
    schema->FProgram->Options = options;
    try {
        TSchemaCompiler compiler(*schema->FProgram);
        const uint32_t doc = compiler.AddDocument(nullptr, &store, node, std::move(uri), std::nullopt);
        schema->FProgram->Root = compiler.CompileRoot(doc);
    } catch (const ESchema& e) {
        error = e.what();
        return nullptr;
    } catch (const EParserError& e) {
        error = e.what();
        return nullptr;
    } catch (const EJSON& e) {
        error = e.what();
        return nullptr;
    }
    return schema;
}

// Unlike Compile, this parses the text into a tree that the program then owns, so neither the text
// nor anything else of the caller's has to stay alive.
std::unique_ptr<TJsonSchema> TJsonSchema::CompileText(std::string_view text, std::string uri,
                                                      const TSchemaOptions& options, std::string& error)
{
    std::unique_ptr<TJsonSchema> schema(new TJsonSchema());
    schema->FProgram->Options = options;
    try {
        TSchemaCompiler compiler(*schema->FProgram);
        TNodeId top = NoNode;
        auto store = TSchemaCompiler::ReadText(text, top, "The schema");
        const TNodeStore* raw = store.get();
        const uint32_t doc = compiler.AddDocument(std::move(store), raw, top, std::move(uri), std::nullopt);
        schema->FProgram->Root = compiler.CompileRoot(doc);
    } catch (const ESchema& e) {
        error = e.what();
        return nullptr;
    }
    return schema;
}

std::unique_ptr<TJsonSchema> TJsonSchema::CompileFile(const std::string& path, const TSchemaOptions& options,
                                                      std::string& error)
{
    std::string text;
    const std::string readError = ReadRegularFileBytes(path, text);
    if (!readError.empty()) {
        error = "Cannot read the schema " + path + ": " + readError;
        return nullptr;
    }
    auto schema = CompileText(text, FileUriOf(path), options, error);
    // The general message does not know the file. "The schema" is 10 characters long, so the cut
    // leaves " is not JSON: ..." and the path is put in before it.
    if (!schema && error.starts_with("The schema is not JSON"))
        error = "The schema " + path + error.substr(10);
    return schema;
}

// Drives the evaluations. The top of the stack is resumed; it either awaits a child, which then
// lies on top, or finishes and is popped, so that its parent goes on with the result. Every way
// out destroys the frames first, because they lie in the local arena.
TSchemaResult TJsonSchema::Validate(const TNodeStore& store, TNodeId node, TProgress* progress) const
{
    TSchemaResult result;
    if (node == NoNode)
        return result;
    TRun run{*FProgram, store, node, result, nullptr, NoNode, 0};
    TFrameArena arena;
    std::vector<std::coroutine_handle<>> stack;
    // The previous values are kept and put back on every exit, including exceptions, so a
    // validation started inside another on the same thread leaves the outer one intact.
    TFrameArena* const savedArena = std::exchange(tArena, &arena);
    auto* const savedStack = std::exchange(tStack, &stack);
    struct TRestore {
        TFrameArena* Arena;
        std::vector<std::coroutine_handle<>>* Stack;
        ~TRestore()
        {
            tArena = Arena;
            tStack = Stack;
        }
    } restore{savedArena, savedStack};

    using THandle = std::coroutine_handle<TTask::promise_type>;
    TTask root = Evaluate(run, nullptr, "", FProgram->Root, &store, node, true, false);
    // Ownership passes to the loop, as it does for an awaited child, so the task's destructor
    // leaves the frame alone.
    root.Owned = false;
    const THandle rootHandle = root.H;
    stack.push_back(rootHandle);
    // Goes from the top down, which is the order the arena requires.
    auto destroyAll = [&] {
        while (!stack.empty()) {
            stack.back().destroy();
            stack.pop_back();
        }
    };
    uint64_t turns = 0;
    while (!stack.empty()) {
        // A copy and not a reference, because an awaited child is pushed onto the same vector
        // during resume().
        const std::coroutine_handle<> h = stack.back();
        h.resume();
        if (h.done()) {
            stack.pop_back();
            // Every handle on the stack comes from a TTask, so the untyped address can be turned
            // back into its promise type.
            std::exception_ptr error = THandle::from_address(h.address()).promise().Error;
            if (error) {
                // The failed frame has been popped but is still the newest in the arena, so it
                // goes before those left on the stack.
                h.destroy();
                destroyAll();
                try {
                    // An ESchema becomes a result with SchemaFailed set, which tells a schema that
                    // cannot go on from a document that does not fit it. Other exceptions pass on
                    // to the caller.
                    std::rethrow_exception(error);
                } catch (const ESchema& e) {
                    result.Valid = false;
                    result.SchemaFailed = true;
                    result.SchemaError = e.what();
                    return result;
                }
            }
            // Other finished frames are destroyed by the parent that awaited them, in
            // await_resume; the root has no parent, so it is read and destroyed here.
            if (h == rootHandle) {
                result.Valid = result.Valid && rootHandle.promise().Result.Valid;
                rootHandle.destroy();
            }
        } else if (progress && (++turns & 1023) == 0) {
            // Reached on every 1024th turn that ends in an await, and only when a progress object
            // was given, so reporting and the test for cancelling cost little.
            progress->SetDone(run.Visited);
            if (progress->Cancelled()) {
                destroyAll();
                throw ECancelled();
            }
        }
    }
    return result;
}
