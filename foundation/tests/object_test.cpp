/*
 * Checks the reference-counted handle base::Pointer and the exception classes. The count lives in
 * the object, so handles made from a raw pointer, from another handle or from a handle to a
 * derived type all share it, and the object is destroyed when the last of them lets go. The
 * exception tests fix the message texts, the source positions and the standard base classes by
 * which callers catch them.
 */
#include "foundation/exceptions.h"
#include "foundation/object.h"

#include <gtest/gtest.h>

namespace
{
    // Counts its destructions so tests see exactly when handles destroy it.
    struct Tracked : base::Object
    {
        // The counter is borrowed and must outlive the object, because the destructor writes to
        // it.
        explicit Tracked(int* destroyed) : destroyed(destroyed) {}
        ~Tracked() override { ++*destroyed; }
        int* destroyed;
    };
}

TEST(Pointer, NullHandlesTouchNothing)
{
    base::Pointer<Tracked> empty;
    base::Pointer<Tracked> fromNull(nullptr);
    base::Pointer<Tracked> copy(empty);
    copy = fromNull;
    copy = nullptr;
    EXPECT_TRUE(copy.isNull());
    EXPECT_FALSE(bool(fromNull));
}

TEST(Pointer, LastReleaseDestroysOnce)
{
    int destroyed = 0;
    Tracked* object = new Tracked(&destroyed);
    // A new object starts at zero, not one: the first handle takes the first reference.
    EXPECT_EQ(object->getRefCount(), 0);
    {
        base::Pointer<Tracked> first(object);
        {
            base::Pointer<Tracked> second(first);
            EXPECT_EQ(object->getRefCount(), 2);
        }
        EXPECT_EQ(object->getRefCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    // Reads the local counter, since object now points to a destroyed object.
    EXPECT_EQ(destroyed, 1);
}

TEST(Pointer, AssigningTheHeldObjectKeepsItAlive)
{
    int destroyed = 0;
    Tracked* object = new Tracked(&destroyed);
    base::Pointer<Tracked> handle(object);
    base::Pointer<Tracked>& alias = handle;  // self-assignment through an alias
    // With a count of 1, releasing the old reference before taking the new one would destroy the
    // object in the middle of the assignment.
    handle = alias;
    EXPECT_EQ(object->getRefCount(), 1);
    handle = object;
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);

    int otherDestroyed = 0;
    // Replacing the held object releases the first one at once, without waiting for the handle to
    // go out of scope.
    handle = new Tracked(&otherDestroyed);
    EXPECT_EQ(destroyed, 1);
    handle = nullptr;
    EXPECT_EQ(otherDestroyed, 1);
}

TEST(Pointer, ConvertsToBaseHandle)
{
    int destroyed = 0;
    base::Pointer<Tracked> derived(new Tracked(&destroyed));
    base::Pointer<base::Object> root(derived);
    EXPECT_EQ(root->getRefCount(), 2);
    derived = nullptr;
    EXPECT_EQ(destroyed, 0);
    // The last release goes through a handle to the base type, yet ~Tracked runs because the
    // destructor is virtual.
    root = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(Exceptions, MessagesAndPositions)
{
    EXPECT_STREQ(Bug(boost::format("%1% and %2%") % "one" % 2).what(), "one and 2");
    EXPECT_STREQ(Bug(std::string("plain")).what(), "plain");
    EXPECT_STREQ(RuntimeError("limit").what(), "limit");
    EXPECT_STREQ(InitialStateUndefinedException().what(), "The initial state is undefined");

    const CompileError compile("bad", 5, 9);
    EXPECT_EQ(compile.getPosition(), std::make_pair(5u, 9u));
    EXPECT_STREQ(compile.what(), "bad");
    const CannotEvaluateExpression evaluate("Division by zero", 5, 9);
    EXPECT_EQ(evaluate.getPosition(), std::make_pair(5u, 9u));
    EXPECT_STREQ(evaluate.what(), "Division by zero");

    static const char text[] = "$Combinatorial_explosion_caused_overflow";
    // Compares addresses, not characters: what() must return the very pointer it was given. The
    // text must therefore outlive the exception, as static storage does.
    EXPECT_EQ(base::FatalException(text).what(), text);
}

// A handler for std::runtime_error receives compile, evaluation and initial-state errors, while
// Bug arrives as std::logic_error.
TEST(Exceptions, CaughtThroughTheirStandardBases)
{
    EXPECT_THROW(throw Bug("b"), std::logic_error);
    EXPECT_THROW(throw CompileError("c", 0, 0), std::runtime_error);
    EXPECT_THROW(throw CannotEvaluateExpression("e", 0, 0), std::runtime_error);
    EXPECT_THROW(throw InitialStateUndefinedException(), std::runtime_error);
    EXPECT_THROW(throw base::FatalException("f"), std::exception);
}
