// Every frame image of the GPU build is a FRAME_IMG_cuda.
#include "MxEngine/cuda/FRAME_IMG_cuda.h"

#include "platform/base/WinTypes.h"

template <class T> std::shared_ptr<FRAME_IMG<T>> MakeDeviceFrameImage() {
    return std::make_shared<FRAME_IMG_cuda<T>>();
}

// Because the template is defined in this source file, a further pixel type needs its own
// instantiation here, or callers in other files fail to link.
template std::shared_ptr<FRAME_IMG<float>> MakeDeviceFrameImage<float>();
template std::shared_ptr<FRAME_IMG<short>> MakeDeviceFrameImage<short>();
template std::shared_ptr<FRAME_IMG<unsigned char>> MakeDeviceFrameImage<unsigned char>();
template std::shared_ptr<FRAME_IMG<mx::tagRGBTRIPLE>> MakeDeviceFrameImage<mx::tagRGBTRIPLE>();
