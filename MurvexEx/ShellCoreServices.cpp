#include "MurvexEx/ShellCoreServices.h"

#include "MurvexEx/CMurvexExApp.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

// A face line waits for more reports at most this long.
constexpr std::uint64_t kFaceFlushMs = 3000;

} // namespace

void CMxLogStorage::Start() {
    {
        std::lock_guard guard(lock_);
        started_ = true;
    }
    Write(L"START");
}

void CMxLogStorage::Write(const std::wstring& line, int) {
    // Memory only until the log file exists: the oldest half goes when the lines grow many.
    constexpr std::size_t kKeptLines = 10000;
    std::lock_guard guard(lock_);
    if (lines_.size() >= kKeptLines)
        lines_.erase(lines_.begin(), lines_.begin() + kKeptLines / 2);
    lines_.push_back(line);
}

std::vector<std::wstring> CMxLogStorage::Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

CMxEngineExNS::CMxEngineEx21* CMxLogStorage::Framework() const {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || core_ < 0 || core_ >= static_cast<int>(app->m_cores.size()))
        return nullptr;
    return &app->m_cores[static_cast<std::size_t>(core_)]->framework;
}

bool CMxLogStorage::IsEnabled() const {
    CMxEngineExNS::CMxEngineEx21* framework = Framework();
    return framework != nullptr && framework->GetVar(MX_INFO_CAPTURE_LOG, 0, mx::VT_INT, 1).intVal() != 0;
}

void CMxLogStorage::WriteFaceRecord() {
    CMxEngineExNS::CMxEngineEx21* framework = Framework();
    if (framework == nullptr || pendingFace < 0 || !IsEnabled() ||
        framework->GetVar(MX_INFO_CAPTURE_LOG_FACE, 0, mx::VT_INT, 1).intVal() == 0)
        return;
    const float critical = framework->GetVar(MX_VAR_STATE_CRITICAL_LEV, 0, mx::VT_R4, 1).fltVal();
    Write(mx::FormatCW(L"FACE\t%f\t%f", static_cast<double>(pendingFace),
                       static_cast<double>(critical) * 100.0));
    pendingFace = -1.0f;
}

void CMxLogStorage::FlushFace() {
    std::lock_guard guard(faceLock_);
    if (mx::GetTickCount64() - lastFace < kFaceFlushMs)
        WriteFaceRecord();
}

std::unique_ptr<CMxHTTPStorage> CMxEngineExProcDb::GetHttpStorage() {
    // SEAM (upload issue): a new upload when the core's "MX_HTTP_STORAGE_URL" is set and the upload template
    // loads.
    return nullptr;
}
