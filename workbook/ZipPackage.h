// The zip archive of a workbook package: every item read into memory, within limits that refuse a package
// whose parts would not fit (a zip bomb), and the archive written anew beside the old one and then moved into
// its place, so that a failed save leaves the old package as it was.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace xl {

struct PackagePart {
    std::string name; // as stored in the archive
    std::string bytes;
};
// Parts by their name in lower case ("xl/workbook.xml").
using PackageParts = std::map<std::string, PackagePart>;

enum class PackageRead {
    Read,
    NotAnArchive,
    TooLarge, // a part, all parts together or their expansion beyond the limits: nothing is inflated
};

// Every item with content; items that fail to unzip are left out, items of size 0 too.
PackageRead ReadPackage(std::wstring_view path, PackageParts& parts);
// Each part deflated (stored when its name ends in an already compressed extension), in map order, under its
// stored name, dated now. The archive replaces the file a link points to, with the owner and mode that file
// had. True when the new archive is in place and on the disk.
bool WritePackage(std::wstring_view path, const PackageParts& parts);

} // namespace xl
