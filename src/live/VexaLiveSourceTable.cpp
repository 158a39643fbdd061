#include "live/VexaLiveSourceTable.h"

#include "acqcontrol/VexaAcqEbus.h"
#include "acqcontrol/VexaAcqFileReader.h"
#include "acqcontrol/VexaAcqHeadwallLineCamera.h"
#include "acqcontrol/VexaAcqXimea_Headwall_MVCVNIR.h"
#include "acquisition/VexaAcqCubert.h"

#include <QSettings>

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

bool is(const Row &row, const char *className)
{
    return std::strcmp(row.className, className) == 0;
}

// An integer key with its accepted range: the value read, or the fallback with the warning.
int boundedInt(QSettings &settings, const QString &key, int fallback, int low, int high, const QString &warning,
               const std::function<void(const QString &)> &warn)
{
    int value = settings.value(key, fallback).toInt();
    if (value < low || value > high) {
        value = fallback;
        warn(warning);
    }
    settings.setValue(key, value);
    return value;
}

// The makes whose settings are a reference frame count, and for most the reduce flag.
struct FrameRule {
    Row::Settings settings;
    const char *group;
    int fallback;
    int high;
    bool reduce;
};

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
        if (typeWord != QLatin1String(row.typeWord))
            continue;
        const bool cubertFile = is(row, "VexaAcqCubert") && formatId == 20;
        if (row.cameraType == cameraType || cubertFile)
            return &row;
    }
    return nullptr;
}

VexaAcquisition *create(const VexaLiveSourceRow &row, QObject *window)
{
    VexaAcquisition *camera = nullptr;
    // The makes whose own classes are still to come drive their family's plug-in through the family's base.
    if (std::strcmp(row.typeWord, "ebus") == 0)
        camera = new VexaAcqEbus;
    else if (is(row, "VexaAcqCubert"))
        camera = new VexaAcqCubert;
    else if (is(row, "VexaAcqFileReader"))
        camera = new VexaAcqFileReader;
    else if (is(row, "VexaAcqHeadwallHyperspec"))
        camera = new VexaAcqHeadwallHyperspec;
    else if (is(row, "VexaAcqXimea_Headwall_MVCVNIR"))
        camera = new VexaAcqXimea_Headwall_MVCVNIR;
    if (!camera)
        return nullptr;
    if (is(row, "VexaAcqImec") || is(row, "VexaAcqImecSnapscan"))
        camera->setParent(window);
    camera->acquisitionType = row.cameraType;
    return camera;
}

QString displayName(const VexaLiveSourceRow &row, const QString &freeName)
{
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
        camera.setProperty("distance", distance);
        warn(QStringLiteral("Cubert sensor distance calibration: Distance set to %1 in vexa.ini").arg(distance));
        return;
    }
    case Row::Imec:
        camera.imecLogPath = settings.value(QStringLiteral("acq_Imec/logPath"), settingsDirectory).toString();
        camera.imecLogLevel = settings.value(QStringLiteral("acq_Imec/logLevel"), QStringLiteral("info")).toString();
        settings.setValue(QStringLiteral("acq_Imec/logPath"), camera.imecLogPath);
        settings.setValue(QStringLiteral("acq_Imec/logLevel"), camera.imecLogLevel);
        return;
    case Row::Haip: {
        const QString address =
            settings.value(QStringLiteral("acq_HAIP/ipaddress"), camera.property("address").toString()).toString();
        const int port = settings.value(QStringLiteral("acq_HAIP/port"), 7892).toInt();
        const int mode = settings.value(QStringLiteral("acq_HAIP/mode"), 0).toInt();
        const int gain = settings.value(QStringLiteral("acq_HAIP/gain"), 100).toInt();
        settings.setValue(QStringLiteral("acq_HAIP/port"), port);
        settings.setValue(QStringLiteral("acq_HAIP/ipaddress"), address);
        settings.setValue(QStringLiteral("acq_HAIP/mode"), mode);
        settings.setValue(QStringLiteral("acq_HAIP/gain"), gain);
        camera.setProperty("address", address);
        camera.setProperty("port", port);
        camera.setProperty("mode", mode);
        camera.setProperty("gain", gain);
        return;
    }
    default:
        break;
    }
    const FrameRule *rule = nullptr;
    for (const FrameRule &r : kFrameRules)
        if (r.settings == row.settings)
            rule = &r;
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

} // namespace VexaLiveSourceTable
