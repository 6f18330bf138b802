/*
 * Turns a JSON template into an HTTP POST for one session and sends it on a detached thread.
 * MakeHttpStorage creates a storage only when there is an address and a template; FillTemplate
 * then stores the session name and fills in the values, and SendSession, which must come after it,
 * adds the files and hands over to Upload. Upload copies what the thread needs into a job, so the
 * storage may be gone before the reply arrives. The filled text decides the form of the request:
 * raw when it contains a "DATA" member, multipart otherwise.
 */
#include "MurvexEx/CMxHTTPStorage.h"

#include <systemd/sd-id128.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "MurvexEx/CMurvexExApp.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/net/HttpClient.h"

namespace {

using CMxEngineExNS::CMxEngineEx21;

// The id MX_HTTP_STORAGE_URL stands for while the framework gives it none.
std::atomic<int> g_urlId{35004};

// Without the terminator, as the profile buffer in LoadHttpStorageUrl is one character longer.
constexpr int kUrlChars = 1023;
constexpr std::size_t kMultipartReplyBytes = 8192;
constexpr std::size_t kRawReplyBytes = 8191;

// Machine ids leave the machine only hashed with this program's own key, so that no two programs' ids can be
// matched up and the machine's id itself stays at home.
constexpr sd_id128_t kSystemIdKey =
    SD_ID128_MAKE(e1, be, 71, 94, 0b, c9, 4e, 33, 8c, 39, 33, 72, 8d, 8d, a0, 8b);

// Base64 contains no quotes or backslashes, so the result can go inside a JSON string without
// JsonEscape.
std::string Utf8Base64(const std::wstring& text) {
    const std::string bytes = mx::WideToUtf8(text);
    return mx::Base64Encode(bytes.data(), bytes.size());
}

// Looking up the id also registers the variable's tag with this engine, so reading works even
// before LoadHttpStorageUrl has run.
std::wstring ReadUrl(CMxEngineEx21& engine) {
    std::wstring url = engine.GetVar(HttpStorageUrlId(engine), 0, mx::VT_BSTR, 1).bstrVal();
    if (url.size() > kUrlChars)
        url.resize(kUrlChars);
    return url;
}

// Text made up only of blanks gives an empty result. For " ab " the first kept position is 1 and
// the last is 2, so two characters are taken.
std::string Trim(const std::string& text, const char* blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// PRETTY_NAME of the system's os-release file, without its quotes.
std::string OsPrettyName() {
    // The second path is tried only when the first cannot be opened; a file that opens but lacks
    // the entry ends the search with an empty name.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        bool opened = file.is_open();
        while (std::getline(file, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0)
                continue;
            std::string value = Trim(line.substr(12), " \t\r");
            // Quotes go only as a matching pair, and the length check keeps a lone quote from
            // counting as both ends.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        if (opened)
            return {};
    }
    return {};
}

// Returns an empty text when the system gives no machine id; GetSystemId then leaves this part
// out.
std::string MachineAppId() {
    sd_id128_t id{};
    if (sd_id128_get_machine_app_specific(kSystemIdKey, &id) < 0)
        return {};
    char text[SD_ID128_STRING_MAX] = {};
    return sd_id128_to_string(id, text);
}

// Goes by the file name's ending alone, in any case. It decides which files are sent as images;
// the file list names the others too.
bool IsImagePath(const std::wstring& path) {
    return mx::EndsWithNoCase(path, L".png") || mx::EndsWithNoCase(path, L".jpg") ||
           mx::EndsWithNoCase(path, L".bmp");
}

// The caption of the core the main window shows (or of this core while none is shown).
std::string ProgramCaption(CMxEngineEx21* engine) {
    const CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* shown = app != nullptr ? app->CurrentCore() : nullptr;
    // Each missing link in the chain, from the application down to the caption text, leads to an
    // empty caption instead of a failure.
    CMxEngineEx21* source = shown != nullptr ? &shown->framework : engine;
    CMxEngineExNS::CMxEngineExLangInterface* lang = source != nullptr ? source->GetLang() : nullptr;
    const wchar_t* caption = lang != nullptr ? lang->Get(L"STR_FRAME_CAPTION", L"") : nullptr;
    return caption != nullptr ? mx::WideToUtf8(caption) : std::string();
}

// The format must take exactly six unsigned values in the order year, month, day, hour, minute,
// second.
std::string FormatUtc(const char* format) {
    const std::int64_t fileTime = mx::GetSystemFileTime();
    // File time counts 100 ns steps from 1601, so dividing by ten million gives seconds, and the
    // subtraction moves the start to 1970. A file time of 116444736000000000 becomes 11644473600
    // seconds and then 0, the first second of 1970.
    const time_t seconds = static_cast<time_t>(fileTime / 10000000LL - 11644473600LL);
    tm utc{};
    gmtime_r(&seconds, &utc);
    return mx::FormatC(format, static_cast<unsigned>(utc.tm_year + 1900),
                       static_cast<unsigned>(utc.tm_mon + 1), static_cast<unsigned>(utc.tm_mday),
                       static_cast<unsigned>(utc.tm_hour), static_cast<unsigned>(utc.tm_min),
                       static_cast<unsigned>(utc.tm_sec));
}

std::string ReplyText(const char* buffer, std::size_t received) {
    // Ends at the first zero byte or after the received bytes, so the buffer needs no terminator
    // even when the reply fills it.
    return std::string(buffer, strnlen(buffer, received));
}

} // namespace

// ---- helpers ----

std::string ReadFileBase64(const std::wstring& path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return mx::Base64Encode(bytes.data(), bytes.size());
}

std::string JsonEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass the test
        // for control characters below. As unsigned values they are 0x80 or more and are copied
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += mx::FormatC("\\u%04x", byte);
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string LoadHttpTemplate() {
    std::ifstream file(std::filesystem::path(mx::WideToUtf8(GetProgramFolder() + L"conf/http.json")),
                       std::ios::binary);
    if (!file)
        return {};
    std::string text;
    // The template ends up on one line: line breaks are dropped with nothing in their place, so a
    // placeholder split over two lines is joined again, and tabs become single spaces.
    for (std::istreambuf_iterator<char> at(file), end; at != end; ++at) {
        if (*at == '\r' || *at == '\n')
            continue;
        text += *at == '\t' ? ' ' : *at;
    }
    // A read error partway gives no template at all, so half a JSON text is never sent.
    return file.bad() ? std::string() : text;
}

// The id is shared by all cores. A positive id from an engine replaces it, and an engine that
// gives none gets the last known one, 35004 at first. The tag is bound to the id used in either
// case.
int HttpStorageUrlId(CMxEngineEx21& engine) {
    const int id = engine.Tag2Id(L"MX_HTTP_STORAGE_URL", true);
    if (id > 0)
        g_urlId = id;
    const int used = g_urlId;
    engine.AddId(used, L"MX_HTTP_STORAGE_URL");
    return used;
}

int CurrentHttpStorageUrlId() {
    // Asks no engine: this is the id that the latest HttpStorageUrlId call settled on.
    return g_urlId;
}

void LoadHttpStorageUrl(int core) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || core < 0 || core >= static_cast<int>(app->m_cores.size()))
        return;
    CoreRecord& record = *app->m_cores[static_cast<std::size_t>(core)];
    const int id = HttpStorageUrlId(record.framework);
    std::vector<wchar_t> buffer(kUrlChars + 1, L'\0');
    // Without a stored entry the address becomes empty, and MakeHttpStorage then creates no
    // storage.
    record.settings.GetProfileStringEx(L"Settings", L"httpURL", buffer.data(), kUrlChars + 1, L"");
    record.framework.PutVar(id, 0, mx::Variant::Text(buffer.data()), 1);
}

void SaveHttpStorageUrl(int core) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || core < 0 || core >= static_cast<int>(app->m_cores.size()))
        return;
    CoreRecord& record = *app->m_cores[static_cast<std::size_t>(core)];
    record.settings.WriteProfileStringEx(L"Settings", L"httpURL", ReadUrl(record.framework).c_str());
}

std::unique_ptr<CMxHTTPStorage> MakeHttpStorage(HttpStorageOwner owner) {
    // The address is checked first, so the template file is not read while uploads have no target.
    // It is read anew for each storage, so an edited template applies from the next one on.
    if (owner.engine == nullptr || ReadUrl(*owner.engine).empty())
        return nullptr;
    std::string text = LoadHttpTemplate();
    if (text.empty())
        return nullptr;
    return std::make_unique<CMxHTTPStorage>(std::move(owner), std::move(text));
}

// ---- the storage ----

CMxHTTPStorage::CMxHTTPStorage(HttpStorageOwner owner, std::string templateText)
    : owner_(std::move(owner)), text_(std::move(templateText)) {}

std::string CMxHTTPStorage::Text() {
    std::lock_guard guard(lock_);
    return text_;
}

// Maps each file name to the file's contents, both in Base64: "a.png" gives {"YS5wbmc=":"..."}.
// With no images the result is an empty text and not "{}".
std::string CMxHTTPStorage::BuildImageDataJson(const std::vector<std::wstring>& imagePaths) {
    if (imagePaths.empty())
        return {};
    std::string json = "{";
    for (const std::wstring& path : imagePaths) {
        // More than the opening brace means a member has already been written.
        if (json.size() > 1)
            json += ',';
        json += mx::FormatC("\"%s\":\"%s\"", Utf8Base64(GetFileNamePart(path)).c_str(),
                            ReadFileBase64(path).c_str());
    }
    return json + "}";
}

void CMxHTTPStorage::FillTemplate(const std::wstring& session) {
    // Without an engine the four numbers go out as zeros.
    float score = 0, pressure = 0, aggressive = 0, nervous = 0;
    if (owner_.engine != nullptr) {
        score = owner_.engine->GetVar(MX_VAR_STATE_VAR, 0, mx::VT_R4, 1).fltVal();
        pressure = owner_.engine->GetVar(MX_VAR_STAT_RES_P6, 0, mx::VT_R4, 1).fltVal();
        aggressive = owner_.engine->GetVar(MX_VAR_STAT_RES_P7, 0, mx::VT_R4, 1).fltVal();
        nervous = owner_.engine->GetVar(MX_VAR_STAT_RES_F5X, 0, mx::VT_R4, 1).fltVal();
    }
    // SendSession looks up the files by this name.
    session_ = session;
    const std::string sendDate = FormatUtc("%0.4u-%0.2u-%0.2u %0.2u:%0.2u:%0.2u");
    // The clock value is cut to whole seconds, so the fraction is always written as zeros.
    const std::string frameTime = FormatUtc("%0.4u-%0.2u-%0.2uT%0.2u:%0.2u:%0.2u.000000Z");
    // Texts of the session, the camera, the person and the system go inside JSON strings: escaped, so that
    // none can end its string early or add members.
    ReplacePlaceholder("{UUID}", JsonEscape(MakeUuid(session)));
    ReplacePlaceholder("{SEND_DATE}", sendDate);
    ReplacePlaceholder("{ALARM_DATE}", sendDate);
    ReplacePlaceholder("{CAMERA_ID}", JsonEscape(GetCameraId()));
    ReplacePlaceholder("{SYSTEM_ID}", JsonEscape(GetSystemId()));
    ReplacePlaceholder("{USER_ID}", JsonEscape(GetUserId()));
    ReplacePlaceholder("{PRG_ID}", JsonEscape(ProgramCaption(owner_.engine)));
    ReplacePlaceholder("{FRAME_TIME}", frameTime);
    ReplaceNumber("{SCORE}", score);
    ReplaceNumber("{PRESSURE}", pressure);
    ReplaceNumber("{AGGRESSIVE}", aggressive);
    ReplaceNumber("{NERVOUS}", nervous);
}

// Uses up the storage: the placeholders in text_ are replaced in place and the session name is
// cleared at the end, so another session needs a new storage.
void CMxHTTPStorage::SendSession() {
    std::string fileList;
    std::vector<std::wstring> imagePaths;
    const std::string firstImage = CollectSessionFiles(fileList, imagePaths);
    ReplacePlaceholder("{IMG}", firstImage);
    ReplacePlaceholder("{MSG_CODE}", "1001");
    ReplacePlaceholder("{FILES}", fileList);
    bool withImages = !imagePaths.empty();
    // A template that asks for the images inside the JSON gets them there, and they are then left
    // out as separate parts. Otherwise a multipart request would carry each image twice.
    if (HasPlaceholder("{IMG_DATA}")) {
        ReplacePlaceholder("{IMG_DATA}", BuildImageDataJson(imagePaths));
        withImages = false;
    }
    Upload(Text(), session_, imagePaths, withImages);
    session_.clear();
}

bool CMxHTTPStorage::HasPlaceholder(const std::string& text) {
    std::lock_guard guard(lock_);
    return text_.find(text) != std::string::npos;
}

bool CMxHTTPStorage::ReplaceNumber(const std::string& placeholder, float value) {
    // Writes six decimals and no quotes: 0.5 becomes 0.500000.
    return ReplacePlaceholder(placeholder, mx::FormatC("%f", static_cast<double>(value)));
}

bool CMxHTTPStorage::ReplacePlaceholder(const std::string& placeholder, const std::string& value) {
    // An empty placeholder would be found at every position and the loop would not end.
    if (placeholder.empty())
        return false;
    std::lock_guard guard(lock_);
    bool replaced = false;
    // The search goes on behind the inserted value, so a value that contains its own placeholder
    // is not expanded again. With "{A}" set to "xy", "{A}-{A}" first becomes "xy-{A}"; the search
    // resumes at 2, finds the second one at 3 and gives "xy-xy".
    for (std::size_t at = text_.find(placeholder); at != std::string::npos;
         at = text_.find(placeholder, at + value.size())) {
        text_.replace(at, placeholder.size(), value);
        replaced = true;
    }
    return replaced;
}

std::string CMxHTTPStorage::GetCameraId() {
    if (owner_.engine == nullptr)
        return {};
    std::vector<wchar_t> buffer(1024, L'\0');
    owner_.engine->GetCurrentDocument(buffer.data(), static_cast<int>(buffer.size()));
    std::wstring document = buffer.data();
    // The prefix is seven characters long: "*VIDEO:Front door " gives "Front door" after trimming.
    if (document.rfind(L"*VIDEO:", 0) == 0)
        document.erase(0, 7);
    return Trim(mx::WideToUtf8(document), "\r\n \t");
}

std::string CMxHTTPStorage::GetSystemId() {
    std::string id;
    // The parts are joined with a slash only when both are there, so a missing one leaves no stray
    // slash.
    for (const std::string& part : {OsPrettyName(), MachineAppId()}) {
        if (part.empty())
            continue;
        if (!id.empty())
            id += '/';
        id += part;
    }
    return id;
}

std::string CMxHTTPStorage::GetUserId() {
    if (owner_.database == nullptr)
        return {};
    std::vector<wchar_t> buffer(256, L'\0');
    // Without a database or a stored name the template gets an empty user id.
    if (!owner_.database->GetItemData(L"name", buffer.data(), static_cast<int>(buffer.size())))
        return {};
    return mx::WideToUtf8(buffer.data());
}

// Only leaves out spaces, hyphens and underscores: "ab-12_c d" becomes "ab12cd". Length and digits
// are not checked.
std::string CMxHTTPStorage::MakeUuid(const std::wstring& text) {
    std::string uuid;
    for (const char c : mx::WideToUtf8(text))
        if (c != ' ' && c != '-' && c != '_')
            uuid += c;
    return uuid;
}

std::string CMxHTTPStorage::MakeSessionUuid() {
    return MakeUuid(session_);
}

int CMxHTTPStorage::Upload(const std::string&, const std::wstring& session,
                           const std::vector<std::wstring>& imagePaths, bool withImages) {
    auto job = std::make_unique<HttpUploadJob>();
    // The callback and the texts are copied into the job, because the thread has no access to the
    // storage and may outlive it.
    job->onServerReply = owner_.onServerReply;
    job->session = session;
    if (owner_.engine != nullptr)
        job->url = mx::WideToUtf8(ReadUrl(*owner_.engine));
    job->body = Text();
    job->imagePaths = imagePaths;
    job->boundary = kBoundary;
    job->withImages = withImages;
    // The match is exact, with no space before the colon, and it is made on the filled text. A
    // template written as "DATA" : would go out as multipart.
    job->raw = job->body.find("\"DATA\":") != std::string::npos;
    if (job->raw) {
        job->header = BuildRawHeader(*job);
        PrepareRawBody(*job);
    } else {
        job->header = BuildMultipartHeader(*job);
        BuildMultipartBody(*job);
    }
    // The thread owns the job; nothing waits for it.
    std::thread([job = std::move(job)] { RunHttpUploadJob(*job); }).detach();
    // Says only that the thread was started. The outcome arrives through onServerReply.
    return 0;
}

std::string CMxHTTPStorage::CollectSessionFiles(std::string& fileList,
                                                std::vector<std::wstring>& imagePaths) {
    // An owner without a file source counts as a session without files: the list is empty and no
    // image is returned.
    const std::list<std::wstring> paths =
        owner_.sessionFiles ? owner_.sessionFiles(session_) : std::list<std::wstring>();
    std::wstring joined;
    for (const std::wstring& path : paths) {
        if (!joined.empty())
            joined += L'\n';
        joined += path;
        if (IsImagePath(path))
            imagePaths.push_back(path);
    }
    // Holds the full paths of all files, one per line, images included. For "/s/a.png" and
    // "/s/b.txt" both are listed, but only the first lands in imagePaths, and its contents are the
    // return value.
    fileList = Utf8Base64(joined);
    return imagePaths.empty() ? std::string() : ReadFileBase64(imagePaths.front());
}

// A raw request sends job.body unchanged and RunHttpUploadJob sets its content type, so neither
// raw step has anything to add.
void CMxHTTPStorage::PrepareRawBody(HttpUploadJob&) {}

std::string CMxHTTPStorage::BuildRawHeader(HttpUploadJob&) {
    return {};
}

void CMxHTTPStorage::BuildMultipartBody(HttpUploadJob& job) {
    const std::string& b = job.boundary;
    const bool images = job.withImages && !job.imagePaths.empty();
    // Each body is followed by one line end and one delimiter, and each later part's head goes on from that
    // delimiter, so that a form parser gets every file byte for byte and no empty part between them.
    const auto tail = [&b](bool last) { return "\r\n--" + b + (last ? "--" : "") + "\r\n"; };
    HttpUploadPart data;
    // Only this head starts with a delimiter of its own, since no tail comes before it. It also
    // carries the two plain form fields, which makes the JSON text the body of the third field.
    data.head = "--" + b + "\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\n" + kFormUser +
                "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\n" + kFormEmail +
                "\r\n--" + b +
                "\r\nContent-Disposition: form-data; name=\"eventData\"; filename=\"eventData.json\"\r\n"
                "Content-Type: application/json\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    data.body.assign(job.body.begin(), job.body.end());
    // The closing delimiter may appear only once, after the last part, so this part has it only
    // when no image follows.
    data.tail = tail(!images);
    job.parts.push_back(std::move(data));
    if (images) {
        for (std::size_t i = 0; i < job.imagePaths.size(); ++i) {
            const std::wstring& path = job.imagePaths[i];
            // The first image has no number. The JSON part is already in the list, so the second
            // image finds two parts and becomes eventImage2, the third eventImage3.
            const std::string name =
                i == 0 ? std::string("eventImage") : mx::FormatC("eventImage%zu", job.parts.size());
            const std::string fileName = mx::WideToUtf8(GetFileNamePart(path));
            // The last three characters serve as the image type. "png" and "bmp" fit as they are,
            // while "jpg" needs its registered name "jpeg".
            std::string type = fileName.size() >= 3 ? fileName.substr(fileName.size() - 3) : fileName;
            if (mx::EqualsNoCase(mx::Utf8ToWide(type), L"jpg"))
                type = "jpeg";
            HttpUploadPart part;
            part.head = "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
                        "\"\r\nContent-Type: image/" + type + "\r\nContent-Transfer-Encoding: binary\r\n\r\n";
            // Read here on the caller's thread, so the upload does not depend on the files still
            // being there later.
            part.body = ReadFileBytes(path);
            part.tail = tail(i + 1 == job.imagePaths.size());
            job.parts.push_back(std::move(part));
        }
    }
    job.totalLength = 0;
    for (const HttpUploadPart& part : job.parts)
        job.totalLength += part.head.size() + part.body.size() + part.tail.size();
}

std::string CMxHTTPStorage::BuildMultipartHeader(HttpUploadJob& job) {
    // The header names the boundary without the two leading hyphens that each delimiter in the
    // body adds.
    return "Content-Type: multipart/form-data; boundary=" + job.boundary;
}

// ---- the upload thread ----

void RunHttpUploadJob(HttpUploadJob& job) {
    mx::HttpPostRequest request;
    request.url = job.url;
    request.agent = "MySession";
    std::vector<char> buffer;
    // A raw request has no parts, so images reach the server only through what the template placed
    // in the text.
    if (job.raw) {
        request.headers = {"Content-Type: application/x-www-form-urlencoded"};
        request.body = {job.body};
        buffer.assign(kRawReplyBytes, '\0');
    } else {
        request.headers = {job.header};
        // The pieces are views into the job's memory and not a joined copy, so the parts must stay
        // unchanged until HttpPost returns.
        for (const HttpUploadPart& part : job.parts)
            request.body.insert(
                request.body.end(),
                {part.head,
                 std::string_view(reinterpret_cast<const char*>(part.body.data()), part.body.size()),
                 part.tail});
        buffer.assign(kMultipartReplyBytes, '\0');
    }
    const mx::HttpResponse response = mx::HttpPost(request, buffer.data(), buffer.size());
    // An address that does not parse sends nothing and reports nothing; a multipart upload that found no
    // server reports nothing either, while a raw one reports the empty reply.
    if (response.stage == mx::HttpStage::BadAddress || (!job.raw && response.stage == mx::HttpStage::Refused))
        return;
    // Stays empty on an error, on a status other than 200 or when nothing was received. The empty
    // reply is still reported, and SessionUploads::ResultCode reads it as "FAIL".
    std::string reply;
    if (response.error.empty() && response.status == 200 && response.received > 0)
        reply = ReplyText(buffer.data(), response.received);
    // Runs on the upload thread, so the receiver has to do its own locking.
    if (job.onServerReply)
        job.onServerReply(job.session, reply);
}
