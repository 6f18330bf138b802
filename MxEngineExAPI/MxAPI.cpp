// The flat functions over the flat interface's object.
#include <atomic>
#include <cwchar>
#include <new>

#include "MxEngineExAPI/CMxEngineExAPIc.h"
#include "MxEngineExAPI/MxEngineExAPI.h"

namespace {

// Offers the host object's methods as plain functions for callers that cannot use C++ classes. A
// call checks the object for null, forwards to the method of the same purpose and turns a bool
// result into an int code where the interface wants one. Variables and menu commands come in
// pairs, one by numeric id and one by tag text. The measurement command gets extra work: its files
// are named before the command is passed on. Callback setters share one helper that stores into
// the object's atomic slots.
constexpr const wchar_t* kMeasurementCommand = L"ID_ACTION_MEASUREMENT";

// The measurement command's id, looked up once for the process by the first object that can tell it.
int MeasurementCommand(CMxEngineExAPIc& object) {
    static std::atomic<int> id{0};
    // 0 stands for not yet known: while Tag2Id answers 0 the lookup is repeated on the next call,
    // and the first other answer is kept for every object of the process. Threads that meet here
    // at the same time may both look it up.
    if (id.load() == 0)
        id.store(object.Tag2Id(kMeasurementCommand));
    return id.load();
}

// A callback takes effect for the calls that read it from now on.
template <class Callback>
void Store(CMxEngineExAPIc* object, std::atomic<Callback> CMxEngineExAPIc::*slot, Callback callback) {
    // The member pointer picks the slot, so one body serves callbacks of different types, and the
    // compiler rejects a callback whose type does not match its slot. A null callback is stored
    // like any other and switches that event off.
    if (object != nullptr)
        (object->*slot).store(callback);
}

} // namespace

MXAPI_EXPORT CMxEngineExAPIc* MxAPI_CreateObject(void) {
    // The host owns the object until it hands it to MxAPI_DeleteObject.
    return new (std::nothrow) CMxEngineExAPIc;
}

MXAPI_EXPORT void MxAPI_DeleteObject(CMxEngineExAPIc* object) {
    // Deleting null does nothing. For a live object the destructor calls Stop before the members
    // go.
    delete object;
}

MXAPI_EXPORT int MxAPI_Start(CMxEngineExAPIc* object) {
    if (object == nullptr)
        return -1;
    // The bool is turned round: success becomes 0 and failure 1, leaving -1 for the null object.
    return object->Start() ? 0 : 1;
}

MXAPI_EXPORT void MxAPI_Stop(CMxEngineExAPIc* object) {
    if (object != nullptr)
        object->Stop();
}

MXAPI_EXPORT int MxAPI_SetBasePath(CMxEngineExAPIc* object, const wchar_t* path) {
    // A null object gives 1 here, not the -1 of MxAPI_Start or MxAPI_GetBasePath.
    if (object == nullptr)
        return 1;
    object->SetBasePath(path);
    return 0;
}

MXAPI_EXPORT int MxAPI_GetBasePath(CMxEngineExAPIc* object, wchar_t* buffer, int size) {
    if (object == nullptr)
        return -1;
    // A null buffer also ends in 1, since the method refuses it before looking at the path.
    return object->GetBasePath(buffer, size) ? 0 : 1;
}

MXAPI_EXPORT const wchar_t* MxAPI_GetConfigBase(void) {
    // The framework instance gives the same answer from its own GetConfigBase: there is no
    // separate configuration folder.
    return nullptr;
}

MXAPI_EXPORT int MxAPI_IsSessionStarted(CMxEngineExAPIc* object) {
    if (object == nullptr)
        return -1;
    // Here 1 means yes, unlike the functions where 0 reports success, so a host must test for 1
    // and not merely for non-zero: -1 is the null object.
    return object->IsSessionStarted() ? 1 : 0;
}

MXAPI_EXPORT int MxAPI_OpenDocument(CMxEngineExAPIc* object, const wchar_t* path) {
    return object != nullptr ? object->OpenDocument(path) : -1;
}

MXAPI_EXPORT void MxAPI_SetFileName(CMxEngineExAPIc* object, const wchar_t* name) {
    if (object != nullptr)
        object->SetFileName(name);
}

MXAPI_EXPORT void MxAPI_PutVarF(CMxEngineExAPIc* object, float value, int id, int index, int flag) {
    if (object != nullptr)
        object->PutVar(value, id, index, flag);
}

MXAPI_EXPORT void MxAPI_PutVarFt(CMxEngineExAPIc* object, float value, const wchar_t* tag, int index,
                                 int flag) {
    if (object != nullptr)
        object->PutVar(value, tag, index, flag);
}

MXAPI_EXPORT void MxAPI_PutVarI(CMxEngineExAPIc* object, int value, int id, int index, int flag) {
    if (object != nullptr)
        object->PutVar(value, id, index, flag);
}

MXAPI_EXPORT void MxAPI_PutVarIt(CMxEngineExAPIc* object, int value, const wchar_t* tag, int index,
                                 int flag) {
    if (object != nullptr)
        object->PutVar(value, tag, index, flag);
}

MXAPI_EXPORT void MxAPI_PutVarS(CMxEngineExAPIc* object, const wchar_t* value, int id, int index, int flag) {
    if (object != nullptr)
        object->PutVar(value, id, index, flag);
}

MXAPI_EXPORT void MxAPI_PutVarSt(CMxEngineExAPIc* object, const wchar_t* value, const wchar_t* tag, int index,
                                 int flag) {
    if (object != nullptr)
        object->PutVar(value, tag, index, flag);
}

MXAPI_EXPORT float MxAPI_GetVarF(CMxEngineExAPIc* object, int id, int index, int flag) {
    // A 0 for a null object looks the same as a variable that holds 0, so the host cannot tell the
    // two apart from the result.
    return object != nullptr ? object->GetVarF1(id, index, flag) : 0.0f;
}

MXAPI_EXPORT float MxAPI_GetVarFt(CMxEngineExAPIc* object, const wchar_t* tag, int index, int flag) {
    return object != nullptr ? object->GetVarF1(tag, index, flag) : 0.0f;
}

MXAPI_EXPORT int MxAPI_GetVarI(CMxEngineExAPIc* object, int id, int index, int flag) {
    return object != nullptr ? object->GetVarI1(id, index, flag) : 0;
}

MXAPI_EXPORT int MxAPI_GetVarIt(CMxEngineExAPIc* object, const wchar_t* tag, int index, int flag) {
    return object != nullptr ? object->GetVarI1(tag, index, flag) : 0;
}

MXAPI_EXPORT const wchar_t* MxAPI_GetVarS(CMxEngineExAPIc* object, int id, int index, int flag) {
    // The pointer is not the host's to free, and a text needed beyond the next call for the same
    // id and index has to be copied.
    return object != nullptr ? object->GetVarStr(id, index, flag) : nullptr;
}

MXAPI_EXPORT const wchar_t* MxAPI_GetVarSt(CMxEngineExAPIc* object, const wchar_t* tag, int index, int flag) {
    return object != nullptr ? object->GetVarStr(tag, index, flag) : nullptr;
}

MXAPI_EXPORT const wchar_t* MxAPI_Id2Tag(CMxEngineExAPIc* object, int id) {
    return object != nullptr ? object->Id2Tag(id) : nullptr;
}

MXAPI_EXPORT int MxAPI_Tag2Id(CMxEngineExAPIc* object, const wchar_t* tag) {
    return object != nullptr ? object->Tag2Id(tag) : 0;
}

MXAPI_EXPORT void MxAPI_menuStatus(CMxEngineExAPIc* object, int id, int* enabled, int* checked) {
    int noEnabled = 0;
    int noChecked = 0;
    // A null pointer is replaced by a local, so the host can ask for just one of the two states.
    // With a null object nothing is called and the host's integers keep what they held.
    if (object != nullptr)
        object->menuStatus(id, enabled != nullptr ? *enabled : noEnabled,
                           checked != nullptr ? *checked : noChecked);
}

MXAPI_EXPORT void MxAPI_menuStatust(CMxEngineExAPIc* object, const wchar_t* tag, int* enabled, int* checked) {
    int noEnabled = 0;
    int noChecked = 0;
    if (object != nullptr)
        object->menuStatus(tag, enabled != nullptr ? *enabled : noEnabled,
                           checked != nullptr ? *checked : noChecked);
}

MXAPI_EXPORT void MxAPI_menuAction(CMxEngineExAPIc* object, int id) {
    if (object == nullptr)
        return;
    // Id 0 is ruled out first because MeasurementCommand also answers 0 while the command is
    // unknown, and the two would otherwise match. False lets a file name that has been set win
    // over the time.
    if (id != 0 && id == MeasurementCommand(*object))
        object->NameMeasurement(false);
    // The naming comes before the action, so that files written as a result of the command already
    // find the new measurement name.
    object->menuAction(id);
}

MXAPI_EXPORT void MxAPI_menuActiont(CMxEngineExAPIc* object, const wchar_t* tag) {
    if (object == nullptr)
        return;
    // The tag is compared as text, so no id lookup is needed; the null test protects wcscmp, and a
    // null tag is still passed on to menuAction. With the file name "run1" set, this path still
    // names by the seconds, while the id path uses "run1".
    if (tag != nullptr && std::wcscmp(tag, kMeasurementCommand) == 0)
        object->NameMeasurement(true);
    object->menuAction(tag);
}

MXAPI_EXPORT void MxAPI_SetCallback_OnNewVar(CMxEngineExAPIc* object, MxAPI_OnNewVar callback) {
    // Storing is allowed before or after Start: a hook loads its slot anew for each event, so the
    // change shows from the next event on, while a call already under way finishes with the old
    // callback.
    Store(object, &CMxEngineExAPIc::onNewVar, callback);
}

MXAPI_EXPORT void MxAPI_SetCallback_OnVideoFrame(CMxEngineExAPIc* object, MxAPI_OnVideoFrame callback) {
    Store(object, &CMxEngineExAPIc::onVideoFrame, callback);
}

MXAPI_EXPORT void MxAPI_SetCallback_OnWriteFile(CMxEngineExAPIc* object, MxAPI_OnWriteFile callback) {
    // This replaces the default writer set by the constructor. The new callback also receives the
    // permission queries with null data and length 0, so it must answer those without writing.
    Store(object, &CMxEngineExAPIc::onWriteFile, callback);
}

MXAPI_EXPORT void MxAPI_SetCallback_OnSessionStart(CMxEngineExAPIc* object, MxAPI_OnSessionStart callback) {
    Store(object, &CMxEngineExAPIc::onSessionStart, callback);
}

MXAPI_EXPORT void MxAPI_SetCallback_OnSessionAbort(CMxEngineExAPIc* object, MxAPI_OnSessionAbort callback) {
    Store(object, &CMxEngineExAPIc::onSessionAbort, callback);
}

MXAPI_EXPORT void MxAPI_SetCallback_OnSessionStopped(CMxEngineExAPIc* object,
                                                     MxAPI_OnSessionStopped callback) {
    Store(object, &CMxEngineExAPIc::onSessionStopped, callback);
}

MXAPI_EXPORT void MxAPI_SetCallback_OnSessionClosed(CMxEngineExAPIc* object, MxAPI_OnSessionClosed callback) {
    Store(object, &CMxEngineExAPIc::onSessionClosed, callback);
}
