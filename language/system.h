// The parsed model: declarations, templates, instances, processes,
// priorities, diagnostics and the line table, and the visitor over them.
#ifndef LANGUAGE_SYSTEM_H
#define LANGUAGE_SYSTEM_H

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "language/expression.h"
#include "language/position.h"
#include "language/symbols.h"
#include "language/type.h"

namespace VOSK
{
    class BlockStatement;

    /** One declared variable; its symbol's data points at this record. */
    struct variable_t
    {
        symbol_t uid;
        expression_t expr;  ///< the initialiser, empty when there is none
    };

    /** One location of a template. */
    struct state_t
    {
        symbol_t uid;             ///< of type LOCATION; its data is this record
        expression_t invariant;   ///< empty when there is none
        expression_t costRate;    ///< set by the type checker from the invariant
        int32_t locNr = 0;        ///< index within its template, in order of addition
    };

    /** One edge of a template. */
    struct edge_t
    {
        int32_t nr = 0;           ///< number within its template
        bool control = false;     ///< the edge is controllable
        state_t* src = nullptr;   ///< source location (not owned)
        state_t* dst = nullptr;   ///< target location (not owned)
        frame_t select;           ///< scope of the select bindings
        expression_t guard;
        expression_t assign;
        expression_t sync;        ///< empty when there is none
    };

    /** One progress measure. */
    struct progress_t
    {
        expression_t guard;       ///< empty when the measure has no guard
        expression_t measure;
    };

    /** One declared function. Owns its body, so it is moved, not copied. */
    struct function_t
    {
        symbol_t uid;
        std::set<symbol_t> changes;       ///< outside symbols the body may write
        std::set<symbol_t> depends;       ///< outside symbols the body may read
        std::list<variable_t> variables;  ///< local variables in order of declaration
        BlockStatement* body = nullptr;   ///< owned

        function_t() = default;
        function_t(const function_t&) = delete;
        function_t& operator=(const function_t&) = delete;
        function_t(function_t&& other) noexcept;
        function_t& operator=(function_t&& other) noexcept;
        ~function_t();
    };

    /** One scope of declarations: the global one, or a template's. */
    struct declarations_t
    {
        frame_t frame;
        std::list<variable_t> variables;
        std::list<function_t> functions;
        std::list<progress_t> progress;
    };

    struct template_t;

    /** A template, a partial instantiation of one, or a process. */
    struct instance_t
    {
        symbol_t uid;
        frame_t parameters;                           ///< free ones first, then bound ones
        std::map<symbol_t, expression_t> mapping;     ///< bound parameter to argument
        int32_t arguments = 0;                        ///< parameters bound by the last step
        int32_t unbound = 0;                          ///< number of free parameters
        template_t* templ = nullptr;                  ///< the template finally instantiated
        std::set<symbol_t> restricted;                ///< free parameters in sizes or selects
    };

    /** A template: its parameters, declarations, locations and edges. */
    struct template_t : public instance_t, public declarations_t
    {
        symbol_t init;                ///< the initial location
        std::deque<state_t> states;   ///< never moves its elements on append
        std::deque<edge_t> edges;

        /** Adds a location with a LOCATION symbol in the template's scope.
         * Throws TypeException "$Duplicate_definition_of NAME" when the
         * scope already held the name; the location is added all the same. */
        state_t& addLocation(const std::string& name, expression_t invariant);

        /** Adds an edge between the locations the symbols stand for,
         * numbered after the previous edge. */
        edge_t& addEdge(symbol_t src, symbol_t dst, bool control);
    };

    /** One chain of a channel priority declaration; an empty expression
     * stands for default. */
    struct chan_priority_t
    {
        expression_t head;
        std::list<std::pair<char, expression_t>> tail;  ///< ',' same level, '<' next level
    };

    class TimedAutomataSystem;

    /** Walks the parsed model (TimedAutomataSystem::accept); every
     * operation does nothing by default. */
    class SystemVisitor
    {
    public:
        virtual ~SystemVisitor() = default;
        virtual void visitSystemBefore(TimedAutomataSystem*) {}
        virtual void visitSystemAfter(TimedAutomataSystem*) {}
        virtual void visitVariable(variable_t&) {}
        /** Answering false skips the template's scope, edges and After. */
        virtual bool visitTemplateBefore(template_t&) { return true; }
        virtual void visitTemplateAfter(template_t&) {}
        virtual void visitState(state_t&) {}
        virtual void visitEdge(edge_t&) {}
        virtual void visitInstance(instance_t&) {}
        virtual void visitProcess(instance_t&) {}
        virtual void visitFunction(function_t&) {}
        virtual void visitTypeDef(symbol_t) {}
        virtual void visitProgressMeasure(progress_t&) {}
    };

    /** The parsed model. Records are only appended, into containers that
     * never move them, so pointers and references handed out stay valid
     * for the model's life. */
    class TimedAutomataSystem
    {
    public:
        /** An empty model holding only the clock "t(0)". */
        TimedAutomataSystem();
        virtual ~TimedAutomataSystem();

        TimedAutomataSystem(const TimedAutomataSystem&) = delete;
        TimedAutomataSystem& operator=(const TimedAutomataSystem&) = delete;

        std::list<template_t>& getTemplates() { return templates; }
        std::list<instance_t>& getProcesses() { return processes; }
        declarations_t& getGlobals() { return globals; }
        std::list<chan_priority_t>& getChanPriorities() { return chanPriorities; }
        const std::list<chan_priority_t>& getChanPriorities() const { return chanPriorities; }
        bool hasPriorityDeclaration() const { return hasPriorities; }
        std::vector<error_t>& getErrors() { return errors; }
        std::vector<error_t>& getWarnings() { return warnings; }
        bool hasErrors() const { return !errors.empty(); }
        bool hasWarnings() const { return !warnings.empty(); }
        expression_t getBeforeUpdate() const { return beforeUpdate; }
        expression_t getAfterUpdate() const { return afterUpdate; }
        void setBeforeUpdate(expression_t e) { beforeUpdate = e; }
        void setAfterUpdate(expression_t e) { afterUpdate = e; }

        /** The line entry holding the position; throws std::logic_error on
         * a model without line entries. */
        const Positions::line_t& findPosition(uint32_t position) const;

        /** The priority stored for the process name; 0 when none is. */
        int getProcPriority(const char* name) const;

        /** A variable of the declarations. Throws TypeException
         * "$Duplicate_definition_of NAME" when the scope already held the
         * name; the variable is added all the same (without initialiser). */
        variable_t* addVariable(declarations_t* d, type_t type, const std::string& name, expression_t init);

        /** A local variable of a function, with its symbol in the given
         * scope; duplicates as above. */
        variable_t* addVariable(function_t* f, frame_t frame, type_t type, const std::string& name,
                                expression_t init);

        /** A function of the declarations; out points at its record. True
         * when the name was new in the scope (the function is added anyway). */
        bool addFunction(declarations_t* d, type_t type, const std::string& name, function_t*& out);

        void addProgressMeasure(declarations_t* d, expression_t guard, expression_t measure);

        /** A template whose scope starts with the parameters and whose
         * parent is the global scope. No duplicate test is made. */
        template_t& addTemplate(const std::string& name, frame_t parameters);

        /** An instantiation of inst: parameters holds the new free
         * parameters and grows by inst's parameters; the first ones of
         * inst are bound to the arguments. No test of names or counts. */
        instance_t& addInstance(const std::string& name, instance_t& inst, frame_t parameters,
                                const std::vector<expression_t>& arguments);

        /** A process of the system line: a copy of the instance with a
         * PROCESS (no free parameters) or PROCESS_SET symbol of its name. */
        void addProcess(instance_t& inst);

        void beginChanPriority(expression_t chan);
        /** Extends the last chain; a chain must have been begun. */
        void addChanPriority(char separator, expression_t chan);
        void setProcPriority(const char* name, int priority);

        /** Adds a line start; throws std::logic_error on a lower position. */
        void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path);

        /** Records a diagnostic for the span [start, end). */
        void addError(uint32_t start, uint32_t end, const std::string& msg);
        void addWarning(uint32_t start, uint32_t end, const std::string& msg);
        void clearErrors() { errors.clear(); }
        void clearWarnings() { warnings.clear(); }

        /** Walks globals, templates (scope, then edges), then processes and
         * instances of the global scope, between Before and After. */
        void accept(SystemVisitor& visitor);

        // The members are open to the readers of the model (the compiler
        // walks them directly); the builders go through the operations above.
        bool hasPriorities;
        std::list<chan_priority_t> chanPriorities;
        std::map<std::string, int> procPriority;
        std::list<template_t> templates;
        std::list<instance_t> instances;
        std::list<instance_t> processes;
        declarations_t globals;
        expression_t beforeUpdate;
        expression_t afterUpdate;
        std::vector<error_t> errors;
        std::vector<error_t> warnings;
        Positions positions;

    private:
        variable_t* addVariable(std::list<variable_t>& variables, frame_t frame, type_t type,
                                const std::string& name);
        void visitScope(SystemVisitor& visitor, frame_t frame);
        error_t diagnostic(uint32_t start, uint32_t end, const std::string& msg) const;
    };
}

#endif
