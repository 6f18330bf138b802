// The exported functions: each turns its arguments into a report conversion and lets nothing escape.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>

#include "workbook/CommandLine.h"
#include "workbook/MxWorkbookExports.h"
#include "workbook/ReportConversion.h"
#include "workbook/WorkbookBuild.h"
#include "workbook/XmlToWorkbook.h"

namespace {

// Writes to standard error; for the exports that return nothing, this is the only sign of a
// failure.
void Report(const char* function, const char* reason) {
    std::fprintf(stderr, "%s: %s\n", function, reason);
}

std::wstring TextOrEmpty(const wchar_t* text) {
    // A std::wstring must not be built from a null pointer. Here null and empty text become the
    // same, while OptionalText keeps them apart.
    return text != nullptr ? std::wstring(text) : std::wstring();
}

std::optional<std::wstring> OptionalText(const wchar_t* text) {
    return text != nullptr ? std::optional<std::wstring>(text) : std::nullopt;
}

// Runs the body; an exception (memory running out) is reported and the fallback returned.
template <typename Result, typename Body> Result Guarded(const char* function, Result fallback, Body body) {
    // The callers are C functions, and an exception must not leave them. Result is deduced from
    // the fallback alone, so the type of the fallback fixes what the body's value is converted to.
    try {
        return body();
    } catch (const std::exception& error) {
        Report(function, error.what());
    } catch (...) {
        Report(function, "unexpected failure");
    }
    return fallback;
}

} // namespace

extern "C" {

void processXLS2XML_fn(void*, void*, const char* commandLine, int) {
    // The 0 only gives the body a result type; the export returns nothing, and the value is
    // dropped.
    Guarded("processXLS2XML_fn", 0, [&] {
        // A null command line is read as an empty one.
        const auto call = xl::ReadExportCall(commandLine != nullptr ? commandLine : "", "processXLS2XML_fn ");
        if (!call) {
            Report("processXLS2XML_fn", "the command line does not hold exactly four items");
            return 0;
        }
        ReportConversion conversion;
        // No buffer is passed, so the caller gets no result text back; a return of 0 is reported
        // below.
        if (conversion.ProcessWithRetry(call->first, call->second, call->third, call->options, nullptr, 0) ==
            0) {
            Report("processXLS2XML_fn", "the workbook could not be opened");
        }
        return 0;
    });
}

#if MX_WORKBOOK_FULL
void processXML2XLS_fn(void*, void*, const char* commandLine, int) {
    Guarded("processXML2XLS_fn", 0, [&] {
        const auto call = xl::ReadExportCall(commandLine != nullptr ? commandLine : "", "processXML2XLS_fn ");
        if (!call) {
            Report("processXML2XLS_fn", "the command line does not hold exactly four items");
            return 0;
        }
        std::map<std::wstring, std::wstring> aliases;
        // The mode decides the aliases: XML2XLS_MI maps IEQ to IEQMX and YN to YNMX, XML2XLS_M
        // leaves the map empty, and other texts end the call before anything is converted.
        if (call->options == L"XML2XLS_MI") {
            aliases = {{L"IEQ", L"IEQMX"}, {L"YN", L"YNMX"}};
        } else if (call->options != L"XML2XLS_M") {
            Report("processXML2XLS_fn", "the mode is neither XML2XLS_M nor XML2XLS_MI");
            return 0;
        }
        xl::WaitBudget budget;
        std::string failure;
        // On failure the conversion leaves its reason in the string, which is then reported.
        if (!ProcessXml2Xls(call->first, call->second, aliases, budget, failure)) {
            Report("processXML2XLS_fn", failure.c_str());
        }
        return 0;
    });
}
#endif

int32_t makeXML(void*, void*, const char* commandLine, int) {
    // An exception gives -3; otherwise the result of MakeXml is passed on unchanged.
    return Guarded("makeXML", -3, [&] {
        ReportConversion conversion;
        return MakeXml(commandLine, conversion);
    });
}

int64_t processXLS2XML(const wchar_t* inputXmlPath, const wchar_t* workbookPath, const wchar_t* outputXmlPath,
                       const wchar_t* options, char* buffer, int64_t bufferSize) {
    // The fallback is written as int64_t because a plain 0 would make the result an int and cut
    // large values short.
    return Guarded("processXLS2XML", int64_t(0), [&] {
        ReportConversion conversion;
        return conversion.ProcessWithRetry(OptionalText(inputXmlPath), TextOrEmpty(workbookPath),
                                           TextOrEmpty(outputXmlPath), TextOrEmpty(options), buffer,
                                           bufferSize);
    });
}

// Returns a zero-terminated copy allocated with malloc. The caller owns it and has to release it
// with the matching free; null means that an exception was caught or no memory was left for the
// copy.
char* processXLS2XMLstr(const wchar_t* inputXmlPath, const wchar_t* workbookPath, const wchar_t* options,
                        uint64_t* retryCount) {
    if (retryCount != nullptr) {
        *retryCount = 1; // until a run says otherwise
    }
    return Guarded("processXLS2XMLstr", static_cast<char*>(nullptr), [&] {
        // Counted in a local variable, so the caller's count changes only after Run has returned;
        // if it throws, the 1 set above remains.
        std::uint64_t retries = 0;
        ReportConversion conversion;
        const std::string result = conversion.Run(OptionalText(inputXmlPath), TextOrEmpty(workbookPath),
                                                  TextOrEmpty(options), retries);
        if (retryCount != nullptr) {
            *retryCount = retries;
        }
        // The extra byte holds the terminating zero: a result of three characters takes four
        // bytes.
        char* copy = static_cast<char*>(std::malloc(result.size() + 1));
        if (copy != nullptr) {
            std::memcpy(copy, result.c_str(), result.size() + 1);
        }
        return copy;
    });
}

} // extern "C"
