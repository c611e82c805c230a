#ifndef MODEL_EDGE_H
#define MODEL_EDGE_H

#include "foundation/object.h"
#include "model/expression.h"
#include "model/model_element.h"

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

class Location;
class Process;

/**
 * One compiled edge of one process instance: source and target, the guard
 * (as an integer test and as a clock predicate), the synchronisation, the
 * update and the variables the update can write. Set by the compiler, linked
 * by the process finalisation, read-only afterwards.
 */
class Edge : public base::Object, public ModelElement
{
public:
    Edge() = default;

    void setGuard(const ExpressionPtr& guard, const ExpressionPtr& clockGuard, const std::string& guardText);
    void setSync(const ExpressionPtr& sync, const std::set<int32_t>& syncValues, const std::string& syncText);
    void setUpdate(const ExpressionPtr& update, const std::string& updateText);
    void setWrittenClocks(const std::set<uint32_t>& clocks);
    void setWrittenIntegers(const std::set<uint32_t>& integers);
    void setProcess(Process* process);

    /** The guard evaluated on the state is not 0; the zone is not changed. */
    bool isEnabled(PublicState* state) const
    {
        // A constant that holds is settled without its (final) evaluation.
        return guard->getShortcut() == Expression::Shortcut::holds || guard->evaluate(state) != 0;
    }

    /** Evaluates the clock guard on the state (narrowing its zone); true when it holds. */
    bool applyClockGuard(PublicState* state) const;

    /** The protocol identifier: process id, a blank, index + 1, a line end. */
    void writeEdgeId(std::ostream& out) const;

    void accept(ModelVisitor& visitor) override;

    /** Always raises Bug. */
    void print() const;

    /** "P.src->P.dst { guard, sync, update }" after `indent` tabs (no line end). */
    void printDebug(std::ostream& out, int indent) const;

    std::string guardText;
    std::string syncText;
    std::string updateText;
    Location* source = nullptr;
    Location* target = nullptr;
    Process* process = nullptr;
    /** Position of the template edge it was made from (select expansions share it). */
    int32_t index = -1;
    bool controllable = true;
    /** Signed channel id: +id send, -id receive; Constant(0) without synchronisation. */
    ExpressionPtr sync;
    ExpressionPtr clockGuard;
    ExpressionPtr guard;
    /** Null when the edge has no update. */
    ExpressionPtr update;
    std::set<int32_t> syncValues;
    std::set<uint32_t> writtenClocks;
    std::set<uint32_t> writtenIntegers;
};

typedef base::Pointer<Edge> EdgePtr;

/**
 * The edges taken together in one transition: a borrowed, null-terminated
 * array of edge pointers. The array holding only the terminator is the
 * empty transition (delay, initial state, end marker); a default-made
 * ConstEdgeArray is that one.
 */
class ConstEdgeArray
{
public:
    ConstEdgeArray();
    explicit ConstEdgeArray(Edge* const* edges) : edges(edges) {}

    /** Number of entries, terminator included (1 for the empty transition). */
    uint32_t length() const;

    bool isEmpty() const { return edges[0] == nullptr; }

    Edge* operator[](uint32_t k) const { return edges[k]; }

    /** The same array, or equal entries up to and including the first terminator. */
    bool operator==(const ConstEdgeArray& other) const;
    bool operator!=(const ConstEdgeArray& other) const { return !(*this == other); }

    /** Every edge is controllable (true for the empty transition). */
    bool allControllable() const;

    Edge* const* getEdges() const { return edges; }

private:
    Edge* const* edges;
};

/**
 * The process-wide copy of an array equal to the given one: equal arrays
 * intern to the same address, which stays valid until the process ends.
 */
ConstEdgeArray internEdgeArray(ConstEdgeArray edges);

/** Number of arrays interned so far. */
uint32_t internedEdgeArrayCount();

/** printDebug with indent 0 and a line end for every edge. */
void printEdgeArray(std::ostream& out, ConstEdgeArray edges);

#endif
