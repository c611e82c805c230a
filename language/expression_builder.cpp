/*
 * Builds expression trees and types bottom-up from callbacks that arrive operands first: leaves
 * and types are pushed, and each operator pops what it needs and pushes one result. Every stacked
 * expression carries the height of its tree, so nesting is bounded before a node goes onto the
 * stack. Names are looked up in the innermost of a stack of frames, and quantifiers add a frame
 * for the span of their body. Callbacks that find too few operands pad the stack at the bottom,
 * and those that report an error still leave one value for the callback that follows.
 */
#include "language/expression_builder.h"

#include <algorithm>
#include <cassert>

#include <boost/format.hpp>

#include "language/system.h"

namespace VOSK
{
    using namespace Constants;

    namespace
    {
        // Bounds of a plain int: the lower one is -32767, not -32768.
        constexpr int32_t intMin = -32767;
        constexpr int32_t intMax = 32767;

        // Height given to the placeholder of a refused tree: above the
        // bound, so that whatever is built on it is refused silently.
        constexpr uint32_t refusedHeight = ExpressionBuilder::maxExpressionDepth + 1;

        // Whether the type has more than `limit` levels (a node without
        // sub-types is one level). Every type a name stands for passed this
        // test when it was used, so the walk stays shallow.
        bool deeperThan(const type_t& type, uint32_t limit)
        {
            // The limit is tested before anything else, so even an unknown sub-type counts as a
            // level. With limit 1, a type without sub-types passes, while a type with one sub-type
            // recurses with limit 0 and is too deep.
            if (limit == 0) {
                return true;
            }
            if (type.isUnknown()) {
                return false;
            }
            for (uint32_t i = 0; i < type.size(); ++i) {
                if (deeperThan(type[i], limit - 1)) {
                    return true;
                }
            }
            return false;
        }

        // Whether a symbol's data is a variable record: functions,
        // locations, templates, instances and processes carry records of
        // other kinds, parameters, typedefs and bound names carry none.
        bool isVariable(const symbol_t& symbol)
        {
            // addDependencies casts the data to variable_t on the strength of this answer, so a
            // type whose symbols carry another kind of record has to be excluded here.
            if (symbol.getData() == nullptr) {
                return false;
            }
            type_t type = symbol.getType();
            return !(type.is(FUNCTION) || type.is(LOCATION) || type.is(INSTANCE) || type.is(PROCESS)
                     || type.is(PROCESS_SET));
        }
    }

    // ExpressionStack

    void ExpressionBuilder::ExpressionStack::push(const expression_t& expression, uint32_t height)
    {
        // The two vectors run in step: entry i of heights belongs to entry i of expressions, and
        // every change must touch both.
        expressions.push_back(expression);
        heights.push_back(height);
    }

    void ExpressionBuilder::ExpressionStack::pop(uint32_t n)
    {
        assert(n <= expressions.size());
        // Where assert is compiled out, this clamp keeps the unsigned subtractions below from
        // wrapping around.
        n = std::min<size_t>(n, expressions.size());
        expressions.resize(expressions.size() - n);
        heights.resize(heights.size() - n);
    }

    uint32_t ExpressionBuilder::ExpressionStack::maxHeight(uint32_t n) const
    {
        // The result is 0 when n is 0, when the stack is empty, or when the slots seen are all
        // padding. The loop also stops at the bottom of the stack, so n may exceed its size.
        uint32_t height = 0;
        for (uint32_t i = 0; i < n && i < heights.size(); ++i) {
            height = std::max(height, heightFromTop(i));
        }
        return height;
    }

    void ExpressionBuilder::ExpressionStack::require(uint32_t n)
    {
        if (expressions.size() >= n) {
            return;
        }
        // Padding goes below the operands that are present, which keep their places at the top.
        // With only x stacked, require(2) gives an empty handle and then x, so x is the right
        // operand and the left one is absent.
        size_t missing = n - expressions.size();
        expressions.insert(expressions.begin(), missing, expression_t());
        heights.insert(heights.begin(), missing, 0);
    }

    // Construction, scopes and helpers

    ExpressionBuilder::ExpressionBuilder(TimedAutomataSystem* system)
        : system(system), currentTemplate(nullptr), scalarCount(0)
    {
        // The global frame is the base of the stack, and truncateFrames keeps at least this one.
        frames.push_back(system->getGlobals().frame);
    }

    ExpressionBuilder::~ExpressionBuilder()
    {
        // The frame stack goes first, then the type and expression stacks.
        frames.clear();
        typeStack.clear();
    }

    void ExpressionBuilder::pushFrame(frame_t frame)
    {
        frames.push_back(frame);
    }

    void ExpressionBuilder::popFrame()
    {
        assert(!frames.empty());
        if (!frames.empty()) {
            frames.pop_back();
        }
        // The entries are indexes into frames, so one that is not below the new size belongs to a
        // frame that is gone. With three frames and an entry of 2, popping one leaves two frames
        // and the entry is dropped.
        while (!quantifiers.empty() && quantifiers.back() >= frames.size()) {
            quantifiers.pop_back();
        }
    }

    void ExpressionBuilder::truncateFrames(size_t depth)
    {
        // A depth of 0 is raised to 1, and a depth at or above the current size removes no frame.
        depth = std::max<size_t>(depth, 1);
        while (frames.size() > depth) {
            frames.pop_back();
        }
        while (!quantifiers.empty() && quantifiers.back() >= frames.size()) {
            quantifiers.pop_back();
        }
    }

    bool ExpressionBuilder::resolve(const std::string& name, symbol_t& out) const
    {
        // Only the top frame is asked, so a pushed frame must itself give access to the enclosing
        // scopes. With no frame left, no name resolves.
        return !frames.empty() && frames.back().resolve(name, out);
    }

    type_t ExpressionBuilder::applyPrefix(int prefix, type_t type) const
    {
        // Only the listed values have an effect. 6 is 2 and 4 together, with URGENT applied first
        // and BROADCAST on its result; other combinations, such as 3, return the type unchanged.
        switch (prefix) {
        case 1:
            return type.createPrefix(CONSTANT, position);
        case 2:
            return type.createPrefix(URGENT, position);
        case 4:
            return type.createPrefix(BROADCAST, position);
        case 6:
            return type.createPrefix(URGENT, position).createPrefix(BROADCAST, position);
        case 8:
            return type.createPrefix(META, position);
        default:
            return type;
        }
    }

    bool ExpressionBuilder::allowProcessReferences()
    {
        return false;
    }

    // Decides whether `levels` more levels fit above operands of the given height. On false it has
    // already pushed a placeholder as the result, so the caller must have popped its operands and
    // must not push anything itself.
    bool ExpressionBuilder::admit(uint32_t operandHeight, uint32_t levels)
    {
        // An operand above the bound comes from a tree that was already refused and reported, so
        // no second error is added.
        if (operandHeight > maxExpressionDepth) {
            exprs.push(expression_t::createConstant(0, position), refusedHeight);
            return false;
        }
        // Operands exactly at the bound with one more level give the bound plus one: this is the
        // place where the single error for the tree is reported.
        if (operandHeight + levels > maxExpressionDepth) {
            handleError("$Expression_nested_too_deeply");
            exprs.push(expression_t::createConstant(0, position), refusedHeight);
            return false;
        }
        return true;
    }

    void ExpressionBuilder::pushNode(const expression_t& node, uint32_t operandHeight)
    {
        // A node is one level higher than its tallest operand. Operands that are all padding have
        // height 0, so the node gets height 1, like a leaf.
        if (admit(operandHeight, 1)) {
            exprs.push(node, operandHeight + 1);
        }
    }

    void ExpressionBuilder::requireTypes(uint32_t n)
    {
        // Unknown types are inserted at the bottom, as ExpressionStack::require does with empty
        // handles, so the types already present stay on top.
        if (typeStack.size() < n) {
            typeStack.insert(typeStack.begin(), n - typeStack.size(), type_t());
        }
    }

    type_t ExpressionBuilder::popType()
    {
        requireTypes(1);
        type_t type = typeStack.back();
        typeStack.pop_back();
        return type;
    }

    type_t ExpressionBuilder::typeOf(const expression_t& expression)
    {
        // getType throws on an empty handle, and padded operands are empty, so operand types are
        // read through this helper.
        return expression.empty() ? type_t() : expression.getType();
    }

    void ExpressionBuilder::addDependencies(std::set<symbol_t>& symbols, const expression_t& expression)
    {
        // Follows reads transitively with a work list. If the expression reads a, a's expr reads b
        // and b's expr reads c, then a, b and c are all added.
        std::set<symbol_t> work;
        expression.collectReads(work);
        while (!work.empty()) {
            symbol_t symbol = *work.begin();
            work.erase(work.begin());
            // A symbol already in the set is not expanded again. This ends the loop on circular
            // references, and it means that symbols the caller passes in are taken as already
            // followed.
            if (!symbols.insert(symbol).second) {
                continue;
            }
            if (isVariable(symbol)) {
                static_cast<variable_t*>(symbol.getData())->expr.collectReads(work);
            }
        }
    }

    // Positions and diagnostics

    void ExpressionBuilder::addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
    {
        // `position` here is the parameter, which hides the member of the same name that the other
        // methods use.
        system->addPosition(position, offset, line, path);
    }

    void ExpressionBuilder::handleError(const std::string& message)
    {
        // The message is attached to the builder's current position, so that has to be set before
        // a callback that may report.
        system->addError(position.start, position.end, message);
    }

    void ExpressionBuilder::handleWarning(const std::string& message)
    {
        system->addWarning(position.start, position.end, message);
    }

    // Name tests

    bool ExpressionBuilder::isType(const char* name)
    {
        symbol_t symbol;
        // resolve fills in the symbol, so it has to run first. An unknown name simply gives false
        // here, whereas typeName throws for it.
        return resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF;
    }

    bool ExpressionBuilder::isLocation(const char* name)
    {
        symbol_t symbol;
        return resolve(name, symbol) && symbol.getType().is(LOCATION);
    }

    // Types

    void ExpressionBuilder::typeDuplicate()
    {
        // Padding first makes back() valid on an empty stack. push_back may take a reference into
        // its own vector, even when it has to reallocate.
        requireTypes(1);
        typeStack.push_back(typeStack.back());
    }

    void ExpressionBuilder::typePop()
    {
        popType();
    }

    void ExpressionBuilder::typeBool(int prefix)
    {
        typeStack.push_back(applyPrefix(prefix, type_t::createPrimitive(BOOL, position)));
    }

    void ExpressionBuilder::typeInt(int prefix)
    {
        // A constant int stays without a range. With any other prefix, int becomes a range from
        // intMin to intMax.
        if (prefix == 1) {
            typeStack.push_back(applyPrefix(1, type_t::createPrimitive(INT, position)));
            return;
        }
        type_t range = type_t::createRange(type_t::createPrimitive(INT, position),
                                           expression_t::createConstant(intMin, position),
                                           expression_t::createConstant(intMax, position), position);
        typeStack.push_back(applyPrefix(prefix, range));
    }

    void ExpressionBuilder::typeBoundedInt(int prefix)
    {
        expression_t bounds[2];  // lower, upper
        // The lower bound must be pushed before the upper one. If only one is there it is taken as
        // the upper bound, and the lower one is an empty handle.
        take(2, bounds);
        type_t range = type_t::createRange(type_t::createPrimitive(INT, position), bounds[0], bounds[1], position);
        typeStack.push_back(applyPrefix(prefix, range));
    }

    void ExpressionBuilder::typeChannel(int prefix)
    {
        typeStack.push_back(applyPrefix(prefix, type_t::createPrimitive(CHANNEL, position)));
    }

    void ExpressionBuilder::typeClock()
    {
        typeStack.push_back(type_t::createPrimitive(CLOCK, position));
    }

    void ExpressionBuilder::typeVoid()
    {
        typeStack.push_back(type_t::createPrimitive(VOID_TYPE, position));
    }

    void ExpressionBuilder::typeScalar(int prefix)
    {
        exprs.require(1);
        // Through the virtual callbacks, so that the size becomes size - 1.
        exprNumber(1);
        // For a size of 4 the stack holds 4, then 4 and 1, then 4 - 1. The range built below runs
        // from 0 to 4 - 1, which is four values.
        exprBinary(MINUS);
        expression_t upper = exprs.back();
        expression_t lower = expression_t::createConstant(0, position);
        exprs.pop(1);

        type_t type = type_t::createRange(type_t::createPrimitive(SCALAR, position), lower, upper, position);
        type = applyPrefix(prefix, type);
        // The running number gives each scalar set its own label, #scalarset0, #scalarset1 and so
        // on, so two sets of equal size can be told apart.
        type = type_t::createLabel(type, "#scalarset" + std::to_string(scalarCount++), position);
        if (currentTemplate != nullptr) {
            // The template's name followed by "::" is the label that exprDot later renames to the
            // process's own, so both places must spell it the same way.
            type = type_t::createLabel(type, currentTemplate->uid.getName() + "::", position);
            // Everything the set's size depends on, directly or through other variables, goes into
            // the template's restricted set.
            addDependencies(currentTemplate->restricted, upper);
        }
        typeStack.push_back(type);
    }

    void ExpressionBuilder::typeName(int prefix, const char* name)
    {
        symbol_t symbol;
        if (!resolve(name, symbol) || symbol.getType().getKind() != TYPEDEF) {
            // A placeholder is pushed before the throw, so whoever catches the exception finds the
            // one type that this callback owes the stack.
            typeStack.push_back(type_t::createPrimitive(VOID_TYPE));
            throw TypeException("$Identifier_is_undeclared_or_not_a_type_name");
        }
        // Slot 0 of a typedef is the type it names. Its depth is tested before the label adds
        // another level, which keeps chains of typedefs from growing without bound.
        if (deeperThan(symbol.getType()[0], maxTypeDepth)) {
            typeStack.push_back(type_t::createPrimitive(VOID_TYPE));
            throw TypeException("$Type_nested_too_deeply");
        }
        type_t type = type_t::createLabel(symbol.getType()[0], symbol.getName(), position);
        typeStack.push_back(applyPrefix(prefix, type));
    }

    // Constants and names

    void ExpressionBuilder::pushConstant(int32_t value, type_t type)
    {
        expression_t constant = expression_t::createConstant(value, position);
        // An unknown type means no override: the constant keeps the INT that createConstant gave
        // it, as exprNumber relies on.
        if (!type.isUnknown()) {
            constant.setType(type);
        }
        exprs.push(constant, 1);
    }

    void ExpressionBuilder::exprFalse()
    {
        pushConstant(0, type_t::createPrimitive(BOOL));
    }

    void ExpressionBuilder::exprTrue()
    {
        pushConstant(1, type_t::createPrimitive(BOOL));
    }

    void ExpressionBuilder::exprNumber(int value)
    {
        pushConstant(value, type_t());
    }

    void ExpressionBuilder::exprId(const char* name)
    {
        symbol_t symbol;
        if (!resolve(name, symbol)) {
            // The false constant stands in for the name, so the expression stack is balanced when
            // the exception leaves.
            exprFalse();
            throw TypeException(boost::format("$Unknown_identifier: %1%") % name);
        }
        exprs.push(expression_t::createIdentifier(symbol, position), 1);
    }

    void ExpressionBuilder::exprDeadlock()
    {
        exprs.push(expression_t::createDeadlock(position), 1);
    }

    // Calls

    void ExpressionBuilder::exprCallBegin()
    {
    }

    void ExpressionBuilder::exprCallEnd(uint32_t n)
    {
        // The callee lies below its n arguments. For f(a, b), n is 2 and items holds f, a, b in
        // that order.
        exprs.require(n + 1);
        std::vector<expression_t> items(exprs.end() - (n + 1), exprs.end());
        uint32_t height = exprs.maxHeight(n + 1);
        exprs.pop(n + 1);

        expression_t callee = items[0];
        type_t calleeType = typeOf(callee);
        instance_t* process = nullptr;
        // Indexing a set of processes uses call syntax, so it arrives here as well. It needs the
        // instance record behind the callee's symbol to build the array type.
        if (calleeType.getKind() == PROCESS_SET && !callee.getSymbol().empty()) {
            process = static_cast<instance_t*>(callee.getSymbol().getData());
        }

        if (process != nullptr && process->templ != nullptr) {
            // A wrong count is reported but does not stop the build, so the result still has the
            // shape the input asked for.
            if (calleeType.size() != n) {
                handleError("$Wrong_number_of_arguments");
            }
            // One array level per free parameter: a set with more free
            // parameters than a type may nest is refused before its chain
            // is built.
            if (process->unbound > static_cast<int32_t>(maxTypeDepth)) {
                handleError("$Type_nested_too_deeply");
                // Height 1 makes this an ordinary leaf, unlike the placeholder from admit, so
                // nesting errors in what is built on it are still reported.
                exprs.push(expression_t::createConstant(0, position), 1);
                return;
            }
            // The set's type: an array over the free parameters, the first
            // parameter the outermost dimension, of the template's process.
            type_t type = type_t::createProcess(process->templ->frame, position);
            // The free parameters are the first `unbound` entries. With two of them, a and b, the
            // process is wrapped over b's type first and then over a's, so the first index selects
            // a. With none, the type stays the plain process.
            for (int32_t i = process->unbound - 1; i >= 0; --i) {
                type = type_t::createArray(type, process->parameters[i].getType(), position);
            }
            // The type is written into the counted node itself, so other handles to that node see
            // it too. With no arguments, this node is the result.
            callee.setType(type);

            // Each argument selects one dimension, one level each: a long
            // argument list is refused before the chain is built.
            // Arguments beyond the dimensions (already reported) get an
            // unknown type.
            height = std::max<uint32_t>(1, height);
            // Two arguments on operands of height 1 need two more levels and give height 3. When
            // admit refuses, it has already pushed the result.
            if (!admit(height, n)) {
                return;
            }
            // The chain leans to the left: a set s with arguments a and b becomes s[a] and then
            // that indexed by b.
            expression_t access = callee;
            for (uint32_t i = 1; i <= n; ++i) {
                type = type.is(ARRAY) ? type.getArrayElement() : type_t();
                access = expression_t::createBinary(ARRAY, access, items[i], position, type);
            }
            exprs.push(access, height + n);
            return;
        }

        if (calleeType.getKind() == FUNCTION) {
            // A function type holds its result type in slot 0 and then one slot per parameter,
            // hence n + 1 for n arguments.
            if (calleeType.size() != n + 1) {
                handleError("$Wrong_number_of_arguments");
            }
            pushNode(expression_t::createNary(FUNCTION_CALL, items, position, calleeType[0]), height);
            return;
        }

        // A process set whose symbol has no record, or whose record has no template, also ends up
        // here.
        handleError("$Function_expected");
        exprs.push(expression_t::createConstant(0, position), 1);
    }

    // Operators

    uint32_t ExpressionBuilder::take(uint32_t n, expression_t* operands)
    {
        exprs.require(n);
        for (uint32_t i = 0; i < n; ++i) {
            // Operands come out in the order they were pushed. For n = 2, operands[0] is
            // fromTop(1), the left one, and operands[1] is fromTop(0), the right one. The array
            // must have room for n handles.
            operands[i] = exprs.fromTop(n - 1 - i);
        }
        uint32_t height = exprs.maxHeight(n);
        exprs.pop(n);
        return height;
    }

    void ExpressionBuilder::exprArray()
    {
        expression_t e[2];  // array, index
        uint32_t height = take(2, e);
        type_t arrayType = typeOf(e[0]);
        // Indexing something that is not an array reports nothing here; the node is built with an
        // unknown type.
        type_t element = arrayType.is(ARRAY) ? arrayType.getArrayElement() : type_t();
        pushNode(expression_t::createBinary(ARRAY, e[0], e[1], position, element), height);
    }

    void ExpressionBuilder::unaryNode(kind_t kind, bool typed)
    {
        expression_t operand;
        uint32_t height = take(1, &operand);
        pushNode(expression_t::createUnary(kind, operand, position, typed ? typeOf(operand) : type_t()), height);
    }

    // The pre-forms keep the operand's type, the post-forms get theirs from
    // the type checker.
    void ExpressionBuilder::exprPostIncrement()
    {
        unaryNode(POST_INCREMENT, false);
    }

    void ExpressionBuilder::exprPreIncrement()
    {
        unaryNode(PRE_INCREMENT, true);
    }

    void ExpressionBuilder::exprPostDecrement()
    {
        unaryNode(POST_DECREMENT, false);
    }

    void ExpressionBuilder::exprPreDecrement()
    {
        unaryNode(PRE_DECREMENT, true);
    }

    void ExpressionBuilder::exprUnary(kind_t op)
    {
        // Unary plus adds no node: the operand already on the stack is the result, or an empty
        // handle if there was none.
        if (op == PLUS) {
            exprs.require(1);
            return;
        }
        // MINUS is the kind of the two-operand subtraction, so the one-operand form needs a kind
        // of its own. Other operators pass through unchanged.
        unaryNode(op == MINUS ? UNARY_MINUS : op, false);
    }

    void ExpressionBuilder::exprAssignment(kind_t op)
    {
        expression_t e[2];  // target, value
        uint32_t height = take(2, e);
        // An assignment has the type of its target, not that of the assigned value.
        pushNode(expression_t::createBinary(op, e[0], e[1], position, typeOf(e[0])), height);
    }

    void ExpressionBuilder::exprBinary(kind_t op)
    {
        expression_t e[2];
        uint32_t height = take(2, e);
        // No type is passed, so the node's type stays unknown at this point.
        pushNode(expression_t::createBinary(op, e[0], e[1], position), height);
    }

    void ExpressionBuilder::exprInlineIf()
    {
        expression_t e[3];  // condition, then, else
        uint32_t height = take(3, e);
        // The type comes from the then branch alone; the else branch is not compared with it.
        pushNode(expression_t::createTernary(INLINE_IF, e[0], e[1], e[2], position, typeOf(e[1])), height);
    }

    void ExpressionBuilder::exprComma()
    {
        expression_t e[2];
        uint32_t height = take(2, e);
        // The value of a comma expression is its right side, so the type is taken from there.
        pushNode(expression_t::createBinary(COMMA, e[0], e[1], position, typeOf(e[1])), height);
    }

    void ExpressionBuilder::exprDot(const char* name)
    {
        exprs.require(1);
        // The operand is read but not popped yet. On each error path below it stays on the stack
        // and serves as the result, so later callbacks still find a value.
        expression_t expression = exprs.back();
        uint32_t height = exprs.maxHeight(1);
        type_t type = typeOf(expression);

        if (type.is(RECORD)) {
            int32_t index = type.findIndexOf(name);
            if (index == -1) {
                handleError("%s $has_no_member_named %s", expression.toString(true).c_str(), name);
                return;
            }
            exprs.pop(1);
            pushNode(expression_t::createDot(expression, index, position, type.getRecordField(index)), height);
            return;
        }

        if (type.is(PROCESS)) {
            int32_t index = type.findIndexOf(name);
            if (index == -1) {
                handleError("%s $has_no_member_named %s", expression.toString(true).c_str(), name);
                return;
            }
            type_t field = type.getRecordField(index);
            // Naming a location of a process asks whether the process is there, so the field is
            // typed as a boolean.
            if (field.is(LOCATION)) {
                field = type_t::createPrimitive(BOOL);
            } else {
                // A member of a process: scalar sets declared in its
                // template become sets of its own, and bounds that name
                // template parameters take the process's arguments.
                symbol_t symbol = expression.getSymbol();
                // The cast relies on the data of a process symbol being an instance record.
                // Without a symbol or a record, the field keeps the type declared in the template.
                instance_t* process = symbol.empty() ? nullptr : static_cast<instance_t*>(symbol.getData());
                if (process != nullptr && process->templ != nullptr) {
                    // For a process P of template T, a scalar set labelled "T::" becomes "P::", so
                    // the sets of two processes of T do not mix.
                    field = field.rename(process->templ->uid.getName() + "::", symbol.getName() + "::");
                    // If parameter N is bound to 5, a field ranging from 0 to N becomes one from 0
                    // to 5.
                    for (const auto& binding : process->mapping) {
                        field = field.subst(binding.first, binding.second);
                    }
                }
            }
            exprs.pop(1);
            pushNode(expression_t::createDot(expression, index, position, field), height);
            return;
        }

        handleError("%s $is_not_a_structure", expression.toString(true).c_str());
    }

    // Quantifiers

    void ExpressionBuilder::quantifierBegin(const char* name)
    {
        type_t type = popType();
        // The bound name is made constant, and the test avoids a second CONSTANT prefix on a type
        // that has one.
        if (!type.is(CONSTANT)) {
            type = type.createPrefix(CONSTANT);
        }
        frames.push_back(frame_t::createFrame(frames.back()));
        // The index of the new frame is recorded for quantifierEnd, which finds the bound symbol
        // and the depth to return to through it.
        quantifiers.push_back(frames.size() - 1);
        frames.back().addSymbol(name, type, nullptr);
        // The error comes after the scope is open, so the body can still resolve the name and the
        // matching end still finds its frame.
        if (!type.is(INT) && !type.is(SCALAR)) {
            handleError("$Quantifier_must_range_over_integer_or_scalar_set");
        }
    }

    void ExpressionBuilder::quantifierEnd(kind_t kind)
    {
        exprs.require(1);
        if (quantifiers.empty()) {
            // Its scope went with an enclosing construct that a syntax
            // error cut short: leave the body as it is.
            return;
        }
        // The index doubles as the depth to restore. With scope 1, truncateFrames keeps only frame
        // 0 and also drops this quantifier's entry, since 1 is no longer below the frame count.
        size_t scope = quantifiers.back();
        symbol_t bound = frames[scope][0];
        expression_t body = exprs.back();
        // The bound identifier is an operand too and has height 1, which matters when the body is
        // padding with height 0.
        uint32_t height = std::max<uint32_t>(1, exprs.maxHeight(1));
        exprs.pop(1);
        pushNode(expression_t::createBinary(kind, expression_t::createIdentifier(bound, position), body, position),
                 height);
        // Scopes left open inside the body by a syntax error go with it.
        truncateFrames(scope);
    }

    void ExpressionBuilder::exprForAllBegin(const char* name)
    {
        quantifierBegin(name);
    }

    // The name is ignored, because the recorded frame already holds the bound symbol.
    void ExpressionBuilder::exprForAllEnd(const char*)
    {
        quantifierEnd(FORALL);
    }

    // The range type must be on the type stack before this call, and the body must be built
    // between it and exprExistsEnd for the name to resolve.
    void ExpressionBuilder::exprExistsBegin(const char* name)
    {
        quantifierBegin(name);
    }

    void ExpressionBuilder::exprExistsEnd(const char*)
    {
        quantifierEnd(EXISTS);
    }
}
