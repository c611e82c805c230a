// The keyword table of the model language.
#ifndef LANGUAGE_KEYWORDS_H
#define LANGUAGE_KEYWORDS_H

/** One keyword: its text, the token it yields and the syntaxes (mask bits,
 * see Syntax in language/scanner.h) in which it is one. */
struct Keyword
{
    const char* name;
    int token;
    int mask;
};

class Keywords
{
public:
    /** The entry whose text is exactly the first length characters of
     * text, or null. Matching is case-sensitive. */
    static const Keyword* lookup(const char* text, unsigned length);
};

/** Whether text is a keyword of a syntax in mask. The disabled flag is not
 * looked at, so "control" counts for any mask that includes the property
 * language. */
bool isKeyword(const char* text, int mask);

#endif
