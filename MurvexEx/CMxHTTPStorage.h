// The HTTP upload of one measurement session: a JSON template ("conf/http.json" beside the program) filled
// with the values of the session's start and, once its files are written, of its end, posted with the
// session's images as one multipart form (or, for a template holding "DATA":, as one form-encoded text) to
// the core's MX_HTTP_STORAGE_URL. The post runs on a thread of its own that owns a copy of all it sends; the
// server's reply goes to the owner's reply handler, whose "RESULT_CODE" becomes the session's status.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/include/CMxEngineEx21.h"

// What an upload needs of its core. The reply handler runs on the upload thread, possibly after the core's
// database interface has gone, so it must hold what it uses by shared pointer; the rest is used only on the
// threads that start and end the session.
struct HttpStorageOwner {
    CMxEngineExNS::CMxEngineEx21* engine = nullptr;
    // Gives the person's name (GetItemData "name").
    CMxEngineExNS::CMxEngineExDatabaseInterface* database = nullptr;
    // The session's files, in the order the session database listed them.
    std::function<std::list<std::wstring>(const std::wstring& session)> sessionFiles;
    // (session, reply text); "" when the server answered with an error or nothing.
    std::function<void(const std::wstring& session, const std::string& reply)> onServerReply;
};

struct HttpUploadPart {
    std::string head;
    std::vector<std::uint8_t> body;
    std::string tail;
};

// One upload, made by Upload and destroyed by its thread when the request has ended.
struct HttpUploadJob {
    std::function<void(const std::wstring&, const std::string&)> onServerReply;
    std::wstring session;
    // The address as it was when the session's files were written.
    std::string url;
    std::string body;
    std::vector<std::wstring> imagePaths;
    std::string boundary;
    // The extra request header line, without its line end; empty for a raw upload.
    std::string header;
    std::vector<HttpUploadPart> parts;
    std::size_t totalLength = 0;
    bool withImages = false;
    bool raw = false;
};

class CMxHTTPStorage {
public:
    explicit CMxHTTPStorage(HttpStorageOwner owner, std::string templateText);
    CMxHTTPStorage(const CMxHTTPStorage&) = delete;
    CMxHTTPStorage& operator=(const CMxHTTPStorage&) = delete;

    /* 1 */ virtual std::string BuildImageDataJson(const std::vector<std::wstring>& imagePaths);
    // Keeps the session's name and fills the placeholders of the session's start.
    /* 2 */ virtual void FillTemplate(const std::wstring& session);
    // Fills the placeholders of the written session and starts its upload.
    /* 3 */ virtual void SendSession();
    /* 4 */ virtual bool HasPlaceholder(const std::string& text);
    /* 5 */ virtual bool ReplaceNumber(const std::string& placeholder, float value);
    // Every occurrence, case-sensitive; true when there was one.
    /* 6 */ virtual bool ReplacePlaceholder(const std::string& placeholder, const std::string& value);
    /* 7 */ virtual std::string GetCameraId();
    /* 8 */ virtual std::string GetSystemId();
    /* 9 */ virtual std::string GetUserId();
    /* 10 */ virtual std::string MakeUuid(const std::wstring& text);
    /* 11 */ virtual std::string MakeSessionUuid();
    /* 12 */ virtual int Upload(const std::string& text, const std::wstring& session,
                                const std::vector<std::wstring>& imagePaths, bool withImages);
    // The Base64 of the first image (or ""); fileList gets the Base64 of all paths, one per line.
    /* 13 */ virtual std::string CollectSessionFiles(std::string& fileList,
                                                     std::vector<std::wstring>& imagePaths);
    /* 14 */ virtual void PrepareRawBody(HttpUploadJob& job);
    /* 15 */ virtual std::string BuildRawHeader(HttpUploadJob& job);
    /* 16 */ virtual void BuildMultipartBody(HttpUploadJob& job);
    /* 17 */ virtual std::string BuildMultipartHeader(HttpUploadJob& job);
    virtual ~CMxHTTPStorage() = default;

    // The template text as filled so far.
    std::string Text();

    // The two fixed texts of the "user" and "email" form parts.
    static constexpr const char* kFormUser = "murvex";
    static constexpr const char* kFormEmail = "murvex@localhost";
    static constexpr const char* kBoundary = "FFF3F395A90B452BB8BEDC878DDBD152$";

private:
    HttpStorageOwner owner_;
    std::mutex lock_; // guards text_
    std::string text_;
    std::wstring session_;
};

// The session's upload when the core's MX_HTTP_STORAGE_URL is set and the template loads; null otherwise.
std::unique_ptr<CMxHTTPStorage> MakeHttpStorage(HttpStorageOwner owner);
// "conf/http.json" of the program folder without its CR and LF bytes and with its TABs made spaces; "" when
// it cannot be read.
std::string LoadHttpTemplate();
// The id of MX_HTTP_STORAGE_URL, registered with the core (35004 while the core gives none).
int HttpStorageUrlId(CMxEngineExNS::CMxEngineEx21& engine);
// The id as last registered, without registering.
int CurrentHttpStorageUrlId();
// The address between the core's variable and its "httpURL" entry of section "Settings".
void LoadHttpStorageUrl(int core);
void SaveHttpStorageUrl(int core);

// The request of one job, on the calling thread; the reply, at most 8192 bytes, goes to the job's handler
// (nothing for an address that does not parse).
void RunHttpUploadJob(HttpUploadJob& job);

// RFC 4648 Base64 of a file's bytes; "" when it cannot be read.
std::string ReadFileBase64(const std::wstring& path);
// The text as it stands inside a JSON string: quotes, backslashes and control characters escaped.
std::string JsonEscape(const std::string& text);
