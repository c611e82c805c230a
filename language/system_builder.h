// The builder that fills a parsed model from the parser's callbacks:
// declarations, functions and statements, templates with locations and
// edges, instantiations, the system line and priorities.
#ifndef LANGUAGE_SYSTEM_BUILDER_H
#define LANGUAGE_SYSTEM_BUILDER_H

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "language/expression_builder.h"

namespace VOSK
{
    class BlockStatement;
    class IterationStatement;
    class Statement;
    struct declarations_t;
    struct edge_t;
    struct function_t;

    /** Builds a whole model on top of the expression builder's stacks and
     * scopes.
     *
     * After the parser's error recovery some callbacks lose their
     * partners (a block, function, edge or quantifier that never ends).
     * The builder then closes what was left open when the enclosing
     * construct ends or the next one begins, so that no scope outlives its
     * construct and every statement has its owner. */
    class SystemBuilder : public ExpressionBuilder
    {
    public:
        explicit SystemBuilder(TimedAutomataSystem* system);
        ~SystemBuilder() override;

        /** A new fragment (line 1 at offset 0) also closes the functions,
         * blocks, loops, quantifiers and instantiations that the previous
         * fragment left open: none of them spans fragments. */
        void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) override;

        void typeArrayOfSize(uint32_t n) override;
        void typeArrayOfType(uint32_t n) override;
        void typeStruct(int prefix, uint32_t fields) override;
        void structField(const char* name) override;

        void declTypeDef(const char* name) override;
        void declVar(const char* name, bool hasInitialiser) override;
        void declInitialieserList(uint32_t count) override;
        void declFieldInit(const char* name) override;
        void declProgress(bool hasGuard) override;
        void declParameter(const char* name, bool isReference) override;
        void declFuncBegin(const char* name) override;
        void declFuncEnd() override;
        void exprCallBegin() override;
        void returnStatement(bool hasValue) override;

        void blockBegin() override;
        void blockEnd() override;
        void emptyStatement() override;
        void forBegin() override;
        void forEnd() override;
        void iterationBegin(const char* name) override;
        void iterationEnd(const char* name) override;
        void whileBegin() override;
        void whileEnd() override;
        void doWhileBegin() override;
        void doWhileEnd() override;
        void ifBegin() override;
        void ifElse() override;
        void ifEnd(bool hasElse) override;
        void exprStatement() override;

        void beforeUpdate() override;
        void afterUpdate() override;

        void procBegin(const char* name) override;
        void procEnd() override;
        void procState(const char* name, bool hasInvariant) override;
        void procStateCommit(const char* name) override;
        void procStateUrgent(const char* name) override;
        void procStateInit(const char* name) override;

        void procEdgeBegin(const char* source, const char* target, bool control) override;
        void procEdgeEnd(const char* source, const char* target) override;
        void procSelect(const char* name) override;
        void procGuard() override;
        void procSync(int direction) override;
        void procUpdate() override;

        void instantiationBegin(const char* name, uint32_t parameterCount, const char* templateName) override;
        void instantiationEnd(const char* name, uint32_t parameterCount, const char* templateName,
                              uint32_t argumentCount) override;
        void process(const char* name) override;
        void done() override;

        void beginChanPriority() override;
        void addChanPriority(char separator) override;
        void defaultChanPriority() override;
        void incProcPriority() override;
        void procPriority(const char* name) override;

        /** Whether a variable of the type may have an initialiser (and be
         * declared in a function): integers and booleans, and arrays and
         * records of them, but no arrays over scalar sets. */
        static bool isInitialisable(type_t type);

        /** Whether the type is const or holds a const member or element. */
        static bool containsConst(type_t type);

        /** Adds the dependencies of the bounds of every range in the type. */
        static void addRangeDependencies(std::set<symbol_t>& symbols, type_t type);

    protected:
        /** The declarations of the current template, else the globals. */
        declarations_t* getCurrentDeclarations();

    private:
        // A template body being built and the frame-stack depth below its
        // scope.
        struct OpenTemplate
        {
            template_t* templ;
            size_t base;
        };

        // A bounded loop whose body has not come yet, and the frame-stack
        // depth below its scope.
        struct OpenIteration
        {
            IterationStatement* statement;
            size_t base;
        };

        int priorityLevel;
        frame_t parameters;
        function_t* currentFunction;
        edge_t* currentEdge;
        std::vector<BlockStatement*> blocks;
        std::vector<type_t> fieldTypes;
        std::vector<std::string> fieldNames;

        std::vector<size_t> blockBases;    // frame-stack index of each open block's scope
        size_t functionBase;               // frame-stack depth below the function's scope
        std::vector<OpenTemplate> openTemplates;
        std::list<template_t> refusedTemplates;  // bodies of nested templates, kept out of the model
        frame_t refusedScope;              // scope of the refused templates' symbols
        bool edgeOpen;
        size_t edgeBase;                   // frame-stack depth below the edge's scope
        frame_t edgeScope;                 // select scope of the open edge, or its placeholder
        bool instantiationOpen;
        size_t instantiationBase;
        frame_t instantiationScope;
        std::vector<OpenIteration> iterations;

        void setCurrentTemplate();
        size_t declarationDepth() const;
        size_t statementDepth() const;
        void unwindTo(size_t depth);
        void closeFunction(bool complete);
        void appendStatement(Statement* statement);
        Statement* takeStatement();
        bool markLocation(const char* name, Constants::kind_t prefix, Constants::kind_t other);
        void setGlobalUpdate(bool before);
    };
}

#endif
