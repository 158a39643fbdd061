// The project file: a project with every kind of member written and read back, the container around it, bodies
// and records of older versions built by hand, and damaged or hostile input.

#include "data/VexaDataSet.h"
#include "data/support/BigEndianBytes.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaImageSENOP.h"
#include "images/VexaLabelStorage.h"
#include "images/VexaPointAnnotation.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM10.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM3.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaROCConstrain.h"
#include "models/VexaRegressor.h"
#include "objects/VexaObjRepItem.h"
#include "objects/VexaSegmenter.h"
#include "platform/testkit/VexaFailingDisk.h"
#include "platform/testkit/VexaFileSizeLimit.h"
#include "project/VexaContainer.h"
#include "project/VexaModelRecords.h"
#include "project/VexaProject.h"
#include "project/VexaSettingRecords.h"
#include "project/testkit/FakeWindow.h"
#include "views/VexaVisAlg.h"

#include <QBuffer>
#include <QDataStream>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

// Lets a test-data column hold a function that alters a project, as modelCountsBeyondTheirArrays
// uses. The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(std::function<void(VexaProject &)>)

namespace {

// The key that the tests write and read containers with. fileRoundTripAndContainer flips its
// lowest bit to show that another key does not open the file.
const quint64 kKey = Q_UINT64_C(0x5566778899AABBCC);
// Band count of the hand-made images, data sets and old bodies. Several expected numbers follow
// from it, such as the default preview bands 2, 4, 6 at the quarters of 8.
const int kBands = 8;

void seedColours(uint seed)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(seed);
    QT_WARNING_POP
}

// Fills an array with start, start + 1 and so on, so a misplaced or swapped element shows. For
// example, 7 x 3 floats from 0.5 run from 0.5 to 20.5.
template <typename T> vx::Array ramp(const vx::Dims &dims, T start)
{
    std::vector<T> v(size_t(dims.elements()));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = T(start + T(i));
    return vx::Array(dims, v.data());
}

// A value in the stream encoding of the project file.
template <typename T> QByteArray streamed(const T &value)
{
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    // Has to be the stream version that bodyOf sets, because the tests search for these bytes
    // inside a body and replace them there.
    s.setVersion(17);
    s << value;
    return b;
}

// Drops the decoder's second result, which the tests do not look at.
QImage decodeLabelRunsOf(const QByteArray &runs)
{
    int n = 0;
    return vexaDecodeLabelRuns(runs, &n);
}

// Writes the bare body, without the container that writeFile puts around it, so a test can
// compare, cut or alter the bytes without compression or a digest in the way.
QByteArray bodyOf(VexaProject &p, bool modelOnly = false)
{
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    QDataStream s(&buf);
    s.setVersion(17);
    p.save(s, modelOnly);
    return b;
}

// Reads a bare body and returns the reader's code, 0 for success. The body is taken by value
// because QBuffer needs a byte array it may point to. Unlike bodyOf, this sets no stream version
// before handing the stream over.
int loadBody(VexaProject &p, QByteArray body)
{
    QBuffer buf(&body);
    buf.open(QIODevice::ReadOnly);
    QDataStream s(&buf);
    return p.load(s);
}

// Labels alternate between 1 and 2, and the counts per class must agree with that: three samples
// are labelled 1, 2, 1, which gives counts 0, 2, 1. The count array is handed to the set and not
// freed here.
VexaDataSet *classificationSet(int samples, QObject *parent = nullptr)
{
    auto *set = new VexaDataSet(true, samples, kBands, 0, parent);
    for (int i = 0; i < samples * kBands; ++i)
        set->data[i] = 0.25f * float(i);
    for (int i = 0; i < samples; ++i)
        set->labels[i] = uchar(1 + i % 2);
    set->classes = 3;
    set->setSamplesPerClass(new int[3]{0, (samples + 1) / 2, samples / 2});
    set->classNames = QStringList{"Unknown", "leaf", "stem"};
    return set;
}

// The regression counterpart: two targets per sample, stored one sample after another, so three
// samples hold the targets 0, 1.5, 3, 4.5, 6 and 7.5.
VexaDataSet *regressionSet(int samples, QObject *parent = nullptr)
{
    auto *set = new VexaDataSet(false, samples, kBands, 2, parent);
    for (int i = 0; i < samples * kBands; ++i)
        set->data[i] = float(i);
    for (int i = 0; i < samples * 2; ++i)
        set->targets[i] = 1.5f * float(i);
    for (int i = 0; i < samples; ++i)
        set->objectLabels[i] = i;
    set->targetNames = QStringList{"sugar", "acid"};
    set->objectNames = QStringList{"o1", "o2"};
    return set;
}

// Creates an uncropped 10 x 6 image of format 14 with wavelengths 400.5 to 470.5 in steps of 10.
// No file is read. The caller owns the image until it is put into a project.
VexaImage *plainImage(const QString &name)
{
    VexaImage *img = VexaFormatRegistry::createImage(14, name);
    img->formatId = 14;
    img->width = 10;
    img->height = 6;
    img->previewWidth = 10;
    img->previewHeight = 6;
    img->bandCount = kBands;
    auto *wl = new QVector<double>();
    for (int b = 0; b < kBands; ++b)
        wl->append(400.5 + 10 * b);
    img->setWavelengths(wl);
    return img;
}

// A project holding every kind of member the file stores, each with values other than its defaults.
std::unique_ptr<VexaProject> fullProject(QObject *parent)
{
    // The project has both a QObject parent and a unique_ptr. That works because callers declare
    // the window first: the pointer goes out of scope earlier, and a deleted QObject takes itself
    // off its parent's list.
    auto p = std::make_unique<VexaProject>(14, parent);
    p->dataDir = QStringLiteral("/data/scans");
    p->classNames = QStringList{"Unknown", "leaf", "stem"};
    p->classColors = QVector<QColor>{QColor(0, 0, 0, 0), QColor(10, 200, 30, 255), QColor(200, 100, 0, 128)};
    *p->classForeground = QVector<bool>{false, true, false};
    p->classIncluded = QVector<bool>{false, true, true};

    VexaImage *a = plainImage("scan_a");
    QImage labels(10, 6, QImage::Format_Indexed8);
    labels.setColorCount(256);
    labels.fill(0);
    labels.setPixel(2, 3, 1);
    labels.setPixel(3, 3, 2);
    a->setLabelImage(labels);
    // Values are set for bands 0 and 3 only, so the round trip can also check that a band without
    // a value still has none.
    VexaPointAnnotation *pa = a->addPointAnnotation("P1", 4, 5);
    pa->setValue(0, 2.5f);
    pa->setValue(3, -1.0f);
    a->addPointAnnotation("P2", 1, 1);
    // Six numbers per object, the last of which is its class: the first object has class 1 and the
    // second class 2.
    const qint32 records[12] = {1, 0, 0, 3, 3, 1, 2, 4, 1, 2, 2, 2};
    a->setObjLab(2, records, new QStringList{"first", "second"}, new QStringList{"note", ""});
    QImage sep(10, 6, QImage::Format_Indexed8);
    sep.setColorCount(256);
    sep.fill(0);
    sep.setPixel(5, 5, 1);
    a->setSeparationImage(sep);
    a->annotationRevision = 9;

    VexaImage *b = plainImage("scan_b");
    b->rotation = 90;
    // Cropping changes the image's name to "scan_b_cropped_c1_r1_w5_h4". It has to come before the
    // data sets are inserted below, since they are keyed by the name.
    b->crop(1, 1, 5, 4);

    // The three lists stay in step, one entry per image. The test flag is set on the second image
    // and the invalid flag on the first, so a reader that mixed them up would be noticed.
    for (VexaImage *img : {a, b}) {
        p->images.append(img);
        p->imageTest.append(img == b);
        p->imageInvalid.append(img == a);
    }
    p->bandCount = kBands;
    p->imageDataSets.insert(a->name(), classificationSet(3));
    p->imageDataSets.insert(b->name(), classificationSet(2));
    // The sum of the samples in the two data sets, 3 + 2.
    p->sampleCount = 5;
    p->displayMax = 1234.5f;
    p->currentImage = 1;
    // The selection is a heap object owned by the project, so the old one is deleted before it is
    // replaced. updateSelectedBands then derives the list and count of selected bands; with band 1
    // left out, seven remain.
    delete p->bandSelection;
    p->bandSelection = new QVector<bool>{true, false, true, true, true, true, true, true};
    p->updateSelectedBands();
    p->previewRed = 5;
    p->previewGreen = 3;
    p->previewBlue = 1;
    p->currentBand = 2;

    auto *c = new VexaClassifier(p.get());
    c->reserved = 0;
    // Seven inputs out of eight source bands: the classifier uses the same selection as the
    // project, without band 1.
    c->inputBandCount = 7;
    c->sourceBandCount = kBands;
    c->selectedBands = {0, 2, 3, 4, 5, 6, 7};
    c->selectedBandCount = 7;
    c->classNames = QStringList{"leaf", "stem"};
    c->prototypeCounts = QVector<int32_t>{2, 2};
    c->randomSeed = 77;
    // The sizes follow from two operating points and two classes: costs and weights have 2 x 2
    // entries, the confusion tables 2 x 2 x 2, and excluded has one per operating point.
    auto *roc = new VexaROC();
    roc->operatingPointCount = 2;
    roc->classCount = 2;
    roc->admissibleCount = 1;
    roc->current = 1;
    roc->classNames = c->classNames;
    for (const auto &pair :
         {qMakePair(QString("leaf"), QString("stem")), qMakePair(QString("stem"), QString("leaf"))}) {
        // The constraint is keyed by its class name and decision name together, so leaf to stem
        // and stem to leaf are separate entries. Kind and enabled differ between them, while the
        // threshold is the same in both.
        auto *k = new VexaROCConstrain(roc);
        k->kind = pair.first == "leaf" ? 1 : 2;
        k->className = pair.first;
        k->decisionName = pair.second;
        k->threshold = 0.125f;
        k->enabled = pair.first == "leaf";
        roc->constraints.insert(VexaROC::constraintKey(pair.first, pair.second), k);
    }
    roc->costs = {0, 1, 2, 0};
    roc->weights = {1, 1, 0.5f, 2};
    roc->confusions = {5, 1, 0, 4, 4, 2, 1, 3};
    roc->normalizedConfusions = {0.8f, 0.2f, 0, 1, 0.6f, 0.4f, 0.25f, 0.75f};
    roc->excluded = {0, 1};
    c->roc = roc;
    c->rejectUnseen = true;
    // The table's ten entries are the five rejection levels times two, and each index points at
    // one of the levels 0 to 4.
    c->rejectionThresholds = {0.1f, 0.2f};
    c->rejectionLevelCount = 5;
    c->rejectionLevels = {0, 0.25f, 0.5f, 0.75f, 1};
    c->rejectionLevelIndex = {1, 3};
    c->rejectionLevelIndexCount = 2;
    c->rejectionTable = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The stages must fit their own arrays and each other, as the reader refuses sizes that
    // disagree. Weights are inputs x outputs and offsets 1 x outputs. The projection turns 7
    // inputs into 4, the discriminant turns these into 3, and the next stage takes 3.
    c->affine = new VexaAFPipelineM1(c);
    c->affine->inputCount = 7;
    c->affine->outputCount = 3;
    c->affine->weights = ramp<float>(vx::Dims(7, 3), 0.5f);
    c->affine->offsets = ramp<float>(vx::Dims(1, 3), -1.0f);
    c->projection = new VexaAFPipelineM2(c);
    c->projection->inputCount = 7;
    c->projection->outputCount = 4;
    c->projection->weights = ramp<float>(vx::Dims(7, 4), 1.0f);
    c->projection->offsets = ramp<float>(vx::Dims(1, 4), 0.0f);
    c->discriminant = new VexaAFPipelineM3(c);
    c->discriminant->inputCount = 4;
    c->discriminant->outputCount = 3;
    c->discriminant->weights = ramp<float>(vx::Dims(4, 3), 2.0f);
    c->discriminant->offsets = ramp<float>(vx::Dims(1, 3), 3.0f);
    c->rbf = new VexaAFPipelineM5();
    c->rbf->inputCount = 3;
    c->rbf->classCount = 2;
    c->rbf->prototypeCount = 4;
    c->rbf->outputCount = 2;
    c->rbf->classNames = c->classNames;
    c->rbf->prototypes = ramp<float>(vx::Dims(3, 4), 0.0f);
    c->rbf->prototypeClasses = ramp<uint8_t>(vx::Dims(4), 0);
    c->rbf->widths = ramp<float>(vx::Dims(4, 1), -2.0f);
    // Five rows for four prototypes: the output weights need one row more than there are
    // prototypes. modelCountsBeyondTheirArrays shows that four rows are refused.
    c->rbf->outputWeights = ramp<float>(vx::Dims(5, 2), 0.5f);
    c->rbf->samplesPerPrototype = {1, 2, 3, 4};
    // The length is given explicitly because the second byte is zero and would otherwise end the
    // string.
    c->foregroundFlags = QByteArray("\x01\x00", 2);
    c->useForeground = true;
    c->trainingRound = 4;
    p->classifier = c;
    p->classifierNumber = 4;

    p->pointAnnotationCounter = 12;
    p->maxValidEnabled = true;
    p->maxValidValue = 4000;
    p->preprocessingEnabled = true;
    p->preprocessingParam1 = 1;
    p->preprocessingParam2 = 5;
    // The classifier gets the same three settings as the project fields above it. After loading,
    // the test expects the classifier to have its preprocessing stage again.
    c->setPreprocessing(true, 1, 5);

    p->regData = regressionSet(3, p.get());
    p->regTestData = regressionSet(2, p.get());
    // Unlike the classifier, the regression model is a chain of optional stages: filter, band
    // choice, scaling and the affine model. Each passes on what the next one takes; the last two
    // work on two values.
    auto *r = new VexaRegressor(p.get());
    r->prep = new VexaAFPipelineM7();
    r->prep->setup(kBands, 1, 5);
    r->fsel = new VexaAFPipelineM10();
    r->fsel->inputCount = 4;
    r->fsel->outputCount = 2;
    // Gives the indices 1 and 2, the same bands that bandSelection lists below.
    r->fsel->bandIndices = ramp<int32_t>(vx::Dims(2), 1);
    r->scaling = new VexaAFPipelineM9();
    r->scaling->inputCount = 2;
    r->scaling->outputCount = 2;
    r->scaling->mean = ramp<float>(vx::Dims(2, 1), 10.0f);
    r->scaling->scale = ramp<float>(vx::Dims(2, 1), 0.5f);
    r->model = new VexaAFPipelineM1();
    r->model->inputCount = 2;
    r->model->outputCount = 2;
    r->model->weights = ramp<float>(vx::Dims(2, 2), 1.0f);
    r->model->offsets = ramp<float>(vx::Dims(1, 2), 0.0f);
    // One name per model output. The reader refuses a record whose names and outputs differ in
    // number.
    r->regVarList = QStringList{"sugar", "acid"};
    r->bandSelection = {1, 2};
    r->bandSelectionCount = 2;
    r->modelComponents = 3;
    r->modelLatentVariables = 2;
    p->regressor = r;

    // The constructor has already made this segmenter. The list of decisions is set before the
    // foreground flag, which refers to one of its names.
    VexaSegmenter *seg = p->segmenter;
    seg->setDecisionList(c->classNames, true);
    seg->setForeground("leaf", true);
    seg->minObjSize = 12;
    seg->objMask = 2;
    seg->objDecOutput = 2;
    seg->objDecType = 2;
    seg->ruleDefDecName = "leaf";
    seg->rule1.decisionName = "stem";
    seg->rule1.kind = 1;
    seg->rule1.intThreshold = 20;
    seg->rule1.realThreshold = 0.5f;
    seg->rule2.enabled = true;
    seg->rule2.decisionName = "leaf";
    seg->rule2.kind = 3;
    seg->rule2.intThreshold = 1;
    seg->rule2.realThreshold = 2.25f;
    seg->backgroundDecName = "stem";
    seg->objSep = 2;

    p->trainingAlgorithm = 2;
    auto *alg = new VexaVisAlg();
    alg->state = 4;
    alg->kind = 5;
    alg->parameterCount = 2;
    alg->parameters = {{400, 420, 0, 2}, {450, 460, 5, 6}};
    alg->bandCount = kBands;
    alg->wavelengths.reset(new QVector<double>{400, 410, 420, 430, 440, 450, 460, 470});
    alg->autoRange = false;
    alg->minValue = 0.1f;
    alg->maxValue = 0.9f;
    alg->colorMapName = "plasma";
    p->visAlgNames = QStringList{"ndvi", "blank"};
    p->visAlgs->append(alg);
    // A second, untouched algorithm without wavelengths, so that the form for a missing wavelength
    // list is written and read too.
    p->visAlgs->append(new VexaVisAlg());
    p->regVarNames = QStringList{"sugar", "acid"};
    p->objRepLocation = 2;
    p->objRepWhat = 3;
    p->objRepTemplateImage = 1;
    p->objRepNames = QStringList{"spectrum", "size"};
    auto *item = new VexaObjRepItem(2, p.get());
    // One parameter for each kind of plain value: text, integer, real, boolean, list of strings
    // and bytes, the last with a zero byte inside.
    item->setParameter("specFeatName", "ndvi");
    item->setParameter("binCount", 32);
    item->setParameter("ratio", 0.5);
    item->setParameter("on", true);
    item->setParameter("names", QStringList{"x", "y"});
    item->setParameter("blob", QByteArray("\x00\x01", 2));
    p->objRepItems->append(item);
    // This item must stay without parameters and in second place: foreignVariantTypes searches for
    // its exact bytes, and valuesOfOtherTypesReopen adds a parameter to it and expects its name
    // "size" in the message.
    p->objRepItems->append(new VexaObjRepItem(1, p.get()));
    p->regRadius = 7;
    p->regMin = -1.5;
    p->regMax = 8.25;
    p->acqSettings.insert("exposure", 12.5);
    p->acqSettings.insert("gain", 3);
    p->acqSettings.insert("mode", "fast");
    p->acqSettings.insert("list", QVariantList{1, "a", 2.5});
    p->acqSettings.insert("nested", QVariantMap{{"x", 1}, {"y", QStringList{"p"}}});
    // Needs more than 32 bits, so a value narrowed to int on the way would be lost.
    p->acqSettings.insert("big", qlonglong(1) << 40);
    p->regCache.insert("scan_a::r1::an0::sugar", regressionSet(2), 1);
    // A key with no data set is a valid cache entry and not the same as a missing key. It is
    // stored under the tag "NULL" and must be there again after loading. The cache owns the set
    // inserted above.
    p->regCache.insert("scan_a::r2", nullptr, 1);
    p->acqType = 6;
    return p;
}

// Child run under the failing disk: saves the full project to path and prints the result and the last message.
int saveUnderFailingDisk(const char *path)
{
    // Returns 0 even when saving fails: the outcome goes to standard output as the code followed
    // by the message, where saveOnAFailingDisk compares it.
    FakeWindow window;
    auto p = fullProject(&window);
    const int rc = p->writeFile(QString::fromLocal8Bit(path), kKey);
    std::printf("%d %s\n", rc, qPrintable(p->lastErrorMessage));
    return 0;
}

// ---- hand-built bodies and records, independent of the writers

BigEndianBytes &color(BigEndianBytes &e, int r, int g, int b, int a)
{
    // Byte 1 marks an RGB colour in Qt's encoding. After it come alpha, red, green, blue and a
    // padding value, each 16 bits wide.
    e.u8(1);
    // Multiplying by 257 repeats the byte in both halves of the 16 bits: 200 becomes 51400, which
    // is 0xC8C8. Full 255 thus becomes 0xFFFF.
    for (int v : {a, r, g, b, 0})
        e.u8(uint8_t((v * 257) >> 8)).u8(uint8_t((v * 257) & 0xFF));
    return e;
}

// The form in which Qt streams a QVector<bool>: a 32-bit count, then one byte for each element.
BigEndianBytes &boolVector(BigEndianBytes &e, const QVector<bool> &v)
{
    e.u32(uint32_t(v.size()));
    for (bool b : v)
        e.u8(b ? 1 : 0);
    return e;
}

// Per-image record of version 1 to 5 of an uncropped 10 x 6 image with kBands bands.
BigEndianBytes &imageRecord(BigEndianBytes &e, int version, const QString &name, int rotation)
{
    // The version is the low byte of the marker. Every version keeps the fields of the earlier
    // ones and appends its own, which is why the steps below test for "at least".
    e.u32(0xAABBCC00u + uint32_t(version)).i32(14).str(name).i32(10).i32(6).i32(10).i32(6).i32(kBands);
    e.u32(kBands);
    for (int b = 0; b < kBands; ++b)
        e.f64(500 + b);
    // The length Qt writes for a null byte array: the image has no label runs.
    e.u32(0xFFFFFFFFu);
    if (version >= 2)
        e.u8(0);
    if (version >= 3)
        e.i32(rotation);
    // One annotation "P1" with the single value 3.5. Reals are written as 64 bits even where the
    // program holds floats, because QDataStream uses double precision by default.
    if (version >= 4) {
        e.str("VexaPointAnnotation")
            .i32(1)
            .str("VexaPointAnnotation:1")
            .str("P1")
            .i32(1)
            .i32(2)
            .str("t")
            .f64(3.5)
            .i32(0);
    }
    // Three objects of six numbers, simply counted from 0 to 17. The class, the last of the six,
    // is therefore 11 for object 1.
    if (version >= 5) {
        e.str("VexaObjectLabels:2").i32(3).u32(18);
        for (int i = 0; i < 18; ++i)
            e.i32(i);
        e.str("VexaObjLabNotes=NULL");
    }
    return e;
}

// The oldest data-set form, which starts with its sample count and has no version tag in front.
// The values are the plain index, and each sample carries label 1.
BigEndianBytes &dataSetV0(BigEndianBytes &e, int samples)
{
    e.i32(samples).i32(kBands).u32(uint32_t(samples * kBands));
    for (int i = 0; i < samples * kBands; ++i)
        e.f64(i);
    e.i32(2).u32(2).i32(samples).i32(0).list({"Unknown", "leaf"}).u32(uint32_t(samples));
    for (int i = 0; i < samples; ++i)
        e.u8(1);
    return e;
}

// Classifier record after its tag, of the given version, for classes leaf and stem over 20 bands.
BigEndianBytes &classifierRecord(BigEndianBytes &e, int version, int inputs)
{
    // The tag is left to the caller because loadClassifier is told the version and starts reading
    // behind it. Version 2 adds the band selection, version 3 the rejection levels and version 4
    // the training round; what is not written must come out as a default.
    e.i32(0).i32(inputs).i32(20);
    if (version >= 2)
        e.str("BandSelection").str("IntArray:1").i32(3).i32(2).i32(5).i32(9);
    e.list({"leaf", "stem"}).u32(0).i32(7).str("VexaROC=NULL").u8(0).str("FloatArray=NULL");
    if (version >= 3)
        e.str("RejectionThresholds:1").i32(0).str("IntArray=NULL").str("FloatArray=NULL");
    for (const char *stage :
         {"VexaAFPipelineM1=NULL", "VexaAFPipelineM2=NULL", "VexaAFPipelineM3=NULL", "VexaAFPipelineM5=NULL"})
        e.str(stage);
    e.i32(0);
    boolVector(e, {true, false}).u8(1);
    if (version >= 4)
        e.str("trainingRound").i32(6);
    return e;
}

// The start of every body: format, data directory, classes (Unknown, leaf, stem), one image record, one v0 data
// set under dataSetKey, display maximum 99, current image 0, and from version 2 a band selection.
BigEndianBytes oldBody(int version, int imageVersion, const QString &dataSetKey)
{
    // The version is padded to two digits, "VEXA02" for 2, since the reader refuses a tag such as
    // "VEXA1". Callers append the later sections themselves, in the order of the format.
    BigEndianBytes e;
    e.str(QStringLiteral("VEXA%1").arg(version, 2, 10, QLatin1Char('0')))
        .i32(14)
        .str("/data")
        .list({"Unknown", "leaf", "stem"});
    e.i32(3);
    color(e, 0, 0, 0, 0);
    color(e, 0, 255, 0, 255);
    color(e, 255, 0, 0, 255);
    e.i32(1);
    // The rotation of 90 degrees is only written if imageVersion is at least 3.
    imageRecord(e, imageVersion, "scan", 90);
    e.i32(1).str(dataSetKey);
    dataSetV0(e, 2);
    e.f64(99).i32(0);
    if (version >= 2)
        boolVector(e, QVector<bool>(kBands, true));
    return e;
}

// Regression model record of the given version (1 to 3) with an affine model of two inputs and the given outputs.
BigEndianBytes &regressorRecord(BigEndianBytes &e, int version, int outputs)
{
    // The three stages before the model are marked as absent. Of the numbers heading each array,
    // the last four are its dimensions, followed by the count and the values: 2 x outputs weights
    // going up in halves, then one offset per output.
    e.str(QStringLiteral("VexaRegModel%1").arg(version));
    e.str("VexaRegModel1:prep=NULL").str("VexaRegModel1:fsel=NULL").str("VexaRegModel1:scaling=NULL");
    e.str("VexaRegModel1:model").str("VexaAFPipelineM1:1").i32(2).i32(outputs);
    e.str("AFArray:1").i32(0).i32(2).i32(outputs).i32(1).i32(1).str("FloatArray:1").i32(2 * outputs);
    for (int i = 0; i < 2 * outputs; ++i)
        e.f64(0.5 * i);
    e.str("AFArray:1").i32(0).i32(1).i32(outputs).i32(1).i32(1).str("FloatArray:1").i32(outputs);
    for (int i = 0; i < outputs; ++i)
        e.f64(-i);
    // Version 2 brings the target names, one per output, and the band selection 1 and 4. A version
    // 1 record has neither, so the reader must supply names that match the outputs.
    if (version >= 2) {
        QStringList names;
        for (int i = 0; i < outputs; ++i)
            names << QStringLiteral("target %1").arg(i);
        e.str("regVarList").list(names).str("BandSelection").str("IntArray:1").i32(2).i32(1).i32(4);
    }
    if (version >= 3)
        e.str("ModelSettings").i32(5).i32(3);
    return e;
}

} // namespace

// A new test needs its slot declared here, or Qt Test will not find it; a table of rows goes in
// the slot with the added "_data". The tests share no members, and each builds its own projects
// and directories.
class TestProjectFile : public QObject {
    Q_OBJECT
private slots:
    void everyMemberRoundTrips();
    void writersGiveTheStoredForm();
    void fileRoundTripAndContainer();
    void saveOnAFillingDisk();
    void saveOnAFailingDisk_data();
    void saveOnAFailingDisk();
    void modelOnlyForm();
    void senopGains_data();
    void senopGains();
    void imageRecordVersions_data();
    void imageRecordVersions();
    void version2Body();
    void version4BodyWithRotationKeys();
    void version8BodyWithClassifier_data();
    void version8BodyWithClassifier();
    void classifierRecordVersions_data();
    void classifierRecordVersions();
    void regressionAndSegmenterRecords_data();
    void regressionAndSegmenterRecords();
    void modelRecordsReopenAfterSaving_data();
    void modelRecordsReopenAfterSaving();
    void unknownVersionTags_data();
    void unknownVersionTags();
    void truncatedBodies();
    void olderBodyEndingBetweenSections();
    void foreignRegressionCacheEntry();
    void flippedBodyBytes();
    void hostileCounts_data();
    void hostileCounts();
    void modelCountsBeyondTheirArrays_data();
    void modelCountsBeyondTheirArrays();
    void foreignVariantTypes_data();
    void foreignVariantTypes();
    void objectReportItemWithUnreadableValue();
    void valuesOfOtherTypesReopen_data();
    void valuesOfOtherTypesReopen();
    void namesThatLeaveTheDataDirectory();
    void computeFailureWhileOpening();
    void failedOpenLeavesTheOpenProject();
};

// Saves the full project, loads it into a second one of another format and saves that again. The
// byte comparison covers everything stored; the single checks after it show that the values also
// landed in the right fields and that pointers between objects are joined up again.
void TestProjectFile::everyMemberRoundTrips()
{
    FakeWindow window;
    auto p = fullProject(&window);
    // The same seed is set here and before loading, so colours drawn for the classifier agree in
    // both projects and cannot spoil the byte comparison.
    seedColours(3);
    p->updateClassifierColors();
    const QByteArray first = bodyOf(*p);

    VexaProject q(1, &window);
    seedColours(3);
    QCOMPARE(loadBody(q, first), 0);
    // Whatever the reader fills, the writer writes: an equal second body means every stored member came back.
    QCOMPARE(bodyOf(q), first);

    QCOMPARE(q.formatId, 14);
    QCOMPARE(q.imageNames(), p->imageNames());
    // The invalid flags are not stored: the first image had its flag set before saving and comes
    // back without it.
    QCOMPARE(q.imageInvalid, QVector<bool>({false, false}));
    QCOMPARE(q.imageTest, p->imageTest);
    QVERIFY(!q.isModified());
    const VexaImage *a = q.image(0);
    QCOMPARE(a->pointAnnotation(0)->value(3), -1.0f);
    QVERIFY(!a->pointAnnotation(0)->hasValue(1));
    QCOMPARE(a->objLabName(1), QStringLiteral("second"));
    QCOMPARE(a->objLabNote(0), QStringLiteral("note"));
    QCOMPARE(a->labelRuns, p->image(0)->labelRuns);
    QCOMPARE(decodeLabelRunsOf(a->labelRuns).pixelIndex(3, 3), 2);
    QCOMPARE(a->separationRuns, p->image(0)->separationRuns);
    QCOMPARE(q.image(1)->name(), QStringLiteral("scan_b_cropped_c1_r1_w5_h4"));
    QCOMPARE(q.image(1)->rotation, 90);
    QCOMPARE(q.imageDataSets.keys(), p->imageDataSets.keys());
    QCOMPARE(q.sampleCount, 5);
    QCOMPARE(q.selectedBandCount, 7);
    QCOMPARE(q.previewRed, 5);

    QVERIFY(q.classifier);
    QCOMPARE(q.classifier->selectedBands, p->classifier->selectedBands);
    QCOMPARE(q.classifier->roc->constraints.keys(), p->classifier->roc->constraints.keys());
    // Either entry may come first, as both constraints were given the threshold 0.125.
    QCOMPARE(q.classifier->roc->constraints.first()->threshold, 0.125f);
    QCOMPARE(q.classifier->rbf->prototypes.host<float>(), p->classifier->rbf->prototypes.host<float>());
    QCOMPARE(q.classifier->rbf->prototypeClasses.type(), vx::DType::u8);
    QCOMPARE(q.classifier->rejectionLevels.back(), 1.0f);
    QVERIFY(q.classifier->preprocessing);
    QCOMPARE(q.classifierNumber, 4);
    QVERIFY(q.regressor && q.regressor->prep && q.regressor->prep->weights.elements() > 0);
    // The model must point at the data sets the project has just read and not at copies of its
    // own.
    QCOMPARE(q.regressor->trainingSet, q.regData);
    QCOMPARE(q.regressor->testSet, q.regTestData);
    QCOMPARE(q.segmenter->objSep, 2);
    QCOMPARE(q.segmenter->rule2.realThreshold, 2.25f);
    QCOMPARE(q.visAlgs->size(), 2);
    QCOMPARE(q.visAlgs->at(0)->parameters.size(), size_t(2));
    QVERIFY(!q.visAlgs->at(1)->wavelengths);
    QCOMPARE(q.objRepItems->at(0)->parameter("binCount").toInt(), 32);
    QCOMPARE(q.objRepItems->at(0)->parameter("names").toStringList(), QStringList({"x", "y"}));
    QCOMPARE(q.acqSettings.value("nested").toMap().value("y").toStringList(), QStringList{"p"});
    QCOMPARE(q.acqSettings.value("big").toLongLong(), qlonglong(1) << 40);
    QCOMPARE(q.regMin, -1.5);
    QCOMPARE(q.regMax, 8.25);
    // Tells a key with no data set from a key that is not in the cache at all.
    QVERIFY(q.regCache.contains("scan_a::r2") && !q.regCache.object("scan_a::r2"));
    QCOMPARE(q.regCache.object("scan_a::r1::an0::sugar")->targetNames, QStringList({"sugar", "acid"}));
    QCOMPARE(q.acqType, 6);
}

void TestProjectFile::writersGiveTheStoredForm()
{
    // An empty project body, every row in its place.
    VexaProject p(14);
    p.dataDir = "/d";
    // Without a segmenter the short form "VexaSegmenter=NULL" is written, which keeps the expected
    // bytes free of the segmenter's own fields.
    delete p.segmenter;
    p.segmenter = nullptr;
    BigEndianBytes e;
    e.str("VEXA17").i32(14).str("/d").list({"Unknown"}).i32(1);
    // After the colour come no images, no data sets, a display maximum of 0, a current image of -1
    // and an empty band selection.
    color(e, 0, 0, 0, 0).i32(0).i32(0).f64(0).i32(-1).u32(0);
    e.str("preview+current Bands").i32(-1).i32(-1).i32(-1).i32(-1).str("VexaClassifier=NULL");
    e.str("VexaClassForeground").u32(1).u8(0).str("VexaPointAnnotationProjectData").i32(1).str("VexaImagesTest").u32(0);
    e.str("maxValidValue").u8(0).f64(0).str("VexaClassifierPreprocessing").u8(0).i32(0).i32(0);
    e.str("VexaRegData=NULL").str("VexaRegressor=NULL").str("VexaRegTestData=NULL").str("VexaSegmenter=NULL");
    e.str("VexaTrainingAlg").i32(0).str("VexaClassIncluded").u32(1).u8(0).str("Visualization:1").u32(0);
    e.str("RegVarList:1").list({"var1"}).str("objRep").str("objRepLocation").i32(0).str("objRepWhat").i32(1);
    e.str("objRepTemplateImageInd").i32(-1).str("objRepNames").u32(0).str("objRepList").str("RegRadius").i32(0);
    // The map is written greatest key first; a double variant is type 6, a null flag, 8 bytes.
    e.str("AcqSettings").u32(2).str("RegMin").u32(6).u8(0).f64(0).str("RegMax").u32(6).u8(0).f64(0);
    e.str("RegCache:1").str("empty").str("AcqType").i32(-1);
    QCOMPARE(bodyOf(p), e.bytes());
    VexaProject q(1);
    // The hand-built bytes are read as well, so writer and reader are both tied to the same layout
    // and not merely to each other.
    QCOMPARE(loadBody(q, e.bytes()), 0);

    // The per-image record of a plain image.
    std::unique_ptr<VexaImage> img(plainImage("scan"));
    img->annotationRevision = 3;
    BigEndianBytes r;
    // The writer uses image record version 8. This image has no label runs, annotations or
    // objects, so their sections appear in the short form, and only the revision 3 is a value of
    // its own.
    r.u32(0xAABBCC08u).i32(14).str("scan").i32(10).i32(6).i32(10).i32(6).i32(kBands).u32(kBands);
    for (int b = 0; b < kBands; ++b)
        r.f64(400.5 + 10 * b);
    r.u32(0xFFFFFFFFu).u8(0).i32(0).str("VexaPointAnnotation=NULL").str("VexaObjectLabels=NULL").str("annState").i32(3);
    r.str("VexaObjLabNames=NULL").u32(0xFFFFFFFFu);
    QByteArray bytes;
    {
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        QDataStream s(&buf);
        img->save(s);
    }
    QCOMPARE(bytes, r.bytes());

    // A version-4 classifier record, as the hand-built reader fixture has it.
    VexaClassifier c;
    c.inputBandCount = 3;
    c.sourceBandCount = 20;
    c.selectedBands = {2, 5, 9};
    c.selectedBandCount = 3;
    c.classNames = QStringList{"leaf", "stem"};
    c.randomSeed = 7;
    c.foregroundFlags = QByteArray("\x01\x00", 2);
    c.useForeground = true;
    c.trainingRound = 6;
    BigEndianBytes k;
    // saveClassifier writes the tag itself, whereas classifierRecord starts behind it, so the tag
    // is added here.
    k.str("VexaClassifier:4");
    classifierRecord(k, 4, 3);
    bytes.clear();
    {
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        QDataStream s(&buf);
        VexaModelRecords::saveClassifier(s, c);
    }
    QCOMPARE(bytes, k.bytes());
}

void TestProjectFile::fileRoundTripAndContainer()
{
    QTemporaryDir dir;
    FakeWindow window;
    auto p = fullProject(&window);
    const QString path = dir.filePath("p.vexa");
    QCOMPARE(p->writeFile(path, kKey), 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    f.close();
    // These seven bytes start every saved file; the byte after them is random.
    QCOMPARE(first.left(7), QByteArray("VEXA01\x05"));

    int rc = 1;
    QString message;
    std::unique_ptr<VexaProject> q(VexaProject::readFile(path, kKey, &window, &rc, &message));
    QVERIFY2(q, qPrintable(message));
    QCOMPARE(rc, 0);
    QCOMPARE(q->imageNames(), p->imageNames());

    // Two saves of one project differ from the random byte at offset 7 on.
    QByteArray second;
    // One random byte repeats in about one save out of 256. Saving again up to 20 times makes a
    // chance match across all tries practically impossible.
    for (int i = 0; i < 20 && (second.isEmpty() || second.at(7) == first.at(7)); ++i) {
        QCOMPARE(p->writeFile(path, kKey), 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        second = f.readAll();
        f.close();
    }
    QCOMPARE(second.left(7), first.left(7));
    QVERIFY(second.at(7) != first.at(7));

    QByteArray flipped = first;
    // A single changed bit in the middle of the file has to be noticed. The container is then
    // asked on its own and must report error 4, which ties the project's message to its cause.
    flipped[first.size() / 2] = char(flipped.at(first.size() / 2) ^ 1);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(flipped);
    f.close();
    QVERIFY(!VexaProject::readFile(path, kKey, &window, &rc, &message));
    QVERIFY(message.contains("integrity check failed"));
    VexaContainer c(kKey);
    c.decode(flipped);
    QCOMPARE(c.lastError(), 4);
    QVERIFY(!VexaProject::readFile(path, kKey ^ 1, &window, &rc, &message));

    // The directory does not exist, so the file cannot be created. The message has to name the
    // path.
    QCOMPARE(p->writeFile(dir.filePath("missing/p.vexa"), kKey), -1);
    QVERIFY(p->lastErrorMessage.contains("missing/p.vexa"));
}

// A first save gives a good file and its size; a second one, allowed only half that size, must
// fail and leave the first as it was.
void TestProjectFile::saveOnAFillingDisk()
{
    QTemporaryDir dir;
    FakeWindow window;
    auto p = fullProject(&window);
    const QString path = dir.filePath("p.vexa");
    QCOMPARE(p->writeFile(path, kKey), 0);
    const auto contents = [&path]() {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray saved = contents();
    // contents() returns nothing if the file cannot be opened, so this check keeps the comparison
    // further down from matching nothing with nothing.
    QVERIFY(!saved.isEmpty());
    int rc = 0;
    {
        // The limit applies to the whole process and ends with this block, before the test reads
        // the file and reports its results.
        VexaFileSizeLimit disk(rlim_t(saved.size() / 2));
        QVERIFY(disk.held());
        rc = p->writeFile(path, kKey);
    }
    QCOMPARE(rc, -1);
    QCOMPARE(p->lastErrorMessage,
             QStringLiteral("-1: Cannot write '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
    // The project saved before stays whole.
    QCOMPARE(contents(), saved);
    // The folder holds only the old file, so the failed save has left no partial file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("p.vexa")});
}

void TestProjectFile::saveOnAFailingDisk_data()
{
    QTest::addColumn<QString>("calls");
    // A write the system cuts short, whose retry meets a one-off EIO, and a volume that reports what it could not
    // store only on a sync or a close.
    QTest::newRow("short write, retry meets EIO") << QStringLiteral("write");
    QTest::newRow("sync refused") << QStringLiteral("fdatasync,fsync");
    QTest::newRow("close fails") << QStringLiteral("close");
}

// The save runs in a child process, so the failing calls do not disturb the test itself. The
// arguments lead this program's own main into saveUnderFailingDisk, whose printed line is compared
// here. It begins "-1 -1:" because the return code comes first and the message starts with the
// code again.
void TestProjectFile::saveOnAFailingDisk()
{
    QFETCH(QString, calls);
    QTemporaryDir dir;
    const QString path = dir.filePath("p.vexa");
    QString error;
    const QString out = vexaRunUnderFailingDisk(QStringLiteral(VEXA_FAILING_IO), dir.path(), calls,
                                                {QStringLiteral("--save-under-failing-disk"), path}, &error);
    // An error here means the child could not be run as planned, which is kept apart from a wrong
    // result of the save.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Refused with the system's reason, and nothing is left in the folder.
    QCOMPARE(out, QStringLiteral("-1 -1: Cannot write '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(EIO))));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// With modelOnly set, the body keeps only one of the two images and no data sets, so the sample
// count is 0, but the classifier is still there. The ordinary reader opens this form.
void TestProjectFile::modelOnlyForm()
{
    FakeWindow window;
    auto p = fullProject(&window);
    const QByteArray body = bodyOf(*p, true);
    VexaProject q(1, &window);
    QCOMPARE(loadBody(q, body), 0);
    QCOMPARE(q.images.size(), 1);
    QVERIFY(q.imageDataSets.isEmpty());
    QCOMPARE(q.sampleCount, 0);
    QCOMPARE(q.imageTest.size(), 1);
    QVERIFY(q.classifier);
}

void TestProjectFile::senopGains_data()
{
    QTest::addColumn<bool>("withGains");
    QTest::newRow("with gains") << true;
    QTest::newRow("without gains") << false;
}

// Two records are written one after the other. If the reader took too many or too few bytes for
// the gains, the second record would start at the wrong place and fail to load.
void TestProjectFile::senopGains()
{
    // Without gains the record still says so, and the record after it is read in step.
    QFETCH(bool, withGains);
    auto img = std::make_unique<VexaImageSENOP>("senop");
    img->setSequenceOrder(new QVector<double>{1, 0});
    img->setFileWavelengths(new QVector<double>{520, 500});
    if (withGains)
        img->setGains(new QVector<double>{1.5, 0.5});
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QDataStream w(&buf);
    img->save(w);
    img->save(w);
    buf.close();
    buf.open(QIODevice::ReadOnly);
    QDataStream r(&buf);
    for (int k = 0; k < 2; ++k) {
        VexaImageSENOP back;
        QCOMPARE(back.load(r), 0);
        QCOMPARE(*back.fileWavelengths, QVector<double>({520, 500}));
        QCOMPARE(bool(back.gains), withGains);
        if (withGains)
            QCOMPARE(*back.gains, QVector<double>({1.5, 0.5}));
    }
    // Both records together must use up the stream exactly.
    QVERIFY(r.atEnd());
}

void TestProjectFile::imageRecordVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("1") << 1;
    QTest::newRow("3") << 3;
    QTest::newRow("4") << 4;
    QTest::newRow("5") << 5;
}

// Reads a single image record of each listed version and checks that every field is either the
// stored one or the default for a version that did not have it.
void TestProjectFile::imageRecordVersions()
{
    QFETCH(int, version);
    BigEndianBytes e;
    // The rotation of 180 is passed for every version but only written from version 3 on; older
    // records must give 0.
    imageRecord(e, version, "scan", 180);
    QByteArray bytes = e.bytes();
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QDataStream s(&buf);
    std::unique_ptr<VexaImage> img(VexaFormatRegistry::createImage(14, QString()));
    QCOMPARE(img->load(s), 0);
    QVERIFY(s.atEnd());
    QCOMPARE(img->name(), QStringLiteral("scan"));
    QCOMPARE(img->wavelengths->at(7), 507.0);
    QCOMPARE(img->rotation, version >= 3 ? 180 : 0);
    QCOMPARE(img->pointAnnotationCount(), version >= 4 ? 1 : 0);
    if (version >= 4) {
        const VexaPointAnnotation *pt = img->pointAnnotation(0);
        // The old form stores one value. The reader makes room for ten, puts 3.5 first and leaves
        // the others as NaN, which stands for no value.
        QCOMPARE(pt->valueCount, 10);
        QCOMPARE(pt->value(0), 3.5f);
        QVERIFY(std::isnan(pt->values[9]));
    }
    QCOMPARE(img->objLabCount, version >= 5 ? 3 : 0);
    if (version >= 5) {
        // The record holds no names, so the object at index 2 gets a made-up one.
        QCOMPARE(img->objLabName(2), QStringLiteral("obj2"));
        QCOMPARE(img->objLabClass(1), 11);
    }
}

// A version 2 body ends after the band selection. Everything later takes defaults, and these are
// not always those of a new project: here all classes are included, while a new project leaves out
// class 0.
void TestProjectFile::version2Body()
{
    FakeWindow window;
    VexaProject q(1, &window);
    QSignalSpy preview(&q, &VexaProject::previewBandsSet);
    QCOMPARE(loadBody(q, oldBody(2, 3, "scan_rot90").bytes()), 0);
    QCOMPARE(q.images.size(), 1);
    QCOMPARE(q.image(0)->rotation, 90);
    QVERIFY(!q.classifier);
    QVERIFY(!q.segmenter);
    QCOMPARE(q.classIncluded, QVector<bool>({true, true, true}));
    QCOMPARE(*q.classForeground, QVector<bool>({false, false, false}));
    QCOMPARE(q.regVarNames, QStringList{"var1"});
    QCOMPARE(q.acqType, -1);
    // Old keys carried the rotation. The reader strips "_rot90", so the data set is found under
    // the image's present name.
    QCOMPARE(q.imageDataSets.keys(), QStringList{"scan"});
    QCOMPARE(q.sampleCount, 2);
    QCOMPARE(q.displayMax, 99.0f);
    QCOMPARE(q.selectedBandCount, kBands);
    QCOMPARE(preview.size(), 1);
    // No preview bands are stored, so they are chosen on loading at the quarters of 8 bands and
    // announced once.
    QCOMPARE(preview.at(0), QVariantList({2, 4, 6}));
}

// The rotation part sits in the middle of the key here: it is cut out and the crop part stays. The
// four band numbers are red, green, blue and current, in that order.
void TestProjectFile::version4BodyWithRotationKeys()
{
    BigEndianBytes e = oldBody(4, 4, "scan_rot270_cropped_c1_r2_w3_h4");
    e.str("preview+current Bands").i32(1).i32(2).i32(3).i32(4).str("VexaClassifier=NULL").str("VexaClassForeground");
    boolVector(e, {false, true, false});
    FakeWindow window;
    VexaProject q(1, &window);
    QCOMPARE(loadBody(q, e.bytes()), 0);
    QCOMPARE(q.imageDataSets.keys(), QStringList{"scan_cropped_c1_r2_w3_h4"});
    QCOMPARE(*q.classForeground, QVector<bool>({false, true, false}));
    QCOMPARE(q.currentBand, 4);
    QCOMPARE(q.previewBlue, 3);
    QCOMPARE(q.image(0)->pointAnnotation(0)->name, QStringLiteral("P1"));
    // Version 4 has no counter section, so the counter starts at 1 even though the image already
    // has one annotation.
    QCOMPARE(q.pointAnnotationCounter, 1);
}

void TestProjectFile::version8BodyWithClassifier_data()
{
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("result");
    QTest::newRow("matching bands") << kBands << 0;
    QTest::newRow("other band count") << 3 << -7;
}

// With 3 inputs against 8 selected bands the result is -7, yet the body is read to its end: the
// checks below hold for both rows.
void TestProjectFile::version8BodyWithClassifier()
{
    QFETCH(int, inputs);
    QFETCH(int, result);
    BigEndianBytes e = oldBody(8, 5, "scan");
    e.str("preview+current Bands").i32(1).i32(2).i32(3).i32(0).str("VexaClassifier").str("VexaClassifier:1");
    classifierRecord(e, 1, inputs);
    e.str("VexaClassForeground");
    boolVector(e, {false, true, false});
    e.str("VexaPointAnnotationProjectData").i32(5).str("VexaImagesTest");
    boolVector(e, {true});
    e.str("maxValidValue").u8(1).f64(1000);
    e.str("VexaClassifierPreprocessing").u8(0).i32(0).i32(0).str("VexaRegData=NULL").str("VexaRegressor=NULL");
    e.str("VexaRegTestData=NULL");
    FakeWindow window;
    VexaProject q(1, &window);
    QCOMPARE(loadBody(q, e.bytes()), result);
    QVERIFY(q.classifier);
    // A version-1 record carries no band selection: the project's own is given to it.
    QCOMPARE(int(q.classifier->selectedBands.size()), kBands);
    // This version stores no segmenter. The reader sets one up for the classifier it has read and
    // fills in its decisions.
    QVERIFY(q.segmenter);
    QCOMPARE(q.segmenter->backgroundDecName, QStringLiteral("stem"));
    QCOMPARE(q.segmenter->objMask, 1);
    QCOMPARE(q.imageTest, QVector<bool>{true});
    QVERIFY(q.maxValidEnabled);
    QCOMPARE(q.pointAnnotationCounter, 5);
    QCOMPARE(q.trainingAlgorithm, 0);
}

void TestProjectFile::classifierRecordVersions_data()
{
    QTest::addColumn<int>("version");
    for (int v = 1; v <= 4; ++v)
        QTest::newRow(qPrintable(QString::number(v))) << v;
}

// Reads the record alone, without a project around it. Fields that a version lacks must keep their
// defaults, and the stream must end exactly with the record.
void TestProjectFile::classifierRecordVersions()
{
    QFETCH(int, version);
    BigEndianBytes e;
    classifierRecord(e, version, 3);
    QByteArray bytes = e.bytes();
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QDataStream s(&buf);
    VexaClassifier c;
    QCOMPARE(VexaModelRecords::loadClassifier(s, c, version), 0);
    QVERIFY(s.atEnd());
    QCOMPARE(c.classNames, QStringList({"leaf", "stem"}));
    const std::vector<int32_t> bands = version >= 2 ? std::vector<int32_t>({2, 5, 9}) : std::vector<int32_t>();
    QVERIFY(c.selectedBands == bands);
    // Version 3 stores the arrays as absent and the reader then fills in 100 even levels, i / 99,
    // so level 1 is 1/99 and level 99 is 1. Earlier versions leave the count at 0.
    QCOMPARE(c.rejectionLevelCount, version >= 3 ? 100 : 0);
    if (version >= 3) {
        QCOMPARE(c.rejectionLevels[1], 1.0f / 99.0f);
        QCOMPARE(c.rejectionLevels[99], 1.0f);
    }
    QCOMPARE(c.trainingRound, version >= 4 ? 6 : -1);
    QCOMPARE(c.foregroundFlags, QByteArray("\x01\x00", 2));
    QVERIFY(!c.roc && !c.affine);
}

// The kind column selects the reader: 0 for a regression model, 1 for a segmenter, 2 for an object
// report item. The rows pair records with the code the reader must return.
void TestProjectFile::regressionAndSegmenterRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("result");
    const auto model = [](BigEndianBytes &e, int outputs) {
        e.str("VexaRegModel1:model").str("VexaAFPipelineM1:1").i32(2).i32(outputs);
        e.str("AFArray:1").i32(0).i32(2).i32(outputs).i32(1).i32(1).str("FloatArray:1").i32(2 * outputs);
        for (int i = 0; i < 2 * outputs; ++i)
            e.f64(i);
        e.str("AFArray:1").i32(0).i32(1).i32(outputs).i32(1).i32(1).str("FloatArray:1").i32(outputs);
        for (int i = 0; i < outputs; ++i)
            e.f64(i);
    };
    const auto nulls = [](BigEndianBytes &e, const char *version) {
        e.str(version).str("VexaRegModel1:prep=NULL").str("VexaRegModel1:fsel=NULL").str("VexaRegModel1:scaling=NULL");
    };
    BigEndianBytes v1;
    nulls(v1, "VexaRegModel1");
    v1.str("VexaRegModel1:model=NULL");
    QTest::newRow("regression v1") << v1.bytes() << 0 << 0;
    // Three outputs but only two names, which is refused with a code of its own.
    BigEndianBytes mismatch;
    nulls(mismatch, "VexaRegModel2");
    model(mismatch, 3);
    mismatch.str("regVarList").list({"a", "b"});
    QTest::newRow("regression v2, names differ from outputs") << mismatch.bytes() << 0 << -1110;
    // The names fit the outputs here, but where "ModelSettings" should follow there is another
    // tag.
    BigEndianBytes noSettings;
    nulls(noSettings, "VexaRegModel3");
    model(noSettings, 2);
    noSettings.str("regVarList").list({"a", "b"}).str("BandSelection").str("IntArray=NULL").str("Other");
    QTest::newRow("regression v3 without model settings") << noSettings.bytes() << 0 << -1;
    BigEndianBytes foreign;
    foreign.str("VexaRegModel4");
    QTest::newRow("regression v4") << foreign.bytes() << 0 << -1101;
    // A section tag that is neither the section's name nor its "=NULL" form ends reading with the section's code.
    BigEndianBytes prep;
    prep.str("VexaRegModel3").str("VexaRegModel1:fsel=NULL");
    QTest::newRow("regression, foreign preprocessing tag") << prep.bytes() << 0 << -1103;
    // The preprocessing section appears a second time where the band selection belongs. Sections
    // are read in a fixed order and are not looked up by name.
    BigEndianBytes fsel;
    fsel.str("VexaRegModel3").str("VexaRegModel1:prep=NULL").str("VexaRegModel1:prep=NULL");
    QTest::newRow("regression, foreign band selection tag") << fsel.bytes() << 0 << -1104;
    BigEndianBytes scaling;
    scaling.str("VexaRegModel3").str("VexaRegModel1:prep=NULL").str("VexaRegModel1:fsel=NULL").str("scaling");
    QTest::newRow("regression, foreign scaling tag") << scaling.bytes() << 0 << -1106;
    BigEndianBytes linear;
    nulls(linear, "VexaRegModel3");
    // The tag differs from the valid form only in the case of "null"; tags are compared exactly.
    linear.str("VexaRegModel1:model=null");
    QTest::newRow("regression, foreign model tag") << linear.bytes() << 0 << -1108;

    const auto segmenter = [](BigEndianBytes &e, const char *version) {
        e.str(version).str("classNames").list({"leaf"}).str("useUnknown").u8(0).str("foregroundVec=NULL");
        e.str("minObjSize").i32(4).str("objMask").i32(1).str("objDecOutput").i32(1).str("objDecType").i32(1);
        e.str("ruleDefDecName").str("leaf").str("rule1").str("leaf").i32(0).i32(0).f64(0);
        e.str("rule2").u8(0).str("leaf").i32(0).i32(0).f64(0).str("backgroundDecName").str("leaf");
    };
    BigEndianBytes s1;
    segmenter(s1, "VexaSegmenter:1");
    QTest::newRow("segmenter v1") << s1.bytes() << 1 << 0;
    // The lambda stops just before the object separation. Version 1 is complete at that point,
    // version 2 is not.
    BigEndianBytes s2;
    segmenter(s2, "VexaSegmenter:2");
    QTest::newRow("segmenter v2 without objSep") << s2.bytes() << 1 << -1;
    BigEndianBytes flags;
    flags.str("VexaSegmenter:2").str("classNames").list({"leaf"}).str("foregroundVec:1").i32(0).u32(0);
    QTest::newRow("segmenter, foreign foreground tag") << flags.bytes() << 1 << -1;
    // The first version stored one integer and one text under fixed tags. They must come out as
    // the parameters "binCount" and "specFeatName".
    BigEndianBytes item;
    item.str("VexaObjRepItem:1").i32(2).str("paramInt").i32(32).str("paramStr").str("mean").str("endParam");
    QTest::newRow("object report item v1") << item.bytes() << 2 << 0;
    BigEndianBytes item3;
    item3.str("VexaObjRepItem:3").i32(2);
    QTest::newRow("object report item v3") << item3.bytes() << 2 << -1;
}

void TestProjectFile::regressionAndSegmenterRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(int, result);
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QDataStream s(&buf);
    if (kind == 0) {
        VexaRegressor r;
        QCOMPARE(VexaModelRecords::loadRegressor(s, r), result);
        if (result == 0)
            QCOMPARE(r.regVarList, QStringList{"var1"});
    } else if (kind == 1) {
        VexaSegmenter seg;
        // Set to a value other than the default beforehand: only a reader that writes the field
        // can bring it back to 1.
        seg.objSep = 2;
        QCOMPARE(VexaSettingRecords::loadSegmenter(s, seg), result);
        if (result == 0)
            QCOMPARE(seg.objSep, 1);
    } else {
        VexaObjRepItem item(0);
        QCOMPARE(VexaSettingRecords::loadObjRepItem(s, item), result);
        if (result == 0) {
            QCOMPARE(item.parameter("binCount").toInt(), 32);
            QCOMPARE(item.parameter("specFeatName").toString(), QStringLiteral("mean"));
        }
    }
}

void TestProjectFile::modelRecordsReopenAfterSaving_data()
{
    QTest::addColumn<int>("classifierVersion");
    QTest::addColumn<int>("regressorVersion");
    QTest::addColumn<int>("outputs");
    for (int v = 1; v <= 4; ++v)
        QTest::newRow(qPrintable(QStringLiteral("classifier v%1").arg(v))) << v << 0 << 0;
    for (int v = 1; v <= 3; ++v)
        for (int outputs : {1, 2})
            QTest::newRow(qPrintable(QStringLiteral("regressor v%1, %2 outputs").arg(v).arg(outputs)))
                << 0 << v << outputs;
}

// Loads an old body, saves it, loads that, and does so once more. The first save may change the
// form, but the second must give the same bytes.
void TestProjectFile::modelRecordsReopenAfterSaving()
{
    // Whatever record a project was read from, the project it writes opens again with the same models.
    QFETCH(int, classifierVersion);
    QFETCH(int, regressorVersion);
    QFETCH(int, outputs);
    BigEndianBytes e = oldBody(10, 5, "scan");
    // A version of 0 in a row means that this model is absent, so each row tests one kind of model
    // alone.
    e.str("preview+current Bands").i32(1).i32(2).i32(3).i32(0);
    if (classifierVersion > 0)
        classifierRecord(e.str("VexaClassifier").str(QStringLiteral("VexaClassifier:%1").arg(classifierVersion)),
                         classifierVersion, kBands);
    else
        e.str("VexaClassifier=NULL");
    boolVector(e.str("VexaClassForeground"), {false, true, false});
    e.str("VexaPointAnnotationProjectData").i32(5);
    boolVector(e.str("VexaImagesTest"), {true});
    e.str("maxValidValue").u8(1).f64(1000);
    e.str("VexaClassifierPreprocessing").u8(0).i32(0).i32(0).str("VexaRegData=NULL");
    if (regressorVersion > 0)
        regressorRecord(e.str("VexaRegressor"), regressorVersion, outputs);
    else
        e.str("VexaRegressor=NULL");
    e.str("VexaRegTestData=NULL");

    FakeWindow window;
    VexaProject first(1, &window), second(1, &window), third(1, &window);
    seedColours(1);
    QVERIFY2(loadBody(first, e.bytes()) == 0, qPrintable(first.lastErrorMessage));
    seedColours(1);
    QVERIFY2(loadBody(second, bodyOf(first)) == 0, qPrintable(second.lastErrorMessage));
    // An older record is written in the current form, which then stays as it is.
    seedColours(1);
    QVERIFY2(loadBody(third, bodyOf(second)) == 0, qPrintable(third.lastErrorMessage));
    QCOMPARE(bodyOf(third), bodyOf(second));
    if (classifierVersion > 0) {
        QVERIFY(second.classifier);
        QCOMPARE(second.classifier->classNames, first.classifier->classNames);
        QVERIFY(second.classifier->selectedBands == first.classifier->selectedBands);
    }
    if (regressorVersion > 0) {
        QVERIFY(second.regressor && second.regressor->model);
        QCOMPARE(second.regressor->model->outputCount, outputs);
        // This holds for version 1 too, which stores no names: the reader has to supply as many as
        // there are outputs, or the file written next would be refused for the mismatch.
        QCOMPARE(second.regressor->regVarList.size(), outputs);
        QCOMPARE(second.regressor->regVarList, first.regressor->regVarList);
        QCOMPARE(second.regressor->model->weights.host<float>(), first.regressor->model->weights.host<float>());
        // The components are only stored from version 3 on, where the record says 5; -1 means not
        // known.
        QCOMPARE(second.regressor->modelComponents, regressorVersion >= 3 ? 5 : -1);
    }
}

void TestProjectFile::unknownVersionTags_data()
{
    QTest::addColumn<QString>("tag");
    QTest::newRow("beyond") << "VEXA18";
    QTest::newRow("single digit") << "VEXA1";
    QTest::newRow("zero") << "VEXA00";
    QTest::newRow("lower case") << "vexa17";
}

// The tag must be "VEXA" in capitals with two digits from 01 to 17. Anything else is refused at
// once with error kind 2.
void TestProjectFile::unknownVersionTags()
{
    QFETCH(QString, tag);
    BigEndianBytes e;
    e.str(tag).i32(14);
    VexaProject q(1);
    QCOMPARE(loadBody(q, e.bytes()), -1);
    QCOMPARE(q.lastErrorKind, 2);
}

void TestProjectFile::truncatedBodies()
{
    FakeWindow window;
    auto p = fullProject(&window);
    const QByteArray body = bodyOf(*p);
    // A body in the current form has to be complete. It is cut at each fortieth of its length, and
    // none of the 39 pieces may load.
    for (int i = 1; i < 40; ++i) {
        const int cut = int(qint64(body.size()) * i / 40);
        VexaProject q(1, &window);
        QVERIFY2(loadBody(q, body.left(cut)) != 0, qPrintable(QString("cut at %1 of %2").arg(cut).arg(body.size())));
    }
    const QByteArray old = oldBody(8, 5, "scan").bytes();
    // An older body may end where a section would start, as olderBodyEndingBetweenSections shows.
    // Start and step are therefore not free to change: a cut exactly in front of the band
    // selection would open.
    for (int cut = 10; cut < old.size(); cut += 37) {
        VexaProject q(1, &window);
        QVERIFY(loadBody(q, old.left(cut)) != 0);
    }
}

void TestProjectFile::olderBodyEndingBetweenSections()
{
    // An older body that ends where a section would start keeps the defaults of that section and of every later
    // one; one that ends inside a section is damaged.
    BigEndianBytes e = oldBody(10, 5, "scan");
    // ends[0] is the length before the first optional section and ends[i] the length after section
    // i, so the checks below can say from which i on a value is read from the file.
    QVector<int> ends{e.bytes().size()};
    const auto section = [&](const std::function<void()> &write) {
        write();
        ends.append(e.bytes().size());
    };
    section([&] { e.str("preview+current Bands").i32(1).i32(2).i32(3).i32(0); });
    section([&] { classifierRecord(e.str("VexaClassifier").str("VexaClassifier:1"), 1, kBands); });
    section([&] { boolVector(e.str("VexaClassForeground"), {false, true, false}); });
    section([&] { e.str("VexaPointAnnotationProjectData").i32(5); });
    section([&] { boolVector(e.str("VexaImagesTest"), {true}); });
    section([&] { e.str("maxValidValue").u8(1).f64(1000); });
    section([&] { e.str("VexaClassifierPreprocessing").u8(0).i32(0).i32(0); });
    section([&] { e.str("VexaRegData=NULL"); });
    section([&] { e.str("VexaRegressor=NULL"); });
    section([&] { e.str("VexaRegTestData=NULL"); });
    section([&] { e.str("VexaSegmenter=NULL"); });
    section([&] { e.str("VexaTrainingAlg").i32(2); });
    section([&] { boolVector(e.str("VexaClassIncluded"), {false, true, true}); });
    const QByteArray body = e.bytes();
    FakeWindow window;
    for (int i = 0; i < ends.size(); ++i) {
        const QString where = QStringLiteral("end after section %1").arg(i);
        VexaProject q(1, &window);
        QVERIFY2(loadBody(q, body.left(ends[i])) == 0, qPrintable(where + ": " + q.lastErrorMessage));
        // Until the preview section is there, the red band is the quarter position 8 / 4 = 2;
        // after it, the stored 1.
        QCOMPARE(q.previewRed, i >= 1 ? 1 : kBands / 4);
        QCOMPARE(q.classifier != nullptr, i >= 2);
        // The segmenter arrives with the classifier in section 2, and the later
        // "VexaSegmenter=NULL" does not take it away again.
        QCOMPARE(q.segmenter != nullptr, i >= 2);
        QCOMPARE(*q.classForeground, i >= 3 ? QVector<bool>({false, true, false}) : QVector<bool>(3, false));
        QCOMPARE(q.pointAnnotationCounter, i >= 4 ? 5 : 1);
        QCOMPARE(q.imageTest, QVector<bool>{i >= 5});
        QCOMPARE(q.maxValidEnabled, i >= 6);
        QCOMPARE(q.trainingAlgorithm, i >= 12 ? 2 : 0);
        QCOMPARE(q.classIncluded, i >= 13 ? QVector<bool>({false, true, true}) : QVector<bool>(3, true));
        QCOMPARE(q.regVarNames, QStringList{"var1"});
        QCOMPARE(q.acqType, -1);
        if (i + 1 < ends.size()) {
            VexaProject cut(1, &window);
            // Three bytes are less than the four-byte length that starts the next tag, so the
            // reader stops in the middle of a section and must report damage.
            QVERIFY2(loadBody(cut, body.left(ends[i] + 3)) != 0, qPrintable(where + ", three bytes more"));
        }
    }
    // The same holds from the band selection on: without it every band is selected.
    VexaProject q(1, &window);
    // The selection takes a four-byte count and one byte per band, 12 bytes in all, which are cut
    // off here.
    QCOMPARE(loadBody(q, body.left(ends[0] - 4 - kBands)), 0);
    QCOMPARE(q.selectedBandCount, kBands);
}

void TestProjectFile::foreignRegressionCacheEntry()
{
    // A cache entry whose tag is neither "NULL" nor "VexaDataSet" adds nothing for its key; the rest of the body
    // is read in step.
    VexaProject p(14);
    p.regCache.insert("scan_a::r1", nullptr, 1);
    QByteArray body = bodyOf(p);
    // The streamed text "NULL": a length of 8 bytes, then four characters of two bytes each, high
    // byte first. The hex part ends with the high byte of the N.
    const QByteArray null = QByteArray::fromHex("0000000800") + "N" + QByteArray(1, 0) + "U" + QByteArray(1, 0) + "L" +
                            QByteArray(1, 0) + "L";
    QCOMPARE(body.count(null), 1);
    // Gives "XULL", of the same length, so only the meaning of the tag changes and every later
    // byte keeps its place.
    body.replace(null, QByteArray(null).replace('N', 'X'));
    VexaProject q(1);
    QCOMPARE(loadBody(q, body), 0);
    QVERIFY(q.regCache.isEmpty());
    QCOMPARE(q.acqType, -1);
}

void TestProjectFile::flippedBodyBytes()
{
    // A damaged body passes no integrity check of its own; whatever the reader makes of it, it must not crash
    // or allocate without bound.
    FakeWindow window;
    auto p = fullProject(&window);
    const QByteArray body = bodyOf(*p);
    for (int i = 0; i < 400; ++i) {
        QByteArray damaged = body;
        // Steps of 7919 bytes, wrapped around at the end, spread the 400 positions over the whole
        // body. Odd rounds flip the top bit of a byte and even ones the other seven, so both sizes
        // and contents get changed.
        const int at = int((qint64(i) * 7919) % body.size());
        damaged[at] = char(damaged.at(at) ^ (i % 2 ? 0x80 : 0x7F));
        VexaProject q(1, &window);
        loadBody(q, damaged);
    }
    const QByteArray old = oldBody(8, 5, "scan").bytes();
    // The older body is small enough to invert each of its bytes in turn. The return code is not
    // checked, since some changes still leave a readable body.
    for (int at = 0; at < old.size(); ++at) {
        QByteArray damaged = old;
        damaged[at] = char(damaged.at(at) ^ 0xFF);
        VexaProject q(1, &window);
        loadBody(q, damaged);
    }
}

// Each row is a correct body up to one count or marker that the remaining bytes cannot support.
// The reader has to check a count against what is there before it reserves memory for it.
void TestProjectFile::hostileCounts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const auto start = [](BigEndianBytes &e) { e.str("VEXA17").i32(14).str("/data"); };
    BigEndianBytes names;
    start(names);
    names.u32(0x7FFFFFFF);
    QTest::newRow("class names") << names.bytes();
    BigEndianBytes colours;
    start(colours);
    colours.list({"Unknown"}).i32(0x7FFFFFFF);
    QTest::newRow("class colours") << colours.bytes();
    BigEndianBytes spec;
    start(spec);
    // Nine is no colour model of Qt. The record still has the 11 bytes of a real colour, so its
    // length alone does not give it away.
    spec.list({"Unknown"}).i32(1).u8(9).u32(0).u32(0).u8(0).u8(0);
    QTest::newRow("colour of no colour model") << spec.bytes();
    BigEndianBytes images;
    start(images);
    images.list({"Unknown"}).i32(1);
    color(images, 0, 0, 0, 0).i32(0x7FFFFFFF);
    QTest::newRow("image count") << images.bytes();
    BigEndianBytes wavelengths;
    start(wavelengths);
    wavelengths.list({"Unknown"}).i32(1);
    color(wavelengths, 0, 0, 0, 0).i32(1).u32(0xAABBCC08u).i32(14).str("a").i32(1).i32(1).i32(1).i32(1).i32(1);
    // About a billion wavelengths of eight bytes each would take 8 GiB.
    wavelengths.u32(0x40000000);
    QTest::newRow("wavelength count") << wavelengths.bytes();
    BigEndianBytes labels;
    start(labels);
    labels.list({"Unknown"}).i32(1);
    color(labels, 0, 0, 0, 0).i32(1).u32(0xAABBCC08u).i32(14).str("a").i32(1).i32(1).i32(1).i32(1).i32(1).u32(0);
    labels.u32(0x7FFFFFF0);
    QTest::newRow("label bytes") << labels.bytes();
    BigEndianBytes sets;
    start(sets);
    sets.list({"Unknown"}).i32(1);
    color(sets, 0, 0, 0, 0).i32(0).i32(0x7FFFFFFF);
    QTest::newRow("data set count") << sets.bytes();
    BigEndianBytes bands;
    start(bands);
    bands.list({"Unknown"}).i32(1);
    color(bands, 0, 0, 0, 0).i32(1).u32(0xAABBCC08u).i32(14).str("a").i32(1).i32(1).i32(1).i32(1).i32(0x7FFFFFFF);
    // Here the rest of the record is complete and only the band count is huge, while the selection
    // that follows has a single entry. The count must not be used to size the selection.
    bands.u32(0).u32(0xFFFFFFFFu).u8(0).i32(0).str("VexaPointAnnotation=NULL").str("VexaObjectLabels=NULL");
    bands.str("annState").i32(0).str("VexaObjLabNames=NULL").u32(0xFFFFFFFFu).i32(0).f64(0).i32(0).u32(1).u8(1);
    QTest::newRow("band count of the first image") << bands.bytes();
    BigEndianBytes marker;
    start(marker);
    marker.list({"Unknown"}).i32(1);
    // The highest image record version is 8, so a marker ending in 9 is refused.
    color(marker, 0, 0, 0, 0).i32(1).u32(0xAABBCC09u);
    QTest::newRow("image marker 9") << marker.bytes();
}

// All rows end with -1 and a message, so the user is told why the file did not open.
void TestProjectFile::hostileCounts()
{
    QFETCH(QByteArray, bytes);
    VexaProject q(1);
    QCOMPARE(loadBody(q, bytes), -1);
    QVERIFY(!q.lastErrorMessage.isEmpty());
}

// A model whose stated sizes its arrays do not hold is never installed: the working buffers of executing it
// are sized from them.
void TestProjectFile::modelCountsBeyondTheirArrays_data()
{
    using Change = std::function<void(VexaProject &)>;
    // Each row changes one size or array of an otherwise valid model. fullProject has four
    // prototypes with three inputs, so a row is wrong by as little as one element, such as three
    // widths for four prototypes.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("error");
    // The classifier's damage is -1, the regression model's carries the code of its stage.
    const QString classifier = QStringLiteral("-1: Project file damaged: classifier");
    QTest::newRow("prototype count") << Change([](VexaProject &p) { p.classifier->rbf->prototypeCount = 1 << 28; })
                                     << classifier;
    QTest::newRow("widths") << Change([](VexaProject &p) {
        p.classifier->rbf->widths = ramp<float>(vx::Dims(3, 1), -2.0f);
    }) << classifier;
    QTest::newRow("output weights") << Change([](VexaProject &p) {
        p.classifier->rbf->outputWeights = ramp<float>(vx::Dims(4, 2), 0.5f);
    }) << classifier;
    QTest::newRow("prototypes of other inputs")
        << Change([](VexaProject &p) { p.classifier->rbf->inputCount = 30; }) << classifier;
    QTest::newRow("prototypes as integers")
        << Change([](VexaProject &p) { p.classifier->rbf->prototypes = ramp<int32_t>(vx::Dims(3, 4), 0); })
        << classifier;
    QTest::newRow("prototype sample counts") << Change([](VexaProject &p) {
        p.classifier->rbf->samplesPerPrototype = {1, 2};
    }) << classifier;
    QTest::newRow("filter outputs") << Change([](VexaProject &p) { p.regressor->prep->outputCount = 1 << 20; })
                                    << QStringLiteral("-1102: Project file damaged: regression model");
    QTest::newRow("filter window") << Change([](VexaProject &p) { p.regressor->prep->windowSize = -7; })
                                   << QStringLiteral("-1102: Project file damaged: regression model");
}

void TestProjectFile::modelCountsBeyondTheirArrays()
{
    using Change = std::function<void(VexaProject &)>;
    QFETCH(Change, change);
    QFETCH(QString, error);
    FakeWindow window;
    auto p = fullProject(&window);
    // The change is made before saving, and the writer stores it as it is; refusing it is the
    // reader's task.
    change(*p);
    VexaProject q(1, &window);
    // The expected code is taken from the front of the expected message, so "-1102: Project file
    // damaged: regression model" gives -1102.
    QCOMPARE(loadBody(q, bodyOf(*p)), error.section(QLatin1Char(':'), 0, 0).toInt());
    QCOMPARE(q.lastErrorMessage, error);
    QVERIFY(!q.classifier || !q.classifier->rbf || q.classifier->rbf->prototypeCount != (1 << 28));
}

// Bodies as a writer that stores every variant in the toolkit's own encoding leaves them: the reader takes the
// plain value types and refuses the rest.
void TestProjectFile::foreignVariantTypes_data()
{
    // inSettings chooses where the value is placed: in the acquisition settings or as a parameter
    // of an object report item. A result of 0 also requires the value to come back unchanged.
    QTest::addColumn<bool>("inSettings");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("result");
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QTest::newRow("picture in the acquisition settings") << true << QVariant(picture) << -1;
    QTest::newRow("colour in the acquisition settings") << true << QVariant(QColor(Qt::red)) << 0;
    QTest::newRow("picture in an object-report item") << false << QVariant(picture) << -1;
    QTest::newRow("point in an object-report item") << false << QVariant(QPoint(3, -4)) << 0;
    QTest::newRow("size in a list") << true << QVariant(QVariantList{1, QSize(2, 3)}) << 0;
    QVariant deep = 1;
    // Wraps the number 1 in twelve lists, one inside the other, which is more than the reader
    // follows.
    for (int i = 0; i < 12; ++i)
        deep = QVariantList{deep};
    QTest::newRow("lists nested too deep") << true << deep << -1;
}

void TestProjectFile::foreignVariantTypes()
{
    QFETCH(bool, inSettings);
    QFETCH(QVariant, value);
    QFETCH(int, result);
    FakeWindow window;
    auto p = fullProject(&window);
    // The bytes are spliced into a finished body because the project's own writer would convert or
    // drop such values; see valuesOfOtherTypesReopen.
    QByteArray body = bodyOf(*p);
    QByteArray before, after;
    if (inSettings) {
        QMap<QString, QVariant> hostile = p->acqSettings;
        hostile.insert("hostile", value);
        // Built after the project has been saved. The count check below fails if the settings
        // differ from what was written.
        before = streamed(QStringLiteral("AcqSettings")) + streamed(p->acqSettings);
        after = streamed(QStringLiteral("AcqSettings")) + streamed(hostile);
    } else {
        // The whole record of the second report item: tag, kind 1, no names and no values. Its
        // replacement has one name and one value.
        const QByteArray head = streamed(QStringLiteral("VexaObjRepItem:2")) + streamed(qint32(1));
        before = head + streamed(QStringList()) + streamed(qint32(0));
        after = head + streamed(QStringList{"hostile"}) + streamed(qint32(1)) + streamed(value);
    }
    // Exactly one match shows that the search found the intended place and nothing else.
    QCOMPARE(body.count(before), 1);
    body.replace(before, after);
    VexaProject q(1, &window);
    QCOMPARE(loadBody(q, body), result);
    if (result == 0) {
        const QVariant back = inSettings ? q.acqSettings.value("hostile") : q.objRepItems->at(1)->parameter("hostile");
        QCOMPARE(back, value);
    }
}

void TestProjectFile::objectReportItemWithUnreadableValue()
{
    // The values stop at the first that cannot be read and are emptied; the item itself stands.
    QImage picture(1, 1, QImage::Format_RGB32);
    // Two names and two values, of which the first, 5, is readable. It is dropped all the same,
    // because values belong to names by position and a partial list would no longer match.
    QByteArray bytes = streamed(QStringLiteral("VexaObjRepItem:2")) + streamed(qint32(3)) +
                       streamed(QStringList{"bins", "mask"}) + streamed(qint32(2)) + streamed(QVariant(5)) +
                       streamed(QVariant(picture));
    QDataStream s(bytes);
    VexaObjRepItem item(0);
    QCOMPARE(VexaSettingRecords::loadObjRepItem(s, item), 0);
    QCOMPARE(item.kind, 3);
    QCOMPARE(item.paramNames, QStringList({"bins", "mask"}));
    QVERIFY(item.paramValues.isEmpty());
    // The item reader returns 0 and leaves the failure in the stream's status, where its caller
    // can see it.
    QVERIFY(s.status() != QDataStream::Ok);
}

void TestProjectFile::valuesOfOtherTypesReopen_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected"); // invalid: not compared
    QTest::addColumn<bool>("noted");
    // For a value that must return with the same type and content and without a message.
    const auto same = [](const char *name, const QVariant &v) { QTest::newRow(name) << v << v << false; };
    same("point", QPoint(3, -4));
    same("real point", QPointF(0.5, -2.25));
    same("size", QSize(640, 512));
    same("real size", QSizeF(1.5, 2));
    same("rectangle", QRect(1, 2, 30, 40));
    same("real rectangle", QRectF(0.5, 1, 2, 3));
    same("date", QDate(2024, 5, 6));
    same("time", QTime(7, 8, 9, 10));
    same("colour", QColor(10, 20, 30, 40));
    same("character", QChar(0x263A));
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    QTest::newRow("date and time") << QVariant(when) << QVariant(QVariant(when).toString()) << true;
    QTest::newRow("address") << QVariant(QUrl("file:///data/scan.hdr")) << QVariant("file:///data/scan.hdr") << true;
    // A short integer comes back as a 64-bit one. The number is the same, so the user is not told,
    // unlike for the text forms and the hash.
    QTest::newRow("short integer") << QVariant::fromValue(qint16(-7)) << QVariant(qlonglong(-7)) << false;
    QTest::newRow("hash") << QVariant(QVariantHash{{"a", 1}}) << QVariant(QVariantMap{{"a", 1}}) << true;
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QTest::newRow("picture") << QVariant(picture) << QVariant() << true;
    QVariant deep = 1;
    for (int i = 0; i < 12; ++i)
        deep = QVariantList{deep};
    QTest::newRow("lists nested too deep") << deep << QVariant() << true;
}

void TestProjectFile::valuesOfOtherTypesReopen()
{
    // Whatever a setting or report value holds, the project saves in a form that opens again: the plain types
    // as they are, others as text or not at all, each change told to the user.
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    QFETCH(bool, noted);
    FakeWindow window;
    auto p = fullProject(&window);
    p->acqSettings.insert("v", value);
    p->objRepItems->at(1)->setParameter("v", value);
    QSignalSpy messages(p.get(), &VexaProject::displayMessage);
    const QByteArray body = bodyOf(*p);
    // One message for each place that holds the value. The report item comes first because its
    // section is written before the settings.
    QCOMPARE(messages.size(), noted ? 2 : 0);
    if (noted) {
        QVERIFY(messages.at(0).at(0).toString().contains("Object report item 'size', parameter 'v'"));
        QVERIFY(messages.at(1).at(0).toString().contains("Acquisition setting 'v'"));
    }
    VexaProject q(1, &window);
    QCOMPARE(loadBody(q, body), 0);
    if (expected.isValid()) {
        QCOMPARE(q.acqSettings.value("v"), expected);
        // Comparing values is not enough here, as QVariant can treat different types as equal
        // after a conversion.
        QCOMPARE(q.acqSettings.value("v").userType(), expected.userType());
        QCOMPARE(q.objRepItems->at(1)->parameter("v"), expected);
    } else if (value.userType() == QMetaType::QImage) {
        QVERIFY(!q.acqSettings.value("v").isValid());
    }

    // The file goes through the same writer and tells the user once.
    QTemporaryDir dir;
    messages.clear();
    // Saving through the container must again give one message for each place, not more.
    QCOMPARE(p->writeFile(dir.filePath("p.vexa"), kKey), 0);
    QCOMPARE(messages.size(), noted ? 2 : 0);
    int rc = -1;
    std::unique_ptr<VexaProject> r(VexaProject::readFile(dir.filePath("p.vexa"), kKey, &window, &rc, nullptr));
    QVERIFY(r);
    QCOMPARE(r->acqSettings.value("v"), q.acqSettings.value("v"));
    QCOMPARE(r->objRepItems->at(1)->parameter("v"), q.objRepItems->at(1)->parameter("v"));
}

void TestProjectFile::computeFailureWhileOpening()
{
    // A project whose device is not there still opens; the models stay on the host and the user is told that
    // the compute layer failed.
    FakeWindow window;
    auto p = fullProject(&window);
    VexaProject q(1, &window);
    // Asks for backend 2, which this test takes to be missing on the machine that runs it. It is
    // set on the project before the load, which then tries to move the models there.
    q.backendDevice = VexaProject::packBackendDevice(2, 0);
    QSignalSpy messages(&q, &VexaProject::displayMessage);
    QCOMPARE(loadBody(q, bodyOf(*p)), 0);
    QStringList texts;
    for (const QList<QVariant> &m : qAsConst(messages))
        texts.append(m.at(0).toString());
    // Once for the classifier, once for the regression model.
    QCOMPARE(texts.filter("Compute exception: ").size(), 2);
    QVERIFY(texts.filter("cannot be moved").isEmpty());
}

void TestProjectFile::namesThatLeaveTheDataDirectory()
{
    FakeWindow window;
    for (const QString &name : {QString("/etc/passwd"), QString(".."), QString("sub/../../x")}) {
        auto p = fullProject(&window);
        // Written straight into the field, so the body carries a name that addImage would have
        // refused. The reader has to check it by itself.
        p->image(0)->baseName = name;
        VexaProject q(1, &window);
        QCOMPARE(loadBody(q, bodyOf(*p)), -1);
        QVERIFY(q.lastErrorMessage.contains("not a name inside the data directory"));
    }
    // A file the user picked beside the data directory is named by the way there.
    auto p = fullProject(&window);
    // Leading ".." parts are accepted on loading, while ".." alone or further inside the name is
    // not.
    p->image(0)->baseName = QStringLiteral("../beside/scan");
    VexaProject q(1, &window);
    QCOMPARE(loadBody(q, bodyOf(*p)), 0);
    QCOMPARE(q.imageName(0), QStringLiteral("../beside/scan"));
}

void TestProjectFile::failedOpenLeavesTheOpenProject()
{
    QTemporaryDir dir;
    FakeWindow window;
    auto p = fullProject(&window);
    QCOMPARE(p->writeFile(dir.filePath("good.vexa"), kKey), 0);
    int rc = 0;
    std::unique_ptr<VexaProject> open(VexaProject::readFile(dir.filePath("good.vexa"), kKey, &window, &rc, nullptr));
    QVERIFY(open);
    seedColours(1);
    open->updateClassifierColors();
    const QByteArray before = bodyOf(*open);

    // A body cut short inside a valid container: the open fails with a message and hands out nothing.
    QByteArray body = bodyOf(*p);
    // Takes off the last third of the body. The container is built around the shortened body, so
    // its digest is right and the damage is found only when the project is read.
    body.chop(body.size() / 3);
    VexaContainer c(kKey);
    c.setCompressionMode(VexaCompressionAlways);
    c.setProtectionMode(VexaProtectionDigest);
    QFile f(dir.filePath("cut.vexa"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(c.encode(body));
    f.close();
    QString message;
    QVERIFY(!VexaProject::readFile(dir.filePath("cut.vexa"), kKey, &window, &rc, &message));
    QVERIFY(rc != 0);
    QVERIFY(message.contains("damaged"));
    // The project that was open saves to the same bytes as before the failed attempt.
    QCOMPARE(bodyOf(*open), before);
}

int main(int argc, char **argv)
{
    // The child mode of saveOnAFailingDisk, checked before the tests are set up. It needs an
    // application object of its own, and it must not start the tests, whose output would mix with
    // the line the parent reads.
    if (argc == 3 && std::strcmp(argv[1], "--save-under-failing-disk") == 0) {
        QCoreApplication app(argc, argv);
        return saveUnderFailingDisk(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestProjectFile test;
    // Records where the source lies, which QFINDTESTDATA uses. QTEST_MAIN would do this too, but
    // it leaves no room for the child mode above.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_projectfile.moc"
