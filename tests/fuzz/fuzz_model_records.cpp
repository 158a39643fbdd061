// The records of trained models: the classifier of every version behind its "VexaClassifier:<n>" tag, the
// regression model, the operating points and the four classifier stages. Each reader gets the whole input (the
// others refuse its tag at once). A model that reads is copied to the compute backend as opening a project does,
// executed on two pixels as showing an image executes it, and must read back after it is saved.

#include "FuzzSupport.h"

#include "compute/VexaArrayOps.h"
#include "data/VexaTaggedStream.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM3.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaRegressor.h"
#include "project/VexaModelRecords.h"

#include <QDataStream>
#include <QRegularExpression>

#include <exception>

namespace {

// Reads one record into a fresh object with load; when it reads, saves it with save and requires load to read
// that too. What the loaded object is used for in between is after.
template <typename T, typename Make, typename Load, typename Save, typename After>
void record(const QByteArray &input, Make make, Load load, Save save, After after)
{
    QDataStream s(input);
    std::unique_ptr<T> object(make());
    if (load(s, *object) != 0)
        return;
    after(*object);
    fuzz::readsBack([&](QDataStream &out) { save(out, *object); },
                    [&](QDataStream &in) {
                        std::unique_ptr<T> back(make());
                        return load(in, *back) == 0;
                    },
                    "a model record read from the input does not read back after saving it");
}

int loadTaggedClassifier(QDataStream &s, VexaClassifier &c)
{
    static const QRegularExpression tag(QStringLiteral("^VexaClassifier:([1-4])$"));
    const QRegularExpressionMatch m = tag.match(vexaReadTag(s));
    if (!m.hasMatch())
        return -1;
    return VexaModelRecords::loadClassifier(s, c, m.captured(1).toInt());
}

template <typename T> void toBackend(T &model)
{
    try {
        model.cloneToBackend();
    } catch (const std::exception &) {
        // The project reports a compute exception of a stored model and goes on opening the file.
    }
}

// Showing an image executes the classifier: its working buffers are sized from the stored stages. Two pixels of
// zeros suffice to reach every allocation.
void execute(VexaClassifier &c)
{
    if (!c.rbf || c.inputBandCount < 1 || c.inputBandCount > 4096)
        return;
    try {
        const vx::Array pixels = vx::zeros(vx::Dims(c.inputBandCount, 2));
        c.executeMatrix(pixels, 2, 1);
    } catch (const std::exception &) {
        // Stages that do not fit each other are reported by the classifier and shown as no decisions.
    }
}

void nothing(QObject &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    record<VexaClassifier>(
        input, [] { return new VexaClassifier(); }, loadTaggedClassifier,
        [](QDataStream &s, const VexaClassifier &c) { VexaModelRecords::saveClassifier(s, c); },
        [](VexaClassifier &c) {
            toBackend(c);
            execute(c);
        });
    record<VexaRegressor>(
        input, [] { return new VexaRegressor(); }, VexaModelRecords::loadRegressor, VexaModelRecords::saveRegressor,
        [](VexaRegressor &r) { toBackend(r); });
    record<VexaROC>(
        input, [] { return new VexaROC(); }, VexaModelRecords::loadROC, VexaModelRecords::saveROC, nothing);
    record<VexaAFPipelineM1>(
        input, [] { return new VexaAFPipelineM1(); }, VexaModelRecords::loadM1, VexaModelRecords::saveM1, nothing);
    record<VexaAFPipelineM2>(
        input, [] { return new VexaAFPipelineM2(); }, VexaModelRecords::loadM2, VexaModelRecords::saveM2, nothing);
    record<VexaAFPipelineM3>(
        input, [] { return new VexaAFPipelineM3(); }, VexaModelRecords::loadM3, VexaModelRecords::saveM3, nothing);
    record<VexaAFPipelineM5>(
        input, [] { return new VexaAFPipelineM5(); }, VexaModelRecords::loadM5, VexaModelRecords::saveM5, nothing);
    return 0;
}
