// The in-memory ZIP archive over minizip's file functions.
#include "MxEngineEx/sessions/MemoryZip.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cstring>

#include "platform/base/TextHelpers.h"

namespace {

using Stream = MemoryZip::Stream;

// The opaque pointer is the archive's own Stream, so it serves as the open handle too; minizip
// passes it back as the stream argument of the other callbacks. File name and mode play no part.
voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int) {
    return opaque;
}

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* memory = static_cast<Stream*>(stream);
    // A seek may have put the position past the end. Taking the smaller value keeps the unsigned
    // subtraction from wrapping: with 10 bytes and position 12 this gives 10 - 10 = 0.
    const std::size_t available = memory->bytes.size() - std::min(memory->position, memory->bytes.size());
    const std::size_t count = std::min<std::size_t>(size, available);
    std::memcpy(buffer, memory->bytes.data() + memory->position, count);
    memory->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK WriteStream(voidpf, voidpf stream, const void* buffer, uLong size) {
    auto* memory = static_cast<Stream*>(stream);
    const std::size_t end = memory->position + size;
    // Grows only when the write passes the end. minizip seeks back to fill in an entry's header
    // once its sizes are known, and such a write must overwrite in place without cutting off what
    // follows.
    if (end > memory->bytes.size())
        memory->bytes.resize(end);
    std::memcpy(memory->bytes.data() + memory->position, buffer, size);
    memory->position = end;
    return size;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) {
    return static_cast<Stream*>(stream)->position;
}

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* memory = static_cast<Stream*>(stream);
    std::size_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = memory->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = memory->bytes.size();
    // The position is not limited to the bytes present; a later write beyond the end fills the gap
    // with zeros through the resize.
    memory->position = base + static_cast<std::size_t>(offset);
    return 0;
}

// Closing must leave the bytes alone, because Finish moves them out only after zipClose has come
// through here.
int ZCALLBACK CloseStream(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK StreamError(voidpf, voidpf) {
    return 0;
}

} // namespace

MemoryZip::MemoryZip(std::size_t capacity) {
    // Reserving sets the capacity but not the size: the size stays the archive's true length,
    // which SeekStream and Finish rely on.
    stream_.bytes.reserve(capacity);
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenStream;
    functions.zread_file = ReadStream;
    functions.zwrite_file = WriteStream;
    functions.ztell64_file = TellStream;
    functions.zseek64_file = SeekStream;
    functions.zclose_file = CloseStream;
    functions.zerror_file = StreamError;
    // minizip keeps this address for as long as the archive is open, so the object must stay where
    // it is; the deleted copy operations see to that.
    functions.opaque = &stream_;
    zip_ = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    failed_ = zip_ == nullptr;
}

MemoryZip::~MemoryZip() {
    // Only an archive that Finish never closed is closed here. stream_ still exists at this point,
    // as members are destroyed after this body, so the closing writes have a target.
    if (zip_ != nullptr)
        zipClose(static_cast<zipFile>(zip_), nullptr);
}

bool MemoryZip::Add(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // A failure is final: after one failed entry each later Add is refused and Finish hands out
    // nothing.
    if (failed_)
        return false;
    const DateTime now = LocalNow();
    zip_fileinfo info{};
    info.tmz_date.tm_year = static_cast<uInt>(now.year);
    // minizip counts months from 0, so October is passed as 9; the year goes in with all its
    // digits.
    info.tmz_date.tm_mon = static_cast<uInt>(now.month - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(now.day);
    info.tmz_date.tm_hour = static_cast<uInt>(now.hour);
    info.tmz_date.tm_min = static_cast<uInt>(now.minute);
    info.tmz_date.tm_sec = static_cast<uInt>(now.second);
    zipFile zip = static_cast<zipFile>(zip_);
    // The three steps must run in this order, and the && chain stops at the first that fails.
    // Method 0 stores the bytes without deflating them.
    const bool whole =
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                              bytes.size() >= 0xFFFFFFFFu ? 1 : 0) == ZIP_OK &&
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
        zipCloseFileInZip(zip) == ZIP_OK;
    failed_ = !whole;
    return whole;
}

bool MemoryZip::Finish(std::vector<std::uint8_t>& archive) {
    if (zip_ == nullptr)
        return false;
    // Closing writes the central directory through WriteStream, so the bytes form a complete
    // archive only after this call. It runs even after a failed entry, to release minizip's
    // handle.
    const bool closed = zipClose(static_cast<zipFile>(zip_), nullptr) == ZIP_OK;
    // Cleared before any return, so the destructor does not close a second time and a repeated
    // Finish returns false.
    zip_ = nullptr;
    if (!closed || failed_)
        return false;
    archive = std::move(stream_.bytes);
    return true;
}
