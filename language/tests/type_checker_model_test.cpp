// The checker's walk over model elements: locations, edges, variables,
// instances, processes, functions and their bodies, priorities, progress
// measures, global updates and properties.
#include "type_checker_fixture.h"

namespace checker_test
{
    namespace
    {
        /** A global scope with clocks x and y, a cost c, variables i and
         * g, a constant N, channels of each kind and a template P with two
         * locations A and B. */
        class ModelElements : public ModelFixture
        {
        public:
            // The symbol n is the constant N with value 3, so id(n) stands for a value known
            // before the model runs, while id(i) and id(g) stand for one that changes. Many tests
            // below differ just in which of the two they pass.
            symbol_t x, y, c, i, g, n, ch, uch, bch, chs;
            // These point at objects owned by the system. Tests go on using a and b after adding
            // further locations or templates, so adding one must not move those already there.
            template_t* p;
            state_t* a;
            state_t* b;

            ModelElements()
            {
                x = global("x", prim(CLOCK));
                y = global("y", prim(CLOCK));
                c = global("c", prim(COST));
                i = global("i", range(0, 10));
                g = global("g", range(0, 10));
                n = global("N", prefixed(CONSTANT, prim(INT)), num(3));
                ch = global("ch", prim(CHANNEL));
                uch = global("uch", prefixed(URGENT, prim(CHANNEL)));
                bch = global("bch", prefixed(BROADCAST, prim(CHANNEL)));
                chs = global("chs", array(prim(CHANNEL), 3));
                // P takes no parameters, so the tests about arguments and free parameters declare
                // a template Q of their own.
                p = &templ("P", {});
                // Both locations start without an invariant; a test assigns one to the member
                // directly before it calls check().
                a = &p->addLocation("A", expression_t());
                b = &p->addLocation("B", expression_t());
            }

            /** A function writing a global, its parameter and a local. */
            function_t& writer(const std::string& name)
            {
                // The parameter is a reference, so an assignment to q reaches the caller's
                // variable; passing i makes a call write i as well as g.
                function_t& f = function(name, prim(VOID_TYPE), {{"q", prefixed(REF, range(0, 10))}});
                symbol_t q = parameterOf(f, 0);
                symbol_t l = local(f, "l", range(0, 10));
                // The three assignments cover three kinds of target: a global, a parameter and a
                // local. The last one also reads the global i, which the body does not write by
                // name.
                f.body->push(new ExprStatement(bin(ASSIGN, id(g), num(1))));
                f.body->push(new ExprStatement(bin(ASSIGN, id(q), id(l))));
                f.body->push(new ExprStatement(bin(ASSIGN, id(l), id(i))));
                return f;
            }
            /** A function that writes only its own local. */
            function_t& localWriter(const std::string& name)
            {
                // A call to this function changes nothing the caller can see, which makes it the
                // update without effect in UpdatesWithoutEffectAreWarned.
                function_t& f = function(name, prim(VOID_TYPE), {});
                symbol_t l = local(f, "l", range(0, 10));
                f.body->push(new ExprStatement(bin(ASSIGN, id(l), num(2))));
                return f;
            }
        };
    }

    TEST_F(ModelElements, InvariantIsSplitIntoClockPartAndCostRate)
    {
        // The parts are kept in variables so that the test can look for these very nodes after the
        // split.
        expression_t bound = bin(LE, id(x), num(5));
        expression_t three = num(3);
        expression_t upper = bin(LT, id(y), num(2));
        // The rate equation sits inside the left conjunction, so the split has to go down through
        // nested ANDs: (x <= 5 && c' == 3) && y < 2 must become x <= 5 && y < 2, with 3 as the
        // rate.
        a->invariant = bin(AND, bin(AND, bound, bin(EQ, un(RATE, id(c)), three)), upper);
        check();
        EXPECT_TRUE(errors().empty());
        // Dropping the middle term takes a new AND node, and that node needs its own type: later
        // readers of the invariant expect INVARIANT there as on a checked one.
        ASSERT_EQ(AND, a->invariant.getKind());
        EXPECT_EQ(INVARIANT, a->invariant.getType().getKind());
        EXPECT_TRUE(a->invariant[0] == bound);
        EXPECT_TRUE(a->invariant[1] == upper);
        EXPECT_TRUE(a->costRate == three);
    }

    TEST_F(ModelElements, InvariantSplitEdgeCases)
    {
        // A rate equation alone leaves no invariant; of two, the first wins;
        // an invariant without rates stays the very same node.
        expression_t rate = num(4);
        // The rate stands on the right of the equation here and on the left in the first equation
        // of B, so both ways of writing it must be recognised.
        a->invariant = bin(EQ, un(RATE, id(c)), rate);
        expression_t first = num(1);
        // Here 1 == c' && c' == 2 loses both equations, although just the 1 is kept as the rate.
        // The second one must not stay behind in the invariant.
        b->invariant = bin(AND, bin(EQ, first, un(RATE, id(c))), bin(EQ, un(RATE, id(c)), num(2)));
        state_t& plain = p->addLocation("C", expression_t());
        // The conjunct i == 2 has no clock, which must not be enough to make the split rebuild the
        // tree.
        expression_t whole = bin(AND, bin(LE, id(x), num(1)), bin(EQ, id(i), num(2)));
        plain.invariant = whole;
        check();
        EXPECT_TRUE(errors().empty());
        EXPECT_TRUE(a->invariant.empty());
        EXPECT_TRUE(a->costRate == rate);
        EXPECT_TRUE(b->invariant.empty());
        EXPECT_TRUE(b->costRate == first);
        EXPECT_TRUE(plain.invariant == whole);
        EXPECT_TRUE(plain.costRate.empty());
    }

    TEST_F(ModelElements, RefusedInvariants)
    {
        // A lower bound on a clock has the type of a guard, which is weaker than what an invariant
        // may be.
        expression_t lower = bin(GT, id(x), num(3));
        a->invariant = lower;
        // The comparison yields a plain truth value, so its type is acceptable and the assignment
        // inside it is the sole reason for refusal.
        expression_t writing = bin(EQ, bin(ASSIGN, id(i), num(1)), num(1));
        b->invariant = writing;
        check();
        // The order of the list matters: the locations are walked in the order they were added, A
        // before B.
        EXPECT_EQ(std::vector<Diagnostic>({at("$Expression_of_type (guard) $cannot_be_used_as_an_invariant", lower),
                                           at("$Invariant_must_be_side-effect_free", writing)}),
                  errors());
        // A refused invariant is left in place as it was, and no rate is taken from it.
        EXPECT_TRUE(a->invariant == lower);
        EXPECT_TRUE(a->costRate.empty());
    }

    TEST_F(ModelElements, GuardsAndSynchronisations)
    {
        struct Case
        {
            // The rows share one check, so this name does not reach the failure output; it tells
            // the reader what the row is about.
            const char* name;
            expression_t guard;
            expression_t sync;
            std::vector<Diagnostic> errors;
        };
        // The disequality x != 3 is true on two separate stretches of clock values, so it ranks as
        // a constraint and not as a guard.
        expression_t disequality = bin(NEQ, id(x), num(3));
        expression_t writingGuard = bin(GT, bin(ASSIGN, id(i), num(2)), num(1));
        // This node is kept apart from its synchronisation because the error is expected at the
        // channel operand, whereas the errors on clock guards cover the whole label.
        expression_t onInt = id(i);
        // The second argument of sync is 1 for a sender and 0 for a receiver; the broadcast rows
        // depend on that difference.
        expression_t urgentClock = sync(id(uch), 1);
        expression_t receiver = sync(id(bch), 0);
        // The channel expression is valid in itself, an element of chs, but its index i++ writes
        // i.
        expression_t writingSync = sync(bin(ARRAY, id(chs), un(POST_INCREMENT, id(i))), 1);
        std::vector<Case> cases = {
            {"label-free edge", expression_t(), expression_t(), {}},
            {"clock disequality", disequality, expression_t(),
             {at("$Expression_of_type (constraint) $cannot_be_used_as_a_guard", disequality)}},
            {"guard with a side effect", writingGuard, expression_t(),
             {at("$Guard_must_be_side-effect_free", writingGuard)}},
            {"synchronisation on an int", expression_t(), sync(onInt, 1), {at("$Channel_expected", onInt)}},
            {"urgent channel and a clock guard", bin(GT, id(x), num(2)), urgentClock,
             {at("$Clock_guards_are_not_allowed_on_urgent_edges", urgentClock)}},
            {"urgent channel and an int guard", bin(GT, id(i), num(2)), sync(id(uch), 0), {}},
            {"broadcast sender with a clock guard", bin(GT, id(x), num(2)), sync(id(bch), 1), {}},
            {"broadcast receiver with a clock guard", bin(GT, id(x), num(2)), receiver,
             {at("$Clock_guards_are_not_allowed_on_broadcast_receivers", receiver)}},
            {"synchronisation with a side effect", expression_t(), writingSync,
             {at("$Synchronisation_must_be_side-effect_free", writingSync)}},
            {"channel array element", expression_t(), sync(bin(ARRAY, id(chs), id(i)), 0), {}},
        };
        // Since the rows end up in a single model, their expected diagnostics are joined in row
        // order, which is the order in which the edges are added and walked.
        std::vector<Diagnostic> expected;
        for (const Case& k : cases)
        {
            edge_t& e = edge(*p, *a, *b);
            // An empty guard in a row means that the edge keeps the guard it was created with, so
            // the neutral one is tested and not a missing one.
            if (!k.guard.empty())
            {
                e.guard = k.guard;
            }
            e.sync = k.sync;
            expected.insert(expected.end(), k.errors.begin(), k.errors.end());
        }
        check();
        EXPECT_EQ(expected, errors());
        EXPECT_TRUE(warnings().empty());
    }

    TEST_F(ModelElements, UpdatesWithoutEffectAreWarned)
    {
        function_t& onlyLocal = localWriter("onlyLocal");
        function_t& writesGlobal = writer("writesGlobal");
        expression_t noEffect = call(onlyLocal.uid, {});
        // A clock comparison is wrong in two ways as an update: its type is not that of an
        // assignment, and it changes nothing.
        expression_t comparison = bin(LT, id(x), num(3));
        edge(*p, *a, *b);                                         // the neutral update 1
        edge(*p, *a, *b).assign = bin(ASSIGN, id(x), num(0));   // a reset
        edge(*p, *a, *b).assign = call(writesGlobal.uid, {id(i)});  // writes g and i
        edge(*p, *a, *b).assign = noEffect;
        edge(*p, *a, *b).assign = comparison;
        check();
        EXPECT_EQ(std::vector<Diagnostic>({at("$Invalid_assignment_expression", comparison)}), errors());
        // The comparison shows up in both lists, so an error about the type must not suppress the
        // warning. The neutral update of the first edge has no effect either, yet gives no
        // warning.
        EXPECT_EQ(std::vector<Diagnostic>({at("$Expression_does_not_have_any_effect", noEffect),
                                           at("$Expression_does_not_have_any_effect", comparison)}),
                  warnings());
    }

    TEST_F(ModelElements, FunctionSetsHoldOnlyOutsideSymbols)
    {
        function_t& f = writer("f");
        check();
        EXPECT_TRUE(errors().empty());
        // The body also assigns q and l, but both belong to the function and are left out. What a
        // call does to the argument bound to q is a matter for the call itself.
        EXPECT_EQ(std::set<symbol_t>({g}), f.changes);
        // The target of an assignment counts as a dependency too: g is in this set although the
        // body does no more than assign it. The read of l is dropped as internal.
        EXPECT_EQ(std::set<symbol_t>({g, i}), f.depends);
    }

    TEST_F(ModelElements, CallsUseTheSetsOfFunctionsVisitedBefore)
    {
        function_t& f = writer("f");
        // A constant whose initialiser calls a function that reads i.
        function_t& reader = function("reader", range(0, 10), {});
        // The body reads i, so the result of reader is not known before the model runs, even
        // though the call has no arguments that would show it.
        reader.body->push(new ReturnStatement(id(i)));
        // The call itself names no variable. Refusing it takes the dependency set of reader, which
        // therefore has to be filled before the initialiser of K is checked.
        expression_t init = call(reader.uid, {});
        global("K", prefixed(CONSTANT, prim(INT)), init);
        // g is written through f: the update has an effect.
        edge(*p, *a, *b).assign = call(f.uid, {id(i)});
        check();
        EXPECT_EQ(std::vector<Diagnostic>({at("$Must_be_computable_at_compile_time", init)}), errors());
        EXPECT_TRUE(warnings().empty());
    }

    TEST_F(ModelElements, ResultTypesAndReturnedValues)
    {
        // The result types are held in variables because the error is expected at the type and not
        // at the function that has it.
        type_t clockResult = primAt(CLOCK);
        function("clocky", clockResult, {});
        type_t constResult = prefixed(CONSTANT, prim(INT));
        function("consty", constResult, {});
        function_t& good = function("good", range(0, 5), {});
        expression_t clockValue = id(x);
        // Three returns in a function of type int[0,5]: the clock is refused, 7 passes although it
        // lies outside the range, and a return without a value passes as well. The check compares
        // the kind of type, not the value.
        good.body->push(new ReturnStatement(clockValue));
        good.body->push(new ReturnStatement(num(7)));
        good.body->push(new ReturnStatement());
        function_t& failing = function("failing", prim(INT), {});
        // The sum of two clocks has no type. One error must come of it, at the sum, without a
        // second one about the returned value not fitting int.
        expression_t sum = bin(PLUS, id(x), id(y));
        failing.body->push(new ReturnStatement(sum));
        // A record of a bool and a bounded int is an accepted result type, so this function adds
        // nothing to the expected list.
        function("records", record({{"a", prim(BOOL)}, {"b", range(0, 3)}}), {});
        check();
        EXPECT_EQ(std::vector<Diagnostic>({at("$Invalid_return_type", clockResult),
                                           at("$Invalid_return_type", constResult),
                                           at("$Incompatible_argument", clockValue), at("Type error", sum)}),
                  errors());
    }

    TEST_F(ModelElements, StatementsOfABody)
    {
        function_t& f = function("f", prim(VOID_TYPE), {{"v", range(0, 3)}});
        symbol_t v = parameterOf(f, 0);
        // A local initialiser may read variables, but must not write.
        expression_t readsVariable = id(i);
        symbol_t l = local(f, "l", range(0, 10), readsVariable);
        // The initialiser of m writes l, which is local too: writing a local counts as a side
        // effect here just as writing a global would.
        expression_t writes = bin(ASSIGN, id(l), num(1));
        local(f, "m", range(0, 10), writes);
        expression_t clockCondition = id(x);
        expression_t comparison = bin(LT, id(i), num(3));
        // In the step position x < 3 is refused since it is neither an assignment nor a plain
        // value, while i < 3 on an int is accepted as the loop condition.
        expression_t badStep = bin(LT, id(x), num(3));
        f.body->push(new ForStatement(bin(ASSIGN, id(l), num(0)), comparison, badStep, new EmptyStatement()));
        // The three parts of a for loop may be missing; an empty expression must be skipped and
        // not examined.
        f.body->push(new ForStatement(expression_t(), expression_t(), expression_t(), new EmptyStatement()));
        f.body->push(new WhileStatement(clockCondition, new EmptyStatement()));
        // The comparison is placed in the body of a loop to show that the walk goes down into
        // nested statements. The loop condition v, a bounded int, is accepted as a boolean.
        expression_t nested = bin(LT, id(y), num(1));
        f.body->push(new DoWhileStatement(new ExprStatement(nested), id(v)));
        // A clock comparison is a guard type, not a boolean, so a function body cannot branch on
        // it.
        expression_t ifCondition = bin(GT, id(x), num(1));
        f.body->push(new IfStatement(ifCondition, new EmptyStatement(), new ExprStatement(un(PRE_INCREMENT, id(l)))));

        // The loop variable lives in a scope of its own, whose parent is the frame of the body;
        // the body of the loop can then see both.
        frame_t loopScope = frame_t::createFrame(f.body->frame);
        type_t clock = primAt(CLOCK);
        // This variable gives two errors: one at the clock for being declared const, and one for
        // the loop, which cannot run over a clock.
        symbol_t overClock = system.addVariable(&f, loopScope, prefixed(CONSTANT, clock), "k", expression_t())->uid;
        f.body->push(new IterationStatement(overClock, loopScope, new EmptyStatement()));
        frame_t rangeless = frame_t::createFrame(f.body->frame);
        // An int without bounds gives the loop no range to run through. The const prefix, which a
        // clock may not have, is fine here.
        type_t plainInt = prefixed(CONSTANT, prim(INT));
        symbol_t overInt = system.addVariable(&f, rangeless, plainInt, "k2", expression_t())->uid;
        f.body->push(new IterationStatement(overInt, rangeless, new EmptyStatement()));
        frame_t bounded = frame_t::createFrame(f.body->frame);
        symbol_t overRange = system.addVariable(&f, bounded, prefixed(CONSTANT, range(0, 3)), "k3", expression_t())->uid;
        // The accepted form: int[0,3] has bounds, and the body may read k3 and write the local l.
        f.body->push(new IterationStatement(overRange, bounded, new ExprStatement(bin(ASSIGN, id(l), id(overRange)))));
        check();
        // The initialiser of the local m comes first because locals are checked before the
        // statements; the rest follows the order of the body.
        EXPECT_EQ(std::vector<Diagnostic>({
                      at("$Initialiser_must_be_side-effect_free", writes),
                      at("$Invalid_assignment_expression", badStep),
                      at("$Boolean_expected", clockCondition),
                      at("$Invalid_assignment_expression", nested),
                      at("$Boolean_expected", ifCondition),
                      at("$This_type_cannot_be_declared_const_or meta", clock),
                      at("$Scalar_set_or_integer_expected", overClock.getType()),
                      at("$Range_expected", plainInt),
                  }),
                  errors());
        // An accepted initialiser stays the same node and is not replaced by a converted copy.
        EXPECT_TRUE(static_cast<variable_t*>(l.getData())->expr == readsVariable);
    }

    TEST_F(ModelElements, GlobalInitialisers)
    {
        // The same kind of expression is fine for a local in StatementsOfABody; a global needs its
        // value before the model runs, and i is a variable.
        expression_t readsVariable = bin(PLUS, id(i), num(1));
        global("k", range(0, 20), readsVariable);
        type_t rec = record({{"a", range(0, 5)}, {"b", range(0, 5)}});
        expression_t one = num(1);
        expression_t two = num(2);
        // The fields are named in the reverse of their declared order, and the stored list must
        // come out as a, b, so that later code can take fields by position.
        global("r", rec, list({{"b", two}, {"a", one}}));
        expression_t computable = bin(PLUS, id(n), num(1));
        global("m", range(0, 20), computable);
        check();
        EXPECT_EQ(std::vector<Diagnostic>({at("$Must_be_computable_at_compile_time", readsVariable)}), errors());
        expression_t r = globalRecord("r").expr;
        ASSERT_EQ(LIST, r.getKind());
        EXPECT_TRUE(r[0] == one);
        EXPECT_TRUE(r[1] == two);
        EXPECT_TRUE(globalRecord("m").expr == computable);
    }

    TEST_F(ModelElements, TemplateArguments)
    {
        // The four parameters stand for different rules: id needs a value known beforehand, v a
        // fixed place, k again a known value although it is not const, and narrow a place whose
        // range is the same as its own.
        template_t& q = templ("Q", {{"id", prefixed(CONSTANT, range(0, 3))},
                                    {"v", prefixed(REF, range(0, 10))},
                                    {"k", range(0, 10)},
                                    {"narrow", prefixed(REF, range(0, 5))}});
        // With four elements, the index N = 3 names the last one.
        symbol_t arr = global("arr", array(range(0, 10), 4));
        // Good: a constant, a fixed element, a computable value, a location
        // of the right range.
        symbol_t small = global("small", range(0, 5));
        system.addInstance("Good", q, frame_t::createFrame(), {num(1), bin(ARRAY, id(arr), id(n)), id(n), id(small)});
        expression_t writing = bin(ASSIGN, id(i), num(1));
        // The place arr[i] changes whenever i does, so a reference to it would not stay on one
        // element. Compare arr[N] above.
        expression_t moving = bin(ARRAY, id(arr), id(i));
        expression_t notComputable = id(g);
        // The variable g has the range 0 to 10 and the parameter 0 to 5. This is a second node for
        // g, so that the two errors about it can be told apart.
        expression_t wrongRange = id(g);
        system.addInstance("Bad", q, frame_t::createFrame(), {writing, moving, notComputable, wrongRange});
        // A constant is refused for the parameter v, a reference through which the template could
        // write.
        expression_t constant = id(n);
        expression_t failing = bin(PLUS, id(x), id(y));
        system.addInstance("Worse", q, frame_t::createFrame(), {failing, constant, num(1), id(small)});
        check();
        EXPECT_EQ(std::vector<Diagnostic>({
                      at("$Argument_ must_be_side-effect_free", writing),
                      at("$Incompatible_argument", moving),
                      at("$Incompatible_argument", notComputable),
                      at("$Range_of_argument_does_not_match_range_of_formal_parameter", wrongRange),
                      at("Type error", failing),
                      at("$Incompatible_argument", constant),
                  }),
                  errors());
    }

    TEST_F(ModelElements, PartialInstantiationChecksOnlyItsOwnStep)
    {
        template_t& q = templ("Q", {{"u", range(0, 3)}, {"w", range(0, 3)}});
        frame_t fresh = frame_t::createFrame();
        type_t freeType = range(0, 3);
        // The symbol z is a parameter of Half itself, so Half has an argument and a free parameter
        // at the same time.
        fresh.addSymbol("z", freeType);
        instance_t& half = system.addInstance("Half", q, fresh, {num(1)});
        expression_t notComputable = id(i);
        system.addInstance("Full", half, frame_t::createFrame(), {notComputable});
        check();
        // Half binds u to 1; Full binds z, the free parameter of Half.
        EXPECT_EQ(std::vector<Diagnostic>({at("$Incompatible_argument", notComputable)}), errors());
    }

    TEST_F(ModelElements, FreeProcessParameters)
    {
        type_t bounded = range(0, 3);
        type_t unbounded = primAt(INT);
        // A reference made without a place is reported at what it wraps.
        type_t referenced = range(0, 3);
        type_t reference = referenced.createPrefix(REF);
        type_t restrictedType = range(0, 3);
        type_t scalar = scalarSet(2, "#scalarset0");
        template_t& q = templ("Q", {{"a", bounded}, {"b", unbounded}, {"c", reference}, {"d", restrictedType},
                                    {"e", scalar}});
        // The type of d is bounded and would pass otherwise; putting the symbol into the
        // restricted set by hand isolates that one rule.
        q.restricted.insert(q.parameters[3]);
        // The template is made a process without arguments, which leaves its five parameters free.
        // Of these a and e, the bounded int and the scalar, are accepted.
        system.addProcess(q);
        check();
        EXPECT_EQ(std::vector<Diagnostic>({
                      at("$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar", unbounded),
                      at("$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar", referenced),
                      at("$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                         "declaration_or_select_expression",
                         restrictedType),
                  }),
                  errors());
    }

    TEST_F(ModelElements, ChannelPriorities)
    {
        expression_t variableIndex = id(i);
        expression_t notChannel = id(i);
        // The type is built from the inside out: three rows of two channels.
        symbol_t grid = global("grid", array(array(prim(CHANNEL), 2), 3));
        expression_t fixedIndex = id(n);
        expression_t movingIndex = un(POST_INCREMENT, id(i));
        system.beginChanPriority(id(ch));
        system.addChanPriority(',', bin(ARRAY, id(chs), id(n)));
        system.addChanPriority('<', bin(ARRAY, id(chs), variableIndex));
        // An entry may be an empty expression, and no diagnostic is expected for it.
        system.addChanPriority('<', expression_t());
        // A second list is started in the same model, and its first entry is checked like the
        // entries added later.
        system.beginChanPriority(notChannel);
        system.addChanPriority(',', id(chs));
        system.addChanPriority(',', bin(ARRAY, bin(ARRAY, id(grid), fixedIndex), movingIndex));
        check();
        EXPECT_EQ(std::vector<Diagnostic>({at("$Must_be_computable_at_compile_time", variableIndex),
                                           at("$Channel_expected", notChannel),
                                           at("$Must_be_computable_at_compile_time", movingIndex),
                                           at("$Index_must_be_side-effect_free", fixedIndex)}),
                  errors());
    }

    TEST_F(ModelElements, ProgressMeasuresAreTypedAfterTheWalk)
    {
        // A clock comparison is not a boolean, so it cannot be the guard of a progress measure.
        expression_t clockGuard = bin(LT, id(x), num(3));
        expression_t measure = bin(PLUS, id(i), num(1));
        system.addProgressMeasure(&system.getGlobals(), clockGuard, measure);
        expression_t clockMeasure = id(x);
        // This measure belongs to the template and has no guard; a missing guard must not be
        // reported.
        system.addProgressMeasure(p, expression_t(), clockMeasure);
        check();
        EXPECT_EQ(std::vector<Diagnostic>({at("$Progress_guard_must_evaluate_to_a_boolean", clockGuard),
                                           at("$Progress_measure_must_evaluate_to_a_value", clockMeasure)}),
                  errors());
        // The type can be read from the node the test still holds, so typing works on the stored
        // expression in place.
        EXPECT_EQ(INT, measure.getType().getKind());
    }

    TEST_F(ModelElements, GlobalUpdatesAreExaminedAtConstruction)
    {
        expression_t before = bin(PLUS, id(x), id(y));
        system.setBeforeUpdate(before);
        expression_t after = bin(ASSIGN, id(i), num(1));
        system.setAfterUpdate(after);
        // The updates have to be set before this call: creating the checker is what examines them,
        // and no walk follows in this test.
        make();
        EXPECT_EQ(std::vector<Diagnostic>({at("Type error", before)}), errors());
        // The assignment is typed even though the update examined before it failed.
        EXPECT_TRUE(after.getType().is(INT));
    }

    TEST_F(ModelElements, Properties)
    {
        function_t& bump = function("bump", range(0, 10), {});
        bump.body->push(new ExprStatement(bin(ASSIGN, id(g), num(1))));
        bump.body->push(new ReturnStatement(id(g)));
        // This walk must come before the properties: it fills in the set of symbols that bump
        // changes, and the row with the side effect relies on it.
        check();
        ASSERT_TRUE(errors().empty());
        struct Case
        {
            const char* name;
            expression_t property;
            std::vector<Diagnostic> errors;
        };
        expression_t inner = un(AG, id(i));
        expression_t nested = un(EF, inner);
        // The write is hidden in bump, yet the error covers the whole property and not the call.
        expression_t writing = un(EF, bin(EQ, call(bump.uid, {}), num(0)));
        expression_t plain = bin(GT, id(x), num(3));
        // Here the error covers the operand, which is why the row expects failing[0].
        expression_t failing = un(EF, bin(PLUS, id(x), id(y)));
        // The left operand has a quantifier of its own beneath the leads-to operator, which counts
        // as one too, and the right operand writes i. Both errors are expected, the side effect
        // first.
        expression_t both = bin(LEADSTO, un(EF, id(i)), bin(ASSIGN, id(i), num(1)));
        std::vector<Case> cases = {
            {"reachability", un(EF, bin(GT, id(x), num(3))), {}},
            {"invariantly", un(AG, expression_t::createDeadlock(span())), {}},
            {"leads to", bin(LEADSTO, id(i), bin(LT, id(x), num(2))), {}},
            {"control over a formula", un(CONTROL, un(AF, id(i))), {}},
            {"nested quantifier", nested, {at("$Nesting_of_path_quantifiers_is_not_allowed", inner)}},
            {"side effect", writing, {at("$Property_ must_be_side-effect_free", writing)}},
            {"no quantifier", plain, {at("$Property_must_be_a_valid_formula", plain)}},
            {"type error", failing, {at("Type error", failing[0])}},
            {"side effect and nesting", both,
             {at("$Property_ must_be_side-effect_free", both),
              at("$Nesting_of_path_quantifiers_is_not_allowed", both[0])}},
        };
        for (const Case& k : cases)
        {
            // Errors pile up in the system, so without this a row would also see those of the rows
            // before it.
            system.clearErrors();
            checker->checkProperty(k.property);
            EXPECT_EQ(k.errors, errors()) << k.name;
        }
    }
}
