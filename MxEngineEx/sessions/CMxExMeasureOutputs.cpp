// The measurement's outputs: both documents as texts, the result and log files of the session, the photos of
// a run and their archive.
#include <cmath>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "MxEngineEx/sessions/MemoryZip.h"
#include "platform/base/Text.h"

namespace {

constexpr int kSessionNameChars = 1024;
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
// Room per photo in the archive beyond its pixels: the entry's headers.
constexpr std::size_t kEntryOverhead = 2048;

struct TextWriter : pugi::xml_writer {
    std::string& text;
    explicit TextWriter(std::string& out) : text(out) {}
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// No declaration, a line break after every element, no indentation.
std::string PrintDocument(const pugi::xml_document& document) {
    std::string text;
    TextWriter writer(text);
    document.print(writer, "\t", 0, pugi::encoding_utf8);
    return text;
}

} // namespace

bool CMxExMeasure::GetResultXML(bool decimate, std::string& result, std::string& log) {
    pugi::xml_document resultDocument;
    pugi::xml_document logDocument;
    if (!BuildResultXml(resultDocument, logDocument, decimate))
        return false;
    result = PrintDocument(resultDocument);
    const pugi::xml_node logRoot = logDocument.document_element();
    log = logRoot && logRoot.first_child() ? PrintDocument(logDocument) : std::string();
    return true;
}

bool CMxExMeasure::WriteResults() {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr || !CanSaveResults())
        return false;
    std::string result;
    std::string log;
    const bool built = GetResultXML(false, result, log);
    // The log is closed first: closing the result starts the report work, which reads both.
    if (!log.empty()) {
        const std::string bytes = kDeclaration + log;
        db->WriteFile(L"M_XML_LOG", bytes.data(), static_cast<unsigned>(bytes.size()), true);
        db->CloseFile(L"M_XML_LOG", true, true);
    }
    if (!built)
        return false;
    const std::string bytes = kDeclaration + result;
    db->WriteFile(L"M_XML", bytes.data(), static_cast<unsigned>(bytes.size()), true);
    db->CloseFile(L"M_XML", true, true);
    return true;
}

void CMxExMeasure::CapturePhoto() {
    auto photo = std::make_shared<mx::Image>();
    if (!app->video.CopyCurrentPicture(*photo))
        return;
    std::lock_guard photos(photoLock_);
    photos_[HubSeconds()] = std::move(photo);
}

void CMxExMeasure::ClearPhotos() {
    std::lock_guard photos(photoLock_);
    photos_.clear();
}

std::size_t CMxExMeasure::PhotoCount() {
    std::lock_guard photos(photoLock_);
    return photos_.size();
}

void CMxExMeasure::WritePhotoZip() {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr)
        return;
    bool haveSample = false;
    double base = 0;
    {
        std::lock_guard rings(ringLock_);
        if (!measurementRing_.Empty()) {
            haveSample = true;
            base = measurementRing_.Front().sampleTime;
        }
    }
    std::lock_guard photos(photoLock_);
    if (photos_.empty())
        return;
    if (!haveSample)
        base = photos_.begin()->first;
    std::size_t capacity = 0;
    for (const auto& [key, photo] : photos_)
        capacity += static_cast<std::size_t>(photo->Width()) * photo->Height() * 4 + kEntryOverhead;
    wchar_t session[kSessionNameChars] = {};
    db->GetSessionName(session, kSessionNameChars);
    session[kSessionNameChars - 1] = L'\0';
    const std::string prefix = mx::WideToUtf8(session);

    MemoryZip archive(capacity);
    for (const auto& [key, photo] : photos_) {
        // Photos taken before the first sample count from it.
        const long long milliseconds = std::llround(std::max(0.0, key - base) * 1000.0);
        std::vector<std::uint8_t> jpeg;
        std::string error;
        if (!photo->Encode(L".jpg", jpeg, error))
            continue;
        archive.Add(mx::FormatC("%s_%08lld.jpg", prefix.c_str(), milliseconds), jpeg);
    }
    std::vector<std::uint8_t> bytes;
    if (archive.Finish(bytes) && !bytes.empty())
        db->WriteFile(L"PHOTO_ZIP", bytes.data(), static_cast<unsigned>(bytes.size()), true);
}
