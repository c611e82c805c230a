// A plain region-graph reference for small networks of timed automata, used
// to audit the model checker's verdicts. Test-only code.
//
// Networks: a few processes, up to three clocks compared with integer
// constants up to `maxConstant` (differences of clocks only where every
// location bounds every clock), one bounded integer `v`
// in [0, 2], binary channels, normal, urgent and committed locations,
// invariants made of upper bounds. Each edge has a conjunction of clock
// bounds, an optional test v == c, an optional channel, a set of clock
// resets and an optional assignment v = c (the sender's update first, then
// the receiver's).
//
// Semantics the verdicts are computed for (dense time, exact):
// - A concrete state may delay unless a process is in an urgent or committed
//   location or a synchronisation on an urgent channel has both its guards
//   true; a delay must keep every invariant. While some process is
//   committed only transitions with a committed participant are taken. A
//   transition also needs the target invariants to hold after its updates.
// - A state is deadlocked when no transition is enabled in it now or after
//   any delay its invariants (and urgency) allow.
// - E<> p: some reachable state (any point of a delay included) satisfies p.
//   A[] p is its dual. E<> deadlock / A[] not deadlock likewise.
// - E[] φ: some run from the initial state keeps φ at every point (every
//   intermediate point of a delay included) and is maximal: it takes
//   infinitely many transitions (time need not diverge), or it lets time
//   grow without bound, or it reaches a deadlocked state from which every
//   delay its invariants allow keeps φ. A run that only creeps towards a
//   point where φ fails, with transitions enabled later, is not maximal.
//   A<> ψ is not E[] not ψ.
// - p --> q: no reachable state satisfies p and has a run as for E[] not q
//   starting in it.
// Regions are the classic ones: each clock's integer part up to the largest
// constant, whether its fraction is zero, and the order of the fractions;
// every guard, invariant and property atom is constant on a region, and
// regions are a time-abstract bisimulation, so paths of the region graph are
// exactly the time-abstract runs.
#ifndef VERIFIER_TESTS_REGION_REFERENCE_H
#define VERIFIER_TESTS_REGION_REFERENCE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace audit
{
    /** A clock atom x op k, or x - y op k when other is y; op is one of "<", "<=", ">", ">=", "==". */
    struct ClockBound
    {
        int clock = 0;
        int other = -1;
        std::string op = "<=";
        int32_t k = 0;
    };

    struct Edge
    {
        int source = 0;
        int target = 0;
        std::vector<ClockBound> guard;
        int32_t valueGuard = -1;  // v == value, -1 none
        int channel = -1;         // -1 internal
        bool send = true;
        std::vector<int> resets;
        int32_t assign = -1;  // v = value, -1 none
    };

    enum LocationKind
    {
        NORMAL,
        URGENT,
        COMMITTED
    };

    struct Process
    {
        int locations = 1;
        std::vector<LocationKind> kinds;
        std::vector<std::vector<ClockBound>> invariants;  // upper bounds only
        std::vector<Edge> edges;
    };

    struct Network
    {
        int clocks = 1;
        int channels = 1;
        std::vector<bool> urgent;  // per channel; edges on urgent channels have no clock guard
        int32_t maxConstant = 2;
        // Every location bounds every clock by at most maxConstant, so no
        // clock passes it and differences of clocks are constant on regions:
        // only such networks use them.
        bool bounded = false;
        // Clock 0 is never reset and every location bounds it.
        bool globalClock = false;
        std::vector<Process> processes;
    };

    /** The model text of the network. */
    std::string modelText(const Network& n);

    /** A random network with 1-3 processes and 1-3 clocks. */
    Network randomNetwork(std::mt19937& random);

    /**
     * A region state: one location per process, the value of v, then per
     * clock its integer part (maxConstant + 1 meaning above every constant)
     * and the rank of its fraction among the non-zero fractions (0: zero
     * fraction or above every constant; ranks run densely from 1).
     */
    typedef std::vector<int32_t> Node;

    /** A state predicate: its property text and its value on a region state. */
    struct Predicate
    {
        std::string text;
        std::function<bool(const Node&)> holds;
    };

    /** A random predicate over locations, v and clock atoms, up to the given depth. */
    Predicate randomPredicate(std::mt19937& random, const Network& n, int depth);
    Predicate negation(const Predicate& p);
    /** x op k, or x - other op k when other is a clock. */
    Predicate clockPredicate(const Network& n, int clock, const std::string& op, int32_t k, int other = -1);
    Predicate locationPredicate(int process, int location);
    Predicate disjunction(const Predicate& a, const Predicate& b);
    Predicate conjunction(const Predicate& a, const Predicate& b);

    /** The reachable region graph of a network and the verdicts computed on it. */
    class RegionGraph
    {
    public:
        explicit RegionGraph(const Network& network);

        size_t size() const { return nodes.size(); }
        bool reachable(const Predicate& p) const;
        bool deadlockReachable() const;
        /** Some reachable deadlocked state satisfies p. */
        bool deadlockReachable(const Predicate& p) const;
        /** E[] phi from the initial state. */
        bool alwaysPossibly(const Predicate& phi) const;
        /** A<> psi from the initial state. */
        bool eventually(const Predicate& psi) const { return !alwaysPossibly(negation(psi)); }
        /** p --> q. */
        bool leadsTo(const Predicate& p, const Predicate& q) const;

        /** The region reached by the smallest delay; the same region above every constant. */
        Node delaySuccessor(const Node& s) const;

    private:
        bool canDelay(const Node& s) const;
        bool invariantsHold(const Node& s) const;
        bool guardHolds(const std::vector<ClockBound>& guard, const Node& s) const;
        void apply(const Edge& e, size_t process, Node& s) const;
        std::vector<Node> discreteSuccessors(const Node& s) const;
        bool deadlocked(size_t i) const;
        /** Whether some state in starts (each satisfying phi) has a maximal run keeping phi. */
        bool alwaysPossiblyFrom(const std::vector<size_t>& starts, const Predicate& phi) const;

        Network network;
        size_t clockBase;
        std::vector<Node> nodes;
        std::map<Node, size_t> index;
        std::vector<std::vector<size_t>> successors;  // discrete
        std::vector<int64_t> delayed;                 // -1 when no delay; itself above every constant
    };
}

#endif
