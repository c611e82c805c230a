/*
 * Builds the parsed model and walks it. Declaring a name appends a record to a container and makes
 * a symbol whose data points at that record, so a name found in a scope leads to its record. The
 * walk goes the other way: it reads the symbols of a scope, chooses a cast from each symbol's type
 * and hands the record to the visitor. The type given to a symbol and the pointer stored in it
 * must therefore agree. Templates, instances and processes all have their symbols in the global
 * scope.
 */
#include "language/system.h"

#include <boost/format.hpp>

#include "language/statement.h"

namespace VOSK
{
    using namespace Constants;

    namespace
    {
        // Returns the exception instead of throwing it, so the throw stays visible in the callers,
        // after their record is complete. For the name "x" the message is
        // "$Duplicate_definition_of x".
        TypeException duplicateDefinition(const std::string& name)
        {
            return TypeException(boost::format("$Duplicate_definition_of %1%") % name);
        }
    }

    // ---- function_t ----

    function_t::function_t(function_t&& other) noexcept
        : uid(other.uid), changes(std::move(other.changes)), depends(std::move(other.depends)),
          variables(std::move(other.variables)), body(other.body)
    {
        // Without this, both destructors would delete the same body.
        other.body = nullptr;
    }

    function_t& function_t::operator=(function_t&& other) noexcept
    {
        // On self-assignment the delete below would destroy the very body that is to be kept.
        if (this != &other)
        {
            delete body;
            uid = other.uid;
            changes = std::move(other.changes);
            depends = std::move(other.depends);
            variables = std::move(other.variables);
            body = other.body;
            other.body = nullptr;
        }
        return *this;
    }

    function_t::~function_t()
    {
        delete body;
    }

    // ---- template_t ----

    state_t& template_t::addLocation(const std::string& name, expression_t invariant)
    {
        // Must be asked before addSymbol indexes the name; asked afterwards it would be true for
        // every location.
        bool duplicate = declarations_t::frame.getIndexOf(name) != -1;
        states.emplace_back();
        state_t& state = states.back();
        // The record is already in the deque, so the address stored in the symbol is its final
        // one. After a duplicate, the name leads to this newer location.
        state.uid = declarations_t::frame.addSymbol(name, type_t::createPrimitive(LOCATION), &state);
        state.locNr = static_cast<int32_t>(states.size() - 1);
        state.invariant = invariant;
        if (duplicate)
        {
            throw duplicateDefinition(name);
        }
        return state;
    }

    edge_t& template_t::addEdge(symbol_t src, symbol_t dst, bool control)
    {
        int32_t nr = edges.empty() ? 0 : edges.back().nr + 1;
        edges.emplace_back();
        edge_t& edge = edges.back();
        // The casts are unchecked: both symbols must be ones made by addLocation, whose data is a
        // state_t.
        edge.src = static_cast<state_t*>(src.getData());
        edge.dst = static_cast<state_t*>(dst.getData());
        edge.control = control;
        edge.nr = nr;
        return edge;
    }

    // ---- TimedAutomataSystem ----

    TimedAutomataSystem::TimedAutomataSystem() : hasPriorities(false)
    {
        // The scope must exist before the clock is added, because a default frame_t is an empty
        // handle. The clock becomes symbol 0 of the global scope.
        globals.frame = frame_t::createFrame();
        addVariable(&globals, type_t::createPrimitive(CLOCK), "t(0)", expression_t());
    }

    TimedAutomataSystem::~TimedAutomataSystem() = default;

    const Positions::line_t& TimedAutomataSystem::findPosition(uint32_t position) const
    {
        return positions.find(position);
    }

    int TimedAutomataSystem::getProcPriority(const char* name) const
    {
        // Uses find because operator[] would insert an entry for an unknown name.
        auto it = procPriority.find(name);
        return it == procPriority.end() ? 0 : it->second;
    }

    variable_t* TimedAutomataSystem::addVariable(std::list<variable_t>& variables, frame_t frame, type_t type,
                                                 const std::string& name)
    {
        // Looks in this scope only, so a name may hide one of an enclosing scope without counting
        // as a duplicate.
        bool duplicate = frame.getIndexOf(name) != -1;
        variables.emplace_back();
        variable_t* variable = &variables.back();
        variable->uid = frame.addSymbol(name, type, variable);
        if (duplicate)
        {
            throw duplicateDefinition(name);
        }
        return variable;
    }

    variable_t* TimedAutomataSystem::addVariable(declarations_t* d, type_t type, const std::string& name,
                                                 expression_t init)
    {
        variable_t* variable = addVariable(d->variables, d->frame, type, name);
        variable->expr = init;
        return variable;
    }

    // The record joins the function's single list while the symbol joins the given scope, so
    // locals of different scopes can share a name.
    variable_t* TimedAutomataSystem::addVariable(function_t* f, frame_t frame, type_t type,
                                                 const std::string& name, expression_t init)
    {
        variable_t* variable = addVariable(f->variables, frame, type, name);
        variable->expr = init;
        return variable;
    }

    // Reports a duplicate through the result where addVariable throws, so out is set either way
    // and the caller can go on filling the record.
    bool TimedAutomataSystem::addFunction(declarations_t* d, type_t type, const std::string& name,
                                          function_t*& out)
    {
        bool fresh = d->frame.getIndexOf(name) == -1;
        d->functions.emplace_back();
        out = &d->functions.back();
        out->uid = d->frame.addSymbol(name, type, out);
        return fresh;
    }

    void TimedAutomataSystem::addProgressMeasure(declarations_t* d, expression_t guard, expression_t measure)
    {
        d->progress.push_back(progress_t{guard, measure});
    }

    template_t& TimedAutomataSystem::addTemplate(const std::string& name, frame_t parameters)
    {
        type_t type = type_t::createInstance(parameters);
        templates.emplace_back();
        template_t& templ = templates.back();
        templ.parameters = parameters;
        templ.declarations_t::frame = frame_t::createFrame(globals.frame);
        templ.declarations_t::frame.add(parameters);
        // A template is its own instantiation, so addInstance and addProcess can use templ without
        // telling templates from instances.
        templ.templ = &templ;
        // The data is later cast from void* straight to instance_t*, which adjusts for no base
        // class, so it must be stored as exactly that type.
        templ.uid = globals.frame.addSymbol(name, type, static_cast<instance_t*>(&templ));
        templ.arguments = 0;
        templ.unbound = static_cast<int32_t>(parameters.getSize());
        return templ;
    }

    // Example: inst has parameters (a, b), the new free parameter is x and the arguments are (x+1,
    // 3). The result has parameters (x, a, b), unbound 1, arguments 2 and the mapping a to x+1, b
    // to 3.
    instance_t& TimedAutomataSystem::addInstance(const std::string& name, instance_t& inst, frame_t parameters,
                                                 const std::vector<expression_t>& arguments)
    {
        // The type names the new free parameters only, so it is made
        // before the instantiated one's parameters join the scope.
        type_t type = type_t::createInstance(parameters);
        instances.emplace_back();
        instance_t& instance = instances.back();
        instance.uid = globals.frame.addSymbol(name, type, &instance);
        // Read before the scope grows: the handle is shared, so adding inst's parameters below
        // also enlarges the caller's scope.
        instance.unbound = static_cast<int32_t>(parameters.getSize());
        instance.parameters = parameters;
        if (!inst.parameters.empty())
        {
            instance.parameters.add(inst.parameters);
        }
        // Starts from the bindings of earlier steps, so a chain of partial instantiations keeps
        // them all down to the template.
        instance.mapping = inst.mapping;
        instance.arguments = static_cast<int32_t>(arguments.size());
        instance.templ = inst.templ;
        // The builder checks the count; never bind past the parameters.
        uint32_t bound = std::min(static_cast<uint32_t>(arguments.size()), inst.parameters.getSize());
        for (uint32_t k = 0; k < bound; ++k)
        {
            instance.mapping[inst.parameters[static_cast<int32_t>(k)]] = arguments[k];
        }
        return instance;
    }

    void TimedAutomataSystem::addProcess(instance_t& inst)
    {
        // Copies the instance_t part only, even when given a template; templ still leads to the
        // template's scope and edges.
        processes.push_back(inst);
        instance_t& process = processes.back();
        type_t type;
        if (process.unbound == 0)
        {
            type = type_t::createProcess(process.templ->declarations_t::frame);
        }
        else
        {
            type = type_t::createProcessSet(inst.uid.getType());
        }
        // The older symbol of this name stays in the scope, but a lookup by name now finds the
        // process, since the index holds the last one.
        process.uid = globals.frame.addSymbol(inst.uid.getName(), type, &process);
    }

    void TimedAutomataSystem::beginChanPriority(expression_t chan)
    {
        hasPriorities = true;
        chanPriorities.push_back(chan_priority_t{chan, {}});
    }

    void TimedAutomataSystem::addChanPriority(char separator, expression_t chan)
    {
        if (chanPriorities.empty())
        {
            throw std::logic_error("Channel priority chain was not begun");
        }
        // For default < a, b the head is the empty expression and the tail is ('<', a), (',', b).
        chanPriorities.back().tail.emplace_back(separator, chan);
    }

    void TimedAutomataSystem::setProcPriority(const char* name, int priority)
    {
        // Zero equals the answer for an unlisted name, so it does not count as a priority
        // declaration, yet it is stored and replaces an earlier value.
        if (priority != 0)
        {
            hasPriorities = true;
        }
        procPriority[name] = priority;
    }

    void TimedAutomataSystem::addPosition(uint32_t position, uint32_t offset, uint32_t line,
                                          const std::string& path)
    {
        positions.add(position, offset, line, path);
    }

    // Both lookups need line entries: on a model without them addError and addWarning throw
    // std::logic_error and record nothing.
    error_t TimedAutomataSystem::diagnostic(uint32_t start, uint32_t end, const std::string& msg) const
    {
        const Positions::line_t& last = positions.find(end);
        const Positions::line_t& first = positions.find(start);
        return error_t(first, last, position_t(start, end), msg);
    }

    void TimedAutomataSystem::addError(uint32_t start, uint32_t end, const std::string& msg)
    {
        errors.push_back(diagnostic(start, end, msg));
    }

    void TimedAutomataSystem::addWarning(uint32_t start, uint32_t end, const std::string& msg)
    {
        warnings.push_back(diagnostic(start, end, msg));
    }

    // ---- walking ----

    void TimedAutomataSystem::visitScope(SystemVisitor& visitor, frame_t frame)
    {
        // The size is read anew on each pass, so symbols a visitor appends to this scope are
        // visited too.
        for (uint32_t i = 0; i < frame.getSize(); ++i)
        {
            symbol_t symbol = frame[static_cast<int32_t>(i)];
            type_t type = symbol.getType();
            if (type.getKind() == TYPEDEF)
            {
                visitor.visitTypeDef(symbol);
                continue;
            }
            // An array is visited once, as its element type decides: an array of three integers
            // gives one visitVariable call.
            type_t base = type.stripArray();
            void* record = symbol.getData();
            if (base.is(INT) || base.is(BOOL) || base.is(CLOCK) || base.is(CHANNEL) || base.is(SCALAR)
                || base.getKind() == RECORD)
            {
                // Parameters are variables without a record.
                if (record != nullptr)
                {
                    visitor.visitVariable(*static_cast<variable_t*>(record));
                }
            }
            else if (record == nullptr)
            {
                continue;
            }
            else if (base.is(LOCATION))
            {
                visitor.visitState(*static_cast<state_t*>(record));
            }
            else if (base.is(FUNCTION))
            {
                visitor.visitFunction(*static_cast<function_t*>(record));
            }
        }
    }

    void TimedAutomataSystem::accept(SystemVisitor& visitor)
    {
        visitor.visitSystemBefore(this);
        visitScope(visitor, globals.frame);
        for (template_t& templ : templates)
        {
            if (!visitor.visitTemplateBefore(templ)) continue;
            visitScope(visitor, templ.declarations_t::frame);
            for (edge_t& edge : templ.edges)
            {
                visitor.visitEdge(edge);
            }
            visitor.visitTemplateAfter(templ);
        }
        // A second pass over the global scope, because visitScope makes no call for processes and
        // instances. They come after the templates, in symbol order.
        for (uint32_t i = 0; i < globals.frame.getSize(); ++i)
        {
            symbol_t symbol = globals.frame[static_cast<int32_t>(i)];
            type_t base = symbol.getType().stripArray();
            void* record = symbol.getData();
            if (record == nullptr) continue;
            if (base.is(PROCESS) || base.is(PROCESS_SET))
            {
                visitor.visitProcess(*static_cast<instance_t*>(record));
            }
            else if (base.is(INSTANCE))
            {
                visitor.visitInstance(*static_cast<instance_t*>(record));
            }
        }
        visitor.visitSystemAfter(this);
    }
}
