// The HTTP upload of a session against a recording server on 127.0.0.1: the multipart form as a form
// parser reads it, the raw form-encoded post, the filled template, where the reply goes, and the requests
// that end without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "MurvexEx/CMxHTTPStorage.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/UploadServers.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Text.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::ReadAll;
using murvex::test::RecordingHttpServer;
using murvex::test::SectionKey;

// The person's name as the session database would give it.
class NamedDatabase : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    // Answers the key "name" alone. For another key the && stops before the copy, so the buffer
    // stays untouched.
    bool GetItemData(const wchar_t* key, wchar_t* buffer, int size) override {
        return std::wstring(key) == L"name" && CopyWholeText(name, buffer, size);
    }
    // The quotes test the JSON escaping and the letters beyond ASCII test the UTF-8 conversion.
    std::wstring name = L"Ann \"Bo\" Ødegård";
};

// The replies the uploads report, from their threads.
struct Replies {
    // Runs on the upload's thread, so the list changes under the lock before the waiting test is
    // woken.
    void Add(const std::wstring& session, const std::string& reply) {
        std::lock_guard guard(lock);
        got.emplace_back(session, reply);
        changed.notify_all();
    }
    // Waits (real time: a server answers) until count replies came.
    bool WaitFor(std::size_t count) {
        std::unique_lock guard(lock);
        // The condition is checked before the first wait, so a reply that came early is not
        // missed. False means that 30 seconds passed.
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return got.size() >= count; });
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::wstring, std::string>> got;
};

// Decodes the Base64 "payload" of a part. Each character adds 6 bits, and whenever 8 or more are
// collected the top 8 leave as one byte. For "YWJj", Y is 24 and W is 22: together 1558 in 12
// bits, shifted right by 4 gives 97, the letter a, with 4 bits left over for the next byte.
std::string Bytes(const nlohmann::json& part) {
    const std::string encoded = part["payload"].get<std::string>();
    // Decoded by the test's own means: the server gives Base64, the files are compared as bytes.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0, value = 0;
    for (const char c : encoded) {
        // Characters outside the alphabet, such as the "=" padding, add no bits.
        const std::size_t at = alphabet.find(c);
        if (at == std::string::npos)
            continue;
        value = value << 6 | static_cast<int>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits already written stay in the upper part of value, and the mask cuts them off.
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// Sets up an app with two cores, a temporary program folder for the template and a recording
// server. A test writes a template, sets a core's address, makes a storage from Owner, fills it,
// sends, and then reads what the server recorded.
class HttpUpload : public ::testing::Test {
protected:
    HttpUpload() {
        app.SetRegistryKey(L"Test\\Http");
        // Room for the largest number of cores up front, so adding them does not move the list's
        // storage.
        app.m_cores.reserve(kMaxCores);
        app.CreateCores(2);
        app.m_nSettingsReady = 1;
        // The folder must exist before Template writes into it, since opening a file creates no
        // folders.
        std::filesystem::create_directories(environment.folder / "prog" / "conf");
        SetProgramFolderForTesting(mx::Utf8ToWide((environment.folder / "prog").string() + "/"));
        EXPECT_TRUE(server.Started());
    }
    ~HttpUpload() override { SetProgramFolderForTesting(L""); }

    CoreRecord& Core(int i) { return *app.m_cores[static_cast<std::size_t>(i)]; }
    // Writes the template where the program folder set above has its settings. A later call
    // replaces the text, which lets one test go through several templates.
    void Template(const std::string& text) {
        std::ofstream(environment.folder / "prog" / "conf" / "http.json", std::ios::binary) << text;
    }
    // The address is a variable of one core's engine, so two cores can send to different places.
    // Its id is asked from that same engine.
    void Url(int core, const std::string& url) {
        CMxEngineExNS::CMxEngineEx21& engine = Core(core).framework;
        engine.PutVar(HttpStorageUrlId(engine), 0, mx::Variant::Text(mx::Utf8ToWide(url)), 1);
    }
    // Writes the bytes unchanged, in binary mode so that line ends survive, and returns the full
    // path as the session's file list holds it.
    std::wstring File(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = environment.folder / "session" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return mx::Utf8ToWide(path.string());
    }
    // The file list is copied into the callback and outlives this call. The reply callback keeps a
    // pointer to the fixture, so a test that sends waits for its replies before it ends.
    HttpStorageOwner Owner(int core, std::list<std::wstring> files) {
        return {
            &Core(core).framework, &database, [files](const std::wstring&) { return files; },
            [this](const std::wstring& session, const std::string& reply) { replies.Add(session, reply); }};
    }

    AppEnvironment environment;
    CMurvexExApp app;
    RecordingHttpServer server;
    NamedDatabase database;
    Replies replies;
};

TEST_F(HttpUpload, MultipartFormCarriesTheFilledTemplateAndEachImageByteForByte) {
    // The template holds quoted and bare placeholders, a tab and line ends that must go, and one
    // unknown placeholder that must stay as it is.
    Template(
        "{\"id\": \"{UUID}\",\t\"cam\": \"{CAMERA_ID}\",\r\n \"user\": \"{USER_ID}\", \"code\": {MSG_CODE},"
        " \"score\": {SCORE}, \"sent\": \"{SEND_DATE}\", \"time\": \"{FRAME_TIME}\", \"files\": \"{FILES}\","
        " \"kept\": \"{UNKNOWN}\"}\n");
    Url(0, server.Url("/api/event?site=1"));
    // The document name carries a star, a prefix and a tab. The camera placeholder has to come out
    // as plain "Cam 1".
    Core(0).settings.WriteProfileStringEx(Core(0).settings.GetCoreGroup(L"Settings0").c_str(), L"Document",
                                          L"*VIDEO: Cam 1\t");
    server.Reply("{\"RESULT_CODE\": 7}");
    // The length 10 is given because the signature ends in two zero bytes, where a plain C string
    // would stop. The line ends in the body check that image bytes are not taken for the form's
    // own line ends.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0", 10) + "png body\r\n";
    // Two files are not sent as images, the XML and e.jpeg. The others mix upper and lower case
    // extensions.
    const std::list<std::wstring> files = {
        File("s1_M.xml", "<m/>"),   File("a.png", png),     File("b.JPG", "jpeg\r\n\r\n"),
        File("c.bmp", "BM bitmap"), File("d.PNG", "upper"), File("e.jpeg", "not an image here")};

    std::unique_ptr<CMxHTTPStorage> storage = MakeHttpStorage(Owner(0, files));
    ASSERT_TRUE(storage);
    storage->FillTemplate(L"2024-05-01 10_20_30");
    // Taken between filling and sending, to show below which placeholders each of the two steps
    // replaces.
    const std::string filled = storage->Text();
    storage->SendSession();
    storage.reset(); // the upload owns what it sends
    ASSERT_TRUE(replies.WaitFor(1));
    EXPECT_EQ(replies.got[0].first, L"2024-05-01 10_20_30");
    EXPECT_EQ(replies.got[0].second, "{\"RESULT_CODE\": 7}");

    const nlohmann::json request = server.Request(1);
    ASSERT_FALSE(request.is_null());
    EXPECT_EQ(request["path"], "/api/event?site=1");
    EXPECT_EQ(request["headers"]["Content-Type"],
              "multipart/form-data; boundary=FFF3F395A90B452BB8BEDC878DDBD152$");
    EXPECT_EQ(request["headers"]["User-Agent"], "MySession");
    // The announced length has to match the bytes that really arrived.
    EXPECT_EQ(request["content_length"], request["received"]);
    const nlohmann::json& form = request["multipart"];
    ASSERT_TRUE(form.is_object());
    EXPECT_TRUE(form["defects"].empty()) << form["defects"];
    const nlohmann::json& parts = form["parts"];
    ASSERT_EQ(parts.size(), 7u) << "user, email, eventData and four images; e.jpeg is no image";
    EXPECT_EQ(parts[0]["name"], "user");
    EXPECT_EQ(Bytes(parts[0]), CMxHTTPStorage::kFormUser);
    EXPECT_EQ(parts[1]["name"], "email");
    EXPECT_EQ(Bytes(parts[1]), CMxHTTPStorage::kFormEmail);
    EXPECT_EQ(parts[2]["name"], "eventData");
    EXPECT_EQ(parts[2]["filename"], "eventData.json");
    EXPECT_EQ(parts[2]["type"], "application/json");

    const std::string data = Bytes(parts[2]);
    // With exceptions turned off, bad JSON gives a value that is no object, and the next line then
    // prints the text.
    const nlohmann::json json = nlohmann::json::parse(data, nullptr, false);
    ASSERT_TRUE(json.is_object()) << data;
    // The session name without its dashes, space and underscores.
    EXPECT_EQ(json["id"], "20240501102030");
    EXPECT_EQ(json["cam"], "Cam 1");
    EXPECT_EQ(json["user"], "Ann \"Bo\" Ødegård") << "escaped in the template, whole in the JSON";
    EXPECT_EQ(json["code"], 1001);
    EXPECT_EQ(json["kept"], "{UNKNOWN}");
    EXPECT_THAT(json["sent"].get<std::string>(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    EXPECT_THAT(json["time"].get<std::string>(), ::testing::EndsWith(".000000Z"));
    EXPECT_EQ(data.find('\n'), std::string::npos) << "line ends leave the template";
    EXPECT_EQ(data.find('\t'), std::string::npos) << "tabs become spaces";
    // The {FILES} value lists all six paths, one per line and as Base64, including the two files
    // that do not travel as images.
    std::wstring joined;
    for (const std::wstring& path : files)
        joined += (joined.empty() ? L"" : L"\n") + path;
    const std::string joinedUtf8 = mx::WideToUtf8(joined);
    EXPECT_EQ(json["files"], mx::Base64Encode(joinedUtf8.data(), joinedUtf8.size()));
    EXPECT_EQ(filled.find("{UUID}"), std::string::npos);
    EXPECT_NE(filled.find("{FILES}"), std::string::npos) << "end values wait for the written session";

    // The first image field has no number and the next starts at 2. The type repeats the extension
    // as written, so d.PNG gives image/PNG, while JPG becomes jpeg.
    const struct {
        const char* name;
        const char* file;
        const char* type;
        std::string bytes;
    } images[] = {{"eventImage", "a.png", "image/png", png},
                  {"eventImage2", "b.JPG", "image/jpeg", "jpeg\r\n\r\n"},
                  {"eventImage3", "c.bmp", "image/bmp", "BM bitmap"},
                  {"eventImage4", "d.PNG", "image/PNG", "upper"}};
    for (std::size_t i = 0; i < std::size(images); ++i) {
        // Parts 0 to 2 are the user, the email and the event data, so the images start at 3.
        const nlohmann::json& part = parts[3 + i];
        EXPECT_EQ(part["name"], images[i].name) << i;
        EXPECT_EQ(part["filename"], images[i].file) << i;
        EXPECT_EQ(part["raw_type"], images[i].type) << i;
        EXPECT_EQ(Bytes(part), images[i].bytes) << images[i].file;
    }
}

// When the template takes the images itself, they are not sent again as parts, which leaves three
// parts instead of five. {IMG_DATA} becomes an object from encoded file name to encoded content,
// and {IMG} the content of the first image.
TEST_F(HttpUpload, ImageMapInTheTemplateLeavesTheDataPartAlone) {
    Template("{\"images\": {IMG_DATA}, \"first\": \"{IMG}\"}");
    Url(0, server.Url("/"));
    // The second name has a space and letters beyond ASCII, and its two bytes of content need
    // padding.
    const std::list<std::wstring> files = {File("a.png", "abc"), File("ç 名.bmp", "ab")};
    std::unique_ptr<CMxHTTPStorage> storage = MakeHttpStorage(Owner(0, files));
    ASSERT_TRUE(storage);
    storage->FillTemplate(L"s");
    storage->SendSession();
    ASSERT_TRUE(replies.WaitFor(1));
    const nlohmann::json request = server.Request(1);
    // Wraps the raw body in the shape of a part, so the same decoder reads it.
    const std::string body = Bytes({{"payload", request["body"]}});
    EXPECT_THAT(body, ::testing::EndsWith("\r\n--FFF3F395A90B452BB8BEDC878DDBD152$--\r\n"));
    const nlohmann::json& parts = request["multipart"]["parts"];
    ASSERT_EQ(parts.size(), 3u);
    const nlohmann::json json = nlohmann::json::parse(Bytes(parts[2]));
    const std::string name2 = "ç 名.bmp";
    EXPECT_EQ(json["images"],
              nlohmann::json({{"YS5wbmc=", "YWJj"}, {mx::Base64Encode(name2.data(), name2.size()), "YWI="}}));
    EXPECT_EQ(json["first"], "YWJj");
}

// A template with a "DATA" key switches from the multipart form to one plain post: the filled text
// is the whole body and the image in the list is not sent.
TEST_F(HttpUpload, TemplateWithDataPostsOneFormEncodedText) {
    Template("{\"DATA\": \"{UUID}\"}");
    Url(0, server.Url("/raw"));
    server.Reply("RESULT_CODE: 3");
    std::unique_ptr<CMxHTTPStorage> storage = MakeHttpStorage(Owner(0, {File("a.png", "abc")}));
    ASSERT_TRUE(storage);
    storage->FillTemplate(L"a-b c_d");
    storage->SendSession();
    ASSERT_TRUE(replies.WaitFor(1));
    EXPECT_EQ(replies.got[0].second, "RESULT_CODE: 3");
    const nlohmann::json request = server.Request(1);
    EXPECT_EQ(request["headers"]["Content-Type"], "application/x-www-form-urlencoded");
    // The dash, space and underscore of the session name are gone, so "a-b c_d" arrives as "abcd".
    EXPECT_EQ(Bytes({{"payload", request["body"]}}), "{\"DATA\": \"abcd\"}");
    EXPECT_TRUE(request["multipart"].is_null());
}

TEST_F(HttpUpload, SessionWithoutImagesSendsTheDataPartAlone) {
    // Both image placeholders stand in quotes here, and without an image they must become empty
    // texts so that the JSON stays valid.
    Template("[\"{IMG}\", \"{IMG_DATA}\"]");
    Url(0, server.Url("/"));
    std::unique_ptr<CMxHTTPStorage> storage = MakeHttpStorage(Owner(0, {File("s_M.xml", "<m/>")}));
    ASSERT_TRUE(storage);
    storage->FillTemplate(L"s");
    storage->SendSession();
    ASSERT_TRUE(replies.WaitFor(1));
    const nlohmann::json request = server.Request(1);
    const nlohmann::json& parts = request["multipart"]["parts"];
    ASSERT_EQ(parts.size(), 3u) << request;
    EXPECT_EQ(Bytes(parts[2]), "[\"\", \"\"]");
}

TEST_F(HttpUpload, NoStorageWithoutAddressOrTemplate) {
    // The address is set first, so the three failures that follow come from the template alone. At
    // the end the template is good and the address is missing.
    Url(0, server.Url("/"));
    EXPECT_FALSE(MakeHttpStorage(Owner(0, {}))) << "no template file";
    Template("");
    EXPECT_FALSE(MakeHttpStorage(Owner(0, {}))) << "an empty template";
    Template("\r\n");
    EXPECT_FALSE(MakeHttpStorage(Owner(0, {}))) << "line ends alone";
    Template("{}");
    Url(0, "");
    EXPECT_FALSE(MakeHttpStorage(Owner(0, {}))) << "no address";
}

TEST_F(HttpUpload, AddressIsKeptInTheCoresSettings) {
    Url(1, "https://example.invalid/api");
    SaveHttpStorageUrl(1);
    // Clears the variable between saving and loading, so the address found afterwards must come
    // from the settings.
    Url(1, "");
    LoadHttpStorageUrl(1);
    EXPECT_EQ(Core(1).framework.GetVar(HttpStorageUrlId(Core(1).framework), 0, mx::VT_BSTR, 1).bstrVal(),
              L"https://example.invalid/api");
}

// Requests run on the calling thread here, so that a test can tell "no reply" from "not yet".
TEST_F(HttpUpload, AFailedRequestGivesNoReplyOrAnEmptyOneAndALongReplyIsCut) {
    // Longer than either limit below, so both kinds of request have to cut it.
    server.Reply(std::string(9000, 'r'));
    // A port where a server listened and is gone.
    int refused = 0;
    {
        // The server stops at the end of this block, which leaves a port number where nothing
        // listens.
        RecordingHttpServer gone;
        refused = gone.Port();
    }
    // An empty optional means the callback was never called; an empty string means it was called
    // without text. With no server the multipart job stays silent while the raw one reports an
    // empty reply, and a 404 gives an empty reply in both. Long replies are cut at 8192 bytes for
    // multipart and 8191 for raw.
    const struct {
        const char* what;
        std::string url;
        bool raw;
        std::optional<std::string> reply;
    } cases[] = {
        {"an address that does not parse", "not an address", false, std::nullopt},
        {"an address that does not parse, raw", "http://[::1", true, std::nullopt},
        {"no server, multipart", "http://127.0.0.1:" + std::to_string(refused) + "/", false, std::nullopt},
        {"no server, raw", "http://127.0.0.1:" + std::to_string(refused) + "/", true, ""},
        {"https to a plain server", "https://127.0.0.1:" + std::to_string(server.Port()) + "/", false,
         std::nullopt},
        {"404", server.Url("/missing"), false, ""},
        {"404, raw", server.Url("/missing"), true, ""},
        {"a long reply, multipart", server.Url("/"), false, std::string(8192, 'r')},
        {"a long reply, raw", server.Url("/"), true, std::string(8191, 'r')},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a reply from the case before cannot pass for this one.
        std::optional<std::string> got;
        HttpUploadJob job;
        job.url = c.url;
        job.raw = c.raw;
        job.body = "x";
        job.session = L"s";
        job.onServerReply = [&got](const std::wstring&, const std::string& reply) { got = reply; };
        RunHttpUploadJob(job);
        EXPECT_EQ(got, c.reply) << c.what;
    }
}

// Sends from two cores on two threads and checks that neither template nor image ends up in the
// other's request.
TEST_F(HttpUpload, TwoCoresUploadAtOnce) {
    Template("{\"id\": \"{UUID}\"}");
    Url(0, server.Url("/core0"));
    Url(1, server.Url("/core1"));
    // The server holds each answer back for a while, so that the two requests overlap.
    server.Delay(0.3);
    std::unique_ptr<CMxHTTPStorage> first = MakeHttpStorage(Owner(0, {File("a.png", "first")}));
    std::unique_ptr<CMxHTTPStorage> second = MakeHttpStorage(Owner(1, {File("b.png", "second")}));
    ASSERT_TRUE(first && second);
    first->FillTemplate(L"one");
    second->FillTemplate(L"two");
    std::thread other([&] { second->SendSession(); });
    first->SendSession();
    // Joined before the next ASSERT, because a failing ASSERT returns at once and destroying a
    // thread that is still joinable ends the program.
    other.join();
    ASSERT_TRUE(replies.WaitFor(2));
    std::map<std::string, std::string> seen;
    for (int n = 1; n <= 2; ++n) {
        const nlohmann::json request = server.Request(n);
        const nlohmann::json& parts = request["multipart"]["parts"];
        // Keyed by path, since either request may reach the server first.
        seen[request["path"]] =
            nlohmann::json::parse(Bytes(parts[2]))["id"].get<std::string>() + "/" + Bytes(parts[3]);
    }
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"/core0", "one/first"}, {"/core1", "two/second"}}));
}

TEST(HttpUploadText, Base64OfFilesAndJsonEscapes) {
    mx::test::TempFolder folder;
    // Three bytes fill a Base64 group exactly, two need one padding sign, and an empty file gives
    // an empty text.
    for (const auto& [bytes, encoded] :
         {std::pair<std::string, std::string>{"abc", "YWJj"}, {"ab", "YWI="}, {"", ""}}) {
        std::ofstream(folder / "f", std::ios::binary) << bytes;
        EXPECT_EQ(ReadFileBase64(mx::Utf8ToWide((folder / "f").string())), encoded) << bytes;
    }
    // A missing file gives the same result as an empty one, so the caller cannot tell them apart
    // by it.
    EXPECT_EQ(ReadFileBase64(mx::Utf8ToWide((folder / "missing").string())), "");
    EXPECT_EQ(JsonEscape("plain Ødegård"), "plain Ødegård");
    EXPECT_EQ(JsonEscape("a\"b\\c\nd\x01"), "a\\\"b\\\\c\\nd\\u0001");
}

} // namespace
