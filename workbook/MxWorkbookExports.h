/* The exports of the workbook engine, libMxXLSM.so (all five) and libMxSTF.so (all but processXML2XLS_fn), as
 * callers find them by name. Paths are wide texts; the command lines of the "_fn" exports and makeXML are
 * UTF-8. No export throws or keeps anything between calls. */
#pragma once

#include <stdint.h>
#include <wchar.h>

#define MX_WORKBOOK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The command line: optional text up to the marker "processXLS2XML_fn ", then the base64 tokens (RFC 4648,
 * padded) of the UTF-8 (or CESU-8) input XML, workbook and output XML paths and the options ("MIS_MI",
 * "MIS_MI,open", "STF" or any other mode), separated by single blanks. window, instance and show are not
 * used. A command line of other than four items does nothing and says why on stderr. */
MX_WORKBOOK_API void processXLS2XML_fn(void* window, void* instance, const char* commandLine, int show);
typedef void (*processXLS2XML_fn_t)(void* window, void* instance, const char* commandLine, int show);

/* MxXLSM only: the same command line with the marker "processXML2XLS_fn ", a data XML path, a workbook path,
 * a third path that is not used and the mode "XML2XLS_M" or "XML2XLS_MI": fills the workbook from the data
 * and saves it over itself. Failures are told on stderr; a failed save leaves the workbook as it was. */
MX_WORKBOOK_API void processXML2XLS_fn(void* window, void* instance, const char* commandLine, int show);
typedef void (*processXML2XLS_fn_t)(void* window, void* instance, const char* commandLine, int show);

/* The arguments split by the Windows command-line rules: input XML, workbook and output XML paths as plain
 * text, then optionally the options. 0 when done, -1 with fewer than three arguments, -2 without a command
 * line, -3 when the workbook could not be opened. */
MX_WORKBOOK_API int32_t makeXML(void* window, void* instance, const char* commandLine, int show);
typedef int32_t (*makeXML_t)(void* window, void* instance, const char* commandLine, int show);

/* The length in bytes of the result XML, 0 when the workbook could not be opened. The result is written to
 * outputXmlPath (when not null or empty) with CR LF line ends, and into buffer (when not null) with a
 * terminating zero only when it fits; otherwise the buffer is all zeros. */
MX_WORKBOOK_API int64_t processXLS2XML(const wchar_t* inputXmlPath, const wchar_t* workbookPath,
                                       const wchar_t* outputXmlPath, const wchar_t* options, char* buffer,
                                       int64_t bufferSize);
typedef int64_t (*processXLS2XML_t)(const wchar_t* inputXmlPath, const wchar_t* workbookPath,
                                    const wchar_t* outputXmlPath, const wchar_t* options, char* buffer,
                                    int64_t bufferSize);

/* One run of the pipeline. The result XML (UTF-8, line feeds, terminated by a zero) is allocated with malloc:
 * the caller releases it with free(). It is "" when the workbook could not be opened (the retry count is then
 * 1) and null only when no memory was left. *retryCount (when not null) receives the number of failed
 * lookups, or of report values that read "#N/A" in mode "MIS_MI"; 0 means the result is final. */
MX_WORKBOOK_API char* processXLS2XMLstr(const wchar_t* inputXmlPath, const wchar_t* workbookPath,
                                        const wchar_t* options, uint64_t* retryCount);
typedef char* (*processXLS2XMLstr_t)(const wchar_t* inputXmlPath, const wchar_t* workbookPath,
                                     const wchar_t* options, uint64_t* retryCount);

#ifdef __cplusplus
}
#endif
