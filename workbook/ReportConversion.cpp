/*
 * Runs a workbook through loading, calculation and output, and repeats that when the outcome asks
 * for it. Run does one pass on a fresh workbook and reports a retry count; ProcessFile adds the
 * output file and buffer and repeats a failed opening, and ProcessWithRetry repeats ProcessFile
 * when the count is not zero. MakeXml feeds a split command line into that chain. The wait budget
 * and the note that the report was shown belong to the object, so they carry over from one run to
 * the next.
 */
#include "workbook/ReportConversion.h"

#include <cstring>

#include "platform/base/Clock.h"
#include "workbook/CXStfMacros.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CommandLine.h"
#include "workbook/MiHtmlReport.h"
#include "workbook/WorkbookBuild.h"
#include "workbook/WorkbookText.h"

namespace {

constexpr std::uint32_t kShowDelayMs = 500;
constexpr int kShowAttempts = xl::kFullBuild ? 10 : 1;

struct Options {
    bool report = false; // "MIS_MI" with an input
    bool macros = false; // "STF"
    bool open = false;
};

// The mode ignores case, but "open" must match exactly and be the second item. "MIS_MI" without an
// input sets no flag, so the run writes just the plain result.
Options ReadOptions(const std::wstring& options, bool hasInput) {
    const std::vector<std::wstring> items = xl::SplitString(options, L",");
    const std::wstring mode = items.empty() ? std::wstring() : items.front();
    Options read;
    read.report = hasInput && xl::EqualsIgnoringAsciiCase(mode, L"MIS_MI");
    read.macros = xl::EqualsIgnoringAsciiCase(mode, L"STF");
    read.open = read.report && items.size() >= 2 && items[1] == L"open";
    return read;
}

// The data file beside the input that holds the measurement: the input without its last five characters
// ("A.xml" of "_MI.xml", so that "S_MI.xml" gives "S_M.xml"), followed by ".xml".
std::wstring CompanionPath(const std::wstring& input) {
    return (input.size() >= 5 ? input.substr(0, input.size() - 5) : input) + L".xml";
}

} // namespace

ReportConversion::ReportConversion(xl::ShowFileHook showFile) : showFile_(std::move(showFile)) {}

std::string ReportConversion::Run(const std::optional<std::wstring>& inputXmlPath,
                                  const std::wstring& workbookPath, const std::wstring& options,
                                  std::uint64_t& retryCount) {
    ++runs_;
    const std::optional<std::wstring> input =
        inputXmlPath && !inputXmlPath->empty() ? inputXmlPath : std::optional<std::wstring>();
    const Options mode = ReadOptions(options, input.has_value());
    if (input) {
        // The answer of the waits is not used: when the time is up the run goes on, and for the
        // workbook Open decides.
        xl::WaitFileUnlocked(*input, budget_);
    }
    CXWorkbook workbook;
    if (mode.report) {
        workbook.sheetAliases[L"IEQ"] = L"IEQMX";
        workbook.sheetAliases[L"YN"] = L"YNMX";
    }
    xl::WaitFileUnlocked(workbookPath, budget_);
    if (!workbook.Open(workbookPath)) {
        // An empty result with a count of 1 is the sign by which ProcessFile knows that the
        // workbook did not open.
        retryCount = 1;
        return {};
    }
    std::optional<std::wstring> companion;
    if (mode.report) {
        // The report flag is set only when there is an input, so reading *input is valid here and
        // below.
        companion = CompanionPath(*input);
        xl::WaitFileUnlocked(*companion, budget_);
    }
    if (input) {
        workbook.LoadDataXml(*input);
    }
    // Set between the two loads, so it is in place for the companion's data but not yet for the
    // input's. It is set in every mode and stays for the calculations.
    workbook.sheetPrefix = L"MX_";
    if (companion) {
        workbook.LoadDataXml(*companion);
    }
    // Calculated before the macros, so that they find results of the loaded data, and again after
    // them, so that the output reflects what they changed.
    workbook.Calculate(false);
    if (mode.macros) {
        CXStfMacros macros(workbook);
        macros.valuesReset = 1;
        macros.RunStfMacros();
    }
    workbook.Calculate(false);

    if (!mode.report) {
        std::string result = workbook.WriteResultXml();
        // Read after the result is written, so errors counted during the writing are included.
        retryCount = workbook.errorCount;
        return result;
    }
    // The result is taken after the report, whose sorting and recalculation it shows.
    std::wstring page;
    retryCount = BuildMiHtmlReport(page, workbook, workbookPath);
    const std::wstring htmlPath = xl::WithoutExtension(*input) + L".html";
    std::string result = workbook.WriteResultXml();
    xl::WriteTextFile(htmlPath, xl::ToUtf8(page));
    xl::WaitFileUnlocked(htmlPath, budget_);
    // A second run of the same call writes the page again, which is then open already.
    if (mode.open && !reportShown_) {
        xl::WaitFileUnlocked(htmlPath, budget_);
        ShowReport(htmlPath);
        // Set even when no attempt succeeded, so a later run of this object does not try again.
        reportShown_ = true;
    }
    return result;
}

// Waits half a second before each attempt, and in a full build another half after a failed one:
// ten failures take about ten seconds plus the time of the hook. Otherwise there is a single
// attempt.
void ReportConversion::ShowReport(const std::wstring& htmlPath) {
    for (int attempt = 0; attempt < kShowAttempts; ++attempt) {
        mx::Sleep(kShowDelayMs);
        if (showFile_(htmlPath)) {
            return;
        }
        if (xl::kFullBuild) {
            mx::Sleep(kShowDelayMs);
        }
    }
}

std::int64_t ReportConversion::ProcessFile(const std::optional<std::wstring>& inputXmlPath,
                                           const std::wstring& workbookPath,
                                           const std::wstring& outputXmlPath, const std::wstring& options,
                                           char* buffer, std::int64_t bufferSize, std::uint64_t& retryCount) {
    // Cleared first, so a result that does not fit leaves zeros and not old content.
    if (buffer != nullptr && bufferSize > 0) {
        std::memset(buffer, 0, static_cast<std::size_t>(bufferSize));
    }
    std::string text = Run(inputXmlPath, workbookPath, options, retryCount);
    // Both conditions are needed: a count of 1 with a text is one failed lookup in a workbook that
    // did open.
    if (text.empty() && retryCount == 1) {
        text = Run(inputXmlPath, workbookPath, options, retryCount);
    }
    if (!outputXmlPath.empty()) {
        xl::WriteCrLfFile(outputXmlPath, text);
    }
    const auto length = static_cast<std::int64_t>(text.size());
    // Strictly less, to leave room for the zero: 10 bytes need a buffer of 11. The length is
    // returned even when the text did not fit.
    if (buffer != nullptr && bufferSize > 0 && length < bufferSize) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
    }
    return length;
}

std::int64_t ReportConversion::ProcessWithRetry(const std::optional<std::wstring>& inputXmlPath,
                                                const std::wstring& workbookPath,
                                                const std::wstring& outputXmlPath,
                                                const std::wstring& options, char* buffer,
                                                std::int64_t bufferSize) {
    std::uint64_t retryCount = 0;
    const std::int64_t length =
        ProcessFile(inputXmlPath, workbookPath, outputXmlPath, options, buffer, bufferSize, retryCount);
    if (retryCount == 0) {
        return length;
    }
    // Writes the output file and the buffer anew, so the caller gets the second outcome even if
    // its retry count is still not zero.
    return ProcessFile(inputXmlPath, workbookPath, outputXmlPath, options, buffer, bufferSize, retryCount);
}

int MakeXml(const char* commandLine, ReportConversion& conversion) {
    if (commandLine == nullptr) {
        return -2;
    }
    const std::vector<std::wstring> arguments = xl::SplitWindowsCommandLine(xl::FromUtf8(commandLine));
    if (arguments.size() < 3) {
        return -1;
    }
    std::wstring options;
    if (arguments.size() >= 4) {
        options = arguments[3];
        const std::size_t first = options.find_first_not_of(L"'\"");
        const std::size_t last = options.find_last_not_of(L"'\"");
        // Strips quotes of both kinds from the ends: "'STF'" has first 1 and last 3, which gives
        // "STF". Options made only of quotes become empty.
        options = first == std::wstring::npos ? std::wstring() : options.substr(first, last - first + 1);
    }
    const std::int64_t length =
        conversion.ProcessWithRetry(arguments[0], arguments[1], arguments[2], options, nullptr, 0);
    // No buffer was passed, so the text went to the output file alone, and an empty result is
    // taken as a workbook that did not open.
    return length == 0 ? -3 : 0;
}
