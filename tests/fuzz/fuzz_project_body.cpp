// The project file body, every version, as opening a project reads it once the container is off. A body that
// opens must be written as a project file and open again through the file reader, or the user's next save would
// leave a project that cannot be reopened.

#include "FuzzSupport.h"

#include "project/VexaContainer.h"
#include "project/VexaProject.h"

#include <QDataStream>

#include <exception>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    QDataStream s(fuzz::bytes(data, size));
    auto project = std::make_unique<VexaProject>(0, nullptr);
    int rc = -1;
    try {
        rc = project->load(s);
    } catch (const std::exception &) {
        // The file reader turns a compute exception into a refused file.
        return 0;
    }
    if (rc != 0 && rc != -7)
        return 0;

    const quint64 key = VexaContainer::defaultProjectKey();
    const QString path = fuzz::scratchDir() + QStringLiteral("/project.vexa");
    if (project->writeFile(path, key) != 0)
        fuzz::fail("a project read from the input cannot be saved");
    project.reset();
    int result = -1;
    QString message;
    std::unique_ptr<VexaProject> reopened(VexaProject::readFile(path, key, nullptr, &result, &message));
    if (!reopened)
        fuzz::fail("a project read from the input does not reopen after saving it");
    return 0;
}
