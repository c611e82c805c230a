// The benchmark models of the repository (bench/models/): every committed
// file is what the generator writes for its family and size, and the small
// sizes give, through the model checker with the server's starting
// options, the verdicts and the explored and stored state counts the
// benchmarks' figures rest on.
#include "bench/models/model_families.h"
#include "checker_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace
{
    std::string readModelFile(const std::string& name)
    {
        std::ifstream in(std::string(TALVOR_MODELS_DIR) + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    struct CommittedModel
    {
        const char* family;
        int size;
    };

    TEST(BenchmarkModels, CommittedFilesAreTheGeneratorsOutput)
    {
        const CommittedModel committed[] = {
            {"fischer", 6}, {"fischer", 8}, {"fischer", 10}, {"fischer", 12},
            {"csmacd", 6},  {"csmacd", 8},  {"csmacd", 9},   {"csmacd", 10},
        };
        for (const CommittedModel& m : committed)
        {
            const std::string name = std::string(m.family) + "_" + std::to_string(m.size) + ".xml";
            const std::string text = readModelFile(name);
            ASSERT_FALSE(text.empty()) << "no benchmark model at " << TALVOR_MODELS_DIR << "/" << name;
            const std::string generated =
                std::string(m.family) == "fischer" ? models::fischer(m.size) : models::csmacd(m.size);
            EXPECT_EQ(generated, text) << name << " differs from the generator's output";
        }
    }

    struct Question
    {
        const char* name;
        const char* file;
        const char* property;
        int32_t verdict;
        uint64_t explored;
        int stored;
    };

    /** The question as the test lists name it. */
    void PrintTo(const Question& q, std::ostream* out) { *out << q.file << " " << q.property; }

    // The reachability questions of the benchmarks, and the deadlock and
    // leads-to questions, on the smallest committed size of each family.
    // Stored is the size of the passed list when the search ends (a stored
    // zone that a larger one covers later leaves it). Each question is a
    // test of its own, so that they run side by side.
    const Question questions[] = {
        {"Fischer6Mutex", "fischer_6.xml", "A[] not (P1.cs && P2.cs)", JOB_SATISFIED, 3458, 2378},
        {"Csmacd6ThreeTransmitting", "csmacd_6.xml", "E<> S1.Transm && S2.Transm && S3.Transm", JOB_NOT_SATISFIED,
         922, 922},
        {"Fischer6Deadlock", "fischer_6.xml", "A[] not deadlock", JOB_SATISFIED, 48549, 26799},
        {"Fischer6LeadsTo", "fischer_6.xml", "P1.req --> P1.wait", JOB_SATISFIED, 48549, 26799},
        {"Csmacd6Deadlock", "csmacd_6.xml", "A[] not deadlock", JOB_SATISFIED, 13916, 12974},
    };

    class SmallSizes : public ::testing::TestWithParam<Question>
    {
    };

    TEST_P(SmallSizes, GiveTheirVerdictsAndStateCounts)
    {
        const Question& q = GetParam();
        const std::string text = readModelFile(q.file);
        ASSERT_FALSE(text.empty()) << "no benchmark model at " << TALVOR_MODELS_DIR << "/" << q.file;
        ctest::Options options;
        options.statistics = true;  // the job counts the explored states
        ctest::Checker checker(text, options);
        base::Pointer<ctest::RecordingJob> job = checker.check(q.property);
        EXPECT_EQ(q.verdict, job->status());
        EXPECT_EQ(q.explored, job->explored);
        ReachabilityFilter* pipeline = checker.checker->getPipeline();
        ASSERT_NE(nullptr, pipeline);
        EXPECT_EQ(q.stored, pipeline->getPassedWaitingList()->getNumberOfStates());
    }

    INSTANTIATE_TEST_SUITE_P(BenchmarkModels, SmallSizes, ::testing::ValuesIn(questions),
                             [](const ::testing::TestParamInfo<Question>& info) { return std::string(info.param.name); });
}
