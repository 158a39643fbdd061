// Decision import: the input is the MAT file, read for a 30 x 20 image and a classifier of the classes A, B
// and C. Whatever the file holds, the import either hands out a buffer of the image's size or refuses it.

#include "FuzzSupport.h"

#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QString path = fuzz::writeScratch(QStringLiteral("decisions.mat"), fuzz::bytes(data, size));
    static VexaProject *project = [] {
        auto *p = new VexaProject(14);
        auto *image = new VexaImage(QStringLiteral("scene"));
        image->width = 30;
        image->height = 20;
        p->images.append(image);
        p->imageTest.append(false);
        p->imageInvalid.append(false);
        p->classifier = new VexaClassifier(p);
        p->classifier->classNames = QStringList{"A", "B", "C"};
        return p;
    }();
    uint8_t *buffer = nullptr;
    const int result = project->importDecisions(0, path, &buffer);
    std::unique_ptr<uint8_t[]> owned(buffer);
    if ((result == 0) != (buffer != nullptr))
        fuzz::fail("a result that does not match the buffer handed out");
    for (int i = 0; result == 0 && i < 30 * 20; ++i)
        if (buffer[i] > 2)
            fuzz::fail("a decision that is not a classifier class");
    return 0;
}
