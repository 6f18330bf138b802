// The engine's buffers: aligned growable arrays, images, a float ring and time-stamped rings.
//
// mmx_array<T>: aligned growable array of plain records (copied bytewise; no element constructor runs).
//   data(), size(), begin(), end(), operator[](i)   the elements; data() is null exactly when size() is 0.
//   SetSize(count, clear = false, padding = 0)      see the sizing rules below.
//   Max()                                           (int only) the largest element, 0 when empty.
//   StorageBytes(), ReservedBytes()                 bytes in use / reserved by the storage.
// mmx_array2<T>: image over mmx_array<T>; rows follow one another, element (x, y) at y * width + x.
//   width(), height(), operator()(x, y), SetSize(width, height, clear = false, padding = 0).
// mmx_ring<T>: circular buffer; its owner adds and removes entries itself, under its own lock.
//   buf, first, last (public)   capacity = buf.size(); entries at first .. last - 1 modulo the capacity.
//   Capacity(), Count(), MakeRoom(), PushFront(v), PushBack(v), PopBack(), Resize(capacity).
// c_tbuf_var<T>: { double time; T value; }
// c_tbuf<E>: time ring; E begins with the double time, and Push also needs E::value.
//   max_count, start, end, buf, window (public)   entries at start .. end - 1 modulo the capacity.
//   Capacity(), Count(), Push(time, value), Trim(), At(i) (i = 0 the newest), Grow().
// c_tbuf_avg<E>: c_tbuf<E> with the running sum and mean of the held values.
//   sum, mean (public), PushAvg(time, value), TrimToCount(n), MinMax(min, max).
// tagFLOAT8, Vector2<T>: element records.
//
// Sizing rules of mmx_array::SetSize(count, clear, padding):
// - The storage holds count * sizeof(T) + padding + 16 bytes; data() is its first 32-byte boundary. Padding 0
//   means none below 1024 element bytes, 256 bytes below 32768 and 1024 bytes from there on; a positive
//   padding is used as given, a negative one adds nothing.
// - The same count again changes nothing (clear zeroes the elements). Count 0 empties the array and keeps
//   the reserved memory. Shrinking never reallocates; growing past the reservation reserves the larger of
//   what is needed and 1.5 times the old reservation.
// - Bytes added to the storage are zero; otherwise element values after a change of count are not defined
//   (pass clear, or copy them out first).
// - Allocation failure throws std::bad_alloc, a size beyond the address range std::length_error("vector too
//   long"); the array then keeps its previous storage and elements.
// mmx_array2::SetSize empties the image before every change of width or height, so a re-sized image is all
// zero.
//
// None of these types locks: each instance belongs to one owner, which serialises access.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "MxEngine/base/MxMemory.h"
#include "platform/base/System.h"

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16,
              "the 16 spare bytes of mmx_array assume 16-byte blocks");

// The arrays' storage. Blocks of a mebibyte or more (planes, ring entries) are mapped from the system and go
// back to it when freed: the C library's allocator would keep them for later requests, so that a road set up
// for other frame sizes or windows again and again would hold the memory of its largest set-up for good.
template <class T> struct mmx_storage_allocator {
    using value_type = T;
    static constexpr std::size_t kMappedBytes = std::size_t{1} << 20;

    mmx_storage_allocator() = default;
    template <class U> mmx_storage_allocator(const mmx_storage_allocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedBytes)
            return static_cast<T*>(::operator new(bytes));
        void* block = mx::MapMemory(bytes);
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedBytes)
            ::operator delete(p);
        else
            mx::UnmapMemory(p, bytes);
    }
    template <class U> bool operator==(const mmx_storage_allocator<U>&) const { return true; }
};

template <class T> class mmx_array {
    static_assert(std::is_trivially_copyable_v<T>, "mmx_array elements are copied bytewise");

public:
    static constexpr std::size_t kAlignment = 32;

    mmx_array() = default;

    mmx_array(const mmx_array& other) {
        SetSize(other.count_);
        if (count_ > 0)
            MxMemcpy(data_, other.data_, count_ * sizeof(T));
    }

    mmx_array& operator=(const mmx_array& other) {
        if (this == &other)
            return *this;
        SetSize(other.count_);
        if (count_ > 0)
            MxMemcpy(data_, other.data_, count_ * sizeof(T));
        return *this;
    }

    virtual ~mmx_array() = default;

    void SetSize(std::size_t count, bool clear = false, int padding = 0) {
        if (count == count_) {
            if (clear && count_ > 0)
                MxMemset(data_, 0, count_ * sizeof(T));
            return;
        }
        if (count == 0) {
            storage_.clear();
            count_ = 0;
            data_ = nullptr;
            return;
        }
        const std::size_t limit = storage_.max_size();
        if (count > limit / sizeof(T))
            throw std::length_error("vector too long");
        const std::size_t bytes = count * sizeof(T);
        const std::size_t pad = padding > 0    ? static_cast<std::size_t>(padding)
                                : padding == 0 ? DefaultPadding(bytes)
                                               : 0;
        if (bytes > limit - kAlignSlack - pad)
            throw std::length_error("vector too long");
        ResizeStorage(bytes + pad + kAlignSlack);
        data_ = AlignUp(storage_.data());
        count_ = count;
        if (clear)
            MxMemset(data_, 0, bytes);
    }

    // Largest element; 0 when the array is empty.
    int Max() const requires std::same_as<T, int> {
        if (data_ == nullptr)
            return 0;
        int best = data_[0];
        for (std::size_t i = 1; i < count_; ++i)
            best = std::max(best, data_[i]);
        return best;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return count_; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

    std::size_t StorageBytes() const { return storage_.size(); }
    std::size_t ReservedBytes() const { return storage_.capacity(); }

private:
    // Covers the advance from a 16-byte aligned block start to the next 32-byte boundary.
    static constexpr std::size_t kAlignSlack = 16;

    static constexpr std::size_t DefaultPadding(std::size_t bytes) {
        if (bytes < 1024)
            return 0;
        if (bytes < 32768)
            return 256;
        return 1024;
    }

    static T* AlignUp(unsigned char* p) {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t aligned =
            (address + kAlignment - 1) & ~static_cast<std::uintptr_t>(kAlignment - 1);
        return reinterpret_cast<T*>(p + (aligned - address));
    }

    // The new block is obtained before the old one goes, so a failed allocation leaves the array as it was.
    void ResizeStorage(std::size_t bytes) {
        const std::size_t reserved = storage_.capacity();
        if (bytes > reserved)
            storage_.reserve(std::min(std::max(bytes, reserved + reserved / 2), storage_.max_size()));
        storage_.resize(bytes);
    }

    std::vector<unsigned char, mmx_storage_allocator<unsigned char>> storage_;
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

template <class T> class mmx_array2 : public mmx_array<T> {
public:
    mmx_array2() = default;

    mmx_array2(const mmx_array2& other) : mmx_array<T>() {
        if (other.width_ != 0 || other.height_ != 0) {
            mmx_array<T>::SetSize(other.size());
            if (this->data() != nullptr) {
                width_ = other.width_;
                height_ = other.height_;
            }
        }
        CopyElementsFrom(other);
    }

    mmx_array2& operator=(const mmx_array2& other) {
        if (this == &other)
            return *this;
        if (width_ != other.width_ || height_ != other.height_)
            SetSize(other.width_, other.height_);
        CopyElementsFrom(other);
        return *this;
    }

    // A width or height of 0 (or below) gives an empty image with width and height 0.
    void SetSize(int width, int height, bool clear = false, int padding = 0) {
        if (width == width_ && height == height_) {
            if (clear && this->size() > 0)
                MxMemset(this->data(), 0, this->size() * sizeof(T));
            return;
        }
        mmx_array<T>::SetSize(0);
        width_ = 0;
        height_ = 0;
        if (width <= 0 || height <= 0)
            return;
        mmx_array<T>::SetSize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), clear,
                              padding);
        if (this->data() != nullptr) {
            width_ = width;
            height_ = height;
        }
    }

    int width() const { return width_; }
    int height() const { return height_; }
    T& operator()(int x, int y) { return this->data()[static_cast<std::size_t>(y) * width_ + x]; }
    const T& operator()(int x, int y) const { return this->data()[static_cast<std::size_t>(y) * width_ + x]; }

private:
    void CopyElementsFrom(const mmx_array2& other) {
        const std::size_t count = std::min(this->size(), other.size());
        if (count > 0)
            MxMemcpy(this->data(), other.data(), count * sizeof(T));
    }

    int width_ = 0;
    int height_ = 0;
};

template <class T> class mmx_ring {
public:
    mmx_array<T> buf;
    std::size_t first = 0;
    std::size_t last = 0;

    mmx_ring() = default;

    // A well-filled source is copied as it lies; a sparse one is compacted so that its entries begin at index
    // 0.
    mmx_ring(const mmx_ring& other) {
        const std::size_t entries = other.Count();
        if (entries > other.Capacity() / 2) {
            buf = other.buf;
            first = other.first;
            last = other.last;
            return;
        }
        Resize(other.Capacity());
        other.ForEachEntry([this](const T& value) { PushBack(value); });
    }

    mmx_ring& operator=(const mmx_ring&) = default;

    std::size_t Capacity() const { return buf.size(); }
    std::size_t Count() const { return last >= first ? last - first : last + Capacity() - first; }

    // The growth rule, applied before every addition: keeps at least four free slots, so the ring is never
    // full.
    void MakeRoom() {
        const std::size_t capacity = Capacity();
        if (capacity >= Count() + 4)
            return;
        const std::size_t grown = std::max<std::size_t>(
            64, std::min<std::size_t>(2 * std::max<std::size_t>(256, capacity), capacity + 65536));
        if (grown > capacity)
            Resize(grown);
    }

    void PushFront(const T& value) {
        MakeRoom();
        first = (first + Capacity() - 1) % Capacity();
        buf[first] = value;
    }

    void PushBack(const T& value) {
        MakeRoom();
        buf[last] = value;
        last = (last + 1) % Capacity();
    }

    // Removes and returns the entry at the back; T{} when the ring is empty.
    T PopBack() {
        if (first == last)
            return T{};
        last = (last + Capacity() - 1) % Capacity();
        return buf[last];
    }

    // Sets the capacity, keeping every entry in order (the capacity ends larger than asked when the entries
    // need it). The new slots are zero.
    void Resize(std::size_t capacity) {
        if (first == last || buf.data() == nullptr) {
            first = 0;
            last = 0;
            buf.SetSize(capacity, true);
            return;
        }
        const mmx_ring old(*this);
        first = 0;
        last = 0;
        buf.SetSize(capacity, true);
        old.ForEachEntry([this](const T& value) { PushBack(value); });
    }

private:
    template <class Visit> void ForEachEntry(Visit&& visit) const {
        const std::size_t capacity = Capacity();
        for (std::size_t i = first; i != last; i = (i + 1) % capacity)
            visit(buf[i]);
    }
};

template <class T> struct c_tbuf_var {
    double time;
    T value;
};

template <class E> class c_tbuf {
public:
    std::size_t max_count = 65536;
    std::size_t start = 0;
    std::size_t end = 0;
    mmx_array<E> buf;
    double window = 0.0;

    std::size_t Capacity() const { return buf.size(); }
    std::size_t Count() const { return Capacity() == 0 ? 0 : (end + Capacity() - start) % Capacity(); }

    // Appends an entry and drops what fell out of the window. A full ring that may not grow any more drops
    // its oldest entry, so the newest entries are kept.
    template <class V> void Push(double time, const V& value) {
        if (!MakeRoom())
            DropOldest();
        Write(time, value);
        Trim();
    }

    // Drops the oldest entries until the ring spans less than window from oldest to newest. A newest entry
    // older than the oldest (the clock went back) empties the ring.
    void Trim() {
        while (Capacity() != 0 && start != end) {
            const double span = Newest().time - buf[start].time;
            if (span < 0) {
                Empty();
                return;
            }
            if (span < window)
                return;
            start = (start + 1) % Capacity();
        }
    }

    // The i-th newest entry (i = 0 the newest); the caller keeps i below Count(). A ring without capacity
    // gets its first 256 (zero) entries.
    E& At(std::size_t i) {
        if (Capacity() == 0)
            Grow();
        return buf[(end + Capacity() - i - 1) % Capacity()];
    }

    // Enlarges the capacity, keeping the entries oldest first from index 0: 256 entries at first, then
    // doubling up to 65536 and adding 65536 at a time beyond, never past max_count. False when the ring may
    // not grow.
    bool Grow() {
        const std::size_t capacity = Capacity();
        if (capacity == 0) {
            start = 0;
            end = 0;
            buf.SetSize(256, true);
            return true;
        }
        const std::size_t wanted = std::min(capacity < 65536 ? 2 * capacity : capacity + 65536, max_count);
        // A max_count below the present capacity must not shrink the ring under its entries.
        if (wanted <= capacity)
            return false;
        mmx_array<E> grown;
        grown.SetSize(wanted, true);
        const std::size_t entries = Count();
        const std::size_t firstPart = std::min(entries, capacity - start);
        MxMemcpy(grown.data(), buf.data() + start, firstPart * sizeof(E));
        MxMemcpy(grown.data() + firstPart, buf.data(), (entries - firstPart) * sizeof(E));
        start = 0;
        end = entries;
        buf = grown;
        return true;
    }

protected:
    // Grows when the next entry would fill the ring; false when it is full and cannot grow.
    bool MakeRoom() {
        if (Capacity() == 0 || Count() + 1 >= Capacity())
            Grow();
        return Count() + 1 < Capacity();
    }

    void DropOldest() { start = (start + 1) % Capacity(); }

    template <class V> void Write(double time, const V& value) {
        E& entry = buf[end];
        entry.time = time;
        entry.value = value;
        end = (end + 1) % Capacity();
    }

    const E& Newest() const { return buf[(end + Capacity() - 1) % Capacity()]; }

    // Keeps the reserved memory.
    void Empty() {
        start = 0;
        end = 0;
        buf.SetSize(0);
    }
};

template <class E> class c_tbuf_avg : public c_tbuf<E> {
public:
    float sum = 0.0f;
    float mean = 0.0f;

    // Appends an entry and keeps the entries within window of the newest (a clock going back stops the
    // trimming); a window of 0 or below keeps nothing.
    void PushAvg(double time, float value) {
        sum += value;
        if (!this->MakeRoom()) {
            sum -= this->buf[this->start].value;
            this->DropOldest();
        }
        this->Write(time, value);
        if (!(this->window > 0)) {
            this->Empty();
            sum = 0.0f;
            mean = 0.0f;
            return;
        }
        while (this->Count() > 0 && !(this->window > time - this->buf[this->start].time))
            DropOldestFromSum();
        UpdateMean();
    }

    // Keeps the newest n entries; n = 0 empties the ring.
    void TrimToCount(std::size_t n) {
        if (n == 0) {
            this->Empty();
            sum = 0.0f;
            mean = 0.0f;
            return;
        }
        while (this->Count() > n)
            DropOldestFromSum();
        UpdateMean();
    }

    // Smallest and largest held value; false (outputs untouched) when the ring is empty.
    bool MinMax(float& min, float& max) const {
        if (this->Count() == 0)
            return false;
        const std::size_t capacity = this->Capacity();
        float low = this->Newest().value;
        float high = low;
        for (std::size_t i = this->start; i != this->end; i = (i + 1) % capacity) {
            low = std::min(low, this->buf[i].value);
            high = std::max(high, this->buf[i].value);
        }
        min = low;
        max = high;
        return true;
    }

private:
    void DropOldestFromSum() {
        sum -= this->buf[this->start].value;
        this->DropOldest();
    }

    void UpdateMean() {
        const std::size_t entries = this->Count();
        mean = entries == 0 ? 0.0f : sum / static_cast<float>(entries);
    }
};

// Eight independent signals side by side, one per lane of a 256-bit vector.
struct tagFLOAT8 {
    float lane[8];
};
static_assert(sizeof(tagFLOAT8) == 32);

template <class T> struct Vector2 {
    T x;
    T y;
};
