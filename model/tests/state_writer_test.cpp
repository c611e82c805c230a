/*
 * Checks the text that writeState produces for a symbolic state, in its full and its minimal form.
 * A test fills the registries, builds and finishes a TinyModel, prepares a state and writes it;
 * the text is then compared literally or read back by parse into locations, records and values.
 * For random zones, rebuild applies the records to an unconstrained matrix and closes it, so that
 * both forms can be compared with the zone they came from. The hidden clock and the metas whose
 * names start with # must be missing from the text.
 */
#include "model_fixture.h"

#include "zones/dbm.h"
#include "zones/tests/point_oracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using fixture::TinyModel;

    class StateText : public fixture::ModelTest
    {
    };

    // One bound on xi - xj as the text gives it. The word is the zone's encoded bound with its
    // lowest bit flipped, which makes it twice the value plus 1 when strict.
    struct Record
    {
        uint32_t i;
        uint32_t j;
        int32_t word;
        bool operator==(const Record& o) const { return i == o.i && j == o.j && word == o.word; }
    };

    /** The three sections of a state text, read back by the format's rules. */
    struct ParsedText
    {
        std::vector<int64_t> locations;
        std::vector<Record> records;
        std::vector<int64_t> values;
    };

    ParsedText parse(const std::string& text)
    {
        ParsedText parsed;
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find('\n', start);
            // ASSERT macros return without a value, so they cannot be used in this function; the
            // loop is left by hand after the failure is noted.
            EXPECT_NE(end, std::string::npos) << "unterminated last line";
            if (end == std::string::npos) break;
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        auto number = [](const std::string& line) {
            // Decimal, a leading "-" for negative numbers, no zeros in front.
            EXPECT_FALSE(line.empty());
            const size_t digits = line[0] == '-' ? 1 : 0;
            EXPECT_TRUE(line.size() == digits + 1 || line[digits] != '0') << line;
            for (size_t k = digits; k < line.size(); ++k) EXPECT_TRUE(isdigit(line[k])) << line;
            return std::stoll(line);
        };
        size_t k = 0;
        for (; k < lines.size() && lines[k] != "."; ++k) parsed.locations.push_back(number(lines[k]));
        ++k;
        while (k < lines.size() && lines[k] != ".")
        {
            EXPECT_LE(k + 4, lines.size());
            if (k + 4 > lines.size()) return parsed;
            EXPECT_EQ(lines[k + 3], ".");
            parsed.records.push_back({uint32_t(number(lines[k])), uint32_t(number(lines[k + 1])),
                                      int32_t(number(lines[k + 2]))});
            k += 4;
        }
        ++k;
        for (; k < lines.size() && lines[k] != "."; ++k) parsed.values.push_back(number(lines[k]));
        // k must stand on the last line, the closing "."; the check fails both when that line is
        // missing and when more text follows.
        EXPECT_EQ(k + 1, lines.size()) << "text goes on after the values' end";
        return parsed;
    }

    std::string write(const SymbolicState& s, bool minimal)
    {
        std::ostringstream out;
        s.writeState(out, minimal);
        return out.str();
    }

    TEST_F(StateText, ExampleOfTwoProcessesAndOneClockAtZero)
    {
        fixture::addClocks(2);
        TinyModel model({1, 3});
        model.system->processes[1]->initial = model.location(1, 2);
        model.finish();
        StateGuard s(model.system->getInitialState());
        EXPECT_EQ(write(*s, false),
                  "0\n2\n.\n"
                  "0\n0\n0\n.\n"
                  "0\n1\n0\n.\n"
                  "1\n0\n0\n.\n"
                  "1\n1\n0\n.\n"
                  ".\n"
                  ".\n");
        // x1 = 0 needs both of its bounds; the diagonal follows from closure.
        EXPECT_EQ(write(*s, true),
                  "0\n2\n.\n"
                  "0\n1\n0\n.\n"
                  "1\n0\n0\n.\n"
                  ".\n"
                  ".\n");
    }

    TEST_F(StateText, BoundWordsInvertTheStrictnessBit)
    {
        fixture::addClocks(2);
        TinyModel model({1});
        model.finish();
        struct Case
        {
            const char* name;
            constraint_t constraint;
            Record record;
        };
        // x1 < 5 is encoded as 10 and written as 11; x1 <= 5 is encoded as 11 and written as 10.
        // Lower bounds have clock 0 on the left: x1 > 3 is 0 - x1 < -3, written as 2 * -3 + 1 =
        // -5.
        const Case cases[] = {
            {"x1 < 5", {1, 0, dbm_bound(5, true)}, {1, 0, 11}},
            {"x1 <= 5", {1, 0, dbm_bound(5, false)}, {1, 0, 10}},
            {"x1 >= 3", {0, 1, dbm_bound(-3, false)}, {0, 1, -6}},
            {"x1 > 3", {0, 1, dbm_bound(-3, true)}, {0, 1, -5}},
            {"x1 >= 0", {0, 1, dbm_bound(0, false)}, {0, 1, 0}},
            {"x1 > 0", {0, 1, dbm_bound(0, true)}, {0, 1, 1}},
            // The largest bounds a zone can hold give the extreme words.
            {"x1 < 1073741822", {1, 0, dbm_bound(1073741822, true)}, {1, 0, 2147483645}},
            {"x1 <= 1073741822", {1, 0, dbm_bound(1073741822, false)}, {1, 0, 2147483644}},
            {"x1 >= 1073741822", {0, 1, dbm_bound(-1073741822, false)}, {0, 1, -2147483644}},
            {"x1 > 1073741821", {0, 1, dbm_bound(-1073741821, true)}, {0, 1, -2147483641}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StateGuard s(model.system->allocateState());
            s->locations[0] = model.location(0, 0);
            s->zone.setUnconstrained();
            ASSERT_TRUE(s->tighten(&c.constraint, 1));
            for (bool minimal : {false, true})
            {
                const ParsedText parsed = parse(write(*s, minimal));
                bool found = false;
                for (const Record& r : parsed.records)
                {
                    found |= r == c.record;
                    // Only x1 - 0 and 0 - x1 (and the diagonal) exist; the
                    // unconstrained side has no upper-bound record.
                    if (c.record.i == 0)
                    {
                        EXPECT_FALSE(r.i == 1 && r.j == 0);
                    }
                }
                EXPECT_TRUE(found) << "minimal " << minimal;
            }
        }
    }

    TEST_F(StateText, HiddenClockAndSharpMetasStayOut)
    {
        fixture::addClocks(4);
        // Clock 2 sits between two ordinary clocks, so the text must keep the number 3 for the
        // clock after it; renumbering would put a 2 in the records.
        hiddenClock = 2;
        integerVariables().addVariable("i", INT32_MIN, INT32_MAX, INT32_MIN);
        integerVariables().addVariable("j", INT32_MIN, INT32_MAX, INT32_MAX);
        metaVariables().addVariable("#passed mode", 0, 1, 1);
        metaVariables().addVariable("m", 0, 9, 6);
        metaVariables().addVariable("#depth", 0, INT32_MAX, 3);
        metaVariables().addVariable("n", -9, 9, -7);
        TinyModel model({1});
        model.finish();
        StateGuard s(model.system->getInitialState());
        s->delay();
        // x1 - x2 <= 1 and x2 - x3 <= 1 imply x1 - x3 <= 2 only through x2.
        const constraint_t cs[] = {{1, 2, dbm_bound(1, false)}, {2, 3, dbm_bound(1, false)}, {3, 0, dbm_bound(9, true)}};
        s->reset(3, 0);
        ASSERT_TRUE(s->tighten(cs, 3));
        for (bool minimal : {false, true})
        {
            SCOPED_TRACE(minimal ? "minimal" : "full");
            const ParsedText parsed = parse(write(*s, minimal));
            bool three = false;
            for (const Record& r : parsed.records)
            {
                EXPECT_NE(r.i, 2u);
                EXPECT_NE(r.j, 2u);
                three |= r.i == 3 || r.j == 3;
            }
            EXPECT_TRUE(three);
            // Integers come first, then metas, both in table order; the 1 of "#passed mode" and
            // the 3 of "#depth" are absent.
            EXPECT_EQ(parsed.values, (std::vector<int64_t>{INT32_MIN, INT32_MAX, 6, -7}));
        }
    }

    TEST_F(StateText, EmptyFederationAndDimensionOne)
    {
        fixture::addClocks(1);
        integerVariables().addVariable("i", 0, 9, 4);
        TinyModel model({2});
        model.finish();
        StateGuard s(model.system->getInitialState());
        EXPECT_EQ(write(*s, false), "0\n.\n0\n0\n0\n.\n.\n4\n.\n");
        // An empty zone gives no records, not even the diagonal, so that section is just its
        // closing "."; locations and values are still written.
        s->zone.setEmpty();
        for (bool minimal : {false, true})
        {
            EXPECT_EQ(write(*s, minimal), "0\n.\n.\n4\n.\n");
        }
    }

    TEST_F(StateText, LongTextsPassTheBufferWhole)
    {
        // Past the writer's buffer: many processes, clocks and values.
        fixture::addClocks(12);
        for (int k = 0; k < 300; ++k)
        {
            integerVariables().addVariable("v" + std::to_string(k), INT32_MIN, INT32_MAX, k % 2 ? INT32_MIN + k : -k);
        }
        TinyModel model(std::vector<uint32_t>(40, 1));
        model.finish();
        StateGuard s(model.system->getInitialState());
        const ParsedText parsed = parse(write(*s, false));
        EXPECT_EQ(parsed.locations, std::vector<int64_t>(40, 0));
        // At the start all 12 clocks are 0, so each of the 12 * 12 differences has a finite bound
        // and therefore a record.
        EXPECT_EQ(parsed.records.size(), 144u);
        ASSERT_EQ(parsed.values.size(), 300u);
        for (int k = 0; k < 300; ++k)
        {
            EXPECT_EQ(parsed.values[k], k % 2 ? INT32_MIN + k : -k);
        }
    }

    /** The zone that the records give when applied to the unconstrained zone. */
    oracle::Matrix rebuild(const std::vector<Record>& records, uint32_t n)
    {
        oracle::Matrix m = oracle::unconstrained(n);
        for (const Record& r : records)
        {
            EXPECT_LT(r.i, n);
            EXPECT_LT(r.j, n);
            // EXPECT_LT lets the function go on, so a bad index has to be skipped before it is
            // used to address the matrix.
            if (r.i >= n || r.j >= n) continue;
            // Flipping the lowest bit again gives the encoded bound, where smaller is tighter: < 5
            // is 10 and <= 5 is 11. The minimum therefore keeps the tighter one if an entry was
            // already bounded.
            m[r.i * n + r.j] = std::min(m[r.i * n + r.j], r.word ^ 1);
        }
        // Closing derives the bounds that the minimal form leaves out; without it that form could
        // not match a full matrix.
        EXPECT_TRUE(oracle::close(m, n));
        return m;
    }

    TEST_F(StateText, RandomZonesComeBackFromBothForms)
    {
        std::mt19937 random(4109);
        for (int round = 0; round < 600; ++round)
        {
            const uint32_t n = 1 + random() % 6;
            fixture::clearRegistries();
            fixture::addClocks(n);
            // About one round in three with n > 1 hides a clock from 1 to n - 1, never the
            // reference clock 0. The n > 1 test comes first because for n = 1 the last remainder
            // would divide by zero.
            hiddenClock = n > 1 && random() % 3 == 0 ? int32_t(1 + random() % (n - 1)) : -1;
            TinyModel model({1});
            model.finish();
            oracle::Matrix zone = oracle::randomZone(random, n, 8);
            StateGuard s(model.system->allocateState());
            s->locations[0] = model.location(0, 0);
            s->zone.assignMatrix(zone.data());

            oracle::Matrix expected = zone;
            if (hiddenClock >= 0)
            {
                // The records say nothing about the hidden clock, so the rebuilt matrix leaves it
                // unconstrained; freeing it here, in the copy, makes the expectation match. Bounds
                // between the other clocks that were implied through it must survive.
                dbm_free_clock(expected.data(), n, uint32_t(hiddenClock));
            }
            SCOPED_TRACE(::testing::Message() << "round " << round << " dimension " << n << " hidden " << hiddenClock);
            const ParsedText full = parse(write(*s, false));
            const ParsedText minimal = parse(write(*s, true));
            EXPECT_EQ(rebuild(full.records, n), expected);
            EXPECT_EQ(rebuild(minimal.records, n), expected);
            for (const Record& r : minimal.records)
            {
                bool inFull = false;
                for (const Record& f : full.records) inFull |= f == r;
                EXPECT_TRUE(inFull) << r.i << " " << r.j << " " << r.word;
            }
            for (const Record& r : full.records)
            {
                EXPECT_TRUE(hiddenClock < 0 || (r.i != uint32_t(hiddenClock) && r.j != uint32_t(hiddenClock)));
                EXPECT_LT(r.word ^ 1, DBM_LT_INFINITY);
            }
            // The state is not changed by writing.
            EXPECT_EQ(s->zone.exactRelationWithMatrix(zone.data(), n), DBM_EQUAL);
        }
    }
}
