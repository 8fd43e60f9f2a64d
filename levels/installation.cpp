#include "installation.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

namespace fs = std::filesystem;

Installation findInstallation()
{
    Installation found;
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::error_code ignored;
    if (length > 0) {
        self[length] = '\0';
        fs::path bin = fs::path(self).parent_path();
        fs::path data = bin / PELLARO_BIN_TO_PREFIX / PELLARO_INSTALL_DATADIR;
        if (fs::exists(data / "VeraMono.ttf", ignored)) {
            found.dataDir = fs::weakly_canonical(data, ignored).string();
            found.setsDir = found.dataDir + "/sets";
            if (fs::exists(bin / "pellaro", ignored))
                found.launcher = (bin / "pellaro").string();
            found.checker = (bin / "pellaro-levels").string();
            found.game =
                (bin / PELLARO_BIN_TO_LIBEXEC / "pellaro/pellaro").lexically_normal().string();
            return found;
        }
    }
    found.dataDir = PELLARO_BUILD_RUN_DIR;
    found.setsDir = PELLARO_SOURCE_SETS_DIR;
    found.checker = PELLARO_BUILD_CHECKER;
    found.game = PELLARO_BUILD_GAME;
    return found;
}
