// A media file rewritten into an AVI file: its video decoded to 24-bit frames and its sound to 16-bit PCM,
// each buffer handed to a callback on the way (what the callback writes into it is what the file gets), then
// multiplexed as rawvideo and PCM. The road of the video edit and the recompressor.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mxamcap/AMCapCallbacks.h"
#include "mxamcap/FilterGraph.h"
#include "platform/base/WinTypes.h"

class MediaRewrite {
public:
    struct Hook {
        AMCapFrameCallback callback = nullptr;
        void* user = nullptr;
    };

    // The graph from inputPath to outputPath, paused on its first buffers so that the formats are known;
    // null when the input cannot be read or the output not written.
    static std::unique_ptr<MediaRewrite> Open(const std::wstring& inputPath, const std::wstring& outputPath,
                                              Hook video, Hook sound);
    ~MediaRewrite();

    FilterGraph& Graph() { return graph_; }
    // The formats of the buffers handed to the hooks; zero when the file has no such stream.
    mx::BITMAPINFOHEADER VideoHeader();
    mx::WAVEFORMATEX SoundFormat();

private:
    MediaRewrite(Hook video, Hook sound) : video_(video), sound_(sound) {}
    bool Build(const std::string& uri, const std::wstring& outputPath);
    static void OnPadAdded(GstElement* decoder, GstPad* pad, MediaRewrite* self);
    static GstPadProbeReturn OnVideo(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn OnSound(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    FilterGraph graph_;
    GstElement* mux_ = nullptr; // owned by the graph
    Hook video_, sound_;
    std::mutex lock_; // the formats, written by the streaming threads
    mx::BITMAPINFOHEADER header_{};
    mx::WAVEFORMATEX format_{};
    std::vector<std::uint8_t> rows_; // a frame turned bottom-up for the hook, on the video thread
};

// The file's URI; empty when it is not an existing file.
std::string FileUri(const std::wstring& path);
// Elements added to the bin of the pad's element, linked in order from the pad and on to next (when not
// null), each in the bin's state; false when one could not be made or linked.
bool LinkThrough(GstPad* pad, std::initializer_list<GstElement*> elements, GstElement* next);
// The kind of media the pad carries: "video", "audio", "text", ... (empty when unknown).
std::string PadMedia(GstPad* pad);
GstElement* CapsFilter(const char* caps);
