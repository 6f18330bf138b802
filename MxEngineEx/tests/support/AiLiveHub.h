// The setting of the live neural-model client's tests: a session hub marked started, a module folder of the
// test's own with model packs in its "MxAI/", the engine's frame rate, and the beeps taken by the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "MXAI/tests/ModelText.h"
#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CMXAILive5s.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "platform/base/Beep.h"
#include "platform/base/Text.h"
#include "platform/base/tests/TempFolder.h"

namespace aitest {

// A model of one input whose output is the constant c (the threshold is subtracted).
inline std::string ConstantModel(double c) {
    return mxai::test::ModelText(mx::FormatC("1 identity_x 0 1 2 0 %g", -c));
}

class AiLiveHub {
public:
    explicit AiLiveHub(std::vector<std::wstring> commandLine = {}) : session(std::move(commandLine)) {
        CMxExSymbols::Fill();
        std::filesystem::create_directories(Packs());
        mx::SetBeepSink([this](std::uint32_t type) {
            std::lock_guard lock(beepMutex_);
            beeps_.push_back(type);
        });
        session.hub.engine.PutF1(MX_VAR_FPSMAXR, 30.0f);
    }
    ~AiLiveHub() { mx::SetBeepSink({}); }

    std::filesystem::path Packs() const { return module_.Path() / "MxAI"; }
    void WritePack(const std::string& name, const std::string& bytes) const {
        std::ofstream(Packs() / name, std::ios::binary) << bytes;
    }
    std::wstring ModuleFolder() const { return mx::Utf8ToWide(module_.Path().string() + "/"); }
    // MX_INFO_AI_LIVE.
    void SetLive(int mode) { session.facade.PutVar(10094, 0, mx::Variant::Int(mx::VT_INT, mode), 1); }
    int Live() { return VariantToInt(session.facade.GetVar(10094, 0, mx::VT_INT, 1)); }
    float Engine(int id) { return session.hub.engine.GetF1(id); }
    std::vector<std::uint32_t> Beeps() {
        std::lock_guard lock(beepMutex_);
        return beeps_;
    }

    sessiontest::SessionHub session;

private:
    mx::test::TempFolder module_;
    std::mutex beepMutex_;
    std::vector<std::uint32_t> beeps_;
};

} // namespace aitest
