#include "Tarnwick/platform/FileIdentity.h"

#include "Tarnwick/platform/FileStat.h"

#include <sys/sysmacros.h>

namespace tarnwick::platform {

FileIdentity identityOf(const FileStat& st)
{
    return {st.device, st.inode, st.sizeBytes, st.modified};
}

uint64_t deviceNumber(uint64_t statDevice)
{
    return (uint64_t(major(statDevice)) << 32) | minor(statDevice);
}

} // namespace tarnwick::platform
