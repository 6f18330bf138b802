// The evaluator as its callers use it, on model and result files of a folder of its own: raw values fitted to
// the model's inputs, the XML forms, and refused models, which are logged and answer -1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "MXAI/CMxAI.h"
#include "MXAI/tests/ModelFolder.h"
#include "MXAI/tests/ModelText.h"
#include "MXAI/tests/ResultXml.h"
#include "platform/base/EventLog.h"

namespace mxai {
namespace {

using test::ModelFolder;
using test::ModelText;
using test::ResultXml;
using test::ResultXmlFeatures;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// x0 + 10 x1 + 100 x2 - 0.5
const std::string kThreeInputs = ModelText("1 identity_x 0 1 4 1 10 100 0.5");

// One neuron over the 40 inputs of a result XML with weights 1, 2, .., 40: each input moves the output.
std::string FortyInputModel() {
    // The count 41 covers the 40 input weights and the threshold that closes the neuron, which the
    // return line adds as 0.
    std::string layer = "1 identity_x 0 1 41";
    for (int i = 1; i <= 40; ++i) {
        layer += " " + std::to_string(i);
    }
    return ModelText(layer + " 0");
}

// The output expected of FortyInputModel: feature i, counted from 0, times the weight i + 1, with
// a threshold of 0. Because the weights differ, two unequal features in swapped places would
// change the sum.
double WeightedFeatures() {
    double sum = 0.0;
    const std::vector<double> features = ResultXmlFeatures();
    for (std::size_t i = 0; i < features.size(); ++i) {
        sum += static_cast<double>(i + 1) * features[i];
    }
    return sum;
}

// Owns copies of the strings, because the sink receives string views that need not outlive its
// call.
struct Entry {
    std::string source;
    mx::EventType type;
    std::string text;
};

class Evaluator : public ::testing::Test {
protected:
    // The sink is in place before a test body builds its first CMxAI, so messages logged while a
    // model loads are recorded too.
    Evaluator() {
        mx::SetEventSinkForTesting(
            [this](std::string_view source, mx::EventType type, std::string_view text) {
                events.push_back({std::string(source), type, std::string(text)});
            });
    }
    // The sink holds this, so it is replaced before the members are destroyed and no later event
    // is sent to a vector that is gone.
    ~Evaluator() override { mx::SetEventSinkForTesting({}); }

    ModelFolder folder;
    std::vector<Entry> events;
};

TEST_F(Evaluator, RawValuesAreFittedToTheModelsInputs) {
    // A non-ASCII file name reaches the file system as UTF-8.
    CMxAI ai(folder.Write("m\xC3\xA9tre.txt", kThreeInputs).c_str());
    EXPECT_EQ(ai.getInSize(), 3u);
    EXPECT_THAT(events, IsEmpty());

    const double values[] = {1.0, 2.0, 3.0, 4.0, 5.0};
    struct Case {
        const double* values;
        std::uint64_t count;
        double expected;
    };
    // With three values the sum is 1 + 20 + 300 - 0.5 = 320.5, and with two it is 1 + 20 - 0.5 =
    // 20.5. A count of 0 leaves just the negated threshold, and so does a null pointer, even with
    // a count of 3.
    const Case cases[] = {
        {values, 3, 320.5}, {values, 2, 20.5}, // the third input is 0
        {values, 5, 320.5},                    // the fourth and fifth values are ignored
        {values, 0, -0.5},  {nullptr, 3, -0.5},
    };
    for (const Case& c : cases) {
        for (const bool keep : {true, false}) {
            EXPECT_EQ(ai.calculate_raw(c.values, c.count, keep), c.expected) << c.count << " keep " << keep;
        }
    }
    // These fractions are exact in float and double, so the results can be compared without a
    // tolerance.
    const float floats[] = {0.5f, 0.25f, 0.125f};
    EXPECT_EQ(ai.calculate_raw(floats, 3, true), 0.5 + 2.5 + 12.5 - 0.5);
    EXPECT_EQ(ai.calculate_raw(floats, 1, false), 0.0);
    EXPECT_EQ(ai.calculate_raw(static_cast<const float*>(nullptr), 3, false), -0.5);
}

TEST_F(Evaluator, TheXmlFormsEvaluateTheFortyInputsOfAResult) {
    const CMxAI ai(folder.Write("forty.txt", FortyInputModel()).c_str());
    ASSERT_EQ(ai.getInSize(), 40u);
    const std::string xml = ResultXml();
    EXPECT_NEAR(ai.calculate_xml(xml.c_str()), WeightedFeatures(), 1e-9);
    EXPECT_NEAR(ai.calculate_file(folder.Write("result_M.xml", xml).c_str()), WeightedFeatures(), 1e-9);
    // A byte-order mark and CR LF line ends read the same.
    std::string windows = "\xEF\xBB\xBF" + xml;
    // The search resumes two characters on, past the inserted CR LF; one character on it would
    // find the same line feed again and never end.
    for (std::size_t at = windows.find('\n'); at != std::string::npos; at = windows.find('\n', at + 2)) {
        windows.replace(at, 1, "\r\n");
    }
    EXPECT_NEAR(ai.calculate_file(folder.Write("bom_M.xml", windows).c_str()), WeightedFeatures(), 1e-9);
}

TEST_F(Evaluator, TheXmlFormsAnswerMinusOneWithoutAResult) {
    const CMxAI ai(folder.Write("forty.txt", FortyInputModel()).c_str());
    const std::string broken = ResultXml().substr(0, 200);
    const std::string withoutFh = ResultXml({.fhCells = 0});
    for (const char* text :
         {broken.c_str(), "", "not xml", "<stat/>", withoutFh.c_str(), static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(ai.calculate_xml(text), -1.0) << (text != nullptr ? text : "(null)");
    }
    EXPECT_EQ(ai.calculate_file(folder.PathOf("missing.xml").c_str()), -1.0);
    EXPECT_EQ(ai.calculate_file(folder.PathOf("").c_str()), -1.0); // the folder itself
    EXPECT_EQ(ai.calculate_file(nullptr), -1.0);

    // The 40 inputs do not fit a model of another input count.
    const CMxAI three(folder.Write("three.txt", kThreeInputs).c_str());
    // The same XML evaluates in a 40-input model, so the input count alone makes this -1.
    EXPECT_EQ(three.calculate_xml(ResultXml().c_str()), -1.0);
}

TEST_F(Evaluator, RefusedModelsAreLoggedAndAnswerMinusOne) {
    struct Case {
        std::string file;
        std::string content; // not written when empty
        const char* reason;
    };
    // short.txt announces 41 weights for its first neuron and ends after two. In fewer_weights.txt
    // the two neurons of layer 1 give layer 2 two inputs, so its neuron needs three numbers with
    // the threshold but brings two.
    const Case cases[] = {
        {"missing.txt", "", "cannot be opened"},
        {"short.txt", ModelText("2 relu 0 2 41 0 0"), "neuron 1 weight: missing"},
        {"fewer_weights.txt", ModelText("2 relu 0 2 3 1 1 0 3 1 1 0 identity_x 0 1 2 1 0"),
         "layer 2: neuron 1: 2 weights where the layer has 2 inputs"},
        {"unknown.txt", ModelText("1 softmax 0 1 2 1 0"), "unknown name \"softmax\""},
    };
    const std::string xml = ResultXml();
    for (const Case& c : cases) {
        events.clear();
        const std::wstring path = c.content.empty() ? folder.PathOf(c.file) : folder.Write(c.file, c.content);
        CMxAI ai(path.c_str());
        EXPECT_EQ(ai.getInSize(), 0u) << c.file;
        const double values[] = {1.0, 2.0};
        EXPECT_EQ(ai.calculate_raw(values, 2, true), -1.0) << c.file;
        EXPECT_EQ(ai.calculate_raw(values, 2, false), -1.0) << c.file;
        EXPECT_EQ(ai.calculate_raw(static_cast<const float*>(nullptr), 0, true), -1.0) << c.file;
        EXPECT_EQ(ai.calculate_xml(xml.c_str()), -1.0) << c.file;
        // One event after five evaluations: the refusal is logged at loading, and the -1 answers
        // add nothing.
        ASSERT_EQ(events.size(), 1u) << c.file;
        EXPECT_EQ(events[0].source, "MXAI");
        EXPECT_EQ(events[0].type, mx::EventType::Error);
        EXPECT_THAT(events[0].text, HasSubstr(c.file));
        EXPECT_THAT(events[0].text, HasSubstr(c.reason));
    }
    CMxAI unnamed(nullptr);
    EXPECT_EQ(unnamed.getInSize(), 0u);
    EXPECT_EQ(unnamed.calculate_raw(static_cast<const double*>(nullptr), 0, false), -1.0);
}

// Evaluation without keep and the XML forms only read the model: threads may share one evaluator.
TEST_F(Evaluator, ThreadsShareOneEvaluatorWithoutKeep) {
    CMxAI ai(folder.Write("forty.txt", FortyInputModel()).c_str());
    const std::string xml = ResultXml();
    const std::vector<double> values(40, 0.5);
    const double raw = ai.calculate_raw(values.data(), values.size(), false);
    const double fromXml = ai.calculate_xml(xml.c_str());
    std::vector<std::thread> threads;
    // One int per thread keeps the writes apart; vector<bool> would pack the flags into shared
    // bytes.
    std::vector<int> agreed(4, 0);
    for (std::size_t t = 0; t < agreed.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const bool same = ai.calculate_raw(values.data(), values.size(), false) == raw &&
                                  ai.calculate_xml(xml.c_str()) == fromXml;
                agreed[t] += same ? 1 : 0;
            }
        });
    }
    // Joining comes before agreed is read and before the locals the threads refer to go away.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The weights 1 to 40 add up to 820, and half of that is 410.
    EXPECT_EQ(raw, 0.5 * 40.0 * 41.0 / 2.0);
    for (const int count : agreed) {
        EXPECT_EQ(count, 20);
    }
}

// A process whose locale writes "0,5" still reads models and results with a decimal point.
TEST_F(Evaluator, NumbersReadTheSameUnderACommaLocale) {
    const std::wstring threePath = folder.Write("three.txt", kThreeInputs);
    const std::wstring fortyPath = folder.Write("forty.txt", FortyInputModel());
    // Copied at once, since a later setlocale call may overwrite the string the pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale changes nothing, so the skip has nothing to restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    // setlocale governs the C functions, while streams take the global std::locale when they are
    // created, so both are switched.
    const std::locale previousGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
    const double values[] = {1.0, 2.0, 3.0};
    const double raw = CMxAI(threePath.c_str()).calculate_raw(values, 3, true);
    const double xml = CMxAI(fortyPath.c_str()).calculate_xml(ResultXml().c_str());
    // Restored before the checks. Setting a named global locale also sets the C locale, so the
    // saved C setting goes back last.
    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(raw, 320.5);
    EXPECT_NEAR(xml, WeightedFeatures(), 1e-9);
}

} // namespace
} // namespace mxai
