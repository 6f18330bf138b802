// Numbers in the fixed forms the readers of these files parse, whatever locale the program runs in.
#include "MxEngineEx/sessions/AiExport.h"

#include <algorithm>
#include <cstdlib>

#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/sessions/MeasureMerges.h"
#include "platform/base/Text.h"

namespace {

// pugixml's print, unlike its save, adds no declaration, so both writers put this one in front
// themselves.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Receives the chunks pugixml prints and joins them in the caller's string, which must outlive the
// writer.
struct TextWriter : pugi::xml_writer {
    std::string& text;
    explicit TextWriter(std::string& out) : text(out) {}
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::string Print(const pugi::xml_document& document) {
    std::string text;
    TextWriter writer(text);
    document.print(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    return text;
}

// pugixml copies the value, so callers may pass temporaries. It appends without looking for an
// existing name, so the order of the calls is the order in the file.
void Attribute(pugi::xml_node node, const char* name, const std::string& value) {
    node.append_attribute(name) = value.c_str();
}

} // namespace

std::string BuildAiDataText(const AiDataHeader& header, const AiWindow& window, int ver) {
    pugi::xml_document document;
    pugi::xml_node data = document.append_child("ai").append_child("ai_data");
    Attribute(data, "ai", mx::FormatC("%g", header.result));
    // A single output is already told by "ai". With more, the numbered attributes stop at the
    // model count: five results and three models give ai1 to ai3.
    if (header.resultArray.size() > 1) {
        const std::size_t numbered = std::min(header.resultArray.size(), header.models);
        for (std::size_t k = 0; k < numbered; ++k)
            Attribute(data, mx::FormatC("ai%zu", k + 1).c_str(),
                      mx::FormatC("%g", static_cast<double>(header.resultArray[k])));
    }
    Attribute(data, "qt", mx::FormatC("%g", header.quality));

    const std::vector<AiSample>& entries = window.Entries();
    // The number of values follows from "ver" and not from the row's count; entries the row never
    // filled are written as 0.
    const std::size_t values = ver < 46 ? 41 : 68;
    const AiSample* last = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The counter has already moved past the newest entry, so in a full window it points at
        // the oldest one. With 50 entries and a counter of 50, i = 0 reads slot 0 and i = 49 reads
        // slot 49. The loop thus ends on the newest entry, whose rates and memory go into the
        // header attributes below.
        const AiSample& entry = entries[(window.Counter() + i) % entries.size()];
        last = &entry;
        pugi::xml_node item = data.append_child("item");
        Attribute(item, "n", mx::FormatC("%03zu", i + 1));
        Attribute(item, "t", mx::FormatC("%0.4f", entry.time));
        Attribute(item, "tv", mx::FormatC("%0.4f", entry.videoTime));
        // The count is cut to its low 32 bits and printed signed, so 2147483648 appears as
        // -2147483648.
        Attribute(item, "nfi",
                  mx::FormatC("%d", static_cast<int>(static_cast<std::uint32_t>(entry.framesIn))));
        Attribute(item, "nfr", mx::FormatC("%d", static_cast<int>(static_cast<std::uint32_t>(entry.frames))));
        Attribute(item, "qt", mx::FormatC("%g", entry.quality));
        std::string outputs;
        for (double y : entry.outputs)
            outputs += (outputs.empty() ? "" : ",") + mx::FormatC("%0.4f", y);
        Attribute(item, "ai", outputs);
        std::string text;
        for (std::size_t k = 0; k < values; ++k)
            text += (k == 0 ? "" : ",") + mx::FormatC("%0.16f", entry.row.values[k]);
        item.text() = text.c_str();
    }
    // Though set after the items, these are attributes of the ai_data element and so are printed
    // in its opening tag, behind "qt".
    Attribute(data, "N", mx::FormatC("%d", header.n0));
    Attribute(data, "fpsIN", mx::FormatC("%g", last != nullptr ? last->rateIn : 0.0));
    Attribute(data, "fpsR", mx::FormatC("%g", last != nullptr ? last->rateOut : 0.0));
    Attribute(data, "ram", mx::FormatC("%g", last != nullptr ? last->memory : 0.0));
    // The cut is made on wide characters before conversion, so the UTF-8 text can be longer than
    // 1024 bytes.
    Attribute(data, "src", mx::WideToUtf8(header.src.substr(0, 1024)));
    Attribute(data, "profile", mx::WideToUtf8(header.profile));
    return std::string(kDeclaration) + "\r\n" + Print(document);
}

std::wstring AiLogBaseName(const std::wstring& out, const DateTime& now) {
    if (!out.empty())
        return GetFileNamePart(out);
    return L"aiLog_" + FormatTimestamp(now);
}

void AiLog::Append(double time, double videoTime, const AiFeatureRow& row, double meanOutput,
                   const AiPackSettings& settings, const std::wstring& doc, const std::wstring& db) {
    // Remembered before the document is created, because the loop at the end still has to know
    // whether this line carries the names.
    const bool first = document_ == nullptr;
    if (first) {
        document_ = std::make_unique<pugi::xml_document>();
        Attribute(document_->append_child("aiLog"), "ver", mx::FormatC("%d", settings.ver));
    }
    pugi::xml_node line = document_->document_element().append_child("line");
    Attribute(line, "t", mx::FormatC("%g", time));
    Attribute(line, "tv", mx::FormatC("%g", videoTime));
    // Logs the scaled mean and not the raw one: with KA = 2 and KB = 1, a mean of 0.25 is written
    // as 1.5.
    Attribute(line, "ai", mx::FormatC("%g", settings.KA * meanOutput + settings.KB));
    Attribute(line, "doc", mx::WideToUtf8(doc));
    Attribute(line, "db", mx::WideToUtf8(db));
    for (std::size_t i = 0; i < row.count; ++i) {
        pugi::xml_node value = line.append_child("v");
        value.text() = mx::FormatC("%.16f", row.values[i]).c_str();
        // Later lines carry no "tag", so the position is what ties their values to the names on
        // the first line.
        Attribute(value, "pos", mx::FormatC("%zu", i));
        if (first)
            Attribute(value, "tag", row.names[i]);
    }
}

bool AiLog::WentBack(double videoTime) const {
    if (document_ == nullptr)
        return false;
    // The time is read back from the attribute Append wrote, so no separate field has to be kept
    // in step. An equal time does not count as going back.
    const pugi::xml_node last = document_->document_element().last_child();
    return last && mx::ParseDoubleC(std::string_view(last.attribute("tv").as_string())) > videoTime;
}

bool AiLog::Save(const std::wstring& folder, const std::wstring& base) {
    if (document_ == nullptr)
        return false;
    // Taking the document out first makes Empty() true whatever the writes do, and the next Append
    // starts a new document with "ver" and names. The folder is joined as it is, so it must end in
    // a separator.
    const std::unique_ptr<pugi::xml_document> document = std::move(document_);
    const bool table = WriteAiLogTable(document->document_element(), folder + base + L".txt");
    // Both results are stored before they are combined, so a failed table does not keep the XML
    // from being written.
    const bool xml = ReplaceFileBytes(folder + base + L".xml",
                                      "\xEF\xBB\xBF" + std::string(kDeclaration) + "\n" + Print(*document));
    return table && xml;
}
