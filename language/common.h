// The kinds of expression and type nodes of the model language.
#ifndef LANGUAGE_COMMON_H
#define LANGUAGE_COMMON_H

namespace VOSK
{
    namespace Constants
    {
        /** One numbering for expression kinds and type kinds. The numbers
         * are fixed: code switches on them and on their ranges (0-13
         * binary operators, 20-25 comparisons, 40-50 assignments, 60-66
         * temporal operators, 512-527 other expressions, 600-663 types). */
        enum kind_t
        {
            PLUS = 0,
            MINUS = 1,
            MULT = 2,
            DIV = 3,
            MOD = 4,
            BIT_AND = 5,
            BIT_OR = 6,
            BIT_XOR = 7,
            LEFT_SHIFT = 8,
            RIGHT_SHIFT = 9,
            AND = 10,
            OR = 11,
            MIN = 12,
            MAX = 13,
            // Follows directly on MAX but takes a single operand in an expression node, so a range
            // test for the binary operators has to stop at 13.
            RATE = 14,

            LT = 20,
            LE = 21,
            EQ = 22,
            NEQ = 23,
            GE = 24,
            GT = 25,

            NOT = 30,
            FORALL = 31,
            EXISTS = 32,

            // Both the range and the order matter here. An assignment is recognised by lying
            // between ASSIGN and ASSIGN_RIGHT_SHIFT, and the sequence does not run parallel to the
            // binary operators: ASSIGN_DIV minus ASSIGN_PLUS is 2, which is MULT and not DIV, so
            // map one to the other case by case.
            ASSIGN = 40,
            ASSIGN_PLUS = 41,
            ASSIGN_MINUS = 42,
            ASSIGN_DIV = 43,
            ASSIGN_MOD = 44,
            ASSIGN_MULT = 45,
            ASSIGN_AND = 46,
            ASSIGN_OR = 47,
            ASSIGN_XOR = 48,
            ASSIGN_LEFT_SHIFT = 49,
            ASSIGN_RIGHT_SHIFT = 50,

            EF = 60,
            EG = 61,
            AF = 62,
            AG = 63,
            LEADSTO = 64,
            UNTIL = 65,
            WEAK_UNTIL = 66,

            CONTROL = 70,

            IDENTIFIER = 512,
            // Serves both numberings: a literal is an expression of this kind, and a type node of
            // this kind marks a constant type.
            CONSTANT = 513,
            ARRAY = 514,
            // The four increment and decrement kinds must stay adjacent, because the collection of
            // written symbols tests for them as one range.
            POST_INCREMENT = 515,
            PRE_INCREMENT = 516,
            POST_DECREMENT = 517,
            PRE_DECREMENT = 518,
            UNARY_MINUS = 519,
            // Together with FUNCTION_CALL, a kind whose number of sub-expressions is set per node
            // by the elements given, not by the kind.
            LIST = 520,
            DOT = 521,
            INLINE_IF = 522,
            COMMA = 523,
            SYNC = 525,
            DEADLOCK = 526,
            FUNCTION_CALL = 527,

            UNKNOWN = 600,
            VOID_TYPE = 601,
            CLOCK = 602,
            INT = 603,
            BOOL = 604,
            SCALAR = 605,
            LOCATION = 606,
            CHANNEL = 607,
            COST = 608,
            INVARIANT = 609,
            RATE_INVARIANT = 610,
            GUARD = 611,
            DIFF = 612,
            CONSTRAINT = 613,
            FORMULA = 614,

            RANGE = 650,
            LABEL = 651,
            RECORD = 652,
            REF = 654,
            URGENT = 655,
            COMMITTED = 656,
            BROADCAST = 657,
            TYPEDEF = 658,
            PROCESS = 659,
            PROCESS_SET = 660,
            INSTANCE = 661,
            META = 662,
            FUNCTION = 663
        };
    }
}

#endif
