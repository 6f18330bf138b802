// libFuzzer target: any bytes as a workbook package, opened, calculated and written out as result XML.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "workbook/CXWorkbook.h"
#include "workbook/WorkbookText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/workbook-package-fuzz-" + std::to_string(::getpid()) + ".xlsx";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CXWorkbook workbook;
    if (workbook.Open(xl::FromUtf8(path))) {
        workbook.Calculate(false);
        workbook.WriteResultXml();
    }
    return 0;
}
