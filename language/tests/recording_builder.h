// A builder that records every callback with its arguments and the span
// announced before it, for tests and the fuzz target.
#ifndef LANGUAGE_TESTS_RECORDING_BUILDER_H
#define LANGUAGE_TESTS_RECORDING_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "language/builder.h"
#include "language/position.h"

// Nearly every callback turns its arguments into text with arg and hands them to record, which
// appends one entry to calls and one to spans. Positions, diagnostics and isType bypass record:
// they use their own members and leave no trace in calls. A span counts for the callbacks that
// follow it until setPosition is called again.
class RecordingBuilder : public VOSK::ParserBuilder
{
public:
    // The span is copied when the message arrives, so later calls of setPosition do not change it.
    struct Diagnostic
    {
        std::string message;
        VOSK::position_t span;
    };
    // Filled from a braced list in addPosition, so the order of these fields must match the order
    // given there.
    struct Line
    {
        uint32_t position, offset, line;
        std::string path;
    };

    // Runs parallel to spans: entry i of one belongs to entry i of the other. Both grow only in
    // record.
    std::vector<std::string> calls;         ///< "name(arguments)" in call order
    std::vector<VOSK::position_t> spans;    ///< the span current at each call
    // Kept apart from calls, so a test that compares the trace must look here as well to notice a
    // reported error.
    std::vector<Diagnostic> errors, warnings;
    std::vector<Line> lines;
    // Until the first setPosition this is the default span, from 0 to the largest 32-bit value.
    VOSK::position_t position;              ///< the span set last
    // Filled by the test before parsing. While it is empty, isType denies every name.
    std::set<std::string> types;            ///< names that isType affirms
    // Holds the bare callback name without arguments, such as "declVar". It is empty by default
    // and then matches no callback. While it is set, each call of that callback raises, not just
    // the first.
    std::string failingCall;                ///< a callback that raises TypeException
    std::string failureMessage = "failure";

    using VOSK::ParserBuilder::handleError;
    using VOSK::ParserBuilder::handleWarning;

    /** The calls joined by "; ". */
    std::string trace() const
    {
        std::string text;
        for (const std::string& call : calls) {
            // The separator is added only once there is text, so the result neither starts nor
            // ends with one. Two calls give, for instance, typeClock(); declVar("x", false).
            text += text.empty() ? "" : "; ";
            text += call;
        }
        return text;
    }

    /** The span at the first call whose text begins with prefix. */
    VOSK::position_t spanOf(const std::string& prefix) const
    {
        // Only the beginning is compared, so "procState" also finds procStateInit("L"). Adding the
        // opening bracket, as in "procState(", limits the search to one callback. A call text
        // shorter than the prefix does not match.
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].compare(0, prefix.size(), prefix) == 0) {
                return spans[i];
            }
        }
        // A missing call raises instead of returning a default span, which a test could mistake
        // for a recorded one.
        throw std::logic_error("no call " + prefix);
    }

    void addPosition(uint32_t position, uint32_t offset, uint32_t line,
                     const std::string& path) override
    {
        // Stored as given, with no check on the order of positions. Positions::add, in contrast,
        // refuses a lower one.
        lines.push_back({position, offset, line, path});
    }
    void setPosition(uint32_t start, uint32_t end) override { position = VOSK::position_t(start, end); }
    // Collects the message and returns normally, so whoever reported the error carries on.
    // Declaring this override alone would hide other overloads of the name in the base class,
    // which is why the using declarations above bring them in.
    void handleError(const std::string& message) override { errors.push_back({message, position}); }
    void handleWarning(const std::string& message) override { warnings.push_back({message, position}); }
    bool isType(const char* name) override { return types.count(name) != 0; }

    // Without arguments the text still gets its brackets: "typeDuplicate()". The name is typed out
    // by hand in each callback and must match the method, since trace, spanOf and failingCall all
    // work on this text.
    void typeDuplicate() override { record("typeDuplicate", {}); }
    void typePop() override { record("typePop", {}); }
    void typeBool(int prefix) override { record("typeBool", {arg(prefix)}); }
    void typeInt(int prefix) override { record("typeInt", {arg(prefix)}); }
    void typeBoundedInt(int prefix) override { record("typeBoundedInt", {arg(prefix)}); }
    void typeChannel(int prefix) override { record("typeChannel", {arg(prefix)}); }
    void typeClock() override { record("typeClock", {}); }
    void typeVoid() override { record("typeVoid", {}); }
    void typeArrayOfSize(uint32_t n) override { record("typeArrayOfSize", {arg(n)}); }
    void typeArrayOfType(uint32_t n) override { record("typeArrayOfType", {arg(n)}); }
    void typeScalar(int prefix) override { record("typeScalar", {arg(prefix)}); }
    // Arguments keep the order of the parameters, numbers bare and names in double quotes: prefix
    // 0 and name T give typeName(0, "T").
    void typeName(int prefix, const char* name) override { record("typeName", {arg(prefix), arg(name)}); }
    void typeStruct(int prefix, uint32_t fields) override { record("typeStruct", {arg(prefix), arg(fields)}); }
    void structField(const char* name) override { record("structField", {arg(name)}); }
    void declTypeDef(const char* name) override { record("declTypeDef", {arg(name)}); }
    // The flag is recorded as a word, so a variable x with an initialiser gives declVar("x",
    // true).
    void declVar(const char* name, bool hasInit) override { record("declVar", {arg(name), arg(hasInit)}); }
    void declInitialieserList(uint32_t count) override { record("declInitialieserList", {arg(count)}); }
    void declFieldInit(const char* name) override { record("declFieldInit", {arg(name)}); }
    void declProgress(bool hasGuard) override { record("declProgress", {arg(hasGuard)}); }
    void declParameter(const char* name, bool reference) override { record("declParameter", {arg(name), arg(reference)}); }
    void declFuncBegin(const char* name) override { record("declFuncBegin", {arg(name)}); }
    void declFuncEnd() override { record("declFuncEnd", {}); }
    void procBegin(const char* name) override { record("procBegin", {arg(name)}); }
    void procEnd() override { record("procEnd", {}); }
    void procState(const char* name, bool hasInvariant) override { record("procState", {arg(name), arg(hasInvariant)}); }
    void procStateCommit(const char* name) override { record("procStateCommit", {arg(name)}); }
    void procStateUrgent(const char* name) override { record("procStateUrgent", {arg(name)}); }
    void procStateInit(const char* name) override { record("procStateInit", {arg(name)}); }
    void procEdgeBegin(const char* from, const char* to, bool control) override { record("procEdgeBegin", {arg(from), arg(to), arg(control)}); }
    void procEdgeEnd(const char* from, const char* to) override { record("procEdgeEnd", {arg(from), arg(to)}); }
    void procSelect(const char* name) override { record("procSelect", {arg(name)}); }
    void procGuard() override { record("procGuard", {}); }
    // The direction is recorded as its plain number and is not turned into "!" or "?".
    void procSync(int direction) override { record("procSync", {arg(direction)}); }
    void procUpdate() override { record("procUpdate", {}); }
    void blockBegin() override { record("blockBegin", {}); }
    void blockEnd() override { record("blockEnd", {}); }
    void emptyStatement() override { record("emptyStatement", {}); }
    void forBegin() override { record("forBegin", {}); }
    void forEnd() override { record("forEnd", {}); }
    void iterationBegin(const char* name) override { record("iterationBegin", {arg(name)}); }
    void iterationEnd(const char* name) override { record("iterationEnd", {arg(name)}); }
    void whileBegin() override { record("whileBegin", {}); }
    void whileEnd() override { record("whileEnd", {}); }
    void doWhileBegin() override { record("doWhileBegin", {}); }
    void doWhileEnd() override { record("doWhileEnd", {}); }
    void ifBegin() override { record("ifBegin", {}); }
    void ifElse() override { record("ifElse", {}); }
    void ifEnd(bool hasElse) override { record("ifEnd", {arg(hasElse)}); }
    void breakStatement() override { record("breakStatement", {}); }
    void continueStatement() override { record("continueStatement", {}); }
    void switchStatement() override { record("switchStatement", {}); }
    void switchEnd() override { record("switchEnd", {}); }
    void caseBegin() override { record("caseBegin", {}); }
    void caseEnd() override { record("caseEnd", {}); }
    void defaultBegin() override { record("defaultBegin", {}); }
    void defaultEnd() override { record("defaultEnd", {}); }
    void exprStatement() override { record("exprStatement", {}); }
    void returnStatement(bool hasValue) override { record("returnStatement", {arg(hasValue)}); }
    void exprFalse() override { record("exprFalse", {}); }
    void exprTrue() override { record("exprTrue", {}); }
    void exprId(const char* name) override { record("exprId", {arg(name)}); }
    void exprNumber(int value) override { record("exprNumber", {arg(value)}); }
    void exprCallBegin() override { record("exprCallBegin", {}); }
    void exprCallEnd(uint32_t arguments) override { record("exprCallEnd", {arg(arguments)}); }
    void exprArray() override { record("exprArray", {}); }
    void exprPostIncrement() override { record("exprPostIncrement", {}); }
    void exprPreIncrement() override { record("exprPreIncrement", {}); }
    void exprPostDecrement() override { record("exprPostDecrement", {}); }
    void exprPreDecrement() override { record("exprPreDecrement", {}); }
    // The operator is recorded by its name through kindName, as in exprAssignment(ASSIGN_PLUS), so
    // expected traces do not depend on the numbers of the enum.
    void exprAssignment(VOSK::Constants::kind_t op) override { record("exprAssignment", {arg(op)}); }
    void exprUnary(VOSK::Constants::kind_t op) override { record("exprUnary", {arg(op)}); }
    void exprBinary(VOSK::Constants::kind_t op) override { record("exprBinary", {arg(op)}); }
    void exprInlineIf() override { record("exprInlineIf", {}); }
    void exprComma() override { record("exprComma", {}); }
    void exprDot(const char* name) override { record("exprDot", {arg(name)}); }
    void exprDeadlock() override { record("exprDeadlock", {}); }
    void exprForAllBegin(const char* name) override { record("exprForAllBegin", {arg(name)}); }
    void exprForAllEnd(const char* name) override { record("exprForAllEnd", {arg(name)}); }
    void exprExistsBegin(const char* name) override { record("exprExistsBegin", {arg(name)}); }
    void exprExistsEnd(const char* name) override { record("exprExistsEnd", {arg(name)}); }
    void instantiationBegin(const char* name, uint32_t parameters, const char* templateName) override { record("instantiationBegin", {arg(name), arg(parameters), arg(templateName)}); }
    void instantiationEnd(const char* name, uint32_t parameters, const char* templateName, uint32_t arguments) override { record("instantiationEnd", {arg(name), arg(parameters), arg(templateName), arg(arguments)}); }
    void process(const char* name) override { record("process", {arg(name)}); }
    void done() override { record("done", {}); }
    void property() override { record("property", {}); }
    void beforeUpdate() override { record("beforeUpdate", {}); }
    void afterUpdate() override { record("afterUpdate", {}); }
    void beginChanPriority() override { record("beginChanPriority", {}); }
    // The separator is written in single quotes, so a comma gives addChanPriority(',') and stays
    // distinct from the commas between arguments.
    void addChanPriority(char separator) override { record("addChanPriority", {arg(separator)}); }
    void defaultChanPriority() override { record("defaultChanPriority", {}); }
    void incProcPriority() override { record("incProcPriority", {}); }
    void procPriority(const char* name) override { record("procPriority", {arg(name)}); }

    // Public and static, so a test can build an expected text from a kind without having a
    // builder.
    static std::string kindName(VOSK::Constants::kind_t kind)
    {
        namespace K = VOSK::Constants;
        switch (kind) {
        case K::PLUS: return "PLUS";
        case K::MINUS: return "MINUS";
        case K::MULT: return "MULT";
        case K::DIV: return "DIV";
        case K::MOD: return "MOD";
        case K::BIT_AND: return "BIT_AND";
        case K::BIT_OR: return "BIT_OR";
        case K::BIT_XOR: return "BIT_XOR";
        case K::LEFT_SHIFT: return "LEFT_SHIFT";
        case K::RIGHT_SHIFT: return "RIGHT_SHIFT";
        case K::AND: return "AND";
        case K::OR: return "OR";
        case K::MIN: return "MIN";
        case K::MAX: return "MAX";
        case K::RATE: return "RATE";
        case K::LT: return "LT";
        case K::LE: return "LE";
        case K::EQ: return "EQ";
        case K::NEQ: return "NEQ";
        case K::GE: return "GE";
        case K::GT: return "GT";
        case K::NOT: return "NOT";
        case K::ASSIGN: return "ASSIGN";
        case K::ASSIGN_PLUS: return "ASSIGN_PLUS";
        case K::ASSIGN_MINUS: return "ASSIGN_MINUS";
        case K::ASSIGN_DIV: return "ASSIGN_DIV";
        case K::ASSIGN_MOD: return "ASSIGN_MOD";
        case K::ASSIGN_MULT: return "ASSIGN_MULT";
        case K::ASSIGN_AND: return "ASSIGN_AND";
        case K::ASSIGN_OR: return "ASSIGN_OR";
        case K::ASSIGN_XOR: return "ASSIGN_XOR";
        case K::ASSIGN_LEFT_SHIFT: return "ASSIGN_LEFT_SHIFT";
        case K::ASSIGN_RIGHT_SHIFT: return "ASSIGN_RIGHT_SHIFT";
        case K::EF: return "EF";
        case K::EG: return "EG";
        case K::AF: return "AF";
        case K::AG: return "AG";
        case K::LEADSTO: return "LEADSTO";
        case K::UNTIL: return "UNTIL";
        case K::WEAK_UNTIL: return "WEAK_UNTIL";
        case K::CONTROL: return "CONTROL";
        // A kind without a case, such as UNARY_MINUS, is recorded by its number. Adding a case for
        // one changes the recorded text, so expected traces that hold the number must change with
        // it.
        default: return std::to_string(static_cast<int>(kind));
        }
    }

private:
    // Overload resolution picks the format from the declared type of the callback's parameter. A
    // callback with a new parameter type needs an overload here, or it may be converted to one of
    // these or be ambiguous.
    static std::string arg(int value) { return std::to_string(value); }
    static std::string arg(uint32_t value) { return std::to_string(value); }
    // Without this overload a bool would be promoted to int and show as 0 or 1.
    static std::string arg(bool value) { return value ? "true" : "false"; }
    static std::string arg(char value) { return std::string("'") + value + "'"; }
    // The pointer must not be null, because it is appended to a std::string. Quotes inside a name
    // are not escaped.
    static std::string arg(const char* value) { return std::string("\"") + value + "\""; }
    static std::string arg(VOSK::Constants::kind_t kind) { return kindName(kind); }

    // Builds "name(first, second)", stores it with the current span, and then raises if the test
    // asked for that. For example, the name "procSync" with the argument text "1" is stored as
    // procSync(1).
    void record(const char* name, std::initializer_list<std::string> arguments)
    {
        std::string text = name;
        text += "(";
        bool first = true;
        for (const std::string& a : arguments) {
            // The flag keeps the comma away from the first argument. Testing for empty text, as
            // trace does, would not work here because the name and bracket are already in it.
            text += first ? "" : ", ";
            text += a;
            first = false;
        }
        text += ")";
        // Stored before the failure check, so a call that raises is still the last entry of the
        // trace and has its span.
        calls.push_back(text);
        spans.push_back(position);
        // A std::string compared with a C string, so this tests the content and not the address.
        if (failingCall == name) {
            // Raised after both vectors have grown, so they keep the same length even on this
            // path.
            throw VOSK::TypeException(failureMessage);
        }
    }
};

#endif
