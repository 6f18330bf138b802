// The host class: forwarding to the framework instance, and the hooks' defaults.
#include "MxEngineExAPI/CMxEngineExAPI.h"

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineExAPI/CMxEngineExAPIRef.h"

namespace {

// Gives the host plain calls with ids or tags and passes them to the running framework instance,
// if there is one. Calls that need the instance take a shared reference from the adapter first, so
// a Stop on another thread cannot delete it in the middle of the call; without an instance they
// return a neutral value or do nothing. Tag overloads resolve the tag and then call the virtual id
// overload, so a host that overrides the id form also receives the tag calls. The hooks at their
// defaults leave the work to the adapter's fallback.
float AsFloat(const mx::Variant& value) {
    return value.vt() == mx::VT_R4 ? value.fltVal() : 0.0f;
}

int AsInt(const mx::Variant& value) {
    // The type must match exactly: a value of another type is not converted but read as 0.
    return value.vt() == mx::VT_INT ? value.intVal() : 0;
}

} // namespace

// This makes the adapter alone; the framework instance is created in Start.
CMxEngineExAPI::CMxEngineExAPI() : ref_(std::make_unique<CMxEngineExAPIRef>(*this)) {}

CMxEngineExAPI::~CMxEngineExAPI() {
    // The adapter is called directly, past the refusal in Stop, while ref_ still exists. A derived
    // host's part is already destroyed here, so hooks raised during this stop reach the defaults
    // of this class; a host that needs its own hooks until the end calls Stop first.
    ref_->StopEngine();
}

bool CMxEngineExAPI::Start() {
    // A hook runs on a thread the instance waits for, and the engine thread cannot wait for itself.
    if (CMxEngineExAPIRef::InHook() || mxapi::EngineThread::IsCurrent())
        return false;
    return ref_->StartEngine();
}

void CMxEngineExAPI::Stop() {
    // The refusal is silent: the instance keeps running and the caller gets no sign of it.
    if (CMxEngineExAPIRef::InHook() || mxapi::EngineThread::IsCurrent())
        return;
    ref_->StopEngine();
}

void CMxEngineExAPI::Unused3() {}

int CMxEngineExAPI::OpenDocument(const wchar_t* path) {
    const auto framework = ref_->Framework();
    return framework ? framework->OpenDocument(path) : -1;
}

void CMxEngineExAPI::OnNewVar(int, int) {}

int CMxEngineExAPI::OnVideoFrame(double, unsigned char*, long, void*) {
    return 0;
}

void CMxEngineExAPI::menuAction(const wchar_t* tag) {
    // An id of 0 stands for an unknown tag, a null tag or no running instance.
    if (const int id = Tag2Id(tag); id != 0)
        menuAction(id);
}

void CMxEngineExAPI::menuAction(int id) {
    if (const auto framework = ref_->Framework())
        framework->OnMenu(id);
}

// When the tag has no id or no instance runs, enabled and checked are left untouched, so the
// caller must set them beforehand.
void CMxEngineExAPI::menuStatus(const wchar_t* tag, int& enabled, int& checked) {
    if (const int id = Tag2Id(tag); id != 0)
        menuStatus(id, enabled, checked);
}

void CMxEngineExAPI::menuStatus(int id, int& enabled, int& checked) {
    if (const auto framework = ref_->Framework())
        framework->GetMenuState(id, enabled, checked, nullptr);
}

int CMxEngineExAPI::Tag2Id(const wchar_t* tag) {
    const auto framework = ref_->Framework();
    return framework && tag != nullptr ? framework->Tag2Id(tag, false) : 0;
}

const wchar_t* CMxEngineExAPI::Id2Tag(int id) {
    const auto framework = ref_->Framework();
    return framework ? framework->Id2Tag(id) : nullptr;
}

float CMxEngineExAPI::GetVarF1(const wchar_t* tag, int index, int flag) {
    // Unlike the menu calls, the variable calls do not stop at an unknown tag: id 0 is passed on
    // to the framework like any other id.
    return GetVarF1(Tag2Id(tag), index, flag);
}

float CMxEngineExAPI::GetVarF1(int id, int index, int flag) {
    const auto framework = ref_->Framework();
    // The value is requested as VT_R4, the one type AsFloat accepts, so an answer of another type
    // becomes 0.0.
    return framework ? AsFloat(framework->GetVar(id, index, mx::VT_R4, flag)) : 0.0f;
}

int CMxEngineExAPI::GetVarI1(const wchar_t* tag, int index, int flag) {
    return GetVarI1(Tag2Id(tag), index, flag);
}

int CMxEngineExAPI::GetVarI1(int id, int index, int flag) {
    const auto framework = ref_->Framework();
    return framework ? AsInt(framework->GetVar(id, index, mx::VT_INT, flag)) : 0;
}

const wchar_t* CMxEngineExAPI::GetVarStr(const wchar_t* tag, int index, int flag) {
    return GetVarStr(Tag2Id(tag), index, flag);
}

const wchar_t* CMxEngineExAPI::GetVarStr(int id, int index, int flag) {
    // The adapter does this work because the returned pointer needs storage that outlives the
    // call.
    return ref_->GetVarStr(id, index, flag);
}

void CMxEngineExAPI::PutVar(const wchar_t* value, const wchar_t* tag, int index, int flag) {
    PutVar(value, Tag2Id(tag), index, flag);
}

void CMxEngineExAPI::PutVar(const wchar_t* value, int id, int index, int flag) {
    // A null text is written as an empty text, so a null pointer does not reach Text.
    if (const auto framework = ref_->Framework())
        framework->PutVar(id, index, mx::Variant::Text(value != nullptr ? value : L""), flag);
}

void CMxEngineExAPI::PutVar(int value, const wchar_t* tag, int index, int flag) {
    PutVar(value, Tag2Id(tag), index, flag);
}

void CMxEngineExAPI::PutVar(int value, int id, int index, int flag) {
    if (const auto framework = ref_->Framework())
        framework->PutVar(id, index, mx::Variant::Int(mx::VT_I4, value), flag);
}

void CMxEngineExAPI::PutVar(float value, const wchar_t* tag, int index, int flag) {
    PutVar(value, Tag2Id(tag), index, flag);
}

void CMxEngineExAPI::PutVar(float value, int id, int index, int flag) {
    if (const auto framework = ref_->Framework())
        framework->PutVar(id, index, mx::Variant::Float(value), flag);
}

void CMxEngineExAPI::Unused25() {}

bool CMxEngineExAPI::canWrite(const wchar_t*) {
    return false;
}

bool CMxEngineExAPI::WriteFile(const wchar_t*, const void*, int, bool) {
    return false;
}

bool CMxEngineExAPI::GetBasePath(wchar_t*, int) {
    return false;
}

bool CMxEngineExAPI::GetItemBasePath(int, wchar_t*, int) {
    return false;
}

bool CMxEngineExAPI::GetSessionFilePath(const wchar_t*, wchar_t*, int) {
    return false;
}

bool CMxEngineExAPI::NewItemName(const wchar_t*, wchar_t*, int) {
    return false;
}

bool CMxEngineExAPI::OnSessionStart() {
    return false;
}

void CMxEngineExAPI::OnSessionAbort() {}

void CMxEngineExAPI::OnSessionStopped(const wchar_t*) {}

void CMxEngineExAPI::OnSessionClosed(const wchar_t*) {}

bool CMxEngineExAPI::IsSessionStarted() {
    // The instance keeps the adapter's database chain valid while it lives.
    const auto framework = ref_->Framework();
    // Both conditions count: without an instance the answer is false and the adapter's session
    // state is not asked.
    return framework && ref_->IsStarted();
}

void* CMxEngineExAPI::CreateFaceEngine(const wchar_t* path) {
    const auto framework = ref_->Framework();
    // The engine pointer is borrowed from the instance; the local framework reference keeps its
    // owner alive until the call returns.
    CMxEngine21* engine = framework ? framework->GetEngine() : nullptr;
    return engine != nullptr ? engine->CreateFaceEngine(path) : nullptr;
}

int CMxEngineExAPI::FaceDetect(void* engine, int* x, int* y, int* width, int* height, int* extra,
                               unsigned char* pixels, long imageWidth, long imageHeight, long bitsPerPixel) {
    const auto framework = ref_->Framework();
    CMxEngine21* front = framework ? framework->GetEngine() : nullptr;
    // Without an engine the result is 0 and the output pointers are not written.
    return front != nullptr ? front->FaceDetect(engine, x, y, width, height, extra, pixels, imageWidth,
                                                imageHeight, bitsPerPixel)
                            : 0;
}
