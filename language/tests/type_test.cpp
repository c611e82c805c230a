/*
 * Builds types with the static makers of type_t and checks what the handles report, without a
 * parser or checker involved. A type is a tree of nodes in which prefixes, labels, references and
 * ranges wrap a base type. The predicates and strip look through those wrappers, while the record
 * and array accessors carry some of them over to the part they return. rename and subst give a new
 * tree and leave the one they are called on as it was.
 */
#include "language/type.h"

#include <gtest/gtest.h>

using namespace VOSK;
using namespace VOSK::Constants;

namespace
{
    type_t prim(kind_t k) { return type_t::createPrimitive(k); }

    // int[0,10]: a RANGE over INT with constant bounds.
    type_t boundedInt(int lo, int hi)
    {
        // The bounds are passed on as constant expressions in the order given; nothing here checks
        // that lo is at most hi.
        return type_t::createRange(prim(INT), expression_t::createConstant(lo), expression_t::createConstant(hi));
    }
}

// A default handle has no node, yet most queries answer as for an UNKNOWN type instead of failing,
// so callers can ask without testing first. size() is the exception and throws.
TEST(TypeTest, EmptyHandleIsUnknown)
{
    type_t t;
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(UNKNOWN, t.getKind());
    EXPECT_TRUE(t.isUnknown());
    EXPECT_TRUE(t.is(UNKNOWN));
    for (kind_t k : {INT, BOOL, CLOCK, CONSTANT, RANGE, RECORD, ARRAY, LABEL})
    {
        EXPECT_FALSE(t.is(k)) << k;
    }
    EXPECT_FALSE(t.isIntegral());
    EXPECT_FALSE(t.isFormula());
    EXPECT_TRUE(t.strip().empty());
    EXPECT_EQ(-1, t.findIndexOf("a"));
    // A real node of kind UNKNOWN is not an empty handle, but isUnknown treats both alike.
    EXPECT_TRUE(prim(UNKNOWN).isUnknown());
    EXPECT_THROW(t.size(), std::logic_error);
    // The largest 32-bit value is the end of a position that was never set; a primitive made
    // without a position reports the same.
    EXPECT_EQ(0xFFFFFFFFu, t.getPosition().end);
    EXPECT_TRUE(t.getExpression().empty());
    EXPECT_EQ("unknown", t.toString());
}

// The classes are nested: integral within invariant, within guard, within constraint, within
// formula. Each row is therefore some number of false answers followed by true ones, as GUARD
// gives false, false, true, true, true. Clocks and channels belong to none of the classes.
TEST(TypeTest, ClassificationLattice)
{
    // integral, invariant, guard, constraint, formula
    struct { kind_t kind; bool answers[5]; } cases[] = {
        {BOOL, {true, true, true, true, true}},
        {INT, {true, true, true, true, true}},
        {CLOCK, {false, false, false, false, false}},
        {INVARIANT, {false, true, true, true, true}},
        {GUARD, {false, false, true, true, true}},
        {CONSTRAINT, {false, false, false, true, true}},
        {FORMULA, {false, false, false, false, true}},
        {CHANNEL, {false, false, false, false, false}},
    };
    for (const auto& c : cases)
    {
        // Wrappers do not change the answer.
        for (type_t t : {prim(c.kind), prim(c.kind).createPrefix(CONSTANT),
                         type_t::createLabel(prim(c.kind).createPrefix(META), "T")})
        {
            EXPECT_EQ(c.answers[0], t.isIntegral()) << c.kind;
            EXPECT_EQ(c.answers[1], t.isInvariant()) << c.kind;
            EXPECT_EQ(c.answers[2], t.isGuard()) << c.kind;
            EXPECT_EQ(c.answers[3], t.isConstraint()) << c.kind;
            EXPECT_EQ(c.answers[4], t.isFormula()) << c.kind;
        }
    }
}

// is(k) holds if k is met at any step from the outermost wrapper down to the base, whereas strip
// returns only the base. A range counts as a wrapper for both, so const int[0,10] is CONSTANT,
// RANGE and INT and strips to INT.
TEST(TypeTest, IsAndStripLookThroughWrappers)
{
    type_t channel = prim(CHANNEL);
    // createPrefix wraps from the outside, so the last call is the outermost: BROADCAST over
    // URGENT over CHANNEL.
    type_t broadcastUrgent = channel.createPrefix(URGENT).createPrefix(BROADCAST);
    type_t constRange = boundedInt(0, 10).createPrefix(CONSTANT);
    type_t refLabel = type_t::createLabel(boundedInt(0, 3), "T").createPrefix(REF);
    type_t arrayOfInt = type_t::createArray(prim(INT), boundedInt(0, 3));
    type_t typedefInt = type_t::createTypeDef("T", prim(INT));

    struct { type_t type; kind_t kind; bool is; } cases[] = {
        {broadcastUrgent, CHANNEL, true},
        {broadcastUrgent, URGENT, true},
        {broadcastUrgent, BROADCAST, true},
        {broadcastUrgent, COMMITTED, false},
        {constRange, CONSTANT, true},
        {constRange, RANGE, true},
        {constRange, INT, true},
        {constRange, BOOL, false},
        {refLabel, REF, true},
        {refLabel, LABEL, true},
        {refLabel, INT, true},
        {arrayOfInt, ARRAY, true},
        {arrayOfInt, INT, false},  // the element is not looked into
        {typedefInt, TYPEDEF, true},
        {typedefInt, INT, false},  // a type definition is no wrapper
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.is, c.type.is(c.kind)) << c.type.toString() << " is " << c.kind;
    }

    struct { type_t type; kind_t stripped; } strips[] = {
        {broadcastUrgent, CHANNEL},
        {constRange, INT},
        {refLabel, INT},
        {arrayOfInt, ARRAY},
        {typedefInt, TYPEDEF},
        {prim(CLOCK).createPrefix(META), CLOCK},
    };
    for (const auto& c : strips)
    {
        EXPECT_EQ(c.stripped, c.type.strip().getKind()) << c.type.toString();
    }
    EXPECT_EQ(channel, broadcastUrgent.strip());  // the very node

    // An array of meta arrays of const bool. stripArray must remove the prefixes found between the
    // array levels as well as those on the innermost element to arrive at BOOL.
    type_t nested = type_t::createArray(
        type_t::createArray(prim(BOOL).createPrefix(CONSTANT), boundedInt(0, 1)).createPrefix(META), boundedInt(0, 2));
    EXPECT_EQ(BOOL, nested.stripArray().getKind());
    // Without any array stripArray gives the same result as strip.
    EXPECT_EQ(INT, constRange.stripArray().getKind());
}

// Being a prefix is narrower than being a wrapper: LABEL, REF and RANGE are looked through by
// strip but are not prefixes. The distinction matters to the record and array accessors, which
// re-apply prefixes only.
TEST(TypeTest, IsPrefix)
{
    for (kind_t k : {CONSTANT, URGENT, COMMITTED, BROADCAST, META})
    {
        EXPECT_TRUE(prim(INT).createPrefix(k).isPrefix()) << k;
    }
    // The nodes are built bare, even for kinds that normally have sub-types, so the answer can
    // depend only on the kind.
    for (kind_t k : {RATE, ARRAY, UNKNOWN, INT, FORMULA, RANGE, LABEL, RECORD, REF, TYPEDEF, PROCESS, PROCESS_SET,
                     INSTANCE, FUNCTION, VOID_TYPE, RATE_INVARIANT})
    {
        EXPECT_FALSE(prim(k).isPrefix()) << k;
    }
    EXPECT_FALSE(type_t().isPrefix());
}

TEST(TypeTest, MakersShapeSubTypes)
{
    type_t rec = type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"});
    EXPECT_EQ(RECORD, rec.getKind());
    ASSERT_EQ(2u, rec.size());
    EXPECT_EQ("a", rec.getLabel(0));
    EXPECT_EQ(BOOL, rec[1].getKind());

    // The result type takes slot 0 with an empty label and the parameters follow from slot 1, so
    // two parameters give three sub-types and y is found at index 2.
    type_t fn = type_t::createFunction(prim(VOID_TYPE), {prim(INT), prim(BOOL)}, {"x", "y"});
    ASSERT_EQ(3u, fn.size());
    EXPECT_EQ("", fn.getLabel(0));
    EXPECT_EQ(VOID_TYPE, fn[0].getKind());
    EXPECT_EQ("y", fn.getLabel(2));

    // Slot 0 is the base type; slots 1 and 2 are UNKNOWN nodes that exist to carry the lower and
    // upper bound expressions. The range node itself has no expression.
    type_t range = boundedInt(1, 5);
    ASSERT_EQ(3u, range.size());
    EXPECT_EQ(INT, range[0].getKind());
    EXPECT_EQ(UNKNOWN, range[1].getKind());
    EXPECT_EQ(1, range[1].getExpression().getValue());
    EXPECT_EQ(5, range[2].getExpression().getValue());
    EXPECT_TRUE(range.getExpression().empty());

    position_t p(3, 9);
    // The position must reach the bound nodes too, even the upper one, whose expression is left
    // empty.
    type_t placed = type_t::createRange(prim(INT), expression_t::createConstant(0), expression_t(), p);
    for (type_t t : {placed, placed[1], placed[2]})
    {
        EXPECT_EQ(3u, t.getPosition().start);
        EXPECT_EQ(9u, t.getPosition().end);
    }
    EXPECT_EQ(0xFFFFFFFFu, prim(INT).getPosition().end);

    // Instances and processes take their sub-types and labels from the symbols of the frame in
    // order; a process set takes them from the instance type it is made of.
    frame_t scope = frame_t::createFrame();
    scope.addSymbol("p", prim(INT));
    scope.addSymbol("q", prim(CLOCK));
    type_t inst = type_t::createInstance(scope);
    type_t proc = type_t::createProcess(scope);
    type_t set = type_t::createProcessSet(inst);
    for (type_t t : {inst, proc, set})
    {
        ASSERT_EQ(2u, t.size());
        EXPECT_EQ("q", t.getLabel(1));
        EXPECT_EQ(CLOCK, t[1].getKind());
    }
    EXPECT_EQ(INSTANCE, inst.getKind());
    EXPECT_EQ(PROCESS, proc.getKind());
    EXPECT_EQ(PROCESS_SET, set.getKind());

    // Index 2 is the first one past the two fields. Access beyond the end throws instead of
    // returning an empty handle.
    EXPECT_THROW(rec[2], std::logic_error);
    EXPECT_THROW(rec.getLabel(7), std::logic_error);
}

TEST(TypeTest, RecordAndArrayAccessReapplyPrefixes)
{
    type_t rec = type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"});
    type_t constNamed = type_t::createLabel(rec, "R").createPrefix(CONSTANT);
    // From the outside in, the chain is META, REF, CONSTANT, LABEL, RECORD.
    type_t metaConstRef = constNamed.createPrefix(REF).createPrefix(META);

    struct
    {
        type_t type;
        uint32_t field;
        std::vector<kind_t> chain;  // kinds from the top down to the field
    } fields[] = {
        {rec, 1, {BOOL}},
        {constNamed, 1, {CONSTANT, BOOL}},
        {constNamed, 0, {CONSTANT, INT}},
        {metaConstRef, 0, {META, CONSTANT, INT}},  // LABEL and REF are not re-applied
    };
    for (const auto& c : fields)
    {
        EXPECT_EQ(2u, c.type.getRecordSize());
        EXPECT_EQ(c.field == 0 ? "a" : "b", c.type.getRecordLabel(c.field));
        type_t t = c.type.getRecordField(c.field);
        // Walks down the re-applied prefixes: the first sub-type of a prefix is what it wraps, so
        // for metaConstRef the steps are META, CONSTANT, INT.
        for (kind_t k : c.chain)
        {
            // Stops on a chain shorter than expected, since size() below would throw on an empty
            // handle.
            ASSERT_FALSE(t.empty());
            EXPECT_EQ(k, t.getKind()) << c.type.toString();
            t = t.size() ? t[0] : type_t();
        }
    }
    // The field node itself is shared, only the prefixes are new.
    EXPECT_EQ(rec[1], constNamed.getRecordField(1)[0]);

    type_t size = boundedInt(0, 4);
    type_t arr = type_t::createArray(prim(INT), size);
    type_t constArr = type_t::createLabel(arr, "A").createPrefix(CONSTANT);
    // The size comes back as the very node it was made with; unlike the element it gets no
    // CONSTANT prefix.
    EXPECT_EQ(size, constArr.getArraySize());
    type_t element = constArr.getArrayElement();
    EXPECT_EQ(CONSTANT, element.getKind());
    EXPECT_EQ(INT, element[0].getKind());
    EXPECT_EQ(prim(INT).getKind(), arr.getArrayElement().getKind());

    // The lookup sees through the prefix and the label to the record, and compares field names
    // case-sensitively.
    EXPECT_EQ(1, constNamed.findIndexOf("b"));
    EXPECT_EQ(-1, constNamed.findIndexOf("B"));
    EXPECT_EQ(-1, rec.findIndexOf("c"));
}

TEST(TypeTest, GetRange)
{
    // getRange descends through the wrappers to the first RANGE and returns its lower and upper
    // bound expressions as a pair, here 2 and 7.
    type_t constRange = boundedInt(2, 7).createPrefix(CONSTANT);
    auto bounds = constRange.getRange();
    EXPECT_EQ(2, bounds.first.getValue());
    EXPECT_EQ(7, bounds.second.getValue());
    type_t label = type_t::createLabel(boundedInt(0, 1), "T");
    EXPECT_EQ(1, label.getRange().second.getValue());

    // No range anywhere down the first sub-types: an internal error.
    EXPECT_THROW(prim(INT).getRange(), std::logic_error);
    EXPECT_THROW(type_t().getRange(), std::logic_error);
    // The prefix does have a sub-type to descend into, but the walk ends at CLOCK without meeting
    // a range.
    EXPECT_THROW(prim(CLOCK).createPrefix(CONSTANT).getRange(), std::logic_error);
}

// Only the name on a LABEL node equal to the old name is replaced, at any depth. The nodes on the
// way are copied, so other holders of the same type keep the old name.
TEST(TypeTest, RenameChangesLabelsOnlyInTheCopy)
{
    type_t labelled = type_t::createLabel(prim(INT), "T");
    type_t arr = type_t::createArray(labelled, boundedInt(0, 3));
    type_t renamed = arr.rename("T", "U");
    EXPECT_EQ("U", renamed[0].getLabel(0));
    EXPECT_EQ("T", arr[0].getLabel(0));
    EXPECT_NE(arr, renamed);
    // The bound expressions are shared.
    EXPECT_EQ(arr[1][1].getExpression(), renamed[1][1].getExpression());

    // The first two carry the text T as the name of a type definition and of a record field, which
    // are not labels; the third is a label with another name.
    struct { type_t type; std::string label; } untouched[] = {
        {type_t::createTypeDef("T", prim(INT)), "T"},
        {type_t::createRecord({prim(INT)}, {"T"}), "T"},
        {type_t::createLabel(prim(INT), "V"), "V"},
    };
    for (const auto& c : untouched)
    {
        EXPECT_EQ(c.label, c.type.rename("T", "U").getLabel(0));
    }
    EXPECT_TRUE(type_t().rename("T", "U").empty());
}

TEST(TypeTest, SubstReplacesSymbolInBounds)
{
    frame_t scope = frame_t::createFrame();
    symbol_t n = scope.addSymbol("N", prim(INT));
    // Gives int[0, N - 1], so the symbol sits inside a larger expression and has to be found below
    // the MINUS.
    type_t range = type_t::createRange(prim(INT), expression_t::createConstant(0),
                                       expression_t::createBinary(MINUS, expression_t::createIdentifier(n),
                                                                  expression_t::createConstant(1)));
    type_t arr = type_t::createArray(prim(BOOL), range).createPrefix(CONSTANT);
    type_t replaced = arr.subst(n, expression_t::createConstant(4));
    // The bound becomes 4 - 1 and not 3: substitution replaces the symbol but does not evaluate.
    // The prefix and the array around the range are rebuilt unchanged.
    EXPECT_EQ("(const (array (bool) (range (int) \"0\" \"4 - 1\")))", replaced.toString());
    EXPECT_EQ("(const (array (bool) (range (int) \"0\" \"N - 1\")))", arr.toString());
    EXPECT_EQ(CONSTANT, replaced.getKind());
}
