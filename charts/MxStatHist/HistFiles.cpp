// The files of a statistics histogram window, written only through the host: the "hist" XML of each saved
// block and PNG pictures of the window.
#include <string>
#include <vector>

#include "charts/MxStatHist/CMxStatHistBase.h"
#include "charts/MxStatHist/CWndHistFrame.h"
#include "charts/MxStatHist/CWndHistView.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"
#include "platform/draw/DrawContext.h"
#include "platform/image/Image.h"

namespace {

// Fourteen digits without separators: 5 March 2024, 07:08:09 becomes 20240305070809. A date that
// does not convert to a valid time gives an empty string, so its XML element is still written but
// holds nothing.
std::wstring FileDate(const OleDate& date) {
    const DateTime time = FromOleDate(date);
    if (!time.IsValid())
        return {};
    return mx::FormatCW(L"%04d%02d%02d%02d%02d%02d", time.year, time.month, time.day, time.hour, time.minute,
                        time.second);
}

// A bin the item does not have reads as zero, so items with different bin counts can share one
// block and still give a V line for each n.
float BinOf(const std::vector<float>& bins, std::size_t n) {
    return n < bins.size() ? bins[n] : 0.0f;
}

} // namespace

// The size passed on is that of the UTF-8 bytes, which can exceed the number of wide characters.
// No line ending is added here; callers append it.
bool CWndHistFrame::WriteText(CMxStatHist& host, const std::wstring& key, const std::wstring& line) {
    const std::string bytes = mx::WideToUtf8(line);
    return host.WriteFile(key.c_str(), bytes.data(), static_cast<unsigned>(bytes.size()), true, false);
}

// The header values are taken from the first item, which is enough for mFPS because AlignItems
// gives every item of a block the same one. An empty block returns before anything reaches the
// host.
void CWndHistFrame::WriteHistXml(CMxStatHist& host, const HistBlock& block, const std::wstring& key) {
    if (block.empty())
        return;
    const tagHIST_ITEM& first = block.front();
    bool written = true;
    // A line as it stands, or with the user's decimal separator in place of every point.
    const auto line = [&](const std::wstring& text, bool localised) {
        // WriteText stands to the left of && so that later lines are still attempted after one has
        // failed; written then stays false and leads to a single warning at the end.
        written = WriteText(host, key, (localised ? LocalizeDecimalPoint(text) : text) + L"\r\n") && written;
    };
    line(L"<?xml version=\"1.0\" encoding=\"utf-8\"?>", false);
    line(L"<hist>", false);
    line(L"<VER>7.0</VER>", true);
    line(mx::FormatCW(L"<mFPS>%f</mFPS>", static_cast<double>(first.mFPS)), true);
    line(L"<sDATE>" + FileDate(first.sDATE) + L"</sDATE>", true);
    line(L"<eDATE>" + FileDate(first.eDATE) + L"</eDATE>", true);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const tagHIST_ITEM& item = block[i];
        // The id counts from 1 but the h attribute of the V lines counts from 0, so the item with
        // id 2 is h 1 below. The line is not localised, which keeps a point inside a tag as it is.
        line(mx::FormatCW(L"<BLOCK id=\"%i\" name=\"%ls\">", static_cast<int>(i + 1), item.tag.c_str()),
             false);
        line(mx::FormatCW(L"\t<cFPS>%f</cFPS>", static_cast<double>(item.cFPS)), true);
        line(mx::FormatCW(L"\t<vMax>%f</vMax>", static_cast<double>(item.vMax)), true);
        line(mx::FormatCW(L"\t<vMin>%f</vMin>", static_cast<double>(item.vMin)), true);
        line(mx::FormatCW(L"\t<xMax>%i</xMax>", item.xMax), false);
        line(mx::FormatCW(L"\t<xMaxA>%i</xMaxA>", item.xMaxA), true);
        line(mx::FormatCW(L"\t<M>%f</M>", static_cast<double>(item.M)), true);
        line(mx::FormatCW(L"\t<S>%f</S>", static_cast<double>(item.S)), true);
        line(mx::FormatCW(L"\t<D>%f</D>", static_cast<double>(item.D)), true);
        line(L"</BLOCK>", false);
    }
    // Per bin, the lines of all items in one write.
    const auto bins = [&](const wchar_t* section, bool aligned) {
        line(std::wstring(L"<") + section + L">", false);
        // The raw bin count of the first item sets the range of n for both sections and for all
        // items.
        for (std::size_t n = 0; n < first.raw.size(); ++n) {
            std::wstring joined;
            for (std::size_t h = 0; h < block.size(); ++h) {
                const float value = BinOf(aligned ? block[h].aligned : block[h].raw, n);
                joined +=
                    LocalizeDecimalPoint(mx::FormatCW(L"\t<V h=\"%i\" n=\"%i\">%f</V>", static_cast<int>(h),
                                                      static_cast<int>(n), static_cast<double>(value))) +
                    L"\r\n";
            }
            written = WriteText(host, key, joined) && written;
        }
        line(std::wstring(L"</") + section + L">", false);
    };
    bins(L"ALIGNED", true);
    bins(L"UNALIGNED", false);
    line(L"</hist>", false);
    host.CloseFile(key.c_str());
    if (!written)
        mx::ReportEvent("MxStatHist", mx::EventType::Warning,
                        "the host did not take every line of " + mx::WideToUtf8(key) +
                            "; those lines are missing");
}

// Returns whether bytes now holds a picture. With whole set the entire view is drawn, otherwise a
// single chart; index matters only for the latter and only outside vectorMode.
bool CWndHistFrame::DrawPng(int width, int height, bool whole, unsigned index,
                            std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!view)
        return false;
    mx::Image picture;
    if (!picture.Create(width, height, 32))
        return false;
    const mx::RECT all{0, 0, width, height};
    {
        // The inner scope ends the drawing context and releases the lock before the pixel copy and
        // the encoding, which work on local pictures alone.
        std::lock_guard guard(dataLock);
        mx::DrawContext dc(picture);
        dc.FillSolidRect(all, mx::RGB(255, 255, 255));
        if (whole) {
            view->Render(dc, &all);
        } else {
            view->UpdateRangeX();
            if (vectorMode)
                view->DrawVectors(dc, &all);
            else
                view->DrawBlock(dc, all, static_cast<int>(index));
        }
    }
    // Stored as 24-bit colour.
    mx::Image colour;
    if (!colour.Create(width, height, 24))
        return false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = picture.Row(y);
        std::uint8_t* out = colour.Row(y);
        // Pixel x starts at byte 4x in the source and 3x in the target; its first three bytes keep
        // their order and the fourth is dropped.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                out[x * 3 + c] = in[x * 4 + c];
    }
    std::string error;
    if (!colour.Encode(L".png", bytes, error)) {
        mx::ReportEvent("MxStatHist", mx::EventType::Warning,
                        "a histogram picture was not encoded: " + error);
        // The return value is judged by emptiness, so nothing may remain here after a failed
        // encoding.
        bytes.clear();
    }
    return !bytes.empty();
}

// The index is tested in a scope of its own, so the lock is released before DrawPng takes it. An
// index past the last block or a failed drawing gives an empty vector.
std::vector<std::uint8_t> CWndHistFrame::BlockImagePng(unsigned index) {
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard guard(dataLock);
        if (index >= blocks.size())
            return bytes;
    }
    DrawPng(1280, 800, false, index, bytes);
    return bytes;
}

std::vector<std::uint8_t> CWndHistFrame::FrameImagePng() {
    std::vector<std::uint8_t> bytes;
    DrawPng(1600, 800, true, 0, bytes);
    return bytes;
}
