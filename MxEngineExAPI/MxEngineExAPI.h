/* The flat host interface: plain functions over one framework object, for host programs in C, Python and
 * other languages that cannot use the host class. The host creates an object, installs its callbacks, base
 * path and file name, starts it, reads and writes variables, runs commands and receives events; measurement
 * files are written by the default file writer into the base path unless the host installs a writer of its
 * own.
 *
 * Every function takes the object first (but MxAPI_CreateObject and MxAPI_GetConfigBase) and answers at once
 * for a null object, with the value its comment gives. Callbacks arrive on the framework's threads and must
 * be thread-safe; their first argument is the object. Texts the functions answer stay the object's. */
#ifndef MX_ENGINEEX_FLAT_API_H
#define MX_ENGINEEX_FLAT_API_H

#include <stdbool.h>
#include <wchar.h>

#ifdef __cplusplus
class CMxEngineExAPIc;
extern "C" {
#else
typedef struct CMxEngineExAPIc CMxEngineExAPIc;
#endif

#define MXAPI_EXPORT __attribute__((visibility("default")))

typedef void (*MxAPI_OnNewVar)(CMxEngineExAPIc* object, int id, int index);
/* Non-zero takes the frame away from the framework. */
typedef int (*MxAPI_OnVideoFrame)(CMxEngineExAPIc* object, double time, unsigned char* data, long length,
                                  void* info);
/* Null data asks only whether the framework may write a file of that kind. */
typedef bool (*MxAPI_OnWriteFile)(CMxEngineExAPIc* object, const wchar_t* kind, const void* data, int length,
                                  bool flag);
/* True: the host handles the start of the session. */
typedef bool (*MxAPI_OnSessionStart)(CMxEngineExAPIc* object);
typedef void (*MxAPI_OnSessionAbort)(CMxEngineExAPIc* object);
typedef void (*MxAPI_OnSessionStopped)(CMxEngineExAPIc* object, const wchar_t* path);
typedef void (*MxAPI_OnSessionClosed)(CMxEngineExAPIc* object, const wchar_t* path);

/* A new object with the default file writer installed. */
MXAPI_EXPORT CMxEngineExAPIc* MxAPI_CreateObject(void);
/* Stops a started object and destroys it. */
MXAPI_EXPORT void MxAPI_DeleteObject(CMxEngineExAPIc* object);
/* 0 started, 1 the framework did not start (-1). */
MXAPI_EXPORT int MxAPI_Start(CMxEngineExAPIc* object);
MXAPI_EXPORT void MxAPI_Stop(CMxEngineExAPIc* object);
/* The folder of the default writer (null: none); 0 (1). */
MXAPI_EXPORT int MxAPI_SetBasePath(CMxEngineExAPIc* object, const wchar_t* path);
/* The base path's parent folder: 0, or 1 without a base path or when it does not fit size characters, the
 * buffer then emptied (-1). */
MXAPI_EXPORT int MxAPI_GetBasePath(CMxEngineExAPIc* object, wchar_t* buffer, int size);
/* Always null. */
MXAPI_EXPORT const wchar_t* MxAPI_GetConfigBase(void);
/* 1 a session runs, 0 not (-1). */
MXAPI_EXPORT int MxAPI_IsSessionStarted(CMxEngineExAPIc* object);
/* What the framework answers (-1). */
MXAPI_EXPORT int MxAPI_OpenDocument(CMxEngineExAPIc* object, const wchar_t* path);
/* The name of the next measurements' files (null: none, they are named by their start time). */
MXAPI_EXPORT void MxAPI_SetFileName(CMxEngineExAPIc* object, const wchar_t* name);

MXAPI_EXPORT void MxAPI_PutVarF(CMxEngineExAPIc* object, float value, int id, int index, int flag);
MXAPI_EXPORT void MxAPI_PutVarFt(CMxEngineExAPIc* object, float value, const wchar_t* tag, int index,
                                 int flag);
MXAPI_EXPORT void MxAPI_PutVarI(CMxEngineExAPIc* object, int value, int id, int index, int flag);
MXAPI_EXPORT void MxAPI_PutVarIt(CMxEngineExAPIc* object, int value, const wchar_t* tag, int index, int flag);
MXAPI_EXPORT void MxAPI_PutVarS(CMxEngineExAPIc* object, const wchar_t* value, int id, int index, int flag);
MXAPI_EXPORT void MxAPI_PutVarSt(CMxEngineExAPIc* object, const wchar_t* value, const wchar_t* tag, int index,
                                 int flag);
/* 0 for a null object. */
MXAPI_EXPORT float MxAPI_GetVarF(CMxEngineExAPIc* object, int id, int index, int flag);
MXAPI_EXPORT float MxAPI_GetVarFt(CMxEngineExAPIc* object, const wchar_t* tag, int index, int flag);
MXAPI_EXPORT int MxAPI_GetVarI(CMxEngineExAPIc* object, int id, int index, int flag);
MXAPI_EXPORT int MxAPI_GetVarIt(CMxEngineExAPIc* object, const wchar_t* tag, int index, int flag);
/* The text kept by the object per id and index until the next call for the same pair (null). */
MXAPI_EXPORT const wchar_t* MxAPI_GetVarS(CMxEngineExAPIc* object, int id, int index, int flag);
MXAPI_EXPORT const wchar_t* MxAPI_GetVarSt(CMxEngineExAPIc* object, const wchar_t* tag, int index, int flag);
/* The framework's tag text (null); the id of a tag (0). */
MXAPI_EXPORT const wchar_t* MxAPI_Id2Tag(CMxEngineExAPIc* object, int id);
MXAPI_EXPORT int MxAPI_Tag2Id(CMxEngineExAPIc* object, const wchar_t* tag);
MXAPI_EXPORT void MxAPI_menuStatus(CMxEngineExAPIc* object, int id, int* enabled, int* checked);
MXAPI_EXPORT void MxAPI_menuStatust(CMxEngineExAPIc* object, const wchar_t* tag, int* enabled, int* checked);
/* The measurement command ("ID_ACTION_MEASUREMENT") names its files by the file name, else by the time. */
MXAPI_EXPORT void MxAPI_menuAction(CMxEngineExAPIc* object, int id);
/* The measurement command by its tag names its files by the time, whatever file name is set. */
MXAPI_EXPORT void MxAPI_menuActiont(CMxEngineExAPIc* object, const wchar_t* tag);

MXAPI_EXPORT void MxAPI_SetCallback_OnNewVar(CMxEngineExAPIc* object, MxAPI_OnNewVar callback);
MXAPI_EXPORT void MxAPI_SetCallback_OnVideoFrame(CMxEngineExAPIc* object, MxAPI_OnVideoFrame callback);
/* Null removes the default writer too: the framework then writes no files at all. */
MXAPI_EXPORT void MxAPI_SetCallback_OnWriteFile(CMxEngineExAPIc* object, MxAPI_OnWriteFile callback);
MXAPI_EXPORT void MxAPI_SetCallback_OnSessionStart(CMxEngineExAPIc* object, MxAPI_OnSessionStart callback);
MXAPI_EXPORT void MxAPI_SetCallback_OnSessionAbort(CMxEngineExAPIc* object, MxAPI_OnSessionAbort callback);
MXAPI_EXPORT void MxAPI_SetCallback_OnSessionStopped(CMxEngineExAPIc* object,
                                                     MxAPI_OnSessionStopped callback);
MXAPI_EXPORT void MxAPI_SetCallback_OnSessionClosed(CMxEngineExAPIc* object, MxAPI_OnSessionClosed callback);

/* The default writer: appends the data to <base path>/<measurement name><suffix> ("_M.xml" for "M_XML",
 * "_M.xlsm" for "M_XLS", "_MI.xlsm" for "MI_XLS", "_MI.xml" for "MI_XML", "_MLOG.xml" for "M_XML_LOG", "_"
 * and the kind for any other kind), making the folders it needs. True without a kind or data (writing is
 * allowed); false, so that the framework's database keeps the file, without a base path, for a name or kind
 * with a separator or "..", or when the file cannot be written. */
MXAPI_EXPORT bool MxAPI_DefaultWriteFile(CMxEngineExAPIc* object, const wchar_t* kind, const void* data,
                                         int length, bool flag);

#ifdef __cplusplus
}
#endif

#endif
