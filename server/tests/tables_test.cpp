// The perfect-hash tables of the command words and option names: every
// word is found exactly, and nothing near a word is.
#include "server/command_loop.h"
#include "server/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

namespace
{
    // Holds the expected words with their numbers and checks the lookup functions against them in
    // both directions: every listed word gives its number, and strings close to a word or random
    // give nothing. Two small adapters bring the command and option lookups to one form, the
    // number or -1, so that one template can run the negative checks on both. A word added to a
    // table has to be added here as well, or it goes untested.
    const std::pair<const char*, int> commands[] = {
        {"newXMLSystem2", 0}, {"getInitialState", 1}, {"getTransitions", 2}, {"modelCheck", 3},
        {"setOptions", 4},    {"quit", 5},            {"version", 6},        {"getOptionsInfo", 8},
    };
    const std::pair<const char*, int> options[] = {
        {"order", 0}, {"reduction", 1}, {"representation", 2}, {"reuse", 3},
        {"trace", 4}, {"extrapolation", 5}, {"zoneFormat", 6}, {"hashsize", 7},
    };

    int commandNumber(const std::string& word)
    {
        // Pointer and length are passed on, so a NUL inside the string reaches the lookup instead
        // of ending the word.
        const CommandEntry* entry = Services::in_word_set(word.data(), word.size());
        return entry == nullptr ? -1 : entry->number;
    }

    int optionNumber(const std::string& name)
    {
        return Options::in_word_set(name.data(), name.size());
    }

    TEST(CommandTable, FindsEachWordWithItsNumberAndOnlyQuitHasNoHandler)
    {
        for (const auto& c : commands)
        {
            const CommandEntry* entry = Services::in_word_set(c.first, std::strlen(c.first));
            // Stops the test on a null entry, which the next lines would dereference.
            ASSERT_NE(nullptr, entry) << c.first;
            EXPECT_EQ(c.second, entry->number);
            EXPECT_EQ(c.second == 5, entry->handler == nullptr) << c.first;
        }
    }

    // Variants of each word: case changed, a character more or less, a
    // trailing blank, a NUL inside; and random strings of the lengths the
    // table accepts. None may be found unless it is one of the words.
    template <typename Lookup, size_t N>
    void expectOnlyTheWords(const std::pair<const char*, int> (&words)[N], Lookup lookup)
    {
        // Compares the whole length, so "quit" with a NUL behind it is not taken for the word.
        auto isWord = [&](const std::string& s) {
            for (const auto& w : words)
            {
                if (s == w.first)
                {
                    return true;
                }
            }
            return false;
        };
        for (const auto& w : words)
        {
            const std::string word = w.first;
            // For "quit" these are "quit ", " quit", "uit", "qui", "quitt", and the word with a
            // NUL or a carriage return behind it.
            std::vector<std::string> variants = {word + " ", " " + word, word.substr(1), word.substr(0, word.size() - 1),
                                                 word + word.back(), word + '\0', word + '\r'};
            for (size_t k = 0; k < word.size(); ++k)
            {
                std::string s = word;
                // A digit has no case, so the variant for the 2 of "newXMLSystem2" is the word
                // itself; the isWord test below skips it.
                s[k] = char(std::isupper(s[k]) ? std::tolower(s[k]) : std::toupper(s[k]));
                variants.push_back(s);
                s = word;
                s[k] = '\0';
                variants.push_back(s);
            }
            for (const std::string& s : variants)
            {
                if (!isWord(s))
                {
                    EXPECT_EQ(-1, lookup(s)) << s;
                }
            }
        }
        std::mt19937 random(27);
        for (int n = 0; n < 20000; ++n)
        {
            // Lengths 3 to 16, one below the shortest command, "quit", and one above the longest,
            // "getInitialState".
            std::string s(3 + random() % 14, 'a');
            for (char& c : s)
            {
                // The literal has 26 small letters and 8 further characters; the modulus 34 leaves
                // out its terminating NUL and must follow any change of the literal.
                c = "abcdefghijklmnopqrstuvwxyzSOXMLIT2"[random() % 34];
            }
            if (!isWord(s))
            {
                EXPECT_EQ(-1, lookup(s)) << s;
            }
        }
    }

    TEST(CommandTable, NothingNearAWordIsFound)
    {
        expectOnlyTheWords(commands, commandNumber);
    }

    TEST(OptionTable, FindsEachNameWithItsNumber)
    {
        for (const auto& o : options)
        {
            EXPECT_EQ(o.second, optionNumber(o.first)) << o.first;
        }
        // Length zero must be turned down before any character is used to compute a hash.
        EXPECT_EQ(-1, optionNumber(""));
    }

    TEST(OptionTable, NothingNearANameIsFound)
    {
        expectOnlyTheWords(options, optionNumber);
    }
}
