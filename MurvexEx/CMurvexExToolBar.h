// A toolbar of the main frame filled from a description file of the configuration folder ("toolbar.xml",
// "toolbar_simple.xml", "toolbarMX.xml"): buttons named by framework command tags with language keys as
// captions, icons of the folder "images" and fonts of their own, and separators.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window/DesktopMetrics.h"
#include "platform/window/ToolBar.h"

// A button's font as its file describes it: trailing "b" (bold: double weight), "i" (italic), "u"
// (underline); then "x<factor>" scales the base height, "+n" or "-n" adds n to its magnitude, a bare n sets
// the height to n with the sign of the base height.
mx::FontSpec ParseFontSpec(const std::string& described, const mx::FontSpec& base);

// The icons of a toolbar: every ".ico" of the configuration folder's "images", each loaded into the bar's
// image list the first time a button names it.
class CMXImages {
public:
    explicit CMXImages(mx::ToolBar& bar) : bar_(bar) {}
    // Registers the icons at that size; the number registered.
    int Load(int width, int height);
    // The image-list index of the icon (lower-case name), -1 when it is unknown or does not decode.
    int GetIndex(const std::string& name);
    void Clear();

private:
    struct Icon {
        int index = -1;
        int width = 0;
        int height = 0;
        std::wstring path;
        bool tried = false;
    };
    mx::ToolBar& bar_;
    std::mutex lock_;
    std::map<std::wstring, Icon> icons_;
};

class CMurvexExToolBar {
public:
    CMurvexExToolBar(mx::Window& frame, int id);
    ~CMurvexExToolBar();

    // Replaces every button with those of the file (an empty path: the folder's "toolbar.xml"); false
    // without a configuration folder or when the file does not load (the bar is empty then).
    bool LoadFromXml(std::wstring path);
    mx::ToolBar& Bar() { return bar_; }
    CMXImages* Images() const { return images_.get(); }
    // The language index of each button's caption, for its tooltip.
    int CaptionIndex(int id) const;
    // Tooltips in the current language.
    void UpdateToolTips();

private:
    mx::ToolBar bar_;
    std::unique_ptr<CMXImages> images_;
    std::map<int, int> captionIndexes_;
};
