/*
 * Collects, for every scalar set, the processes, clocks and variables that belong to each of its
 * elements. A context is opened per indexed dimension, and each record is filed under the current
 * index of every open context, in maps kept beside the context stack. Calls must nest:
 * pushContext, then pushIndex, the records and popIndex for each value, then popContext, which
 * moves the maps into the set. Sets are recognised by labels and size, and made on first use.
 */
#include "model/compiler/scalar_info.h"

#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"

using namespace VOSK;
using namespace VOSK::Constants;

ScalarInfo::ScalarInfo(Compiler& compiler) : compiler(compiler) {}

void ScalarInfo::pushContext(const type_t& type)
{
    // A dimension that is not scalar still pushes a null entry, which keeps the stacks level. The
    // pointers refer into scalarsets, so its elements must not move while contexts are open.
    contextStack.push_back(type.is(SCALAR) ? findOrCreate(type) : nullptr);
    elementMaps.emplace_back();
}

void ScalarInfo::pushIndex(int32_t index)
{
    indexStack.push_back(index);
}

void ScalarInfo::popIndex()
{
    if (indexStack.empty())
    {
        throw Bug("ScalarInfo: no index to pop");
    }
    indexStack.pop_back();
}

namespace {

void append(std::vector<int32_t>& to, const std::vector<int32_t>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

void ScalarInfo::popContext()
{
    if (contextStack.empty())
    {
        throw Bug("ScalarInfo: no context to pop");
    }
    scalarset_t* set = contextStack.back();
    // What was filed under a null context is dropped.
    if (set != nullptr)
    {
        for (const auto& entry : elementMaps.back())
        {
            if (entry.first < 0 || static_cast<size_t>(entry.first) >= set->elements.size())
            {
                throw Bug("ScalarInfo: element index beyond its scalar set");
            }
            element_t& target = set->elements[static_cast<size_t>(entry.first)];
            append(target.processes, entry.second.processes);
            append(target.clocks, entry.second.clocks);
            append(target.variables, entry.second.variables);
            append(target.metaVariables, entry.second.metaVariables);
        }
    }
    contextStack.pop_back();
    elementMaps.pop_back();
}

void ScalarInfo::record(List list, int32_t index)
{
    // Every open context needs a current index, since the loop below reads both stacks at the same
    // depth.
    if (indexStack.size() < contextStack.size())
    {
        throw Bug("ScalarInfo: a context without an index");
    }
    for (size_t i = 0; i < contextStack.size(); ++i)
    {
        // Process 7 recorded under indices 1 and 2 lands in entry 1 of the outer map and entry 2
        // of the inner one.
        element_t& element = elementMaps[i][indexStack[i]];
        switch (list)
        {
        case List::processes: element.processes.push_back(index); break;
        case List::variables: element.variables.push_back(index); break;
        case List::metaVariables: element.metaVariables.push_back(index); break;
        case List::clocks: element.clocks.push_back(index); break;
        }
    }
}

void ScalarInfo::recordClock(int32_t clock)
{
    record(List::clocks, clock);
}

void ScalarInfo::recordProcess(int32_t process)
{
    record(List::processes, process);
}

void ScalarInfo::recordVariable(const type_t& type, int32_t index)
{
    // A variable of scalar type is also listed on the set whose values it holds, apart from the
    // elements it is indexed by.
    if (type.is(SCALAR))
    {
        findOrCreate(type)->variables.push_back(index);
    }
    record(List::variables, index);
}

void ScalarInfo::recordMetaVariable(const type_t& type, int32_t index)
{
    if (type.is(SCALAR))
    {
        findOrCreate(type)->metaVariables.push_back(index);
    }
    record(List::metaVariables, index);
}

void ScalarInfo::copyScalarsets(std::vector<scalarset_t>& target) const
{
    target.assign(scalarsets.begin(), scalarsets.end());
}

namespace {

// Reference, constant and meta wrappers do not make another scalar set.
type_t unwrap(type_t t)
{
    while (!t.empty() && t.size() > 0
           && (t.getKind() == REF || t.getKind() == CONSTANT || t.getKind() == META))
    {
        t = t[0];
    }
    return t;
}

}  // namespace

// Walks both label chains in step. T over A matches T over A, but neither T over B nor T alone.
// Two types without any label never match.
bool ScalarInfo::sameLabels(type_t a, type_t b)
{
    // The library labels every scalar of a template with the template's
    // name, over the set's own label: comparing the first label alone
    // would merge the sets of one template.
    bool labelled = false;
    for (;;)
    {
        a = unwrap(a);
        b = unwrap(b);
        bool la = a.getKind() == LABEL && a.size() > 0;
        bool lb = b.getKind() == LABEL && b.size() > 0;
        if (!la || !lb)
        {
            return labelled && !la && !lb;
        }
        if (a.getLabel(0) != b.getLabel(0))
        {
            return false;
        }
        labelled = true;
        a = a[0];
        b = b[0];
    }
}

int64_t ScalarInfo::sizeOf(const type_t& type)
{
    auto bounds = type.getRange();
    int64_t lower = compiler.evaluate(bounds.first);
    int64_t upper = compiler.evaluate(bounds.second);
    return upper - lower + 1;
}

ScalarInfo::scalarset_t* ScalarInfo::findOrCreate(const type_t& type)
{
    int64_t size = sizeOf(type);
    for (scalarset_t& set : scalarsets)
    {
        // Labels alone do not decide: the same declaration may have another size in another
        // instance, and then makes a set of its own.
        if (sameLabels(type, set.type) && static_cast<int64_t>(set.size) == size)
        {
            return &set;
        }
    }
    if (size > 0)
    {
        // Each element carries lists of its own: the total is bounded
        // before any is made.
        const uint64_t limit = Compiler::limits().scalarElements;
        // The count runs over all sets together, so many small ones can reach the limit as well.
        if (elementCount + static_cast<uint64_t>(size) > limit)
        {
            position_t at = type.getPosition();
            throw CompileError(Compiler::tooLarge(limit, "scalar set elements"), at.start, at.end);
        }
        elementCount += static_cast<uint64_t>(size);
    }
    scalarsets.emplace_back();
    scalarset_t& set = scalarsets.back();
    set.type = type;
    // An empty range makes a set without elements.
    set.size = size > 0 ? static_cast<uint32_t>(size) : 0u;
    set.elements.resize(set.size);
    for (uint32_t k = 0; k < set.size; ++k)
    {
        set.elements[k].id = static_cast<int32_t>(k);
    }
    return &set;
}
