// The model evaluator on the work of the live client and of result files: raw evaluation of perceptrons of
// two sizes, with the kept buffers and without, with ordered and index-order summation, and the XML form on a
// result document of a long measurement. Google Benchmark prints the time per evaluation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "MXAI/network.h"

namespace {

// Weights that vary in sign and size, the same on every run.
double Weight(std::size_t i) {
    return std::sin(static_cast<double>(i) * 0.7331) * (1.0 + static_cast<double>(i % 7));
}

std::string Layer(const char* activation, std::size_t neurons, std::size_t inputs, std::size_t& seed) {
    std::string text = std::string(activation) + " 0 " + std::to_string(neurons) + "\n";
    for (std::size_t j = 0; j < neurons; ++j) {
        text += std::to_string(inputs + 1);
        for (std::size_t i = 0; i <= inputs; ++i) {
            text += " " + std::to_string(Weight(seed++) * 0.1);
        }
        text += "\n";
    }
    return text;
}

mxai::network Model(std::size_t hidden1, std::size_t hidden2, bool ordered) {
    std::size_t seed = 1;
    const std::string text = std::string("1 0 0.01 0 0 0.5 0.1 auto_save.txt 0 ") + (ordered ? "1" : "0") +
                             " 0.9 0.999 1e-8 1000 0.9 SGD\n3\n" + Layer("tan_h", hidden1, 40, seed) +
                             Layer("sigmoid", hidden2, hidden1, seed) + Layer("sigmoid", 1, hidden2, seed);
    mxai::network model;
    std::istringstream in(text);
    std::string error;
    model.load(in, error);
    return model;
}

std::vector<double> Input() {
    std::vector<double> input(40);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = Weight(i + 1000) * 0.3;
    }
    return input;
}

// Arguments: first hidden layer, second hidden layer, ordered summation, keep.
void BM_Raw(benchmark::State& state) {
    mxai::network model = Model(static_cast<std::size_t>(state.range(0)),
                                static_cast<std::size_t>(state.range(1)), state.range(2) != 0);
    const std::vector<double> input = Input();
    const bool keep = state.range(3) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.evaluate(input, keep));
    }
}
BENCHMARK(BM_Raw)->ArgsProduct({{64}, {32}, {0, 1}, {0, 1}})->ArgsProduct({{256}, {128}, {0, 1}, {0, 1}});

std::string Row(const std::vector<std::string>& cells) {
    std::string row = "<row>";
    for (const std::string& cell : cells) {
        row += "<cell>" + cell + "</cell>";
    }
    return row + "</row>";
}

// A result of a ten-minute measurement: 30 rows of levels, 600 FT rows and a log of 6000 rows of 17 columns.
std::string LongResult() {
    std::string xml = "<stat><M>";
    for (int r = 0; r < 30; ++r) {
        xml += Row({"level", std::to_string(r), std::to_string(r * 2) + ",5", std::to_string(r * 3)});
    }
    xml += "</M><FT>";
    for (int r = 0; r < 600; ++r) {
        xml += Row({std::to_string(r * 0.1), std::to_string(std::sin(r * 0.05))});
    }
    xml += "</FT><FH_info>" + Row({"a", "b", "c", "d", "e"}) + "</FH_info><log>";
    for (int r = 0; r < 6000; ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < 17; ++c) {
            cells.push_back(std::to_string(std::sin(r * 0.01 * (c + 1)) + c));
        }
        xml += Row(cells);
    }
    return xml + "</log></stat>";
}

void BM_Xml(benchmark::State& state) {
    std::size_t seed = 1;
    const std::string text = "1 0 0.01 0 0 0.5 0.1 auto_save.txt 0 0 0.9 0.999 1e-8 1000 0.9 SGD\n1\n" +
                             Layer("sigmoid", 1, 40, seed);
    mxai::network model;
    std::istringstream in(text);
    std::string error;
    model.load(in, error);
    const std::string xml = LongResult();
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.evaluate_xml(xml));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(xml.size()));
}
BENCHMARK(BM_Xml)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
