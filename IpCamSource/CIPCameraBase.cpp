// The readers as other programs make and destroy them.
#include "IpCamSource/CIPCameraBase.h"

#include <new>

#include "IpCamSource/CRTPCamera.h"
#include "IpCamSource/CRTSPCamera.h"
#include "IpCamSource/CRTSPCameraOCV.h"
#include "IpCamSource/IpCamSourceApi.h"

IPCAMSOURCE_API CIPCameraBase* CIPCameraBaseCreate(CIPCameraCallback* callback, int type) {
    // Ownership goes to the caller, who hands the reader back to CIPCameraBaseClose.
    switch (type) {
    case kIpCameraFfmpeg:
        return new (std::nothrow) CRTSPCamera(callback);
    case kIpCameraRtp:
        return new (std::nothrow) CRTPCamera(callback);
    case kIpCameraOpenCV:
        return new (std::nothrow) CRTSPCameraOCV(callback);
    default:
        return nullptr;
    }
}

IPCAMSOURCE_API void CIPCameraBaseClose(CIPCameraBase* reader) {
    delete reader;
}
