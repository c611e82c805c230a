// Random small networks and the check of one rebuilt trace step against a
// successor computed from its parent by plain zone operations, shared by the
// randomized trace tests. Header only.
#ifndef VERIFIER_TESTS_RANDOM_TRACE_CHECK_H
#define VERIFIER_TESTS_RANDOM_TRACE_CHECK_H

#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/state_decorators.h"
#include "model/system.h"
#include "verifier/path.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace rtest
{
    /** A network of two or three processes over up to two clocks, one variable and one channel. */
    inline std::string randomNetwork(std::mt19937& random, int& processes, std::vector<int>& locations)
    {
        // Gives a value from 0 to n - 1, so n must be positive. The remainder is taken on unsigned
        // values and cannot be negative.
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        const int clocks = 1 + pick(2);
        std::ostringstream out;
        for (int c = 0; c < clocks; ++c)
        {
            out << "clock x" << c << ";\n";
        }
        out << "int[0,3] v;\nchan c;\nurgent chan u;\n";
        processes = 2 + pick(2);
        locations.clear();
        for (int p = 0; p < processes; ++p)
        {
            const int n = 2 + pick(3);
            locations.push_back(n);
            out << "process P" << p << "() {\n  state ";
            for (int l = 0; l < n; ++l)
            {
                out << (l ? ", " : "") << "L" << l;
                if (pick(3) == 0)
                {
                    out << " { x" << pick(clocks) << " <= " << 1 + pick(4) << " }";
                }
            }
            out << ";\n";
            if (pick(4) == 0)
            {
                // The index runs from 1 to n - 1, so the initial location L0 is never committed or
                // urgent. As n is at least 2, pick gets a positive argument.
                out << "  commit L" << 1 + pick(n - 1) << ";\n";
            }
            else if (pick(4) == 0)
            {
                out << "  urgent L" << 1 + pick(n - 1) << ";\n";
            }
            out << "  init L0;\n  trans ";
            const int edges = 2 + pick(4);
            for (int e = 0; e < edges; ++e)
            {
                out << (e ? ",\n    " : "") << "L" << pick(n) << " -> L" << pick(n) << " { ";
                // Edges on the urgent channel carry no clock guard.
                const int sync = pick(3) == 0 ? 1 + pick(3) : 0;  // 1 urgent, 2 and 3 plain
                std::string guard;
                if (sync != 1 && pick(2) == 0)
                {
                    guard = "x" + std::to_string(pick(clocks)) + (pick(2) ? " >= " : " <= ") + std::to_string(pick(4));
                }
                if (pick(4) == 0)
                {
                    guard += (guard.empty() ? "" : " && ") + ("v == " + std::to_string(pick(4)));
                }
                if (!guard.empty())
                {
                    out << "guard " << guard << "; ";
                }
                if (sync != 0)
                {
                    out << "sync " << (sync == 1 ? "u" : "c") << (pick(2) ? "!" : "?") << "; ";
                }
                std::string assign;
                if (pick(2) == 0)
                {
                    // One reset in three sets the clock to 1 instead of 0, so the check below also
                    // meets resets to a value other than zero.
                    assign = "x" + std::to_string(pick(clocks)) + " = " + std::to_string(pick(3) == 0 ? 1 : 0);
                }
                if (pick(3) == 0)
                {
                    // The remainder keeps v inside its declared range 0 to 3: from v = 3, adding 2
                    // gives 5 % 4 = 1.
                    assign += (assign.empty() ? "" : ", ") + ("v = (v + " + std::to_string(1 + pick(2)) + ") % 4");
                }
                if (!assign.empty())
                {
                    out << "assign " << assign << "; ";
                }
                out << "}";
            }
            out << ";\n}\n";
        }
        out << "system ";
        for (int p = 0; p < processes; ++p)
        {
            out << (p ? ", " : "") << "P" << p;
        }
        out << ";\n";
        return out.str();
    }

    // Tests equality of the sets through inclusion both ways, independent of how each federation
    // is split into zones.
    inline bool sameZone(const dbm::fed_t& a, const dbm::fed_t& b) { return a.isSubsetOf(b) && b.isSubsetOf(a); }

    /**
     * The step's successor from the parent by plain zone operations: clock
     * guards, resets in order, delay unless the target forbids it, target
     * invariants. The discrete part is checked against the parent's with
     * the edges' targets and the updates run on copies of its values.
     */
    inline void checkStep(const Path& parent, const Path& child)
    {
        SymbolicState& source = *parent.state;
        SymbolicState& target = *child.state;
        const ConstEdgeArray& edges = child.edges;
        // The first node of a path has no edges, so this is to be called for a node and its
        // parent. A failed ASSERT returns from this function alone; the caller goes on unless it
        // asks for the failure.
        ASSERT_FALSE(edges.isEmpty());

        // The edges move a copy of the parent's locations one after the other. If a process took
        // part twice, its second edge would have to start where the first one ended.
        std::vector<const Location*> locations(source.locations, source.locations + source.processCount);
        for (uint32_t k = 0; edges[k] != nullptr; ++k)
        {
            const Edge& edge = *edges[k];
            ASSERT_EQ(locations[uint32_t(edge.process->id)], edge.source) << "edge not at its source";
            locations[uint32_t(edge.process->id)] = edge.target;
        }
        for (uint32_t p = 0; p < source.processCount; ++p)
        {
            ASSERT_EQ(target.locations[p], locations[p]) << "process " << p;
        }

        // The extra element gives the recorder a real buffer even when the model has no variables
        // of that kind.
        std::vector<int32_t> integers(size_t(source.integers.count) + 1);
        std::vector<int32_t> metas(size_t(source.metas.count) + 1);
        // The recorder runs the updates on these buffers, so the parent's values stay untouched,
        // and it notes the clock resets for the zone computation below.
        StepBackRecorder recorder(&source, integers.data(), metas.data());
        for (uint32_t k = 0; edges[k] != nullptr; ++k)
        {
            // Guards are judged on the parent's values, before an update of the same step has run.
            ASSERT_TRUE(edges[k]->isEnabled(&source)) << "guard fails in the parent";
        }
        source.system->applyUpdates(&recorder, edges);
        for (int32_t i = 0; i < source.integers.count; ++i)
        {
            ASSERT_EQ(target.integers.values[i], integers[size_t(i)]) << "variable " << i;
        }

        std::vector<constraint_t> guards;
        source.collectGuardConstraints(guards, edges);
        // Works on a copy, because the parent's zone is needed unchanged for the rest of the path.
        dbm::fed_t zone = source.zone;
        if (!guards.empty())
        {
            zone.constrain(guards.data(), uint32_t(guards.size()));
        }
        // Resets run in the order of the updates, so a later reset of the same clock wins.
        for (const StepBackRecorder::reset_t& r : recorder.getResets())
        {
            zone.resetClock(r.clock, r.value);
        }
        // The target decides whether time may pass; its locations and variables were compared
        // above, so the answer belongs to the right discrete state.
        if (!target.isUrgentOrCommitted() && !target.hasUrgentSynchronisation())
        {
            zone.delay();
        }
        std::vector<constraint_t> invariants;
        // Invariants come last because they limit the delay: a clock reset to 0 under x <= 3 ends
        // as 0 <= x <= 3. With upper bounds, one cut after the delay is enough, since waiting
        // cannot repair a bound that was already broken on entry.
        target.collectInvariantConstraints(invariants);
        if (!invariants.empty())
        {
            zone.constrain(invariants.data(), uint32_t(invariants.size()));
        }
        // Two empty zones would compare as equal, so an impossible step has to be caught before
        // the comparison.
        ASSERT_FALSE(zone.isEmpty());
        ASSERT_TRUE(sameZone(target.zone, zone)) << "zone differs from the successor";
    }

}

#endif
