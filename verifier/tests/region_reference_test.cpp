// The region-graph reference against concrete valuations: clocks in units of
// 1/64, so that every delay step of one unit lands on each integer a clock
// passes. The sequence of regions a valuation meets while time passes must
// be the chain of delay successors, and every clock atom must have one value
// on a region.
#include "region_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
    const int32_t unit = 64;

    /** The region of a valuation given in units, in the reference's layout after the discrete part. */
    audit::Node regionOf(const audit::Network& n, const audit::Node& discrete, const std::vector<int32_t>& values)
    {
        audit::Node s = discrete;
        std::set<int32_t> fractions;
        auto beyond = [&](int32_t u) { return u > unit * n.maxConstant; };
        for (int32_t u : values)
        {
            if (!beyond(u) && u % unit != 0)
            {
                fractions.insert(u % unit);
            }
        }
        for (int32_t u : values)
        {
            if (beyond(u))
            {
                s.push_back(n.maxConstant + 1);
                s.push_back(0);
                continue;
            }
            s.push_back(u / unit);
            s.push_back(u % unit == 0 ? 0 : int32_t(std::distance(fractions.begin(), fractions.find(u % unit))) + 1);
        }
        return s;
    }

    bool concreteHolds(const std::string& op, int32_t units, int32_t k)
    {
        const int32_t bound = k * unit;
        if (op == "<")
        {
            return units < bound;
        }
        if (op == "<=")
        {
            return units <= bound;
        }
        if (op == ">")
        {
            return units > bound;
        }
        if (op == ">=")
        {
            return units >= bound;
        }
        return units == bound;
    }

    TEST(RegionReference, DelaySuccessorsFollowConcreteTime)
    {
        std::mt19937 random(9091);
        const char* const ops[] = {"<", "<=", ">", ">=", "=="};
        for (int round = 0; round < 300; ++round)
        {
            audit::Network n;
            n.clocks = 1 + int(random() % 3);
            n.maxConstant = 1 + int32_t(random() % 3);
            n.processes.resize(1);
            n.processes[0].locations = 1;
            n.processes[0].kinds = {audit::NORMAL};
            n.processes[0].invariants.resize(1);
            n.urgent = {false};
            const audit::RegionGraph graph(n);
            const audit::Node discrete = {0, 0};

            // Fractions in sixteenths, so that the steps of 1/64 meet every integer.
            std::vector<int32_t> values;
            for (int c = 0; c < n.clocks; ++c)
            {
                values.push_back(int32_t(random() % uint32_t(16 * (n.maxConstant + 1))) * (unit / 16));
            }
            audit::Node region = regionOf(n, discrete, values);
            for (int step = 0; step < unit * (n.maxConstant + 2); ++step)
            {
                for (int atom = 0; atom < 4; ++atom)
                {
                    const int x = int(random() % uint32_t(n.clocks));
                    const std::string op = ops[random() % 5];
                    const bool difference = n.clocks > 1 && atom % 2 == 1;
                    const int y = difference ? (x + 1 + int(random() % uint32_t(n.clocks - 1))) % n.clocks : -1;
                    // Differences are only asked while both clocks are within the constants.
                    if (difference && (values[size_t(x)] > unit * n.maxConstant || values[size_t(y)] > unit * n.maxConstant))
                    {
                        continue;
                    }
                    const int32_t k = difference ? int32_t(random() % uint32_t(2 * n.maxConstant + 1)) - n.maxConstant
                                                 : int32_t(random() % uint32_t(n.maxConstant + 1));
                    const audit::Predicate p = audit::clockPredicate(n, x, op, k, y);
                    const int32_t units = difference ? values[size_t(x)] - values[size_t(y)] : values[size_t(x)];
                    ASSERT_EQ(concreteHolds(op, units, k), p.holds(region)) << p.text << " round " << round;
                }
                for (int32_t& u : values)
                {
                    ++u;
                }
                const audit::Node next = regionOf(n, discrete, values);
                if (next != region)
                {
                    ASSERT_EQ(graph.delaySuccessor(region), next) << "round " << round << " step " << step;
                    region = next;
                }
            }
            // Above every constant time passes without leaving the region.
            ASSERT_EQ(graph.delaySuccessor(region), region) << "round " << round;
        }
    }
}
