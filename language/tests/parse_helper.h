// Parsing small model texts into a fresh model through the system builder,
// and reading its diagnostics back as the text their spans cover.
#ifndef LANGUAGE_TESTS_PARSE_HELPER_H
#define LANGUAGE_TESTS_PARSE_HELPER_H

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "language/parser.h"
#include "language/system.h"
#include "language/system_builder.h"

namespace builder_test
{
    /** A diagnostic: its message and the text its span covers. */
    struct Diagnostic
    {
        std::string msg;
        std::string text;

        bool operator==(const Diagnostic& other) const { return msg == other.msg && text == other.text; }
    };

    inline std::ostream& operator<<(std::ostream& out, const Diagnostic& d)
    {
        return out << "{" << d.msg << " @ '" << d.text << "'}";
    }

    /** A model read from one text: whole model (kind 0) or a fragment. */
    struct Parsed
    {
        std::string source;
        std::unique_ptr<VOSK::TimedAutomataSystem> system = std::make_unique<VOSK::TimedAutomataSystem>();
        int result = 0;

        Parsed(const std::string& text, FragmentKind kind = S_XTA, bool newSyntax = true) : source(text)
        {
            VOSK::SystemBuilder builder(system.get());
            result = parseFragment(text.c_str(), &builder, newSyntax, kind, "");
        }

        // Offset in the source of a running position on a line entry.
        size_t offset(const VOSK::Positions::line_t& line, uint32_t position) const
        {
            return line.offset + (position - line.position);
        }

        Diagnostic diagnostic(const VOSK::error_t& e) const
        {
            size_t from = offset(e.start, e.position.start);
            size_t to = offset(e.end, e.position.end);
            std::string text = from <= to && to <= source.size() ? source.substr(from, to - from) : "?";
            return {e.msg, text};
        }

        std::vector<Diagnostic> errors() const
        {
            std::vector<Diagnostic> list;
            for (const VOSK::error_t& e : system->getErrors()) {
                list.push_back(diagnostic(e));
            }
            return list;
        }

        std::vector<Diagnostic> warnings() const
        {
            std::vector<Diagnostic> list;
            for (const VOSK::error_t& e : system->getWarnings()) {
                list.push_back(diagnostic(e));
            }
            return list;
        }

        std::vector<std::string> errorMessages() const
        {
            std::vector<std::string> list;
            for (const VOSK::error_t& e : system->getErrors()) {
                list.push_back(e.msg);
            }
            return list;
        }

        VOSK::template_t& templ(const std::string& name) const
        {
            for (VOSK::template_t& t : system->getTemplates()) {
                if (t.uid.getName() == name) {
                    return t;
                }
            }
            throw std::runtime_error("no template " + name);
        }

        /** A global symbol by name. */
        VOSK::symbol_t global(const std::string& name) const
        {
            VOSK::symbol_t symbol;
            if (!system->getGlobals().frame.resolve(name, symbol)) {
                throw std::runtime_error("no global " + name);
            }
            return symbol;
        }
    };
}

#endif
