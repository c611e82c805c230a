// setOptions applied to the server state: the words each row stores, when
// the checker is dropped, and where a bad line ends the command.
#include "server/options.h"
#include "server/protocol.h"
#include "server/server_state.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

namespace
{
    // Feeds option lines to setOptions and compares the nine stored words, the separate zone
    // format, the drop counter and the error text with a table. Each row gets a fresh ServerState,
    // optionally prepared by earlier lines, so rows don't influence one another. Two further tests
    // cover what a failing block leaves behind, and the replies to an empty and an unended block.
    // Expected words are written as changes to the starting words.
    typedef std::array<int32_t, optionWordCount> Words;

    // Copies the raw array into a std::array, so that EXPECT_EQ compares the contents and not two
    // pointers.
    Words wordsOf(const ServerState& state)
    {
        Words w;
        std::copy(state.searchOptions, state.searchOptions + optionWordCount, w.begin());
        return w;
    }

    struct OptionCase
    {
        const char* before;  // option lines applied first (successfully)
        const char* line;    // the line under test
        Words expected;      // the words afterwards
        // Checked separately because this setting is not one of the words: "zoneFormat 0" leaves
        // them at start and still drops the checker.
        int32_t zoneFormat;
        bool drops;          // the line drops the checker
        const char* error;   // its error message, or null
    };

    // These must equal the words of a new ServerState; the last test checks that with an empty
    // block.
    const Words start = {1, 0, 0, 0, 1, 27, 0, 0, 0};

    // Takes pairs of word index and new value, so a row names just what differs from start: {{5,
    // 32}} means start with word 5 set to 32.
    Words with(std::initializer_list<std::pair<int, int32_t>> changes)
    {
        Words w = start;
        for (const auto& c : changes)
        {
            w[size_t(c.first)] = c.second;
        }
        return w;
    }

    TEST(SetOptions, EachRowStoresAndDropsAsTabled)
    {
        // A line drops the checker when it changes a stored value; an accepted hashsize, from 5 to
        // 32, drops it regardless. Bad numbers fare differently: reduction 3, trace 4 and
        // zoneFormat 2 raise errors, hashsize 33 and extrapolation 5 are passed over silently, and
        // order 7 becomes 0. Trace fills two words: 2 stores 2 and 3, while 3 stores 2 and 1, so
        // going from 2 to 3 changes word 3 alone and still drops. Reuse looks at the first
        // character, so "1yes" counts as true and is stored as 0x100.
        const OptionCase cases[] = {
            {"", "order 1", with({{1, 1}}), 1, true, nullptr},
            {"", "order 2", with({{1, 2}}), 1, true, nullptr},
            {"", "order 7", start, 1, false, nullptr},  // maps to 0, the current order
            {"order 1\n", "order 7", start, 1, true, nullptr},
            {"order 1\n", "order -1", start, 1, true, nullptr},
            {"", "reduction 1", start, 1, false, nullptr},
            {"", "reduction 0", with({{4, 0}}), 1, true, nullptr},
            {"", "reduction 2", with({{4, 2}}), 1, true, nullptr},
            {"", "reduction 3", start, 1, false, "Invalid reduction"},
            {"", "representation 1", start, 1, false, nullptr},
            {"", "representation 9", with({{0, 9}}), 1, true, nullptr},  // stored unchecked
            {"", "representation -5", with({{0, -5}}), 1, true, nullptr},
            {"", "reuse T", with({{7, 0x100}}), 1, true, nullptr},
            {"", "reuse 1yes", with({{7, 0x100}}), 1, true, nullptr},
            {"", "reuse F", start, 1, false, nullptr},
            {"reuse 1\n", "reuse 0", start, 1, true, nullptr},
            {"", "reuse yes", start, 1, false, "Protocol violation: T, F, 0 or 1 expected"},
            {"", "trace 0", start, 1, false, nullptr},
            {"", "trace 1", with({{2, 1}}), 1, true, nullptr},
            {"", "trace 2", with({{2, 2}, {3, 3}}), 1, true, nullptr},
            {"", "trace 3", with({{2, 2}, {3, 1}}), 1, true, nullptr},
            {"trace 2\n", "trace 3", with({{2, 2}, {3, 1}}), 1, true, nullptr},
            {"trace 2\n", "trace 2", with({{2, 2}, {3, 3}}), 1, false, nullptr},
            {"", "trace 4", start, 1, false, "Invalid setting for trace option"},
            {"", "trace -1", start, 1, false, "Invalid setting for trace option"},
            {"", "extrapolation 0", start, 1, false, nullptr},
            {"", "extrapolation 4", with({{8, 4}}), 1, true, nullptr},
            {"", "extrapolation 5", start, 1, false, nullptr},  // ignored
            {"", "extrapolation -1", start, 1, false, nullptr},
            {"", "zoneFormat 1", start, 1, false, nullptr},
            {"", "zoneFormat 0", start, 0, true, nullptr},
            {"", "zoneFormat 2", start, 1, false, "Invalid zone format"},
            {"", "hashsize 27", start, 1, true, nullptr},  // drops though unchanged
            {"", "hashsize 5", with({{5, 5}}), 1, true, nullptr},
            {"", "hashsize 32", with({{5, 32}}), 1, true, nullptr},
            {"", "hashsize 4", start, 1, false, nullptr},
            {"", "hashsize 33", start, 1, false, nullptr},
            {"", "order", start, 1, false, "Syntax error"},
            {"", "order   ", start, 1, false, "Syntax error"},
            {"", "unknown 5", start, 1, false, nullptr},
            {"", "unknown", start, 1, false, "Syntax error"},
            {"", " order 1", start, 1, false, nullptr},  // empty name: ignored
            {"", "order  \t1", with({{1, 1}}), 1, true, nullptr},  // blanks skipped, then readInt skips the tab
            {"", "order x", start, 1, false, "Bad integer value"},
            {"", "order 99999999999", start, 1, false, "Bad integer value"},
            {"", "Order 1", start, 1, false, nullptr},
            {"", "order\t1", start, 1, false, "Syntax error"},
        };
        for (const OptionCase& c : cases)
        {
            ServerState state;
            std::ostringstream out;
            if (*c.before != '\0')
            {
                // The preparing lines need their own dot line, since setOptions reads a complete
                // block.
                std::istringstream before(std::string(c.before) + ".\n");
                setOptions(before, out, state);
            }
            // Taken after the preparing lines, whose own drops must not count for the row: "order
            // 1" drops once before "order 7" is tried.
            const uint64_t drops = state.drops;
            std::istringstream in(std::string(c.line) + "\n.\n");
            std::string error;
            try
            {
                setOptions(in, out, state);
            }
            catch (const ProtocolError& e)
            {
                // Stays empty when nothing is thrown, which is how rows with a null error are
                // matched. Other exception types aren't caught and fail the test.
                error = e.what();
            }
            EXPECT_EQ(c.error == nullptr ? "" : c.error, error) << c.line;
            // Rows with an error expect start here, which shows that a refused line stores
            // nothing.
            EXPECT_EQ(c.expected, wordsOf(state)) << c.line;
            EXPECT_EQ(c.zoneFormat, state.zoneFormatSetting) << c.line;
            EXPECT_EQ(c.drops, state.drops != drops) << c.line;
            if (c.error != nullptr)
            {
                // The command ended at the bad line: its dot line is left.
                std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                // The bad line itself must be consumed with its newline, even where parsing
                // stopped early, as in "order x".
                EXPECT_EQ(".\n", rest) << c.line;
            }
        }
    }

    TEST(SetOptions, EarlierLinesStayAppliedWhenALaterOneFails)
    {
        ServerState state;
        std::ostringstream out;
        // Line one is stored, line two throws, and line three is never read, so the reduction word
        // keeps its starting 1. There is no rollback, and no "ok" is written.
        std::istringstream in("order 1\ntrace 9\nreduction 0\n.\n");
        EXPECT_THROW(setOptions(in, out, state), ProtocolError);
        EXPECT_EQ(1, state.searchOptions[OPTION_ORDER]);
        EXPECT_EQ(1, state.searchOptions[OPTION_REDUCTION]);
        EXPECT_EQ("", out.str());
    }

    TEST(SetOptions, RepliesOkAndDotAndRefusesAnUnendedBlock)
    {
        ServerState state;
        std::ostringstream out;
        std::istringstream in(".\n");
        setOptions(in, out, state);
        // Compared before the second call, which writes to the same stream.
        EXPECT_EQ("ok\n.\n", out.str());
        EXPECT_EQ(start, wordsOf(state));
        // The line is valid, but the input ends before a dot line; that alone must raise the
        // error.
        std::istringstream unended("order 1\n");
        try
        {
            setOptions(unended, out, state);
            ADD_FAILURE();
        }
        catch (const ProtocolError& e)
        {
            EXPECT_STREQ("Protocol violation when receiving options", e.what());
        }
    }
}
