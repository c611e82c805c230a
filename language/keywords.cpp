/*
 * Finds keywords by binary search in one constant table sorted by text. Keywords::lookup matches a
 * counted piece of text, which need not end in a zero byte, and ignores the syntax masks;
 * isKeyword builds on it for whole strings and then tests the mask. A new entry has to keep the
 * strcmp order, and one outside the two length bounds has to move them.
 */
#include "language/keywords.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "language/parser_tokens.h"

namespace
{
    // Sorted by text (strcmp order) for the binary search below.
    const Keyword keywords[] = {
        {"after_update", T_AFTER, 2},
        {"and", T_KW_AND, 7},
        {"assign", T_ASSIGN, 3},
        {"before_update", T_BEFORE, 2},
        {"bool", T_BOOL, 3},
        {"broadcast", T_BROADCAST, 3},
        {"chan", T_CHAN, 3},
        {"clock", T_CLOCK, 3},
        {"commit", T_COMMIT, 3},
        {"const", T_CONST, 3},
        {"control", T_CONTROL, 20},
        {"deadlock", T_DEADLOCK, 4},
        {"default", T_DEFAULT, 2},
        {"do", T_DO, 2},
        {"else", T_ELSE, 2},
        {"exists", T_EXISTS, 6},
        {"false", T_FALSE, 7},
        {"for", T_FOR, 2},
        {"forall", T_FORALL, 6},
        {"guard", T_GUARD, 3},
        {"if", T_IF, 2},
        {"imply", T_KW_IMPLY, 7},
        {"init", T_INIT, 3},
        {"int", T_INT, 7},
        {"meta", T_META, 2},
        {"not", T_KW_NOT, 7},
        {"or", T_KW_OR, 7},
        {"priority", T_PRIORITY, 3},
        {"process", T_PROCESS, 3},
        {"progress", T_PROGRESS, 2},
        {"return", T_RETURN, 2},
        {"scalar", T_SCALAR, 7},
        {"select", T_SELECT, 2},
        {"state", T_STATE, 3},
        {"struct", T_STRUCT, 2},
        {"sync", T_SYNC, 3},
        {"system", T_SYSTEM, 3},
        {"trans", T_TRANS, 3},
        {"true", T_TRUE, 7},
        {"typedef", T_TYPEDEF, 2},
        {"urgent", T_URGENT, 3},
        {"void", T_VOID, 3},
        {"while", T_WHILE, 2},
    };

    // No keyword is shorter or longer than these.
    constexpr unsigned shortest = 2;
    constexpr unsigned longest = 13;
}

const Keyword* Keywords::lookup(const char* text, unsigned length)
{
    // The upper bound also keeps the copy below inside word, which holds longest characters and
    // the closing zero byte.
    if (length < shortest || length > longest) {
        return nullptr;
    }
    char word[longest + 1];
    std::memcpy(word, text, length);
    word[length] = '\0';
    auto less = [](const Keyword& entry, const char* w) { return std::strcmp(entry.name, w) < 0; };
    const Keyword* entry = std::lower_bound(std::begin(keywords), std::end(keywords), word, less);
    // lower_bound gives the first entry not less than word, which need not be equal: "form" lands
    // on "guard" and so yields null.
    if (entry == std::end(keywords) || std::strcmp(entry->name, word) != 0) {
        return nullptr;
    }
    return entry;
}

bool isKeyword(const char* text, int mask)
{
    const Keyword* entry = Keywords::lookup(text, std::strlen(text));
    // One shared bit is enough: mask 4 finds "deadlock", whose mask is 4, but not "do", whose mask
    // is 2.
    return entry != nullptr && (entry->mask & mask) != 0;
}
