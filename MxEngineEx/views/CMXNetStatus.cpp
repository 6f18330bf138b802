// The network status links' kept settings.
#include "MxEngineEx/views/CMXNetStatus.h"

#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/InfoVariables.h"

std::wstring CMXNetStatus::HostText(int index) {
    std::lock_guard lock(mutex_);
    return index >= 0 && index < kLinks ? links_[static_cast<std::size_t>(index)].host : std::wstring();
}

void CMXNetStatus::SetHostText(int index, std::wstring host) {
    std::lock_guard lock(mutex_);
    if (index >= 0 && index < kLinks)
        links_[static_cast<std::size_t>(index)].host = std::move(host);
}

int CMXNetStatus::GetRemoteValue(int number, int index) {
    std::lock_guard lock(mutex_);
    const Link none;
    const Link& entry = index >= 0 && index < kLinks ? links_[static_cast<std::size_t>(index)] : none;
    switch (number) {
    case MX_NETSTATUS_HOST_N:
        return index + 1;
    case MX_NETSTATUS_HOST_ENABLED:
        return entry.enabled;
    case MX_NETSTATUS_HOST_PORT_TCP:
        return entry.portTcp;
    case MX_NETSTATUS_HOST_PORT_UDP:
        return entry.portUdp;
    case MX_NETSTATUS_LOCAL_PORT_TCP:
        return localPortTcp.load();
    case MX_NETSTATUS_ENABLED:
        return globalSwitch.load() ? 1 : 0;
    case MX_NETSTATUS_DIRECT_VIDEO:
        return directVideo.load();
    case MX_NETSTATUS_COMPRESSION:
        return compression.load();
    case MX_INFO_EXT_VER:
        return extensionVersion.load();
    default:
        return 0;
    }
}

void CMXNetStatus::SetLinkValue(int number, int value, int index) {
    switch (number) {
    case MX_NETSTATUS_HOST_ENABLED: {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= kLinks)
            return;
        links_[static_cast<std::size_t>(index)].enabled = value;
        break;
    }
    case MX_NETSTATUS_ENABLED:
        globalSwitch.store(value != 0);
        break;
    case MX_NETSTATUS_DIRECT_VIDEO:
        directVideo.store(value);
        break;
    case MX_NETSTATUS_COMPRESSION:
        compression.store(value);
        break;
    case MX_INFO_EXT_VER:
        extensionVersion.store(value);
        break;
    default:
        return;
    }
    if (number == MX_NETSTATUS_HOST_ENABLED || (number == MX_NETSTATUS_ENABLED && value != 0))
        ConnectLink(number == MX_NETSTATUS_ENABLED ? 0 : index);
    else if (number == MX_NETSTATUS_ENABLED)
        DisconnectLink();
    app->OnNewVar(number, index);
}
