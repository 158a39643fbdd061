/*
 * Maps a plug-in file to a camera make and sets the camera up from the settings file. find() picks
 * a row of kRows, create() builds the camera that row stands for, and applySettings() reads and
 * writes back the keys chosen by the row's settings value. The reference frame limits sit in
 * kFrameRules, which applySettings() and maxRefFrameCount() share, so the range enforced on a
 * stored value and the limit reported agree. Both tables are constant, and nothing is kept between
 * calls.
 */
#include "live/VexaLiveSourceTable.h"

#include "acqcontrol/VexaAcqHaip_BlackIndustry.h"
#include "acqcontrol/VexaAcqMakes.h"
#include "acquisition/VexaAcqCubert.h"
#include "acquisition/VexaAcquisition.h"

#include <QSettings>

#include <algorithm>
#include <cstring>

namespace {

using Row = VexaLiveSourceRow;

// In the order the family words are compared.
const Row kRows[] = {
    {"ebus", 3, "VexaAcqEbus_RedEye2", "Pleora eBUS", "Inno-spec RedEye2 via %1 %2", Row::Each10Frames, false, false,
     true, false, Row::RedEyeFrames},
    {"ebus", 6, "VexaAcqEbus_SpecimFX", "Pleora eBUS", "Specim FX via %1 %2", Row::Each10Frames, false, false, true,
     false, Row::NoSettings},
    {"ebus", 8, "VexaAcqEbus_HeadwallMVX", "Pleora eBUS", "Headwall MVX via %1 %2", Row::Each10Frames, false, true,
     true, false, Row::MvxFrames},
    {"ebus", 10, "VexaAcqEbus_Headwall_MVCNIR", "Pleora eBUS", "Headwall MV.C NIR via %1 %2", Row::Each10Frames, false,
     true, true, false, Row::MvcNirFrames},
    {"ebus", 16, "VexaAcqEbus_Avaldata", "Pleora eBUS", "Avaldata via %1 %2", Row::Each10Frames, false, true, true,
     false, Row::NoSettings},
    {"resonon", 4, "VexaAcqResonon", "Resonon", "%1 %2", Row::Each10Frames, false, false, true, false,
     Row::ResononFrames},
    {"specsensor", 5, "VexaAcqSpecsensor", "Specim SpecSensor", "%1 %2", Row::Each10Frames, false, true, true, false,
     Row::NoSettings},
    {"unispectral", 7, "VexaAcqUnispectral", "Unispectral", "%1 %2", Row::EachFrame, true, false, false, false,
     Row::NoSettings},
    {"cubert", 0, "VexaAcqCubert", "Cubert", "%1 %2", Row::EachFrame, false, false, false, false, Row::Cubert},
    {"imec", 1, "VexaAcqImec", "Imec", "%1 %2", Row::EachFrame, false, true, false, false, Row::Imec},
    {"snapscan", 2, "VexaAcqImecSnapscan", "Imec", "%1 %2", Row::EachFrame, false, true, false, false, Row::Imec},
    {"ximea", 9, "VexaAcqXimea_Headwall_MVCVNIR", "Ximea", "Headwall MVC VNIR via %1 %2", Row::Each10Frames, false,
     true, true, true, Row::MvcVnirFrames},
    {"haip", 12, "VexaAcqHaip_BlackIndustry", "Haip", "HAIP BlackIndustry via %1 %2", Row::Each10Frames, false, false,
     true, false, Row::Haip},
    {"silios", 13, "VexaAcqSilios", "Silios", "%1 %2", Row::EachFrame, true, false, false, false, Row::NoSettings},
    {"filereader", 14, "VexaAcqFileReader", "File Reader", "File Reader via %1 %2", Row::Each10FramesMicro, false, true,
     true, false, Row::NoSettings},
    {"filereader", 15, "VexaAcqFileReaderSnapshot", "File Reader", "File Reader via %1 %2", Row::EachFrameMicro, false,
     false, false, false, Row::NoSettings},
    {"hyperspec", 11, "VexaAcqHeadwallHyperspec", "Headwall HyperspecIII", "%1 %2", Row::Each10Frames, false, true,
     true, false, Row::NoSettings},
    {"avaldata", 17, "VexaAcqAvaldataAvaldata", "Avaldata", "%1 %2", Row::Each10Frames, false, true, true, false,
     Row::NoSettings},
    {"vimba", 18, "VexaAcqResononVimba", "Vimba", "%1 %2", Row::Each10Frames, false, true, true, false,
     Row::NoSettings},
    {"pylon", 19, "VexaAcqResononPylon", "Pylon", "%1 %2", Row::Each10Frames, false, true, true, false,
     Row::NoSettings},
    {"photonfocus", 20, "VexaAcqPhotonfocus_HeadwallMVCNIR", "Photonfocus", "Headwall MV.C NIR via %1 %2",
     Row::Each10Frames, false, true, true, false, Row::NoSettings},
    {"photonfocus", 21, "VexaAcqPhotonfocus_InnoSpecRedEye", "Photonfocus", "Inno-spec RedEye2 via %1 %2",
     Row::Each10Frames, false, true, true, false, Row::NoSettings},
};

// Compares the text, since equal string literals need not share one address.
bool is(const Row &row, const char *className)
{
    return std::strcmp(row.className, className) == 0;
}

// An integer key with its accepted range: the value read, or the fallback with the warning.
int boundedInt(QSettings &settings, const QString &key, int fallback, int low, int high, const QString &warning,
               const std::function<void(const QString &)> &warn)
{
    // An absent key takes the fallback silently. Text that is no number reads as 0, which lies
    // below the low of 1 that both callers pass, and so brings the fallback with the warning.
    int value = settings.value(key, fallback).toInt();
    if (value < low || value > high) {
        value = fallback;
        warn(warning);
    }
    // Written even when nothing was replaced, so an absent key appears in the file with its
    // default. A replaced value is stored too and does not warn again: with
    // acq_HeadwallMVX/refFrameCount at 150, above 100, the file then holds 50.
    settings.setValue(key, value);
    return value;
}

// The makes whose settings are a reference frame count, and for most the reduce flag.
struct FrameRule {
    Row::Settings settings;
    const char *group;
    // Taken without a check, so it has to lie between 1 and high itself.
    int fallback;
    // Largest accepted count, itself included; the smallest is 1 for each rule.
    int high;
    // False leaves the camera's refReduceToSingleFrame as it is and its key unread and unwritten.
    bool reduce;
};

// At most one entry for a settings value: of two, applySettings() would take the last and
// maxRefFrameCount() the first.
const FrameRule kFrameRules[] = {
    {Row::RedEyeFrames, "acq_eBUS_RedEye", 10, 100, false},       {Row::MvxFrames, "acq_HeadwallMVX", 50, 100, true},
    {Row::MvcNirFrames, "acq_HeadwallMVCNIR", 100, 1000, true},   {Row::ResononFrames, "acq_Resonon", 100, 1000, true},
    {Row::MvcVnirFrames, "acq_HeadwallMVCVNIR", 100, 1000, true},
};

} // namespace

namespace VexaLiveSourceTable {

const VexaLiveSourceRow *find(const QString &typeWord, int cameraType, int formatId)
{
    for (const Row &row : kRows) {
        // Case counts: "Ebus" matches no row.
        if (typeWord != QLatin1String(row.typeWord))
            continue;
        // Format 20 overrides the camera type for the cubert word: type 5 still gives the Cubert
        // row, though that row's own type is 0.
        const bool cubertFile = is(row, "VexaAcqCubert") && formatId == 20;
        if (row.cameraType == cameraType || cubertFile)
            return &row;
    }
    return nullptr;
}

VexaAcquisition *create(const VexaLiveSourceRow &row, QObject *window)
{
    const bool imec = is(row, "VexaAcqImec") || is(row, "VexaAcqImecSnapscan");
    // The type comes from the row, not from the project: for a Cubert row found through format 20
    // it is 0, whatever type the project has.
    VexaAcquisition *camera = vexaCreateAcquisition(row.cameraType, imec ? window : nullptr);
    if (camera)
        camera->acquisitionType = row.cameraType;
    return camera;
}

QString displayName(const VexaLiveSourceRow &row, const QString &freeName)
{
    // Both words go in with one call, so a "%1" inside the free name stays as typed. A free name
    // of "A" on the first row gives "Inno-spec RedEye2 via Pleora eBUS A".
    return QString::fromLatin1(row.namePattern).arg(QString::fromLatin1(row.makeWord), freeName);
}

void applySettings(const VexaLiveSourceRow &row, VexaAcquisition &camera, QSettings &settings,
                   const QString &settingsDirectory, const std::function<void(const QString &)> &warn)
{
    switch (row.settings) {
    case Row::Cubert: {
        const QString key = QStringLiteral("acq_Cubert/distance");
        const int distance = boundedInt(settings, key, 300, 1, INT_MAX,
                                        QStringLiteral("acq_Cubert/distance out of bounds (>0), setting default "
                                                       "value of 300mm"),
                                        warn);
        // By now the key is checked and written even if the camera is of another class; only the
        // distance is not handed over then.
        if (auto *cubert = qobject_cast<VexaAcqCubert *>(&camera))
            cubert->cameraDistance = distance;
        // Said on each call for a Cubert row, so a call to warn does not by itself mean that a
        // value was replaced.
        warn(QStringLiteral("Cubert sensor distance calibration: Distance set to %1 in vexa.ini").arg(distance));
        return;
    }
    case Row::Imec:
        // The first run writes the settings directory as the path. Later runs read it back, so
        // another settingsDirectory has no effect while the key is there.
        camera.imecLogPath = settings.value(QStringLiteral("acq_Imec/logPath"), settingsDirectory).toString();
        camera.imecLogLevel = settings.value(QStringLiteral("acq_Imec/logLevel"), QStringLiteral("info")).toString();
        settings.setValue(QStringLiteral("acq_Imec/logPath"), camera.imecLogPath);
        settings.setValue(QStringLiteral("acq_Imec/logLevel"), camera.imecLogLevel);
        return;
    case Row::Haip: {
        auto *haip = qobject_cast<VexaAcqHaip_BlackIndustry *>(&camera);
        // A camera of another class leaves the four keys unread and unwritten.
        if (!haip)
            return;
        // The fallbacks are what the camera object already holds, so the defaults are set there
        // and not here; an absent key leaves the camera's value alone and is added to the file.
        haip->cameraHost = settings.value(QStringLiteral("acq_HAIP/ipaddress"), haip->cameraHost).toString();
        haip->cameraPort = settings.value(QStringLiteral("acq_HAIP/port"), haip->cameraPort).toInt();
        haip->cameraMode = settings.value(QStringLiteral("acq_HAIP/mode"), haip->cameraMode).toInt();
        haip->cameraGain = settings.value(QStringLiteral("acq_HAIP/gain"), haip->cameraGain).toInt();
        settings.setValue(QStringLiteral("acq_HAIP/port"), haip->cameraPort);
        settings.setValue(QStringLiteral("acq_HAIP/ipaddress"), haip->cameraHost);
        settings.setValue(QStringLiteral("acq_HAIP/mode"), haip->cameraMode);
        settings.setValue(QStringLiteral("acq_HAIP/gain"), haip->cameraGain);
        return;
    }
    default:
        break;
    }
    const FrameRule *rule = nullptr;
    for (const FrameRule &r : kFrameRules)
        if (r.settings == row.settings)
            rule = &r;
    // Rows with NoSettings end here, camera and file untouched.
    if (!rule)
        return;
    const FrameRule &frames = *rule;
    const QString group = QString::fromLatin1(frames.group);
    camera.refFrameCount =
        boundedInt(settings, group + QStringLiteral("/refFrameCount"), frames.fallback, 1, frames.high,
                   QStringLiteral("%1/refFrameCount out of bounds (0,%2), setting default value of %3 frames")
                       .arg(group)
                       .arg(frames.high)
                       .arg(frames.fallback),
                   warn);
    if (frames.reduce) {
        const QString key = group + QStringLiteral("/refReduceToSingleFrame");
        camera.refReduceToSingleFrame = settings.value(key, true).toBool();
        settings.setValue(key, camera.refReduceToSingleFrame);
    }
}

int maxRefFrameCount(int cameraType)
{
    int largest = 1;
    for (const FrameRule &rule : kFrameRules)
        largest = std::max(largest, rule.high);
    // Looks up by type alone, which works because no camera type occurs twice in kRows. Type 3
    // gives 100 and type 10 gives 1000; type 5, which has a row but no rule, and a type without a
    // row both end at the largest, 1000.
    for (const Row &row : kRows)
        if (row.cameraType == cameraType)
            for (const FrameRule &rule : kFrameRules)
                if (rule.settings == row.settings)
                    return rule.high;
    return largest;
}

} // namespace VexaLiveSourceTable
