// The callback interface through which the scanner, the parser and the XML
// reader hand every construct of a model text to a builder.
#ifndef LANGUAGE_BUILDER_H
#define LANGUAGE_BUILDER_H

#include <cstdint>
#include <exception>
#include <string>

#include "language/common.h"
#include "language/position.h"

namespace VOSK
{
    /** Raised by the defaults of AbstractBuilder for a construct that the
     * builder does not support. The parser does not catch it. */
    class NotSupportedException : public std::exception
    {
    public:
        explicit NotSupportedException(const char* message) : message(message) {}
        const char* what() const noexcept override { return message.c_str(); }

    private:
        std::string message;
    };

    /** The parser's receiver. Callbacks come bottom-up in text order; the
     * builder keeps its own type and expression stacks, each callback
     * consumes the operands that earlier callbacks left there and leaves its
     * result. Before a callback the parser announces its span through
     * setPosition. The virtual operations keep this order: callers and
     * derived builders rely on it.
     *
     * A derived class that overrides handleError(const std::string&) or
     * handleWarning(const std::string&) hides the printf-style forms in its
     * own scope; add `using ParserBuilder::handleError;` to keep them. */
    class ParserBuilder
    {
    public:
        virtual ~ParserBuilder() {}

        /** A line of the text starts at the running position, at offset
         * (from the fragment's start), with the 1-based number line, in the
         * fragment named by path. */
        virtual void addPosition(uint32_t position, uint32_t offset, uint32_t line,
                                 const std::string& path) = 0;
        /** The span of the next callback, or of the token just read. */
        virtual void setPosition(uint32_t start, uint32_t end) = 0;
        /** An error (a warning) at the current span; parsing goes on. */
        virtual void handleError(const std::string& message) = 0;
        virtual void handleWarning(const std::string& message) = 0;
        /** Whether the identifier currently names a type. */
        virtual bool isType(const char* name) = 0;

        // Types. The prefix word holds 1 const, 2 urgent, 4 broadcast, 8 meta.
        virtual void typeDuplicate() = 0;
        virtual void typePop() = 0;
        virtual void typeBool(int prefix) = 0;
        virtual void typeInt(int prefix) = 0;
        /** Consumes the lower and upper bound expressions. */
        virtual void typeBoundedInt(int prefix) = 0;
        virtual void typeChannel(int prefix) = 0;
        virtual void typeClock() = 0;
        virtual void typeVoid() = 0;
        /** Consumes the size; the (n + 1)-th type from the top becomes an
         * array of it (n index types lie above it). */
        virtual void typeArrayOfSize(uint32_t n) = 0;
        /** Pops the index type; the n-th type then on the stack, from the
         * top, becomes an array over it. */
        virtual void typeArrayOfType(uint32_t n) = 0;
        /** Consumes the size expression. */
        virtual void typeScalar(int prefix) = 0;
        virtual void typeName(int prefix, const char* name) = 0;
        /** Consumes the last `fields` record fields. */
        virtual void typeStruct(int prefix, uint32_t fields) = 0;
        virtual void structField(const char* name) = 0;

        // Declarations.
        virtual void declTypeDef(const char* name) = 0;
        /** Pops the initialiser when hasInit, then the type. */
        virtual void declVar(const char* name, bool hasInit) = 0;
        virtual void declInitialieserList(uint32_t count) = 0;
        virtual void declFieldInit(const char* name) = 0;
        virtual void declProgress(bool hasGuard) = 0;
        virtual void declParameter(const char* name, bool reference) = 0;
        virtual void declFuncBegin(const char* name) = 0;
        virtual void declFuncEnd() = 0;

        // Templates, locations and edges.
        virtual void procBegin(const char* name) = 0;
        virtual void procEnd() = 0;
        virtual void procState(const char* name, bool hasInvariant) = 0;
        virtual void procStateCommit(const char* name) = 0;
        virtual void procStateUrgent(const char* name) = 0;
        virtual void procStateInit(const char* name) = 0;
        /** control is false for an edge written with "-u->". */
        virtual void procEdgeBegin(const char* from, const char* to, bool control) = 0;
        virtual void procEdgeEnd(const char* from, const char* to) = 0;
        virtual void procSelect(const char* name) = 0;
        virtual void procGuard() = 0;
        /** direction is 1 for "!" and 0 for "?". */
        virtual void procSync(int direction) = 0;
        virtual void procUpdate() = 0;

        // Statements.
        virtual void blockBegin() = 0;
        virtual void blockEnd() = 0;
        virtual void emptyStatement() = 0;
        virtual void forBegin() = 0;
        virtual void forEnd() = 0;
        virtual void iterationBegin(const char* name) = 0;
        virtual void iterationEnd(const char* name) = 0;
        virtual void whileBegin() = 0;
        virtual void whileEnd() = 0;
        virtual void doWhileBegin() = 0;
        virtual void doWhileEnd() = 0;
        virtual void ifBegin() = 0;
        virtual void ifElse() = 0;
        virtual void ifEnd(bool hasElse) = 0;
        virtual void breakStatement() = 0;
        virtual void continueStatement() = 0;
        virtual void switchStatement() = 0;
        virtual void switchEnd() = 0;
        virtual void caseBegin() = 0;
        virtual void caseEnd() = 0;
        virtual void defaultBegin() = 0;
        virtual void defaultEnd() = 0;
        virtual void exprStatement() = 0;
        virtual void returnStatement(bool hasValue) = 0;

        // Expressions.
        virtual void exprFalse() = 0;
        virtual void exprTrue() = 0;
        virtual void exprId(const char* name) = 0;
        virtual void exprNumber(int value) = 0;
        virtual void exprCallBegin() = 0;
        /** Consumes the function and the last `arguments` expressions. */
        virtual void exprCallEnd(uint32_t arguments) = 0;
        virtual void exprArray() = 0;
        virtual void exprPostIncrement() = 0;
        virtual void exprPreIncrement() = 0;
        virtual void exprPostDecrement() = 0;
        virtual void exprPreDecrement() = 0;
        virtual void exprAssignment(Constants::kind_t op) = 0;
        virtual void exprUnary(Constants::kind_t op) = 0;
        virtual void exprBinary(Constants::kind_t op) = 0;
        virtual void exprInlineIf() = 0;
        virtual void exprComma() = 0;
        virtual void exprDot(const char* name) = 0;
        virtual void exprDeadlock() = 0;
        virtual void exprForAllBegin(const char* name) = 0;
        virtual void exprForAllEnd(const char* name) = 0;
        virtual void exprExistsBegin(const char* name) = 0;
        virtual void exprExistsEnd(const char* name) = 0;

        // Instantiations, the system line, properties and priorities.
        virtual void instantiationBegin(const char* name, uint32_t parameters,
                                        const char* templateName) = 0;
        virtual void instantiationEnd(const char* name, uint32_t parameters,
                                      const char* templateName, uint32_t arguments) = 0;
        virtual void process(const char* name) = 0;
        /** The whole model text has been read. */
        virtual void done() = 0;
        virtual void property() = 0;
        virtual void beforeUpdate() = 0;
        virtual void afterUpdate() = 0;
        virtual void beginChanPriority() = 0;
        /** separator is ',' (same level as the previous channel) or '<'. */
        virtual void addChanPriority(char separator) = 0;
        virtual void defaultChanPriority() = 0;
        virtual void incProcPriority() = 0;
        virtual void procPriority(const char* name) = 0;

        /** printf-style forms: format into 256 bytes (longer results are
         * cut to 255 characters) and call the virtual form. Pass texts that
         * are not formats as the argument of "%s". */
        void handleError(const char* format, ...) __attribute__((format(printf, 2, 3)));
        void handleWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    };

    /** Base of the concrete builders: keeps the current span and rejects
     * every construct it is not told about with NotSupportedException.
     * addPosition, handleError and handleWarning stay for the builder. */
    class AbstractBuilder : public ParserBuilder
    {
    public:
        /** The span of the construct being built; {0, 0xFFFFFFFF} at first. */
        position_t position;

        AbstractBuilder() : position(0, 0xFFFFFFFFu) {}

        void setPosition(uint32_t start, uint32_t end) override;
        bool isType(const char* name) override;
        void typeDuplicate() override;
        void typePop() override;
        void typeBool(int prefix) override;
        void typeInt(int prefix) override;
        void typeBoundedInt(int prefix) override;
        void typeChannel(int prefix) override;
        void typeClock() override;
        void typeVoid() override;
        void typeArrayOfSize(uint32_t n) override;
        void typeArrayOfType(uint32_t n) override;
        void typeScalar(int prefix) override;
        void typeName(int prefix, const char* name) override;
        void typeStruct(int prefix, uint32_t fields) override;
        void structField(const char* name) override;
        void declTypeDef(const char* name) override;
        void declVar(const char* name, bool hasInit) override;
        void declInitialieserList(uint32_t count) override;
        void declFieldInit(const char* name) override;
        void declProgress(bool hasGuard) override;
        void declParameter(const char* name, bool reference) override;
        void declFuncBegin(const char* name) override;
        void declFuncEnd() override;
        void procBegin(const char* name) override;
        void procEnd() override;
        void procState(const char* name, bool hasInvariant) override;
        void procStateCommit(const char* name) override;
        void procStateUrgent(const char* name) override;
        void procStateInit(const char* name) override;
        void procEdgeBegin(const char* from, const char* to, bool control) override;
        void procEdgeEnd(const char* from, const char* to) override;
        void procSelect(const char* name) override;
        void procGuard() override;
        void procSync(int direction) override;
        void procUpdate() override;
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
        void breakStatement() override;
        void continueStatement() override;
        void switchStatement() override;
        void switchEnd() override;
        void caseBegin() override;
        void caseEnd() override;
        void defaultBegin() override;
        void defaultEnd() override;
        void exprStatement() override;
        void returnStatement(bool hasValue) override;
        void exprFalse() override;
        void exprTrue() override;
        void exprId(const char* name) override;
        void exprNumber(int value) override;
        void exprCallBegin() override;
        void exprCallEnd(uint32_t arguments) override;
        void exprArray() override;
        void exprPostIncrement() override;
        void exprPreIncrement() override;
        void exprPostDecrement() override;
        void exprPreDecrement() override;
        void exprAssignment(Constants::kind_t op) override;
        void exprUnary(Constants::kind_t op) override;
        void exprBinary(Constants::kind_t op) override;
        void exprInlineIf() override;
        void exprComma() override;
        void exprDot(const char* name) override;
        void exprDeadlock() override;
        void exprForAllBegin(const char* name) override;
        void exprForAllEnd(const char* name) override;
        void exprExistsBegin(const char* name) override;
        void exprExistsEnd(const char* name) override;
        void instantiationBegin(const char* name, uint32_t parameters,
                                const char* templateName) override;
        void instantiationEnd(const char* name, uint32_t parameters,
                              const char* templateName, uint32_t arguments) override;
        void process(const char* name) override;
        void done() override;
        void property() override;
        void beforeUpdate() override;
        void afterUpdate() override;
        void beginChanPriority() override;
        void addChanPriority(char separator) override;
        void defaultChanPriority() override;
        void incProcPriority() override;
        void procPriority(const char* name) override;

        /** Whether the identifier names a location; nothing in the parser
         * asks. */
        virtual bool isLocation(const char* name);
    };
}

#endif
