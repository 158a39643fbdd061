/*
 * Turns a project's classifier into what a run-time can load: pipeline files through
 * VexaPipelineWriter, or the project itself as encoded text, written alone or wrapped in a camera
 * plug-in. Both uses of that text share runtimeProjectBytes, which swaps the classifier's roc for
 * the length of one save. The exports that hand the classifier to a writer or read its classes
 * refuse a project without one before they touch it. Nothing clears m_lastErrorMessage at the
 * start of an export, so the return value, not the message, tells whether it failed.
 */
#include "export/VexaRuntimeExport.h"

#include "export/VexaCameraPlugin.h"
#include "export/VexaPipelineWriter.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "platform/VexaSaveFile.h"
#include "platform/VexaSecurityKeys.h"
#include "project/VexaContainer.h"
#include "project/VexaProject.h"

#include <QBuffer>
#include <QDataStream>

namespace {
constexpr int projectRows = 10000;
}

VexaRuntimeExport::VexaRuntimeExport(VexaProject *project, QSettings &settings)
    : m_project(project), m_settings(settings)
{
}

// The constant -1 lets an int export leave with "return fail(...)"; runtimeProjectBytes ignores it
// and returns an empty array instead.
int VexaRuntimeExport::fail(const QString &text)
{
    m_lastErrorMessage = text;
    return -1;
}

// Compares counts, not band lists; the result picks between the two writer calls in each pipeline
// export.
bool VexaRuntimeExport::allBandsSelected() const
{
    return m_project->selectedBandCount == m_project->bandCount;
}

int VexaRuntimeExport::export52Pipeline(const QString &path, int target, int precision)
{
    if (!m_project->classifier)
        return fail(QStringLiteral("The project has no classifier."));
    if (precision != 4)
        return fail(QStringLiteral("This run-time line takes double precision only."));
    VexaPipelineWriter writer(*m_project->classifier, m_settings);
    // With a partial selection the writer gets the project's full band count, not the number of
    // selected bands.
    const int r = allBandsSelected() ? writer.writePipeline43AllBands(path, target, projectRows)
                                     : writer.writePipeline43(path, target, m_project->bandCount, projectRows);
    return r == 0 ? 0 : fail(writer.lastError());
}

int VexaRuntimeExport::export54Pipeline(const QString &path, int target, int precision)
{
    if (!m_project->classifier)
        return fail(QStringLiteral("The project has no classifier."));
    VexaPipelineWriter writer(*m_project->classifier, m_settings);
    const int r = allBandsSelected() ? writer.writePipeline54(path, target, precision, projectRows)
                                     : writer.writePipeline54Selected(path, target, precision, projectRows);
    return r == 0 ? 0 : fail(writer.lastError());
}

QByteArray VexaRuntimeExport::runtimeProjectBytes(int target, int *containerError)
{
    if (containerError)
        *containerError = 0;
    quint64 key = 0;
    if (!vexaRuntimeContainerKey(m_settings, target, &key)) {
        fail(QStringLiteral("No container key for export target type %1.").arg(target));
        return QByteArray();
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    // Pinned so that the bytes do not change with the Qt the program is built against; a
    // QDataStream otherwise uses the newest format its Qt knows.
    stream.setVersion(17);
    VexaClassifier *classifier = m_project->classifier;
    VexaROC *kept = classifier ? classifier->roc : nullptr;
    // The classifier is shared with the rest of the program, so the reduced copy stands in for its
    // roc during the save only. Without a roc, or when no copy is made, the classifier is saved as
    // it is.
    VexaROC *single = kept ? kept->copyCurrentOperatingPoint() : nullptr;
    if (single)
        classifier->roc = single;
    m_project->save(stream, true);
    // The original goes back before the copy is deleted, so that the classifier is never left
    // pointing at freed memory.
    if (single) {
        classifier->roc = kept;
        delete single;
    }
    VexaContainer container(key);
    container.setCompressionMode(VexaCompressionAlways);
    container.setProtectionMode(VexaProtectionDigest);
    const QByteArray bytes = container.encode(buffer.data());
    // Empty output counts as a failure even when the container reports no error; it then gets code
    // 1, so that the caller can tell it from a missing key, which leaves 0.
    if (container.lastError() != VexaContainerOk || bytes.isEmpty()) {
        if (containerError)
            *containerError = container.lastError() ? container.lastError() : 1;
        fail(QStringLiteral("The project container failed (%1).").arg(container.lastError()));
        return QByteArray();
    }
    return bytes.toBase64();
}

int VexaRuntimeExport::exportForRuntime(const QString &path, int target)
{
    VexaSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot create '%1'.").arg(path));
    int containerError = 0;
    const QByteArray text = runtimeProjectBytes(target, &containerError);
    // A container code of 3 comes back as -3; a missing key leaves the code at 0 and gives -1.
    // Returning here skips commit().
    if (text.isEmpty())
        return containerError ? -containerError : -1;
    if (file.write(text) != text.size() || !file.commit())
        return fail(QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
    return 0;
}

int VexaRuntimeExport::exportAsCubertVexaPlugin(const QString &path, int target, const QString &comment)
{
    VexaClassifier *classifier = m_project->classifier;
    if (!classifier)
        return fail(QStringLiteral("The project has no classifier."));
    const QByteArray text = runtimeProjectBytes(target);
    if (text.isEmpty())
        return -1;
    VexaCameraPluginContent content;
    content.engine = QStringLiteral("VantelorVexa");
    content.schemaAddress = VexaCameraPlugin::schemaAddress(m_settings);
    content.comment = comment;
    // Colours are matched by class name, since the classifier's list need not follow the project's
    // order. A name the project does not have, or one without a colour, becomes blue.
    for (const QString &name : qAsConst(classifier->classNames)) {
        const int k = m_project->classNames.indexOf(name);
        const QRgb rgb =
            k >= 0 && k < m_project->classColors.size() ? m_project->classColors[k].rgb() : qRgb(0, 0, 255);
        content.classes.append({name, rgb});
    }
    // The reject entry follows the real classes: with three classes it takes decision colour 3, or
    // blue when the list ends before that.
    if (classifier->rejectUnseen) {
        const int n = int(classifier->classNames.size());
        content.classes.append(
            {QStringLiteral("Unseen in training"), classifier->decisionColors.value(n, qRgb(0, 0, 255))});
    }
    content.resource = VexaCameraPlugin::resourceLines(text);
    return VexaCameraPlugin::write(path, VexaCameraPlugin::text(content), &m_lastErrorMessage);
}

int VexaRuntimeExport::exportAsCubertPlugin(const QString &path, int target, const QString &comment)
{
    if (!m_project->classifier)
        return fail(QStringLiteral("The project has no classifier."));
    VexaPipelineWriter writer(*m_project->classifier, m_settings);
    const int r = writer.writeCameraPlugin(path, target, comment, m_project->bandCount);
    return r == 0 ? 0 : fail(writer.lastError());
}
