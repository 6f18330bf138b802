// The command-line options the hub applies itself, and document opening: what a document text names (a
// question file, a video file or stream, a capture device) and the part it goes to.
#include <fstream>
#include <iterator>
#include <sstream>

#include <pugixml.hpp>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/core/SplitString.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace {

// Reads option texts from the host and turns a document text into an opened question file, video
// or device. OpenDocument first ends the running session, measurement and test, then settles the
// text, and hands it over while the engine is paused. ClassifyDocument picks the receiver, and a
// crop file is applied only after a video has been opened. Menu and time events, and the network
// link, follow once the engine runs again. An empty result from GetOptionText stands for a missing
// option throughout.
constexpr int kOptionChars = 1024;
constexpr std::uintmax_t kMaxQuestionFileBytes = 1000000;
constexpr int kMenuDocumentOpened = 57601;
constexpr int ID_MX_EVENT_UPDATE_MENU_VIDEO = 44200;

// The error_code overload makes a failed lookup count as no file instead of throwing.
bool IsRegularFile(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(mx::ToFsPath(path), error);
}

// The cheap checks come first, so only an existing .ldq file of at most 1000000 bytes is parsed;
// its root element must be named "ld".
bool IsQuestionFile(const std::wstring& text) {
    if (!mx::EndsWithNoCase(text, L".ldq") || !IsRegularFile(text))
        return false;
    std::error_code error;
    const std::filesystem::path path = mx::ToFsPath(text);
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxQuestionFileBytes)
        return false;
    pugi::xml_document document;
    return document.load_file(path.c_str()) && std::string(document.document_element().name()) == "ld";
}

// The text before any " *options ".
std::wstring DocumentName(const std::wstring& text) {
    // Searching a lower-case copy ignores case, while the result is cut from the original:
    // "Clip.avi *OPTIONS x" gives "Clip.avi".
    const std::size_t options = mx::LowerCase(text).find(L" *options ");
    return options == std::wstring::npos ? text : text.substr(0, options);
}

// The text names a video file by its extension, whether or not the file is there.
bool NamesVideoFile(const std::wstring& name) {
    for (const wchar_t* extension : {L".avi", L".asf", L".mp4", L".zip"}) {
        if (mx::EndsWithNoCase(name, extension))
            return true;
    }
    return false;
}

bool IsVideo(const std::wstring& text) {
    const std::wstring name = DocumentName(text);
    const std::wstring lower = mx::LowerCase(name);
    // Stream addresses count as video by prefix alone; a file name must also exist on disk.
    if (lower.rfind(L"rtsp://", 0) == 0 || lower.rfind(L"http://", 0) == 0)
        return true;
    return NamesVideoFile(name) && IsRegularFile(name);
}

// The crop numbers of a file's first line: (text, x, y, w, h, W, H).
bool ReadCropLine(const std::wstring& path, std::vector<int>& fields) {
    if (!IsRegularFile(path))
        return false;
    std::ifstream file(mx::ToFsPath(path), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file && !file.eof())
        return false;
    std::wstring text = mx::Utf8ToWide(content);
    // Carriage returns go first, so the last field of a CRLF line does not keep one. Without a
    // line feed the whole text is the line.
    std::erase(text, L'\r');
    text = text.substr(0, text.find(L'\n'));
    const std::vector<std::wstring> parts = SplitString(text, L"\t");
    // Seven tab-separated fields are needed: the first is skipped and the next six become numbers.
    // A shorter line leaves fields unchanged.
    if (parts.size() < 7)
        return false;
    fields.clear();
    for (std::size_t i = 1; i < 7; ++i)
        fields.push_back(static_cast<int>(mx::ParseLongC(parts[i])));
    return true;
}

} // namespace

// A video file that does not exist falls through to Other, which OpenDocument relies on to report
// it. The device prefix is matched with its exact case.
DocumentKind ClassifyDocument(const std::wstring& text) {
    if (IsQuestionFile(text))
        return DocumentKind::QuestionFile;
    if (IsVideo(text))
        return DocumentKind::Video;
    if (text.rfind(L"*VIDEO:", 0) == 0)
        return DocumentKind::Device;
    return DocumentKind::Other;
}

std::wstring CMxExApp::GetOptionText(const wchar_t* name, int mode) {
    CMxEngineExNS::CMxEngineExBaseInterface* host = base.load();
    std::wstring value(kOptionChars, L'\0');
    if (host == nullptr || !host->GetOption(name, mode, value.data(), kOptionChars))
        return {};
    // Cuts the buffer at the first null. The string's own terminator bounds the search even if the
    // host fills all 1024 characters.
    value.resize(std::wcslen(value.c_str()));
    return value;
}

// With /copy 2 the suffix is \copy_2; without the option it is empty.
std::wstring CMxExApp::GetInstanceSuffix() {
    // An option without a value counts as none.
    const std::wstring copy = GetOptionText(L"/copy", 1);
    return copy.empty() ? std::wstring() : mx::FormatCW(L"\\copy_%i", static_cast<int>(mx::ParseLongC(copy)));
}

std::wstring CMxExApp::GetDocument() {
    // Any nonempty /camera value hides the current document behind "*null".
    if (!GetOptionText(L"/camera", 1).empty())
        return L"*null";
    return CurrentDocument();
}

void CMxExApp::StoreDocument(const std::wstring& document) {
    CMxEngineExNS::CMxEngineExRegInterface* settings = reg.load();
    if (settings == nullptr)
        return;
    wchar_t group[1024];
    settings->RegCoreGroup(L"Settings0", group, std::size(group));
    settings->WriteProfileStringEx(group, L"Document", document.c_str());
}

void CMxExApp::ApplySetOptions() {
    // With a null name, the second argument is a position in the argument list. The first empty
    // text ends the walk, so nothing after it is applied.
    for (int i = 0;;) {
        const std::wstring argument = GetOptionText(nullptr, i);
        if (argument.empty())
            return;
        if (argument != L"/setI" && argument != L"/setF") {
            ++i;
            continue;
        }
        // The argument after /setI or /setF holds tag=value: /setI followed by TAG=5 writes the
        // integer 5 to the variable TAG resolves to. Other shapes and tags without a positive id
        // are passed over.
        const std::vector<std::wstring> parts = SplitString(GetOptionText(nullptr, i + 1), L"=");
        if (parts.size() == 2) {
            const int id = CMxExSymbols::Tag2Id(mx::WideToUtf8(parts[0]).c_str(), false);
            if (id > 0 && argument == L"/setI")
                Var().PutVarInt(id, 0, static_cast<int>(mx::ParseLongC(parts[1])));
            else if (id > 0)
                Var().PutVarFloat(id, static_cast<float>(mx::ParseDoubleC(parts[1])));
        }
        // Steps over the option and its value even when nothing was written, so the value is not
        // taken for an option.
        i += 2;
    }
}

void CMxExApp::ApplyCropFile(const std::wstring& document) {
    std::wstring path = GetOptionText(L"/crop_file", 1);
    if (path.empty())
        return;
    // Each * becomes the document text: "*.txt" with "a.avi" gives "a.avi.txt". The search resumes
    // behind the inserted text, so a * inside the document is not expanded again.
    for (std::size_t at = path.find(L'*'); at != std::wstring::npos;
         at = path.find(L'*', at + document.size()))
        path.replace(at, 1, document);
    std::vector<int> f;
    if (!ReadCropLine(path, f))
        return;
    const int x = f[0], y = f[1], w = f[2], h = f[3], frameWidth = f[4], frameHeight = f[5];
    // A frame of no size gives no proportions.
    if (frameWidth <= 0 || frameHeight <= 0)
        return;
    // Enlarges the size to 7/4 and rounds up to a multiple of 8: 100 becomes 175, then 176.
    const auto grown = [](int size) { return (size * 7 / 4 + 7) / 8 * 8; };
    engine.PutF(MX_FILTER_CROPF, static_cast<float>(grown(w)) / static_cast<float>(frameWidth),
                static_cast<float>(grown(h)) / static_cast<float>(frameHeight));
    // The position is the centre of the crop as a share of the frame: x 100 and w 50 in a width of
    // 500 give 0.25.
    engine.PutF(MX_FILTER_CROPF_POS, static_cast<float>(x + w / 2) / static_cast<float>(frameWidth),
                static_cast<float>(y + h / 2) / static_cast<float>(frameHeight));
}

int CMxExApp::OpenDocument(const wchar_t* document) {
    if (stopping.load())
        return 0;
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* database = db.load())
        database->AbortSession(true);
    measure.Finish();
    ld.EndTest();

    std::wstring text;
    // Null and "*" both ask for the stored document. Only core 0 falls back to the menu device;
    // other cores get an empty text, which classifies as Other.
    if (document != nullptr && std::wcscmp(document, L"*") != 0) {
        text = document;
    } else if (CMxEngineExNS::CMxEngineExRegInterface* settings = reg.load()) {
        wchar_t group[1024];
        settings->RegCoreGroup(L"Settings0", group, std::size(group));
        std::wstring stored(4096, L'\0');
        settings->GetProfileStringEx(group, L"Document", stored.data(), static_cast<int>(stored.size()),
                                     GetCoreId() == 0 ? L"*VIDEO:*menu*00" : L"");
        stored.resize(std::wcslen(stored.c_str()));
        text = stored;
    } else if (GetCoreId() == 0) {
        text = L"*VIDEO:*menu*00";
    }

    engine.Sync(0);
    // The engine stays paused until the switch below is done, so a new early return in between
    // would leave it paused.
    engine.Pause(true);
    engine.Sync(0);
    if (const std::wstring resize = GetOptionText(L"/resize", 1); !resize.empty())
        engine.PutI1(MX_FILTER_RESIZE, static_cast<int>(mx::ParseLongC(resize)));
    switch (ClassifyDocument(text)) {
    case DocumentKind::QuestionFile:
        ld.TakeQuestionFile(text);
        break;
    case DocumentKind::Video:
        video.OpenDocument(text);
        ApplyCropFile(text);
        break;
    case DocumentKind::Device:
        video.OpenDocument(text);
        break;
    case DocumentKind::Other:
        // A video file that is not there plays nothing; the host hears of it as of one that cannot be played.
        if (const std::wstring name = DocumentName(text); NamesVideoFile(name))
            video.ReportUnplayableFile(name);
        // The stored document is cleared only while the camera lock is 0; otherwise the setting is
        // kept.
        if (VariantToInt(Var().GetVar(MX_INFO_CAMERA_LOCK, 0, mx::VT_INT, 1)) == 0)
            StoreDocument(L"");
        break;
    }
    engine.Pause(false);

    for (const auto& [id, index] : {std::pair<int, int>{MX_INFO_MENU, kMenuDocumentOpened},
                                    {ID_MX_EVENT_UPDATE_MENU_VIDEO, 0},
                                    {MX_INFO_TIME_VIDEO_LEN, 0},
                                    {MX_INFO_TIME_VIDEO, 0}}) {
        if (started.load())
            Dispatch(this, id, index, GetCoreId());
    }
    // A suspended link is left as it is; otherwise it is connected or dropped to match the enabled
    // flag.
    if (!netStatus.suspended.load()) {
        if (netStatus.enabled.load())
            netStatus.ConnectLink(0);
        else
            netStatus.DisconnectLink();
    }
    return 0;
}
