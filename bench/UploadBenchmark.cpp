// A 20 MB session uploaded to local servers: the program's multipart POST and FTP store beside plain libcurl
// doing the same (curl_mime, one FTP upload per handle), and the memory the FTP queue holds for a session
// waiting for its server. Run by hand: bench_uploads.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "MurvexEx/CMxFTPStorage.h"
#include "MurvexEx/CMxHTTPStorage.h"
#include "MurvexEx/tests/support/UploadServers.h"
#include "platform/base/Text.h"
#include "platform/net/FtpClient.h"
#include "platform/process/Process.h"

namespace {

constexpr std::size_t kSessionBytes = 20u << 20;

// A session of one XML file and four images, 20 MB in all.
struct Session {
    Session() {
        const std::size_t each = kSessionBytes / 5;
        for (const char* name : {"s_M.xml", "a.png", "b.jpg", "c.bmp", "d.png"}) {
            std::string bytes(each, '\0');
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(i * 131 % 251);
            const std::filesystem::path path = folder / name;
            std::ofstream(path, std::ios::binary) << bytes;
            paths.push_back(mx::Utf8ToWide(path.string()));
        }
    }
    mx::test::TempFolder folder;
    std::vector<std::wstring> paths;
};

Session& TheSession() {
    static Session session;
    return session;
}

murvex::test::RecordingHttpServer& HttpServer() {
    static murvex::test::RecordingHttpServer server;
    return server;
}

murvex::test::LocalFtpServer& FtpServer() {
    static murvex::test::LocalFtpServer server;
    return server;
}

void HttpProgram(benchmark::State& state) {
    CMxHTTPStorage storage(HttpStorageOwner{}, "{\"id\": 1}");
    std::vector<std::wstring> images(TheSession().paths.begin() + 1, TheSession().paths.end());
    for (auto _ : state) {
        HttpUploadJob job;
        job.url = HttpServer().Url("/sink");
        job.body = storage.Text();
        job.imagePaths = images;
        job.boundary = CMxHTTPStorage::kBoundary;
        job.withImages = true;
        job.header = storage.BuildMultipartHeader(job);
        storage.BuildMultipartBody(job);
        std::string reply;
        job.onServerReply = [&reply](const std::wstring&, const std::string& text) { reply = text; };
        RunHttpUploadJob(job);
        if (reply != "{}")
            state.SkipWithError("no reply");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSessionBytes * 4 / 5));
}
BENCHMARK(HttpProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void HttpPlainMime(benchmark::State& state) {
    const std::string url = HttpServer().Url("/sink");
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_mime* form = curl_mime_init(curl);
        curl_mimepart* data = curl_mime_addpart(form);
        curl_mime_name(data, "eventData");
        curl_mime_data(data, "{\"id\": 1}", CURL_ZERO_TERMINATED);
        for (std::size_t i = 1; i < TheSession().paths.size(); ++i) {
            curl_mimepart* part = curl_mime_addpart(form);
            curl_mime_name(part, i == 1 ? "eventImage" : ("eventImage" + std::to_string(i)).c_str());
            curl_mime_filedata(part, mx::WideToUtf8(TheSession().paths[i]).c_str());
        }
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("upload failed");
        curl_mime_free(form);
        curl_easy_cleanup(curl);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSessionBytes * 4 / 5));
}
BENCHMARK(HttpPlainMime)->Unit(benchmark::kMillisecond)->UseRealTime();

void FtpProgram(benchmark::State& state) {
    std::vector<std::vector<char>> files;
    for (const std::wstring& path : TheSession().paths) {
        std::ifstream in(mx::WideToUtf8(path), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (auto _ : state) {
        mx::FtpConnection connection;
        if (!connection
                 .Open({"127.0.0.1", static_cast<std::uint16_t>(FtpServer().Port()), "mx", "secret", "in"})
                 .empty())
            state.SkipWithError("no login");
        for (std::size_t i = 0; i < files.size(); ++i)
            connection.Store("f" + std::to_string(i), files[i].data(), files[i].size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSessionBytes));
}
BENCHMARK(FtpProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void FtpPlain(benchmark::State& state) {
    const std::string base = "ftp://mx:secret@127.0.0.1:" + std::to_string(FtpServer().Port()) + "/in/";
    for (auto _ : state) {
        for (std::size_t i = 0; i < TheSession().paths.size(); ++i) {
            FILE* file = std::fopen(mx::WideToUtf8(TheSession().paths[i]).c_str(), "rb");
            CURL* curl = curl_easy_init();
            const std::string url = base + "p" + std::to_string(i);
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
            curl_easy_setopt(curl, CURLOPT_READDATA, file);
            if (curl_easy_perform(curl) != CURLE_OK)
                state.SkipWithError("upload failed");
            curl_easy_cleanup(curl);
            std::fclose(file);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSessionBytes));
}
BENCHMARK(FtpPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

// The queue holds every file of a waiting session in memory: its peak against the session's size, with the
// server down so that the files stay queued.
void FtpQueuePeak(benchmark::State& state) {
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    mx::test::TempFolder folder;
    std::list<std::wstring> paths;
    for (int i = 0; i < 4; ++i) {
        const std::filesystem::path path = folder / ("q" + std::to_string(i));
        std::ofstream(path, std::ios::binary) << std::string((megabytes << 20) / 4, 'q');
        paths.push_back(mx::Utf8ToWide(path.string()));
    }
    for (auto _ : state) {
        CMxEngineExNS::CMxEngineEx21 engine(0, 0);
        {
            CMxFTPStorage storage(&engine);
            std::ofstream(folder / "ftp.xml") << "<ftp><host>127.0.0.1</host><port>1</port></ftp>";
            engine.PutVar(storage.EnableId(), 0, mx::Variant::Bool(true), 1);
            engine.PutVar(storage.PathId(), 0,
                          mx::Variant::Text(mx::Utf8ToWide((folder / "ftp.xml").string())), 1);
            const std::uint64_t before = mx::ProcessMemoryPeak(getpid()).value_or(0);
            storage.QueueFiles(paths);
            storage.WaitIdle();
            const std::uint64_t after = mx::ProcessMemoryPeak(getpid()).value_or(0);
            state.counters["queued_MB"] = static_cast<double>(storage.QueuedNames().size()) * megabytes / 4;
            state.counters["peak_rise_MB"] = static_cast<double>(after - before) / (1 << 20);
        }
        engine.Stop();
    }
}
BENCHMARK(FtpQueuePeak)->Arg(20)->Arg(80)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
