// The two model families of the benchmarks, at any size, as XML model
// texts: Fischer's mutual exclusion protocol and CSMA/CD with a broadcast
// collision channel. The committed files of this folder are these texts;
// the tests check that they still are. Header only and standard library
// only, shared by the generator program and the tests.
#ifndef BENCH_MODELS_MODEL_FAMILIES_H
#define BENCH_MODELS_MODEL_FAMILIES_H

#include <string>

namespace models
{
    /** "P1, P2, ..., Pn" for the prefix P. */
    inline std::string processList(const char* prefix, int n)
    {
        // An n below 1 never enters the loop and gives an empty string, which would leave the
        // callers' system line without a process, hence their n >= 1.
        std::string out;
        for (int i = 1; i <= n; ++i)
        {
            // The separator goes before each name but the first, so no comma trails: prefix "P"
            // and n = 3 give "P1, P2, P3". The std::string around the prefix is needed, since the
            // separator is a plain char pointer and two pointers cannot be added.
            out += (i > 1 ? ", " : "") + std::string(prefix) + std::to_string(i);
        }
        return out;
    }

    /**
     * Fischer's protocol for n >= 1 processes with k = 10: a process may
     * request while the shared id is 0, must write its own id within k, and
     * enters the critical section after waiting more than k with its id
     * still there. Processes are P1..Pn, locations A, req, wait and cs.
     */
    inline std::string fischer(int n)
    {
        // Used twice below, in the comment of the model and as the constant N, so that both name
        // the same size.
        const std::string size = std::to_string(n);
        // The id starts at 0, meaning free, and pids start at 1, so no process can be taken for
        // the free value. Strictness matters: if P1 writes id at time t, a P2 already in req must
        // write by t + 10, as the invariant forces it out. P1 may enter only when x > 10, after t
        // + 10, and then finds id == 2. With x >= k both could enter at the same instant. In the
        // labels < and & must stay escaped as XML.
        std::string out =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<nta>\n"
            "<declaration>// Fischer mutual exclusion, N=" + size + ", k=10, variant ok, param templates\n"
            "const int N = " + size + ";\n"
            "const int k = 10;\n"
            "int[0,N] id = 0;</declaration>\n"
            "<template>\n"
            "<name>P</name>\n"
            "<parameter>const int[1,N] pid</parameter>\n"
            "<declaration>clock x;</declaration>\n"
            "<location id=\"id0\" x=\"0\" y=\"0\">\n"
            "<name>A</name>\n"
            "</location>\n"
            "<location id=\"id1\" x=\"150\" y=\"0\">\n"
            "<name>req</name>\n"
            "<label kind=\"invariant\">x &lt;= k</label>\n"
            "</location>\n"
            "<location id=\"id2\" x=\"300\" y=\"0\">\n"
            "<name>wait</name>\n"
            "</location>\n"
            "<location id=\"id3\" x=\"450\" y=\"0\">\n"
            "<name>cs</name>\n"
            "</location>\n"
            "<init ref=\"id0\"/>\n"
            "<transition>\n"
            "<source ref=\"id0\"/>\n"
            "<target ref=\"id1\"/>\n"
            "<label kind=\"guard\">id == 0</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id1\"/>\n"
            "<target ref=\"id2\"/>\n"
            "<label kind=\"guard\">x &lt;= k</label>\n"
            "<label kind=\"assignment\">x = 0, id = pid</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id2\"/>\n"
            "<target ref=\"id1\"/>\n"
            "<label kind=\"guard\">id == 0</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id2\"/>\n"
            "<target ref=\"id3\"/>\n"
            "<label kind=\"guard\">x > k &amp;&amp; id == pid</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id3\"/>\n"
            "<target ref=\"id0\"/>\n"
            "<label kind=\"assignment\">id = 0</label>\n"
            "</transition>\n"
            "</template>\n"
            "<instantiation>";
        // One instance per process, with its number as the pid. For n = 2 the loop leaves "P1 =
        // P(1);", a line break and "P2 = P(2)"; the semicolon after the last one is added with the
        // closing tag.
        for (int i = 1; i <= n; ++i)
        {
            const std::string number = std::to_string(i);
            // The parentheses around "P" + number make a string first. Without them the
            // conditional's char pointer would be added to the literal "P", which does not
            // compile.
            out += (i > 1 ? ";\n" : "") + ("P" + number) + " = P(" + number + ")";
        }
        // The list must use the prefix of the loop above and the same n, because the system line
        // refers to the instances by name.
        out += ";</instantiation>\n"
               "<system>system " + processList("P", n) + ";</system>\n"
               "</nta>\n";
        // The text ends with one line break after the closing tag; as the result is compared with
        // stored files, even a change of white space here or above counts as a change of the
        // model.
        return out;
    }

    /**
     * CSMA/CD for n >= 1 stations and a bus, lambda = 808 (the transmission
     * time) and sigma = 26 (the propagation delay): the bus sees a second
     * begin within sigma as a collision and broadcasts it on cd; a station
     * that finds the bus busy or hears a collision retries within 2 sigma.
     * Processes are Bus and S1..Sn; station locations Wait, Transm, Retry.
     */
    inline std::string csmacd(int n)
    {
        // As in fischer, one string feeds both the descriptive comment and the constant N, which
        // also bounds the station parameter.
        const std::string size = std::to_string(n);
        // Suppose S1 begins and S2 begins 10 later: 10 < 26, so the bus enters Collision and must
        // send cd before another 26 pass. Every station location has a cd? edge, so the broadcast
        // reaches all stations; a new location would need one too. From y = 26 on the bus answers
        // with busy instead. The invariant x <= LAMBDA with the guard x == LAMBDA makes an
        // undisturbed transmission last exactly 808, and Retry must act before 2 * 26 = 52.
        // Location ids run on from id2 to id3 across the templates, as refs need unique ids.
        std::string out =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<nta>\n"
            "<declaration>// CSMA/CD with a broadcast collision channel, N=" + size + " stations, lambda=808, sigma=26\n"
            "const int N = " + size + ";\n"
            "const int LAMBDA = 808;\n"
            "const int SIGMA = 26;\n"
            "chan begin, end, busy;\n"
            "broadcast chan cd;</declaration>\n"
            "<template>\n"
            "<name>Bus</name>\n"
            "<declaration>clock y;</declaration>\n"
            "<location id=\"id0\" x=\"0\" y=\"0\">\n"
            "<name>Idle</name>\n"
            "</location>\n"
            "<location id=\"id1\" x=\"150\" y=\"0\">\n"
            "<name>Active</name>\n"
            "</location>\n"
            "<location id=\"id2\" x=\"300\" y=\"0\">\n"
            "<name>Collision</name>\n"
            "<label kind=\"invariant\">y &lt; SIGMA</label>\n"
            "</location>\n"
            "<init ref=\"id0\"/>\n"
            "<transition>\n"
            "<source ref=\"id0\"/>\n"
            "<target ref=\"id1\"/>\n"
            "<label kind=\"synchronisation\">begin?</label>\n"
            "<label kind=\"assignment\">y = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id1\"/>\n"
            "<target ref=\"id0\"/>\n"
            "<label kind=\"synchronisation\">end?</label>\n"
            "<label kind=\"assignment\">y = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id1\"/>\n"
            "<target ref=\"id1\"/>\n"
            "<label kind=\"guard\">y >= SIGMA</label>\n"
            "<label kind=\"synchronisation\">busy!</label>\n"
            "<nail x=\"40\" y=\"-40\"/>\n"
            "<nail x=\"60\" y=\"-40\"/>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id1\"/>\n"
            "<target ref=\"id2\"/>\n"
            "<label kind=\"guard\">y &lt; SIGMA</label>\n"
            "<label kind=\"synchronisation\">begin?</label>\n"
            "<label kind=\"assignment\">y = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id2\"/>\n"
            "<target ref=\"id0\"/>\n"
            "<label kind=\"guard\">y &lt; SIGMA</label>\n"
            "<label kind=\"synchronisation\">cd!</label>\n"
            "<label kind=\"assignment\">y = 0</label>\n"
            "<nail x=\"40\" y=\"-40\"/>\n"
            "</transition>\n"
            "</template>\n"
            "<template>\n"
            "<name>Station</name>\n"
            "<parameter>const int[1,N] id</parameter>\n"
            "<declaration>clock x;</declaration>\n"
            "<location id=\"id3\" x=\"0\" y=\"0\">\n"
            "<name>Wait</name>\n"
            "</location>\n"
            "<location id=\"id4\" x=\"150\" y=\"0\">\n"
            "<name>Transm</name>\n"
            "<label kind=\"invariant\">x &lt;= LAMBDA</label>\n"
            "</location>\n"
            "<location id=\"id5\" x=\"300\" y=\"0\">\n"
            "<name>Retry</name>\n"
            "<label kind=\"invariant\">x &lt; 2 * SIGMA</label>\n"
            "</location>\n"
            "<init ref=\"id3\"/>\n"
            "<transition>\n"
            "<source ref=\"id3\"/>\n"
            "<target ref=\"id4\"/>\n"
            "<label kind=\"synchronisation\">begin!</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id3\"/>\n"
            "<target ref=\"id5\"/>\n"
            "<label kind=\"synchronisation\">busy?</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id3\"/>\n"
            "<target ref=\"id3\"/>\n"
            "<label kind=\"synchronisation\">cd?</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "<nail x=\"40\" y=\"-40\"/>\n"
            "<nail x=\"60\" y=\"-40\"/>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id3\"/>\n"
            "<target ref=\"id5\"/>\n"
            "<label kind=\"synchronisation\">cd?</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id4\"/>\n"
            "<target ref=\"id3\"/>\n"
            "<label kind=\"guard\">x == LAMBDA</label>\n"
            "<label kind=\"synchronisation\">end!</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id4\"/>\n"
            "<target ref=\"id5\"/>\n"
            "<label kind=\"synchronisation\">cd?</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id5\"/>\n"
            "<target ref=\"id4\"/>\n"
            "<label kind=\"guard\">x &lt; 2 * SIGMA</label>\n"
            "<label kind=\"synchronisation\">begin!</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id5\"/>\n"
            "<target ref=\"id5\"/>\n"
            "<label kind=\"guard\">x &lt; 2 * SIGMA</label>\n"
            "<label kind=\"synchronisation\">busy?</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "<nail x=\"40\" y=\"-40\"/>\n"
            "<nail x=\"60\" y=\"-40\"/>\n"
            "</transition>\n"
            "<transition>\n"
            "<source ref=\"id5\"/>\n"
            "<target ref=\"id5\"/>\n"
            "<label kind=\"synchronisation\">cd?</label>\n"
            "<label kind=\"assignment\">x = 0</label>\n"
            "<nail x=\"40\" y=\"-40\"/>\n"
            "<nail x=\"60\" y=\"-40\"/>\n"
            "</transition>\n"
            "</template>\n"
            "<system>";
        // The instances stand inside the system element here, not in an instantiation element as
        // in fischer. Each is a finished statement with its own semicolon and line break, so the
        // first needs no special case.
        for (int i = 1; i <= n; ++i)
        {
            const std::string number = std::to_string(i);
            // Station 2 gives "S2 = Station(2);" on a line of its own. "S" + number is already a
            // string, so the chain needs no parentheses.
            out += "S" + number + " = Station(" + number + ");\n";
        }
        // Bus has no parameter and is therefore named directly, without an instance of its own. It
        // stands first with a fixed comma after it, so the list of stations must not be empty: n =
        // 2 gives "system Bus, S1, S2;".
        out += "system Bus, " + processList("S", n) + ";</system>\n"
               "</nta>\n";
        return out;
    }
}

#endif
