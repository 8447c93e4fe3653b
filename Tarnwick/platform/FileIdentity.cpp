#include "Tarnwick/platform/FileIdentity.h"

#include "Tarnwick/platform/FileStat.h"

#include <sys/sysmacros.h>

namespace tarnwick::platform {

FileIdentity identityOf(const FileStat& st)
{
    // A folder's length and date follow its entries: they say nothing of
    // whether it is the folder the scan saw.
    if (st.type == FileType::directory)
        return {st.device, st.inode, -1, std::nullopt, st.born, true};
    return {st.device, st.inode, st.sizeBytes, st.modified, st.born, false};
}

uint64_t deviceNumber(uint64_t statDevice)
{
    return (uint64_t(major(statDevice)) << 32) | minor(statDevice);
}

IdentityMatch matchIdentity(const FileIdentity& seen, const FileStat& now)
{
    if (!seen.sameFile(now.device, now.inode) || seen.folder != (now.type == FileType::directory))
        return IdentityMatch::replaced;
    if (seen.born && seen.born != now.born)
        return IdentityMatch::changed;
    if (!seen.folder && ((seen.length >= 0 && seen.length != now.sizeBytes) || (seen.modified && seen.modified != now.modified)))
        return IdentityMatch::changed;
    return IdentityMatch::same;
}

} // namespace tarnwick::platform
