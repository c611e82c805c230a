// Small compiled models for the server tests.
#ifndef SERVER_TESTS_SERVER_FIXTURE_H
#define SERVER_TESTS_SERVER_FIXTURE_H

#include "explore/tests/compiled_model.h"

namespace server_test
{
    /** Two processes with a clock each, a bounded integer, a meta variable
     * and a parameter; P has three locations, Q one. */
    inline const char* twoProcessText()
    {
        return "int[0,3] n = 1;\n"
               "meta int[0,9] m = 2;\n"
               "chan go;\n"
               "process P(const int[0,3] k) {\n"
               "  clock x;\n"
               "  state A, B { x <= 4 }, C;\n"
               "  init A;\n"
               "  trans A -> B { guard x >= 1; sync go!; assign x = 0, n = k; },\n"
               "        B -> C { guard x > 2; },\n"
               "        C -> A { assign n = 0; };\n"
               "}\n"
               "process Q() {\n"
               "  clock y;\n"
               "  state S;\n"
               "  init S;\n"
               "  trans S -> S { sync go?; assign y = 0; };\n"
               "}\n"
               "P1 = P(2);\n"
               "system P1, Q;\n";
    }
}

#endif
