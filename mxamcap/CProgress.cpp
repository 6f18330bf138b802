// The capture file's copy and its progress.
#include "mxamcap/CProgress.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "mxamcap/CAMCapWndBase.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// Copies a file in pieces of up to 1 MiB, so a large capture needs little memory; the piece size
// also sets how often progress is shown and Escape is looked at. CopyCaptureFile drives the loop
// and calls CProgress::Progress after each piece. Once the output file is open, failures and the
// abort close and remove it before returning.
constexpr std::size_t kPiece = 1 << 20;

} // namespace

HRESULT CProgress::Progress(int percent) {
    window_.SetStatusText(mx::FormatCW(L"Save File Progress: %d%%", percent));
    return S_OK;
}

HRESULT CopyCaptureFile(const std::wstring& from, const std::wstring& to, bool allowEscapeAbort,
                        CProgress& progress) {
    const std::filesystem::path source = mx::ToFsPath(from);
    const std::filesystem::path target = mx::ToFsPath(to);
    std::error_code error;
    const std::uintmax_t total = std::filesystem::file_size(source, error);
    std::ifstream in(source, std::ios::binary);
    if (error || !in)
        return E_FAIL;
    // A copy that a killed process left under this name is overwritten by the next one.
    std::filesystem::path partial = target;
    // The suffix is appended to the whole name, "a.avi" giving "a.avi.partial", so the final
    // rename stays within one directory.
    partial += ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out)
        return E_FAIL;
    auto abandon = [&](HRESULT result) {
        out.close();
        std::filesystem::remove(partial, error);
        return result;
    };
    std::vector<char> piece(kPiece);
    std::uintmax_t copied = 0;
    while (copied < total) {
        in.read(piece.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(kPiece, total - copied)));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            return abandon(E_FAIL);
        out.write(piece.data(), got);
        if (!out)
            return abandon(E_FAIL);
        copied += static_cast<std::uintmax_t>(got);
        // total is above zero here, because an empty source skips the loop and reports nothing. A
        // 3 MiB file reports 33, 66 and 100.
        progress.Progress(static_cast<int>(copied * 100 / total));
        if (allowEscapeAbort && mx::IsKeyDown(mx::VK_ESCAPE))
            return abandon(S_FALSE);
    }
    // Closing flushes what the stream still buffers, so a full disk may show up only here.
    out.close();
    if (!out)
        return abandon(E_FAIL);
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return E_FAIL;
    }
    return S_OK;
}
