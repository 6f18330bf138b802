// The framework's averaging filter stage: the engine's averaging stage with its profile kept in the host's
// settings through the hub's settings interface, in the section "BWTFilterAvgMX" that every core shares. The
// engine has a stage of the same name that keeps its profile in the engine's own settings; this one lives in
// the framework's namespace.
#pragma once

#include <string>

#include "MxEngine/modules/CBWTFilter.h"

class CMxExApp;

namespace mxex {

class CBWTFilterAvgMX final : public CBWTFilterAvg {
public:
    // The profile is "default" until the stage is named otherwise.
    explicit CBWTFilterAvgMX(CMxExApp* hub) : app(hub) {}

    // Without a settings interface reads give their default (texts the empty text) and writes are lost.
    int GetProfileInt(const std::wstring& entry, int defaultValue) override;
    void WriteProfileInt(const std::wstring& entry, int value) override;
    std::wstring GetProfileString(const std::wstring& entry, const std::wstring& defaultValue) override;
    void WriteProfileString(const std::wstring& entry, const std::wstring& text) override;

private:
    CMxExApp* const app; // not owned
};

} // namespace mxex
