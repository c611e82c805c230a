/*
 * Exercises TimedAutomataSystem directly, without a parser: small models are built through its add
 * and set calls, and the resulting records, symbols and numbers are compared with fixed values. A
 * record refers to its symbol through uid and the symbol to its record through getData(), so
 * several tests keep references while the model grows. Locations are added before the edges that
 * join them, templates before their instances, and positions before diagnostics. The last tests
 * walk one shared model with a logging visitor and compare the log.
 */
#include "language/system.h"
#include "language/statement.h"

#include <gtest/gtest.h>

using namespace VOSK;
using namespace VOSK::Constants;

namespace
{
    type_t prim(kind_t k) { return type_t::createPrimitive(k); }
    expression_t num(int v) { return expression_t::createConstant(v); }

    // Parameters "int a, int b" as the builder makes them: symbols without records.
    frame_t parameters(std::vector<std::string> names)
    {
        frame_t f = frame_t::createFrame();
        for (const std::string& n : names) f.addSymbol(n, prim(INT));
        return f;
    }

    // Runs f and returns the text of the TypeException it throws, or a fixed marker when it
    // returns normally. Other exception types are not caught here and fail the calling test.
    template <typename F>
    std::string messageOf(F f)
    {
        try
        {
            f();
        }
        catch (const TypeException& e)
        {
            return e.what();
        }
        return "<none>";
    }
}

TEST(SystemTest, NewModelHoldsOnlyTheReferenceClock)
{
    TimedAutomataSystem model;
    EXPECT_TRUE(model.getTemplates().empty());
    EXPECT_TRUE(model.getProcesses().empty());
    EXPECT_FALSE(model.hasErrors());
    EXPECT_FALSE(model.hasWarnings());
    EXPECT_FALSE(model.hasPriorityDeclaration());
    EXPECT_TRUE(model.getBeforeUpdate().empty());
    EXPECT_TRUE(model.getAfterUpdate().empty());
    declarations_t& globals = model.getGlobals();
    ASSERT_EQ(1u, globals.frame.getSize());
    ASSERT_EQ(1u, globals.variables.size());
    // The clock takes slot 0 of the global frame and the first variable record, so globals added
    // later come after it and counts of variables include it.
    symbol_t clock = globals.frame[0];
    EXPECT_EQ("t(0)", clock.getName());
    EXPECT_EQ(CLOCK, clock.getType().getKind());
    EXPECT_EQ(&globals.variables.front(), clock.getData());
    EXPECT_EQ(clock, globals.variables.front().uid);
    EXPECT_TRUE(globals.variables.front().expr.empty());
    EXPECT_FALSE(globals.frame.hasParent());
}

// Callers hold references to locations, edges and templates across later additions, so the
// containers must not move their elements. The test takes such references first, lets the model
// grow, and then compares addresses.
TEST(SystemTest, LocationsAndEdgesStayPutWhileTheModelGrows)
{
    TimedAutomataSystem model;
    template_t& t = model.addTemplate("T", parameters({}));
    state_t& l0 = t.addLocation("L0", expression_t());
    state_t& l1 = t.addLocation("L1", num(1));
    state_t& l2 = t.addLocation("L2", expression_t());
    EXPECT_EQ(0, l0.locNr);
    EXPECT_EQ(1, l1.locNr);
    EXPECT_EQ(2, l2.locNr);
    EXPECT_EQ(1, l1.invariant.getValue());
    EXPECT_EQ(&l1, l1.uid.getData());
    EXPECT_EQ(LOCATION, l1.uid.getType().getKind());

    edge_t& e0 = t.addEdge(l0.uid, l1.uid, true);
    edge_t& e1 = t.addEdge(l1.uid, l2.uid, false);
    edge_t& e2 = t.addEdge(l2.uid, l0.uid, false);
    EXPECT_EQ(0, e0.nr);
    EXPECT_EQ(1, e1.nr);
    EXPECT_EQ(2, e2.nr);
    EXPECT_TRUE(e0.control);
    EXPECT_FALSE(e1.control);
    EXPECT_TRUE(e0.select.empty());
    EXPECT_TRUE(e0.guard.empty());
    EXPECT_TRUE(e0.sync.empty());

    // Grow everything that records point into.
    std::vector<state_t*> more;
    // Enough rounds to make contiguous storage reallocate several times, which would leave e0, l0
    // and t dangling.
    for (int k = 0; k < 300; ++k)
    {
        more.push_back(&t.addLocation("M" + std::to_string(k), expression_t()));
        t.addEdge(more.back()->uid, l0.uid, false);
        model.addVariable(&model.getGlobals(), prim(INT), "v" + std::to_string(k), expression_t());
        model.addTemplate("U" + std::to_string(k), parameters({"p"}));
    }
    EXPECT_EQ(&l0, e0.src);
    EXPECT_EQ(&l1, e0.dst);
    EXPECT_EQ(&l2, e2.src);
    EXPECT_EQ(&l0, e2.dst);
    EXPECT_EQ("L1", e0.dst->uid.getName());
    EXPECT_EQ(&e0, &t.edges.front());
    // Three edges and three locations existed before the loop and 300 of each were added, so
    // numbering from zero ends at 302.
    EXPECT_EQ(302, t.edges.back().nr);
    EXPECT_EQ(302, t.states.back().locNr);
    // Three edges precede the loop, so edge 153 is the one added in round 150 and starts at that
    // round's location.
    EXPECT_EQ(more[150], t.edges[153].src);
    EXPECT_EQ(&t, t.templ);
    EXPECT_EQ(&model.getTemplates().front(), &t);
    // The symbol holds the address of the instance_t part, and a base part may lie at another
    // address than the whole template_t, hence the cast before comparing.
    EXPECT_EQ(static_cast<instance_t*>(&t), model.getTemplates().front().uid.getData());
    symbol_t found;
    ASSERT_TRUE(t.declarations_t::frame.resolve("M299", found));
    EXPECT_EQ(more.back(), found.getData());
}

// A clash is reported, but the second record is added all the same. For locations and global
// variables the new name then hides the first, so a lookup gives the latest definition.
TEST(SystemTest, DuplicateDefinitions)
{
    TimedAutomataSystem model;
    declarations_t& globals = model.getGlobals();
    template_t& t = model.addTemplate("T", parameters({"p"}));
    state_t& first = t.addLocation("A", expression_t());
    EXPECT_EQ("$Duplicate_definition_of A", messageOf([&] { t.addLocation("A", num(3)); }));
    ASSERT_EQ(2u, t.states.size());
    symbol_t found;
    ASSERT_TRUE(t.declarations_t::frame.resolve("A", found));
    EXPECT_EQ(&t.states.back(), found.getData());
    EXPECT_EQ(first.uid, t.declarations_t::frame[1]);  // after the parameter
    // The duplicate still takes the next number, so locNr stays equal to the index in states.
    EXPECT_EQ(1, t.states.back().locNr);

    // A location may not reuse a parameter name either.
    EXPECT_EQ("$Duplicate_definition_of p", messageOf([&] { t.addLocation("p", expression_t()); }));

    model.addVariable(&globals, prim(INT), "x", num(1));
    EXPECT_EQ("$Duplicate_definition_of x", messageOf([&] { model.addVariable(&globals, prim(BOOL), "x", num(2)); }));
    // The reference clock t(0), the int x and the bool x make three.
    ASSERT_EQ(3u, globals.variables.size());
    EXPECT_TRUE(globals.variables.back().expr.empty());  // the duplicate gets no initialiser
    ASSERT_TRUE(globals.frame.resolve("x", found));
    EXPECT_EQ(BOOL, found.getType().getKind());

    // A global name does not clash with a template's own declaration.
    EXPECT_EQ("<none>", messageOf([&] { model.addVariable(&t, prim(INT), "x", expression_t()); }));

    function_t* f = nullptr;
    EXPECT_TRUE(model.addFunction(&globals, type_t::createFunction(prim(INT), {}, {}), "f", f));
    // The local frame has the global frame as its parent. A clash is a matter of the frame itself,
    // so a second i throws, while x, which is global, may be declared again.
    frame_t local = frame_t::createFrame(globals.frame);
    model.addVariable(f, local, prim(INT), "i", expression_t());
    EXPECT_EQ("$Duplicate_definition_of i",
              messageOf([&] { model.addVariable(f, local, prim(INT), "i", expression_t()); }));
    EXPECT_EQ(2u, f->variables.size());
    EXPECT_EQ("<none>", messageOf([&] { model.addVariable(f, local, prim(INT), "x", expression_t()); }));

    function_t* g = nullptr;
    // addFunction signals the clash with x through its result and does not throw. The record is
    // stored regardless and g is set to it, so a caller can go on with the function.
    EXPECT_FALSE(model.addFunction(&globals, type_t::createFunction(prim(INT), {}, {}), "x", g));
    EXPECT_EQ(2u, globals.functions.size());
    EXPECT_EQ(g, &globals.functions.back());
    EXPECT_EQ(g, g->uid.getData());
}

TEST(SystemTest, Priorities)
{
    TimedAutomataSystem model;
    // Zero is also what an unknown name yields, and setting it declares nothing. The value 1 for Q
    // turns the flag on, and putting Q back to 0 does not turn it off.
    model.setProcPriority("P", 0);
    EXPECT_FALSE(model.hasPriorityDeclaration());
    model.setProcPriority("Q", 1);
    EXPECT_TRUE(model.hasPriorityDeclaration());
    model.setProcPriority("Q", 0);
    EXPECT_TRUE(model.hasPriorityDeclaration());
    EXPECT_EQ(0, model.getProcPriority("Q"));
    model.setProcPriority("R", -2);
    EXPECT_EQ(-2, model.getProcPriority("R"));
    EXPECT_EQ(0, model.getProcPriority("absent"));

    TimedAutomataSystem chans;
    frame_t scope = frame_t::createFrame();
    expression_t a = expression_t::createIdentifier(scope.addSymbol("a", prim(CHANNEL)));
    expression_t b = expression_t::createIdentifier(scope.addSymbol("b", prim(CHANNEL)));
    // There is no chain to extend until beginChanPriority has opened one, so this order is
    // refused.
    EXPECT_THROW(chans.addChanPriority(',', a), std::logic_error);
    chans.beginChanPriority(a);
    EXPECT_TRUE(chans.hasPriorityDeclaration());
    chans.addChanPriority(',', b);
    chans.addChanPriority('<', expression_t());
    // The calls above build a single chain: head a, then the pairs (',', b) and ('<', empty) in
    // the order they were added. The separator is kept with the entry that follows it.
    const std::list<chan_priority_t>& chains = static_cast<const TimedAutomataSystem&>(chans).getChanPriorities();
    ASSERT_EQ(1u, chains.size());
    EXPECT_EQ(a, chains.front().head);
    ASSERT_EQ(2u, chains.front().tail.size());
    EXPECT_EQ(',', chains.front().tail.front().first);
    EXPECT_EQ(b, chains.front().tail.front().second);
    EXPECT_EQ('<', chains.front().tail.back().first);
    EXPECT_TRUE(chains.front().tail.back().second.empty());

    TimedAutomataSystem defaults;
    defaults.beginChanPriority(expression_t());
    EXPECT_TRUE(defaults.hasPriorityDeclaration());
}

TEST(SystemTest, InstancesAndProcesses)
{
    TimedAutomataSystem model;
    template_t& t = model.addTemplate("T", parameters({"a", "b"}));
    t.addLocation("L", expression_t());
    EXPECT_EQ(2, t.unbound);
    EXPECT_EQ(0, t.arguments);
    EXPECT_EQ(INSTANCE, t.uid.getType().getKind());
    EXPECT_EQ(2u, t.uid.getType().size());
    // The template's scope starts with the parameters; its parent is global.
    EXPECT_EQ("a", t.declarations_t::frame[0].getName());
    EXPECT_EQ(t.parameters[1], t.declarations_t::frame[1]);
    EXPECT_EQ(model.getGlobals().frame, t.declarations_t::frame.getParent());

    frame_t fresh = parameters({"x"});
    instance_t& partial = model.addInstance("I", t, fresh, {num(5)});
    EXPECT_EQ(1, partial.unbound);
    EXPECT_EQ(1, partial.arguments);
    EXPECT_EQ(&t, partial.templ);
    ASSERT_EQ(3u, partial.parameters.getSize());
    EXPECT_EQ("x", partial.parameters[0].getName());
    EXPECT_EQ("a", partial.parameters[1].getName());
    EXPECT_EQ("b", partial.parameters[2].getName());
    EXPECT_EQ(3u, fresh.getSize());  // the caller's scope grows too
    EXPECT_EQ(1u, partial.uid.getType().size());  // typed before the scope grew
    ASSERT_EQ(1u, partial.mapping.size());
    EXPECT_EQ(5, partial.mapping.at(t.parameters[0]).getValue());
    EXPECT_TRUE(partial.restricted.empty());
    EXPECT_EQ(&partial, partial.uid.getData());

    model.addProcess(partial);
    instance_t& set = model.getProcesses().back();
    EXPECT_EQ(PROCESS_SET, set.uid.getType().getKind());
    EXPECT_EQ("I", set.uid.getName());
    EXPECT_EQ(&set, set.uid.getData());
    symbol_t found;
    ASSERT_TRUE(model.getGlobals().frame.resolve("I", found));
    EXPECT_EQ(&set, found.getData());  // the process hides the instance

    // Binding the remaining parameter of I, then all of T at once.
    instance_t& full = model.addInstance("J", partial, frame_t::createFrame(), {num(7)});
    EXPECT_EQ(0, full.unbound);
    ASSERT_EQ(2u, full.mapping.size());
    EXPECT_EQ(7, full.mapping.at(partial.parameters[0]).getValue());
    EXPECT_EQ(5, full.mapping.at(t.parameters[0]).getValue());
    instance_t& direct = model.addInstance("K", t, frame_t::createFrame(), {num(5), num(6)});
    EXPECT_EQ(2, direct.arguments);
    EXPECT_EQ(6, direct.mapping.at(t.parameters[1]).getValue());
    model.addProcess(direct);
    // K has no open parameter, so its process has the kind PROCESS and not PROCESS_SET.
    type_t proc = model.getProcesses().back().uid.getType();
    EXPECT_EQ(PROCESS, proc.getKind());
    ASSERT_EQ(3u, proc.size());  // the template's scope: a, b, L
    EXPECT_EQ("L", proc.getLabel(2));

    // More arguments than parameters bind only the parameters there are.
    instance_t& over = model.addInstance("O", t, frame_t::createFrame(), {num(1), num(2), num(3)});
    EXPECT_EQ(3, over.arguments);
    EXPECT_EQ(2u, over.mapping.size());

    // Records stay put while more instances and processes are added.
    for (int k = 0; k < 200; ++k)
    {
        model.addProcess(model.addInstance("N" + std::to_string(k), t, frame_t::createFrame(), {num(k), num(k)}));
    }
    EXPECT_EQ(&set, found.getData());
    EXPECT_EQ("I", set.uid.getName());
}

TEST(SystemTest, DiagnosticsUseTheLineTable)
{
    TimedAutomataSystem model;
    // Both calls need a line table, and it is still empty. The refused error is not stored either,
    // as the count of one further down shows.
    EXPECT_THROW(model.addError(0, 1, "early"), std::logic_error);
    EXPECT_THROW(model.findPosition(0), std::logic_error);
    model.addPosition(1, 0, 1, "/nta/declaration");
    model.addPosition(10, 9, 2, "/nta/declaration");
    model.addPosition(20, 0, 1, "/nta/system");
    // Entries must come in ascending order, so 15 after 20 is refused.
    EXPECT_THROW(model.addPosition(15, 0, 1, ""), std::logic_error);
    EXPECT_EQ(2u, model.findPosition(12).line);
    model.addError(12, 23, "$Key");
    model.addWarning(3, 4, "W");
    ASSERT_EQ(1u, model.getErrors().size());
    // The namespace is spelled out because glibc also has a type named error_t, which would make
    // the plain name ambiguous.
    const VOSK::error_t& e = model.getErrors().front();
    // Both ends of the span 12 to 23 are looked up: 12 falls in the entry at 10 and 23 in the
    // entry at 20. The raw span is kept in position beside the two entries.
    EXPECT_EQ(10u, e.start.position);
    EXPECT_EQ("/nta/declaration", e.start.path);
    EXPECT_EQ(20u, e.end.position);
    EXPECT_EQ("/nta/system", e.end.path);
    EXPECT_EQ(12u, e.position.start);
    EXPECT_EQ(23u, e.position.end);
    EXPECT_EQ("$Key", e.msg);
    ASSERT_TRUE(model.hasWarnings());
    EXPECT_EQ(1u, model.getWarnings().front().start.line);
    model.clearErrors();
    model.clearWarnings();
    EXPECT_FALSE(model.hasErrors());
    EXPECT_FALSE(model.hasWarnings());

    model.setBeforeUpdate(num(1));
    model.setAfterUpdate(num(2));
    EXPECT_EQ(1, model.getBeforeUpdate().getValue());
    EXPECT_EQ(2, model.getAfterUpdate().getValue());
}

namespace
{
    // Turns the callbacks into lines of text, so that a whole walk can be compared as one list of
    // strings.
    class Recorder : public SystemVisitor
    {
    public:
        std::vector<std::string> seen;
        // Returned from visitTemplateBefore; false makes the walk pass over the template's
        // contents and its end callback.
        bool enterTemplates = true;

        void visitSystemBefore(TimedAutomataSystem*) override { seen.push_back("before"); }
        void visitSystemAfter(TimedAutomataSystem*) override { seen.push_back("after"); }
        void visitVariable(variable_t& v) override { seen.push_back("variable " + v.uid.getName()); }
        bool visitTemplateBefore(template_t& t) override
        {
            seen.push_back("template " + t.uid.getName());
            return enterTemplates;
        }
        void visitTemplateAfter(template_t& t) override { seen.push_back("end " + t.uid.getName()); }
        void visitState(state_t& s) override { seen.push_back("state " + s.uid.getName()); }
        void visitEdge(edge_t& e) override { seen.push_back("edge " + std::to_string(e.nr)); }
        void visitInstance(instance_t& i) override { seen.push_back("instance " + i.uid.getName()); }
        void visitProcess(instance_t& p) override { seen.push_back("process " + p.uid.getName()); }
        void visitFunction(function_t& f) override { seen.push_back("function " + f.uid.getName()); }
        void visitTypeDef(symbol_t s) override { seen.push_back("typedef " + s.getName()); }
        void visitProgressMeasure(progress_t&) override { seen.push_back("progress"); }
    };

    // A tiny model with one of everything the walk distinguishes.
    struct WalkFixture : public ::testing::Test
    {
        TimedAutomataSystem model;

        void SetUp() override
        {
            declarations_t& g = model.getGlobals();
            type_t intType = prim(INT);
            type_t rec = type_t::createRecord({intType, prim(BOOL)}, {"a", "b"});
            type_t size = type_t::createRange(intType, num(0), num(2));
            // Added through addVariable like the variables after it, yet the walk reports it as a
            // typedef, since its type is one.
            model.addVariable(&g, type_t::createTypeDef("R", rec), "R", expression_t());
            model.addVariable(&g, type_t::createArray(rec, size), "recs", expression_t());
            model.addVariable(&g, rec.createPrefix(CONSTANT), "constRec", expression_t());
            model.addVariable(&g, type_t::createLabel(rec, "R"), "named", expression_t());
            model.addVariable(&g, type_t::createArray(prim(CHANNEL).createPrefix(URGENT), size), "chans",
                              expression_t());
            model.addVariable(&g, prim(SCALAR), "s", expression_t());
            model.addVariable(&g, size.createPrefix(META), "m", expression_t());
            g.frame.addSymbol("unrecorded", intType);  // like a parameter: no record
            function_t* f = nullptr;
            model.addFunction(&g, type_t::createFunction(intType, {}, {}), "f", f);
            f->body = new BlockStatement(frame_t::createFrame(g.frame));
            // The expected lists below have no line for the two progress measures, so a walk that
            // reported them would fail both tests.
            model.addProgressMeasure(&g, expression_t(), num(1));

            template_t& t = model.addTemplate("T", parameters({"p"}));
            t.addLocation("L0", expression_t());
            model.addVariable(&t, intType, "local", expression_t());
            // With local added between the two locations the order becomes visible: the walk gives
            // them as declared, not grouped by sort.
            t.addLocation("L1", expression_t());
            t.addEdge(t.states[0].uid, t.states[1].uid, false);
            t.addEdge(t.states[1].uid, t.states[0].uid, false);
            model.addProgressMeasure(&t, num(1), num(2));

            template_t& u = model.addTemplate("U", parameters({}));
            u.addLocation("K", expression_t());

            instance_t& i = model.addInstance("I", t, frame_t::createFrame(), {num(1)});
            model.addProcess(i);
            model.addProcess(u);
        }
    };
}

// Globals come first, then each template with its declarations followed by its edges, then
// instances and processes. Symbols without a record, here unrecorded and the parameter p, give no
// callback. The templates appear again as instances, ahead of I.
TEST_F(WalkFixture, AcceptOrder)
{
    Recorder r;
    model.accept(r);
    std::vector<std::string> expected = {
        "before",
        "variable t(0)", "typedef R", "variable recs", "variable constRec", "variable named", "variable chans",
        "variable s", "variable m", "function f",
        "template T", "state L0", "variable local", "state L1", "edge 0", "edge 1", "end T",
        "template U", "state K", "end U",
        "instance T", "instance U", "instance I", "process I", "process U",
        "after",
    };
    EXPECT_EQ(expected, r.seen);
}

// Returning false drops the states, variables, edges and end line of both templates, while the
// instance and process lines stay as they were.
TEST_F(WalkFixture, RefusedTemplatesAreSkippedButStillInstances)
{
    Recorder r;
    r.enterTemplates = false;
    model.accept(r);
    std::vector<std::string> expected = {
        "before",
        "variable t(0)", "typedef R", "variable recs", "variable constRec", "variable named", "variable chans",
        "variable s", "variable m", "function f",
        "template T", "template U",
        "instance T", "instance U", "instance I", "process I", "process U",
        "after",
    };
    EXPECT_EQ(expected, r.seen);
}

// The base visitor's template callback returns true, so a visitor that does not override it still
// gets to see the contents of templates.
TEST_F(WalkFixture, DefaultVisitorDoesNothing)
{
    SystemVisitor quiet;
    model.accept(quiet);
    EXPECT_TRUE(quiet.visitTemplateBefore(model.getTemplates().front()));
}
