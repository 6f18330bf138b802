// The measurement's growable ring: the samples of a measurement and the entries of each variable's series.
// Entries lie between a begin and an end index of one container; begin == end means empty, so a ring holds
// at most capacity - 1 entries. Before every push the ring grows once fewer than four slots would stay free:
// to 512 from a capacity of 256 or less, else to double the capacity, but never by more than 65536. Growing
// copies the entries in order into a fresh container (begin 0); nothing shrinks it. The container is only
// made at the first push, so the many empty series a measurement keeps cost no memory.
// No lock: the measurement's own locks guard every ring.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace mxex {

template <class T> class mmx_ring {
public:
    static constexpr std::size_t kSmallCapacity = 256;
    static constexpr std::size_t kFirstGrowth = 512;
    static constexpr std::size_t kLargestStep = 65536;

    mmx_ring() = default;
    explicit mmx_ring(std::size_t capacity) : capacity_(capacity) {}

    // The entries in order. A source more than half full is copied as it lies; a sparser one is compacted
    // into a container of the source's capacity.
    mmx_ring(const mmx_ring& other) : capacity_(other.capacity_) {
        if (other.Count() * 2 > other.capacity_) {
            buf_ = other.buf_;
            begin_ = other.begin_;
            end_ = other.end_;
            return;
        }
        for (std::size_t i = 0; i < other.Count(); ++i)
            Push(other[i]);
    }
    mmx_ring& operator=(const mmx_ring& other) {
        if (this != &other) {
            mmx_ring copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    mmx_ring(mmx_ring&&) noexcept = default;
    mmx_ring& operator=(mmx_ring&&) noexcept = default;

    // The capacity the ring grows to from capacity.
    static std::size_t GrownCapacity(std::size_t capacity) {
        if (capacity <= kSmallCapacity)
            return kFirstGrowth;
        return std::min(2 * capacity, capacity + kLargestStep);
    }

    std::size_t Capacity() const { return capacity_; }
    std::size_t Count() const { return end_ >= begin_ ? end_ - begin_ : end_ + capacity_ - begin_; }
    bool Empty() const { return begin_ == end_; }

    void Push(const T& value) {
        if (capacity_ < Count() + 4)
            Grow(GrownCapacity(capacity_));
        else if (buf_.size() != capacity_)
            buf_.resize(capacity_);
        buf_[end_] = value;
        end_ = (end_ + 1) % capacity_;
    }
    void PopFront() {
        if (!Empty())
            begin_ = (begin_ + 1) % capacity_;
    }
    void PopBack() {
        if (!Empty())
            end_ = (end_ + capacity_ - 1) % capacity_;
    }
    // Empty again; the capacity and the container stay.
    void Clear() { begin_ = end_ = 0; }
    // Empty, with a fresh container of capacity default entries (made at the next push).
    void Reset(std::size_t capacity) {
        buf_ = std::vector<T>();
        capacity_ = capacity;
        begin_ = end_ = 0;
    }

    // Entry i counted from the oldest, i < Count().
    const T& operator[](std::size_t i) const { return buf_[(begin_ + i) % capacity_]; }
    T& operator[](std::size_t i) { return buf_[(begin_ + i) % capacity_]; }
    const T& Front() const { return (*this)[0]; }
    const T& Back() const { return (*this)[Count() - 1]; }

private:
    void Grow(std::size_t capacity) {
        std::vector<T> grown(capacity);
        const std::size_t count = Count();
        for (std::size_t i = 0; i < count; ++i)
            grown[i] = std::move((*this)[i]);
        buf_ = std::move(grown);
        capacity_ = capacity;
        begin_ = 0;
        end_ = count;
    }

    std::vector<T> buf_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace mxex
