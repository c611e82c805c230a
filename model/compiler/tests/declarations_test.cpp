/*
 * Compiles small model texts and checks what their declarations leave behind: entries in the
 * compiler's table, and names in the channel, clock, integer and meta registries. A case builds a
 * CompiledModel, reads the table through it and reads the registries through free functions, so
 * the registries are state that successive models share and have to be read while the case's own
 * model is the current one. Tests for refused declarations call compile() themselves, to catch the
 * error and then look at what was made before it. The last tests leave the whole-model path and
 * drive single compiler steps through CompilerTestAccess.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_fixture.h"

using namespace VOSK;

namespace {

// The registries as text: every channel (id, name, flags), clock, integer
// and meta variable in order.
std::string registries()
{
    // The groups come out in this fixed order whatever order the model declares them in: "meta int
    // m; int n; meta bool f" gives int n, meta m, meta f. Expected strings have to follow the same
    // grouping.
    std::string s;
    for (const ChannelInfo& c : channelRegistry())
    {
        s += "chan " + std::to_string(c.id) + " " + c.name + (c.urgent ? " urgent" : "") +
             (c.broadcast ? " broadcast" : "") + "\n";
    }
    // Index 0 is the reference clock t(0), present even when the model declares no clock, so the
    // text starts with the first declared one.
    for (size_t i = 1; i < clockRegistry().size(); ++i)
    {
        s += "clock " + clockRegistry()[i].name + "\n";
    }
    for (const auto& v : integerVariables().getVariables())
    {
        s += "int " + v.name + "\n";
    }
    for (const auto& v : metaVariables().getVariables())
    {
        s += "meta " + v.name + "\n";
    }
    return s;
}

// The table after the reference clock's entry.
std::string entries(const CompiledModel& m)
{
    std::string listing = m.listing();
    const std::string first = "0:clock:0:t(0)\n";
    // A mismatch is reported without ending the helper; the return statement still drops as many
    // characters as this first line has.
    EXPECT_EQ(0u, listing.find(first));
    // The location entry of the fixture's trivial process comes last.
    const std::string location = ":location::A\n";
    // The size test comes first because the subtraction is unsigned and would wrap round for a
    // listing shorter than the suffix.
    if (listing.size() >= location.size() && listing.compare(listing.size() - location.size(), location.size(), location) == 0)
    {
        // The search runs backwards from the colon in front of "location" to the newline ending
        // the previous line. Erasing after that newline removes the entry together with its index:
        // with "1:var:0:1:0:0:b" followed by "2:location::A", the whole second line goes,
        // including the 2.
        size_t line = listing.rfind('\n', listing.size() - location.size());
        listing.erase(line + 1);
    }
    return listing.substr(first.size());
}

// One model text with the exact text expected from entries() and registries(). A var or meta line
// reads index, kind, minimum, maximum, initial value, number within its own registry, name. So
// 2:var:-3:3:0:1:y is table entry 2 with range -3 to 3, start value 0, and the second integer
// variable. Indices begin at 1 because entries() has removed the reference clock.
struct DeclarationCase
{
    const char* what;
    const char* declarations;
    const char* entries;
    const char* registries;
};

TEST(Declarations, EntriesAndRegistries)
{
    // Some values are derived: int[2,5] starts at 2 because 0 lies outside its range, while
    // int[-3,3] starts at 0. Meta variables are numbered apart from ordinary ones, so m and n both
    // get number 0 and f gets 1. A reference parameter such as w has the range 0 to 2147483647
    // because it holds a table position, not an int value. The constant k = f(3) is folded to 6,
    // and the call adds no entry beyond those of f itself.
    const std::vector<DeclarationCase> cases = {
        {"defaults: lower bound, zero inside the range, false", "int[2,5] x; int[-3,3] y; bool b;",
         "1:var:2:5:2:0:x\n2:var:-3:3:0:1:y\n3:var:0:1:0:2:b\n", "int x\nint y\nint b\n"},
        {"a bool initialised with 5 holds 1", "bool b = 5;", "1:var:0:1:1:0:b\n", "int b\n"},
        {"a constant is an entry only", "const int c = 4; int n = c + 1;",
         "1:const:4\n2:var:-32767:32767:5:0:n\n", "int n\n"},
        {"meta variables have their own registry", "meta int m = 3; int n; meta bool f = true;",
         "1:meta:-32767:32767:3:0:m\n2:var:-32767:32767:0:0:n\n3:meta:0:1:1:1:f\n", "int n\nmeta m\nmeta f\n"},
        {"array elements by ascending index", "int a[3] = {1, 2, 3};",
         "1:var:-32767:32767:1:0:a[0]\n2:var:-32767:32767:2:1:a[1]\n3:var:-32767:32767:3:2:a[2]\n",
         "int a[0]\nint a[1]\nint a[2]\n"},
        {"array over a range that does not start at 0", "typedef int[1,3] I; int[0,9] a[I] = {7, 8, 9};",
         "1:var:0:9:7:0:a[1]\n2:var:0:9:8:1:a[2]\n3:var:0:9:9:2:a[3]\n", "int a[1]\nint a[2]\nint a[3]\n"},
        {"records in an array, members in order",
         "typedef struct { int p; bool q; } R; R rs[2] = {{1, true}, {2, false}};",
         "1:var:-32767:32767:1:0:rs[0].p\n2:var:0:1:1:1:rs[0].q\n3:var:-32767:32767:2:2:rs[1].p\n"
         "4:var:0:1:0:3:rs[1].q\n",
         "int rs[0].p\nint rs[0].q\nint rs[1].p\nint rs[1].q\n"},
        {"bool array elements are 0 or 1", "bool b[2] = {3, 0};", "1:var:0:1:1:0:b[0]\n2:var:0:1:0:1:b[1]\n",
         "int b[0]\nint b[1]\n"},
        {"a constant array", "const int k[2] = {5, -6};", "1:const:5\n2:const:-6\n", ""},
        {"channels hold their ids", "urgent chan c[2]; broadcast chan d; chan e;",
         "1:const:1\n2:const:2\n3:const:3\n4:const:4\n",
         "chan 1 c[0] urgent\nchan 2 c[1] urgent\nchan 3 d broadcast\nchan 4 e\n"},
        {"clocks hold their numbers", "clock x; clock k[2];", "1:clock:1:x\n2:clock:2:k[0]\n3:clock:3:k[1]\n",
         "clock x\nclock k[0]\nclock k[1]\n"},
        {"a void function: entry, return destination", "int n; void g() { }",
         "1:var:-32767:32767:0:0:n\n2:const:0\n3:static:-2147483648:2147483647:return\n", "int n\n"},
        {"function statics are named after the function",
         "int f(int v, int &w) { int loc = v; for (i : int[0,1]) { bool t; } return loc; }",
         "1:const:0\n2:static:-2147483648:2147483647:return\n3:static:-32767:32767:f.v\n"
         "4:static:0:2147483647:f.w\n5:static:-32767:32767:f.loc\n6:static:0:1:f.i\n7:static:0:1:f.t\n",
         ""},
        {"a call in an initialiser leaves nothing behind", "int f(int v) { return v * 2; } const int k = f(3);",
         "1:const:0\n2:static:-2147483648:2147483647:return\n3:static:-32767:32767:f.v\n4:const:6\n", ""},
        {"scalar sets, meta and clock arrays over them",
         "typedef scalar[2] id; id s; meta id t; clock c[id];",
         "1:var:0:1:0:0:s\n2:meta:0:1:0:0:t\n3:clock:1:c[0]\n4:clock:2:c[1]\n",
         "clock c[0]\nclock c[1]\nint s\nmeta t\n"},
        {"an unranged constant is any 32-bit value", "const int c = 2147483647; int[-1,0] v = -1;",
         "1:const:2147483647\n2:var:-1:0:-1:0:v\n", "int v\n"},
    };
    for (const DeclarationCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CompiledModel m(c.declarations);
        EXPECT_EQ(c.entries, entries(m));
        // The whole text is compared, so a name left in a registry by an earlier case would show
        // up here as well as a missing one.
        EXPECT_EQ(c.registries, registries());
    }
}

TEST(Declarations, ReferenceClockIsClockZero)
{
    CompiledModel m("int n;");
    // This has to be an ASSERT, since the next line indexes the registry.
    ASSERT_EQ(1u, clockRegistry().size());
    EXPECT_EQ("t(0)", clockRegistry()[0].name);
    EXPECT_EQ(0, m.address("t(0)"));
}

// A model text that must be refused, with the error and the state it leaves. The count in entries
// includes the reference clock: "int n; int[0,3] x = 7;" expects 2, for t(0) and n, because x
// fails before it gets an entry. With "const int k[2] = {1, 2}; int n = k[2];" it is 3, for t(0),
// k[0] and k[1].
struct ErrorCase
{
    const char* what;
    const char* declarations;
    const char* message;
    const char* name;     // the declaration the error points into (none: not checked)
    bool atType;          // at its type, else at its initialiser
    uint32_t entries;     // table entries made before the error
};

TEST(Declarations, ErrorsCarryTheirKeyAndPosition)
{
    const std::vector<ErrorCase> cases = {
        {"initial value out of range", "int n; int[0,3] x = 7;", "$Initial_value_out_of_range", "x", true, 2},
        {"default outside an empty range", "int[5,2] z;", "$Upper_bound_must_be_larger_than_lower_bound", "z",
         true, 1},
        {"array too large for 32 bits", "int a[100000][100000];", "$Invalid_array_size", "a", true, 1},
        {"negative array size", "const int N = -2; int a[N];", "$Invalid_array_size", "a", true, 2},
        {"negative size of an inner dimension", "const int N = -1; int a[2][N];", "$Invalid_array_size", nullptr,
         true, 2},
        {"too many elements", "int a[2] = {1, 2, 3};", "$Wrong_number_of_elements_in_array_initialiser", "a",
         false, 1},
        {"division by zero in a constant", "const int c = 1 / 0;", "Division by zero", "c", false, 1},
        {"index out of range in an initialiser", "const int k[2] = {1, 2}; int n = k[2];", "Index out of range",
         "n", false, 3},
        {"shift by a negative count", "const int s = 1 << -1;", "Left shift count is negative", "s", false, 1},
    };
    for (const ErrorCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The model is built outside the try block, so the error has to come from the explicit
        // compile() call below and not from this constructor.
        CompiledModel m(c.declarations, true, false);
        try
        {
            m.compiler->compile();
            ADD_FAILURE() << "no error";
            // Skips the entry count, which is only meaningful for a compilation that stopped at
            // the error.
            continue;
        }
        catch (const CompileError& e)
        {
            EXPECT_EQ(std::string(c.message), e.what());
            if (c.name != nullptr)
            {
                // The expected position is taken from the parsed declaration instead of being
                // written into the case, so a model text can be edited without recounting
                // characters. The initialiser is reached through the variable_t stored as the
                // symbol's data.
                symbol_t s = resolveName(m.model->getGlobals().frame, c.name);
                position_t at = c.atType ? s.getType().getPosition()
                                         : static_cast<variable_t*>(s.getData())->expr.getPosition();
                EXPECT_EQ(at.start, e.getPosition().first);
                EXPECT_EQ(at.end, e.getPosition().second);
            }
        }
        // Checked after the exception has been handled: entries made before the error stay in the
        // table, and the refused declaration adds none.
        EXPECT_EQ(c.entries, m.table().size());
    }
}

// The name "a[i]" of an array element, cut after its 254th character.
std::string cut(const std::string& array, int64_t index)
{
    // Handles one dimension; nest the calls or pass an already indexed name for more. With a
    // 248-character name, "[0]" gives 251 characters, a further "[1]" exactly 254 and is kept, and
    // "[10]" 255, so the closing bracket is lost.
    return (array + "[" + std::to_string(index) + "]").substr(0, 254);
}

// The texts are std::string because they are assembled at run time from the long names; a const
// char* into such a temporary would dangle once the table is built.
struct LongNameCase
{
    const char* what;
    std::string declarations;
    std::vector<std::string> names;  // of the registered variables, clocks or channels, in order
};

TEST(Declarations, ElementNamesAreCutAfterTheir254thCharacter)
{
    // The number in each name is its length, so the length of an element name can be added up:
    // n251 with "[9]" is 254 and whole, with "[10]" it is 255 and loses the bracket.
    const std::string n250(250, 'q'), n251(251, 'q'), n252(252, 'q'), n260(260, 'q');
    const std::string n240(240, 'q'), n247(247, 'q'), n248(248, 'q');
    // Two elements may end up with the same name, and that is expected: n247 with "[1000000]" and
    // "[1000001]" both stop after "[100000". The limit applies to the name with its index, not to
    // a member added later, so n252 + "[0.p" has 256 characters.
    const std::vector<LongNameCase> cases = {
        {"253 characters are kept", "int " + n250 + "[1];", {n250 + "[0]"}},
        {"254 characters are kept", "int " + n251 + "[1];", {n251 + "[0]"}},
        {"255 lose the closing bracket", "int " + n252 + "[1];", {n252 + "[0"}},
        {"the edge falls between two elements of a range over two digits",
         "typedef int[9,10] I; int " + n251 + "[I];", {n251 + "[9]", n251 + "[10"}},
        {"a long index suffix is cut inside its digits",
         "typedef int[1000000,1000001] I; int " + n247 + "[I];", {n247 + "[100000", n247 + "[100000"}},
        {"a negative index keeps its sign", "typedef int[-2147483647,-2147483646] I; int " + n240 + "[I];",
         {n240 + "[-2147483647]", n240 + "[-2147483646]"}},
        {"a name longer than the limit leaves its first 254 characters", "int " + n260 + "[2];",
         {n260.substr(0, 254), n260.substr(0, 254)}},
        {"each dimension is cut again", "int " + n248 + "[2][12];",
         {n248 + "[0][0]", cut(n248 + "[0]", 1), cut(n248 + "[0]", 10), cut(n248 + "[1]", 11)}},
        {"an inner dimension of a cut element adds nothing", "int " + n252 + "[1][2];", {n252 + "[0", n252 + "[0"}},
        {"record members follow the cut element name uncut",
         "typedef struct { int p; bool longmember; } R; R " + n252 + "[1];",
         {n252 + "[0.p", n252 + "[0.longmember"}},
        {"a process prefix counts", "process P() { int " + n250 + "[1]; state A; init A; }\nsystem P;",
         {"P." + n250 + "[0"}},
        {"clocks", "clock " + n252 + "[1];", {n252 + "[0"}},
        {"channels", "chan " + n251 + "[2];", {n251 + "[0]", n251 + "[1]"}},
        {"meta variables", "meta int " + n252 + "[1];", {n252 + "[0"}},
    };
    for (const LongNameCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CompiledModel m(c.declarations);
        // Each case declares names for just one of the four registries, so joining them in a fixed
        // order still gives declaration order.
        std::vector<std::string> names;
        for (const auto& v : integerVariables().getVariables())
        {
            names.push_back(v.name);
        }
        for (const auto& v : metaVariables().getVariables())
        {
            names.push_back(v.name);
        }
        for (size_t i = 1; i < clockRegistry().size(); ++i)
        {
            names.push_back(clockRegistry()[i].name);
        }
        for (const ChannelInfo& ch : channelRegistry())
        {
            names.push_back(ch.name);
        }
        if (c.what == std::string("each dimension is cut again"))
        {
            // 24 elements: compare the four the case names.
            ASSERT_EQ(24u, names.size());
            // The last index runs fastest, so element [i][j] of the 2 by 12 array is at 12 * i +
            // j: positions 0, 1, 10 and 23 are [0][0], [0][1], [0][10] and [1][11].
            names = {names[0], names[1], names[10], names[23]};
        }
        EXPECT_EQ(c.names, names);
    }
}

// The function prefix counts towards the limit. "f." with 248 characters and "[0]" makes 253 and
// stays whole; with 250 characters it makes 255 and the bracket is cut.
TEST(Declarations, StaticElementNamesAreCutAsWell)
{
    const std::string n248(248, 'q');
    CompiledModel m("int f() { int " + n248 + "[2]; return 0; }");
    const std::string listing = m.listing();
    // The statics of f are named "f." followed by the local's name.
    EXPECT_NE(std::string::npos, listing.find(":f." + n248 + "[0]\n")) << listing;
    EXPECT_NE(std::string::npos, listing.find(":f." + n248 + "[1]\n")) << listing;
    const std::string n250(250, 'q');
    CompiledModel longer("int f() { int " + n250 + "[2]; return 0; }");
    const std::string cutListing = longer.listing();
    // The newline in the pattern pins the end of the name; without it the uncut "[0]" would match
    // too.
    EXPECT_NE(std::string::npos, cutListing.find(":f." + n250 + "[0\n")) << cutListing;
    EXPECT_EQ(std::string::npos, cutListing.find(n250 + "[0]")) << cutListing;
}

// A size is refused before the first element is registered. 65536 * 65536 is 2 to the power 32,
// which would wrap to 0 in 32 bits, so it covers a product that looks harmless after overflow;
// 100000 * 100000 exceeds the range without wrapping to 0.
TEST(Declarations, RefusedArraySizeDeclaresNothing)
{
    for (const char* text : {"int a[100000][100000];", "const int N = -5; clock c[N];", "urgent chan d[65536][65536];"})
    {
        SCOPED_TRACE(text);
        CompiledModel m(text, true, false);
        EXPECT_THROW(m.compiler->compile(), CompileError);
        // The one clock left is the reference clock.
        EXPECT_EQ(1u, clockRegistry().size());
        EXPECT_EQ(0u, channelRegistry().size());
        EXPECT_EQ(0u, integerVariables().size());
    }
}

// Takes a reference declaration through the compiler's steps by hand: layout, initial values, then
// the entry. A reference bound to a variable designates that variable's position; one bound to a
// computed value needs a new constant to designate.
TEST(Declarations, ReferencesDesignateObjectsOrNewConstants)
{
    CompiledModel m("int a; int x = 4;");
    Compiler& c = *m.compiler;
    type_t integer = type_t::createPrimitive(Constants::INT);
    Symbol* root = c.getRoot();
    struct Case
    {
        const char* bound;
        int32_t designates;  // -1: a new constant
        int32_t value;
    };
    // Position 2 is x, after t(0) at 0 and a at 1.
    for (Case k : {Case{"x", 2, 4}, Case{"3 + 4", -1, 7}})
    {
        SCOPED_TRACE(k.bound);
        Symbol* r = root->addDeclaration("r", integer.createPrefix(Constants::REF), nullptr);
        r->expression = m.expression(k.bound);
        CompilerTestAccess::computeLayout(c, r);
        // Read between the two steps because computing the initial values appends the constant for
        // "3 + 4", which therefore lands at exactly this index.
        uint32_t before = m.table().size();
        CompilerTestAccess::computeInitialValues(c, r);
        int32_t target = k.designates >= 0 ? k.designates : static_cast<int32_t>(before);
        EXPECT_EQ(std::vector<int32_t>{target}, CompilerTestAccess::initialValues(c));
        CompilerTestAccess::declareVariable(c, "", r);
        EXPECT_EQ(1u, r->size);
        // The reference's own entry holds the position it designates.
        EXPECT_EQ(target, c.getVariable(r->address())->evaluate(nullptr));
        EXPECT_EQ(k.value, k.designates >= 0 ? 4 : c.getVariable(target)->evaluate(nullptr));
    }
}

// Initial values are consumed one by one. Asking for more than were computed raises Bug, not
// CompileError: it means the compiler's own steps disagree, not that the model is wrong.
TEST(Declarations, InitialValuesPastTheEndAreABug)
{
    CompiledModel m("int n;");
    CompilerTestAccess::setInitialValues(*m.compiler, {7});
    EXPECT_EQ(7, CompilerTestAccess::nextInitialValue(*m.compiler));
    EXPECT_THROW(CompilerTestAccess::nextInitialValue(*m.compiler), Bug);
}

// Clocks and channels are refused with a CompileError that tells the modeller to use a reference,
// whereas a location raises Bug. The symbols are added to the root directly, so declareStatic is
// exercised without a model text that contains them.
TEST(Declarations, StaticsRefuseClocksAndChannels)
{
    CompiledModel m("int n;");
    Compiler& c = *m.compiler;
    Symbol* root = c.getRoot();
    Symbol* clock = root->addDeclaration("k", type_t::createPrimitive(Constants::CLOCK), nullptr);
    Symbol* channel = root->addDeclaration("h", type_t::createPrimitive(Constants::CHANNEL), nullptr);
    Symbol* location = root->addDeclaration("l", type_t::createPrimitive(Constants::LOCATION), nullptr);
    uint32_t before = m.table().size();
    try
    {
        CompilerTestAccess::declareStatic(c, "", clock);
        ADD_FAILURE();
    }
    catch (const CompileError& e)
    {
        EXPECT_STREQ("$Clock_type_not_allowed,_please_use_a_reference", e.what());
    }
    try
    {
        CompilerTestAccess::declareStatic(c, "", channel);
        ADD_FAILURE();
    }
    catch (const CompileError& e)
    {
        EXPECT_STREQ("$Channel_type_not_allowed,_please_use_a_reference", e.what());
    }
    EXPECT_THROW(CompilerTestAccess::declareStatic(c, "", location), Bug);
    // None of the three refusals may leave a half-made entry behind.
    EXPECT_EQ(before, m.table().size());
}

}  // namespace
