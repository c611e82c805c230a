/*
 * Exercises the defaults of AbstractBuilder through a minimal subclass that stores reported
 * messages in two vectors. The tests read the position span before and after setPosition, call the
 * functions that answer without throwing, and run a table of callbacks that must throw
 * NotSupportedException with a fixed text. The last test calls the printf-like forms through a
 * ParserBuilder reference and reads the result from the vectors, so it relies on those forms
 * ending in the overridden string handlers.
 */
#include "language/builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    using VOSK::AbstractBuilder;
    using VOSK::NotSupportedException;

    // The smallest concrete builder: it keeps what is reported to it.
    class ReportingBuilder : public AbstractBuilder
    {
    public:
        using AbstractBuilder::handleError;
        using AbstractBuilder::handleWarning;
        // Filled in order of reporting, so tests can pick a message by its index.
        std::vector<std::string> errors, warnings;
        void addPosition(uint32_t, uint32_t, uint32_t, const std::string&) override {}
        void handleError(const std::string& message) override { errors.push_back(message); }
        void handleWarning(const std::string& message) override { warnings.push_back(message); }
    };

    TEST(AbstractBuilder, keepsTheAnnouncedSpan)
    {
        ReportingBuilder builder;
        // A new builder starts with the widest span, from 0 to the largest 32-bit unsigned value.
        EXPECT_EQ(builder.position.start, 0u);
        EXPECT_EQ(builder.position.end, 0xFFFFFFFFu);
        builder.setPosition(5, 9);
        EXPECT_EQ(builder.position.start, 5u);
        EXPECT_EQ(builder.position.end, 9u);
    }

    TEST(AbstractBuilder, answersTheNameTestsAndDoneQuietly)
    {
        ReportingBuilder builder;
        EXPECT_FALSE(builder.isType("T"));
        EXPECT_FALSE(builder.isLocation("L"));
        EXPECT_NO_THROW(builder.done());
    }

    TEST(AbstractBuilder, refusesEveryOtherCallbackWithItsOwnMessage)
    {
        ReportingBuilder b;
        // The lambdas hold b by reference, so the rows share one builder. Texts are compared
        // literally, including the rows whose message is the bare callback name.
        const std::vector<std::pair<std::function<void()>, std::string>> cases = {
            {[&] { b.typeDuplicate(); }, "typeDuplicate is not supported"},
            {[&] { b.typeArrayOfType(1); }, "typeArrayOfType is not supported"},
            {[&] { b.typeStruct(0, 2); }, "typeStruct is not supported"},
            {[&] { b.declInitialieserList(3); }, "declInitialieserList is not supported"},
            {[&] { b.procEdgeBegin("a", "b", true); }, "procEdgeBegin is not supported"},
            {[&] { b.switchStatement(); }, "switchStatement is not supported"},
            {[&] { b.returnStatement(true); }, "returnStatement is not supported"},
            {[&] { b.exprNumber(7); }, "exprNar is not supported"},
            {[&] { b.exprCallBegin(); }, "exprCallBegin is not supported"},
            {[&] { b.exprBinary(VOSK::Constants::PLUS); }, "exprBinary is not supported"},
            {[&] { b.exprExistsEnd("i"); }, "exprExistsEnd is not supported"},
            {[&] { b.instantiationEnd("P", 0, "T", 0); }, "instantiationEnd is not supported"},
            {[&] { b.process("P"); }, "process is not supported"},
            {[&] { b.property(); }, "property"},
            {[&] { b.beforeUpdate(); }, "beforeUpdate"},
            {[&] { b.afterUpdate(); }, "afterUpdate"},
            {[&] { b.beginChanPriority(); }, "beginChanPriority"},
            {[&] { b.addChanPriority('<'); }, "addChanPriority"},
            {[&] { b.defaultChanPriority(); }, "defaultChanPriority"},
            {[&] { b.incProcPriority(); }, "incProcPriority"},
            {[&] { b.procPriority("P"); }, "procPriority"},
        };
        // ADD_FAILURE is reached when a call returns normally; it records the failure and the loop
        // goes on with the next row.
        for (const auto& [call, message] : cases) {
            try {
                call();
                ADD_FAILURE() << "no exception for " << message;
            } catch (const NotSupportedException& e) {
                EXPECT_EQ(std::string(e.what()), message);
            }
        }
    }

    TEST(ParserBuilder, printfFormsCutTheirResultTo255Characters)
    {
        ReportingBuilder builder;
        // 45 characters more than the limit, so a missing cut shows up as a longer string.
        std::string longText(300, 'x');
        // Through this type, name lookup starts in ParserBuilder, where the forms with a format
        // string are found.
        VOSK::ParserBuilder& base = builder;
        base.handleError("%s", longText.c_str());
        base.handleWarning("%d %s", 42, "items");
        ASSERT_EQ(builder.errors.size(), 1u);
        EXPECT_EQ(builder.errors[0], std::string(255, 'x'));
        ASSERT_EQ(builder.warnings.size(), 1u);
        EXPECT_EQ(builder.warnings[0], "42 items");
    }
}
