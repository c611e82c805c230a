// Runs one parse with a recording builder and keeps what it saw.
#ifndef LANGUAGE_TESTS_PARSE_TRACE_H
#define LANGUAGE_TESTS_PARSE_TRACE_H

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

#endif
