// The source filter of a played file or stream address: the media's streams, decoded, as the outputs "video"
// and "audio" of one bin, each present only when the media holds such a stream. What the media holds is found
// by a look into it before the graph is built, so that the graph is built with exactly the branches that will
// carry data and end.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <string>

#include "mxamcap/GstHandles.h"

class PlaybackSource {
public:
    // Looks into the media (at most timeoutMs); null, with the reason, when it holds neither video nor sound
    // or cannot be reached.
    static std::unique_ptr<PlaybackSource> Open(const std::string& uri, std::uint32_t timeoutMs,
                                                std::string& error);
    PlaybackSource(const PlaybackSource&) = delete;
    PlaybackSource& operator=(const PlaybackSource&) = delete;

    GstElement* Filter() const { return bin_.get(); }
    // Null when the media has no such stream.
    GstPad* VideoPad() const { return video_.get(); }
    GstPad* AudioPad() const { return audio_.get(); }
    // Seconds; 0 when the media does not say (a live stream).
    double Duration() const { return duration_; }

private:
    PlaybackSource() = default;
    static void OnPadAdded(GstElement* decoder, GstPad* pad, gpointer self);
    static void OnSourceSetup(GstElement* decoder, GstElement* source, gpointer self);

    amcap::ElementRef bin_;
    amcap::ElementRef videoIn_; // the converters the decoder's outputs go to
    amcap::ElementRef audioIn_;
    amcap::PadRef video_;
    amcap::PadRef audio_;
    double duration_ = 0.0;
};

// Stream addresses: "rtsp://" and "http://", in any letter case.
bool IsStreamAddress(const std::wstring& name);
// The URI of a stream address (its scheme written in lower case) or of a file name; empty when there is none.
std::string PlaybackUri(const std::wstring& name);
// Whether GStreamer has a source for the address's scheme.
bool StreamSourceExists(const std::string& uri);
