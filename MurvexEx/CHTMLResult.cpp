/*
 * Looks for a finished session's "_M.html" report in the current core's database and opens it in a
 * window over the main frame. The path is stored under a lock before the window opens, so that a
 * repeated call passes over the same file.
 */
#include "MurvexEx/CHTMLResult.h"

#include <mutex>
#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "platform/window/HtmlDialog.h"

namespace {

constexpr mx::SIZE kPageSize{1024, 768};

struct LastPage {
    std::mutex lock;
    std::wstring path;
};

LastPage& Last() {
    static LastPage last;
    return last;
}

} // namespace

std::wstring LastResultPage() {
    std::lock_guard guard(Last().lock);
    return Last().path;
}

bool ShowLatestResultPage(CMurvexExApp& app) {
    CoreRecord* core = app.CurrentCore();
    CMxEngineExNS::CMxEngineExDatabaseInterface* database =
        core != nullptr ? core->framework.GetDB() : nullptr;
    if (database == nullptr || database->IsStarted())
        return false;
    const unsigned count = database->GetLastSessionFiles(-1, nullptr, 0);
    std::vector<wchar_t> buffer(520);
    for (unsigned i = 0; i < count; ++i) {
        // The buffer is reused, so it is cleared first: a name left from the previous entry cannot
        // be taken for this one.
        std::fill(buffer.begin(), buffer.end(), L'\0');
        database->GetLastSessionFiles(static_cast<int>(i), buffer.data(), static_cast<int>(buffer.size()));
        const std::wstring file = buffer.data();
        // The length test comes first because size() - 7 would wrap around for a shorter name.
        if (file.size() < 7 || file.compare(file.size() - 7, 7, L"_M.html") != 0)
            continue;
        {
            std::lock_guard guard(Last().lock);
            if (file == Last().path)
                continue;
            Last().path = file;
        }
        std::wstring url = file;
        std::replace(url.begin(), url.end(), L'\\', L'/');
        mx::ShowHtmlPage(app.m_pFrame, L"", L"file://" + url, kPageSize);
        return true;
    }
    return false;
}
