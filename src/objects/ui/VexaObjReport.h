#pragma once
// The object report run: checks the project's representations and set-up, segments the decision image of every
// selected image, takes its objects (computed, or fixed by image or template regions), builds the represented
// pixels and evaluates every representation for every object, into a workbook or an XML document. Both outputs
// are written through files that replace their target only when complete: a run that fails leaves the target as
// it was and says why in the log.

#include <QList>
#include <QString>

#include <functional>

class VexaWorkbench;

class VexaObjReport {
public:
    enum Kind { Workbook, Xml };

    VexaObjReport(VexaWorkbench &workbench, Kind kind);

    // Makes an image current in the window, so that the user sees it; null in a run without views.
    std::function<void(int)> showImage;

    // The run over the image-list rows given, in that order. Every outcome reaches the log; the file is asked
    // for through the prompt service after the checks.
    void run(const QList<int> &rows);

private:
    VexaWorkbench &m_workbench;
    Kind m_kind;
};
