// The container's header cannot share a translation unit with the live actions' header, which the window tests
// include: both name a compression mode.

#include "support/SavedProject.h"

#include "project/VexaContainer.h"
#include "project/VexaProject.h"

#include <memory>

bool vexaSavedProjectImages(const QString &path, QStringList *names)
{
    int result = 0;
    std::unique_ptr<VexaProject> read(
        VexaProject::readFile(path, VexaContainer::defaultProjectKey(), nullptr, &result, nullptr));
    if (!read)
        return false;
    *names = read->imageNames();
    return true;
}
