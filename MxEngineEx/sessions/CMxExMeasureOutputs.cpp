// The measurement's outputs: both documents as texts, the result and log files of the session, the photos of
// a run and their archive.
#include <cmath>

#include "MxEngineEx/include/CMxExHub.h"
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

// Appends the document's text: no declaration, a line break after every element, no indentation.
void PrintInto(const pugi::xml_document& document, std::string& text) {
    TextWriter writer(text);
    document.print(writer, "\t", 0, pugi::encoding_utf8);
}

bool HasRows(const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    return root && root.first_child();
}

} // namespace

bool CMxExMeasure::GetResultXML(bool decimate, std::string& result, std::string& log) {
    pugi::xml_document resultDocument;
    pugi::xml_document logDocument;
    if (!BuildResultXml(resultDocument, logDocument, decimate))
        return false;
    result.clear();
    PrintInto(resultDocument, result);
    log.clear();
    if (HasRows(logDocument))
        PrintInto(logDocument, log);
    return true;
}

// Each text is framed as it is printed, and each document and text is let go as soon as the database has
// its copy: a long session's log holds millions of elements.
bool CMxExMeasure::WriteResults() {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr || !CanSaveResults())
        return false;
    pugi::xml_document result;
    pugi::xml_document log;
    const bool built = BuildResultXml(result, log, false);
    // The log is closed first: closing the result starts the report work, which reads both.
    if (HasRows(log)) {
        std::string bytes = kDeclaration;
        PrintInto(log, bytes);
        log.reset();
        db->WriteFile(L"M_XML_LOG", bytes.data(), static_cast<unsigned>(bytes.size()), true);
        bytes = std::string();
        db->CloseFile(L"M_XML_LOG", true, true);
    }
    log.reset();
    if (!built)
        return false;
    std::string bytes = kDeclaration;
    PrintInto(result, bytes);
    result.reset();
    db->WriteFile(L"M_XML", bytes.data(), static_cast<unsigned>(bytes.size()), true);
    bytes = std::string();
    db->CloseFile(L"M_XML", true, true);
    return true;
}

void CMxExMeasure::CapturePhoto() {
    auto photo = std::make_shared<mx::Image>();
    if (!app->CopyCurrentPicture(*photo))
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
