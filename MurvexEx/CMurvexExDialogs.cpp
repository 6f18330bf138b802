/*
 * Modal boxes that put typed text into the current core's framework and act on the framework's
 * verdict, plus a plain ID prompt and a version box. A password box gets the id of a verdict
 * variable and reaches the text variables by subtracting from it, so those ids must stay adjacent.
 * The helpers look the framework up again on each call; without an app or a current core a verdict
 * reads as refused and a write is dropped. The lifetime of a password box also spans the pause of
 * the settings lock.
 */
#include "MurvexEx/CMurvexExDialogs.h"

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "platform/base/Clock.h"
#include "platform/window/WindowSystem.h"

namespace {

CMxEngineExNS::CMxEngineEx21* CurrentFramework() {
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* core = app != nullptr ? app->CurrentCore() : nullptr;
    return core != nullptr ? &core->framework : nullptr;
}

bool Accepted(int ok) {
    CMxEngineExNS::CMxEngineEx21* framework = CurrentFramework();
    return framework != nullptr && framework->GetVar(ok, 0, mx::VT_INT, 1).intVal() != 0;
}

void PutText(int id, const std::wstring& text) {
    if (CMxEngineExNS::CMxEngineEx21* framework = CurrentFramework())
        framework->PutVar(id, 0, mx::Variant::Text(text), 1);
}

// The current language's text for the key, or the fallback.
std::wstring Text(const wchar_t* key, const wchar_t* fallback) {
    CMxEngineExNS::CMxEngineEx21* framework = CurrentFramework();
    CMxEngineExNS::CMxEngineExLangInterface* language = framework != nullptr ? framework->GetLang() : nullptr;
    const wchar_t* text = language != nullptr ? language->Get(key, nullptr) : nullptr;
    // An entry that exists but is empty counts as missing too.
    return text != nullptr && *text != L'\0' ? text : fallback;
}

// While a password box is open the settings do not lock themselves again; closing it counts as activity.
void PasswordBoxOpens() {
    // This is one mark, not a count, so password boxes must not overlap: the first to close would
    // replace the -1 with a time.
    if (CMurvexExApp* app = CMurvexExApp::Get())
        app->m_tLockActivity = -1;
}

void PasswordBoxCloses() {
    if (CMurvexExApp* app = CMurvexExApp::Get())
        app->m_tLockActivity = static_cast<std::int64_t>(mx::GetTickCount64());
}

} // namespace

CPwdDlg::CPwdDlg(int ok) : Dialog(L"Password", {260, 80}), ok_(ok) {
    PasswordBoxOpens();
}

CPwdDlg::~CPwdDlg() {
    PasswordBoxCloses();
}

bool CPwdDlg::OnInitDialog() {
    return password.Create(this, {10, 10, 250, 34}, kPasswordEdit, true) &&
           okButton.Create(this, L"OK", {170, 44, 250, 72}, mx::IDOK);
}

void CPwdDlg::OnOK() {
    // The text is stored before the verdict is read, because the verdict concerns the text just
    // written. With ok_ = 500 the text goes to 499 and the answer comes from 500. After a refusal
    // the box stays open for another try.
    PutText(ok_ - 1, password.Text());
    if (Accepted(ok_))
        EndDialog(mx::IDOK);
}

bool CheckPassword(int ok) {
    if (Accepted(ok))
        return true;
    // As a local object the box is destroyed before the caller gets the result, so the lock's
    // activity time is already renewed by then.
    CPwdDlg box(ok);
    return box.DoModal(mx::GetMainWindow()) == mx::IDOK;
}

CPwdDlg2::CPwdDlg2(int ok) : Dialog(Text(L"MX_INFO_PWD_NEW", L"Password"), {320, 140}), ok_(ok) {
    PasswordBoxOpens();
}

CPwdDlg2::~CPwdDlg2() {
    PasswordBoxCloses();
}

bool CPwdDlg2::OnInitDialog() {
    const bool made =
        currentLabel.Create(this, Text(L"MX_INFO_PWD0", L"Password:"), {10, 10, 130, 34}, 1008) &&
        current.Create(this, {140, 10, 310, 34}, kCurrentEdit, true) &&
        newLabel.Create(this, Text(L"MX_INFO_PWD1", L"New password:"), {10, 40, 130, 64}, 1010) &&
        fresh.Create(this, {140, 40, 310, 64}, kNewEdit, true) &&
        repeatLabel.Create(this, Text(L"MX_INFO_PWD2", L"Retype password:"), {10, 70, 130, 94}, 1014) &&
        repeat.Create(this, {140, 70, 310, 94}, kRepeatEdit, true) &&
        okButton.Create(this, Text(L"BUTTON_OK", L"OK"), {230, 104, 310, 132}, mx::IDOK);
    if (!made)
        return false;
    // The handlers are installed only once every control exists, since UpdateOk reads several of
    // them. The current password is handed over on each change, so the verdict matches the field.
    current.SetChangeHandler([this] {
        PutText(ok_ - 1, current.Text());
        UpdateOk();
    });
    fresh.SetChangeHandler([this] { UpdateOk(); });
    repeat.SetChangeHandler([this] { UpdateOk(); });
    // This clears an earlier entry, so the first verdict is for the empty field on show.
    PutText(ok_ - 1, L"");
    UpdateOk();
    return true;
}

void CPwdDlg2::UpdateOk() {
    okButton.Enable(fresh.Text() == repeat.Text() && Accepted(ok_));
}

void CPwdDlg2::OnOK() {
    // With ok_ = 500 the new password goes to 498, while 499 still holds the current one.
    PutText(ok_ - 2, fresh.Text());
    EndDialog(mx::IDOK);
}

CUserIdDlg::CUserIdDlg() : Dialog(L"ID", {260, 80}) {}

bool CUserIdDlg::OnInitDialog() {
    if (!id.Create(this, {10, 10, 250, 34}, 1006) ||
        !okButton.Create(this, L"OK", {170, 44, 250, 72}, mx::IDOK))
        return false;
    // The text is set before its handler exists, so the button's first state is set by hand below.
    id.SetText(m_strID);
    id.SetChangeHandler([this] { okButton.Enable(!id.Text().empty()); });
    okButton.Enable(!id.Text().empty());
    return true;
}

void CUserIdDlg::OnOK() {
    // An empty field leaves m_strID as it was and the box open.
    if (id.Text().empty())
        return;
    m_strID = id.Text();
    EndDialog(mx::IDOK);
}

CAboutDlg::CAboutDlg() : Dialog(L"About", {300, 110}) {}

bool CAboutDlg::OnInitDialog() {
    std::wstring name, versionText;
    CMurvexExApp::GetVersionText(name, versionText);
    return version.Create(this, L"Version 10.0", {20, 14, 290, 36}, 1004) &&
           product.Create(this, name + L" " + versionText + L" -" + GetFrameworkVersionText(),
                          {20, 40, 290, 62}, 1005) &&
           okButton.Create(this, L"OK", {210, 74, 290, 102}, mx::IDOK);
}
