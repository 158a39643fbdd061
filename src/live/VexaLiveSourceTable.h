#pragma once
// Which camera make a plug-in file becomes: the family word of its file name together with the project's camera
// type choose one row, and the row names the make's class, its display name, how its speed figures reach the
// acquisition panel, which further signals it has, and the settings keys it reads.

#include <QString>

#include <functional>

class QSettings;
class QObject;
class VexaAcquisition;

struct VexaLiveSourceRow {
    enum Speed { Each10Frames, EachFrame, Each10FramesMicro, EachFrameMicro };
    enum Settings {
        NoSettings,
        RedEyeFrames,
        MvxFrames,
        MvcNirFrames,
        ResononFrames,
        MvcVnirFrames,
        Cubert,
        Imec,
        Haip
    };

    const char *typeWord;
    int cameraType; // VexaAcquisitionTypeId; the Cubert row accepts any type in a project of format 20
    const char *className;
    const char *makeWord;
    const char *namePattern; // %1 make word, %2 free name of the file
    Speed speed;
    bool speedText;  // also the speed text of the snapshot makes
    bool objectInfo; // objectDetected reaches the object-detection client
    bool viewOffset; // updateViewOffset scrolls the belt view
    bool queuedBuffers;
    Settings settings;
};

namespace VexaLiveSourceTable {
// The row for a plug-in file's family word in a project; null when none serves (the file is skipped).
const VexaLiveSourceRow *find(const QString &typeWord, int cameraType, int formatId);
// The make's camera object, without parent unless the make needs the window's; null when this build has no class
// for the row.
VexaAcquisition *create(const VexaLiveSourceRow &row, QObject *window);
QString displayName(const VexaLiveSourceRow &row, const QString &freeName);
// Reads the row's keys into the camera, replaces values outside their range by the fallback with a warning
// through warn, writes every value back so that the file holds the values in force.
void applySettings(const VexaLiveSourceRow &row, VexaAcquisition &camera, QSettings &settings,
                   const QString &settingsDirectory, const std::function<void(const QString &)> &warn);
// The largest reference frame count a camera of the type may average: what its make's settings accept, or for a
// make without such a setting the largest any make accepts. The smallest is 1.
int maxRefFrameCount(int cameraType);
} // namespace VexaLiveSourceTable
