// The model side of the image view's label layers: the errors and regression views, the regression panel's
// variable and range as the regression layer reads them, and the cost slider of a decision in the view's menu.

#include "modelui/VexaModelActions.h"

#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "modelui/VexaConfmatWidget.h"
#include "modelui/VexaCostWidgetAction.h"
#include "modelui/VexaRegressionWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"

#include <QMenu>

void VexaModelActions::bindViews(VexaViewActions *viewActions)
{
    views = viewActions;
    if (!views)
        return;
    views->classifierErrors = [this](int imageIndex, const QImage &) { return errorsLayerImage(imageIndex); };
    views->refreshImageConfmat = [this](int imageIndex) { refreshImageConfmat(imageIndex); };
    views->refreshListItem = [this](int imageIndex) { refreshImageListItemStatus(imageIndex); };
    // The panel is looked up at each use: the window builds it after these actions.
    views->regressionVariable = [this]() {
        auto *panel = workbench().find<VexaRegressionWidget>(QStringLiteral("regressionWidget"));
        return panel ? panel->selectedVariable() : -1;
    };
    views->regressionRange = [this]() {
        auto *panel = workbench().find<VexaRegressionWidget>(QStringLiteral("regressionWidget"));
        return panel ? qMakePair(panel->getMinValue(), panel->getMaxValue()) : qMakePair(0.0f, 0.0f);
    };
    views->costSlider = [this](int decision, QMenu *menu) { return costSliderAction(decision, menu); };
}

void VexaModelActions::on_actionViewErrors_triggered()
{
    if (!views || views->labelLayerShown == 4)
        return;
    views->previousLabelLayer = views->labelLayerShown;
    views->setLabelLayerShown(4);
    // The corner of the image's matrix: every sample.
    if (VexaConfmatWidget *panel = confmatPanel("confmatImage"))
        if (panel->hasData())
            panel->setHoverState(false, true, true, 0, 0);
    views->currentImageLabelsChanged();
}

void VexaModelActions::on_actionViewRegression_triggered()
{
    if (!views || views->labelLayerShown == 5)
        return;
    views->previousLabelLayer = views->labelLayerShown;
    views->setLabelLayerShown(5);
    views->currentImageLabelsChanged();
}

QAction *VexaModelActions::costSliderAction(int decision, QMenu *menu)
{
    VexaProject *project = workbench().project();
    VexaClassifier *classifier = project ? project->classifier : nullptr;
    VexaROC *roc = classifier ? classifier->roc : nullptr;
    if (!roc || roc->operatingPointCount <= 0 || decision < 0 || decision >= classifier->classNames.size())
        return nullptr;
    // The operating points count the classes in their own order.
    const int column = int(roc->classNames.indexOf(classifier->classNames.at(decision)));
    if (column < 0 || column >= roc->classCount)
        return nullptr;
    auto *action = new VexaCostWidgetAction(column, -1, roc->classCostOffset(column), 0.0f, 100.0f, menu);
    connect(action, &VexaCostWidgetAction::classCostOffsetChanged, this, &VexaModelActions::setClassCostAddOffset);
    return action;
}
