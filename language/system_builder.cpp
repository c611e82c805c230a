/*
 * Turns a stream of parser callbacks into a model by popping expressions, types and names off
 * stacks that earlier callbacks filled. Begin callbacks note the frame-stack depth and push a
 * scope, and end callbacks unwind to that depth and hand the finished piece to its owner.
 * Statements collect at the end of the innermost open block, from where loops and conditionals
 * take their bodies back. Since an end callback may never arrive, declarations and new constructs
 * first unwind to the depth they belong at. Operands are popped even when a construct is refused,
 * which keeps the stacks in step with the parser.
 */
#include "language/system_builder.h"

#include <algorithm>

#include <boost/format.hpp>

#include "language/statement.h"
#include "language/system.h"

namespace VOSK
{
    using namespace Constants;

    namespace
    {
        std::string duplicateDefinition(const std::string& name)
        {
            return (boost::format("$Duplicate_definition_of %1%") % name).str();
        }

        // Loop variables and select variables pass through here, so both end up const. A type that
        // is const already is returned as it is, which avoids a second prefix.
        type_t makeConst(type_t type)
        {
            return type.is(CONSTANT) ? type : type.createPrefix(CONSTANT);
        }
    }

    SystemBuilder::SystemBuilder(TimedAutomataSystem* system)
        : ExpressionBuilder(system),
          priorityLevel(0),
          parameters(frame_t::createFrame()),
          currentFunction(nullptr),
          currentEdge(nullptr),
          functionBase(0),
          refusedScope(frame_t::createFrame()),
          edgeOpen(false),
          edgeBase(0),
          instantiationOpen(false),
          instantiationBase(0)
    {
    }

    SystemBuilder::~SystemBuilder()
    {
        // A function that never ended still owns its body; the blocks left
        // open inside it belong to nobody yet.
        closeFunction(false);
    }

    // Shared rules

    declarations_t* SystemBuilder::getCurrentDeclarations()
    {
        // An open template takes the declarations even while one of its functions is open. Local
        // variables do not come this way, because declVar handles them before asking.
        if (currentTemplate != nullptr) {
            return currentTemplate;
        }
        return &system->getGlobals();
    }

    void SystemBuilder::setCurrentTemplate()
    {
        // Derived from the stack rather than saved and restored, so ending a nested template makes
        // the outer one current again. Call it after each change to openTemplates.
        currentTemplate = openTemplates.empty() ? nullptr : openTemplates.back().templ;
    }

    // Gives the number of scopes to keep so that the innermost declaration scope is on top. With
    // only the globals at index 0 the result is 1; a template whose scope sits at index 1 has base
    // 1 and gives 2.
    size_t SystemBuilder::declarationDepth() const
    {
        return openTemplates.empty() ? 1 : openTemplates.back().base + 1;
    }

    size_t SystemBuilder::statementDepth() const
    {
        if (blockBases.empty()) {
            return declarationDepth();
        }
        size_t innermost = blockBases.back();
        // Either a block or a loop can be innermost. With a block at index 2 and a loop inside it
        // at 3, the result is 4, which keeps the loop's scope; with a loop at 2 and its body block
        // at 3, the block decides.
        if (!iterations.empty()) {
            innermost = std::max(innermost, iterations.back().base);
        }
        return innermost + 1;
    }

    // Drops every scope at index depth or above and ends the loops, edge, instantiation and
    // function that own one of them. Open blocks inside a function that survives are not popped
    // here: blockEnd does that itself, so blocks and blockBases must be kept in step with the
    // frames by the caller.
    void SystemBuilder::unwindTo(size_t depth)
    {
        // The global scope at index 0 has to survive, so even a request for depth 0 keeps one
        // frame.
        depth = std::max<size_t>(depth, 1);
        // The function's scope sits at index functionBase, so it is lost exactly when depth is not
        // greater than that. With functionBase 1, unwinding to 2 keeps the function and unwinding
        // to 1 closes it.
        if (currentFunction != nullptr && depth <= functionBase) {
            closeFunction(false);
        }
        while (!iterations.empty() && iterations.back().base >= depth) {
            // The loop's body never came: give it an empty one, so that
            // walkers never meet a loop without body.
            if (iterations.back().statement->stat == nullptr) {
                iterations.back().statement->stat = new EmptyStatement();
            }
            iterations.pop_back();
        }
        // Forgetting the edge along with its scope stops later labels from changing an edge that
        // has already ended.
        if (edgeOpen && edgeBase >= depth) {
            edgeOpen = false;
            currentEdge = nullptr;
            edgeScope = frame_t();
        }
        if (instantiationOpen && instantiationBase >= depth) {
            instantiationOpen = false;
            instantiationScope = frame_t();
        }
        truncateFrames(depth);
    }

    // Ends the current function, if there is one, and drops its scopes. Only declFuncEnd passes
    // true; the other callers are cleaning up after a function whose end never came, so they do
    // not ask for a return statement.
    void SystemBuilder::closeFunction(bool complete)
    {
        if (currentFunction == nullptr) {
            return;
        }
        // Loops must go before the blocks below are deleted, because a loop statement belongs to
        // the block it was appended to and its pointer would dangle afterwards.
        while (!iterations.empty() && iterations.back().base > functionBase) {
            if (iterations.back().statement->stat == nullptr) {
                iterations.back().statement->stat = new EmptyStatement();
            }
            iterations.pop_back();
        }
        // Blocks left open by a syntax error.
        while (blocks.size() > 1) {
            // An inner block joins its parent only in blockEnd, so until then nobody else would
            // free it. The first entry is the function's own body and must not be deleted here.
            delete blocks.back();
            blocks.pop_back();
            blockBases.pop_back();
        }
        if (complete && !blocks.empty()) {
            // Child 0 of a function type is the result type.
            type_t result = currentFunction->uid.getType()[0];
            if (!result.is(VOID_TYPE) && !blocks.front()->alwaysReturns()) {
                handleError("$Return_statement_expected");
            }
        }
        blocks.clear();
        blockBases.clear();
        currentFunction = nullptr;
        truncateFrames(functionBase);
    }

    // Works on the type's structure: arrays are judged by index and element, records by their
    // fields, and anything else must be integral. A record without fields passes.
    bool SystemBuilder::isInitialisable(type_t type)
    {
        type = type.strip();
        switch (type.getKind()) {
        case ARRAY:
            if (type.getArraySize().is(SCALAR)) {
                return false;
            }
            // Checking the element covers further dimensions, so an array over an integer range
            // whose elements are arrays over a scalar set is refused as well.
            return isInitialisable(type[0]);
        case RECORD:
            for (uint32_t i = 0; i < type.size(); ++i) {
                if (!isInitialisable(type[i])) {
                    return false;
                }
            }
            return true;
        default:
            return type.isIntegral();
        }
    }

    bool SystemBuilder::containsConst(type_t type)
    {
        if (type.getKind() == CONSTANT) {
            return true;
        }
        // Ends the recursion at types without children, for which the type[0] at the end would not
        // exist.
        if (type.isUnknown() || type.size() == 0) {
            return false;
        }
        if (type.getKind() == RECORD) {
            for (uint32_t i = 0; i < type.size(); ++i) {
                if (containsConst(type[i])) {
                    return true;
                }
            }
            return false;
        }
        // Other types are followed through their first child only, which for an array is the
        // element type. An array of const int is therefore found to hold a const.
        return containsConst(type[0]);
    }

    void SystemBuilder::addRangeDependencies(std::set<symbol_t>& symbols, type_t type)
    {
        if (type.isUnknown()) {
            return;
        }
        if (type.getKind() == RANGE) {
            std::pair<expression_t, expression_t> bounds = type.getRange();
            addDependencies(symbols, bounds.first);
            addDependencies(symbols, bounds.second);
            // A range is a wrapper around another type, so the search goes on below it after both
            // bounds are recorded.
            addRangeDependencies(symbols, type[0]);
            return;
        }
        for (uint32_t i = 0; i < type.size(); ++i) {
            addRangeDependencies(symbols, type[i]);
        }
    }

    void SystemBuilder::addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
    {
        ExpressionBuilder::addPosition(position, offset, line, path);
        if (line == 1 && offset == 0) {
            closeFunction(false);
            // An edge's labels arrive as separate fragments, so its select scope must stay: with
            // edgeBase 2, three frames are kept. Without an open edge everything above the
            // declaration scope goes.
            unwindTo(edgeOpen ? edgeBase + 1 : declarationDepth());
        }
    }

    // Types

    void SystemBuilder::typeArrayOfSize(uint32_t n)
    {
        exprs.require(1);
        expression_t size = exprs.back();
        uint32_t height = exprs.heightFromTop(0);
        exprs.pop(1);
        // The index type int[0, size - 1], through the virtual callbacks.
        exprNumber(0);
        // The size has to go back above the 0, since the subtraction takes the top two operands
        // and the lower bound must lie beneath its result.
        exprs.push(size, height);
        exprNumber(1);
        exprBinary(MINUS);
        typeBoundedInt(0);
        // The index type just pushed counts as one more entry above the element, hence n + 1. With
        // n 0 the element is the type directly below the index.
        typeArrayOfType(n + 1);
    }

    void SystemBuilder::typeArrayOfType(uint32_t n)
    {
        // After the index is popped, the element is the n-th type from the top. A count of 0 would
        // address the slot past the end, so at least 1 is used.
        n = std::max<uint32_t>(n, 1);
        type_t index = popType();
        requireTypes(n);
        type_t& element = typeStack[typeStack.size() - n];
        // The element is replaced in place, leaving index types of other dimensions above it
        // untouched for their own calls.
        element = type_t::createArray(element, index, position);
        if (currentTemplate != nullptr) {
            // Symbols used in an array's bounds are recorded as restricted in the template;
            // instantiationEnd later passes this on to the parameters of new instances.
            addRangeDependencies(currentTemplate->restricted, index);
        }
        if ((!index.is(INT) && !index.is(SCALAR)) || !index.is(RANGE)) {
            handleError("$Array_must_be_defined_over_an_integer_range_or_a_scalar_set");
        }
    }

    void SystemBuilder::structField(const char* name)
    {
        type_t type = popType();
        if (type.is(CONSTANT)) {
            handleError("$Constant_fields_not_allowed_in_struct");
        }
        // The field is kept even after an error, so the field count the parser hands to typeStruct
        // still matches the lists.
        fieldTypes.push_back(type);
        fieldNames.push_back(name);
        type_t base = type.stripArray();
        if (!base.is(RECORD) && !base.is(SCALAR) && !base.isIntegral()) {
            handleError("$Invalid_type_in_structure");
        }
    }

    void SystemBuilder::typeStruct(int prefix, uint32_t n)
    {
        // Only the last fields are taken, because those of an enclosing struct may lie below them.
        // If the outer struct has one field so far and the inner one has two, the lists hold three
        // entries and the inner struct takes the last two.
        size_t count = std::min<size_t>(n, fieldTypes.size());
        std::vector<type_t> types(fieldTypes.end() - count, fieldTypes.end());
        std::vector<std::string> names(fieldNames.end() - count, fieldNames.end());
        fieldTypes.resize(fieldTypes.size() - count);
        fieldNames.resize(fieldNames.size() - count);
        typeStack.push_back(applyPrefix(prefix, type_t::createRecord(types, names, position)));
    }

    // Declarations

    void SystemBuilder::declTypeDef(const char* name)
    {
        // Scopes left open above the current block or declaration scope would otherwise swallow
        // the new type name.
        unwindTo(currentFunction != nullptr ? statementDepth() : declarationDepth());
        type_t type = popType();
        frames.back().addSymbol(name, type_t::createTypeDef(name, type, position), nullptr);
    }

    // Adds a variable to the innermost block of the open function, or else to the template or
    // global declarations. The errors do not stop it, so later uses of the name can still be
    // resolved.
    void SystemBuilder::declVar(const char* name, bool hasInitialiser)
    {
        expression_t init;
        take(hasInitialiser ? 1 : 0, &init);
        type_t type = popType();

        if (hasInitialiser && !isInitialisable(type)) {
            handleError("$Cannot_have_initialiser");
        }
        if (!hasInitialiser && containsConst(type)) {
            handleError("$Constants_must_have_an_initialiser");
        }
        if (currentFunction != nullptr) {
            if (!isInitialisable(type)) {
                handleError("$Type_is_not_allowed_in_functions");
            }
            // The checks are done, and the top frame must now be the innermost block or loop
            // scope, since the variable is added to whatever is on top.
            unwindTo(statementDepth());
            system->addVariable(currentFunction, frames.back(), type, name, init);
            return;
        }
        system->addVariable(getCurrentDeclarations(), type, name, init);
    }

    void SystemBuilder::declFieldInit(const char* name)
    {
        exprs.require(1);
        expression_t& item = exprs.back();
        if (!item.empty()) {
            // The field name travels inside the expression's type until declInitialieserList takes
            // it off again.
            item.setType(type_t::createLabel(item.getType(), name, position));
        }
    }

    // Folds the last n expressions into one list node typed as a record. For {a: 1, 2} the
    // record's field names are "a" and an empty string, and the label around the first item's type
    // is removed.
    void SystemBuilder::declInitialieserList(uint32_t n)
    {
        exprs.require(n);
        std::vector<expression_t> items(exprs.end() - n, exprs.end());
        // The height must be read before the operands are popped, as the new node is pushed with
        // it.
        uint32_t height = exprs.maxHeight(n);
        exprs.pop(n);

        std::vector<type_t> types;
        std::vector<std::string> names;
        for (expression_t& item : items) {
            type_t type = typeOf(item);
            if (type.getKind() == LABEL) {
                types.push_back(type[0]);
                names.push_back(type.getLabel(0));
                item.setType(type[0]);
            } else {
                types.push_back(type);
                names.push_back("");
            }
        }
        type_t record = type_t::createRecord(types, names, position);
        pushNode(expression_t::createNary(LIST, items, position, record), height);
    }

    void SystemBuilder::declProgress(bool hasGuard)
    {
        expression_t e[2];  // guard, measure
        // Without a guard only the second slot is filled, so the measure still lands in e[1] and
        // e[0] stays an empty expression.
        take(hasGuard ? 2 : 1, hasGuard ? e : e + 1);
        system->addProgressMeasure(getCurrentDeclarations(), e[0], e[1]);
    }

    // Parameters gather here until a function, template or instantiation begins, takes them all
    // and starts a fresh frame.
    void SystemBuilder::declParameter(const char* name, bool isReference)
    {
        type_t type = popType();
        if (isReference) {
            type = type.createPrefix(REF);
        }
        parameters.addSymbol(name, type, nullptr);
    }

    void SystemBuilder::beforeUpdate()
    {
        setGlobalUpdate(true);
    }

    void SystemBuilder::afterUpdate()
    {
        setGlobalUpdate(false);
    }

    void SystemBuilder::setGlobalUpdate(bool before)
    {
        expression_t update;
        // Popped before the template check, so a refused update does not stay on the stack for the
        // next callback.
        take(1, &update);
        if (currentTemplate != nullptr) {
            handleError(before ? "'before_update' $not_allowed_in_templates"
                               : "'after_update' $not_allowed_in_templates");
            return;
        }
        if (before) {
            system->setBeforeUpdate(update);
        } else {
            system->setAfterUpdate(update);
        }
    }

    // Functions

    void SystemBuilder::declFuncBegin(const char* name)
    {
        // Functions do not nest: one still open lost its end to a syntax
        // error.
        closeFunction(false);
        unwindTo(declarationDepth());

        type_t result = popType();
        std::vector<type_t> types;
        std::vector<std::string> names;
        for (uint32_t i = 0; i < parameters.getSize(); ++i) {
            types.push_back(parameters[i].getType());
            names.push_back(parameters[i].getName());
        }
        type_t type = type_t::createFunction(result, types, names, position);

        function_t* function = nullptr;
        // A duplicate is reported but its body is still built, which gives the following
        // statements an owner. This relies on addFunction setting function in both cases.
        if (!system->addFunction(getCurrentDeclarations(), type, name, function)) {
            handleError(duplicateDefinition(name));
        }

        frame_t scope = frame_t::createFrame(frames.back());
        scope.add(parameters);
        parameters = frame_t::createFrame();
        // Taken before the push, so it is both the index of the function's scope and the depth to
        // return to.
        functionBase = frames.size();
        pushFrame(scope);

        function->body = new BlockStatement(scope);
        // From here until closeFunction, a set currentFunction means that blocks holds at least
        // this body. The function owns it; the list only points to it.
        blocks.assign(1, function->body);
        blockBases.assign(1, functionBase);
        currentFunction = function;
    }

    void SystemBuilder::declFuncEnd()
    {
        closeFunction(true);
    }

    // Expects the called expression on top of the stack and compares its symbol with the function
    // being built.
    void SystemBuilder::exprCallBegin()
    {
        if (currentFunction == nullptr || exprs.empty() || exprs.back().empty()) {
            return;
        }
        if (exprs.back().getSymbol() == currentFunction->uid) {
            handleError("$Recursion_is_not_allowed");
        }
    }

    void SystemBuilder::returnStatement(bool hasValue)
    {
        expression_t value;
        take(hasValue ? 1 : 0, &value);
        if (currentFunction == nullptr) {
            handleError("$Cannot_return_outside_of_function_declaration");
            return;
        }
        bool returnsVoid = currentFunction->uid.getType()[0].is(VOID_TYPE);
        if (returnsVoid && hasValue) {
            handleError("$return_with_a_value_in_function_returning_void");
        } else if (!returnsVoid && !hasValue) {
            handleError("$return_with_no_value_in_function_returning_non-void");
        }
        // A return of the wrong form is still appended, so the final check in closeFunction can
        // take it into account.
        appendStatement(hasValue ? new ReturnStatement(value) : new ReturnStatement());
    }

    // Statements

    void SystemBuilder::appendStatement(Statement* statement)
    {
        if (blocks.empty()) {
            delete statement;
            return;
        }
        blocks.back()->push(statement);
    }

    // Removes the last statement of the innermost block and passes its ownership to the caller.
    // The result is never null.
    Statement* SystemBuilder::takeStatement()
    {
        // The parser leaves the sub-statement at the end of the block; a
        // syntax error may have swallowed it, and then the loop or
        // conditional gets an empty one.
        if (blocks.empty() || blocks.back()->stats.empty()) {
            return new EmptyStatement();
        }
        // An open bounded loop already stands in the block before its body arrives. If it is still
        // the last statement, the body was lost, and taking it would make the loop its own body.
        if (!iterations.empty() && blocks.back()->back() == iterations.back().statement) {
            return new EmptyStatement();
        }
        return blocks.back()->pop();
    }

    void SystemBuilder::blockBegin()
    {
        if (currentFunction == nullptr) {
            return;
        }
        unwindTo(statementDepth());
        frame_t scope = frame_t::createFrame(frames.back());
        // The base is noted before the push and equals the index of the block's scope, which
        // blockEnd unwinds to.
        blockBases.push_back(frames.size());
        pushFrame(scope);
        blocks.push_back(new BlockStatement(scope));
    }

    void SystemBuilder::blockEnd()
    {
        // The function's own body is closed by closeFunction only, so a surplus end callback does
        // nothing.
        if (blocks.size() <= 1) {
            return;
        }
        BlockStatement* block = blocks.back();
        // Ends loops still open inside the block while the block is still in the list, then
        // removes its scope. Afterwards the parent block becomes the owner.
        unwindTo(blockBases.back());
        blocks.pop_back();
        blockBases.pop_back();
        blocks.back()->push(block);
    }

    void SystemBuilder::emptyStatement()
    {
        appendStatement(new EmptyStatement());
    }

    void SystemBuilder::exprStatement()
    {
        expression_t expression;
        take(1, &expression);
        appendStatement(new ExprStatement(expression));
    }

    void SystemBuilder::forBegin()
    {
    }

    // The three header expressions have waited on the stack while the body was built, and the body
    // is the last statement of the block. Nothing needed preparing in forBegin, as this loop has
    // no scope of its own.
    void SystemBuilder::forEnd()
    {
        Statement* body = takeStatement();
        expression_t e[3];  // init, condition, step
        take(3, e);
        appendStatement(new ForStatement(e[0], e[1], e[2], body));
    }

    void SystemBuilder::iterationBegin(const char* name)
    {
        // The type is popped even outside a function, where the loop itself is dropped.
        type_t type = makeConst(popType());
        if (currentFunction == nullptr) {
            return;
        }
        unwindTo(statementDepth());
        size_t base = frames.size();
        frame_t scope = frame_t::createFrame(frames.back());
        pushFrame(scope);
        variable_t* variable = system->addVariable(currentFunction, scope, type, name, expression_t());
        IterationStatement* statement = new IterationStatement(variable->uid, scope, nullptr);
        // The loop enters the block without a body. Its body is appended after it, giving [loop,
        // body], and iterationEnd moves the body into the loop, leaving [loop]. The enclosing
        // block owns the loop meanwhile, and iterations only points to it.
        appendStatement(statement);
        iterations.push_back({statement, base});
    }

    void SystemBuilder::iterationEnd(const char*)
    {
        if (iterations.empty()) {
            return;
        }
        // Loops opened inside the body and never ended go first.
        unwindTo(iterations.back().base + 1);
        OpenIteration loop = iterations.back();
        // Must run while the loop is still in iterations, because takeStatement looks there to
        // recognise a missing body.
        Statement* body = takeStatement();
        iterations.pop_back();
        loop.statement->stat = body;
        unwindTo(loop.base);
    }

    void SystemBuilder::whileBegin()
    {
    }

    void SystemBuilder::whileEnd()
    {
        Statement* body = takeStatement();
        expression_t condition;
        take(1, &condition);
        appendStatement(new WhileStatement(condition, body));
    }

    void SystemBuilder::doWhileBegin()
    {
    }

    void SystemBuilder::doWhileEnd()
    {
        Statement* body = takeStatement();
        expression_t condition;
        take(1, &condition);
        appendStatement(new DoWhileStatement(body, condition));
    }

    void SystemBuilder::ifBegin()
    {
    }

    void SystemBuilder::ifElse()
    {
    }

    void SystemBuilder::ifEnd(bool hasElse)
    {
        // The else branch was appended last, so it comes off first: from [then, else] the first
        // call takes else and the second takes then. Without an else branch the pointer stays null
        // instead of holding an empty statement.
        Statement* otherwise = hasElse ? takeStatement() : nullptr;
        Statement* then = takeStatement();
        expression_t condition;
        take(1, &condition);
        appendStatement(new IfStatement(condition, then, otherwise));
    }

    // Templates and locations

    void SystemBuilder::procBegin(const char* name)
    {
        closeFunction(false);
        unwindTo(declarationDepth());

        template_t* templ;
        if (currentTemplate != nullptr) {
            // A template inside another template's declarations: its body
            // is built apart, outside the model, and the outer template
            // stays current once it ends.
            handleError("$Templates_cannot_be_nested");
            refusedTemplates.emplace_back();
            // The list keeps its elements in place as it grows, so this pointer stays valid in
            // openTemplates and in the symbol below.
            templ = &refusedTemplates.back();
            templ->parameters = parameters;
            templ->frame = frame_t::createFrame(frames.back());
            templ->frame.add(parameters);
            templ->templ = templ;
            templ->unbound = parameters.getSize();
            // The symbol goes into a scope that is not pushed on the frame stack, so the refused
            // template cannot be found by name through the open scopes.
            templ->uid = refusedScope.addSymbol(name, type_t::createInstance(parameters), templ);
        } else {
            if (frames.back().getIndexOf(name) != -1) {
                handleError(duplicateDefinition(name));
            }
            templ = &system->addTemplate(name, parameters);
        }
        // The depth is recorded before the template's scope is pushed, which lets procEnd remove
        // that scope and everything above it.
        openTemplates.push_back({templ, frames.size()});
        setCurrentTemplate();
        pushFrame(templ->frame);
        parameters = frame_t::createFrame();
    }

    void SystemBuilder::procEnd()
    {
        closeFunction(false);
        if (openTemplates.empty()) {
            return;
        }
        // Also closes an edge or instantiation left open in the template.
        unwindTo(openTemplates.back().base);
        openTemplates.pop_back();
        setCurrentTemplate();
    }

    void SystemBuilder::procState(const char* name, bool hasInvariant)
    {
        expression_t invariant;
        take(hasInvariant ? 1 : 0, &invariant);
        closeFunction(false);
        if (currentTemplate == nullptr) {
            return;
        }
        currentTemplate->addLocation(name, invariant);
    }

    // Adds a prefix to a location's type unless it already carries the opposing one. The two
    // callers pass the same pair in opposite order, so whichever mark comes first wins and the
    // second is refused.
    bool SystemBuilder::markLocation(const char* name, kind_t prefix, kind_t other)
    {
        symbol_t symbol;
        if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
            handleError("$Location_expected");
            return false;
        }
        if (symbol.getType().is(other)) {
            handleError("$States_cannot_be_committed_and_urgent_at_the_same_time");
            return false;
        }
        symbol.setType(symbol.getType().createPrefix(prefix, position));
        return true;
    }

    void SystemBuilder::procStateCommit(const char* name)
    {
        markLocation(name, COMMITTED, URGENT);
    }

    void SystemBuilder::procStateUrgent(const char* name)
    {
        markLocation(name, URGENT, COMMITTED);
    }

    void SystemBuilder::procStateInit(const char* name)
    {
        symbol_t symbol;
        if (currentTemplate == nullptr || !resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
            handleError("$Location_expected");
            return;
        }
        // The last valid call decides the initial location.
        currentTemplate->init = symbol;
    }

    // Edges

    void SystemBuilder::procEdgeBegin(const char* source, const char* target, bool control)
    {
        closeFunction(false);
        unwindTo(declarationDepth());
        // Set before the locations are looked up, so an edge that cannot be made still has its
        // scope tracked and removed. A null currentEdge with edgeOpen set marks that case.
        edgeOpen = true;
        edgeBase = frames.size();
        currentEdge = nullptr;

        symbol_t from;
        symbol_t to;
        const char* missing = nullptr;
        if (currentTemplate == nullptr || !resolve(source, from) || !from.getType().is(LOCATION)
            || from.getData() == nullptr) {
            missing = "$No_such_location_(source)";
        } else if (!resolve(target, to) || !to.getType().is(LOCATION) || to.getData() == nullptr) {
            missing = "$No_such_location_(destination)";
        }
        if (missing != nullptr) {
            // No edge: the labels that follow still get a scope of their
            // own, and change no other edge.
            handleError(std::string(missing));
            edgeScope = frame_t::createFrame(frames.back());
            pushFrame(edgeScope);
            return;
        }

        edge_t& edge = currentTemplate->addEdge(from, to, control);
        // Defaults for labels that may not follow: the constant 1 is a guard that always holds and
        // an update that changes nothing.
        edge.guard = expression_t::createConstant(1, position);
        edge.assign = expression_t::createConstant(1, position);
        edge.select = frame_t::createFrame(frames.back());
        // procSelect adds its variables through edgeScope, which must stay the same scope as the
        // edge's select for them to reach the edge.
        edgeScope = edge.select;
        pushFrame(edgeScope);
        currentEdge = &edge;
    }

    void SystemBuilder::procEdgeEnd(const char*, const char*)
    {
        // If a new construct or fragment has already unwound past the edge, edgeBase is out of
        // date and must not be used.
        if (edgeOpen) {
            unwindTo(edgeBase);
        }
        edgeOpen = false;
        currentEdge = nullptr;
        edgeScope = frame_t();
    }

    void SystemBuilder::procSelect(const char* name)
    {
        type_t type = makeConst(popType());
        if (currentTemplate != nullptr) {
            // Recorded as for array bounds: a parameter used in a select range becomes restricted.
            addRangeDependencies(currentTemplate->restricted, type);
        }
        if (!type.is(SCALAR) && !type.is(INT)) {
            handleError("$Scalar_set_or_integer_expected");
            return;
        }
        if (!type.is(RANGE)) {
            handleError("$Range_expected");
            return;
        }
        symbol_t existing;
        // The lookup has to come before the symbol is added, or the name would find itself and
        // every select would cause a warning.
        if (resolve(name, existing)) {
            handleWarning((boost::format("%1% $shadows_a_variable") % name).str());
        }
        if (edgeOpen) {
            edgeScope.addSymbol(name, type, nullptr);
        }
    }

    // The labels of an edge that was not made are dropped.
    void SystemBuilder::procGuard()
    {
        expression_t guard;
        take(1, &guard);
        if (currentEdge != nullptr) {
            currentEdge->guard = guard;
        }
    }

    void SystemBuilder::procSync(int direction)
    {
        expression_t channel;
        take(1, &channel);
        // The channel has been taken off the stack either way; a later sync label replaces an
        // earlier one.
        if (currentEdge != nullptr) {
            currentEdge->sync = expression_t::createSync(channel, direction, position);
        }
    }

    void SystemBuilder::procUpdate()
    {
        expression_t update;
        take(1, &update);
        if (currentEdge != nullptr) {
            currentEdge->assign = update;
        }
    }

    // Instances and the system line

    void SystemBuilder::instantiationBegin(const char* name, uint32_t, const char* templateName)
    {
        closeFunction(false);
        unwindTo(declarationDepth());
        if (frames.back().getIndexOf(name) != -1) {
            handleError(duplicateDefinition(name));
        }
        symbol_t symbol;
        if (!resolve(templateName, symbol) || symbol.getType().getKind() != INSTANCE) {
            handleError("$Not_a_template");
        }
        // The new instance's own parameters are put in scope so that the template arguments that
        // follow can refer to them.
        instantiationScope = frame_t::createFrame(frames.back());
        instantiationScope.add(parameters);
        parameters = frame_t::createFrame();
        instantiationOpen = true;
        instantiationBase = frames.size();
        pushFrame(instantiationScope);
    }

    void SystemBuilder::instantiationEnd(const char* name, uint32_t, const char* templateName,
                                         uint32_t argumentCount)
    {
        exprs.require(argumentCount);
        frame_t scope = frame_t::createFrame();
        if (instantiationOpen) {
            // Copied first, because unwinding to instantiationBase resets instantiationScope.
            scope = instantiationScope;
            unwindTo(instantiationBase);
        }

        symbol_t symbol;
        if (!resolve(templateName, symbol) || symbol.getType().getKind() != INSTANCE
            || symbol.getData() == nullptr) {
            exprs.pop(argumentCount);
            return;
        }
        instance_t* instantiated = static_cast<instance_t*>(symbol.getData());
        // The size of the instance type is the number of parameters still open. A template with
        // two of them, given one argument, is reported as having too few.
        uint32_t free = symbol.getType().size();
        if (argumentCount != free) {
            handleError(argumentCount < free ? "$Too_few_arguments" : "$Too_many_arguments");
            exprs.pop(argumentCount);
            return;
        }

        // Copied before the pop, which removes them from the stack.
        std::vector<expression_t> arguments(exprs.end() - argumentCount, exprs.end());
        exprs.pop(argumentCount);
        instance_t& instance = system->addInstance(name, *instantiated, scope, arguments);

        // A new parameter that feeds a restricted one is restricted itself.
        for (uint32_t j = 0; j < free && j < instantiated->parameters.getSize(); ++j) {
            if (instantiated->restricted.count(instantiated->parameters[j]) != 0) {
                // For example, if a template's parameter n sizes an array and a new instance
                // passes k + 1 for it, then k becomes restricted in that instance, which carries
                // the rule through chains of instantiations.
                addDependencies(instance.restricted, arguments[j]);
            }
        }
    }

    void SystemBuilder::process(const char* name)
    {
        closeFunction(false);
        unwindTo(declarationDepth());
        symbol_t symbol;
        if (!resolve(name, symbol)) {
            // Unlike most errors here this one is thrown, so neither a process nor a priority is
            // recorded for the name.
            throw TypeException(boost::format("$No_such_process: %1%") % name);
        }
        if (symbol.getType().getKind() != INSTANCE || symbol.getData() == nullptr) {
            throw TypeException(boost::format("$Not_a_template: %1%") % symbol.getName());
        }
        system->addProcess(*static_cast<instance_t*>(symbol.getData()));
        // Gives the process the level reached so far. With the calls process(A), process(B),
        // incProcPriority(), process(C), A and B get 0 and C gets 1.
        procPriority(name);
    }

    void SystemBuilder::done()
    {
    }

    // Priorities

    void SystemBuilder::incProcPriority()
    {
        ++priorityLevel;
    }

    void SystemBuilder::procPriority(const char* name)
    {
        symbol_t symbol;
        if (!resolve(name, symbol)) {
            handleError((boost::format("$No_such_process: %1%") % name).str());
            return;
        }
        system->setProcPriority(name, priorityLevel);
    }

    void SystemBuilder::beginChanPriority()
    {
        expression_t channel;
        take(1, &channel);
        system->beginChanPriority(channel);
    }

    // Appends a channel to the priority list together with the separator that preceded it. The
    // expression may be the empty one pushed by defaultChanPriority.
    void SystemBuilder::addChanPriority(char separator)
    {
        expression_t channel;
        take(1, &channel);
        if (system->getChanPriorities().empty()) {
            // Only a confused caller adds before beginning.
            system->beginChanPriority(channel);
            return;
        }
        system->addChanPriority(separator, channel);
    }

    void SystemBuilder::defaultChanPriority()
    {
        // An empty expression stands for all channels not named.
        exprs.push(expression_t(), 0);
    }
}
