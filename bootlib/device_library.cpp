/*
 * Makes a fresh SambaClient per call, owned by the caller.
 */
#include "bootlib/device_library.h"

#include "monitor/samba_client.h"

namespace castorel {

std::unique_ptr<BootLibrary> MakeDeviceLibrary() { return std::make_unique<SambaClient>(); }

}  // namespace castorel
