/*
 * Supplies the shared base behaviour for parser callbacks: formatted messages are turned into
 * strings, and constructs a builder does not handle are refused. A formatted error or warning is
 * rendered into a bounded local buffer and passed to the overload taking a std::string, so the two
 * reporting paths differ only in where they end. Unhandled constructs go through one helper that
 * throws, which ends the callback at once and unwinds through the parser to whoever catches
 * NotSupportedException. A few callbacks answer quietly instead, so a builder that leaves them
 * alone can still be driven through a parse.
 */
#include "language/builder.h"

#include <cstdarg>
#include <cstdio>

namespace VOSK
{
    namespace
    {
        // Room for 255 characters and the terminator: longer messages are cut.
        constexpr size_t messageBufferSize = 256;

        // Must leave by the throw: returning from a function marked noreturn is undefined
        // behaviour. Work a builder does after calling an inherited refusal is therefore skipped,
        // and cleanup during the unwinding rests on destructors.
        [[noreturn]] void unsupported(const char* what)
        {
            // The callers in this file pass string literals, which live as long as the program, so
            // the text stays valid while the exception travels up the stack.
            throw NotSupportedException(what);
        }
    }

    // Formats as printf does, so the arguments must match the format in number and type, and class
    // objects such as std::string must be passed through c_str(). Text that comes from elsewhere
    // belongs behind "%s", as a percent sign in it would otherwise be read as a conversion. Unlike
    // a refusal, this does not throw by itself; whether parsing goes on depends on the string
    // overload.
    void ParserBuilder::handleError(const char* format, ...)
    {
        char buffer[messageBufferSize];
        va_list arguments;
        // Has to name the last parameter before the ellipsis, and needs its va_end before the
        // function returns.
        va_start(arguments, format);
        // Writes at most 255 characters plus the terminator: a message of 300 characters keeps its
        // first 255 and loses 45, without notice to the caller.
        vsnprintf(buffer, sizeof(buffer), format, arguments);
        va_end(arguments);
        // The explicit std::string picks the other overload. Passing the bare buffer would match
        // the const char* version better, so the function would call itself without end and read
        // the finished message as a format again.
        handleError(std::string(buffer));
    }

    // Follows the same steps and the same 255 character limit as the error version but ends in the
    // warning overload. The formatting is repeated because an ellipsis cannot be handed on to
    // another variadic function.
    void ParserBuilder::handleWarning(const char* format, ...)
    {
        char buffer[messageBufferSize];
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(buffer, sizeof(buffer), format, arguments);
        va_end(arguments);
        // Needs the conversion to std::string for the same reason as the error path, or it would
        // recurse.
        handleWarning(std::string(buffer));
    }

    // Replaces the previous range, so only the latest one is held. The bounds are stored in the
    // order given, with no check here that start does not exceed end.
    void AbstractBuilder::setPosition(uint32_t start, uint32_t end)
    {
        position = position_t(start, end);
    }

    // The name queries answer no rather than throw, so asking about a name is harmless even in a
    // builder that keeps no declarations.
    bool AbstractBuilder::isType(const char*) { return false; }
    bool AbstractBuilder::isLocation(const char*) { return false; }
    // Does nothing, so a builder with no closing work can be told that the input is finished
    // without raising a refusal.
    void AbstractBuilder::done() {}

    // Every other construct is refused. The messages are part of the
    // interface: callers report them as they stand.
    void AbstractBuilder::typeDuplicate() { unsupported("typeDuplicate is not supported"); }
    void AbstractBuilder::typePop() { unsupported("typePop is not supported"); }
    // Arguments are ignored here and in the other refusals: no value of a prefix, count, name or
    // flag makes the call succeed.
    void AbstractBuilder::typeBool(int) { unsupported("typeBool is not supported"); }
    void AbstractBuilder::typeInt(int) { unsupported("typeInt is not supported"); }
    void AbstractBuilder::typeBoundedInt(int) { unsupported("typeBoundedInt is not supported"); }
    void AbstractBuilder::typeChannel(int) { unsupported("typeChannel is not supported"); }
    void AbstractBuilder::typeClock() { unsupported("typeClock is not supported"); }
    void AbstractBuilder::typeVoid() { unsupported("typeVoid is not supported"); }
    void AbstractBuilder::typeArrayOfSize(uint32_t) { unsupported("typeArrayOfSize is not supported"); }
    void AbstractBuilder::typeArrayOfType(uint32_t) { unsupported("typeArrayOfType is not supported"); }
    void AbstractBuilder::typeScalar(int) { unsupported("typeScalar is not supported"); }
    void AbstractBuilder::typeName(int, const char*) { unsupported("typeName is not supported"); }
    void AbstractBuilder::typeStruct(int, uint32_t) { unsupported("typeStruct is not supported"); }
    void AbstractBuilder::structField(const char*) { unsupported("structField is not supported"); }
    void AbstractBuilder::declTypeDef(const char*) { unsupported("declTypeDef is not supported"); }
    void AbstractBuilder::declVar(const char*, bool) { unsupported("declVar is not supported"); }
    void AbstractBuilder::declInitialieserList(uint32_t) { unsupported("declInitialieserList is not supported"); }
    void AbstractBuilder::declFieldInit(const char*) { unsupported("declFieldInit is not supported"); }
    void AbstractBuilder::declProgress(bool) { unsupported("declProgress is not supported"); }
    void AbstractBuilder::declParameter(const char*, bool) { unsupported("declParameter is not supported"); }
    void AbstractBuilder::declFuncBegin(const char*) { unsupported("declFuncBegin is not supported"); }
    void AbstractBuilder::declFuncEnd() { unsupported("declFuncEnd is not supported"); }
    void AbstractBuilder::procBegin(const char*) { unsupported("procBegin is not supported"); }
    // Begin and end callbacks refuse independently. A builder that takes over only the opening
    // half of a pair gets through the start of the construct and is then stopped at its end, so
    // both halves have to be overridden together.
    void AbstractBuilder::procEnd() { unsupported("procEnd is not supported"); }
    void AbstractBuilder::procState(const char*, bool) { unsupported("procState is not supported"); }
    void AbstractBuilder::procStateCommit(const char*) { unsupported("procStateCommit is not supported"); }
    void AbstractBuilder::procStateUrgent(const char*) { unsupported("procStateUrgent is not supported"); }
    void AbstractBuilder::procStateInit(const char*) { unsupported("procStateInit is not supported"); }
    void AbstractBuilder::procEdgeBegin(const char*, const char*, bool) { unsupported("procEdgeBegin is not supported"); }
    void AbstractBuilder::procEdgeEnd(const char*, const char*) { unsupported("procEdgeEnd is not supported"); }
    void AbstractBuilder::procSelect(const char*) { unsupported("procSelect is not supported"); }
    void AbstractBuilder::procGuard() { unsupported("procGuard is not supported"); }
    void AbstractBuilder::procSync(int) { unsupported("procSync is not supported"); }
    void AbstractBuilder::procUpdate() { unsupported("procUpdate is not supported"); }
    void AbstractBuilder::blockBegin() { unsupported("blockBegin is not supported"); }
    void AbstractBuilder::blockEnd() { unsupported("blockEnd is not supported"); }
    void AbstractBuilder::emptyStatement() { unsupported("emptyStatement is not supported"); }
    void AbstractBuilder::forBegin() { unsupported("forBegin is not supported"); }
    void AbstractBuilder::forEnd() { unsupported("forEnd is not supported"); }
    void AbstractBuilder::iterationBegin(const char*) { unsupported("iterationBegin is not supported"); }
    void AbstractBuilder::iterationEnd(const char*) { unsupported("iterationEnd is not supported"); }
    void AbstractBuilder::whileBegin() { unsupported("whileBegin is not supported"); }
    void AbstractBuilder::whileEnd() { unsupported("whileEnd is not supported"); }
    void AbstractBuilder::doWhileBegin() { unsupported("doWhileBegin is not supported"); }
    void AbstractBuilder::doWhileEnd() { unsupported("doWhileEnd is not supported"); }
    void AbstractBuilder::ifBegin() { unsupported("ifBegin is not supported"); }
    void AbstractBuilder::ifElse() { unsupported("ifElse is not supported"); }
    void AbstractBuilder::ifEnd(bool) { unsupported("ifEnd is not supported"); }
    void AbstractBuilder::breakStatement() { unsupported("breakStatement is not supported"); }
    void AbstractBuilder::continueStatement() { unsupported("continueStatement is not supported"); }
    void AbstractBuilder::switchStatement() { unsupported("switchStatement is not supported"); }
    void AbstractBuilder::switchEnd() { unsupported("switchEnd is not supported"); }
    void AbstractBuilder::caseBegin() { unsupported("caseBegin is not supported"); }
    void AbstractBuilder::caseEnd() { unsupported("caseEnd is not supported"); }
    void AbstractBuilder::defaultBegin() { unsupported("defaultBegin is not supported"); }
    void AbstractBuilder::defaultEnd() { unsupported("defaultEnd is not supported"); }
    void AbstractBuilder::exprStatement() { unsupported("exprStatement is not supported"); }
    void AbstractBuilder::returnStatement(bool) { unsupported("returnStatement is not supported"); }
    void AbstractBuilder::exprFalse() { unsupported("exprFalse is not supported"); }
    void AbstractBuilder::exprTrue() { unsupported("exprTrue is not supported"); }
    void AbstractBuilder::exprId(const char*) { unsupported("exprId is not supported"); }
    void AbstractBuilder::exprNumber(int) { unsupported("exprNar is not supported"); }
    void AbstractBuilder::exprCallBegin() { unsupported("exprCallBegin is not supported"); }
    // Refuses a call with zero arguments just as it does any other count.
    void AbstractBuilder::exprCallEnd(uint32_t) { unsupported("exprCallEnd is not supported"); }
    void AbstractBuilder::exprArray() { unsupported("exprArray is not supported"); }
    void AbstractBuilder::exprPostIncrement() { unsupported("exprPostIncrement is not supported"); }
    void AbstractBuilder::exprPreIncrement() { unsupported("exprPreIncrement is not supported"); }
    void AbstractBuilder::exprPostDecrement() { unsupported("exprPostDecrement is not supported"); }
    void AbstractBuilder::exprPreDecrement() { unsupported("exprPreDecrement is not supported"); }
    void AbstractBuilder::exprAssignment(Constants::kind_t) { unsupported("exprAssignment is not supported"); }
    void AbstractBuilder::exprUnary(Constants::kind_t) { unsupported("exprUnary is not supported"); }
    // One callback stands for a whole family of operators, so inheriting it refuses every binary
    // kind; a builder that wants only some of them must override it and sort out the kinds itself.
    void AbstractBuilder::exprBinary(Constants::kind_t) { unsupported("exprBinary is not supported"); }
    void AbstractBuilder::exprInlineIf() { unsupported("exprInlineIf is not supported"); }
    void AbstractBuilder::exprComma() { unsupported("exprComma is not supported"); }
    void AbstractBuilder::exprDot(const char*) { unsupported("exprDot is not supported"); }
    void AbstractBuilder::exprDeadlock() { unsupported("exprDeadlock is not supported"); }
    void AbstractBuilder::exprForAllBegin(const char*) { unsupported("exprForAllBegin is not supported"); }
    void AbstractBuilder::exprForAllEnd(const char*) { unsupported("exprForAllEnd is not supported"); }
    void AbstractBuilder::exprExistsBegin(const char*) { unsupported("exprExistsBegin is not supported"); }
    void AbstractBuilder::exprExistsEnd(const char*) { unsupported("exprExistsEnd is not supported"); }
    void AbstractBuilder::instantiationBegin(const char*, uint32_t, const char*) { unsupported("instantiationBegin is not supported"); }
    void AbstractBuilder::instantiationEnd(const char*, uint32_t, const char*, uint32_t) { unsupported("instantiationEnd is not supported"); }
    void AbstractBuilder::process(const char*) { unsupported("process is not supported"); }
    // From here to the end the message is the bare callback name, without the ending used above,
    // so code that compares messages has to expect both forms.
    void AbstractBuilder::property() { unsupported("property"); }
    void AbstractBuilder::beforeUpdate() { unsupported("beforeUpdate"); }
    void AbstractBuilder::afterUpdate() { unsupported("afterUpdate"); }
    void AbstractBuilder::beginChanPriority() { unsupported("beginChanPriority"); }
    void AbstractBuilder::addChanPriority(char) { unsupported("addChanPriority"); }
    void AbstractBuilder::defaultChanPriority() { unsupported("defaultChanPriority"); }
    void AbstractBuilder::incProcPriority() { unsupported("incProcPriority"); }
    void AbstractBuilder::procPriority(const char*) { unsupported("procPriority"); }
}
