// The list factories and the property broadcast, and the property builder's
// classification and refusals.
#include "verifier/list_factories.h"
#include "verifier/property_builder.h"

#include "explore/passed_list.h"
#include "explore/passed_waiting_list.h"
#include "explore/state_order.h"
#include "explore/storage_state_set.h"
#include "foundation/exceptions.h"
#include "pipeline/properties.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    // Declares no progress measures, so the list factories see a system whose progressMeasures is
    // empty.
    const char* const plain = "clock x; int[0,3] i;\nprocess P() { state A, B; init A; trans A -> B {}; }\nsystem P;\n";
    const char* const measured =
        "int[0,3] i;\n"
        "process P() { state A, B; init A; trans A -> B { assign i = 1; }; }\nsystem P;\nprogress { i; }\n";

    // Names the concrete order behind the interface so that a table row can state it as a word. A
    // null pointer fails each cast and also gives "?", so it shows up as a mismatch and not as a
    // crash.
    std::string orderKind(StateOrder<void const*>* order)
    {
        if (dynamic_cast<QueueOrder<void const*>*>(order) != nullptr) return "queue";
        if (dynamic_cast<StackOrder<void const*>*>(order) != nullptr) return "stack";
        if (dynamic_cast<PriorityOrder<void const*>*>(order) != nullptr) return "priority";
        return "?";
    }

    // The hull has to be tried first. A ConvexHullStateSet also passes the cast to
    // StorageStateSet, as the list test relies on when it reads getReduce() from hull rows, so the
    // opposite order would report "storage" for it.
    std::string setKind(StateSet<void const*>* set)
    {
        if (dynamic_cast<ConvexHullStateSet*>(set) != nullptr) return "hull";
        if (dynamic_cast<StorageStateSet*>(set) != nullptr) return "storage";
        return "?";
    }

    // Runs f and turns a thrown Bug into its message. An empty result means nothing was thrown, so
    // a refusal that fails to happen appears as "" against the expected text. Exceptions of other
    // types pass through and fail the test.
    std::string bugOf(const std::function<void()>& f)
    {
        try
        {
            f();
        }
        catch (const Bug& e)
        {
            return e.what();
        }
        return "";
    }
}

// Drives both factories from tables of option values and inspects the objects they return through
// dynamic_cast, since the interfaces alone do not tell which order or set was chosen.
TEST(ListFactories, ListClassOrderSetAndReduce)
{
    struct
    {
        // In these rows 0 gives plain storage, 1 gives storage with reduce on and 3 gives the
        // hull. 0x11 must behave like 1, while -1 has to be refused and not masked into something
        // valid.
        int32_t representation;
        // 0 gives the queue, 3 the priority order, and 1, 2 and 4 all the stack. The row with
        // representation 4 and order 5 is wrong in both values and expects the representation
        // message, which fixes that the representation is checked before the order.
        int32_t order;
        bool measures;
        const char* waiting;  // "" for a Bug
        const char* set;
        bool reduce;
        const char* bug;
    } cases[] = {
        {1, 0, false, "queue", "storage", true, ""},
        {0, 0, false, "queue", "storage", false, ""},
        {3, 1, false, "stack", "hull", false, ""},
        {1, 2, false, "stack", "storage", true, ""},
        {0, 3, false, "priority", "storage", false, ""},
        {1, 4, false, "stack", "storage", true, ""},
        {0x11, 0, false, "queue", "storage", true, ""},  // the "#passed mode" bit does not change the list
        {1, 5, false, "", "", false, "Order not supported"},
        {1, -1, false, "", "", false, "Order not supported"},
        {4, 5, false, "", "", false, "Representation not supported"},
        {-1, 0, false, "", "", false, "Representation not supported"},
    };
    for (const auto& c : cases)
    {
        const std::string name = std::to_string(c.representation) + "/" + std::to_string(c.order) +
                                 (c.measures ? " with measures" : "");
        vtest::Search s(c.measures ? measured : plain);
        EXPECT_EQ(c.measures, !s.system->progressMeasures.empty()) << name;
        FactoryOptions o = vtest::defaultOptions();
        o.representation = c.representation;
        o.order = c.order;
        // The factories take no arguments, so the options reach them through this call, which must
        // come before makePassedWaitingList().
        setFactoryOptions(o);
        if (*c.bug != 0)
        {
            // The delete matters if the factory returns a list after all: the list is then freed,
            // and the comparison fails on the empty string.
            EXPECT_EQ(c.bug, bugOf([] { delete makePassedWaitingList(); })) << name;
            continue;
        }
        // The list owns its order and set for this purpose; the raw pointers taken from it below
        // are borrowed and must not outlive this scope.
        std::unique_ptr<PassedWaitingList> list(makePassedWaitingList());
        auto* simple = dynamic_cast<SimplePassedWaitingList*>(list.get());
        ASSERT_NE(nullptr, simple) << name;
        EXPECT_EQ(c.waiting, orderKind(simple->getOrder())) << name;
        EXPECT_EQ(c.set, setKind(simple->getStateSet())) << name;
        // This cast must succeed for hull rows as well, so reduce is checked for both kinds of
        // set.
        auto* storage = dynamic_cast<StorageStateSet*>(simple->getStateSet());
        ASSERT_NE(nullptr, storage);
        EXPECT_EQ(c.reduce, storage->getReduce()) << name;
    }

    // The passed list goes by the representation alone here, with the same meaning of 0, 1 and 3
    // as above. An empty set name marks a row that must be refused.
    struct
    {
        int32_t representation;
        const char* set;
        bool reduce;
    } passed[] = {{0, "storage", false}, {1, "storage", true}, {3, "hull", false}, {5, "", false}, {-1, "", false}};
    for (const auto& c : passed)
    {
        FactoryOptions o = vtest::defaultOptions();
        o.representation = c.representation;
        setFactoryOptions(o);
        if (*c.set == 0)
        {
            EXPECT_EQ("Representation not supported", bugOf([] { delete makePassedList(); }));
            continue;
        }
        std::unique_ptr<PassedList> list(makePassedList());
        auto* simple = dynamic_cast<SimplePassedList*>(list.get());
        ASSERT_NE(nullptr, simple);
        EXPECT_EQ(c.set, setKind(simple->getStateSet())) << c.representation;
        EXPECT_EQ(c.reduce, dynamic_cast<StorageStateSet*>(simple->getStateSet())->getReduce());
    }
}

TEST(ListFactories, OptionWordsSplitTheFlagBytes)
{
    // The hash size 22 is word 5, the flags are word 7 and the extrapolation 4 is word 8. The flag
    // word 0x00010100 has the bytes 00 01 01 00, so the two middle flags become 1 and the outer
    // two 0.
    const int32_t words[9] = {1, 2, 0, 3, 2, 22, 7, 0x00010100, 4};
    FactoryOptions o = FactoryOptions::fromWords(words);
    EXPECT_EQ(2, o.order);
    EXPECT_EQ(22, o.hashSize);
    EXPECT_EQ(0, o.flags[0]);
    EXPECT_EQ(1, o.flags[1]);
    EXPECT_EQ(1, o.flags[2]);
    EXPECT_EQ(0, o.flags[3]);
    EXPECT_EQ(4, o.extrapolation);
}

namespace
{
    /** Records every key and the value it carries, read during the call. */
    class Recorder : public pipeline::Connectable
    {
    public:
        struct Seen
        {
            // Keys are told apart by address, not by the integer they point to.
            const int* key;
            const void* value;
            int64_t read;  // the bool or integer pointed to, -1 otherwise
        };
        // The value is untyped, so the key decides how it may be read. Reading a key under the
        // wrong type would give a meaningless number; a new bool or integer key has to be added to
        // the matching branch before its read field can be tested.
        void setProperty(const int* key, const void* value) override
        {
            // Stays -1 for factories, functions and objects, which the test compares by address
            // instead.
            int64_t read = -1;
            if (key == verifier::REUSE || key == verifier::SILENT || key == verifier::REUSE_KEYS ||
                key == verifier::EXTRAPOLATE_LU)
            {
                read = *static_cast<const bool*>(value);
            }
            else if (key == verifier::PASSEDSIZE || key == verifier::SPACEOPT)
            {
                read = *static_cast<const int32_t*>(value);
            }
            seen.push_back({key, value, read});
        }
        std::vector<Seen> seen;
    };

    // The two cost functions are compared by address and not called by the test. Their different
    // results keep them distinct even for a linker that folds identical functions.
    int32_t someCost(const SymbolicState*) { return 1; }
    int32_t otherCost(const SymbolicState*) { return 2; }
}

// Sends one set of options per row to a Recorder and checks both the sequence of keys and what
// each one carried. The position in the sequence is part of the expectation, so adding or moving a
// broadcast key means renumbering the indexes below.
TEST(ListFactories, BroadcastOrderAndValues)
{
    vtest::Search s(plain);
    struct
    {
        int32_t order;
        int32_t extrapolation;
        bool lowerUpperAllowed;
        uint8_t reuse, statistics;
        // Extrapolation 0 follows lowerUpperAllowed: true in the first row, false in the second. 4
        // turns it on although the third row disallows it, and 3 leaves it off although the fourth
        // row allows it.
        bool expectLU;
    } cases[] = {
        {0, 0, true, 1, 0, true},
        {3, 0, false, 0, 1, false},
        {1, 4, false, 1, 1, true},
        {2, 3, true, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        FactoryOptions o = vtest::defaultOptions();
        o.order = c.order;
        o.extrapolation = c.extrapolation;
        o.flags[1] = c.reuse;
        o.flags[2] = c.statistics;
        o.hashSize = 21;
        o.spaceReduction = 2;
        // Holds a reference for the whole iteration, because the settings receive just the raw
        // pointer.
        base::Pointer<MemoryTraceStore> store(new MemoryTraceStore());
        BroadcastSettings b;
        b.options = &o;
        b.system = s.system.getPointer();
        b.traceStore = store.getPointer();
        b.extrapolationInfo = &s.info;
        b.pruningCost = &someCost;
        b.infCost = &otherCost;
        b.supCost = nullptr;
        b.scalarInfo = s.compiler->getScalarInfo();
        b.lowerUpperAllowed = c.lowerUpperAllowed;
        Recorder r;
        broadcastOptions(&r, b);
        std::vector<const int*> keys = {verifier::REUSE,       verifier::PWLISTFACTORY, verifier::PASSEDLISTFACTORY,
                                        verifier::SYSTEM,      verifier::TRACESTORE,    verifier::EXPRESSION_INFO,
                                        verifier::SILENT,      verifier::REUSE_KEYS,    verifier::PRUNING,
                                        verifier::INFCOST,     verifier::SUPCOST,       verifier::PASSEDSIZE,
                                        verifier::SPACEOPT,    verifier::SCALARSET_INFO, verifier::EXTRAPOLATE_LU};
        // Order 3 appends a sixteenth entry after the fifteen common ones, so the earlier indexes
        // stay the same for all rows.
        if (c.order == 3)
        {
            keys.push_back(verifier::PRIORITYFUNCTION);
        }
        // Stops the test on a wrong count, since the checks below index into seen without looking
        // at its size.
        ASSERT_EQ(keys.size(), r.seen.size()) << "order " << c.order;
        for (size_t k = 0; k < keys.size(); ++k)
        {
            EXPECT_EQ(keys[k], r.seen[k].key) << "entry " << k;
        }
        EXPECT_EQ(c.reuse, r.seen[0].read);
        EXPECT_EQ(reinterpret_cast<const void*>(&makePassedWaitingList), r.seen[1].value);
        EXPECT_EQ(reinterpret_cast<const void*>(&makePassedList), r.seen[2].value);
        EXPECT_EQ(s.system.getPointer(), r.seen[3].value);
        EXPECT_EQ(store.getPointer(), r.seen[4].value);
        EXPECT_EQ(&s.info, r.seen[5].value);
        // SILENT is the inverse of the statistics flag: statistics 0 must be broadcast as true.
        EXPECT_EQ(c.statistics == 0, r.seen[6].read);
        // Keys are reused with order 0 but not with 1, 2 or 3.
        EXPECT_EQ(c.order == 0, r.seen[7].read);
        EXPECT_EQ(reinterpret_cast<const void*>(&someCost), r.seen[8].value);
        EXPECT_EQ(reinterpret_cast<const void*>(&otherCost), r.seen[9].value);
        // A missing supremum cost is still announced, with a null value, and keeps its place in
        // the sequence.
        EXPECT_EQ(nullptr, r.seen[10].value);
        EXPECT_EQ(21, r.seen[11].read);
        // The receiver gets the address of the field inside the options, not of a copy, so the
        // options must live as long as that pointer is used.
        EXPECT_EQ(&o.spaceReduction, r.seen[12].value);
        // What is passed is the set of scalarsets held by the scalar info, not the info object
        // itself.
        EXPECT_EQ(&s.compiler->getScalarInfo()->getScalarsets(), r.seen[13].value);
        EXPECT_EQ(c.expectLU, r.seen[14].read == 1) << "order " << c.order;
        if (c.order == 3)
        {
            // The priority function is the same function as the pruning cost in entry 8.
            EXPECT_EQ(reinterpret_cast<const void*>(&someCost), r.seen[15].value);
        }
    }
}

namespace
{
    struct Built
    {
        std::vector<PropInfo> properties;
        std::vector<std::string> errors;
    };

    // Parses the model, then the property text against it, and returns what was accepted together
    // with the messages. The builder reports its refusals through the system's error list, so they
    // are collected from there.
    Built build(const std::string& model, const std::string& text)
    {
        // Declared before the builder, which works on its raw pointer, so that it is destroyed
        // after it.
        auto m = std::make_unique<VOSK::TimedAutomataSystem>();
        loadXtaFromText(model.c_str(), m.get(), true);
        // An error in the model would otherwise be mistaken for a refusal of the property. ASSERT
        // cannot be used here because the function returns a value.
        EXPECT_FALSE(m->hasErrors()) << model;
        base::Pointer<PropertyBuilder> b(new PropertyBuilder(m.get()));
        b->parse(text.c_str());
        Built out;
        out.properties = b->getProperties();
        for (const VOSK::error_t& e : m->getErrors())
        {
            out.errors.push_back(e.msg);
        }
        return out;
    }

    const char* const unprioritised =
        "chan a, b; int[0,3] i;\nprocess P() { state A, B; init A; trans A -> B { sync a!; }, B -> A { sync b!; }; }\n"
        "process Q() { state A; init A; trans A -> A { sync a?; }, A -> A { sync b?; }; }\nsystem P, Q;\n";
    // Differs from the model above by the priority line alone, so a different outcome for the same
    // property comes from the priorities.
    const char* const prioritised =
        "chan a, b; int[0,3] i;\nchan priority a < b;\n"
        "process P() { state A, B; init A; trans A -> B { sync a!; }, B -> A { sync b!; }; }\n"
        "process Q() { state A; init A; trans A -> A { sync a?; }, A -> A { sync b?; }; }\nsystem P, Q;\n";
}

// Builds each property against both models and checks either its kind or the exact refusal.
TEST(PropertyBuilder, KindsAndRefusals)
{
    const std::string deadlockInPath = "$Cannot_handle_deadlock_predicate_in_E[],_A<>,_and_-->_formula";
    const std::string livenessWithPriorities = "$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities";
    const std::string deadlockWithPriorities = "$Cannot_handle_deadlock_predicate_for_models_with_priorities";
    struct
    {
        const char* property;
        int32_t kind;           // without priorities; -1 refused
        std::string refusal;    // without priorities
        // Priorities rule out the path kinds 2, 3 and 4 and the deadlock predicate, but leave
        // plain kinds 0 and 1 alone. The last three rows break several rules at once and expect
        // the deadlock-in-path message in both models, so that check takes precedence.
        int32_t kindWith;       // with priorities
        std::string refusalWith;
    } cases[] = {
        {"A[] i < 3", 0, "", 0, ""},
        {"E<> P.B", 1, "", 1, ""},
        {"E[] i == 0", 2, "", -1, livenessWithPriorities},
        {"A<> P.B", 3, "", -1, livenessWithPriorities},
        {"P.A --> P.B", 4, "", -1, livenessWithPriorities},
        {"A[] not deadlock", 0, "", -1, deadlockWithPriorities},
        {"E<> deadlock", 1, "", -1, deadlockWithPriorities},
        {"E[] not deadlock", -1, deadlockInPath, -1, deadlockInPath},
        {"A<> deadlock || P.B", -1, deadlockInPath, -1, deadlockInPath},
        {"deadlock --> P.B", -1, deadlockInPath, -1, deadlockInPath},
    };
    for (const auto& c : cases)
    {
        for (bool withPriorities : {false, true})
        {
            Built b = build(withPriorities ? prioritised : unprioritised, c.property);
            const int32_t kind = withPriorities ? c.kindWith : c.kind;
            const std::string& refusal = withPriorities ? c.refusalWith : c.refusal;
            const std::string name = std::string(c.property) + (withPriorities ? " with priorities" : "");
            if (kind < 0)
            {
                EXPECT_TRUE(b.properties.empty()) << name;
                // A refusal must leave exactly one message; a follow-up error would fail here.
                ASSERT_EQ(1u, b.errors.size()) << name;
                EXPECT_EQ(refusal, b.errors[0]) << name;
                continue;
            }
            // Appends the first error, if there is one, so a property refused by mistake shows its
            // reason.
            ASSERT_EQ(1u, b.properties.size()) << name << (b.errors.empty() ? "" : ": " + b.errors[0]);
            EXPECT_TRUE(b.errors.empty()) << name;
            EXPECT_EQ(kind, b.properties[0].kind) << name;
            EXPECT_EQ(0, b.properties[0].index);
            EXPECT_EQ(1, b.properties[0].line);
        }
    }
}

// Properties are separated by newlines, and the final newline adds no third one. Indexes count
// from 0 and lines from 1.
TEST(PropertyBuilder, ListsAndTypeErrors)
{
    Built two = build(unprioritised, "E<> P.B\nA[] i <= 3\n");
    ASSERT_EQ(2u, two.properties.size());
    EXPECT_EQ(0, two.properties[0].index);
    EXPECT_EQ(1, two.properties[0].kind);
    EXPECT_EQ(1, two.properties[1].index);
    EXPECT_EQ(0, two.properties[1].kind);
    EXPECT_EQ(1, two.properties[0].line);
    EXPECT_EQ(2, two.properties[1].line);

    // A path quantifier nested in another is a type error. The test requires some message but does
    // not fix its wording or number.
    Built wrong = build(unprioritised, "E<> A[] i == 0\n");
    EXPECT_TRUE(wrong.properties.empty());
    EXPECT_FALSE(wrong.errors.empty());

    // The predicate has to be found below both a disjunction and a negation, not just at the top
    // of the expression.
    EXPECT_TRUE(PropertyBuilder::containsDeadlock(build(unprioritised, "A[] (i == 0 || not deadlock)").properties[0].expression));
    EXPECT_FALSE(PropertyBuilder::containsDeadlock(build(unprioritised, "A[] i == 0").properties[0].expression));
}
