// The persistent and compile-time symbol sets, the tests built on them,
// and the predicates on declared types.
#include "type_checker_fixture.h"

namespace checker_test
{
    namespace
    {
        // Declares one global or parameter of each flavour the symbol sets must tell apart, plus
        // two functions that differ only in what they read: one reads a variable, the other a
        // constant. The tests take the symbols from the members instead of looking them up by
        // name.
        class SymbolAnalyses : public ModelFixture
        {
        public:
            symbol_t n, arr, x, c, id_, v, k, reader, constReader;

            SymbolAnalyses()
            {
                n = global("N", prefixed(CONSTANT, prim(INT)), num(5));
                // The index type is int[0,N], so N has to be declared before the array whose bound
                // refers to it.
                arr = global("a", type_t::createArray(range(0, 10), type_t::createRange(prim(INT), num(0), id(n)),
                                                      span()));
                x = global("x", prim(CLOCK));
                c = global("c", prim(CHANNEL));
                // The three parameters are a constant, a reference and a plain value. The handles
                // below are taken by index, so reordering the list silently swaps what id_, v and
                // k stand for.
                template_t& t = templ("T", {{"id", prefixed(CONSTANT, range(0, 3))},
                                            {"v", prefixed(REF, range(0, 10))},
                                            {"k", range(0, 10)}});
                id_ = t.parameters[0];
                v = t.parameters[1];
                k = t.parameters[2];
                function_t& r = function("reader", range(0, 10), {{"p", prim(INT)}});
                // Reads a[0], a variable. That read alone makes a call to reader not computable at
                // compile time, although the call changes nothing.
                r.body->push(new ReturnStatement(bin(PLUS, id(parameterOf(r, 0)), bin(ARRAY, id(arr), num(0)))));
                reader = r.uid;
                function_t& cr = function("constReader", range(0, 10), {{"p", prim(INT)}});
                // Reads only its parameter and N, so a call with a constant argument stays
                // computable.
                cr.body->push(new ReturnStatement(bin(PLUS, id(parameterOf(cr, 0)), id(n))));
                constReader = cr.uid;
                // Comes last so that every declaration and both function bodies are in place when
                // the model is checked.
                check();
            }
        };
    }

    TEST_F(SymbolAnalyses, SetsSortSymbolsByConstness)
    {
        PersistentVariables persistent;
        CompileTimeComputableValues fixed;
        // Both sets are visitors and hold nothing useful until the system has been walked, so
        // accept must precede the queries below.
        system.accept(persistent);
        system.accept(fixed);
        // No symbol is in both sets. A constant or constant parameter is fixed, while a variable,
        // clock, channel, reference or value parameter is persistent. The function is in neither,
        // which is why two flags are needed instead of one.
        struct
        {
            const char* name;
            symbol_t symbol;
            bool persistent;
            bool fixed;
        } cases[] = {
            {"constant", n, false, true},       {"array", arr, true, false},
            {"clock", x, true, false},          {"channel", c, true, false},
            {"constant parameter", id_, false, true}, {"reference parameter", v, true, false},
            {"value parameter", k, true, false}, {"function", reader, false, false},
        };
        for (const auto& e : cases)
        {
            EXPECT_EQ(e.persistent, persistent.get().count(e.symbol) == 1) << e.name;
            EXPECT_EQ(e.fixed, fixed.contains(e.symbol)) << e.name;
        }
        // Function parameters and locals are in neither set.
        function_t& f = system.getGlobals().functions.front();
        EXPECT_EQ(0u, persistent.get().count(f.body->frame[0]));
        EXPECT_FALSE(fixed.contains(f.body->frame[0]));
    }

    TEST_F(SymbolAnalyses, ComputableSideEffectFreeAndFixed)
    {
        // The three answers are independent. For example k = 1 has a side effect but still denotes
        // the fixed location k, while k++ has a side effect and yields no location. The element
        // a[id] is a fixed location because id is constant, yet its content is not computable;
        // a[k] is neither, since k may change. A comma expression takes its location from the
        // right operand.
        struct
        {
            const char* name;
            expression_t e;
            bool computable;
            bool sideEffectFree;
            bool fixedLocation;
        } cases[] = {
            {"call reading constants", bin(PLUS, call(constReader, {id(n)}), num(1)), true, true, false},
            {"call reading a variable", call(reader, {id(n)}), false, true, false},
            {"constant plus parameter", bin(PLUS, id(n), id(k)), false, true, false},
            {"constant parameter", id(id_), true, true, false},
            {"element at a constant", bin(ARRAY, id(arr), id(id_)), false, true, true},
            {"element at a variable", bin(ARRAY, id(arr), id(k)), false, true, false},
            {"variable", id(k), false, true, true},
            {"assignment", bin(ASSIGN, id(k), num(1)), false, false, true},
            {"comma ending in a variable", bin(COMMA, num(1), id(v)), false, true, true},
            {"post increment", un(POST_INCREMENT, id(k)), false, false, false},
        };
        for (const auto& e : cases)
        {
            // ASSERT rather than EXPECT, so the predicates are not asked about an expression that
            // failed its type check.
            ASSERT_TRUE(checker->checkExpression(e.e)) << e.name;
            EXPECT_EQ(e.computable, checker->isCompileTimeComputable(e.e)) << e.name;
            EXPECT_EQ(e.sideEffectFree, checker->isSideEffectFree(e.e)) << e.name;
            EXPECT_EQ(e.fixedLocation, checker->isFixedLocation(e.e)) << e.name;
        }
    }

    TEST_F(ModelFixture, TypePredicates)
    {
        // One constant field is enough to make the record not mutable, and one plain field is
        // enough to make it not constant, so for this record both predicates answer false.
        type_t mixed = record({{"a", prefixed(CONSTANT, prim(INT))}, {"b", prim(INT)}});
        type_t allConst = record({{"a", prefixed(CONSTANT, prim(INT))}, {"b", prefixed(CONSTANT, prim(BOOL))}});
        struct
        {
            const char* name;
            type_t type;
            // constant and mutable_ are not opposites, hence separate columns. A valid result is a
            // narrower notion than a value: const int, an array, a clock, a cost, a reference and
            // a meta int are all values but cannot be returned. Void, guard and unknown count as
            // mutable only because nothing in them is constant.
            bool constant, mutable_, value, validResult;
        } cases[] = {
            {"bounded int", range(0, 5), false, true, true, true},
            {"const int", prefixed(CONSTANT, prim(INT)), true, false, true, false},
            {"bool array", array(prim(BOOL), 3), false, true, true, false},
            {"clock", prim(CLOCK), false, true, true, false},
            {"channel", prim(CHANNEL), false, true, false, false},
            {"cost", prim(COST), false, true, true, false},
            {"scalar", scalarSet(3, "#scalarset0"), false, true, true, true},
            {"record with one const field", mixed, false, false, true, false},
            {"record of const fields", allConst, true, false, true, false},
            {"record of plain fields", record({{"a", range(0, 1)}, {"b", prim(BOOL)}}), false, true, true, true},
            {"reference to int", prefixed(REF, prim(INT)), false, true, true, false},
            {"meta int", prefixed(META, range(0, 3)), false, true, true, false},
            {"void", prim(VOID_TYPE), false, true, false, false},
            {"guard", prim(GUARD), false, true, false, false},
            {"unknown", type_t(), false, true, false, false},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(c.constant, isConstant(c.type)) << c.name;
            EXPECT_EQ(c.mutable_, isMutable(c.type)) << c.name;
            EXPECT_EQ(c.value, isValueType(c.type)) << c.name;
            EXPECT_EQ(c.validResult, isValidReturnType(c.type)) << c.name;
        }
    }

    TEST_F(ModelFixture, ChannelCapabilities)
    {
        EXPECT_EQ(2, channelCapability(prim(CHANNEL)));
        EXPECT_EQ(1, channelCapability(prefixed(BROADCAST, prim(CHANNEL))));
        // Urgent gives 0 whether or not broadcast is wrapped around it, so the urgent check has to
        // win over the broadcast one.
        EXPECT_EQ(0, channelCapability(prefixed(URGENT, prim(CHANNEL))));
        EXPECT_EQ(0, channelCapability(prefixed(BROADCAST, prefixed(URGENT, prim(CHANNEL)))));
        // The prefix sits on the element type, so the capability is asked of the element and not
        // of the array.
        EXPECT_EQ(0, channelCapability(array(prefixed(URGENT, prim(CHANNEL)), 2).getArrayElement()));
    }

    TEST_F(ModelFixture, SameBaseType)
    {
        type_t s = scalarSet(3, "#scalarset0");
        // Scalar types match by label and bounds together: the same label with size 4 instead of 3
        // differs, and so does size 3 under another label. Without labels, equal bounds suffice,
        // but a labelled set never matches a bare range. Two plain integers answer false, so the
        // predicate is no general type equality.
        struct
        {
            const char* name;
            type_t p, q;
            bool same;
        } cases[] = {
            {"one declaration", s, s, true},
            {"through const and reference", prefixed(CONSTANT, s), prefixed(REF, s), true},
            {"equal labels and bounds", s, scalarSet(3, "#scalarset0"), true},
            {"other declaration", s, scalarSet(3, "#scalarset1"), false},
            {"other size", s, scalarSet(4, "#scalarset0"), false},
            {"unlabelled ranges", range(0, 2, SCALAR), range(0, 2, SCALAR), true},
            {"label against bare range", s, range(0, 2, SCALAR), false},
            {"integers", prim(INT), prim(INT), false},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(c.same, isSameBaseType(c.p, c.q)) << c.name;
            // Asked in both directions because the relation must be symmetric, notably for the
            // label against the bare range.
            EXPECT_EQ(c.same, isSameBaseType(c.q, c.p)) << c.name;
        }
    }
}
