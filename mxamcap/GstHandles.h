// Owning handles for the GStreamer objects the capture road keeps: each holds one reference and gives it back
// when it goes, so no path out of a graph builder can leak an element or a pad.
#pragma once

#include <gst/gst.h>

#include <utility>

namespace amcap {

// One reference to a GstObject (element, pad, bus, device, ...). Copies take a reference of their own.
template <typename T> class GstRef {
public:
    GstRef() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GstRef Adopt(T* object) {
        GstRef ref;
        ref.object_ = object;
        return ref;
    }
    // Takes a new reference to an object someone else owns; a floating reference is sunk.
    static GstRef Share(T* object) {
        GstRef ref;
        if (object != nullptr)
            ref.object_ = static_cast<T*>(gst_object_ref_sink(object));
        return ref;
    }
    GstRef(const GstRef& other) : object_(other.object_) {
        if (object_ != nullptr)
            gst_object_ref(object_);
    }
    GstRef(GstRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GstRef& operator=(GstRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GstRef() { reset(); }

    void reset() {
        if (object_ != nullptr)
            gst_object_unref(std::exchange(object_, nullptr));
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    friend bool operator==(const GstRef& a, const GstRef& b) { return a.object_ == b.object_; }

private:
    T* object_ = nullptr;
};

using ElementRef = GstRef<GstElement>;
using PadRef = GstRef<GstPad>;

// One reference to caps.
class CapsRef {
public:
    CapsRef() = default;
    explicit CapsRef(GstCaps* adopted) : caps_(adopted) {}
    CapsRef(const CapsRef& other) : caps_(other.caps_ != nullptr ? gst_caps_ref(other.caps_) : nullptr) {}
    CapsRef(CapsRef&& other) noexcept : caps_(std::exchange(other.caps_, nullptr)) {}
    CapsRef& operator=(CapsRef other) noexcept {
        std::swap(caps_, other.caps_);
        return *this;
    }
    ~CapsRef() {
        if (caps_ != nullptr)
            gst_caps_unref(caps_);
    }
    GstCaps* get() const { return caps_; }
    explicit operator bool() const { return caps_ != nullptr; }

private:
    GstCaps* caps_ = nullptr;
};

} // namespace amcap
