"""A host in Python over the shipped library through ctypes: the answers for a null object, Start and Stop
twice, variables by id and tag, and one OnNewVar callback for every put. Exits 0 when every check holds."""
import ctypes
import sys
import threading
import time

library = ctypes.CDLL(sys.argv[1])
Object = ctypes.c_void_p
OnNewVar = ctypes.CFUNCTYPE(None, Object, ctypes.c_int, ctypes.c_int)

signatures = {
    "MxAPI_CreateObject": (Object, []),
    "MxAPI_DeleteObject": (None, [Object]),
    "MxAPI_Start": (ctypes.c_int, [Object]),
    "MxAPI_Stop": (None, [Object]),
    "MxAPI_GetBasePath": (ctypes.c_int, [Object, ctypes.c_wchar_p, ctypes.c_int]),
    "MxAPI_SetBasePath": (ctypes.c_int, [Object, ctypes.c_wchar_p]),
    "MxAPI_IsSessionStarted": (ctypes.c_int, [Object]),
    "MxAPI_Tag2Id": (ctypes.c_int, [Object, ctypes.c_wchar_p]),
    "MxAPI_Id2Tag": (ctypes.c_wchar_p, [Object, ctypes.c_int]),
    "MxAPI_PutVarI": (None, [Object, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]),
    "MxAPI_PutVarFt": (None, [Object, ctypes.c_float, ctypes.c_wchar_p, ctypes.c_int, ctypes.c_int]),
    "MxAPI_PutVarSt": (None, [Object, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_int, ctypes.c_int]),
    "MxAPI_GetVarI": (ctypes.c_int, [Object, ctypes.c_int, ctypes.c_int, ctypes.c_int]),
    "MxAPI_GetVarF": (ctypes.c_float, [Object, ctypes.c_int, ctypes.c_int, ctypes.c_int]),
    "MxAPI_GetVarFt": (ctypes.c_float, [Object, ctypes.c_wchar_p, ctypes.c_int, ctypes.c_int]),
    "MxAPI_GetVarSt": (ctypes.c_wchar_p, [Object, ctypes.c_wchar_p, ctypes.c_int, ctypes.c_int]),
    "MxAPI_SetCallback_OnNewVar": (None, [Object, OnNewVar]),
}
for name, (result, arguments) in signatures.items():
    function = getattr(library, name)
    function.restype = result
    function.argtypes = arguments

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


check(library.MxAPI_Start(None) == -1, "Start of no object")
check(library.MxAPI_IsSessionStarted(None) == -1, "IsSessionStarted of no object")
check(library.MxAPI_SetBasePath(None, "/tmp") == 1, "SetBasePath of no object")
check(library.MxAPI_GetVarF(None, 3, 0, 1) == 0.0, "GetVarF of no object")
check(library.MxAPI_GetVarSt(None, "MX_VAR_SIZE", 0, 1) is None, "GetVarSt of no object")
check(library.MxAPI_Tag2Id(None, "MX_VAR_SIZE") == 0, "Tag2Id of no object")
check(library.MxAPI_Id2Tag(None, 3) is None, "Id2Tag of no object")

events = []
lock = threading.Lock()


def on_new_var(_object, variable, _index):
    if variable == 102:
        with lock:
            events.append(variable)


callback = OnNewVar(on_new_var)  # kept for as long as the library may call it
host = library.MxAPI_CreateObject()
library.MxAPI_SetCallback_OnNewVar(host, callback)
check(library.MxAPI_Start(host) == 0, "first Start")
check(library.MxAPI_Start(host) == 0, "second Start")
check(library.MxAPI_Tag2Id(host, "MX_VAR_SIZE") == 3, "MX_VAR_SIZE is 3")
check(library.MxAPI_Id2Tag(host, 3) == "MX_VAR_SIZE", "id 3 is MX_VAR_SIZE")
for value in range(1, 4):
    library.MxAPI_PutVarI(host, value, 102, 0, 1)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        with lock:
            if len(events) >= value:
                break
        time.sleep(0.001)
check(library.MxAPI_GetVarI(host, 102, 0, 1) == 3, "the last put of 102")
library.MxAPI_PutVarFt(host, 0.25, "MX_INFO_USER_DB", 0, 1)
library.MxAPI_PutVarSt(host, "Süd", "MX_INFO_Q_TXT_01", 0, 1)
check(library.MxAPI_GetVarSt(host, "MX_INFO_Q_TXT_01", 0, 1) == "Süd", "a text by its tag")
library.MxAPI_Stop(host)
library.MxAPI_Stop(host)
with lock:
    check(len(events) == 3, "one event per put, not %d" % len(events))
check(library.MxAPI_Tag2Id(host, "MX_VAR_SIZE") == 0, "no instance after Stop")
library.MxAPI_DeleteObject(host)

for failure in failures:
    print("failed:", failure)
if not failures:
    print("every check holds")
sys.exit(1 if failures else 0)
