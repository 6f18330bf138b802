// The side-car file: UTF-8 XML with a byte-order mark, one tab of indentation per level. Every reader of the
// system finds it by the same name, the video's name without its extension followed by ".xml", so that a
// recording and its side-car share their name whatever the video's kind.
#include "mxamcap/FrameInfo.h"

#include <pugixml.hpp>

#include <fstream>
#include <sstream>

#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Converts between a map of frame records and its XML side-car, derives the side-car's path from
// the video's and finds the record closest to a given time. The writer and the reader use the same
// element and attribute names, so a change to one needs the same change in the other. Thermal
// images are stored as bare file names, which the reader joins to a folder given by its caller.
// Sample time is the key on both sides.
std::size_t LastSeparator(const std::wstring& path) {
    return path.find_last_of(L"\\/");
}

std::wstring FileNameOf(const std::wstring& path) {
    const std::size_t slash = LastSeparator(path);
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A dot counts only behind the last separator: "C:\v1.2\take" is returned whole, while
// "C:\v1.2\take1.wmv" loses ".wmv".
std::wstring WithoutExtension(const std::wstring& path) {
    const std::size_t dot = path.rfind(L'.');
    const std::size_t slash = LastSeparator(path);
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

// pugixml answers a node that does not exist with an empty string, so callers need not test
// whether the child is there.
std::string Text(const pugi::xml_node& node) {
    return node.text().as_string();
}

int Int(const pugi::xml_attribute& attribute) {
    return static_cast<int>(mx::ParseLongC(mx::Utf8ToWide(attribute.as_string())));
}

} // namespace

std::wstring SideCarName(const std::wstring& videoFile) {
    return WithoutExtension(videoFile) + L".xml";
}

std::wstring ThermalFolderOf(const std::wstring& videoFile) {
    return WithoutExtension(videoFile);
}

bool WriteFrameInfoFile(const std::wstring& sideCar, const std::wstring& src, const FrameInfoMap& records) {
    // Returns before the file is opened, so an existing side-car stays as it was.
    if (records.empty())
        return false;
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = document.append_child("file_info");
    root.append_attribute("src") = mx::WideToUtf8(src).c_str();
    pugi::xml_node frames = root.append_child("frame_info");
    for (const auto& [time, record] : records) {
        pugi::xml_node item = frames.append_child("item");
        item.append_attribute("nFrame") = mx::FormatC("%d", static_cast<int>(record.nFrame + 1)).c_str();
        item.append_attribute("w") = mx::FormatC("%d", record.w).c_str();
        item.append_attribute("h") = mx::FormatC("%d", record.h).c_str();
        item.append_attribute("bpp") = mx::FormatC("%d", record.bpp).c_str();
        // Sixteen decimals keep the time precise, since it becomes the map key again on reading;
        // "%g" would keep only six significant digits.
        item.append_child("tFrame").text() = mx::FormatC("%.16f", record.tFrame).c_str();
        item.append_child("tSys").text() =
            mx::FormatC("%llu", static_cast<unsigned long long>(record.tSys)).c_str();
        // tL and tS are attributes of this element, so without a thermal image they are not stored
        // and read back as 0.
        if (!record.thermal.empty()) {
            pugi::xml_node thermal = item.append_child("thermal");
            thermal.append_attribute("tL") = mx::FormatC("%g", record.tL).c_str();
            thermal.append_attribute("tS") = mx::FormatC("%g", record.tS).c_str();
            thermal.text() = mx::WideToUtf8(FileNameOf(record.thermal)).c_str();
        }
    }
    // The whole text is built in memory first, so that the old file is truncated only once the new
    // content is ready.
    std::ostringstream text;
    document.save(text, "\t", pugi::format_indent | pugi::format_write_bom, pugi::encoding_utf8);
    std::ofstream file(mx::ToFsPath(sideCar), std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    const std::string bytes = text.str();
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out write errors, such as a full disk, that buffering would
    // otherwise hide.
    return static_cast<bool>(file.flush());
}

std::shared_ptr<FrameInfoMap> ReadFrameInfoFile(const std::wstring& sideCar,
                                                const std::wstring& thermalFolder) {
    pugi::xml_document document;
    if (!document.load_file(mx::ToFsPath(sideCar).c_str()))
        return nullptr;
    // By default pugixml drops the declaration and comments while parsing, so the first child is
    // the root element.
    const pugi::xml_node root = document.first_child();
    if (std::string_view(root.name()) != "file_info")
        return nullptr;
    auto records = std::make_shared<FrameInfoMap>();
    // A root without "frame_info" gives no items, and the result is then an empty map, not null.
    for (const pugi::xml_node& item : root.child("frame_info").children("item")) {
        tagFRAME_INFO record;
        record.w = Int(item.attribute("w"));
        record.h = Int(item.attribute("h"));
        record.bpp = Int(item.attribute("bpp"));
        record.nFrame = Int(item.attribute("nFrame"));
        std::string frameTime = Text(item.child("tFrame"));
        // A decimal comma is accepted as well: "1,25" is read as 1.25.
        if (const std::size_t comma = frameTime.find(','); comma != std::string::npos)
            frameTime[comma] = '.';
        record.tFrame = mx::ParseDoubleC(frameTime);
        record.tSys = static_cast<std::uint64_t>(mx::ParseLongC(mx::Utf8ToWide(Text(item.child("tSys")))));
        const pugi::xml_node thermal = item.child("thermal");
        const std::wstring thermalName = mx::Utf8ToWide(Text(thermal));
        if (!thermalName.empty()) {
            record.thermal = thermalFolder + L"/" + thermalName;
            record.tL = mx::ParseDoubleC(std::string(thermal.attribute("tL").as_string()));
            record.tS = mx::ParseDoubleC(std::string(thermal.attribute("tS").as_string()));
        }
        records->emplace(record.tFrame, record);
    }
    return records;
}

tagFRAME_INFO FrameInfoNearest(const FrameInfoMap& records, double time) {
    if (records.empty())
        return {};
    // Finds the first record at or after time. With records at 1.0 and 1.5, time 1.1 compares 0.4
    // with 0.1 and takes 1.0; at 1.25 the distances are equal and the strict comparison keeps 1.5.
    // For 9.0 the step back lands on 1.5, whose difference is negative, so it stays chosen.
    auto chosen = records.lower_bound(time);
    if (chosen == records.end())
        --chosen;
    if (chosen != records.begin()) {
        const auto earlier = std::prev(chosen);
        if (chosen->first - time > time - earlier->first)
            chosen = earlier;
    }
    return chosen->second;
}

std::uint64_t LocalTimeMs1970() {
    constexpr std::int64_t kFileTime1970 = 116444736000000000LL; // 100 ns units from 1601 to 1970
    // 10000 units of 100 ns make a millisecond: one second past the start of 1970 is 10000000
    // units and gives 1000.
    return static_cast<std::uint64_t>((mx::GetLocalFileTime() - kFileTime1970) / 10000);
}
