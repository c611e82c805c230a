/*
 * Reads commands line by line, runs the handler for each and turns exceptions into replies. serve
 * sends the greeting and enters commandLoop, which finds the handler in a fixed hash table and
 * gives it both streams and the shared ServerState. Protocol, input and memory errors are answered
 * and the loop goes on. Other exceptions end it with status 1, while quit and the end of the input
 * give 0.
 */
#include "server/command_loop.h"

#include <cstring>
#include <new>
#include <string>

#include "server/model_check.h"
#include "server/model_loading.h"
#include "server/options.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "server/simulation.h"

const char* const outOfMemoryText =
    "Out of memory. See \n"
    "https://talvor.invalid/help/out-of-memory\n"
    "for more information.\n";

namespace
{
    // Table size and modulus of the hash: changing it moves the words to other slots.
    constexpr unsigned slotCount = 21;

    // Slots from Services::hash; the remaining slots hold the empty word.
    const CommandEntry commandTable[slotCount] = {
        {"", -1, nullptr},
        {"newXMLSystem2", 0, newXMLSystem2},
        {"", -1, nullptr},
        {"getInitialState", 1, getInitialState},
        {"setOptions", 4, setOptions},
        {"version", 6, version},
        {"", -1, nullptr},
        {"", -1, nullptr},
        {"modelCheck", 3, modelCheck},
        {"getOptionsInfo", 8, getOptionsInfo},
        {"", -1, nullptr},
        {"", -1, nullptr},
        {"quit", 5, nullptr},
        {"", -1, nullptr},
        {"", -1, nullptr},
        {"", -1, nullptr},
        {"", -1, nullptr},
        {"getTransitions", 2, getTransitions},
        {"", -1, nullptr},
        {"", -1, nullptr},
        {"", -1, nullptr},
    };
}

namespace Services
{
    // Adds the length, the first byte and the last but one: "quit" gives 4 + 113 + 105 = 222, and
    // 222 % 21 is slot 12. Needs at least two characters.
    unsigned hash(const char* word, size_t length)
    {
        const auto* w = reinterpret_cast<const unsigned char*>(word);
        return unsigned(length + w[0] + w[length - 2]) % slotCount;
    }

    const CommandEntry* in_word_set(const char* word, size_t length)
    {
        // The shortest command is "quit", the longest "getInitialState". The lower bound also
        // keeps length - 2 from wrapping in hash.
        if (length < 4 || length > 15)
        {
            return nullptr;
        }
        const CommandEntry& entry = commandTable[hash(word, length)];
        // Other words can share a slot, so the text decides. An empty slot has length 0 and cannot
        // match.
        if (std::strlen(entry.word) != length || std::memcmp(entry.word, word, length) != 0)
        {
            return nullptr;
        }
        return &entry;
    }
}

int commandLoop(std::istream& in, std::ostream& out, ServerState& state)
{
    Line line;
    for (;;)
    {
        if (!readLine(in, line, commandLineLimit))
        {
            state.dropModelChecker();
            return 0;
        }
        if (line.length == 0)
        {
            continue;
        }
        try
        {
            const CommandEntry* entry = Services::in_word_set(line.text, line.length);
            if (entry == nullptr)
            {
                throw ProtocolError("%s: Unknown command", line.str().c_str());
            }
            // Only quit has no handler; it ends the loop without a reply.
            if (entry->handler == nullptr)
            {
                return 0;
            }
            entry->handler(in, out, state);
            out.flush();
        }
        catch (const ProtocolError& error)
        {
            writeErrorReply(out, error.what());
            out.flush();
        }
        catch (const InputError& error)
        {
            writeErrorReply(out, error.what());
            out.flush();
        }
        catch (const std::bad_alloc&)
        {
            // A checker that ran out of memory halfway may be half reset:
            // it is never used again.
            state.dropModelChecker();
            // The text ends with a newline, which puts the closing dot on its own line.
            out << "error\n" << outOfMemoryText << ".\n";
            out.flush();
        }
        catch (const std::exception& error)
        {
            writeErrorReply(out, error.what());
            out.flush();
            return 1;
        }
        catch (...)
        {
            writeErrorReply(out, "Unknown error");
            out.flush();
            return 1;
        }
    }
}

int serve(std::istream& in, std::ostream& out, ServerState& state)
{
    out << "ok\n.\n";
    out.flush();
    return commandLoop(in, out, state);
}
