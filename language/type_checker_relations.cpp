// Relations between types: assignment, comparison, equivalence of storage
// locations and compatibility of inline-if branches.
#include "language/type_checker.h"

using namespace VOSK::Constants;

namespace VOSK
{
    namespace
    {
        bool bothAre(const type_t& p, const type_t& q, kind_t kind)
        {
            return p.is(kind) && q.is(kind);
        }

        bool sameIndexRange(const type_t& p, const type_t& q)
        {
            return haveEqualBounds(p.getArraySize(), q.getArraySize());
        }

        // Same number of members, same labels, and the relation on every
        // pair of members.
        template <typename Relation>
        bool membersRelate(const type_t& p, const type_t& q, Relation relation)
        {
            uint32_t size = p.getRecordSize();
            if (size != q.getRecordSize())
            {
                return false;
            }
            for (uint32_t i = 0; i < size; ++i)
            {
                if (p.getRecordLabel(i) != q.getRecordLabel(i) ||
                    !relation(p.getRecordField(i), q.getRecordField(i)))
                {
                    return false;
                }
            }
            return true;
        }

        bool isWrapper(kind_t kind)
        {
            return kind == REF || kind == CONSTANT || kind == META;
        }
    }

    // False also covers the case that a type has no range at all. A caller that wants to let such
    // types through, as checkArgument does, has to test for RANGE on both sides first.
    bool haveEqualBounds(const type_t& p, const type_t& q)
    {
        if (!p.is(RANGE) || !q.is(RANGE))
        {
            return false;
        }
        auto a = p.getRange();
        auto b = q.getRange();
        return a.first.equal(b.first) && a.second.equal(b.second);
    }

    // Decides whether two types are the same scalar set. REF, const and meta are peeled off either
    // side first; after that labels must agree, so two sets of equal size with different labels
    // differ. Only a walk that ends in SCALAR on both sides gives true: two int[0,3] types get
    // down to INT and the default case answers false.
    bool isSameBaseType(const type_t& p, const type_t& q)
    {
        if (isWrapper(p.getKind()))
        {
            return isSameBaseType(p[0], q);
        }
        if (isWrapper(q.getKind()))
        {
            return isSameBaseType(p, q[0]);
        }
        // This also separates a labelled type from an unlabelled one, since labels are not peeled
        // like the wrappers above.
        if (p.getKind() != q.getKind())
        {
            return false;
        }
        switch (p.getKind())
        {
        case LABEL:
            return p.getLabel(0) == q.getLabel(0) && isSameBaseType(p[0], q[0]);
        case SCALAR:
            return true;
        case RANGE:
            return isSameBaseType(p[0], q[0]) && haveEqualBounds(p, q);
        default:
            return false;
        }
    }

    // The order of the parameters matters: a clock takes an integer, but an integer does not take
    // a clock. Bounds of integers are not compared, so an int[0,3] target accepts an int[0,7]
    // source here.
    bool TypeChecker::isAssignable(type_t target, type_t source) const
    {
        if ((target.is(CLOCK) && source.isIntegral()) || (target.isIntegral() && source.isIntegral()))
        {
            return true;
        }
        if (bothAre(target, source, RECORD))
        {
            // The fields are addressed by plain index and label below, so the types are stripped
            // first to reach the record itself.
            type_t p = target.strip();
            type_t q = source.strip();
            if (p.size() != q.size())
            {
                return false;
            }
            for (uint32_t i = 0; i < p.size(); ++i)
            {
                if (p.getLabel(i) != q.getLabel(i) || !isAssignable(p[i], q[i]))
                {
                    return false;
                }
            }
            return true;
        }
        if (bothAre(target, source, ARRAY))
        {
            return sameIndexRange(target, source) &&
                   areValueCompatible(target.getArrayElement(), source.getArrayElement());
        }
        return bothAre(target, source, SCALAR) && isSameBaseType(target, source);
    }

    // Serves == and != as well as the elements of arrays. Clocks and channels have no row, so two
    // arrays of clocks can be neither compared nor assigned.
    bool TypeChecker::areValueCompatible(type_t p, type_t q) const
    {
        if (p.isIntegral() && q.isIntegral())
        {
            return true;
        }
        if (bothAre(p, q, RECORD))
        {
            return membersRelate(p, q, [this](type_t a, type_t b) { return areValueCompatible(a, b); });
        }
        if (bothAre(p, q, ARRAY))
        {
            return sameIndexRange(p, q) && areValueCompatible(p.getArrayElement(), q.getArrayElement());
        }
        return bothAre(p, q, SCALAR) && isSameBaseType(p, q);
    }

    // Asks whether two storage locations can stand for each other, as the branches of a written
    // inline-if must. int[0,3] and int[0,7] are compatible by value but not equivalent, and a
    // boolean does not match an integer.
    bool TypeChecker::areEquivalent(type_t p, type_t q) const
    {
        if (bothAre(p, q, INT))
        {
            return haveEqualBounds(p, q);
        }
        if (bothAre(p, q, BOOL) || bothAre(p, q, CLOCK))
        {
            return true;
        }
        if (bothAre(p, q, ARRAY))
        {
            return sameIndexRange(p, q) && areEquivalent(p.getArrayElement(), q.getArrayElement());
        }
        if (bothAre(p, q, RECORD))
        {
            return membersRelate(p, q, [this](type_t a, type_t b) { return areEquivalent(a, b); });
        }
        return bothAre(p, q, SCALAR) && isSameBaseType(p, q);
    }

    // Extends the value rules by clocks and channels, which an inline-if may choose between.
    // Channels must agree on both urgent and broadcast, because the node is given the type of one
    // branch only. checkArgument uses the same relation for records passed by reference.
    bool TypeChecker::areBranchCompatible(type_t p, type_t q) const
    {
        if ((p.isIntegral() && q.isIntegral()) || bothAre(p, q, CLOCK))
        {
            return true;
        }
        if (bothAre(p, q, CHANNEL))
        {
            return p.is(URGENT) == q.is(URGENT) && p.is(BROADCAST) == q.is(BROADCAST);
        }
        if (bothAre(p, q, ARRAY))
        {
            return sameIndexRange(p, q) && areValueCompatible(p.getArrayElement(), q.getArrayElement());
        }
        if (bothAre(p, q, RECORD))
        {
            return membersRelate(p, q, [this](type_t a, type_t b) { return areBranchCompatible(a, b); });
        }
        return bothAre(p, q, SCALAR) && isSameBaseType(p, q);
    }
}
