// The neural model evaluator: one trained multilayer perceptron, read from its model file once, evaluated on
// a raw feature array or on the features of a measurement result XML.
//
// A model file that cannot be read, that ends early, whose counts do not fit together or that names an
// unknown activation is refused with an event-log entry under "MXAI": the evaluator then has no inputs and
// every evaluation answers -1, the value that means "no result" wherever a result is asked for. Nothing
// throws.
#pragma once

#include <cstdint>
#include <memory>

#define MX_AI_API __attribute__((visibility("default")))

namespace mxai {
class network;
}

class MX_AI_API CMxAI {
public:
    explicit CMxAI(const wchar_t* modelPath) noexcept;
    ~CMxAI();
    CMxAI(const CMxAI&) = delete;
    CMxAI& operator=(const CMxAI&) = delete;

    // The model's input count; 0 for a refused model.
    std::uint64_t getInSize() const noexcept;

    // The model's first output for values[0 .. count-1] fitted to its inputs: missing values are 0 (a null
    // values pointer gives all zeros) and values past the input count are ignored. With keep set the
    // evaluator works in buffers it keeps from call to call, so one object serves one thread at a time;
    // without it, and for the XML forms, any number of threads may evaluate one object.
    double calculate_raw(const float* values, std::uint64_t count, bool keep) noexcept;
    double calculate_raw(const double* values, std::uint64_t count, bool keep) noexcept;

    // The model's first output for the 40 inputs of a measurement result XML file or text; -1 when the file
    // cannot be read, the text is not XML, the document lacks what the inputs need, or the model does not
    // take 40 inputs.
    double calculate_file(const wchar_t* path) const noexcept;
    double calculate_xml(const char* text) const noexcept;

private:
    // Null only when even an empty model could not be made.
    std::unique_ptr<mxai::network> network_;
};
