// Random texts scanned by the scanner and by a plain longest-match reference
// written from the rule table: the first longest rule wins, comments and
// blanks are skipped, newlines are tokens only in property lists.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "language/parser_tokens.h"
#include "language/scanner.h"
#include "recording_builder.h"

namespace
{
    // One token in the form both sides are compared in: code and value, with no position. The
    // value stays empty except for identifiers and numbers, so "<" and "<=" differ by their code
    // alone.
    struct Lexeme
    {
        int token;
        std::string value;
        bool operator==(const Lexeme& o) const { return token == o.token && value == o.value; }
    };

    std::ostream& operator<<(std::ostream& out, const Lexeme& l)
    {
        return out << l.token << (l.value.empty() ? "" : ":" + l.value);
    }

    // The fixed texts of the rule table in row order, with their tokens.
    // T_ERROR stands for the rows that depend on the syntax ("=<", "=>").
    struct Fixed
    {
        const char* text;
        int token;
    };
    // Row order decides between texts of equal length. The whole table is offered before the
    // identifier rule, so a lone "A" becomes 'A', while "E", which has no row of its own, comes
    // out as T_ID.
    const std::vector<Fixed> fixedTexts = {
        {".", '.'}, {",", ','}, {";", ';'}, {":", ':'}, {"{", '{'}, {"}", '}'}, {"[", '['},
        {"]", ']'}, {"(", '('}, {")", ')'}, {"?", '?'}, {"'", '\''}, {"!", T_EXCLAM},
        {"->", T_ARROW}, {"-u->", T_UNCONTROL_ARROW}, {"=", T_ASSIGNMENT}, {":=", T_ASSIGNMENT},
        {"+=", T_ASSPLUS}, {"-=", T_ASSMINUS}, {"*=", T_ASSMULT}, {"/=", T_ASSDIV},
        {"%=", T_ASSMOD}, {"|=", T_ASSOR}, {"&=", T_ASSAND}, {"^=", T_ASSXOR},
        {"<<=", T_ASSLSHIFT}, {">>=", T_ASSRSHIFT}, {"<?", T_MIN}, {">?", T_MAX},
        {"+", T_PLUS}, {"-", T_MINUS}, {"*", T_MULT}, {"/", T_DIV}, {"%", T_MOD}, {"|", T_OR},
        {"&", '&'}, {"^", T_XOR}, {"<<", T_LSHIFT}, {">>", T_RSHIFT}, {"||", T_BOOL_OR},
        {"&&", T_BOOL_AND}, {"<=", T_LEQ}, {">=", T_GEQ}, {"=<", T_LEQ}, {"=>", T_GEQ},
        {"<", T_LT}, {">", T_GT}, {"==", T_EQ}, {"!=", T_NEQ}, {"++", T_INCREMENT},
        {"--", T_DECREMENT}, {"A", 'A'}, {"U", 'U'}, {"W", 'W'}, {"A<>", T_AF}, {"A[]", T_AG},
        {"E<>", T_EF}, {"E[]", T_EG}, {"-->", T_LEADSTO},
    };

    bool idStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    bool idChar(char c)
    {
        // '$' and '#' can continue a name but not start one: "_#" is a single identifier, while a
        // leading "$" falls through to the one-character error.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
    }

    // At each position every rule offers its match, the longest is kept and i moves past it. The
    // mask matters in two places: whether a newline run gives a token, and whether "=<" and "=>"
    // are operators. Keywords and type names are unknown here, so the texts must not contain any.
    std::vector<Lexeme> reference(const std::string& s, int mask)
    {
        std::vector<Lexeme> out;
        size_t i = 0;
        const size_t n = s.size();
        auto newlines = [&]() {
            if ((mask & Syntax::PROPERTY) != 0) {
                out.push_back({'\n', ""});
            }
        };
        while (i < n) {
            if (s.compare(i, 2, "/*") == 0) {
                // Rows before it cannot match "/*" any longer: only "/" and
                // "/=" start with '/', and "//" needs a second '/'.
                i += 2;
                while (i < n && s.compare(i, 2, "*/") != 0) {
                    if (s.compare(i, 2, "//") == 0) {
                        while (i < n && s[i] != '\n') {
                            ++i;
                        }
                    } else {
                        ++i;
                    }
                }
                if (i >= n) {
                    return out;  // not closed: the text ends
                }
                i += 2;
                continue;
            }
            size_t best = 0;
            Lexeme lexeme{0, ""};
            bool skip = false, lineRun = false;
            auto offer = [&](size_t length, Lexeme l, bool skipped, bool lines = false) {
                // The strict comparison lets the earlier offer win a tie and makes an offer of
                // length 0 harmless, so the run rules below can offer without first checking that
                // they matched.
                if (length > best) {
                    best = length;
                    lexeme = l;
                    skip = skipped;
                    lineRun = lines;
                }
            };
            if (s[i] == '\\') {
                size_t j = i + 1;
                while (j < n && (s[j] == ' ' || s[j] == '\t')) {
                    ++j;
                }
                if (j < n && s[j] == '\n') {
                    offer(j + 1 - i, {}, true);
                }
            }
            if (s.compare(i, 2, "//") == 0) {
                size_t j = i;
                // Stops in front of the newline, which the next round then matches as a line run.
                // Taking it here would lose the '\n' token that a property list needs after a line
                // comment.
                while (j < n && s[j] != '\n') {
                    ++j;
                }
                offer(j - i, {}, true);
            }
            {
                size_t j = i;
                while (j < n && (s[j] == ' ' || s[j] == '\t')) {
                    ++j;
                }
                offer(j - i, {}, true);
                j = i;
                while (j < n && s[j] == '\n') {
                    ++j;
                }
                offer(j - i, {}, true, true);
                j = i;
                // Pairs are counted apart from plain '\n' runs, so "\n\r\n" is two runs and gives
                // two tokens in a property list. A '\r' without '\n' after it has length 0 here
                // and ends as T_ERROR.
                while (j + 1 < n && s[j] == '\r' && s[j + 1] == '\n') {
                    j += 2;
                }
                offer(j - i, {}, true, true);
            }
            for (const Fixed& f : fixedTexts) {
                size_t length = std::char_traits<char>::length(f.text);
                if (s.compare(i, length, f.text) == 0) {
                    // The row holds the token for the OLD syntax; under the other masks the same
                    // two characters are still matched as one text, but as T_ERROR. For the row
                    // "=", f.text[1] is the terminating zero, so the test reads nothing beyond the
                    // text.
                    int token = f.token;
                    if (f.text[0] == '=' && (f.text[1] == '<' || f.text[1] == '>')
                        && (mask & Syntax::OLD) == 0) {
                        token = T_ERROR;
                    }
                    offer(length, {token, ""}, false);
                }
            }
            if (idStart(s[i])) {
                size_t j = i + 1;
                while (j < n && idChar(s[j])) {
                    ++j;
                }
                offer(j - i, {T_ID, s.substr(i, j - i)}, false);
            }
            if (std::isdigit(static_cast<unsigned char>(s[i]))) {
                size_t j = i;
                long long value = 0;
                while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
                    // Clamping at each digit keeps the product far below the range of long long,
                    // however many digits follow, and gives INT_MAX for every number beyond it.
                    value = std::min<long long>(value * 10 + (s[j] - '0'), INT_MAX);
                    ++j;
                }
                offer(j - i, {T_NAT, std::to_string(value)}, false);
            }
            // Offered last with length 1, so it wins where nothing else matched. Together with the
            // newline run it makes best at least 1, without which the loop would stay at the same
            // i forever.
            if (s[i] != '\n') {
                offer(1, {T_ERROR, ""}, false);
            }
            i += best;
            if (lineRun) {
                newlines();
            } else if (!skip) {
                out.push_back(lexeme);
            }
        }
        return out;
    }

    std::vector<Lexeme> scanned(const std::string& text, int mask)
    {
        RecordingBuilder builder;
        scanner::InputBuffer input(text.c_str());
        scanner::setSyntax(mask);
        scanner::setStartToken(0);
        scanner::setBuilder(&builder);
        beginFragment(&builder, "");
        std::vector<Lexeme> out;
        // vosk_lex returns 0 at the end of the text. The value is read from vosk_lval before the
        // next call, and just for the tokens that carry one.
        while (int token = vosk_lex()) {
            std::string value;
            if (token == T_ID || token == T_TYPENAME) {
                value = vosk_lval.string;
            } else if (token == T_NAT) {
                value = std::to_string(vosk_lval.number);
            }
            out.push_back({token, value});
        }
        // The builder is a local of this function, so the pointer handed to the scanner is
        // withdrawn before it goes out of scope.
        scanner::setBuilder(nullptr);
        return out;
    }

    TEST(Scanner, agreesWithALongestMatchReferenceOnRandomTexts)
    {
        // Pieces that meet in many ways: operator prefixes, the path-formula
        // letters, comment and line-joining marks, and whole
        // operators so that their neighbours are tried. The letters form no keyword.
        const std::vector<std::string> pieces = {
            "A", "E", "U", "W", "u", "x", "b9", "_#", "$", "0", "12", "<", ">", "[", "]", "-",
            "=", ":", "!", "+", "*", "/", "%", "|", "&", "^", "?", "'", ".", ",", ";", "{",
            "}", "(", ")", " ", "\t", "\n", "\r", "\\", "@", "-u->", "-->", "<<=", ">>=", "A<>",
            "A[]", "E[]", "E<>", "/*", "*/", "//", "\r\n", "=<", "=>", "&&", "||", "\\ \n"};
        // A fixed seed and plain modulo give the same texts on each run, so a failing round can be
        // repeated.
        std::mt19937 random(20261219);
        const int masks[] = {Syntax::OLD, Syntax::NEW, Syntax::PROPERTY};
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            const int length = 1 + static_cast<int>(random() % 12);
            for (int k = 0; k < length; ++k) {
                text += pieces[random() % pieces.size()];
            }
            const int mask = masks[round % 3];
            ASSERT_EQ(scanned(text, mask), reference(text, mask)) << "mask " << mask << " text [" << text << "]";
        }
    }
}
