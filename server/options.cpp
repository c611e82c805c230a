/*
 * Turns option lines into settings of the ServerState and sends two fixed texts as blocks.
 * setOptions splits a line into name and value, looks the name up in a hash table whose entries do
 * not collide, and passes the value to applyOption, which checks and stores it. Storing a
 * different value also drops the model checker, while repeating a setting keeps it, except for the
 * hash size. What an unfit value does depends on the option: it may raise ProtocolError, be
 * ignored or be replaced by 0.
 */
#include "server/options.h"

#include <cstring>

#include "server/protocol.h"
#include "server/server_state.h"

// The adjacent literals join into one string without line breaks. A name offered here must also
// stand in optionTable, or setOptions skips its line; zoneFormat is accepted there without being
// described here.
const char* const optionDescription =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<server>"
    "<option name='order' type='choice' default='0' display='m_option_searchOrder'>"
    "<choice name='0' display='m_option_breadthFirst'/>"
    "<choice name='1' display='m_option_depthFirst'/>"
    "<choice name='2' display='m_option_randomDepthFirst'/>"
    "</option>"
    "<option name='reduction' type='choice' default='1' display='m_option_reduction'>"
    "<choice name='0' display='m_option_none'/>"
    "<choice name='1' display='m_option_conservative'/>"
    "<choice name='2' display='m_option_aggressive'/>"
    "</option>"
    "<option name='representation' type='choice' default='0' display='m_option_representation'>"
    "<choice name='0' display='m_option_DBM'/>"
    "<choice name='1' display='m_option_compact'/>"
    "<choice name='2' display='m_option_underApproximation'/>"
    "<choice name='3' display='m_option_overApproximation'/>"
    "</option>"
    "<option name='trace' type='choice' default='0' display='m_option_trace'>"
    "<choice name='0' display='m_option_none'/>"
    "<choice name='1' display='m_option_some'/>"
    "<choice name='2' display='m_option_shortest'/>"
    "<choice name='3' display='m_option_fastest'/>"
    "</option>"
    "<option name='extrapolation' type='choice' default='0' display='m_option_extrapolation'>"
    "<choice name='0' display='m_option_automatic'/>"
    "<choice name='1' display='m_option_none'/>"
    "<choice name='2' display='m_option_difference'/>"
    "<choice name='3' display='m_option_local'/>"
    "<choice name='4' display='m_option_lowerUpper'/>"
    "</option>"
    "<option name='hashsize' type='choice' default='27' display='m_option_hashSize'>"
    "<choice name='25' display='4MB'/>"
    "<choice name='27' display='16MB'/>"
    "<choice name='29' display='64MB'/>"
    "<choice name='31' display='256MB'/>"
    "<choice name='32' display='512MB'/>"
    "</option>"
    "<option name='reuse' type='boolean' default='1' display='m_option_reuse'/>"
    "</server>";

// The last dot is doubled and the block's own end mark follows it directly, so the reply ends in
// "server..." and a newline.
const char* const versionBanner = "(Open) TALVOR version 0.1.0, December 2026 -- server.";

namespace
{
    // With 21 slots the eight names fall into eight different slots. A new name or another count
    // needs every slot computed again, because a lookup probes one slot only.
    constexpr unsigned slotCount = 21;

    struct OptionEntry
    {
        const char* name;
        int number;
    };

    // Slots from Options::hash; the remaining slots hold the empty name.
    const OptionEntry optionTable[slotCount] = {
        {"", -1},
        {"", -1},
        {"reduction", OPTION_NAME_REDUCTION},
        {"hashsize", OPTION_NAME_HASHSIZE},
        {"", -1},
        {"", -1},
        {"", -1},
        {"representation", OPTION_NAME_REPRESENTATION},
        {"", -1},
        {"", -1},
        {"reuse", OPTION_NAME_REUSE},
        {"", -1},
        {"trace", OPTION_NAME_TRACE},
        {"", -1},
        {"extrapolation", OPTION_NAME_EXTRAPOLATION},
        {"", -1},
        {"", -1},
        {"zoneFormat", OPTION_NAME_ZONE_FORMAT},
        {"", -1},
        {"", -1},
        {"order", OPTION_NAME_ORDER},
    };

    /** Stores the value in the word, dropping the checker, when it differs. */
    void storeIfChanged(ServerState& state, int32_t& word, int32_t value)
    {
        if (word != value)
        {
            state.dropModelChecker();
            word = value;
        }
    }

    // Needs at least one character of value, which setOptions ensures; the length bounds the
    // number, not a terminator.
    void applyOption(ServerState& state, int option, const char* value, size_t length)
    {
        int32_t* words = state.searchOptions;
        if (option == OPTION_NAME_REUSE)
        {
            // Only the first character counts, so "True" and "10" both switch reuse on.
            const bool reuse = readBool(value[0]);
            if (reuse != state.reuseFlag())
            {
                state.dropModelChecker();
                state.setReuseFlag(reuse);
            }
            return;
        }
        // Parsed before the option is looked at, so text that is no number raises an error even
        // for options that ignore numbers out of range.
        const int32_t v = readInt(value, length);
        switch (option)
        {
        case OPTION_NAME_ORDER:
            // An unknown order is not refused: 7 is stored as 0, breadth first.
            storeIfChanged(state, words[OPTION_ORDER], v == 1 || v == 2 ? v : 0);
            return;
        case OPTION_NAME_REDUCTION:
            if (v < 0 || v > 2)
            {
                // A value out of range passes silently when it is the one already stored; any
                // other is an error.
                if (v == words[OPTION_REDUCTION])
                {
                    return;
                }
                throw ProtocolError("Invalid reduction");
            }
            storeIfChanged(state, words[OPTION_REDUCTION], v);
            return;
        case OPTION_NAME_REPRESENTATION:
            storeIfChanged(state, words[OPTION_REPRESENTATION], v);
            return;
        case OPTION_NAME_TRACE:
        {
            // Indexed by the option's value, each row gives the trace kind and the criterion.
            // Values 2 and 3 share kind 2 and differ only in the criterion, 3 or 1.
            static const int32_t pairs[4][2] = {{0, 0}, {1, 0}, {2, 3}, {2, 1}};
            if (v < 0 || v > 3)
            {
                throw ProtocolError("Invalid setting for trace option");
            }
            // Both words are compared, since going from 2 to 3 leaves the kind as it was and would
            // otherwise go unnoticed.
            if (pairs[v][0] != words[OPTION_TRACE_KIND] || pairs[v][1] != words[OPTION_CRITERION])
            {
                words[OPTION_TRACE_KIND] = pairs[v][0];
                words[OPTION_CRITERION] = pairs[v][1];
                state.dropModelChecker();
            }
            return;
        }
        case OPTION_NAME_EXTRAPOLATION:
            // Unlike the trace option, a value out of range is ignored without an error.
            if (v >= 0 && v <= 4)
            {
                storeIfChanged(state, words[OPTION_EXTRAPOLATION], v);
            }
            return;
        case OPTION_NAME_ZONE_FORMAT:
            if (v == state.zoneFormatSetting)
            {
                return;
            }
            if (v != 0 && v != 1)
            {
                throw ProtocolError("Invalid zone format");
            }
            storeIfChanged(state, state.zoneFormatSetting, v);
            return;
        case OPTION_NAME_HASHSIZE:
            // A size in range always drops: the bit-state table is made anew.
            if (v >= 5 && v <= 32)
            {
                state.dropModelChecker();
                // The display texts fit a table of 2 to the power of this value bits: 27 gives
                // 2^27 / 8 bytes, the 16MB shown.
                words[OPTION_HASHSIZE] = v;
            }
            return;
        default:
            return;
        }
    }
}

namespace Options
{
    // Adds the length and the first and last bytes: "order" gives 5 + 111 + 114 = 230, and 230 %
    // 21 is slot 20. The length must not be 0, as the last byte is read at length - 1.
    unsigned hash(const char* name, size_t length)
    {
        const auto* w = reinterpret_cast<const unsigned char*>(name);
        return unsigned(length + w[0] + w[length - 1]) % slotCount;
    }

    int in_word_set(const char* name, size_t length)
    {
        // The table's names have 5 to 14 characters; the test also keeps an empty name away from
        // hash.
        if (length < 5 || length > 14)
        {
            return -1;
        }
        const OptionEntry& entry = optionTable[hash(name, length)];
        // The slot alone proves nothing: "trade" lands on the slot of "trace", having the same
        // length and end letters. Comparing lengths first keeps memcmp inside the entry's name.
        if (std::strlen(entry.name) != length || std::memcmp(entry.name, name, length) != 0)
        {
            return -1;
        }
        return entry.number;
    }
}

void setOptions(std::istream& in, std::ostream& out, ServerState& state)
{
    Line line;
    for (;;)
    {
        if (!readLine(in, line, valueLineLimit))
        {
            throw ProtocolError("Protocol violation when receiving options");
        }
        if (line.isDot())
        {
            out << "ok\n.\n";
            return;
        }
        // Only a blank ends the name. In "order" followed by a tab and 1 the whole line is the
        // name, so it fails below for want of a value.
        size_t nameEnd = 0;
        while (nameEnd < line.length && line.text[nameEnd] != ' ')
        {
            ++nameEnd;
        }
        size_t valueStart = nameEnd;
        while (valueStart < line.length && line.text[valueStart] == ' ')
        {
            ++valueStart;
        }
        // Checked before the lookup, so an empty line or an unknown name without a value is an
        // error too.
        if (valueStart == line.length)
        {
            throw ProtocolError("Syntax error");
        }
        const int option = Options::in_word_set(line.text, nameEnd);
        // An unknown name with a value is skipped without any notice in the reply.
        if (option < 0)
        {
            continue;
        }
        applyOption(state, option, line.text + valueStart, line.length - valueStart);
    }
}

// The unused parameters stay because the signature is that of a CommandHandler.
void getOptionsInfo(std::istream&, std::ostream& out, ServerState&)
{
    out << "ok\n";
    writeBlock(out, optionDescription, std::strlen(optionDescription));
}

void version(std::istream&, std::ostream& out, ServerState&)
{
    out << "ok\n";
    writeBlock(out, versionBanner, std::strlen(versionBanner));
}
