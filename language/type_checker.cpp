// The type checker's walk over the model elements, function bodies and
// properties.
#include <cassert>

#include "language/type_checker.h"

using namespace VOSK::Constants;

namespace VOSK
{
    // Checks a parsed model and completes it. The visit methods receive the model's elements, hand
    // their expressions to checkExpression, which types them, and then judge the resulting types
    // and the symbols read or written. Problems go into the model's error and warning lists, and
    // the walk continues after them. The two symbol sets filled at construction back
    // isSideEffectFree, isCompileTimeComputable and isFixedLocation, while currentFunction links a
    // function's return statements to its result type. Along the way invariants are split,
    // initialisers replaced and the functions' change and dependency sets filled.
    TypeChecker::TypeChecker(TimedAutomataSystem* system) : system(system), currentFunction(nullptr)
    {
        // Both analyses run before anything else, because the predicates below merely look symbols
        // up in these sets. With an empty persistent set every write would pass as free of side
        // effects, and with an empty computable set any variable read would count as not
        // computable.
        system->accept(persistentVariables);
        system->accept(compileTimeComputableValues);
        checkExpression(system->getBeforeUpdate());
        checkExpression(system->getAfterUpdate());
    }

    TypeChecker::~TypeChecker() = default;

    void TypeChecker::handleError(expression_t expression, const std::string& message)
    {
        const position_t& position = expression.getPosition();
        system->addError(position.start, position.end, message);
    }

    void TypeChecker::handleError(type_t type, const std::string& message)
    {
        // The builders wrap some types in a reference or const node without
        // a place in the text (reference parameters, select and iteration
        // variables); such an error is placed at the wrapped type instead.
        type_t placed = type;
        // Descends through first children until a node with a place in the text turns up. An end
        // equal to that of a default position_t marks a node without one. The tests for unknown
        // and for size keep placed[0] from being taken on a node that has no child.
        while (placed.getPosition().end == position_t().end && !placed.isUnknown() && placed.size() > 0)
        {
            placed = placed[0];
        }
        // If the descent ended without finding a place, the error falls back to the position of
        // the type it was given.
        position_t position = placed.getPosition().end == position_t().end ? type.getPosition()
                                                                           : placed.getPosition();
        system->addError(position.start, position.end, message);
    }

    void TypeChecker::handleWarning(expression_t expression, const std::string& message)
    {
        const position_t& position = expression.getPosition();
        system->addWarning(position.start, position.end, message);
    }

    // The answer is relative to the persistent symbols: a write to a symbol outside that set does
    // not count. Where no write whatever is tolerated, as for local initialisers, hasSideEffect is
    // asked instead.
    bool TypeChecker::isSideEffectFree(expression_t expression) const
    {
        return !expression.writesAny(persistentVariables.get());
    }

    bool TypeChecker::isCompileTimeComputable(expression_t expression) const
    {
        std::set<symbol_t> reads;
        expression.collectReads(reads);
        // An expression that reads nothing, such as 2 + 3, passes without entering the loop. One
        // symbol that is neither a function nor in the computable set is enough to refuse the
        // whole expression.
        for (const symbol_t& symbol : reads)
        {
            // Calling a function is no obstacle: what it reads is among
            // the reads already.
            if (!symbol.getType().is(FUNCTION) && !compileTimeComputableValues.contains(symbol))
            {
                return false;
            }
        }
        return true;
    }

    bool TypeChecker::isFixedLocation(expression_t expression) const
    {
        kind_t kind = expression.getKind();
        // A field lies where its record lies, and an operator that yields its target denotes the
        // target's location, so both cases are decided by the first operand.
        if (kind == DOT || yieldsItsTarget(kind))
        {
            return isFixedLocation(expression[0]);
        }
        switch (kind)
        {
        case IDENTIFIER:
            return isMutable(expression.getType());
        case ARRAY:
            // An element is fixed when its array is and its index reads no persistent variable.
            // For a mutable array a, a[2] passes, whereas a[i] fails if i is persistent, since the
            // element named would change with i.
            return isFixedLocation(expression[0]) && !expression[1].readsAny(persistentVariables.get());
        case COMMA:
            // The value of a comma expression is its right operand, so that operand alone decides.
            return isFixedLocation(expression[1]);
        default:
            return false;
        }
    }

    void TypeChecker::visitVariable(variable_t& variable)
    {
        checkType(variable.uid.getType(), false);
        checkVariableInitialiser(variable);
    }

    void TypeChecker::checkVariableInitialiser(variable_t& variable)
    {
        expression_t init = variable.expr;
        // A missing initialiser is fine, and one that failed its examination has been reported
        // already. The tests below rely on a typed expression.
        if (init.empty() || !checkExpression(init))
        {
            return;
        }
        if (!isCompileTimeComputable(init))
        {
            handleError(init, "$Must_be_computable_at_compile_time");
        }
        else if (!isSideEffectFree(init))
        {
            handleError(init, "$Initialiser_must_be_side-effect_free");
        }
        else
        {
            // The result has to be stored back, because checkInitialiser may return a rebuilt list
            // instead of the expression it was given. It expects an examined initialiser without
            // side effects, hence its place after both tests.
            variable.expr = checkInitialiser(variable.uid.getType(), init);
        }
    }

    void TypeChecker::visitState(state_t& state)
    {
        expression_t invariant = state.invariant;
        if (invariant.empty() || !checkExpression(invariant))
        {
            return;
        }
        type_t type = invariant.getType();
        // Two shapes are accepted: a plain invariant, and one that contains rate equations. The
        // second is taken apart by splitInvariant at the end.
        if (!type.isInvariant() && !type.is(RATE_INVARIANT))
        {
            handleError(invariant,
                        "$Expression_of_type " + type.toString() + " $cannot_be_used_as_an_invariant");
            return;
        }
        if (!isSideEffectFree(invariant))
        {
            handleError(invariant, "$Invariant_must_be_side-effect_free");
            return;
        }
        // Reached once type and side effects have been accepted, so a rejected invariant stays in
        // the state as it was written.
        splitInvariant(state);
    }

    namespace
    {
        // Separates the clock constraints of an invariant from its rate
        // equations x' == r (or r == x'); keeps the value of the first rate.
        class InvariantSplitter
        {
        public:
            void walk(const expression_t& node)
            {
                // This test comes before the one for AND, so a conjunction that is an invariant as
                // a whole is kept in one piece. Only conjunctions with something else in them are
                // opened. For x <= 5 && x' == 2 && y <= 3 the walk collects x <= 5 and y <= 3 into
                // a new conjunction and takes 2 as the rate.
                if (node.getType().isInvariant())
                {
                    // The conjunction of two invariants is an invariant; it is
                    // typed like every other operator node the compiler reads.
                    invariant = invariant.empty() ? node
                                                  : expression_t::createBinary(AND, invariant, node, position_t(),
                                                                               type_t::createPrimitive(INVARIANT));
                    return;
                }
                if (node.getKind() == AND)
                {
                    walk(node[0]);
                    walk(node[1]);
                    return;
                }
                if (!rateSeen)
                {
                    rateSeen = true;
                    // The equation may be written either way round, so the operand that is not of
                    // kind RATE is the value: 2 for both x' == 2 and 2 == x'.
                    rate = node[0].getType().getKind() == RATE ? node[1] : node[0];
                }
            }

            expression_t invariant;
            expression_t rate;
            bool rateSeen = false;
        };
    }

    void TypeChecker::splitInvariant(state_t& state)
    {
        InvariantSplitter splitter;
        splitter.walk(state.invariant);
        // If the invariant consisted of rate equations alone, nothing was collected and the state
        // is left with an empty invariant. Readers must test for that, as visitState does.
        state.invariant = splitter.invariant;
        // Without a rate equation costRate keeps whatever it held before.
        if (splitter.rateSeen)
        {
            state.costRate = splitter.rate;
        }
    }

    void TypeChecker::visitEdge(edge_t& edge)
    {
        if (!edge.select.empty())
        {
            for (uint32_t i = 0; i < edge.select.getSize(); ++i)
            {
                checkType(edge.select[i].getType(), false);
            }
        }
        // The guard must come before the synchronisation, because checkSync reads the type that
        // examining the guard gives it.
        checkGuard(edge);
        checkSync(edge);
        checkUpdate(edge);
    }

    void TypeChecker::checkGuard(edge_t& edge)
    {
        expression_t guard = edge.guard;
        if (guard.empty() || !checkExpression(guard))
        {
            return;
        }
        type_t type = guard.getType();
        if (!type.isGuard())
        {
            handleError(guard, "$Expression_of_type " + type.toString() + " $cannot_be_used_as_a_guard");
        }
        else if (!isSideEffectFree(guard))
        {
            handleError(guard, "$Guard_must_be_side-effect_free");
        }
    }

    void TypeChecker::checkSync(edge_t& edge)
    {
        expression_t sync = edge.sync;
        if (sync.empty() || !checkExpression(sync))
        {
            return;
        }
        // The first operand of a synchronisation is its channel expression; the direction is held
        // by the node itself and read through getSync.
        expression_t channel = sync[0];
        type_t type = channel.getType();
        if (!type.is(CHANNEL))
        {
            handleError(channel, "$Channel_expected");
            return;
        }
        if (!isSideEffectFree(sync))
        {
            handleError(sync, "$Synchronisation_must_be_side-effect_free");
            return;
        }
        // A guard that is present but not integral involves clocks. Integral guards are
        // unrestricted here, so the urgent and broadcast rules below matter to clock guards alone.
        bool clockGuard = !edge.guard.empty() && !edge.guard.getType().isIntegral();
        if (!clockGuard)
        {
            return;
        }
        if (type.is(URGENT))
        {
            handleError(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
        }
        else if (type.is(BROADCAST) && sync.getSync() == 0)
        {
            // A sync value of 0 is the receiving side. A sender on a broadcast channel may carry a
            // clock guard, provided the channel is not urgent.
            handleError(sync, "$Clock_guards_are_not_allowed_on_broadcast_receivers");
        }
    }

    void TypeChecker::checkUpdate(edge_t& edge)
    {
        expression_t update = edge.assign;
        if (update.empty() || !checkExpression(update))
        {
            return;
        }
        checkAssignmentExpression(update);
        // The builder gives every edge the constant 1 as its update until
        // a label replaces it; that neutral update is no mistake.
        bool neutral = update.getKind() == CONSTANT && update.getValue() == 1;
        // An update without effect earns a warning and not an error, unlike an update of an
        // unusable type, which checkAssignmentExpression reports as an error.
        if (!neutral && isSideEffectFree(update))
        {
            handleWarning(update, "$Expression_does_not_have_any_effect");
        }
    }

    void TypeChecker::visitInstance(instance_t& instance)
    {
        type_t type = instance.uid.getType();
        // The instance's type has one child for each parameter still unbound, and those parameters
        // come first in the parameter frame. An unknown type counts as having none.
        uint32_t unbound = type.isUnknown() ? 0 : type.size();
        for (uint32_t i = 0; i < unbound; ++i)
        {
            checkType(type[i], false);
        }
        for (int32_t k = 0; k < instance.arguments; ++k)
        {
            // Bound parameters follow the unbound ones. With one unbound parameter and two
            // arguments, the arguments belong to indices 1 and 2. The range test below stops the
            // loop if there are more arguments than parameters.
            uint32_t index = unbound + static_cast<uint32_t>(k);
            if (index >= instance.parameters.getSize())
            {
                break;
            }
            symbol_t parameter = instance.parameters[static_cast<int32_t>(index)];
            auto entry = instance.mapping.find(parameter);
            // A parameter without an entry in the mapping has no argument to examine.
            if (entry == instance.mapping.end())
            {
                continue;
            }
            expression_t argument = entry->second;
            if (!checkExpression(argument))
            {
                continue;
            }
            if (!isSideEffectFree(argument))
            {
                handleError(argument, "$Argument_ must_be_side-effect_free");
                continue;
            }
            type_t parameterType = parameter.getType();
            // A constant reference is treated like a value parameter, since nothing can be written
            // through it.
            bool byReference = parameterType.is(REF) && !isConstant(parameterType);
            // A mutable reference needs one location that stays put, so a variable will do but the
            // number 3 will not. Other parameters need a value known before the model runs, so 3
            // is accepted and a variable that changes is not.
            if (byReference ? !isFixedLocation(argument) : !isCompileTimeComputable(argument))
            {
                handleError(argument, "$Incompatible_argument");
                continue;
            }
            checkArgument(parameterType, argument);
        }
    }

    void TypeChecker::visitProcess(instance_t& process)
    {
        // The first unbound parameters are the free ones. The second bound keeps the index inside
        // the frame should the count exceed it.
        for (int32_t i = 0; i < process.unbound && i < static_cast<int32_t>(process.parameters.getSize()); ++i)
        {
            symbol_t parameter = process.parameters[i];
            type_t type = parameter.getType();
            // A free parameter must range over a finite set, which a scalar or a bounded integer
            // provides; an unbounded int is refused, and so is a reference, even to a bounded
            // type. The restriction test below is independent, so one parameter can draw both
            // errors.
            if ((!type.is(SCALAR) && !type.is(RANGE)) || type.is(REF))
            {
                handleError(type, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
            }
            if (process.restricted.count(parameter) != 0)
            {
                handleError(type,
                            "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                            "declaration_or_select_expression");
            }
        }
    }

    void TypeChecker::visitFunction(function_t& function)
    {
        type_t type = function.uid.getType();
        assert(type.getKind() == FUNCTION);
        // Child 0 of a function type is the result; the parameters follow it.
        type_t result = type[0];
        checkType(result, false);
        if (!result.is(VOID_TYPE) && !isValidReturnType(result))
        {
            handleError(result, "$Invalid_return_type");
        }
        if (function.body == nullptr)
        {
            return;
        }
        // visitReturnStatement finds the expected result type through this pointer. It is set only
        // for the walk of the body and cleared afterwards, so that no later visit sees a stale
        // function.
        currentFunction = &function;
        function.body->accept(this);
        currentFunction = nullptr;

        // The collectors write straight into the function's own sets, which therefore hold locals
        // and parameters too until the loops below remove them.
        CollectChangesVisitor changes(function.changes);
        function.body->accept(&changes);
        CollectDependenciesVisitor dependencies(function.depends);
        function.body->accept(&dependencies);

        // Only symbols declared outside the function stay: calls of it are
        // judged by what they do to the caller's world.
        for (const variable_t& local : function.variables)
        {
            function.changes.erase(local.uid);
            function.depends.erase(local.uid);
        }
        frame_t scope = function.body->frame;
        // The body's frame starts with the parameters. A function of two parameters has a type of
        // size 3, so slots 0 and 1 are erased; the locals were handled by the loop above.
        uint32_t parameters = type.size() - 1;
        for (uint32_t i = 0; i < parameters && i < scope.getSize(); ++i)
        {
            symbol_t parameter = scope[static_cast<int32_t>(i)];
            function.changes.erase(parameter);
            function.depends.erase(parameter);
        }
    }

    int32_t TypeChecker::acceptBody(Statement* body)
    {
        // A body left incomplete by the parser's error recovery is absent.
        return body == nullptr ? 0 : body->accept(this);
    }

    int32_t TypeChecker::visitEmptyStatement(EmptyStatement*)
    {
        return 0;
    }

    int32_t TypeChecker::visitExprStatement(ExprStatement* statement)
    {
        if (!statement->expr.empty() && checkExpression(statement->expr))
        {
            checkAssignmentExpression(statement->expr);
        }
        return 0;
    }

    // Each of the three header parts may be empty. The first and last are judged as updates and
    // the middle one as a condition, and the body is walked even if the header had errors.
    int32_t TypeChecker::visitForStatement(ForStatement* statement)
    {
        if (!statement->init.empty() && checkExpression(statement->init))
        {
            checkAssignmentExpression(statement->init);
        }
        if (!statement->cond.empty() && checkExpression(statement->cond))
        {
            checkConditionExpression(statement->cond);
        }
        if (!statement->step.empty() && checkExpression(statement->step))
        {
            checkAssignmentExpression(statement->step);
        }
        return acceptBody(statement->stat);
    }

    int32_t TypeChecker::visitIterationStatement(IterationStatement* statement)
    {
        type_t type = statement->symbol.getType();
        checkType(type, false);
        // Two errors are told apart: a type that is neither scalar nor integer, and one of the
        // right sort but without a range. A plain int gives the second, as the loop would have no
        // bounds to run between.
        if (!type.is(SCALAR) && !type.is(INT))
        {
            handleError(type, "$Scalar_set_or_integer_expected");
        }
        else if (!type.is(RANGE))
        {
            handleError(type, "$Range_expected");
        }
        return acceptBody(statement->stat);
    }

    int32_t TypeChecker::visitWhileStatement(WhileStatement* statement)
    {
        if (!statement->cond.empty() && checkExpression(statement->cond))
        {
            checkConditionExpression(statement->cond);
        }
        return acceptBody(statement->stat);
    }

    // The condition is examined ahead of the body although it runs after it, so its errors are
    // listed first.
    int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement* statement)
    {
        if (!statement->cond.empty() && checkExpression(statement->cond))
        {
            checkConditionExpression(statement->cond);
        }
        return acceptBody(statement->stat);
    }

    int32_t TypeChecker::visitBlockStatement(BlockStatement* statement)
    {
        frame_t frame = statement->frame;
        for (uint32_t i = 0; i < frame.getSize(); ++i)
        {
            symbol_t symbol = frame[static_cast<int32_t>(i)];
            checkType(symbol.getType(), false);
            // Frame symbols can carry no variable data, in which case there is no initialiser to
            // look at. Their types have been checked by then all the same.
            auto* variable = static_cast<variable_t*>(symbol.getData());
            if (variable == nullptr || variable->expr.empty() || !checkExpression(variable->expr))
            {
                continue;
            }
            // Local initialisers run at each call, so they need not be
            // computable, but they must not write anything at all.
            if (variable->expr.hasSideEffect())
            {
                handleError(variable->expr, "$Initialiser_must_be_side-effect_free");
            }
            else
            {
                variable->expr = checkInitialiser(symbol.getType(), variable->expr);
            }
        }
        for (auto it = statement->begin(); it != statement->end(); ++it)
        {
            (*it)->accept(this);
        }
        return 0;
    }

    int32_t TypeChecker::visitIfStatement(IfStatement* statement)
    {
        if (!statement->cond.empty() && checkExpression(statement->cond))
        {
            checkConditionExpression(statement->cond);
        }
        // Either branch may be null, as an if without else has no false case; acceptBody copes
        // with that.
        acceptBody(statement->trueCase);
        acceptBody(statement->falseCase);
        return 0;
    }

    int32_t TypeChecker::visitReturnStatement(ReturnStatement* statement)
    {
        expression_t value = statement->expr;
        if (value.empty() || currentFunction == nullptr)
        {
            return 0;
        }
        // A value that failed its examination has been reported; testing
        // it against the result type would only add a spurious error.
        if (checkExpression(value))
        {
            // A return value is held to the same rules as an argument passed to a parameter of the
            // result type.
            checkArgument(currentFunction->uid.getType()[0], value);
        }
        return 0;
    }

    void TypeChecker::visitSystemAfter(TimedAutomataSystem* model)
    {
        // The model's walk never reaches progress measures; the compiler
        // needs their operator nodes typed all the same.
        checkProgressMeasures(model->getGlobals());
        for (template_t& templ : model->getTemplates())
        {
            checkProgressMeasures(templ);
        }
        for (chan_priority_t& chain : model->getChanPriorities())
        {
            checkPriorityChannel(chain.head);
            for (auto& entry : chain.tail)
            {
                checkPriorityChannel(entry.second);
            }
        }
    }

    void TypeChecker::checkProgressMeasures(declarations_t& declarations)
    {
        for (progress_t& progress : declarations.progress)
        {
            visitProgressMeasure(progress);
        }
    }

    void TypeChecker::checkPriorityChannel(expression_t channel)
    {
        if (channel.empty() || !checkExpression(channel))
        {
            return;
        }
        type_t type = channel.getType();
        // Array layers are peeled off, so a priority may name a whole array of channels as well as
        // one element: for chan c[4], both c and c[2] end at the channel type.
        while (type.is(ARRAY))
        {
            type = type.getArrayElement();
        }
        if (!type.is(CHANNEL))
        {
            handleError(channel, "$Channel_expected");
        }
        // Subscripts nest to the left, so c[1][2] is visited from the outside in: first index 2,
        // then index 1. The loop ends at the node that is no longer a subscript.
        for (expression_t x = channel; x.getKind() == ARRAY; x = x[0])
        {
            expression_t index = x[1];
            if (!isCompileTimeComputable(index))
            {
                handleError(index, "$Must_be_computable_at_compile_time");
            }
            else if (channel.hasSideEffect())
            {
                handleError(index, "$Index_must_be_side-effect_free");
            }
        }
    }

    void TypeChecker::visitProgressMeasure(progress_t& progress)
    {
        // Both parts are examined before either type is judged, so an error in the guard does not
        // hide one in the measure. An empty part passes checkExpression, which is why emptiness is
        // tested separately below.
        bool guardPasses = checkExpression(progress.guard);
        bool measurePasses = checkExpression(progress.measure);
        if (!progress.guard.empty() && guardPasses && !progress.guard.getType().isIntegral())
        {
            handleError(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
        }
        if (!progress.measure.empty() && measurePasses && !progress.measure.getType().isIntegral())
        {
            handleError(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
        }
    }

    void TypeChecker::checkProperty(expression_t property)
    {
        if (property.empty() || !checkExpression(property))
        {
            return;
        }
        // This error does not end the check, so a property can also be told that it is not a
        // formula.
        if (!isSideEffectFree(property))
        {
            handleError(property, "$Property_ must_be_side-effect_free");
        }
        type_t type = property.getType();
        if (!type.is(FORMULA))
        {
            handleError(property, "$Property_must_be_a_valid_formula");
        }
        // Below a path quantifier only state predicates may stand; control
        // may hold a whole formula.
        if (!type.is(FORMULA) || property.getKind() == CONTROL)
        {
            return;
        }
        for (uint32_t i = 0; i < property.getSize(); ++i)
        {
            // A nested path formula is typed as a formula and not as a constraint, which is how it
            // is recognised here. Each offending operand gets its own error.
            if (!property[i].getType().isConstraint())
            {
                handleError(property[i], "$Nesting_of_path_quantifiers_is_not_allowed");
            }
        }
    }
}
