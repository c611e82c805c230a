/*
 * Turns declarations into a tree of nodes and resolves symbols and addresses on it. addScope feeds
 * the symbols of a frame to addDeclaration, which recurses into referenced types, array elements,
 * record members, processes and functions; a function node then visits its own body and collects
 * the locals of its blocks. bindSymbol enters a node into its parent's index, and lookup climbs
 * those indexes towards the root. Offsets are relative to the parent, so an address holds only
 * once the offsets of the node and its ancestors are set.
 */
#include "model/compiler/symbol.h"

#include <ostream>

#include "foundation/exceptions.h"
#include "language/system.h"

using namespace VOSK;
using namespace VOSK::Constants;

Symbol::~Symbol()
{
    lastChild = nullptr;
    base::Pointer<Symbol> child = firstChild;
    firstChild = nullptr;
    while (child)
    {
        // The next sibling gets its own handle before the link is cut. Otherwise clearing
        // nextSibling could release the rest of the list at once, through nested destructors.
        base::Pointer<Symbol> next = child->nextSibling;
        child->nextSibling = nullptr;
        child = next;
    }
}

int32_t Symbol::address() const
{
    // Offsets add up in 32-bit words that wrap; addresses are table
    // positions and stay far below the limit.
    uint32_t a = static_cast<uint32_t>(offset);
    for (const Symbol* p = parent; p != nullptr; p = p->parent)
    {
        a += static_cast<uint32_t>(p->offset);
    }
    return static_cast<int32_t>(a);
}

void Symbol::setAddress(int32_t a)
{
    // The parent's address must be settled first, as moving it later moves this node too. With the
    // parent at 10, an address of 7 stores offset -3, which address() adds back to 7.
    uint32_t base = parent != nullptr ? static_cast<uint32_t>(parent->address()) : 0u;
    offset = static_cast<int32_t>(static_cast<uint32_t>(a) - base);
}

// The search starts with this node's own children and goes outwards. Keys are symbol identities,
// not names, so two locals both called i stay apart.
Symbol* Symbol::lookup(const symbol_t& s) const
{
    for (const Symbol* n = this; n != nullptr; n = n->parent)
    {
        if (!n->index)
        {
            continue;
        }
        auto found = n->index->find(s.identity());
        if (found != n->index->end())
        {
            return found->second;
        }
    }
    return nullptr;
}

Symbol* Symbol::findMember(uint32_t i) const
{
    Symbol* result = nullptr;
    // The whole list is walked because a later match wins. memberIndex starts at 0, so an
    // unnumbered child such as a function's return value matches 0 unless a later child has that
    // index.
    for (Symbol* c = firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
    {
        if (c->memberIndex == i)
        {
            result = c;
        }
    }
    return result;
}

Symbol* Symbol::addChild(const std::string& childName, type_t childType)
{
    Symbol* child = new Symbol();
    child->name = childName;
    child->type = childType;
    child->parent = this;
    if (lastChild)
    {
        lastChild->nextSibling = child;
    }
    else
    {
        firstChild = child;
    }
    lastChild = child;
    return child;
}

void Symbol::bindSymbol(const symbol_t& s)
{
    symbol = s;
    if (parent != nullptr && !s.empty())
    {
        if (!parent->index)
        {
            parent->index = std::make_unique<std::unordered_map<uintptr_t, Symbol*>>();
        }
        parent->index->emplace(s.identity(), this);
    }
}

type_t Symbol::stripReferences(const type_t& t)
{
    if (t.empty() || t.size() == 0)
    {
        return t;
    }
    kind_t kind = t.getKind();
    if (kind == REF)
    {
        return stripReferences(t[0]);
    }
    if (kind == LABEL)
    {
        return type_t::createLabel(stripReferences(t[0]), t.getLabel(0), t.getPosition());
    }
    if (t.isPrefix())
    {
        // The prefix is rebuilt around the stripped type, so a prefixed reference to int becomes
        // the same prefix on int.
        return stripReferences(t[0]).createPrefix(kind, t.getPosition());
    }
    return t;
}

bool Symbol::holdsIntegers(const type_t& t)
{
    switch (t.getKind())
    {
    case INT:
    case BOOL:
        return true;
    case RECORD:
        for (uint32_t i = 0; i < t.size(); ++i)
        {
            if (holdsIntegers(t[i]))
            {
                return true;
            }
        }
        return false;
    case PROCESS:
    case PROCESS_SET:
    case INSTANCE:
    case FUNCTION:
        // A function's type[0] is its result, so the default case would count one returning int as
        // integer data, and addDeclaration would then cast its record to variable_t. Process
        // records are instance_t and are kept out the same way.
        return false;
    default:
        return !t.empty() && t.size() > 0 && holdsIntegers(t[0]);
    }
}

Symbol* Symbol::addDeclaration(const std::string& declName, type_t declType, void* record)
{
    Symbol* n = nullptr;
    if (declType.is(REF))
    {
        n = addChild(declName, declType);
        n->reference = true;
        type_t referenced = stripReferences(declType);
        if (referenced.is(REF))
        {
            throw Bug("Reference type without a referenced type");
        }
        // The child gets no record, so the initialiser attaches to the reference node alone.
        n->addDeclaration(declName, referenced, nullptr);
        n->declaration = record;
    }
    else if (declType.is(INT) || declType.is(BOOL) || declType.is(CLOCK) || declType.is(CHANNEL)
             || declType.is(LOCATION) || declType.is(SCALAR) || declType.is(COST))
    {
        n = addChild(declName, declType);
        n->declaration = record;
    }
    else if (declType.is(ARRAY))
    {
        n = addChild(declName, declType);
        n->declaration = record;
        // One unnamed child stands for all elements; an array of arrays of int gives three nested
        // nodes.
        n->addDeclaration(std::string(), declType.getArrayElement(), record);
    }
    else if (declType.is(RECORD))
    {
        n = addChild(declName, declType);
        n->declaration = record;
        for (uint32_t i = 0; i < declType.getRecordSize(); ++i)
        {
            Symbol* member = n->addDeclaration(declType.getRecordLabel(i), declType.getRecordField(i), nullptr);
            if (member != nullptr)
            {
                member->memberIndex = i;
            }
        }
    }
    else if (declType.is(PROCESS) || declType.is(PROCESS_SET))
    {
        n = addProcess(declName, declType, record);
    }
    else if (declType.is(FUNCTION))
    {
        n = addFunction(declName, declType, record);
    }
    else if (declType.is(VOID_TYPE))
    {
        // The node stays in the tree, but the null result keeps callers from binding or numbering
        // it.
        addChild(declName, declType);
        return nullptr;
    }
    else
    {
        return nullptr;
    }
    if (n->declaration != nullptr && holdsIntegers(declType))
    {
        // Only variable records declare integer data.
        n->initialised = true;
        n->expression = static_cast<variable_t*>(n->declaration)->expr;
    }
    return n;
}

Symbol* Symbol::addProcess(const std::string& declName, type_t declType, void* record)
{
    Symbol* n = addChild(declName, declType);
    n->declaration = record;
    instance_t* instance = static_cast<instance_t*>(record);
    if (instance == nullptr || instance->templ == nullptr)
    {
        throw Bug("Process without an instance record");
    }
    Symbol* m = n;
    for (int32_t k = 0; k < instance->unbound; ++k)
    {
        // Each unbound parameter adds one nested level, and the declarations hang below the
        // innermost: unbound 2 gives a chain of three process nodes.
        m = m->addChild(declName, declType);
        m->declaration = record;
    }
    template_t* templ = instance->templ;
    const frame_t& templateScope = templ->declarations_t::frame;
    for (uint32_t i = 0; i < instance->parameters.getSize(); ++i)
    {
        symbol_t s = instance->parameters[static_cast<int32_t>(i)];
        Symbol* p = m->addDeclaration(s.getName(), s.getType(), s.getData());
        if (p == nullptr)
        {
            continue;
        }
        int32_t position = templateScope.getIndexOf(s);
        p->memberIndex = position < 0 ? 0u : static_cast<uint32_t>(position);
        p->bindSymbol(s);
        p->parameter = true;
        p->initialised = true;
        auto bound = instance->mapping.find(s);
        // The argument replaces whatever expression addDeclaration set; a parameter without a
        // mapping ends with an empty one.
        p->expression = bound != instance->mapping.end() ? bound->second : expression_t();
    }
    // The first templ->unbound symbols of the frame are skipped, a negative count meaning none:
    // with unbound 1 and four symbols, those at 1 to 3 are added.
    for (uint32_t i = templ->unbound > 0 ? static_cast<uint32_t>(templ->unbound) : 0u;
         i < templateScope.getSize(); ++i)
    {
        symbol_t s = templateScope[static_cast<int32_t>(i)];
        Symbol* d = m->addDeclaration(s.getName(), s.getType(), s.getData());
        if (d == nullptr)
        {
            continue;
        }
        d->memberIndex = i;
        d->bindSymbol(s);
        d->parameter = false;
    }
    return n;
}

Symbol* Symbol::addFunction(const std::string& declName, type_t declType, void* record)
{
    Symbol* n = addChild(declName, declType);
    n->declaration = record;
    n->addDeclaration("return value", declType[0], nullptr);
    function_t* function = static_cast<function_t*>(record);
    if (function != nullptr && function->body != nullptr)
    {
        // The node is its own visitor, so locals of nested blocks become direct children of the
        // function. Their indexes restart at 0 in each block, so lookup by symbol is what tells
        // them apart.
        function->body->accept(n);
    }
    return n;
}

void Symbol::addScope(const frame_t& scope)
{
    if (!index)
    {
        index = std::make_unique<std::unordered_map<uintptr_t, Symbol*>>();
    }
    index->reserve(index->size() + scope.getSize());
    for (uint32_t k = 0; k < scope.getSize(); ++k)
    {
        symbol_t s = scope[static_cast<int32_t>(k)];
        Symbol* n = addDeclaration(s.getName(), s.getType(), s.getData());
        if (n != nullptr)
        {
            // Positions count symbols without layout too: if symbol 1 of three has none, the nodes
            // are numbered 0 and 2.
            n->memberIndex = k;
            n->bindSymbol(s);
        }
    }
}

int32_t Symbol::visitBlockStatement(BlockStatement* stat)
{
    addScope(stat->frame);
    return AbstractStatementVisitor::visitBlockStatement(stat);
}

int32_t Symbol::visitIterationStatement(IterationStatement* stat)
{
    // Without a record the node is not marked initialised; the loop's own code stores the first
    // value.
    Symbol* n = addDeclaration(stat->symbol.getName(), stat->symbol.getType(), nullptr);
    if (n != nullptr)
    {
        n->bindSymbol(stat->symbol);
        n->loopVariable = true;
    }
    return AbstractStatementVisitor::visitIterationStatement(stat);
}

void Symbol::printTree(const std::string& indent, std::ostream& out) const
{
    // The offset is printed unsigned, so -1 shows as 4294967295.
    out << indent << "name: '" << name << "'"
        << ", array: " << lower << " to " << upper
        << ", size: " << size
        << ", offset: " << static_cast<uint32_t>(offset)
        << ", ref: " << (reference ? 1 : 0)
        << ", type: " << type.toString() << "\n";
    std::string deeper = indent + "    ";
    for (const Symbol* c = firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
    {
        c->printTree(deeper, out);
    }
}
