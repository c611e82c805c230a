// Declared types (prefixes, ranges, array sizes, references, const) and
// the matching of initialisers against them.
#include <algorithm>

#include "type_checker_fixture.h"

namespace checker_test
{
    namespace
    {
        // Supplies the names the cases refer to: the constants N, which is 4, and flag, the
        // variable k and the clock x. Tests build expressions on them with id().
        class Declarations : public ModelFixture
        {
        public:
            symbol_t n, k, flag, x;

            Declarations()
            {
                n = global("N", prefixed(CONSTANT, prim(INT)), num(4));
                k = global("k", range(0, 9));
                flag = global("flag", prefixed(CONSTANT, prim(BOOL)), truth(true));
                x = global("x", prim(CLOCK));
                make();
            }

            std::vector<Diagnostic> checkType(type_t type)
            {
                // Errors of earlier checks are dropped first, so the result belongs to this type
                // alone.
                system.clearErrors();
                checker->checkType(type, false);
                return errors();
            }
        };
    }

    // Each case expects an exact list, so a missing error, an extra one and one on the wrong node
    // all fail. An empty list means that the type is accepted without complaint.
    TEST_F(Declarations, PrefixesRangesSizesAndReferences)
    {
        // Each case builds a type and names the nodes its errors are on.
        struct Case
        {
            const char* name;
            type_t type;
            std::vector<Diagnostic> errors;
        };
        std::vector<Case> cases;
        auto add = [&](const char* name, type_t type, std::vector<Diagnostic> errors) {
            cases.push_back({name, type, errors});
        };

        add("bounded int over a constant", type_t::createRange(prim(INT), num(0), id(n), span()), {});
        {
            // The bound is kept in a variable because the same node must go into the type and into
            // the expected diagnostic.
            expression_t bound = id(k);
            add("bound read from a variable", type_t::createRange(prim(INT), num(0), bound, span()),
                {at("$Must_be_computable_at_compile_time", bound)});
        }
        {
            // flag is a constant, so the bound is computable, and the one complaint is that a bool
            // is not an integer here.
            expression_t bound = id(flag);
            add("boolean bound", type_t::createRange(prim(INT), num(0), bound, span()),
                {at("$Integer_expected", bound)});
        }
        {
            // A clock breaks both rules for a bound, and the integer error comes before the one on
            // computability.
            expression_t bound = id(x);
            add("clock bound", type_t::createRange(prim(INT), bound, num(3), span()),
                {at("$Integer_expected", bound), at("$Must_be_computable_at_compile_time", bound)});
        }
        {
            // The sum of two clocks already fails as an expression, and no bound errors are added
            // on top of that.
            expression_t bound = bin(PLUS, id(x), id(x));
            add("bound with a type error", type_t::createRange(prim(INT), num(0), bound, span()),
                {at("Type error", bound)});
        }
        {
            // The bounds are fine; it is the base that is not allowed, and the error sits on the
            // range type.
            type_t t = type_t::createRange(prim(CLOCK), num(0), num(3), span());
            add("range over clocks", t, {at("$Range_over_this_type_not_allowed", t)});
        }
        add("scalar range", range(0, 3, SCALAR), {});
        add("array over a range", array(prim(BOOL), 3), {});
        {
            // A range gives an array its size, as in the case above, while a plain int is refused
            // with the error on the array.
            type_t t = type_t::createArray(prim(INT), prim(INT), span());
            add("array over a plain int", t, {at("$Invalid_array_size", t)});
        }
        {
            // The check goes down to the base type: the error is on the clock and not on the const
            // around it. The channel case below does the same through an array.
            type_t clock = primAt(CLOCK);
            type_t t = prefixed(CONSTANT, clock);
            add("const clock", t, {at("$This_type_cannot_be_declared_const_or meta", clock)});
        }
        add("const bounded int", prefixed(CONSTANT, range(0, 3)), {});
        add("meta array of ints", prefixed(META, array(range(0, 3), 2)), {});
        {
            type_t chan = primAt(CHANNEL);
            add("const array of channels", prefixed(CONSTANT, array(chan, 2)),
                {at("$This_type_cannot_be_declared_const_or meta", chan)});
        }
        {
            // No const or meta is written here, yet the clock field is refused with the same
            // message, so record fields have to meet the same rule.
            type_t clock = primAt(CLOCK);
            add("record with a clock field", record({{"a", range(0, 3)}, {"c", clock}}),
                {at("$This_type_cannot_be_declared_const_or meta", clock)});
        }
        add("nested record", record({{"a", prim(BOOL)}, {"r", record({{"b", range(0, 1)}})}}), {});
        add("named int", type_t::createLabel(range(0, 3), "T", span()), {});
        {
            // For a misplaced urgent, broadcast or committed the error is on the prefixed type
            // itself, unlike the const cases above.
            type_t t = prefixed(URGENT, range(0, 3));
            add("urgent int", t, {at("$Prefix_urgent_only_allowed_for_locations_and_channels", t)});
        }
        add("urgent channel", prefixed(URGENT, prim(CHANNEL)), {});
        add("urgent broadcast channel", prefixed(BROADCAST, prefixed(URGENT, prim(CHANNEL))), {});
        {
            type_t t = prefixed(BROADCAST, range(0, 3));
            add("broadcast int", t, {at("$Prefix_broadcast_only_allowed_for_channels", t)});
        }
        add("committed location", prefixed(COMMITTED, prim(LOCATION)), {});
        {
            type_t t = prefixed(COMMITTED, prim(CHANNEL));
            add("committed channel", t, {at("$Prefix_committed_only_allowed_for_locations", t)});
        }
        for (kind_t kind : {CLOCK, CHANNEL, SCALAR})
        {
            add("reference to a referable type", prefixed(REF, prim(kind)), {});
        }
        add("reference to a bounded int", prefixed(REF, range(0, 3)), {});
        add("reference to an array", prefixed(REF, array(prim(BOOL), 2)), {});
        add("reference to a record", prefixed(REF, record({{"a", prim(BOOL)}})), {});
        {
            type_t t = prefixed(REF, prim(COST));
            add("reference to a cost", t, {at("$Reference_to_this_type_not_allowed", t)});
        }
        {
            // Neither the const nor the reference hides the misplaced urgent: the error is on the
            // inner type t.
            type_t t = prefixed(URGENT, prim(INT));
            type_t r = prefixed(REF, t);
            add("urgent under a const reference", prefixed(CONSTANT, r),
                {at("$Prefix_urgent_only_allowed_for_locations_and_channels", t)});
        }
        add("plain clock", prim(CLOCK), {});

        for (const Case& c : cases)
        {
            EXPECT_EQ(c.errors, checkType(c.type)) << c.name;
        }
    }

    // A value that fits the declared type directly is handed back as it is; a bool also fits an
    // int.
    TEST_F(Declarations, InitialiserAssignableStaysTheSameNode)
    {
        expression_t init = num(3);
        EXPECT_TRUE(checker->checkInitialiser(range(0, 5), init) == init);
        expression_t flagInit = truth(false);
        EXPECT_TRUE(checker->checkInitialiser(prim(INT), flagInit) == flagInit);
        EXPECT_TRUE(errors().empty());
    }

    TEST_F(Declarations, ArrayInitialiserIsRebuiltWithTheDeclaredType)
    {
        type_t type = array(range(0, 5), 2);
        expression_t one = num(1);
        expression_t two = num(2);
        expression_t init = list({{"", one}, {"", two}});
        expression_t result = checker->checkInitialiser(type, init);
        EXPECT_TRUE(errors().empty());
        ASSERT_EQ(LIST, result.getKind());
        // The list is a new node with the declared type and the start position of the written one,
        // so later errors can still point at the source. The elements that fit are the very nodes
        // passed in.
        EXPECT_FALSE(result == init);
        EXPECT_TRUE(result.getType() == type);
        EXPECT_EQ(init.getPosition().start, result.getPosition().start);
        ASSERT_EQ(2u, result.getSize());
        EXPECT_TRUE(result[0] == one);
        EXPECT_TRUE(result[1] == two);

        // The number of elements is not compared with the size here.
        checker->checkInitialiser(type, list({{"", num(1)}, {"", num(2)}, {"", num(3)}}));
        EXPECT_TRUE(errors().empty());

        // Array elements have no names, so the label x draws an error on its element; the
        // unlabelled second element adds none.
        expression_t named = num(1);
        checker->checkInitialiser(type, list({{"x", named}, {"", num(2)}}));
        EXPECT_EQ(std::vector<Diagnostic>({at("$Field_name_not_allowed_in_array_initialiser", named)}), errors());
    }

    // An unnamed element goes to the field after the last one filled, and a named one to its own
    // field, from where counting goes on. With the fields a and b, naming b as 2 and then a as 1
    // gives the slots 1, 2, while b as 2 followed by an unnamed 3 leaves no field for the 3.
    TEST_F(Declarations, RecordInitialiserComesBackInFieldOrder)
    {
        type_t type = record({{"a", range(0, 5)}, {"b", range(0, 5)}});
        struct Element
        {
            std::string label;
            int value;
        };
        struct
        {
            const char* name;
            std::vector<Element> elements;
            std::vector<int> slots;    // values in field order, -1 for an empty slot
            const char* error;         // on the element at errorAt, or on the list when errorAt is -1
            int errorAt;
        } cases[] = {
            {"in order", {{"", 1}, {"", 2}}, {1, 2}, nullptr, 0},
            {"named out of order", {{"b", 2}, {"a", 1}}, {1, 2}, nullptr, 0},
            {"positional then named", {{"", 1}, {"b", 2}}, {1, 2}, nullptr, 0},
            {"a field twice", {{"a", 1}, {"a", 2}}, {1, -1}, "$Multiple_initialisers_for_field", 1},
            {"too few", {{"", 1}}, {1, -1}, "$Incomplete_initialiser", -1},
            {"too many", {{"", 1}, {"", 2}, {"", 3}}, {1, 2}, "$Too_many_elements_in_initialiser", 2},
            {"unknown field", {{"", 1}, {"z", 2}, {"", 3}}, {1, -1}, "$Unknown_field", 1},
            {"named past the end", {{"b", 2}, {"", 3}}, {-1, 2}, "$Too_many_elements_in_initialiser", 1},
        };
        // In the unknown field case 1 goes into a, z ends the loop, and the 3 is not placed
        // although b is free, so b stays empty and a second error follows. With too many elements
        // both fields are already filled, so there is just one error.
        for (const auto& c : cases)
        {
            system.clearErrors();
            std::vector<std::pair<std::string, expression_t>> items;
            for (const Element& e : c.elements)
            {
                items.push_back({e.label, num(e.value)});
            }
            expression_t init = list(items);
            expression_t result = checker->checkInitialiser(type, init);
            ASSERT_EQ(LIST, result.getKind()) << c.name;
            EXPECT_TRUE(result.getType() == type) << c.name;
            ASSERT_EQ(c.slots.size(), result.getSize()) << c.name;
            for (uint32_t s = 0; s < c.slots.size(); ++s)
            {
                if (c.slots[s] < 0)
                {
                    EXPECT_TRUE(result[s].empty()) << c.name << " slot " << s;
                }
                else
                {
                    // Fatal, so that getValue() below is not reached on an empty slot.
                    ASSERT_FALSE(result[s].empty()) << c.name << " slot " << s;
                    EXPECT_EQ(c.slots[s], result[s].getValue()) << c.name << " slot " << s;
                }
            }
            std::vector<Diagnostic> expected;
            if (c.error != nullptr)
            {
                // An error about one element is on that element; an incomplete list has no such
                // element, so -1 selects the list itself.
                expected.push_back(at(c.error, c.errorAt < 0 ? init : init[c.errorAt]));
            }
            // A loop stopped early leaves a field without an element.
            if (c.error != nullptr && std::string(c.error) != "$Incomplete_initialiser" &&
                std::count(c.slots.begin(), c.slots.end(), -1) > 0)
            {
                expected.push_back(at("$Incomplete_initialiser", init));
            }
            // The order counts too: the error on an element comes before the one on the incomplete
            // list.
            EXPECT_EQ(expected, errors()) << c.name;
        }
    }

    TEST_F(Declarations, NestedListsAreRebuiltLevelByLevel)
    {
        type_t element = record({{"a", range(0, 5)}, {"b", prim(BOOL)}});
        type_t type = array(element, 2);
        // The first record names its fields in reverse and the second gives them by position. Both
        // must come back as a, b, so the value at [0][0] is 1 although it was written second.
        expression_t init = list({{"", list({{"b", truth(true)}, {"a", num(1)}})},
                                  {"", list({{"", num(2)}, {"", truth(false)}})}});
        expression_t result = checker->checkInitialiser(type, init);
        EXPECT_TRUE(errors().empty());
        ASSERT_EQ(2u, result.getSize());
        for (uint32_t k = 0; k < 2; ++k)
        {
            expression_t inner = result[k];
            ASSERT_EQ(LIST, inner.getKind());
            EXPECT_TRUE(inner.getType().is(RECORD));
            ASSERT_EQ(2u, inner.getSize());
            EXPECT_TRUE(inner[0].getType().is(INT)) << k;
            EXPECT_TRUE(inner[1].getType().is(BOOL)) << k;
        }
        EXPECT_EQ(1, result[0][0].getValue());
        EXPECT_EQ(2, result[1][0].getValue());
    }

    // When the initialiser does not fit the declared type, the same node comes back with one error
    // on it, so the caller has an expression to go on with even after a failure.
    TEST_F(Declarations, InitialisersThatFitNoShape)
    {
        type_t rec = record({{"a", range(0, 5)}});
        struct
        {
            const char* name;
            type_t type;
            expression_t init;
        } cases[] = {
            {"list for an int", range(0, 5), list({{"", num(1)}})},
            {"value for a record", rec, num(1)},
            {"value for an array", array(range(0, 5), 2), num(1)},
            {"clock value for an int", range(0, 5), id(x)},
        };
        for (const auto& c : cases)
        {
            system.clearErrors();
            EXPECT_TRUE(checker->checkInitialiser(c.type, c.init) == c.init) << c.name;
            EXPECT_EQ(std::vector<Diagnostic>({at("$Invalid_initialiser", c.init)}), errors()) << c.name;
        }
    }
}
