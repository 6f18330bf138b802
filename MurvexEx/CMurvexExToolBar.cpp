/*
 * Builds the program's toolbar from an XML file in the current core's configuration folder and
 * keeps its tool tips in the current language. LoadFromXml sets the sizes, then turns each element
 * into a separator or a button, resolving its id, caption, font and icon. The icons come from an
 * index of the images folder that is made at the first button naming one; each picture is decoded
 * only when first asked for. LoadFromXml also remembers each caption's language index, and
 * UpdateToolTips needs these to fetch the texts again.
 */
#include "MurvexEx/CMurvexExToolBar.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/TextConversion.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"
#include "platform/image/IconFile.h"

namespace {

CoreRecord* Current() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr ? app->CurrentCore() : nullptr;
}

// The result ends in a backslash, so file names can be appended directly. Empty means no core or
// no configuration base, and the loaders then stop.
std::wstring ConfigFolder() {
    CoreRecord* core = Current();
    const wchar_t* base = core != nullptr ? core->framework.GetConfigBase() : nullptr;
    return base != nullptr ? GetProgramFolder() + base + L"\\" : std::wstring();
}

} // namespace

// Reads a size followed by style letters. With a base height of -12 and weight of 400, "x1.5b"
// gives height -18 and weight 800, "+2" gives -14, and "10" gives -10. Text without a number keeps
// the base height but still takes its styles.
mx::FontSpec ParseFontSpec(const std::string& described, const mx::FontSpec& base) {
    mx::FontSpec font = base;
    std::string text = described;
    // Strips the letters from the end until a digit is reached. The "x" stops the loop because it
    // marks a scale and is no style.
    while (!text.empty() && std::isalpha(static_cast<unsigned char>(text.back())) && text.back() != 'x') {
        switch (text.back()) {
        case 'b':
            // Doubles the base's weight, not the running one, so a repeated "b" has no further
            // effect.
            font.weight = std::min(1000, base.weight * 2);
            break;
        case 'i':
            font.italic = true;
            break;
        case 'u':
            font.underline = true;
            break;
        default:
            break;
        }
        text.pop_back();
    }
    if (!text.empty() && text[0] == 'x') {
        const double factor = mx::ParseDoubleC(std::string_view(text).substr(1));
        // A scale beyond reason is a typing error; the text stays readable.
        font.height = static_cast<int>(std::lround(base.height * std::clamp(factor, 0.1, 10.0)));
        return font;
    }
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return font;
    n = std::clamp(n, -500L, 500L);
    // A negative height has to grow away from zero, so the number takes the base's sign: "-2" on
    // -12 becomes +2 and gives -10.
    if (base.height < 0)
        n = -n;
    if (text[0] == '+' || text[0] == '-')
        font.height = base.height + static_cast<int>(n);
    else
        font.height = static_cast<int>(n);
    return font;
}

// Only indexes the files; GetIndex decodes them. The answer is the number of icons known, 0
// without a configuration folder.
int CMXImages::Load(int width, int height) {
    const std::wstring folder = ConfigFolder();
    if (folder.empty())
        return 0;
    std::lock_guard guard(lock_);
    bar_.SetImageSize({width, height});
    std::error_code error;
    // With the error code a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(mx::ToFsPath(folder + L"images"), error)) {
        std::error_code kind;
        if (entry.is_directory(kind))
            continue;
        const std::wstring file = mx::LowerCase(mx::Utf8ToWide(entry.path().filename().string()));
        const std::size_t dot = file.rfind(L'.');
        if (dot == std::wstring::npos || file.substr(dot + 1) != L"ico")
            continue;
        // The key is the lower-case name without its extension: "Open.ICO" is found as "open".
        // Index -1 stands until a picture is decoded.
        icons_[file.substr(0, dot)] = {-1, width, height, mx::Utf8ToWide(entry.path().string()), false};
    }
    return static_cast<int>(icons_.size());
}

// The name must already be in lower case, as the keys are; LoadFromXml converts it. An unknown
// name and an icon that failed to load both give -1.
int CMXImages::GetIndex(const std::string& name) {
    std::lock_guard guard(lock_);
    const auto found = icons_.find(mx::Utf8ToWide(name));
    if (found == icons_.end())
        return -1;
    Icon& icon = found->second;
    if (!icon.tried) {
        // Each icon is read once; one that does not decode stays without an image.
        icon.tried = true;
        mx::Image picture;
        std::string error;
        if (mx::LoadIcon(icon.path, {icon.width, icon.height}, picture, error))
            icon.index = bar_.AddImage(picture);
    }
    return icon.index;
}

void CMXImages::Clear() {
    std::lock_guard guard(lock_);
    icons_.clear();
}

CMurvexExToolBar::CMurvexExToolBar(mx::Window& frame, int id) : bar_(frame, id) {}

CMurvexExToolBar::~CMurvexExToolBar() {
    if (images_)
        images_->Clear();
}

// Without a configuration folder the present bar stays as it is. From the next step on the old
// buttons are gone, so a file that cannot be read leaves an empty bar and answers false.
bool CMurvexExToolBar::LoadFromXml(std::wstring path) {
    const std::wstring folder = ConfigFolder();
    if (folder.empty())
        return false;
    if (path.empty())
        path = folder + L"toolbar.xml";
    bar_.RemoveAllButtons();
    captionIndexes_.clear();
    pugi::xml_document file;
    if (!file.load_file(mx::ToFsPath(path).c_str())) {
        bar_.Realize();
        return false;
    }
    const pugi::xml_node root = file.document_element();
    const int w = std::clamp(root.attribute("w").as_int(0), 0, 256);
    const int h = std::clamp(root.attribute("h").as_int(0), 0, 256);
    const mx::DesktopMetrics metrics = mx::GetDesktopMetrics();
    // Sizes in the file are relative to a 32-pixel desktop icon: w = 24 on a desktop with 48-pixel
    // icons gives 24 * 32 / 48 = 16. The button adds 6, making 22, and a scale of 1.5 turns that
    // into 33.
    const mx::SIZE image{metrics.icon.cx > 0 ? w * 32 / metrics.icon.cx : w,
                         metrics.icon.cy > 0 ? h * 32 / metrics.icon.cy : h};
    mx::SIZE button{image.cx + 6, image.cy + 6};
    if (metrics.scale != 1.0 && metrics.scale > 0)
        button = {static_cast<mx::LONG>(button.cx * metrics.scale + 0.5),
                  static_cast<mx::LONG>(button.cy * metrics.scale + 0.5)};
    bar_.SetLockedSizes(button, image);

    CoreRecord* core = Current();
    // The folder test above has already shown that there is a current core, so it is used without
    // another check.
    CMxEngineExNS::CMxEngineExLangInterface* language = core->framework.GetLang();
    for (const pugi::xml_node child : root.children()) {
        const std::string kind = child.name();
        if (kind == "separator") {
            bar_.AddSeparator();
            continue;
        }
        if (kind != "button")
            continue;
        mx::ToolButton button;
        const std::string tag = child.attribute("id").value();
        button.id = core->framework.Tag2Id(mx::Utf8ToWide(tag).c_str(), true);
        // A tag without a positive id is left out; id 0 also has to stay free, since
        // UpdateToolTips takes it for a separator.
        if (button.id <= 0)
            continue;
        const std::wstring name = Utf8ToWide(child.attribute("name").value());
        const int captionIndex = language != nullptr ? language->Find(name.c_str()) : -1;
        const wchar_t* caption =
            language != nullptr ? language->Get(captionIndex, name.c_str()) : name.c_str();
        button.caption = caption != nullptr ? caption : name;
        button.toolTip = button.caption;
        std::string imageName = child.attribute("img").value();
        if (!imageName.empty()) {
            std::transform(imageName.begin(), imageName.end(), imageName.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (!images_) {
                // The icons keep the sizes of the first file that named one.
                images_ = std::make_unique<CMXImages>(bar_);
                images_->Load(w, h);
            }
            button.image = images_->GetIndex(imageName);
        }
        // The added bars make it match whole flags only: "wide|text" becomes "|wide|text|" and
        // matches, while "texture" does not.
        button.showText =
            ("|" + std::string(child.attribute("flags").value()) + "|").find("|text|") != std::string::npos;
        const std::string font = child.attribute("font").value();
        if (!font.empty())
            button.font = ParseFontSpec(font, metrics.menuFont);
        // Stored even when it is -1, the value CaptionIndex also gives for an unknown id.
        captionIndexes_[button.id] = captionIndex;
        bar_.AddButton(std::move(button));
    }
    bar_.Realize();
    return true;
}

int CMurvexExToolBar::CaptionIndex(int id) const {
    const auto found = captionIndexes_.find(id);
    return found != captionIndexes_.end() ? found->second : -1;
}

// Compares first and rebuilds the bar only if at least one tip differs, so a call with an
// unchanged language leaves the buttons alone. Captions and images stay as they were loaded.
void CMurvexExToolBar::UpdateToolTips() {
    CoreRecord* core = Current();
    CMxEngineExNS::CMxEngineExLangInterface* language = core != nullptr ? core->framework.GetLang() : nullptr;
    if (language == nullptr)
        return;
    bool changed = false;
    for (const mx::ToolButton& button : bar_.Buttons()) {
        if (button.id == 0)
            continue;
        const wchar_t* text = language->Get(CaptionIndex(button.id), nullptr);
        if (text != nullptr && button.toolTip != text)
            changed = true;
    }
    if (changed) {
        // Works on a copy, because the bar's own list is emptied before the buttons are added
        // again in the same order.
        std::vector<mx::ToolButton> buttons = bar_.Buttons();
        bar_.RemoveAllButtons();
        for (mx::ToolButton& button : buttons) {
            if (button.id == 0) {
                bar_.AddSeparator();
                continue;
            }
            // A null text keeps the button's old tip.
            if (const wchar_t* text = language->Get(CaptionIndex(button.id), nullptr))
                button.toolTip = text;
            bar_.AddButton(std::move(button));
        }
        bar_.Realize();
    }
}
