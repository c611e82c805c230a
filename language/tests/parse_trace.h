// Runs one parse with a recording builder and keeps what it saw.
#ifndef LANGUAGE_TESTS_PARSE_TRACE_H
#define LANGUAGE_TESTS_PARSE_TRACE_H

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "language/parser.h"
#include "recording_builder.h"

struct ParseResult
{
    int result;
    std::string trace;
    std::vector<std::string> errors;
};

inline ParseResult parseWith(RecordingBuilder& builder, const std::string& text, FragmentKind kind,
                             bool newSyntax = true)
{
    int result = kind == S_PROPERTY ? parsePropertyText(text.c_str(), &builder)
                                    : parseFragment(text.c_str(), &builder, newSyntax, kind, "");
    std::vector<std::string> errors;
    for (const auto& e : builder.errors) {
        errors.push_back(e.message);
    }
    return {result, builder.trace(), errors};
}

inline ParseResult parseText(const std::string& text, FragmentKind kind, bool newSyntax = true,
                             const std::set<std::string>& types = {})
{
    RecordingBuilder builder;
    builder.types = types;
    return parseWith(builder, text, kind, newSyntax);
}

/** One parse and what it must give: its result, its callbacks joined by
 * "; " and its diagnostics. */
struct ParseCase
{
    std::string text;
    FragmentKind kind;
    int result;
    std::string trace;
    std::vector<std::string> errors;
};

/** Runs every case in the given syntax; "T" names a type. */
inline void expectParses(const std::vector<ParseCase>& cases, bool newSyntax = true)
{
    for (const ParseCase& c : cases) {
        ParseResult r = parseText(c.text, c.kind, newSyntax, {"T"});
        EXPECT_EQ(r.result, c.result) << c.text;
        EXPECT_EQ(r.trace, c.trace) << c.text;
        EXPECT_EQ(r.errors, c.errors) << c.text;
    }
}

#endif
