// The project file body: the writer of the newest version "VEXA17" and the reader of every version since
// "VEXA01", giving what an old body does not carry its defaults.

#include "project/VexaProject.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "data/VexaByteCounter.h"
#include "data/VexaDataSet.h"
#include "data/VexaTaggedStream.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaObjRepItem.h"
#include "objects/VexaSegmenter.h"
#include "platform/VexaPlainName.h"
#include "platform/VexaSaveFile.h"
#include "project/VexaCacheItem.h"
#include "project/VexaContainer.h"
#include "project/VexaModelRecords.h"
#include "project/VexaSettingRecords.h"
#include "views/VexaVisAlg.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace {

// Raise this together with a new section at the end of saveBody and a matching version test in
// loadBody. With 17 here, load takes the tags VEXA01 to VEXA17 and refuses VEXA00 and VEXA18
// before any field is read.
const int kNewestVersion = 17;

// A null vector is stored as an empty one, so the section has the same shape either way. On
// reading, loadBody brings the list back to its full length: band selections are filled up with
// true, foreground flags with false.
void writeBoolVector(QDataStream &s, const QVector<bool> *v)
{
    if (v)
        s << *v;
    else
        s << QVector<bool>();
}

// A plain resize would give new entries the default value of T, false for a flag. Appending first
// lets the caller choose: two flags taken to n = 4 with fill true keep their values and gain two
// true entries. When v is already longer than n, the loop does nothing and the final resize cuts
// the tail.
template <typename T> void resizeTo(QVector<T> &v, int n, T fill)
{
    while (v.size() < n)
        v.append(fill);
    v.resize(n);
}

} // namespace

// The notes are gathered while the body is written and shown afterwards. The method returns
// nothing, so a caller that wants to know whether the writing worked has to look at the status of
// its stream.
void VexaProject::save(QDataStream &s, bool modelOnly)
{
    QStringList notes;
    saveBody(s, modelOnly, &notes);
    for (const QString &line : qAsConst(notes))
        emit displayMessage(QStringLiteral("<font color=\"yellow\">%1</font>").arg(line.toHtmlEscaped()));
}

// loadBody reads the sections back in exactly this order, and the tags let it notice when it is
// out of step, so neither the order nor a field width may change without a new version. The notes
// pointer may be null; writeFile passes null in its counting pass.
void VexaProject::saveBody(QDataStream &s, bool modelOnly, QStringList *notes)
{
    // The number is padded to two digits, 7 giving VEXA07 and 17 giving VEXA17, because the
    // pattern in load accepts exactly two.
    s << QStringLiteral("VEXA%1").arg(kNewestVersion, 2, 10, QLatin1Char('0'));
    s << qint32(formatId) << dataDir << classNames;
    s << qint32(classColors.size());
    for (const QColor &c : classColors)
        s << c;

    // A models-only body still carries the first image, since loadBody takes the band count and
    // the wavelengths from the first image record.
    if (modelOnly) {
        if (images.isEmpty()) {
            s << qint32(0);
        } else {
            s << qint32(1);
            images.first()->save(s);
        }
        // Both values mean that no data set follows: the loop in loadBody runs from 0 up to this
        // count, so it makes no pass for 0 or for -1. The -1 merely records that the project did
        // have samples.
        s << qint32(sampleCount < 1 ? 0 : -1);
    } else {
        s << qint32(images.size());
        for (const VexaImage *img : images)
            img->save(s);
        s << qint32(imageDataSets.size());
        for (auto it = imageDataSets.constBegin(); it != imageDataSets.constEnd(); ++it) {
            s << it.key();
            it.value()->save(s);
        }
    }
    s << displayMax << qint32(currentImage);
    writeBoolVector(s, bandSelection);
    s << QStringLiteral("preview+current Bands") << qint32(previewRed) << qint32(previewGreen) << qint32(previewBlue)
      << qint32(currentBand);
    // The tag call writes its marker whether or not there is a classifier, and the record follows
    // only when the call returns true. The reader can thus tell a section that was left out from
    // one that is damaged. The other optional sections below work the same way.
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaClassifier"), classifier != nullptr))
        VexaModelRecords::saveClassifier(s, *classifier);
    s << QStringLiteral("VexaClassForeground");
    writeBoolVector(s, classForeground);
    s << QStringLiteral("VexaPointAnnotationProjectData") << qint32(pointAnnotationCounter);
    s << QStringLiteral("VexaImagesTest") << imageTest;
    s << QStringLiteral("maxValidValue") << maxValidEnabled << maxValidValue;
    s << QStringLiteral("VexaClassifierPreprocessing") << preprocessingEnabled << qint32(preprocessingParam1)
      << qint32(preprocessingParam2);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaRegData"), regData != nullptr))
        regData->save(s);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaRegressor"), regressor != nullptr))
        VexaModelRecords::saveRegressor(s, *regressor);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaRegTestData"), regTestData != nullptr))
        regTestData->save(s);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaSegmenter"), segmenter != nullptr))
        VexaSettingRecords::saveSegmenter(s, *segmenter);
    s << QStringLiteral("VexaTrainingAlg") << qint32(trainingAlgorithm);
    s << QStringLiteral("VexaClassIncluded") << classIncluded;

    s << QStringLiteral("Visualization:1") << visAlgNames;
    // The reader loads one record for each name and has no other count, so a name without an
    // algorithm gets a blank record. Skipping it would shift everything that follows.
    for (int i = 0; i < visAlgNames.size(); ++i) {
        if (visAlgs && i < visAlgs->size() && visAlgs->at(i)) {
            VexaSettingRecords::saveVisAlg(s, *visAlgs->at(i));
        } else {
            const VexaVisAlg blank;
            VexaSettingRecords::saveVisAlg(s, blank);
        }
    }
    s << QStringLiteral("RegVarList:1") << regVarNames;
    s << QStringLiteral("objRep");
    s << QStringLiteral("objRepLocation") << qint32(objRepLocation);
    s << QStringLiteral("objRepWhat") << qint32(objRepWhat);
    s << QStringLiteral("objRepTemplateImageInd") << qint32(objRepTemplateImage);
    s << QStringLiteral("objRepNames") << objRepNames;
    s << QStringLiteral("objRepList");
    // As with the visualisations, the number of names fixes the number of records, and a missing
    // item is filled in with a blank one. Notes about a stored item carry its name, so the user
    // can tell which one they concern.
    for (int i = 0; i < objRepNames.size(); ++i) {
        if (objRepItems && i < objRepItems->size() && objRepItems->at(i)) {
            VexaSettingRecords::saveObjRepItemNoting(
                s, *objRepItems->at(i), QStringLiteral("Object report item '%1'").arg(objRepNames.at(i)), notes);
        } else {
            const VexaObjRepItem blank(0);
            VexaSettingRecords::saveObjRepItem(s, blank);
        }
    }
    s << QStringLiteral("RegRadius") << qint32(regRadius);
    // The regression limits have no section of their own; they travel inside the settings map, and
    // loadBody takes them out again under the same two keys. This changes acqSettings itself, but
    // a second pass inserts the same values, so both passes of writeFile write the same map.
    acqSettings.insert(QStringLiteral("RegMin"), QVariant(regMin));
    acqSettings.insert(QStringLiteral("RegMax"), QVariant(regMax));
    s << QStringLiteral("AcqSettings");
    VexaSettingRecords::writeVariantMap(s, acqSettings, QStringLiteral("Acquisition setting"), notes);

    s << QStringLiteral("RegCache:1");
    const QStringList keys = regCache.keys();
    if (keys.isEmpty()) {
        s << QStringLiteral("empty");
    } else {
        s << QStringLiteral("keys") << keys << QStringLiteral("objects");
        for (const QString &key : keys) {
            // A key can be listed without a data set behind it. It still needs an entry of its
            // own, because the reader expects one tag per key in the order of the key list.
            if (VexaDataSet *set = regCache.object(key)) {
                s << QStringLiteral("VexaDataSet");
                set->save(s);
            } else {
                s << QStringLiteral("NULL");
            }
        }
    }
    // This closing section also serves as a check: the reader insists on finding its tag after the
    // cache, which exposes a cache entry that was read out of step.
    s << QStringLiteral("AcqType") << qint32(acqType);
}

// Returns 0 for a good body, -7 for a body that was read to its end but whose old classifier does
// not fit the selected bands, and another code for failure. After a failure the project may be
// partly filled, which is why readFile discards it.
int VexaProject::load(QDataStream &s)
{
    static const QRegularExpression versionTag(QStringLiteral("^VEXA(\\d\\d)$"));
    const QString tag = vexaReadTag(s);
    const QRegularExpressionMatch m = versionTag.match(tag);
    const int v = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (v < 1 || v > kNewestVersion) {
        setError(-1, QStringLiteral("Unknown project file version '%1'").arg(tag.left(16)), 2);
        return -1;
    }
    lastErrorKind = 0;
    const int rc = loadBody(s, v);
    // The steps of loadBody mostly report their own errors with a precise text. This general
    // message is set just when the last recorded code is not the one returned, so it does not
    // overwrite the better one. A result of -7 is not treated as damage.
    if (rc != 0 && rc != -7 && lastErrorCode != rc)
        setError(rc, QStringLiteral("Project file damaged (body version %1)").arg(v), lastErrorKind);
    return rc;
}

// Reads the sections in the order saveBody writes them, each behind a test for the version that
// brought it in. Fields are set as they are read and nothing is rolled back, so a failure halfway
// leaves the earlier sections in place.
int VexaProject::loadBody(QDataStream &s, int v)
{
    // For the general code -1 the stream is marked corrupt as well, unless it already carries an
    // error of its own. The special codes, such as -1001 for regression data, leave the stream
    // status alone.
    const auto damaged = [this, &s](int code, const QString &what) {
        if (s.status() == QDataStream::Ok && code == -1)
            s.setStatus(QDataStream::ReadCorruptData);
        return setError(code, QStringLiteral("Project file damaged: %1").arg(what));
    };
    // Bodies before version 11 may end between two of their sections: what is not there keeps its default. From
    // version 11 on every body ends with required sections, so an end before them is damage.
    const auto more = [v, &s] { return v >= 11 || !s.atEnd(); };

    // ---- format, data directory, classes
    qint32 format = 0;
    s >> format >> dataDir;
    formatId = format;
    if (!vexaReadStringList(s, classNames))
        return damaged(-1, QStringLiteral("class names"));
    qint32 colorCount = 0;
    s >> colorCount;
    classColors.clear();
    // A colour takes its spec byte and five 16-bit components.
    if (!vexaStreamHasRoom(s, colorCount, 11))
        return damaged(-1, QStringLiteral("class colours"));
    // A colour that cannot be read empties the whole list instead of leaving a short one. The
    // comparison with the class names just below then reports the damage, so this loop needs no
    // error exit.
    for (qint32 i = 0; i < colorCount; ++i) {
        QColor c;
        if (!VexaSettingRecords::readColor(s, c)) {
            classColors.clear();
            break;
        }
        classColors.append(c);
    }
    // Names and colours are parallel lists, one colour per class, and a project without any class
    // is refused. Later sections size their flags by classNames, so this has to hold before they
    // are read.
    if (classColors.size() != classNames.size() || classNames.isEmpty())
        return damaged(-1, QStringLiteral("class table"));
    classIncluded = QVector<bool>(classNames.size(), true);

    // ---- images
    qint32 imageCount = 0;
    s >> imageCount;
    if (!vexaStreamHasRoom(s, imageCount, 4))
        return damaged(-1, QStringLiteral("image count"));
    // Until it is appended to the list, each image belongs to this loop, which deletes it on the
    // failures of its record. Images appended before a failure stay with the project.
    for (qint32 i = 0; i < imageCount; ++i) {
        VexaImage *img = VexaFormatRegistry::createImage(formatId, QString());
        if (!img)
            return setError(-1, QStringLiteral("Images of format %1 cannot be read by this build").arg(formatId));
        // The signals are connected before the record is loaded, so progress and messages sent
        // during the load already reach the project and its parent.
        connectCubertImage(img);
        connect(img, SIGNAL(progressChanged(QString, int)), this, SLOT(setProgress(QString, int)));
        if (parent())
            connect(img, SIGNAL(displayMessage(QString)), parent(), SLOT(displayMessage(QString)));
        img->backendDevice = int(backendDevice);
        const int rc = img->load(s);
        if (rc != 0) {
            delete img;
            return damaged(rc, QStringLiteral("image record %1").arg(i + 1));
        }
        // The base name is used as a name within the data directory. One that is not relative
        // would point elsewhere, so the image is dropped and the load ends with an error that
        // quotes the name.
        if (!vexaIsRelativePath(img->baseName)) {
            const QString name = img->baseName;
            delete img;
            return setError(-1, QStringLiteral("Image name '%1' in the project file is not a name inside the data "
                                               "directory")
                                    .arg(name));
        }
        // The band selection is sized further on, from what the body stores rather than from this count.
        if (i == 0) {
            // The first image sets the band count for the whole project. The band selection, the
            // default preview bands and the signal to the views all rest on it, and later images
            // do not change it.
            bandCount = img->bandCount;
            emit bandDetailsLoaded(bandCount, img->wavelengths);
        }
        images.append(img);
    }

    // ---- per-image data sets
    qint32 setCount = 0;
    s >> setCount;
    qDeleteAll(imageDataSets);
    imageDataSets.clear();
    sampleCount = 0;
    // A models-only body may hold -1 here, so a count of zero or less skips the room test. A
    // positive count must fit in the bytes left, at 8 bytes or more for each key with its set.
    if (setCount > 0 && !vexaStreamHasRoom(s, setCount, 8))
        return damaged(-1, QStringLiteral("data set count"));
    for (qint32 i = 0; i < setCount; ++i) {
        QString key;
        s >> key;
        // Keys in bodies before version 5 may carry a rotation suffix that later versions do not
        // use. Stripping it can make two different keys equal, so the set already filed under the
        // key is dropped before the new one goes in.
        if (v < 5)
            key = stripRotationSuffix(key);
        // The set is held by a local owner until it has loaded completely, so a damaged record
        // frees it and never puts a half-read set among the others.
        auto set = std::make_unique<VexaDataSet>(this);
        if (set->load(s) != 0 || s.status() != QDataStream::Ok)
            return damaged(-1, QStringLiteral("data set of '%1'").arg(key));
        dropImageDataSet(key);
        sampleCount += set->sampleCount;
        imageDataSets.insert(key, set.release());
    }

    // ---- display, band selection
    qint32 current = -1;
    s >> displayMax >> current;
    currentImage = current;
    modified = false;
    auto selection = std::make_unique<QVector<bool>>();
    // Version 1 has no stored selection, and an old body may also end just before it; in both
    // cases all bands count as selected. In a stored list that is too short, the missing bands
    // count as selected too: 3 flags for 5 bands gain two true ones.
    if (v >= 2 && more()) {
        if (!vexaReadBoolVector(s, *selection))
            return damaged(-1, QStringLiteral("band selection"));
    } else {
        // The image record has already held this count within the band limit.
        selection->fill(true, qMax(0, bandCount));
    }
    // The selection is indexed by band wherever it is used, so it keeps one entry per band of the images.
    if (bandCount > 0 && selection->size() != bandCount)
        resizeTo(*selection, bandCount, true);
    delete bandSelection;
    bandSelection = selection.release();
    // This must come before the classifier is read, because a classifier record without a band
    // list of its own takes over the project's selected bands.
    updateSelectedBands();
    emit bandSelectionLoaded(bandSelection);

    // ---- preview bands and classifier
    bool classifierV1 = false;
    if (v >= 3) {
        if (more() && vexaReadTag(s) == QLatin1String("preview+current Bands")) {
            qint32 r = -1, g = -1, b = -1, c = -1;
            s >> r >> g >> b >> c;
            previewRed = r;
            previewGreen = g;
            previewBlue = b;
            currentBand = c;
        }
        // There are three outcomes: Present means a record follows, Absent leaves the member
        // empty, and Foreign means that something else stands here, so the body is out of step and
        // reading on would misread the rest. An old body that has already ended counts as Absent.
        const VexaOptionalTag clf =
            more() ? vexaReadOptionalTag(s, QStringLiteral("VexaClassifier")) : VexaOptionalTag::Absent;
        if (clf == VexaOptionalTag::Foreign)
            return damaged(-1, QStringLiteral("classifier section"));
        if (clf == VexaOptionalTag::Present) {
            auto c = std::make_unique<VexaClassifier>(this);
            c->backendDevice = backendDevice;
            // The classifier record has a version of its own, 1 to 4, independent of the body
            // version. Version 1 is remembered in classifierV1, because the band check at the end
            // of the load applies to that version alone.
            static const QRegularExpression record(QStringLiteral("^VexaClassifier:([1-4])$"));
            const QRegularExpressionMatch rm = record.match(vexaReadTag(s));
            if (!rm.hasMatch())
                return damaged(-1, QStringLiteral("classifier record version"));
            const int cv = rm.captured(1).toInt();
            if (VexaModelRecords::loadClassifier(s, *c, cv) != 0)
                return damaged(-1, QStringLiteral("classifier"));
            classifierV1 = cv == 1;
            if (c->selectedBands.empty()) {
                c->selectedBands.assign(selectedBands, selectedBands + selectedBandCount);
                c->selectedBandCount = selectedBandCount;
            }
            classifier = c.release();
            updateClassifierColors();
            // A device that fails here must not cost the user the project: the error is shown as a
            // message, the classifier stays as it was read, and the load goes on.
            try {
                classifier->cloneToBackend();
            } catch (const vx::Exception &e) {
                emit displayMessage(QStringLiteral("<b><font color=\"red\">Compute exception: %1</font></b>")
                                        .arg(QString::fromLocal8Bit(e.what()).toHtmlEscaped()));
            } catch (const std::exception &e) {
                emit displayMessage(
                    QStringLiteral("<b><font color=\"red\">The classifier cannot be moved to its device: %1</font></b>")
                        .arg(QString::fromLocal8Bit(e.what()).toHtmlEscaped()));
            }
            connect(classifier, SIGNAL(displayMessage(QString)), this, SIGNAL(displayMessage(QString)));
            connect(classifier, SIGNAL(displayMemInfo(QString)), this, SLOT(displayMemInfo(QString)));
            connect(classifier, SIGNAL(progressChanged(QString, int)), this, SLOT(setProgress(QString, int)));
        }
    }

    // ---- class flags, annotations, test images, validity
    if (!classForeground)
        classForeground = new QVector<bool>();
    // The flags start as false for each class, so a body older than version 4 has no foreground
    // class. They are set before the section is read, which then merely replaces them.
    if (classForeground->size() != classNames.size())
        *classForeground = QVector<bool>(classNames.size(), false);
    // The order of the tests matters. The version and the end of the body are checked before a tag
    // is read, since reading it moves the stream forward and would eat into the next section of an
    // older body.
    if (v >= 4 && more() && vexaReadTag(s) == QLatin1String("VexaClassForeground")) {
        if (!vexaReadBoolVector(s, *classForeground))
            return damaged(-1, QStringLiteral("class foreground flags"));
        resizeTo(*classForeground, classNames.size(), false);
    }
    imageTest = QVector<bool>(images.size(), false);
    imageInvalid = QVector<bool>(images.size(), false);
    if (v >= 5) {
        if (more() && vexaReadTag(s) == QLatin1String("VexaPointAnnotationProjectData")) {
            qint32 counter = 1;
            s >> counter;
            pointAnnotationCounter = counter;
        }
        if (more() && vexaReadTag(s) == QLatin1String("VexaImagesTest")) {
            if (!vexaReadBoolVector(s, imageTest))
                return damaged(-1, QStringLiteral("test image flags"));
            // A models-only body keeps the flags of every image but stores the first image alone.
            resizeTo(imageTest, images.size(), false);
        }
        if (more() && vexaReadTag(s) == QLatin1String("maxValidValue")) {
            s >> maxValidEnabled >> maxValidValue;
            emit maxValidValueUpdated(maxValidEnabled, maxValidValue);
        }
    }

    // ---- preprocessing and regression data
    preprocessingEnabled = false;
    preprocessingParam1 = preprocessingParam2 = 0;
    if (v >= 6) {
        if (more() && vexaReadTag(s) == QLatin1String("VexaClassifierPreprocessing")) {
            qint32 p1 = 0, p2 = 0;
            s >> preprocessingEnabled >> p1 >> p2;
            preprocessingParam1 = p1;
            preprocessingParam2 = p2;
            // The body stores just the switch and two parameters, so the stage itself is built
            // anew for the number of inputs of the classifier, which must therefore be loaded
            // already. If that number is outside 1 to maxStoredBands, or the setup fails, the
            // classifier stays without a stage and the load continues.
            if (classifier) {
                delete classifier->preprocessing;
                classifier->preprocessing = nullptr;
                const int inputs = classifier->inputBandCount;
                if (preprocessingEnabled && inputs > 0 && inputs <= VexaModelRecords::maxStoredBands) {
                    auto stage = std::make_unique<VexaAFPipelineM7>();
                    if (stage->setup(inputs, p1, p2) == 0)
                        classifier->preprocessing = stage.release();
                }
            }
        }
        delete regData;
        regData = nullptr;
        const VexaOptionalTag reg =
            more() ? vexaReadOptionalTag(s, QStringLiteral("VexaRegData")) : VexaOptionalTag::Absent;
        if (reg == VexaOptionalTag::Foreign)
            return damaged(-1, QStringLiteral("regression data section"));
        if (reg == VexaOptionalTag::Present) {
            // Unlike the image data sets, this one becomes the project's member before it is
            // loaded. After a failure it stays there half filled, and the code -1001 tells the
            // caller which section broke.
            regData = new VexaDataSet(this);
            if (regData->load(s) != 0 || s.status() != QDataStream::Ok)
                return damaged(-1001, QStringLiteral("regression data"));
        }
    }

    // ---- regressor and regression test data
    if (v >= 7) {
        delete regressor;
        regressor = nullptr;
        const VexaOptionalTag reg =
            more() ? vexaReadOptionalTag(s, QStringLiteral("VexaRegressor")) : VexaOptionalTag::Absent;
        if (reg == VexaOptionalTag::Foreign)
            return damaged(-1, QStringLiteral("regression model section"));
        if (reg == VexaOptionalTag::Present) {
            regressor = new VexaRegressor(this);
            regressor->backendDevice = backendDevice;
            const int rc = VexaModelRecords::loadRegressor(s, *regressor);
            if (rc != 0)
                return damaged(rc, QStringLiteral("regression model"));
            if (parent()) {
                connect(regressor, SIGNAL(displayMessage(QString)), parent(), SLOT(displayMessage(QString)));
                connect(regressor, SIGNAL(setBatchProgress(QString, int)), parent(),
                        SLOT(setBatchProgress(QString, int)));
            }
            // The regression data was read in the section before, so it can be attached here. The
            // set remains the project's member; the model is handed the same pointer.
            if (regData)
                regressor->setTrainingSet(regData);
            try {
                regressor->cloneToBackend();
            } catch (const vx::Exception &e) {
                emit displayMessage(QStringLiteral("<b><font color=\"red\">Compute exception: %1</font></b>")
                                        .arg(QString::fromLocal8Bit(e.what()).toHtmlEscaped()));
            } catch (const std::exception &e) {
                emit displayMessage(
                    QStringLiteral("<b><font color=\"red\">The regression model cannot be moved to its device: %1"
                                   "</font></b>")
                        .arg(QString::fromLocal8Bit(e.what()).toHtmlEscaped()));
            }
            // The image and key of the last regression output are reset, because they refer to a
            // result of the model that has just been replaced.
            regOutputImage = regOutputKey = -1;
            qDebug() << "\n RegOutput invalidated";
        }
    }
    if (v >= 8) {
        delete regTestData;
        regTestData = nullptr;
        const VexaOptionalTag reg =
            more() ? vexaReadOptionalTag(s, QStringLiteral("VexaRegTestData")) : VexaOptionalTag::Absent;
        if (reg == VexaOptionalTag::Foreign)
            return damaged(-1, QStringLiteral("regression test data section"));
        if (reg == VexaOptionalTag::Present) {
            regTestData = new VexaDataSet(this);
            if (regTestData->load(s) != 0 || s.status() != QDataStream::Ok)
                return damaged(-1003, QStringLiteral("regression test data"));
        }
        // The test set arrives in a later section than the model, so the model gets its sets here.
        // When the body holds no test data, a null pointer is passed on.
        if (regressor) {
            if (regData)
                regressor->setTrainingSet(regData);
            regressor->setTestSet(regTestData);
        }
    }

    // ---- segmenter
    if (v >= 9) {
        delete segmenter;
        segmenter = nullptr;
        const VexaOptionalTag seg =
            more() ? vexaReadOptionalTag(s, QStringLiteral("VexaSegmenter")) : VexaOptionalTag::Absent;
        if (seg == VexaOptionalTag::Foreign)
            return damaged(-1, QStringLiteral("segmenter section"));
        if (seg == VexaOptionalTag::Present) {
            segmenter = new VexaSegmenter(nullptr);
            if (VexaSettingRecords::loadSegmenter(s, *segmenter) != 0)
                return damaged(-1004, QStringLiteral("segmenter"));
            segmenterRefreshed();
        }
    } else if (classifier) {
        delete segmenter;
        segmenter = new VexaSegmenter(nullptr);
        segmenter->objMask = 1;
        // Bodies before version 9 have no segmenter, so one is derived from the classifier. The
        // first of its classes that the project knows and does not flag as foreground becomes the
        // background: with leaf as foreground and soil not, the list leaf, soil gives soil. If no
        // class qualifies, the background name is left as it was constructed.
        for (const QString &name : classifier->classNames) {
            const int k = classNames.indexOf(name);
            if (k >= 0 && !classForeground->value(k, false)) {
                segmenter->backgroundDecName = name;
                break;
            }
        }
        segmenter->setDecisions(classifier->classNames, false, classNames, classForeground);
        segmenterRefreshed();
    }
    // This covers a body of version 9 or later that has a classifier but stored no segmenter.
    // Together with the next step it keeps the rule that a segmenter exists exactly when a
    // classifier does.
    if (classifier && !segmenter) {
        segmenter = new VexaSegmenter(nullptr);
        segmenter->objMask = 1;
    }
    // A segmenter without a classifier is dropped, even if the body carried one.
    if (!classifier) {
        delete segmenter;
        segmenter = nullptr;
    }

    // ---- training algorithm, included classes
    trainingAlgorithm = 0;
    if (v >= 10) {
        if (more() && vexaReadTag(s) == QLatin1String("VexaTrainingAlg")) {
            qint32 alg = 0;
            s >> alg;
            trainingAlgorithm = alg;
        }
        if (more() && vexaReadTag(s) == QLatin1String("VexaClassIncluded")) {
            QVector<bool> included;
            if (!vexaReadBoolVector(s, included))
                return damaged(-1, QStringLiteral("included classes"));
            // The foreground flags are cut or filled to fit, but here a wrong length is an error
            // with its own code. The all-true list made with the class table stays in place unless
            // this check passes.
            if (included.size() != classNames.size())
                return damaged(-1005, QStringLiteral("included classes do not match the class table"));
            classIncluded = included;
        }
    }

    // ---- visualisation algorithms
    if (v >= 11) {
        // From here on a tag that does not match is mostly reported as damage, as the sections
        // belong to bodies that may no longer end early.
        if (vexaReadTag(s) != QLatin1String("Visualization:1"))
            return damaged(-1, QStringLiteral("visualisation section"));
        QStringList names;
        if (!vexaReadStringList(s, names))
            return damaged(-1, QStringLiteral("visualisation names"));
        // Name and algorithm are appended as a pair once the record has loaded. The two lists stay
        // the same length even when a later record fails, and saveBody relies on equal positions
        // in both.
        visAlgNames.clear();
        qDeleteAll(*visAlgs);
        visAlgs->clear();
        for (const QString &name : names) {
            auto alg = std::make_unique<VexaVisAlg>(nullptr);
            if (VexaSettingRecords::loadVisAlg(s, *alg) != 0)
                return damaged(-1, QStringLiteral("visualisation '%1'").arg(name));
            visAlgNames.append(name);
            visAlgs->append(alg.release());
        }
    }
    if (v >= 12 && vexaReadTag(s) == QLatin1String("RegVarList:1")) {
        if (!vexaReadStringList(s, regVarNames))
            return damaged(-1, QStringLiteral("regression variables"));
    }
    // The list of regression variables is never left empty: a body older than version 12, or one
    // that stored no names, gets the single entry var1 when the project has none.
    if (regVarNames.isEmpty())
        regVarNames.append(QStringLiteral("var1"));

    // ---- object report
    if (v >= 13) {
        qint32 value = 0;
        // Both tags are read in this one condition, from left to right, so their order must stay
        // as it is. If the first does not match, the second is not read, which does no harm as the
        // load ends there.
        if (vexaReadTag(s) != QLatin1String("objRep") || vexaReadTag(s) != QLatin1String("objRepLocation"))
            return damaged(-1, QStringLiteral("object report section"));
        s >> value;
        objRepLocation = value;
        if (vexaReadTag(s) != QLatin1String("objRepWhat"))
            return damaged(-1, QStringLiteral("object report section"));
        s >> value;
        objRepWhat = value;
        if (vexaReadTag(s) != QLatin1String("objRepTemplateImageInd"))
            return damaged(-1, QStringLiteral("object report section"));
        s >> value;
        objRepTemplateImage = value;
        if (vexaReadTag(s) != QLatin1String("objRepNames") || !vexaReadStringList(s, objRepNames) ||
            vexaReadTag(s) != QLatin1String("objRepList"))
            return damaged(-1, QStringLiteral("object report section"));
        objRepItems->clear();
        for (const QString &name : objRepNames) {
            // The project keeps the items it reads alive as its children.
            auto item = std::make_unique<VexaObjRepItem>(0, this);
            if (VexaSettingRecords::loadObjRepItem(s, *item) != 0)
                return damaged(-1, QStringLiteral("object report item '%1'").arg(name));
            objRepItems->append(item.release());
        }
    }
    if (v >= 14) {
        if (vexaReadTag(s) != QLatin1String("RegRadius"))
            return damaged(-1, QStringLiteral("regression radius"));
        qint32 radius = 0;
        s >> radius;
        regRadius = radius;
    }
    // The map is emptied for every version, so settings from before the load do not survive. From
    // version 15 on, the regression limits are taken out of it, and a missing limit becomes 0.
    acqSettings.clear();
    if (v >= 15) {
        if (vexaReadTag(s) != QLatin1String("AcqSettings") || !VexaSettingRecords::readVariantMap(s, acqSettings))
            return damaged(-1, QStringLiteral("acquisition settings"));
        regMin = acqSettings.value(QStringLiteral("RegMin"), 0.0).toDouble();
        regMax = acqSettings.value(QStringLiteral("RegMax"), 0.0).toDouble();
    }

    // ---- regression cache and camera type
    regCache.clear();
    if (v >= 16) {
        if (vexaReadTag(s) != QLatin1String("RegCache:1"))
            return damaged(-1, QStringLiteral("regression cache"));
        const QString what = vexaReadTag(s);
        // The cache starts with one of two words: empty, after which nothing follows, or keys,
        // followed by the key list and one entry per key. Any other word is damage.
        if (what == QLatin1String("keys")) {
            QStringList keys;
            if (!vexaReadStringList(s, keys) || vexaReadTag(s) != QLatin1String("objects"))
                return damaged(-1, QStringLiteral("regression cache"));
            for (const QString &key : keys) {
                const QString entry = vexaReadTag(s);
                if (entry == QLatin1String("NULL")) {
                    // A key saved without a data set is put back without one, so the list of keys
                    // survives a round trip. Each entry goes in at a cost of 1, whatever the size
                    // of its set.
                    regCache.insert(key, nullptr, 1);
                } else if (entry == QLatin1String("VexaDataSet")) {
                    auto set = std::make_unique<VexaDataSet>(nullptr);
                    if (set->load(s) != 0 || s.status() != QDataStream::Ok)
                        return damaged(-1, QStringLiteral("regression cache entry '%1'").arg(key));
                    regCache.insert(key, set.release(), 1);
                }
                // Any other tag adds nothing for its key; a tag that carried data puts the body out of step, and
                // the "AcqType" that must follow finds that out.
            }
        } else if (what != QLatin1String("empty")) {
            return damaged(-1, QStringLiteral("regression cache"));
        }
        if (classifier)
            classifierNumber = classifier->trainingRound;
        if (vexaReadTag(s) != QLatin1String("AcqType"))
            return damaged(-1, QStringLiteral("camera type"));
        qint32 type = -1;
        s >> type;
        acqType = type;
    }
    // A body cut short inside a section reads zeros and empty texts; whatever it held is not the project that
    // was saved.
    if (s.status() != QDataStream::Ok)
        return damaged(-1, QStringLiteral("the file ends too early"));

    // If one of the three preview bands is still unset, all three are replaced by the quarter
    // points of the band range. With 125 bands that gives 31, 62 and 93, as the fractions are
    // rounded down.
    if (previewRed == -1 || previewGreen == -1 || previewBlue == -1) {
        previewRed = int(std::floor(0.25 * bandCount));
        previewGreen = int(std::floor(0.5 * bandCount));
        previewBlue = int(std::floor(0.75 * bandCount));
    }
    emit previewBandsSet(previewRed, previewGreen, previewBlue);
    // The project is complete at this point. The code -7 warns that a version 1 classifier expects
    // a different number of inputs than the bands now selected, and both load and readFile keep
    // the project in that case.
    if (classifierV1 && classifier->inputBandCount != selectedBandCount)
        return -7;
    return 0;
}

// loadBody sends these signals while it reads, but whoever gets a project from readFile can
// connect to it only after that. This method repeats them for such late receivers. Wavelengths
// come from the first image, so band details need at least one image, while the valid-value limit
// is sent in any case.
void VexaProject::announceLoadedBands()
{
    if (!images.isEmpty() && bandCount > 0)
        emit bandDetailsLoaded(bandCount, images.first()->wavelengths);
    if (bandSelection)
        emit bandSelectionLoaded(bandSelection);
    if (bandCount > 0)
        emit previewBandsSet(previewRed, previewGreen, previewBlue);
    emit maxValidValueUpdated(maxValidEnabled, maxValidValue);
}

// Returns 0 once the file has been committed, and otherwise the result of setError. Errors thrown
// while the body is written are caught here and turned into an error text, so they do not reach
// the caller.
int VexaProject::writeFile(const QString &path, quint64 key, bool modelOnly)
{
    // The body is written twice: once to count its bytes, whose number the container stores in front of the
    // compressed body, and once into the container, which compresses, hashes and scrambles it into the file as
    // it comes. Neither the body nor the file exists in memory as a whole, so a save touches no fresh memory in
    // proportion to the project.
    VexaSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return setError(-1, QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
    QStringList notes;
    VexaContainer container(key);
    container.setCompressionMode(VexaCompressionAlways);
    container.setProtectionMode(VexaProtectionDigest);
    connect(&container, &VexaContainer::progressChanged, this, &VexaProject::setProgress);
    bool written = false;
    try {
        VexaByteCounter counter;
        {
            // Both passes must produce the same bytes, because the count from this one is stored
            // in front of the body. They therefore use the same stream version and the same
            // modelOnly flag. The notes are left out here; otherwise each would be reported twice.
            QDataStream s(&counter);
            s.setVersion(17);
            saveBody(s, modelOnly, nullptr);
            if (s.status() != QDataStream::Ok)
                return setError(-1, QStringLiteral("Cannot save project: the body could not be written"));
        }
        // The container calls this function with the device that takes the plain body. Its return
        // value passes a stream error back to the container, and the notes are collected in this
        // pass.
        written = container.encodeTo(file, counter.count(), [this, modelOnly, &notes](QIODevice &device) {
            QDataStream s(&device);
            s.setVersion(17);
            saveBody(s, modelOnly, &notes);
            return s.status() == QDataStream::Ok;
        });
    } catch (const vx::Exception &e) {
        return setError(
            -1, QStringLiteral("Cannot save project: Compute exception: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (const std::exception &e) {
        return setError(-1, QStringLiteral("Cannot save project: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    if (!written) {
        if (container.lastError() == VexaContainerNoKey)
            return setError(-1, QStringLiteral("Cannot save project: no container key"));
        return setError(-1, QStringLiteral("Cannot write '%1': %2").arg(path, container.writeError()));
    }
    // The commit comes last: a failed body, a missing key or a write error returns before it is
    // reached.
    if (!file.commit())
        return setError(-1, QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
    // Notes are shown after the commit, so a save that failed reports its error without remarks on
    // a file that was not finished. The text is escaped because names chosen by the user may
    // contain characters that have a meaning in HTML.
    for (const QString &line : qAsConst(notes))
        emit displayMessage(QStringLiteral("<font color=\"yellow\">%1</font>").arg(line.toHtmlEscaped()));
    return 0;
}

VexaProject *VexaProject::readFile(const QString &path, quint64 key, QObject *parent, int *result, QString *message)
{
    int dummyResult = 0;
    QString dummyMessage;
    if (!result)
        result = &dummyResult;
    if (!message)
        message = &dummyMessage;
    *result = -1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("Cannot open '%1': %2").arg(path, file.errorString());
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    VexaContainer container(key);
    container.setCompressionMode(VexaCompressionAlways);
    container.setProtectionMode(VexaProtectionDigest);
    QByteArray body = container.decode(bytes);
    // The container signals failure through an empty body, and its last error selects the text.
    // The default branch covers the remaining cases, including a container that decodes to
    // nothing.
    if (body.isEmpty()) {
        switch (container.lastError()) {
        case VexaContainerNoKey:
            *message = QStringLiteral("No key set.");
            break;
        case VexaContainerUnknownHeader:
            *message = QStringLiteral("'%1' is not a project file").arg(path);
            break;
        case VexaContainerCheckFailed:
            *message = QStringLiteral("'%1' is damaged (integrity check failed)").arg(path);
            break;
        default:
            *message = QStringLiteral("'%1' holds no project").arg(path);
            break;
        }
        return nullptr;
    }
    // The buffer reads straight from body without a copy, so body has to stay alive and unchanged
    // until the load is done.
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    QDataStream s(&buffer);
    // The local owner deletes the project on the failure path, which also takes it off its
    // parent's list of children. It gives up ownership only in the last line.
    auto project = std::make_unique<VexaProject>(0, parent);
    int rc = -1;
    try {
        // If the load throws, rc keeps its starting value of -1 and the handlers record the reason
        // in the project. The shared check below then treats it like any other failed load.
        rc = project->load(s);
    } catch (const vx::Exception &e) {
        project->setError(-1, QStringLiteral("Compute exception: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (const std::exception &e) {
        project->setError(-1, QStringLiteral("Cannot read '%1': %2").arg(path, QString::fromLocal8Bit(e.what())));
    }
    *result = rc;
    if (rc != 0 && rc != -7) {
        *message = project->lastErrorMessage;
        return nullptr;
    }
    *message = QString();
    return project.release();
}
