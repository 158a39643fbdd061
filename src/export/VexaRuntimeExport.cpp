#include "export/VexaRuntimeExport.h"

#include "export/VexaPipelineWriter.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"

namespace {
constexpr int projectRows = 10000;
}

VexaRuntimeExport::VexaRuntimeExport(VexaProject *project, QSettings &settings)
    : m_project(project), m_settings(settings)
{
}

int VexaRuntimeExport::fail(const QString &text)
{
    m_lastErrorMessage = text;
    return -1;
}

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
