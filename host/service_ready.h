// Telling systemd (Type=notify) that the daemon is ready: its files are
// mounted and the settings file applied, so that units ordered after it
// never see the module's defaults.
#pragma once

namespace snpd {

// "READY=1" to $NOTIFY_SOCKET when systemd gave one; nothing otherwise.
void notify_service_ready();

} // namespace snpd
