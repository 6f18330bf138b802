// A ZIP archive built in memory: entries are added one after the other and the finished archive's bytes
// handed out, with no file in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MemoryZip {
public:
    // Room for capacity bytes is taken at once, so an archive that stays within it is never moved.
    explicit MemoryZip(std::size_t capacity);
    ~MemoryZip();
    MemoryZip(const MemoryZip&) = delete;
    MemoryZip& operator=(const MemoryZip&) = delete;

    // Stores the bytes (already compressed pictures gain nothing from deflating) under name, dated now.
    bool Add(const std::string& name, const std::vector<std::uint8_t>& bytes);
    // The finished archive; false (and nothing) when an entry or the archive's end could not be written.
    bool Finish(std::vector<std::uint8_t>& archive);

    struct Stream {
        std::vector<std::uint8_t> bytes;
        std::size_t position = 0;
    };

private:
    Stream stream_;
    void* zip_ = nullptr;
    bool failed_ = false;
};
