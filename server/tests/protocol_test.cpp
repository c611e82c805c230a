// Line reading, free-text blocks, the value parsers and the exception
// buffers of the protocol.
#include "server/protocol.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
    // Feeds literal byte strings through string streams to the line and block readers, and text to
    // the writers and value parsers, then compares the results with tables of expected ones. Each
    // table case gets a fresh stream; after a read, what is left in the stream is compared too,
    // because the next command of a session starts there. Strings holding a NUL are built with an
    // explicit length, as a plain literal would end at the NUL. Refusals are checked by their
    // exact message, not only by the exception type.
    struct LineCase
    {
        std::string input;
        // Highest number of characters kept of one line, newline not counted: with 18, a line of
        // 40 b's gives 18 of them and the other 22 are dropped.
        size_t limit;
        // Its size is also the number of readLine calls that must succeed, so an empty vector
        // means that the very first call must report the end of input.
        std::vector<std::string> lines;  // kept text of each line read
        std::string rest;                // what is left unread afterwards
    };

    // Reads as many lines as the case expects, then checks that the stream stands exactly behind
    // them. An overlong line must lose its own tail only: after 40 b's the next read has to give
    // "version", not the remaining b's.
    TEST(ReadLine, KeepsTheLimitAndDiscardsTheRestOfItsLineOnly)
    {
        // As long as the limit, so nothing is cut but the newline must still be consumed;
        // otherwise an empty line would show up between this one and "x".
        const std::string eighteen(18, 'a');
        const LineCase cases[] = {
            {"", 18, {}, ""},
            {"\n", 18, {""}, ""},
            {"quit\n", 18, {"quit"}, ""},
            {"quit", 18, {"quit"}, ""},                          // last line without newline
            {"quit\r\n", 18, {"quit\r"}, ""},                    // carriage return kept
            {eighteen + "\nx\n", 18, {eighteen, "x"}, ""},
            {std::string(40, 'b') + "\nversion\n", 18, {std::string(18, 'b'), "version"}, ""},
            {std::string(200, 'c'), 98, {std::string(98, 'c')}, ""},
            {std::string("a\0b\n", 4), 18, {std::string("a\0b", 3)}, ""},
            {"one\ntwo\n", 18, {"one"}, "two\n"},
        };
        for (const LineCase& c : cases)
        {
            std::istringstream in(c.input);
            // One Line serves all reads of a case, so a short line after a longer one also shows
            // that nothing of the earlier text remains.
            Line line;
            std::vector<std::string> got;
            for (size_t k = 0; k < c.lines.size(); ++k)
            {
                ASSERT_TRUE(readLine(in, line, c.limit)) << c.input;
                got.push_back(line.str());
            }
            EXPECT_EQ(c.lines, got) << c.input;
            if (c.rest.empty())
            {
                EXPECT_FALSE(readLine(in, line, c.limit)) << c.input;
                EXPECT_FALSE(readLine(in, line, c.limit)) << "end of input must stay the end: " << c.input;
            }
            else
            {
                // The iterators skip no white space, so blanks and newlines count in the
                // comparison. The extra parentheses keep this from being parsed as a function
                // declaration.
                std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                EXPECT_EQ(c.rest, rest);
            }
        }
    }

    // Four lines that a comparison stopping at the first NUL, or one ignoring carriage returns,
    // would get wrong: only the bare dot is a dot line, while a dot with a NUL or a carriage
    // return behind it is not.
    TEST(Line, DotAndWordTestsUseTheCountRead)
    {
        // The count of 13 ends the input right after the NUL that follows "quit", so the fourth
        // line is one without a newline.
        std::istringstream in(std::string(".\n.\0\n.\r\nquit\0\n", 13));
        Line line;
        ASSERT_TRUE(readLine(in, line, 98));
        EXPECT_TRUE(line.isDot());
        ASSERT_TRUE(readLine(in, line, 98));
        EXPECT_FALSE(line.isDot());
        ASSERT_TRUE(readLine(in, line, 98));
        EXPECT_FALSE(line.isDot());
        ASSERT_TRUE(readLine(in, line, 98));
        EXPECT_FALSE(line.is("quit"));
    }

    struct BlockCase
    {
        std::string input;
        // True when the closing dot line was found before the input ended.
        bool complete;
        // True when the block was read through but its text not kept, as for a NUL inside it.
        bool refused;
        // Compared only for a block that is complete and not refused; in the other cases its value
        // has no effect.
        std::string text;
        std::string rest;
    };

    // The dot line counts only once a newline has been read before it, so ".\nabc\n.\n" gives the
    // text ".\nabc\n" and an empty block cannot be sent as a lone dot line. The closing line
    // itself is not part of the text.
    TEST(ReadBlock, EndsAtADotLineAfterANewline)
    {
        const BlockCase cases[] = {
            {"a\nb\n.\nnext\n", true, false, "a\nb\n", "next\n"},
            {"a\r\nb\r\n.\r\nnext", true, false, "a\nb\n", "next"},  // carriage returns dropped anywhere
            {"x..y\n.\n", true, false, "x..y\n", ""},                  // dots taken literally
            {".\nabc\n.\n", true, false, ".\nabc\n", ""},              // a first line "." does not end it
            {"\n.\n", true, false, "\n", ""},
            {"a\n. \n.\n", true, false, "a\n. \n", ""},
            {"a\nb\n", false, false, "a\nb\n", ""},                    // input ends first
            {"ab", false, false, "", ""},
            {"", false, false, "", ""},
            {std::string("a\0b\n.\nquit\n", 11), true, true, "", "quit\n"},  // NUL: read to its end, not kept
        };
        for (const BlockCase& c : cases)
        {
            std::istringstream in(c.input);
            std::string text;
            const BlockResult result = readBlock(in, text);
            EXPECT_EQ(c.complete, result.complete) << c.input;
            EXPECT_EQ(c.refused, result.refused) << c.input;
            if (c.complete && !c.refused)
            {
                EXPECT_EQ(c.text, text) << c.input;
            }
            // A refused block must be consumed as well: after the one with the NUL, "quit\n" is
            // left, so the session can go on with the next command.
            std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(c.rest, rest) << c.input;
        }
    }

    // The text must stay below the limit: its five bytes are refused at limits 4 and 5 and kept at
    // 6. In all three runs the closing dot line is still found and the following command left
    // unread.
    TEST(ReadBlock, ABlockReachingTheSizeLimitIsReadToItsEndButNotKept)
    {
        for (size_t limit : {size_t(4), size_t(5), size_t(6)})
        {
            std::istringstream in("abcd\n.\nquit\n");  // five bytes kept when kept
            std::string text;
            const BlockResult result = readBlock(in, text, limit);
            EXPECT_TRUE(result.complete);
            EXPECT_EQ(limit <= 5, result.refused) << limit;
            std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ("quit\n", rest);
        }
    }

    // The closing ".\n" is appended without a newline before it, so "a.b" becomes "a..b" plus
    // ".\n", and three dots become six plus the closing one. readBlock does not undo the doubling,
    // so the two functions are not inverses for text with dots.
    TEST(WriteBlock, DoublesEveryDotAndEndsWithTheDotLine)
    {
        const std::pair<std::string, std::string> cases[] = {
            {"a.b", "a..b.\n"},
            {"", ".\n"},
            {"text\n", "text\n.\n"},
            {"...", ".......\n"},
            {".\n.", "..\n...\n"},
            {std::string("a\0.", 3), std::string("a\0...\n", 6)},
        };
        for (const auto& c : cases)
        {
            std::ostringstream out;
            writeBlock(out, c.first);
            EXPECT_EQ(c.second, out.str()) << c.first;
        }
    }

    // Both lists go to the same stream: the first must end its line, and an empty list is just the
    // dot line.
    TEST(WriteNameList, NamesEachFollowedByABlank)
    {
        std::ostringstream out;
        writeNameList(out, {"t(0)", "x"});
        writeNameList(out, {});
        EXPECT_EQ("t(0) x .\n.\n", out.str());
    }

    // Leading white space and one sign are accepted, and reading stops at the first character that
    // is not a digit, so "\t-7 8" gives -7. Without a digit, or with a value outside 32 bits, the
    // call throws.
    TEST(ReadInt, ReadsAsPercentDDoesAndRefusesWhatDoesNotFit)
    {
        // The lowest value is written as -2147483647 - 1 because 2147483648 alone does not fit an
        // int.
        const std::pair<std::string, int32_t> good[] = {
            {"0", 0},
            {"  42abc", 42},
            {"\t-7 8", -7},
            {"+5", 5},
            {"2147483647", 2147483647},
            {"-2147483648", -2147483647 - 1},
            {"007", 7},
            {"12\r", 12},
            {std::string("3\0" "9", 3), 3},
        };
        for (const auto& c : good)
        {
            EXPECT_EQ(c.second, readInt(c.first.data(), c.first.size())) << c.first;
        }
        // Both ends are tried one step too far, and a twenty-digit number checks that overflow
        // does not wrap into range. The last literal is split because \05 would be a single octal
        // escape.
        const std::string bad[] = {
            "", "   ", "abc", "-", "+", "- 5", "2147483648", "-2147483649", "99999999999999999999",
            std::string("\0" "5", 2),
        };
        for (const std::string& text : bad)
        {
            try
            {
                readInt(text.data(), text.size());
                // Reached only when readInt did not throw.
                ADD_FAILURE() << "accepted " << text;
            }
            catch (const ProtocolError& e)
            {
                EXPECT_STREQ("Bad integer value", e.what());
            }
        }
    }

    // The digits go on behind the given length, so a parser relying on a terminator would return
    // 123456.
    TEST(ReadInt, StopsAtTheGivenLength)
    {
        const char text[] = "123456";
        EXPECT_EQ(123, readInt(text, 3));
    }

    // Only the capitals T and F and the digits 0 and 1 are values; lower case letters and other
    // digits throw.
    TEST(ReadBool, LooksAtOneCharacter)
    {
        EXPECT_TRUE(readBool('1'));
        EXPECT_TRUE(readBool('T'));
        EXPECT_FALSE(readBool('0'));
        EXPECT_FALSE(readBool('F'));
        for (char c : {'t', 'f', 'y', ' ', '\0', '2'})
        {
            try
            {
                readBool(c);
                // Printed as a number, since a blank or a NUL would be invisible in the failure
                // message.
                ADD_FAILURE() << int(c);
            }
            catch (const ProtocolError& e)
            {
                EXPECT_STREQ("Protocol violation: T, F, 0 or 1 expected", e.what());
            }
        }
    }

    // Checks the cut for both exception types with 400 characters, of which 255 must remain, and
    // that text passed in is copied as it is even when it contains a percent sign.
    TEST(Exceptions, MessagesAreCutAt255Characters)
    {
        const std::string longText(400, 'm');
        EXPECT_EQ(std::string(255, 'm'), ProtocolError("%s", longText.c_str()).what());
        EXPECT_EQ(std::string(255, 'm'), InputError(longText).what());
        EXPECT_STREQ("abc: Unknown command", ProtocolError("%s: Unknown command", "abc").what());
        // A message is never read as a format.
        EXPECT_STREQ("100%s", InputError("100%s").what());
        // The format is expanded once; the %s brought in by the argument stays.
        EXPECT_STREQ("100%s", ProtocolError("%s", "100%s").what());
    }
}
