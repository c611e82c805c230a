// Process instances of the system line, their locations and their edges,
// select bindings expanded into one edge per combination of values.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "language/statement.h"
#include "model/compiler/compiler.h"
#include "model/compiler/expression_analyser.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/program.h"
#include "model/program_expression.h"
#include "model/registries.h"
#include "model/system.h"
#include "model/variable.h"
#include "model/variable_table.h"

using namespace VOSK;
using namespace VOSK::Constants;

namespace {

/** Edges one template edge may expand to. */
constexpr int64_t maxSelectEdges = 1048576;

// The values must not be negative, since the conversion would wrap them to large indices.
std::set<uint32_t> unsignedSet(const std::set<int32_t>& values)
{
    return std::set<uint32_t>(values.begin(), values.end());
}

/**
 * Finds, in an expression and in the bodies of the functions it calls
 * (transitively, each body once), an assignment "=" to a clock whose value
 * is anything but the constant 0. Function bodies are searched without
 * value ranges: their parameters and locals have no fixed value there.
 */
class ClockResetSearch : public AbstractStatementVisitor
{
public:
    /** Searches the calls of e; true when some called body resets a clock
     * to a value that may be positive. */
    bool calls(const expression_t& e)
    {
        if (e.empty())
        {
            return false;
        }
        if (e.getKind() == FUNCTION_CALL && !e[0].getSymbol().empty())
        {
            auto* f = static_cast<function_t*>(e[0].getSymbol().getData());
            // Entering the function in seen before its body is visited makes recursive functions
            // end. The set lives as long as the object, so a body found harmless for one edge is
            // not searched again for the next.
            if (f != nullptr && seen.insert(f).second && f->body != nullptr)
            {
                f->body->accept(this);
                if (found)
                {
                    return true;
                }
            }
        }
        for (uint32_t i = 0; i < e.getSize(); ++i)
        {
            if (calls(e[i]))
            {
                return true;
            }
        }
        return false;
    }

    int32_t visitExprStatement(ExprStatement* stat) override
    {
        check(stat->expr);
        return 0;
    }
    int32_t visitForStatement(ForStatement* stat) override
    {
        check(stat->init);
        check(stat->cond);
        check(stat->step);
        return visit(stat->stat);
    }
    int32_t visitWhileStatement(WhileStatement* stat) override
    {
        check(stat->cond);
        return visit(stat->stat);
    }
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override
    {
        check(stat->cond);
        return visit(stat->stat);
    }
    int32_t visitIterationStatement(IterationStatement* stat) override { return visit(stat->stat); }
    int32_t visitBlockStatement(BlockStatement* stat) override
    {
        // Initialisers of locals count as well, because they may call functions.
        for (const variable_t& v : stat->variables)
        {
            check(v.expr);
        }
        for (Statement* s : stat->stats)
        {
            visit(s);
        }
        return 0;
    }
    int32_t visitIfStatement(IfStatement* stat) override
    {
        check(stat->cond);
        visit(stat->trueCase);
        return visit(stat->falseCase);
    }
    int32_t visitReturnStatement(ReturnStatement* stat) override
    {
        check(stat->expr);
        return 0;
    }

    bool found = false;

private:
    // Accepts a null statement, such as an absent else branch, and does nothing once a reset has
    // been found, which cuts the rest of the walk short.
    int32_t visit(Statement* s)
    {
        if (s != nullptr && !found)
        {
            s->accept(this);
        }
        return 0;
    }

    void check(const expression_t& e)
    {
        if (found || e.empty())
        {
            return;
        }
        // Tests the expression itself first, then the bodies it calls. Together with calls this
        // makes the search transitive.
        if (resetsClock(e) || calls(e))
        {
            found = true;
        }
    }

    static bool resetsClock(const expression_t& e)
    {
        // Only a literal 0 is let through: x = 0 does not count, while x = n does, even if n
        // happens to be 0 at run time.
        if (e.getKind() == ASSIGN && e[0].getType().is(CLOCK) &&
            !(e[1].getKind() == CONSTANT && e[1].getValue() == 0))
        {
            return true;
        }
        for (uint32_t i = 0; i < e.getSize(); ++i)
        {
            if (!e[i].empty() && resetsClock(e[i]))
            {
                return true;
            }
        }
        return false;
    }

    std::set<function_t*> seen;
};

}  // namespace

// Calls itself once per free parameter, with values holding those fixed so far; when all have a
// value, it builds one process. The instances lie one after another in the variable table. The
// same child node serves every value, so after the loop its address and parameter constants are
// those of the last instance, while n's own address is the start of the whole block.
void Compiler::compileProcess(const std::string& name, Symbol* n, std::vector<int32_t>& values)
{
    n->setAddress(static_cast<int32_t>(variables->size()));
    auto* r = static_cast<instance_t*>(n->declaration);
    size_t k = values.size();
    // Done only at the outermost level, where no parameter has a value yet, so one check covers
    // the whole set.
    if (k == 0 && r->unbound > 0)
    {
        refuseOversizedSet(n);
    }
    if (k < static_cast<size_t>(r->unbound))
    {
        symbol_t s = r->parameters[static_cast<int32_t>(k)];
        scalarInfo.pushContext(s.getType());
        // The value goes onto both stacks before the recursive call and comes off after it, so
        // that whatever the instance records is filed under this value. The 64-bit counter cannot
        // overflow at the upper bound.
        for (int64_t v = n->lower; v <= n->upper; ++v)
        {
            values.push_back(static_cast<int32_t>(v));
            scalarInfo.pushIndex(static_cast<int32_t>(v));
            compileProcess(name, n->firstChild.getPointer(), values);
            scalarInfo.popIndex();
            values.pop_back();
        }
        scalarInfo.popContext();
        // The entries added since the address was taken: all instances below this level together.
        n->size = variables->size() - static_cast<uint32_t>(n->address());
        return;
    }

    template_t* t = r->templ;
    setScope(n);
    std::string processName = name;
    // With values 0 and 1 an instance of P is called P(0,1); without free parameters it keeps the
    // plain name.
    if (!values.empty())
    {
        processName += "(";
        for (size_t i = 0; i < values.size(); ++i)
        {
            processName += (i > 0 ? "," : "") + std::to_string(values[i]);
        }
        processName += ")";
    }
    base::Pointer<Process> p = new Process(static_cast<uint32_t>(t->states.size()), processName);
    p->templateName = t->uid.getName();
    // Added before any symbol is declared, because compileLocation takes the last process of the
    // system as its own.
    system->addProcess(p.getPointer());
    // Looked up by the name without parameter values, so all instances of one set share a
    // priority.
    p->priority = model->getProcPriority(name.c_str());

    // Free parameters are bound to constants before the layouts are computed, so types and initial
    // values that mention them see this instance's values.
    for (size_t i = 0; i < values.size(); ++i)
    {
        Symbol* c = n->lookup(r->parameters[static_cast<int32_t>(i)]);
        if (c != nullptr)
        {
            c->expression = expression_t::createConstant(values[i], position_t());
        }
    }

    std::vector<std::pair<std::string, std::string>> parameters;
    // Layout, initial values and declaration follow in this order for each symbol. The edges must
    // wait until this loop is done, since they take their end points from the locations of the
    // process.
    for (Symbol* c = n->firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
    {
        computeLayout(c);
        if (c->parameter)
        {
            parameters.emplace_back(c->name, c->expression.toString(false));
        }
        computeInitialValues(c);
        declareVariable(processName + ".", c);
    }
    p->parameters = parameters;

    // The edge count runs over the whole compilation, so that the limit
    // holds for all processes together at constant cost per edge.
    std::vector<EdgePtr> edges;
    auto append = [&](edge_t& edge, int32_t index) {
        // Checked before the edge is compiled, so the limit itself can be reached but not passed.
        if (edgeCount >= limits().edges)
        {
            const position_t none;
            throw CompileError(tooLarge(limits().edges, "edges"), none.start, none.end);
        }
        ++edgeCount;
        EdgePtr e = compileEdge(p.getPointer(), edge);
        e->index = index;
        edges.push_back(e);
    };
    // Counts template edges, not compiled ones: all edges expanded from one select share an index,
    // and an edge with an empty select still uses one up.
    int32_t index = 0;
    for (edge_t& edge : t->edges)
    {
        uint32_t m = edge.select.getSize();
        if (m == 0)
        {
            append(edge, index++);
            continue;
        }
        std::vector<symbol_t> symbols;
        std::vector<int64_t> lower;
        std::vector<int64_t> upper;
        bool empty = false;
        for (uint32_t j = 0; j < m; ++j)
        {
            symbols.push_back(edge.select[static_cast<int32_t>(j)]);
            std::pair<int32_t, int32_t> b = rangeBounds(symbols.back().getType());
            lower.push_back(b.first);
            upper.push_back(b.second);
            // One empty binding leaves no combination at all, so the edge yields nothing. Ruling
            // this out first also means that each factor of the product below is at least 1.
            empty = empty || b.second < b.first;
        }
        if (!empty)
        {
            int64_t product = 1;
            for (uint32_t j = 0; j < m; ++j)
            {
                product *= upper[j] - lower[j] + 1;
                // Tested after each factor, so the product is at most 1048576 before the next
                // multiplication and cannot overflow 64 bits. Two bindings of 1024 values each
                // just pass; a third with two values is refused.
                if (product > maxSelectEdges)
                {
                    position_t at = symbols[j].getType().getPosition();
                    if (at.end == position_t().end)
                    {
                        // Select types carry no position of their own: the
                        // span of their bounds stands for them.
                        std::pair<expression_t, expression_t> bounds = symbols[j].getType().getRange();
                        at = position_t(bounds.first.getPosition().start, bounds.second.getPosition().end);
                    }
                    throw CompileError("Select expands to more than 1048576 edges", at.start, at.end);
                }
            }
            // Every combination, the first binding varying fastest.
            std::vector<int64_t> v(lower);
            for (;;)
            {
                // Each combination starts from the untouched template edge, as a copy already
                // substituted no longer holds the bound symbols.
                edge_t copy = edge;
                for (uint32_t j = 0; j < m; ++j)
                {
                    int32_t value = static_cast<int32_t>(v[j]);
                    copy.guard = substitute(copy.guard, symbols[j], value);
                    copy.sync = substitute(copy.sync, symbols[j], value);
                    copy.assign = substitute(copy.assign, symbols[j], value);
                }
                append(copy, index);
                uint32_t j = 0;
                // Counts like an odometer: bindings at their upper bound go back to the lower one
                // and the next is raised. For 0..1 and 0..2 the order is (0,0), (1,0), (0,1),
                // (1,1), (0,2), (1,2). When every binding has wrapped, j equals m and the loop
                // ends.
                while (j < m && v[j] == upper[j])
                {
                    v[j] = lower[j];
                    ++j;
                }
                if (j == m)
                {
                    break;
                }
                ++v[j];
            }
        }
        ++index;
    }
    p->setEdges(edges);

    auto* init = static_cast<state_t*>(t->init.getData());
    p->initial = p->locations[static_cast<size_t>(init->locNr)];
    if (compileOnlySwitch())
    {
        Symbol* initial = n->lookup(t->init);
        // An initial location the scope does not find is listed as -1.
        initialLocations().push_back(initial != nullptr ? initial->address() : -1);
    }

    // Back to the enclosing scope, so that the next instance starts from the same place as this
    // one.
    setScope(n->parent);
    // Has to run while the caller's indices are still pushed, as they decide which elements the
    // process is filed under.
    scalarInfo.recordProcess(static_cast<int32_t>(system->processes.size()) - 1);
    n->size = variables->size() - static_cast<uint32_t>(n->address());
}

namespace {

/** Entries that a node of a process instance takes whatever the values of
 * its parameters: one for a reference, a scalar, a clock, a channel or a
 * location; arrays, records and functions may differ per instance and
 * count nothing here. */
uint64_t fixedEntries(const Symbol* n)
{
    // Tested before the type, because a reference to an array or record still takes a single
    // entry.
    if (n->reference)
    {
        return 1;
    }
    const type_t& t = n->type;
    if (t.is(ARRAY) || t.is(RECORD) || t.is(FUNCTION))
    {
        return 0;
    }
    return t.is(INT) || t.is(BOOL) || t.is(SCALAR) || t.is(CLOCK) || t.is(CHANNEL) || t.is(LOCATION) ? 1 : 0;
}

}  // namespace

// Multiplies the sizes of the free parameters by the fixed entries of one instance and compares
// the result with the room left in the table. Two parameters over 0..99 and three fixed entries
// give 10000 * 3 = 30000 entries.
void Compiler::refuseOversizedSet(Symbol* n)
{
    // A lower bound of the entries of all instances: a set that cannot fit
    // is refused at its first free parameter before any instance is made.
    auto* r = static_cast<instance_t*>(n->declaration);
    const uint64_t limit = limits().tableEntries;
    uint64_t instances = 1;
    Symbol* level = n;
    for (int32_t k = 0; k < r->unbound && level != nullptr; ++k)
    {
        const int64_t values = static_cast<int64_t>(level->upper) - level->lower + 1;
        // Capped at limit + 1, which is already enough to refuse any set with a fixed entry and
        // keeps the product from growing further. An empty parameter range gives 0, and the count
        // stays 0 from there on.
        instances = values <= 0 ? 0 : std::min(limit + 1, instances * static_cast<uint64_t>(values));
        // Each free parameter has a node of its own, reached through the first child of the one
        // before, the same chain compileProcess descends.
        level = level->firstChild.getPointer();
    }
    // The last level of the chain holds the parameters, locals and
    // locations of every instance.
    uint64_t each = 0;
    for (const Symbol* c = level != nullptr ? level->firstChild.getPointer() : nullptr; c != nullptr;
         c = c->nextSibling.getPointer())
    {
        each += fixedEntries(c);
    }
    if (variables->size() + std::min(limit + 1, each * instances) > limit)
    {
        position_t at = r->parameters[0].getType().getPosition();
        throw CompileError(tooLarge(limit, "variables"), at.start, at.end);
    }
}

// Belongs to the process added last, so it must run before another process joins the system.
void Compiler::compileLocation(Symbol* n)
{
    auto* d = static_cast<state_t*>(n->declaration);
    int32_t i = static_cast<int32_t>(system->processes.size()) - 1;
    Process* p = system->processes.back().getPointer();
    bool urgent = d->uid.getType().is(URGENT);
    bool committed = d->uid.getType().is(COMMITTED);
    Location* l = system->locationTable.addLocation(i, d->locNr, d->uid.getName(), committed, urgent);
    if (l == nullptr)
    {
        throw Bug("The location table is full");
    }
    // A location without an invariant gets the constant 1, which always holds, so there is always
    // an expression to set.
    expression_t inv = d->invariant.empty() ? expression_t::createConstant(1, position_t()) : d->invariant;
    // No deadlock expression is supplied here, so the pointer passed down is empty.
    base::Pointer<Expression> invariant = compilePredicate(inv, base::Pointer<Expression>());
    l->setInvariant(invariant, d->invariant.toString(true));
    l->setRate(d->costRate.empty() ? makeConstant(0) : compileExpression(d->costRate));
    variables->addLocation(i, l);
    p->setLocation(d->locNr, l);
    if (compileOnlySwitch())
    {
        // The invariant once more as an update, so that the listing holds
        // code the location line can point at.
        int32_t a = program->getAddress();
        compileUpdate(inv);
        // The location was appended to the table just above, so its position is the size minus
        // one. The fields are position, process and code address.
        locationLines() += std::to_string(variables->size() - 1) + ":" + std::to_string(static_cast<uint32_t>(i)) +
                           ":" + std::to_string(static_cast<uint32_t>(a)) + "\n";
    }
}

// Requires the locations of p to be set, since source and target are taken from them. The guard is
// kept in two forms: whole, and its clock conjuncts alone as difference constraints.
base::Pointer<Edge> Compiler::compileEdge(Process* p, edge_t& edge)
{
    EdgePtr e = new Edge();
    e->source = p->locations[static_cast<size_t>(edge.src->locNr)];
    e->target = p->locations[static_cast<size_t>(edge.dst->locNr)];
    e->controllable = edge.control;

    expression_t c = clockPart(edge.guard);
    // A guard without clocks gets the constant 1 as its clock part, which restricts nothing.
    if (c.empty())
    {
        c = expression_t::createConstant(1, position_t());
    }
    // Compiled in this order: the order fixes the code addresses.
    int32_t g = program->getAddress();
    base::Pointer<Expression> guard = compileExpression(edge.guard);
    base::Pointer<Expression> clockGuard = compilePredicate(c, base::Pointer<Expression>());
    e->setGuard(guard, clockGuard, edge.guard.toString(true));

    int32_t a = program->getAddress();
    base::Pointer<Expression> update = compileUpdate(edge.assign);
    e->setUpdate(update, edge.assign.toString(true));

    std::set<int32_t> written;
    // The update may write to several possible positions; the variable table splits them into
    // clock indices and integer indices.
    analyser->collectWritePositions(edge.assign, written);
    e->setWrittenClocks(unsignedSet(variables->getClockIndices(written)));
    e->setWrittenIntegers(unsignedSet(variables->getIntegerIndices(written)));

    int32_t s = 0;
    if (!edge.sync.empty())
    {
        std::set<ExpressionAnalyser::cell_t> cells;
        analyser->collectPossibleIndex(edge.sync[0], cells);
        std::set<int32_t> ids;
        collectSyncValues(cells, ids);
        std::set<int32_t> syncValues;
        for (int32_t id : ids)
        {
            // Same sign rule as in compileExpression: a channel that may be number 3 or 4 gives -3
            // and -4 for sync 0.
            syncValues.insert(edge.sync.getSync() == 0 ? -id : id);
        }
        s = program->getAddress();
        base::Pointer<Expression> sync = compileExpression(edge.sync);
        e->setSync(sync, syncValues, edge.sync.toString(true));
    }
    else
    {
        s = program->getAddress();
        // An edge without synchronisation evaluates to 0 and has no possible sync values.
        e->setSync(compileExpression(expression_t::createConstant(0, position_t())), std::set<int32_t>(), "tau");
    }
    if (compileOnlySwitch())
    {
        Symbol* source = currentScope->lookup(edge.src->uid);
        Symbol* target = currentScope->lookup(edge.dst->uid);
        // Printed as unsigned, so a location that was not found, -1, appears as 4294967295.
        auto field = [](int32_t value) { return std::to_string(static_cast<uint32_t>(value)); };
        // The fields are process, source, target and the code addresses of guard, sync and update.
        // Sync comes before update here although it is compiled after it.
        edgeLines() += field(static_cast<int32_t>(system->processes.size()) - 1) + ":" +
                       field(source != nullptr ? source->address() : -1) + ":" +
                       field(target != nullptr ? target->address() : -1) + ":" + field(g) + ":" + field(s) + ":" +
                       field(a) + "\n";
    }
    return e;
}

// Picks the conjuncts of a guard that involve clocks and joins them again: i < 3 && x <= 5 gives x
// <= 5. An empty result means there are none. Only AND is taken apart; a disjunction containing a
// clock is kept whole.
expression_t Compiler::clockPart(expression_t g)
{
    if (g.getKind() == AND)
    {
        expression_t l = clockPart(g[0]);
        expression_t r = clockPart(g[1]);
        if (l.empty())
        {
            return r;
        }
        if (r.empty())
        {
            return l;
        }
        kind_t kind = INVARIANT;
        // The joined node needs a type of its own: CONSTRAINT if either side is one, otherwise
        // GUARD if either is one, otherwise INVARIANT.
        if (l.getType().isConstraint() || r.getType().isConstraint())
        {
            kind = CONSTRAINT;
        }
        else if (l.getType().isGuard() || r.getType().isGuard())
        {
            kind = GUARD;
        }
        return expression_t::createBinary(AND, l, r, position_t(), type_t::createPrimitive(kind));
    }
    type_t type = g.getType();
    // Purely integral conjuncts are dropped here, as compileEdge compiles the whole guard
    // separately.
    if (type.isGuard() && !type.isIntegral())
    {
        return g;
    }
    return expression_t();
}

// Turns table positions into the numbers their entries hold, evaluated without a state. It serves
// clocks in compileClockConstraint and channels in compileEdge, and adds to out without clearing
// it.
void Compiler::collectSyncValues(const std::set<std::pair<Symbol*, int32_t>>& cells, std::set<int32_t>& out)
{
    for (const std::pair<Symbol*, int32_t>& c : cells)
    {
        out.insert(getVariable(c.second)->evaluate(nullptr));
    }
}

bool Compiler::assignsPositiveToClock(expression_t x)
{
    if (x.empty())
    {
        return false;
    }
    // Judged by the value range: x = n counts when n may reach 3, but not when its upper bound is
    // 0. The range is taken in the current scope, which the caller must have set.
    if (x.getKind() == ASSIGN && x[0].getType().is(CLOCK) && analyser->getRange(x[1]).upper > 0)
    {
        return true;
    }
    for (uint32_t i = 0; i < x.getSize(); ++i)
    {
        if (assignsPositiveToClock(x[i]))
        {
            return true;
        }
    }
    return false;
}

// Goes through the update of every template edge and the two global updates. Assignments written
// there are judged by value range, those inside called functions by the stricter test of
// ClockResetSearch. It needs the scope and the analyser that compiling sets up.
bool Compiler::hasNonZeroClockAssignment()
{
    if (currentScope == nullptr || analyser == nullptr)
    {
        throw Bug("Clock assignments asked for before compiling");
    }
    // One search object for the whole model, so a function called from many edges is searched
    // once.
    ClockResetSearch bodies;
    Symbol* saved = currentScope;
    for (instance_t& process : model->getProcesses())
    {
        Symbol* n = currentScope->lookup(process.uid);
        if (n == nullptr)
        {
            continue;
        }
        setScope(n);
        for (edge_t& edge : process.templ->edges)
        {
            if (assignsPositiveToClock(edge.assign) || bodies.calls(edge.assign))
            {
                // The scope is restored on this early exit too, so the caller finds it unchanged.
                setScope(saved);
                return true;
            }
        }
        setScope(saved);
    }
    for (const expression_t& update : {model->getBeforeUpdate(), model->getAfterUpdate()})
    {
        if (assignsPositiveToClock(update) || bodies.calls(update))
        {
            return true;
        }
    }
    return false;
}
