// One call of the report pipeline: a data XML file and a report workbook in, the workbook recalculated, the
// result XML out (and, in mode "MIS_MI", the HTML report beside the data), with the retry rule of the
// exports. Every run makes its own workbook and keeps nothing; all waits of one call share one time budget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "workbook/FileAccess.h"
#include "workbook/ShowFile.h"

class ReportConversion {
public:
    explicit ReportConversion(xl::ShowFileHook showFile = xl::ShowFileOnDesktop);

    // The pipeline once: the result XML, empty when the workbook did not open (retryCount 1). An empty input
    // path counts as none.
    std::string Run(const std::optional<std::wstring>& inputXmlPath, const std::wstring& workbookPath,
                    const std::wstring& options, std::uint64_t& retryCount);
    // The pipeline, once more when the first run's workbook did not open; the result written to the output
    // file (line feeds as CR LF) and into the buffer when it fits with its terminating zero. The length.
    std::int64_t ProcessFile(const std::optional<std::wstring>& inputXmlPath,
                             const std::wstring& workbookPath, const std::wstring& outputXmlPath,
                             const std::wstring& options, char* buffer, std::int64_t bufferSize,
                             std::uint64_t& retryCount);
    // ProcessFile, and once more when it leaves a retry count: at most four runs of the pipeline.
    std::int64_t ProcessWithRetry(const std::optional<std::wstring>& inputXmlPath,
                                  const std::wstring& workbookPath, const std::wstring& outputXmlPath,
                                  const std::wstring& options, char* buffer, std::int64_t bufferSize);

    int Runs() const { return runs_; }

private:
    void ShowReport(const std::wstring& htmlPath);

    xl::ShowFileHook showFile_;
    xl::WaitBudget budget_;
    int runs_ = 0;
    bool reportShown_ = false;
};

// makeXML: the command line split by the Windows rules into the input XML, workbook and output XML paths
// and the options. 0 when the result was written, -1 with fewer than three arguments, -2 when there is no
// command line, -3 when the workbook could not be opened.
int MakeXml(const char* commandLine, ReportConversion& conversion);
