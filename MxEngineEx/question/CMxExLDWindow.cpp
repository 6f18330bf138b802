// The question window's controls, layout and drawing.
#include "MxEngineEx/question/CMxExLDWindow.h"

#include <pugixml.hpp>

#include <algorithm>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/ImageHelpers.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/views/CMxExStat.h"
#include "platform/base/Beep.h"
#include "platform/window/DesktopMetrics.h"
#include "platform/window/WindowSystem.h"

namespace {

// A COLORREF holds its bytes as 0x00BBGGRR, with red lowest, so 0x0000C0 is a dark red and not a
// blue.
constexpr mx::COLORREF kGreen = 0x00C000;
constexpr mx::COLORREF kRed = 0x0000C0;
constexpr mx::COLORREF kWhite = 0xFFFFFF;
constexpr mx::COLORREF kBlack = 0;
// Name field work that other threads hand to the GUI thread.
constexpr mx::UINT kApplyNameText = mx::WM_USER + 1;
constexpr mx::UINT kHideNameField = mx::WM_USER + 2;

// Empty parts are kept, so n separators give n + 1 parts: "a||b" gives "a", "" and "b". An empty
// text still gives one empty part, and DrawQuestion divides by the number of lines relying on
// that.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin));
        if (end == std::wstring::npos)
            return parts;
        begin = end + 1;
    }
}

std::wstring Trimmed(const std::wstring& text, const wchar_t* set) {
    // A text made up wholly of characters from the set gives an empty string. Past this test the
    // search from the end must find a character, so the length below cannot underflow.
    const std::size_t first = text.find_first_not_of(set);
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

int Width(const mx::RECT& rect) {
    return rect.right - rect.left;
}

int Height(const mx::RECT& rect) {
    return rect.bottom - rect.top;
}

// The intersection of a and b (empty when they do not meet).
mx::RECT Clip(const mx::RECT& a, const mx::RECT& b) {
    // When the two do not meet, the far edge falls before the near one and is pulled back to it:
    // 0..10 against 20..30 gives left 20 and right 10, which becomes 20..20, a width of zero
    // rather than a negative one.
    mx::RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// Shows or hides, and enables, a control only when that changes something: each change repaints it.
void Place(mx::Window& control, bool shown) {
    if (control.Handle() != nullptr && control.IsVisible() != shown)
        control.Show(shown ? mx::SW_SHOWNORMAL : mx::SW_HIDE);
}

void SetEnabled(mx::Window& control, bool enabled) {
    if (control.Handle() != nullptr && control.IsEnabled() != enabled)
        control.Enable(enabled);
}

void Hatch(CMxExButton& button, mx::COLORREF colour) {
    if (button.Handle() != nullptr && button.HatchColour() != colour)
        button.SetHatchColour(colour);
}

void Caption(mx::Button& button, const std::wstring& text) {
    if (button.Handle() != nullptr && button.Text() != text)
        button.SetText(text);
}

// Raised for the life of a scope.
class Counted {
public:
    // fetch_add gives the count before the increment, so the depth includes this object: the first
    // holder sees 1, and a second one made while the first still lives sees 2. Taking the depth
    // from that one atomic operation keeps it right when two threads enter together.
    explicit Counted(std::atomic<int>& counter) : counter_(counter), depth_(counter.fetch_add(1) + 1) {}
    ~Counted() { counter_.fetch_sub(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int Depth() const { return depth_; }

private:
    std::atomic<int>& counter_;
    int depth_;
};

} // namespace

CMxExLDWindow::CMxExLDWindow(CMxExHub* hub, CMxExLDW& state, CMxExLD& test)
    : app(hub), state_(state), test_(test) {}

CMxExLDWindow::~CMxExLDWindow() {
    // Destroyed here, while the object is still a CMxExLDWindow. In a base class's destructor a
    // virtual call would no longer reach this class's OnDestroy, and the members it uses would be
    // gone.
    Destroy();
}

int CMxExLDWindow::ReadInt(const wchar_t* group, const wchar_t* entry, int fallback) {
    // The pointer is loaded once, so the null test and the calls below concern the same interface.
    // Without a registry interface the caller's fallback stands.
    CMxEngineExNS::CMxEngineExRegInterface* reg = app->reg.load();
    if (reg == nullptr)
        return fallback;
    wchar_t path[256] = {};
    reg->RegCoreGroup(group, path, 256);
    return reg->GetProfileIntEx(path, entry, fallback);
}

void CMxExLDWindow::WriteInt(const wchar_t* group, const wchar_t* entry, int value) {
    if (CMxEngineExNS::CMxEngineExRegInterface* reg = app->reg.load()) {
        wchar_t path[256] = {};
        reg->RegCoreGroup(group, path, 256);
        reg->WriteProfileIntEx(path, entry, value);
    }
}

bool CMxExLDWindow::OnCreate() {
    captureVideo_ = ReadInt(L"Capture", L"bCaptureLDQVideo", captureVideo_);
    // Timer 2 loads the questions once, 3 and 101 repaint when the dirty flag is up, 104 watches
    // the question file's path, and 103, set at the end, gives the name field the focus once.
    SetTimer(2, 500);
    SetTimer(3, 50);
    SetTimer(101, 50);
    SetTimer(104, 100);
    SetTimer(104, 250);
    // A placeholder: LayoutControls gives the controls their real places once the client size is
    // known.
    const mx::RECT somewhere{0, 0, 10, 10};
    start_.Create(this, L">>", somewhere, kStart, mx::WS_CHILD | mx::WS_VISIBLE);
    const bool answers = ReadInt(L"Settings", L"ldAnswer", 1) != 0;
    const mx::DWORD style = mx::WS_CHILD | (answers ? mx::WS_VISIBLE : 0);
    yes_.Create(this, L"Y", somewhere, kYes, style);
    no_.Create(this, L"N", somewhere, kNo, style);
    if (name_.Create(this, somewhere, kNameField, mx::WS_CHILD | mx::WS_VISIBLE)) {
        // The handler copies each change into nameText_ under nameLock_. Threads other than the
        // GUI thread read that copy and never touch the control itself.
        name_.SetChangeHandler([this] {
            std::lock_guard guard(nameLock_);
            nameText_ = name_.Text();
        });
        std::lock_guard guard(nameLock_);
        nameFieldExists_ = true;
        nameText_ = name_.Text();
    }
    UpdateButtonTexts();
    state_.dirty.store(1);
    UpdateQuestionView();
    SetTimer(103, 3000);
    return true;
}

void CMxExLDWindow::OnDestroy() {
    {
        // Lowered first, so that ItemNameFromField, TakeItemNameForTest and SetNameFieldText turn
        // back from now on instead of using or posting to a field that is going away.
        std::lock_guard guard(nameLock_);
        nameFieldExists_ = false;
    }
    WriteInt(L"Capture", L"bCaptureLDQVideo", captureVideo_);
}

void CMxExLDWindow::OnSize(int, int) {
    LayoutControls();
}

void CMxExLDWindow::OnTimer(mx::UINT_PTR id) {
    // A tick is dropped while a step runs in any question window, unless this window's test is
    // waiting to end or ending. The one-shot timers 2 and 103 are killed only after the lock is
    // held, so a dropped tick delays their work and does not lose it.
    if (CMxExLDW::stepCounter.load() != 0 && !state_.StopPending())
        return;
    // The end of a test holds the window lock while the session's files close: the GUI thread does not wait
    // for it, the timer comes again.
    std::unique_lock guard(state_.lock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    switch (id) {
    case 2:
        KillTimer(2);
        // Outside the lock: the load shows (removes) the picture, which takes the main window's lock.
        guard.unlock();
        state_.LoadQuestions();
        break;
    case 3:
        // With textSwitch at 0, a list that still holds questions goes through LoadQuestions,
        // which discards it. The lock is let go for that call as for timer 2. If another thread
        // holds it afterwards, the repaint waits for the next tick, as the dirty flag is still up.
        if (test_.textSwitch.load() == 0 && !state_.set.questions.empty()) {
            guard.unlock();
            state_.LoadQuestions();
            if (!guard.try_lock())
                break;
        }
        if (state_.dirty.load() != 0)
            Refresh(true);
        break;
    case 101:
        if (state_.dirty.load() != 0)
            Refresh(true);
        break;
    case 103:
        KillTimer(103);
        if (name_.Handle() != nullptr)
            name_.Focus();
        break;
    case 104:
        WatchQuestionFile();
        break;
    default:
        break;
    }
}

void CMxExLDWindow::Refresh(bool now) {
    if (!now) {
        state_.dirty.store(1);
        return;
    }
    // RDW_UPDATENOW paints before the call returns, on this thread. When a timer calls, OnPaint
    // can still take the window lock that OnTimer holds, because the mutex is recursive.
    RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
    UpdateQuestionView();
    // Cleared last, because UpdateQuestionView raises the flag itself. In the other order timers 3
    // and 101 would find it up at every tick and repaint without end.
    state_.dirty.store(0);
}

void CMxExLDWindow::WatchQuestionFile() {
    const std::wstring path = state_.GetQuestionFile();
    if (path == loadedFile_)
        return;
    // Stored before the file is parsed, so a path that cannot be read is tried once and not at
    // every tick. The comparison is of paths, not of contents. The parsed document is dropped: its
    // success only decides whether the image cache is trimmed.
    loadedFile_ = path;
    pugi::xml_document document;
    if (!path.empty() && LoadQuestionDocument(document, path, false))
        ImageCacheTrim(0);
}

// ---- commands ----

bool CMxExLDWindow::OnCommand(int id) {
    if (id == kStart) {
        OnCmdStart();
        return true;
    }
    if (id == kYes || id == kNo) {
        test_.OnWindowCommand(id);
        UpdateQuestionView();
        return true;
    }
    if (id >= kFirstScale && id < kFirstScale + kScaleButtons) {
        // Returning true marks the command as handled although nothing was recorded, so a click
        // that comes when no answer is expected ends here and does not reach the base class.
        if (!state_.AnswerCommandsEnabled())
            return true;
        int minimum = 0;
        {
            std::lock_guard guard(state_.lock);
            minimum = state_.set.scaleMin;
        }
        // Button ids count from kFirstScale and values from the scale's minimum: with a minimum of
        // -2 the fourth button, offset 3, gives the value 1. The lock is let go before the call,
        // since a choice also reaches the split cores' windows, which take locks of their own.
        state_.ChooseScale(id - kFirstScale + minimum);
        UpdateQuestionView();
        return true;
    }
    return Window::OnCommand(id);
}

void CMxExLDWindow::OnCmdStart() {
    // The same condition under which UpdateQuestionView shows the start button. It is tested again
    // here because the state may have changed since the button was last shown or hidden; a refused
    // start beeps.
    if (app->Engine().GetI1(MX_VAR_NFRAME) > 2 && app->Stat().adapters[4].IsStarted()) {
        state_.StartTest();
        LayoutControls();
        UpdateQuestionView();
        state_.dirty.store(1);
        RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
    } else {
        mx::MessageBeep(0xFFFFFFFFu);
    }
}

mx::LRESULT CMxExLDWindow::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    if (message == kApplyNameText) {
        std::optional<std::wstring> text;
        {
            std::lock_guard guard(nameLock_);
            // The exchange empties the slot, so of several texts set in quick succession the
            // newest is applied, and the messages left over find nothing to do. SetText comes
            // after the lock is released because the field's change handler takes nameLock_
            // itself.
            text = std::exchange(pendingNameText_, std::nullopt);
        }
        if (text && name_.Handle() != nullptr)
            name_.SetText(*text);
        return 0;
    }
    if (message == kHideNameField) {
        Place(name_, false);
        state_.dirty.store(1);
        return 0;
    }
    return Window::OnMessage(message, wParam, lParam);
}

// ---- the name field ----

std::optional<std::wstring> CMxExLDWindow::ItemNameFromField() {
    std::wstring text;
    {
        std::lock_guard guard(nameLock_);
        if (!nameFieldExists_)
            return std::nullopt;
        text = nameText_;
    }
    // A name of dots or nothing would make the item's folder the database's own or its parent.
    const std::size_t end = text.find_last_not_of(L". ");
    if (end == std::wstring::npos)
        return std::nullopt;
    return MakeSafeFileName(std::wstring_view(text).substr(0, end + 1));
}

void CMxExLDWindow::TakeItemNameForTest() {
    std::wstring text;
    {
        std::lock_guard guard(nameLock_);
        if (!nameFieldExists_)
            return;
        text = nameText_;
    }
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db != nullptr) {
        wchar_t saved[1024] = {};
        // The old name must be read before the new one is written over it. It is kept in
        // savedItemName_, and UpdateQuestionView gives it back to the item once the test no longer
        // runs.
        db->GetItemData(L"name", saved, 1024);
        {
            std::lock_guard guard(nameLock_);
            savedItemName_ = saved;
        }
        db->SetItemData(L"name", text.c_str());
    }
    // Posted: the test's start may come on the thread that delivers the frames, under the test's lock.
    mx::PostMessage(Handle(), kHideNameField);
}

void CMxExLDWindow::SetNameFieldText(std::wstring text) {
    {
        std::lock_guard guard(nameLock_);
        if (!nameFieldExists_)
            return;
        // A text still waiting is replaced by the newer one. This may run on any thread: the
        // control is changed later, when the GUI thread handles the message.
        pendingNameText_ = std::move(text);
    }
    mx::PostMessage(Handle(), kApplyNameText);
}

std::wstring CMxExLDWindow::SavedItemName() {
    std::lock_guard guard(nameLock_);
    return savedItemName_;
}

CMxExButton* CMxExLDWindow::ScaleButton(int j) {
    // One null result covers an index out of range, a button that was never made or was dropped by
    // LayoutControls, and one without a window, so callers need a single test.
    if (j < 0 || j >= kScaleButtons || !scale_[static_cast<std::size_t>(j)] ||
        scale_[static_cast<std::size_t>(j)]->Handle() == nullptr)
        return nullptr;
    return scale_[static_cast<std::size_t>(j)].get();
}

// ---- layout ----

mx::RECT CMxExLDWindow::ChildRect(const mx::Window& child) const {
    // WindowRect is in screen coordinates, so both corners are converted to match the client
    // coordinates used for layout and drawing.
    const mx::RECT onScreen = child.WindowRect();
    const mx::POINT topLeft = ScreenToClient({onScreen.left, onScreen.top});
    const mx::POINT bottomRight = ScreenToClient({onScreen.right, onScreen.bottom});
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CMxExLDWindow::UpdateButtonTexts() {
    std::vector<std::wstring> texts;
    {
        std::lock_guard guard(state_.lock);
        // Copied under the lock and used after it, so that no control is changed while the window
        // lock is held here.
        texts = state_.set.buttonTexts;
    }
    // The file's first text is for Yes and its second for No; a file with fewer than two gets the
    // language's captions for both. A key without a translation, or a missing language interface,
    // leaves the key itself as the caption.
    if (texts.size() >= 2) {
        Caption(no_, texts[1]);
        Caption(yes_, texts[0]);
        return;
    }
    CMxEngineExNS::CMxEngineExLangInterface* lang = app->lang.load();
    auto text = [lang](const wchar_t* key) {
        const wchar_t* found = lang != nullptr ? lang->Get(key, key) : key;
        return std::wstring(found != nullptr ? found : key);
    };
    Caption(no_, text(L"BUTTON_NO"));
    Caption(yes_, text(L"BUTTON_YES"));
}

void CMxExLDWindow::LayoutControls() {
    if (Handle() == nullptr || !app->started.load() || app->stopping.load())
        return;
    const mx::RECT client = ClientRect();
    const int W = Width(client);
    const int H = Height(client);
    int minimum = 0;
    int maximum = 0;
    bool colours = false;
    int divide = 0;
    {
        std::lock_guard guard(state_.lock);
        minimum = state_.set.scaleMin;
        maximum = state_.set.scaleMax;
        if (!state_.set.questions.empty()) {
            colours = state_.set.questions.front().type == L"colors";
            divide = state_.set.questions.front().divide;
        }
    }
    // The unit for button text: a thirtieth of the long side, but never more than the short one. A
    // client of 1200 by 60 gives 40, and so a font height of 26 for Yes and No; a scale takes half
    // the unit, 20, and a height of 13.
    const int s = std::min(std::min(W, H), std::max(W, H) / 30);
    // The count is held within 1 and kScaleButtons, so it is safe to divide by and to index with,
    // even when the maximum lies below the minimum. Equal limits mean that the question has no
    // scale and takes Yes and No.
    const int n = std::clamp(maximum - minimum + 1, 1, kScaleButtons);
    const bool yesNo = minimum == maximum;
    const int u = yesNo ? s : s / 2;
    buttonFont_.CreateDrawFont(std::max(1, 2 * u / 3), 900);
    const int icon = static_cast<int>(mx::GetDesktopMetrics().icon.cx);
    mx::RECT band = client;
    // In a window taller than one and a half icons the name field leaves a sixth free above and
    // below: with an icon of 32 and a height of 60 it runs from 10 to 50. A lower window gives it
    // the whole height.
    if (3 * icon / 2 < H) {
        band.top = client.top + H / 6;
        band.bottom = client.bottom - H / 6;
    }
    UpdateButtonTexts();
    int x0 = client.left;
    if (start_.Handle() != nullptr) {
        const int bw = std::max(static_cast<int>(start_.SizeToContent(true).cx), 5 * icon / 3);
        start_.Move({client.left, client.top, client.left + bw, client.bottom});
        start_.Show(mx::SW_SHOWNORMAL);
        // Twice the start button's width, which leaves a gap as wide as the button before the name
        // field or the first scale button.
        x0 = client.left + 2 * bw;
    }
    // The buttons of a narrower scale than the last one go too: shown, they would keep their old values.
    for (int j = 0; j < kScaleButtons; ++j) {
        std::unique_ptr<CMxExButton>& button = scale_[static_cast<std::size_t>(j)];
        if (yesNo || j >= n) {
            button.reset();
        } else if (!button || button->Handle() == nullptr) {
            button = std::make_unique<CMxExButton>();
            button->Create(this, L"", {0, 0, 10, 10}, kFirstScale + j, mx::WS_CHILD);
        }
    }
    int textRight = client.right;
    if (yesNo && yes_.Handle() != nullptr) {
        // The fonts are set before the sizes are asked for, as the room a caption needs depends on
        // its font. The captions were set further up for the same reason.
        yes_.SetFont(*buttonFont_.Get());
        no_.SetFont(*buttonFont_.Get());
        // With divide set, the buttons stand on either side of x, W / divide. For W = 1200, divide
        // = 2 and w = 90, x is 600, Yes runs from 500 to 590 and No from 610 to 700. Without
        // divide they stand at the right edge: Yes from 1018 to 1108, No from 1110 to 1200.
        const int x = divide != 0 ? W / divide : 0;
        if (icon < H / 2) {
            const int w = 4 * std::max(yes_.SizeToContent(true).cx, no_.SizeToContent(true).cx) / 3;
            if (divide != 0) {
                yes_.Move({x - 10 * w / 9, client.top, x - 10 * w / 9 + w, client.bottom});
                no_.Move({x + 10 * w / 9 - w, client.top, x + 10 * w / 9, client.bottom});
            } else {
                no_.Move({client.right - w, client.top, client.right, client.bottom});
                yes_.Move({client.right - 2 * w - 2, client.top, client.right - w - 2, client.bottom});
            }
            textRight = client.right - 3 * w - 2;
        } else {
            // A window no taller than about two icons has Yes in the upper half and No in the
            // lower, 4 pixels apart: a height of 64 gives 0 to 30 and 34 to 64.
            const int b = std::max(static_cast<int>(yes_.SizeToContent(true).cx), 4 * icon / 3);
            const int bw = std::max(4 * b / 3, static_cast<int>(no_.SizeToContent(true).cx));
            const int left = divide != 0 ? x - 10 * bw / 9 : client.right - bw;
            const int noLeft = divide != 0 ? x + 10 * bw / 9 - bw : client.right - bw;
            yes_.Move({left, client.top, left + bw, client.top + H / 2 - 2});
            no_.Move({noLeft, client.bottom - H / 2 + 2, noLeft + bw, client.bottom});
            textRight = client.right - 2 * bw;
        }
    } else if (!yesNo) {
        band.top += Height(band) / 3;
        // The scale shares the width right of x0, less a margin of u at both ends. From x0 = 200
        // to 1200 with u = 20 and five buttons, a cell is 192 wide and its button 170; the
        // remaining ninth is the gap.
        const int cell = (client.right - x0 - 2 * u) / n;
        for (int j = 0; j < n; ++j) {
            // Safe to dereference: the loop above has made a button for each j below n whenever
            // there is a scale.
            CMxExButton& button = *scale_[static_cast<std::size_t>(j)];
            const int value = minimum + j;
            Caption(button, std::to_wstring(value));
            button.SetFont(*buttonFont_.Get());
            const int left = x0 + u + j * cell;
            button.Move({left, client.top + u / 10, left + 8 * cell / 9, band.top - u / 4});
            // Zero has no button, so a scale from -2 to 2 shows four buttons and an empty cell in
            // the middle. Colour questions are answered in the picture and show none.
            Place(button, value != 0 && !colours);
        }
        textRight = client.right;
    }
    if (name_.Handle() != nullptr) {
        name_.Move({x0, band.top, textRight, band.bottom});
        nameFont_.CreateDrawFont(std::max(1, 3 * Height(band) / 4), mx::FW_NORMAL);
        name_.SetFont(*nameFont_.Get());
    }
    UpdateQuestionView();
}

// ---- the view ----

void CMxExLDWindow::UpdateQuestionView() {
    // Showing or enabling a control can bring messages that lead back here. The inner call sees a
    // depth above 1 and returns, which ends the recursion.
    const Counted nested(viewCounter_);
    if (app->stopping.load() || !app->started.load() || nested.Depth() > 1)
        return;
    state_.dirty.store(1);
    // Another thread leaves just the raised flag behind; a timer on the GUI thread then does the
    // work. Controls are touched from here on.
    if (!mx::IsGuiThread() || Handle() == nullptr)
        return;
    const bool running = test_.IsRunning();
    LDQuestion q;
    const std::wstring text = GetQuestionText(&q);
    const double now = static_cast<double>(app->ClockMks()) / 1e6;
    bool hasQuestion = false;
    bool hasTest = false;
    int minimum = 0;
    int maximum = 0;
    int answerCode = -1;
    int answerValue = 0;
    {
        std::lock_guard guard(state_.lock);
        hasQuestion = !state_.set.questions.empty();
        // Replaces whatever GetQuestionText put into q. That call leaves q at its defaults while
        // the question's delay still runs, but the flags and type are needed then too.
        if (hasQuestion)
            q = state_.set.questions.front();
        hasTest = hasQuestion || !state_.set.groups.empty();
        minimum = state_.set.scaleMin;
        maximum = state_.set.scaleMax;
        answerCode = state_.answerCode;
        answerValue = state_.answerValue;
    }
    const bool yn = hasQuestion && q.HasFlag("yn");
    // Differing limits give scale buttons unless the question carries "yn"; "range" forces them
    // even so. The two sets exclude each other, and hide removes both.
    bool scaleMode = minimum != maximum && !yn;
    if (hasQuestion && q.HasFlag("range"))
        scaleMode = true;
    const bool colours = hasQuestion && q.type == L"colors";
    bool hide = colours || (minimum == -1 && !yn) || !hasTest;
    if (hasQuestion && q.HasFlag("sq") && answerCode > 0)
        hide = true;
    // Buttons become usable one second after the question is shown: a shownTime of 12.0 enables
    // them from 13.0. In the window of a child hub they stay disabled.
    const bool ready = hasQuestion && app->ParentHub() == nullptr && q.shownTime <= now - 1.0;
    const bool shows = !text.empty();

    Hatch(yes_, answerCode == 6 && shows ? kGreen : CMxExButton::kNoHatch);
    SetEnabled(yes_, shows && ready);
    Place(yes_, !scaleMode && !hide);
    Hatch(no_, answerCode == 7 && shows ? kRed : CMxExButton::kNoHatch);
    SetEnabled(no_, shows && ready);
    Place(no_, !scaleMode && !hide);

    Hatch(start_, running ? kGreen : CMxExButton::kNoHatch);
    Place(start_, app->Engine().GetI1(MX_VAR_NFRAME) >= 3 && app->Stat().adapters[4].IsStarted());

    for (int i = 0; i < kScaleButtons; ++i) {
        CMxExButton* button = ScaleButton(i);
        if (button == nullptr)
            continue;
        const int value = minimum + i;
        SetEnabled(*button, shows && q.progress > 0.1 && ready);
        Hatch(*button, value == answerValue && shows ? kGreen : CMxExButton::kNoHatch);
        Place(*button, scaleMode && !hide && value != 0);
    }

    if (name_.Handle() != nullptr && !running) {
        std::wstring saved;
        {
            std::lock_guard guard(nameLock_);
            saved = std::exchange(savedItemName_, std::wstring());
        }
        // The name the item had before the test returns once, to the item it was taken from; an empty or
        // one-letter saved name never blanks the name typed for the test.
        if (saved.size() > 1)
            if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load())
                db->SetItemData(L"name", saved.c_str());
        Place(name_, true);
        state_.dirty.store(1);
    }
}

std::wstring CMxExLDWindow::GetQuestionText(LDQuestion* question) {
    std::lock_guard guard(state_.lock);
    if (state_.set.questions.empty() || !app->IsCaptureActive() || !test_.IsRunning() ||
        !(static_cast<double>(app->ClockMks()) / 1e6 > 1.0))
        return {};
    const LDQuestion& q = state_.set.questions.front();
    // Both times are in milliseconds, the delay in seconds. A question begun at 5000 with a delay
    // of 1.5 is still silent at 6200, since 1.2 is less than 1.5. The caller's question is left
    // untouched on this return and on the ones before it.
    const double since =
        (static_cast<double>(state_.GetElapsedMs()) - static_cast<double>(state_.QuestionStartMs())) / 1000.0;
    if (since < q.delay)
        return {};
    bool hasText = false;
    {
        // Taken while the window lock is held, so the order is window lock, then test lock. Code
        // that takes both the other way round could deadlock with this.
        std::lock_guard testGuard(test_.testLock);
        hasText = !test_.questionText.empty();
    }
    if (!hasText && q.kind != L"AUDIO" && q.kind != L"MANUAL")
        return {};
    if (question != nullptr)
        *question = q;
    if (q.text.empty())
        return {};
    // The number goes before the text only when there is no header; otherwise DrawQuestion puts it
    // before the header. Question 3 with the text "Ready." becomes "3. Ready", as dots and spaces
    // are trimmed from both ends.
    const std::wstring text =
        !q.HasFlag("nocnt") && q.header.empty() ? std::to_wstring(q.number) + L". " + q.text : q.text;
    return Trimmed(text, L" .");
}

// ---- painting ----

bool CMxExLDWindow::OnEraseBackground(mx::DrawContext&) {
    return true;
} // the paint covers every pixel

void CMxExLDWindow::OnPaint(mx::DrawContext& dc) {
    // Neither a step nor the end of a test is waited for: the window is drawn at a later tick.
    std::unique_lock guard(state_.lock, std::defer_lock);
    if (CMxExLDW::stepCounter.load() != 0 || !guard.try_lock()) {
        state_.dirty.store(1);
        return;
    }
    const mx::RECT client = ClientRect();
    // The lowest edge of the visible scale buttons plus 2. The strip down to it is painted white
    // and the question drawn below, so long texts do not run under the buttons. With no scale
    // button visible the question gets the whole client area.
    int a = client.top;
    for (int j = 0; j < kScaleButtons; ++j)
        if (CMxExButton* button = ScaleButton(j); button != nullptr && button->IsVisible())
            a = std::max(a, static_cast<int>(ChildRect(*button).bottom) + 2);
    if (a > client.top)
        dc.FillSolidRect({client.left, client.top, client.right, a}, kWhite);
    DrawQuestion(dc, {client.left, client.top + a, client.right, client.bottom});
    state_.dirty.store(0);
}

bool CMxExLDWindow::DrawQuestion(mx::DrawContext& dc, const mx::RECT& rect) {
    dc.FillSolidRect(rect, kWhite);
    LDQuestion q;
    bool hasQuestion = false;
    std::int64_t questionStart = -1;
    int answerCode = -1;
    int minimum = 0;
    {
        std::lock_guard guard(state_.lock);
        hasQuestion = !state_.set.questions.empty();
        if (hasQuestion)
            q = state_.set.questions.front();
        questionStart = state_.QuestionStartMs();
        answerCode = state_.answerCode;
        minimum = state_.set.scaleMin;
    }
    if (!hasQuestion)
        return true;
    const int H = Height(rect);
    mx::RECT A = rect;
    mx::RECT B = rect;
    if (start_.Handle() != nullptr)
        A.left = ChildRect(start_).right + H / 8;
    // A is the area left of the Yes button and B one of the same width to the right of it. When
    // divide places No right of the middle, B starts after No instead.
    if (yes_.Handle() != nullptr && yes_.IsVisible()) {
        const mx::RECT yes = ChildRect(yes_);
        A.right = yes.left - H / 8;
        B.left = yes.right + H / 8;
        B.right = B.left + Width(A);
    }
    if (no_.Handle() != nullptr && no_.IsVisible() && q.divide != 0) {
        B.left = ChildRect(no_).right + H / 8;
        B.right = B.left + Width(A);
    }
    if (Width(A) <= 0 || Height(A) <= 0)
        return true;

    const bool running = test_.IsRunning();
    // The question file's name is shown while no test runs and for the first two seconds of a
    // question.
    if (!running || static_cast<std::int64_t>(state_.GetElapsedMs()) - questionStart < 2000) {
        const std::wstring file = state_.GetQuestionFile();
        const std::size_t cut = file.find_last_of(L"\\/");
        fileNameFont_.CreateDrawFont(12, mx::FW_NORMAL);
        dc.SelectFont(*fileNameFont_.Get());
        dc.SetBkMode(mx::TRANSPARENT);
        dc.SetTextColor(kBlack);
        dc.ExtTextOut(A.left, A.top, mx::ETO_CLIPPED, &A,
                      cut == std::wstring::npos ? file : file.substr(cut + 1));
    }

    double p = 0;
    bool header = false;
    LDQuestion shown;
    std::wstring text = GetQuestionText(&shown);
    if (!text.empty()) {
        std::wstring line = shown.header;
        if (!line.empty() && !shown.HasFlag("nocnt"))
            line = std::to_wstring(shown.number) + L". " + line;
        if (!line.empty()) {
            // The header becomes the first line of the first column: '^' separates lines and '|'
            // columns, and both are split further down.
            text = line + L"^" + text;
            header = true;
        }
        p = shown.progress;
    }
    if ((name_.Handle() != nullptr && name_.IsVisible()) || (q.HasFlag("sq") && answerCode > 0))
        text.clear();
    if (text.empty())
        return true;
    if (yes_.Handle() != nullptr && !yes_.IsVisible() && minimum >= 0)
        UpdateQuestionView();

    struct Column {
        mx::RECT area;
        std::vector<std::wstring> lines;
    };
    std::vector<Column> columns;
    // The first part goes to A and any later one to B.
    for (const std::wstring& part : Split(text, L'|'))
        columns.push_back({columns.empty() ? A : B, Split(part, L'^')});

    // One font height serves every line: it starts high and is only ever lowered. Two lines in a
    // height of 200 start at 75; if a line then measures 1000 in an area of 800, the height falls
    // to 75 * 800 / 1000 = 60 for all.
    int m = 1600;
    for (const Column& column : columns) {
        const int k = static_cast<int>(column.lines.size());
        const int areaWidth = Width(column.area);
        for (const std::wstring& line : column.lines) {
            const int lineHeight = Height(column.area) / k;
            int w = 3 * lineHeight / 4;
            m = std::min(m, w);
            textFont_.CreateDrawFont(std::max(1, m), mx::FW_NORMAL);
            dc.SelectFont(*textFont_.Get());
            const int tw = static_cast<int>(dc.GetTextExtent(line).cx);
            if (tw > 0 && areaWidth - lineHeight / 4 < tw) {
                w = static_cast<int>(static_cast<std::int64_t>(w) * areaWidth / tw);
                m = std::min(m, w);
            }
        }
    }
    // Made again because the loop leaves the font of the last line it tried, which may be larger
    // than the final height.
    textFont_.CreateDrawFont(std::max(1, m), mx::FW_NORMAL);
    dc.SelectFont(*textFont_.Get());
    dc.SetBkMode(mx::TRANSPARENT);

    const int h = header ? 1 : 0;
    for (const Column& column : columns) {
        const mx::RECT& area = column.area;
        const int n = static_cast<int>(column.lines.size());
        // Lines step by three quarters of F. With a header, two more lines and a height of 300, F
        // is 300 / 4 = 75 and the lines start at 0, 56 and 112.
        const int F = Height(area) / (h + n);
        // A column that holds nothing but the header's line has no share of the progress.
        const double share = n - h > 0 ? 1.0 / (n - h) : 0.0;
        for (int i = 0; i < n; ++i) {
            const std::wstring& line = column.lines[static_cast<std::size_t>(i)];
            const int tw = static_cast<int>(dc.GetTextExtent(line).cx);
            const int x = area.left + Width(area) / 2 - tw / 2;
            const int y = area.top + 3 * i * F / 4;
            int green = 0;
            if (i >= h && share > 0) {
                // Each line below the header stands for an equal share of the progress. With two
                // such lines and p = 0.75, the first is past its end at 0.5 and wholly green; the
                // second has covered 0.25 of its 0.5, so half its width is green.
                const double from = (i - h) * share;
                const double to = from + share;
                if (p > to)
                    green = tw;
                else if (p > from)
                    green = static_cast<int>((p - from) / share * tw);
            }
            const mx::RECT lineRect{x, y, x + tw, y + F};
            // The line is drawn twice from the same origin, once per colour, and clipped where the
            // colours meet. The change can therefore fall inside a letter without shifting any
            // text. Clipping to the area also keeps a wide line out of the neighbouring column.
            const mx::RECT greenPart = Clip({x, y, x + green, y + F}, area);
            const mx::RECT blackPart = Clip({x + green, y, lineRect.right, y + F}, area);
            if (green > 0) {
                dc.SetTextColor(kGreen);
                dc.ExtTextOut(x, y, mx::ETO_CLIPPED, &greenPart, line);
            }
            if (green < tw) {
                dc.SetTextColor(kBlack);
                dc.ExtTextOut(x, y, mx::ETO_CLIPPED, &blackPart, line);
            }
        }
    }
    return true;
}

// ---- the window of the question window's state ----

bool CMxExLDW::CreateWindow(mx::HWND parent) {
    mx::Window* owner = mx::Window::FromHandle(parent);
    if (owner == nullptr)
        return false;
    // Made once and kept even when the window itself fails, so a later call tries again with the
    // same object. If the window already exists, the call succeeds without making another.
    if (!view_)
        view_ = std::make_unique<CMxExLDWindow>(app, *this, test_);
    return view_->Handle() != nullptr ||
           view_->Create(owner, {0, 0, 10, 10}, mx::WS_CHILD | mx::WS_CLIPCHILDREN, 0);
}

mx::HWND CMxExLDW::GetWindow() const {
    return view_ ? view_->Handle() : nullptr;
}

void CMxExLDW::UpdateButtonTexts() {
    // The state may run without a window; the caption is then simply not set, and OnCreate sets it
    // when the window is made.
    if (view_)
        view_->UpdateButtonTexts();
}

void CMxExLDW::TakeItemNameForTest() {
    if (view_)
        view_->TakeItemNameForTest();
}
