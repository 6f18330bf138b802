// libcurl's process-wide start, made once before the first handle of any transfer in this layer.
#pragma once

namespace mx {

void InitCurlOnce();

} // namespace mx
