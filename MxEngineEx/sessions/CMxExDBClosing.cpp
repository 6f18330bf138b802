// What the session database does when it has closed a session file: the workbook template beside the
// measurement document (opened later when wanted), the MI report by the workbook engine MxSTF, and the
// filling of text templates from a workbook result document.
#include <pugixml.hpp>

#include <map>
#include <mutex>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/DelayedOpen.h"
#include "MxEngineEx/include/HelperRoutines.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CMxExDB.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"
#include "platform/base/Thread.h"

namespace {

constexpr std::uint32_t kSettleMs = 200;
constexpr std::uint32_t kOpenDelayMs = 1000;
constexpr int kSessionNameChars = 256;
constexpr int kItemNameChars = 1024;

using ProcessXls2XmlFn = void (*)(void* window, void* instance, const char* commandLine, int show);

// Every call into the workbook engine of the process, from every database, one at a time: the library is
// loaded, called and freed under it, so that no state of one call survives into the next.
std::recursive_mutex& ConverterLock() {
    static std::recursive_mutex lock;
    return lock;
}

void Report(mx::EventType type, const std::string& text) {
    mx::ReportEvent("MxEngineEx", type, text);
}

bool IsFile(const std::wstring& path) {
    return GetPathType(path) == 1;
}

// Raised on the data-write thread before it waits for a file to open: the opening should not wait for
// other work. Best effort, and it stays raised until the thread ends.
void RaiseWriterPriority(bool onWriterThread) {
    if (onWriterThread)
        mx::Thread::SetCurrentPriority(mx::ThreadPriority::Highest);
}

// The text as a JSON string's contents: quotes, backslashes and control characters escaped, the rest UTF-8 as
// it stands.
std::string JsonEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '"':
            escaped += "\\\"";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                escaped += mx::FormatC("\\u%04x", static_cast<unsigned>(c));
            else
                escaped += c;
        }
    }
    return escaped;
}

// Every "{name}" of the text whose name has a value, replaced in one pass: a value is never searched again,
// so a value that holds a placeholder stays as it is.
std::string FillPlaceholders(std::string_view text, const std::map<std::string, std::string>& values) {
    std::string filled;
    filled.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos)
            break;
        filled.append(text, at, open - at);
        const std::size_t close = text.find('}', open + 1);
        const auto value = close == std::string_view::npos
                               ? values.end()
                               : values.find(std::string(text.substr(open + 1, close - open - 1)));
        if (value == values.end()) {
            filled += '{';
            at = open + 1;
        } else {
            filled += value->second;
            at = close + 1;
        }
    }
    filled.append(text.substr(std::min(at, text.size())));
    return filled;
}

// Sets an engine variable for a scope and gives it its value back at the end, whatever way the scope ends.
class EngineValueScope {
public:
    EngineValueScope(CMxExHub& hub, int number, int value)
        : hub_(hub), number_(number), previous_(VariantToInt(hub.GetVar(number, 0, mx::VT_INT, 1))) {
        hub_.PutVarInt(number_, 0, value);
    }
    ~EngineValueScope() { hub_.PutVarInt(number_, 0, previous_); }
    EngineValueScope(const EngineValueScope&) = delete;
    EngineValueScope& operator=(const EngineValueScope&) = delete;

private:
    CMxExHub& hub_;
    const int number_;
    const int previous_;
};

} // namespace

bool CMxExDB::OnSessionClosed(const wchar_t* kind) {
    if (Hub() == nullptr || Hub()->stopping.load() || !Hub()->started.load())
        return false;
    if (aborted_.load() || kind == nullptr)
        return true;
    const std::wstring_view name = kind;
    if (name == L"M_XML")
        return CloseMeasurementDocument(L"M_XML", L"M_XLS", true);
    if (name == L"MT_XML")
        return CloseMeasurementDocument(L"MT_XML", L"MT_XLS", false);
    if (name == L"MI_XML")
        return CloseMiDocument();
    return true;
}

bool CMxExDB::CloseMeasurementDocument(const wchar_t* documentKind, const wchar_t* workbookKind,
                                       bool waitForLog) {
    if (SessionName().empty())
        return false;
    const std::wstring document = PathOf(documentKind);
    const std::wstring workbook = PathOf(workbookKind);
    const std::wstring log = waitForLog ? PathOf(L"M_XML_LOG") : std::wstring();
    const std::wstring workbookTemplate = PathOf(L"M_TEMPLATE_XLS");
    if (document.empty() || workbook.empty() || (waitForLog && log.empty()) || workbookTemplate.empty())
        return false;
    if (waitForLog)
        WaitFileUnlocked(log);
    mx::Sleep(kSettleMs);
    if (!IsFile(workbookTemplate))
        Report(mx::EventType::Warning, "the workbook template " + mx::WideToUtf8(workbookTemplate) +
                                           " is missing; no workbook beside " + mx::WideToUtf8(document));
    if (CopyReportTemplate(document, workbookTemplate, workbook))
        Head()->AddReference(workbook.c_str());
    CMxEngineExNS::CMxEngineExBaseInterface* host = Hub()->base.load();
    if (host != nullptr && host->CanStartFile(workbook.c_str()) && Hub()->Measure().openFlag.load() != 0) {
        RaiseWriterPriority(OnWriterThread());
        WaitFileUnlocked(workbook);
        WaitFileUnlocked(document);
        // Opened once every file of the session is closed. The desktop's opener needs no owner window, so
        // the framework window is not handed over (it belongs to the GUI thread).
        ShellExecuteDelayed(writerCell_, kOpenDelayMs, nullptr, L"open", workbook.c_str());
    }
    return true;
}

bool CMxExDB::CloseMiDocument() {
    if (SessionName().empty())
        return false;
    const std::wstring document = PathOf(L"MI_XML");
    const std::wstring workbook = PathOf(L"MI_XLS");
    const std::wstring workbookTemplate = PathOf(L"MI_TEMPLATE_XLS");
    if (document.empty() || workbook.empty() || workbookTemplate.empty() || PathOf(L"M_XLS").empty())
        return false;
    mx::Sleep(kSettleMs);
    if (!IsFile(workbookTemplate))
        Report(mx::EventType::Warning,
               "the MI workbook template " + mx::WideToUtf8(workbookTemplate) + " is missing");
    if (CopyReportTemplate(document, workbookTemplate, workbook))
        Head()->AddReference(workbook.c_str());
    if (aborted_.load())
        return true;
    WaitFileUnlocked(workbook);
    WaitFileUnlocked(document);
    if (aborted_.load())
        return true;
    return MakeMiReport();
}

bool CMxExDB::MakeMiReport() {
    if (SessionName().empty())
        return false;
    // The engine rests while the workbook engine works, and goes on afterwards.
    const EngineValueScope pause(*Hub(), MX_FILTER_PAUSE, 1);
    const std::wstring measurement = PathOf(L"M_XML");
    const std::wstring document = PathOf(L"MI_XML");
    const std::wstring workbook = PathOf(L"MI_XLS");
    const std::wstring workbookTemplate = PathOf(L"MI_TEMPLATE_XLS");
    if (measurement.empty() || PathOf(L"M_XLS").empty() || PathOf(L"M_TEMPLATE_XLS").empty() ||
        document.empty() || workbook.empty() || workbookTemplate.empty())
        return false;
    WaitFileUnlocked(measurement);
    WaitFileUnlocked(document);
    const std::wstring reportWorkbook = RemoveExtension(workbookTemplate) + L"s.xlsx";
    const std::wstring library = AddTrailingBackslash(GetAbsolutePath(programFolder_)) + L"MxSTF.dll";
    if (!IsFile(mx::MapLibraryName(library))) {
        Report(mx::EventType::Warning, "the workbook engine " + mx::WideToUtf8(mx::MapLibraryName(library)) +
                                           " is missing; no MI report is made");
        return true;
    }
    if (!IsFile(reportWorkbook)) {
        Report(mx::EventType::Warning, "the MI report workbook " + mx::WideToUtf8(reportWorkbook) +
                                           " is missing; no MI report is made");
        return true;
    }
    const std::wstring output = workbook + L".xml";
    const std::wstring page = RemoveExtension(workbook) + L".html";
    std::wstring command = mx::FormatCW(L"\"%ls\",processXLS2XML_fn %s %s %s %s", library.c_str(),
                                        Base64EncodeText(GetAbsolutePath(document)).c_str(),
                                        Base64EncodeText(GetAbsolutePath(reportWorkbook)).c_str(),
                                        Base64EncodeText(GetAbsolutePath(output)).c_str(), "MIS_MI");
    if (aborted_.load())
        return true;
    CMxEngineExNS::CMxEngineExBaseInterface* host = Hub()->base.load();
    if (host != nullptr && host->CanStartFile(page.c_str())) {
        RaiseWriterPriority(OnWriterThread());
        command += L",open";
    }
    if (aborted_.load())
        return true;
    {
        std::lock_guard lock(ConverterLock());
        mx::HMODULE module = mx::LoadLibraryW(library.c_str());
        if (module == nullptr) {
            Report(mx::EventType::Error, "the workbook engine does not load: " + mx::GetLastLoadError());
        } else {
            const auto convert =
                reinterpret_cast<ProcessXls2XmlFn>(mx::GetProcAddress(module, "processXLS2XML_fn"));
            if (convert == nullptr)
                Report(mx::EventType::Error, "the workbook engine has no processXLS2XML_fn");
            else
                convert(nullptr, nullptr, mx::WideToUtf8(command).c_str(), 0);
            mx::FreeLibrary(module);
        }
    }
    // Only what the engine made counts as a file of the session.
    for (const std::wstring& made : {output, page}) {
        if (IsFile(made))
            Head()->AddReference(made.c_str());
    }
    return true;
}

bool CMxExDB::ProcessMeasureJSON(const wchar_t* xml, const wchar_t* templatePath, const wchar_t* output) {
    BusyScope busy(busyFileOps_);
    if (xml == nullptr || templatePath == nullptr || output == nullptr)
        return false;
    pugi::xml_document result;
    if (!result.load_file(mx::ToFsPath(xml).c_str()))
        return false;
    if (!IsFile(templatePath))
        return false;
    const std::vector<std::uint8_t> bytes = ReadFileBytes(templatePath);
    const std::string text(bytes.begin(), bytes.end());

    CMxEngineExNS::CMxEngineExDatabaseInterface* head = Head();
    std::map<std::string, std::string> values;
    wchar_t session[kSessionNameChars] = {};
    head->GetSessionName(session, kSessionNameChars);
    values["SID"] = JsonEscaped(mx::WideToUtf8(session));
    wchar_t name[kItemNameChars] = {};
    head->GetItemData(L"name", name, kItemNameChars);
    values["NAME"] = JsonEscaped(mx::WideToUtf8(name));
    // One element per sheet, its cells by address; the first cell of an address counts.
    for (const pugi::xml_node sheet : result.document_element().children()) {
        if (sheet.type() != pugi::node_element)
            continue;
        for (const pugi::xml_node cell : sheet.children("cell"))
            values.emplace(std::string(sheet.name()) + "!" + cell.attribute("addr").value(),
                           JsonEscaped(cell.text().get()));
    }
    const std::string filled = FillPlaceholders(text, values);

    LockedFileWriter file;
    if (!file.Open(output) || !file.Write(filled.data(), filled.size()) || !file.Close())
        Report(mx::EventType::Error, "cannot write " + mx::WideToUtf8(output) + ": " + file.Error());
    head->onResultJSON(filled.c_str(), output);
    return true;
}
