/*
 * Copies a trained classifier out of its model objects, lays it out as blocks, links and steps in
 * a store, and saves that store as a pipeline file. Stages::read() first brings the arrays to host
 * memory and checks that their sizes agree. describe() then resets the store and writes the
 * leading header entries, write43() or write54() adds the blocks and steps, and finish() closes
 * the header and saves. A failure leaves its text in error and comes back as -1. The camera
 * plug-in is built on top of this: it writes a 4.3 pipeline, reads the file back and embeds what
 * it read.
 */
#include "export/VexaPipelineWriter.h"

#include "compute/VexaBackend.h"
#include "export/VexaCameraPlugin.h"
#include "export/VexaStore.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"

#include <QColor>
#include <QFile>

#include <vector>

namespace {

// The same value goes to store.reset() for both lines, whatever the number of bands, prototypes or
// classes.
constexpr int poolWords = 10000;
constexpr int pluginRows = 2500;
const char *const version43 = "4.3 (26-may-2014)";
const char *const version54 = "5.4 (28-aug-2018)";

// Converts to Real before the copy, so the vector has the element type the store call takes,
// whatever type the array was held in.
template <typename Real> std::vector<Real> hostCopy(const vx::Array &a)
{
    return a.as(vx::DTypeOf<Real>::value).template host<Real>();
}

} // namespace

// The classifier's arrays in host memory in one precision; device copies are given back as soon as each stage
// is read, so that an export keeps no device memory.
struct VexaPipelineWriter::Stages {
    // The sizes form a chain: nSel bands enter the affine stage, nFeat features leave it, K
    // prototypes work on those features, and n classes come out.
    int n = 0, nSel = 0, nFeat = 0, K = 0;
    // Single precision in both variants: the double-precision store calls take these same floats.
    std::vector<float> w;
    template <typename Real> struct Arrays {
        // Element counts are W nSel * nFeat, b nFeat, P nFeat * K, widths K and O (K + 1) * n.
        // With nFeat 3, K 20 and n 4, P holds 60 values and O holds 84, because O has one more
        // entry per class than there are prototypes.
        std::vector<Real> W, b, P, widths, O;
    };
    // An export fills one of the two sets and leaves the other empty, so the store calls must take
    // the set that was read: d for the 4.3 line and 5.4 double, f for 5.4 single.
    Arrays<double> d;
    Arrays<float> f;

    // The caller passes a as one of s's own members, d or f, which fixes the precision; the counts
    // and w go into s itself. After a false return s may be partly filled and must not be used.
    template <typename Real> static bool read(const VexaClassifier &c, Arrays<Real> &a, Stages &s, QString *error)
    {
        if (!c.rbf || !c.roc || !c.roc->currentWeights()) {
            *error = QStringLiteral("The classifier has no trained decision stage or no current operating point.");
            return false;
        }
        s.n = int(c.classNames.size());
        s.nSel = c.selectedBandCount;
        if (c.affine) {
            s.nFeat = c.affine->outputCount;
            a.W = hostCopy<Real>(c.affine->weights);
            a.b = hostCopy<Real>(c.affine->offsets);
            vx::deviceGC();
            if (c.affine->inputCount != s.nSel) {
                *error = QStringLiteral("The classifier's affine stage does not take its selected bands.");
                return false;
            }
        } else {
            // A classifier trained straight on the bands runs the same through an identity stage.
            s.nFeat = s.nSel;
            // Ones go on the diagonal: with nSel 3, elements 0, 4 and 8. With zero offsets the
            // features equal the bands, and because the matrix is symmetric its storage order
            // makes no difference.
            a.W.assign(size_t(s.nSel) * size_t(s.nSel), Real(0));
            for (int i = 0; i < s.nSel; ++i)
                a.W[size_t(i) * size_t(s.nSel) + size_t(i)] = Real(1);
            a.b.assign(size_t(s.nSel), Real(0));
        }
        s.K = c.rbf->prototypeCount;
        a.P = hostCopy<Real>(c.rbf->prototypes);
        a.widths = hostCopy<Real>(c.rbf->widths);
        a.O = hostCopy<Real>(c.rbf->outputWeights);
        vx::deviceGC();
        s.w.assign(c.roc->currentWeights(), c.roc->currentWeights() + s.n);
        // The store receives bare pointers plus counts, so a vector shorter than its counts say
        // would be read past its end. The products are formed in size_t to keep large stages from
        // overflowing int.
        if (s.n <= 0 || int(c.selectedBands.size()) != s.nSel || a.W.size() != size_t(s.nSel) * size_t(s.nFeat) ||
            a.b.size() != size_t(s.nFeat) || c.rbf->inputCount != s.nFeat ||
            a.P.size() != size_t(s.nFeat) * size_t(s.K) || a.widths.size() != size_t(s.K) ||
            a.O.size() != size_t(s.K + 1) * size_t(s.n) || c.roc->classCount != s.n) {
            *error = QStringLiteral("The classifier's stages do not fit each other.");
            return false;
        }
        return true;
    }
};

// Both arguments are held by reference and must outlive the writer.
VexaPipelineWriter::VexaPipelineWriter(const VexaClassifier &classifier, QSettings &settings)
    : classifier(classifier), settings(settings)
{
}

// Gives the name, a bar and the colour as six lower-case hex digits: "PET" with 0xff0a80 becomes
// "PET|#ff0a80". The name is joined outside the arg() calls, so a percent sign in it stays as it
// is.
QByteArray VexaPipelineWriter::classText(const QString &name, unsigned rgb)
{
    const QColor c = QColor::fromRgb(rgb);
    return name.toLocal8Bit() + QStringLiteral("|#%1%2%3")
                                    .arg(c.red(), 2, 16, QLatin1Char('0'))
                                    .arg(c.green(), 2, 16, QLatin1Char('0'))
                                    .arg(c.blue(), 2, 16, QLatin1Char('0'))
                                    .toLatin1();
}

QRgb VexaPipelineWriter::classColor(int index) const
{
    return classifier.decisionColors.value(index, qRgb(0, 0, 255));
}

// Returns -1 so that the int methods can report and leave in one statement.
int VexaPipelineWriter::fail(const QString &text)
{
    error = text;
    return -1;
}

// Header entries are a code, the number of values that follow, and those values. The counts are
// written before any block or step exists, so callers must pass exactly what they add afterwards.
// In the four present calls layout is three times steps and lastStep is steps - 1; a new step has
// to change them together.
bool VexaPipelineWriter::describe(VexaStore &store, bool line54, int blocks, int steps, int rows, int layout,
                                  int lastStep, bool single)
{
    if (!store.reset(poolWords))
        return false;
    const int V = store.pushString(0, 11101, QByteArray(line54 ? version54 : version43));
    store.appendHeader({101, 3, 3, line54 ? 10 : 3, V});
    store.appendHeader({102, 1, blocks, 103, 1, steps, 104, 1, rows, 105, 1, layout});
    const int L = store.pushInts(0, 10601, 1, &lastStep);
    store.appendHeader({106, 2, 1, L});
    const int n = int(classifier.classNames.size());
    // The count covers n itself and the ids appended by the loop: three classes give 107, 4, 3 and
    // then three ids.
    store.appendHeader({107, n + 1, n});
    bool ok = V >= 0 && L >= 0;
    // A failed push yields a negative id that is still appended; ok remembers it, and the false
    // result keeps the callers from reaching finish().
    for (int i = 0; i < n; ++i) {
        const int id = store.pushString(0, 10701, classText(classifier.classNames[i], classColor(i)));
        ok = ok && id >= 0;
        store.appendHeader(id);
    }
    const int N = store.pushString(0, 10801, QByteArray("Vexa pipeline").left(64));
    // The value after 109 is 2 for single and 1 for double, which differs from the codes 2 and 4
    // that write54() takes.
    store.appendHeader({108, 1, N, 109, 1, single ? 2 : 1, 110, 1, 3});
    return ok && N >= 0;
}

// Must follow the last add call, since it ends the header with a 0 and finishes the store before
// saving.
int VexaPipelineWriter::finish(VexaStore &store, const QString &path, int target)
{
    store.appendHeader(0);
    store.finish();
    if (store.save(path, target, settings) != 0)
        return fail(store.lastError());
    return 0;
}

int VexaPipelineWriter::writePipeline43(const QString &path, int target, int B, int rows)
{
    return write43(path, target, B, rows, true);
}

int VexaPipelineWriter::writePipeline43AllBands(const QString &path, int target, int rows)
{
    // B is passed as 0 because write43() does not read it without a selection step; the input
    // width is then nSel.
    return write43(path, target, 0, rows, false);
}

// Both 4.3 variants: with selected a band-selection step from B bands comes first; without it the input holds
// the affine stage's inputs.
int VexaPipelineWriter::write43(const QString &path, int target, int B, int rows, bool selected)
{
    Stages s;
    if (!Stages::read(classifier, s.d, s, &error))
        return -1;
    VexaStore store;
    // Five blocks are input, output, b2, b3 and b4, and four steps are selection, affine, RBF and
    // decision. Without selection b2 and its step drop out, leaving four and three.
    bool ok =
        selected ? describe(store, false, 5, 4, rows, 12, 3, false) : describe(store, false, 4, 3, rows, 9, 2, false);
    ok = ok && store.addBlock("input", rows, selected ? B : s.nSel) >= 0 && store.addBlock("output", rows, 1) >= 0;
    // The affine step and its link read from this block, so the rest of the chain is the same for
    // both variants.
    const QByteArray features = selected ? "b2" : "input";
    if (selected)
        ok = ok && store.addBuffer("b2", rows, s.nSel, s.nSel, 1) >= 0 && store.addLink("b2", "input") >= 0;
    ok = ok && store.addBuffer("b3", rows, s.nFeat, s.nFeat, 1) >= 0 && store.addLink("b3", features) >= 0;
    ok = ok && store.addBuffer("b4", rows, s.n, s.n, 1) >= 0 && store.addLink("b4", "b3") >= 0;
    int step = -1;
    if (selected) {
        step = ok ? store.addStep("d fsel", "input", "b2") : -1;
        ok = step >= 0 && store.addBandSelection(step, B, s.nSel, classifier.selectedBands.data()) == 0;
    }
    // Once ok is false, step becomes -1 and the next line keeps ok false, so an early failure
    // survives although ok is assigned anew.
    step = ok ? store.addStep("d affine", features, "b3") : -1;
    ok = step >= 0 && store.addAffine(step, s.nSel, s.nFeat, s.d.W.data(), s.d.b.data()) == 0;
    step = ok ? store.addStep("d rbf", "b3", "b4") : -1;
    ok = step >= 0 && store.addRbf(step, s.nFeat, s.K, s.n, s.d.P.data(), s.d.widths.data(), s.d.O.data()) == 0;
    step = ok ? store.addStep("d decide_w", "b4", "output") : -1;
    ok = step >= 0 && store.addDecisionWeights(step, s.n, 1, 1, 1, s.w.data()) == 0;
    if (!ok)
        return fail(QStringLiteral("The pipeline store cannot hold the classifier."));
    return finish(store, path, target);
}

// Both 5.4 variants: selected says whether a band-selection step comes first.
int VexaPipelineWriter::write54(const QString &path, int target, int precision, int rows, bool selected)
{
    if (precision != 2 && precision != 4)
        return fail(QStringLiteral("Unknown pipeline precision %1.").arg(precision));
    const bool single = precision == 2;
    Stages s;
    if (!(single ? Stages::read(classifier, s.f, s, &error) : Stages::read(classifier, s.d, s, &error)))
        return -1;
    const int B = classifier.sourceBandCount;
    // Without a selection step the input block has B columns but the classifier takes nSel, so 10
    // bands selected out of 224 are refused here.
    if (!selected && s.nSel != B)
        return fail(QStringLiteral("The classifier does not use all of its %1 bands.").arg(B));
    VexaStore store;
    bool ok =
        selected ? describe(store, true, 3, 2, rows, 6, 1, single) : describe(store, true, 2, 1, rows, 3, 0, single);
    ok = ok && store.addBlock("input", rows, B) >= 0 && store.addBlock("output", rows, 1) >= 0;
    QByteArray input("input");
    if (selected) {
        ok = ok && (single ? store.addBuffer2("b2", rows, s.nSel, s.nSel, 1)
                           : store.addBuffer("b2", rows, s.nSel, s.nSel, 1)) >= 0;
        ok = ok && store.addLink("b2", "input") >= 0;
        const int step = ok ? store.addStep(single ? "f fsel" : "d fsel", "input", "b2") : -1;
        ok = step >= 0 && store.addBandSelection(step, B, s.nSel, classifier.selectedBands.data()) == 0;
        input = "b2";
    }
    // One step holds affine, RBF and decision together, so the only buffer needed is b2 between
    // selection and classifier.
    const int step = ok ? store.addStep(single ? "f vexa4.w" : "d vexa4.w", input, "output") : -1;
    const int nIn = s.nSel;
    // The arguments 0 and nIn - 1 are the first and last input index, so 10 inputs pass 0 and 9.
    ok = step >= 0 &&
         (single ? store.addClassifierSingle(step, nIn, 0, nIn - 1, s.n, s.nFeat, s.f.W.data(), s.f.b.data(), s.K,
                                             s.f.P.data(), s.f.widths.data(), s.f.O.data(), 1, 1, s.w.data())
                 : store.addClassifierDouble(step, nIn, 0, nIn - 1, s.n, s.nFeat, s.d.W.data(), s.d.b.data(), s.K,
                                             s.d.P.data(), s.d.widths.data(), s.d.O.data(), 1, 1, s.w.data())) == 0;
    if (!ok)
        return fail(QStringLiteral("The pipeline store cannot hold the classifier."));
    return finish(store, path, target);
}

int VexaPipelineWriter::writePipeline54(const QString &path, int target, int precision, int rows)
{
    return write54(path, target, precision, rows, false);
}

int VexaPipelineWriter::writePipeline54Selected(const QString &path, int target, int precision, int rows)
{
    return write54(path, target, precision, rows, true);
}

int VexaPipelineWriter::writeCameraPlugin(const QString &path, int target, const QString &comment, int B)
{
    const QString pipelinePath = path.left(path.size() - 4) + QStringLiteral(".vpl");
    // With as many selected as source bands the selection step is left out and B goes unused.
    const int r = classifier.selectedBandCount == classifier.sourceBandCount
                      ? writePipeline43AllBands(pipelinePath, target, pluginRows)
                      : writePipeline43(pipelinePath, target, B, pluginRows);
    if (r != 0)
        return -1;
    QFile pipeline(pipelinePath);
    // Text mode turns CR LF line ends into LF, so the embedded text can differ from the file in
    // its line ends.
    if (!pipeline.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("Cannot read '%1' back.").arg(pipelinePath));
    VexaCameraPluginContent content;
    content.engine = QStringLiteral("Vantelor");
    content.schemaAddress = VexaCameraPlugin::schemaAddress(settings);
    content.comment = comment;
    content.firstChannel = 1;
    // classColor() also coloured the pipeline's class texts, so plug-in and pipeline show the same
    // colours.
    for (int i = 0; i < classifier.classNames.size(); ++i)
        content.classes.append({classifier.classNames[i], classColor(i)});
    content.resource = pipeline.readAll();
    // readAll() has no failure result of its own: the error state reveals a read that broke off
    // after some bytes.
    if (content.resource.isEmpty() || pipeline.error() != QFile::NoError)
        return fail(QStringLiteral("Cannot read '%1' back.").arg(pipelinePath));
    return VexaCameraPlugin::write(path, VexaCameraPlugin::text(content), &error);
}
