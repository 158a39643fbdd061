/*
 * Keeps the project's classes and the "classList" widget in step and passes each change on to the
 * image view, plot, camera and object panel where it concerns them. A list row doubles as the
 * class index in the project, with "Unknown" in row 0, so new classes go last in both and a
 * removal renumbers the rows. Adding, renaming, merging and flag changes go to the project first,
 * and the widgets follow only when it answers 0. The classifier numbers its classes on its own, so
 * its indices are translated through class names. Widgets are looked up by name at each use, and a
 * missing one is skipped.
 */
#include "modelui/VexaModelActions.h"

#include "acquisition/VexaAcquisition.h"
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectActions.h"
#include "objects/ui/VexaObjectWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaColorWell.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QColorDialog>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRandomGenerator>
#include <QSlider>
#include <QWidgetAction>

namespace {

// Removing and merging recognise this class by name, while addClassItem() and the foreground flip
// go by row 0. The two agree only while it stays first.
const QString kUnknown = QStringLiteral("Unknown");
// These are values of views->labelLayerShown. A pixel of the labels layer holds a project class
// index, but one of the decisions layer holds an index into the classifier's own names.
const int labelsLayer = 1;
const int decisionsLayer = 2;
const int objectsLayer = 3;
const int visualizationLayer = 6;
const int regionsLayer = 7;

// Finds a label by the object name that addClassItem() gave it. A null list, a row out of range
// such as -1, or a row without a widget gives null, so callers need only one test.
QLabel *rowLabel(QListWidget *list, int row, const char *name)
{
    QListWidgetItem *item = list ? list->item(row) : nullptr;
    QWidget *widget = item ? list->itemWidget(item) : nullptr;
    return widget ? widget->findChild<QLabel *>(QLatin1String(name)) : nullptr;
}

// Gives null in the same cases as rowLabel().
VexaColorWell *rowWell(QListWidget *list, int row)
{
    QListWidgetItem *item = list ? list->item(row) : nullptr;
    QWidget *widget = item ? list->itemWidget(item) : nullptr;
    return widget ? widget->findChild<VexaColorWell *>(QStringLiteral("colorwell")) : nullptr;
}

} // namespace

// A foreground class left out of training gives "FX", and an included background class gives an
// empty mark.
QString VexaModelActions::classMark(bool foreground, bool included, bool unknownRow)
{
    QString mark = foreground ? QStringLiteral("F") : QString();
    if (!unknownRow && !included)
        mark += QLatin1Char('X');
    return mark;
}

QColor VexaModelActions::randomClassColor(int alpha)
{
    // Modulo 255 keeps every channel below full intensity, as the class palette does.
    QRandomGenerator *generator = QRandomGenerator::global();
    // The remainder is taken on the unsigned value before the cast, which keeps it within 0 to
    // 254. Casting first could make it negative.
    const int r = int(generator->generate() % 255);
    const int g = int(generator->generate() % 255);
    const int b = int(generator->generate() % 255);
    return QColor(r, g, b, alpha);
}

// Rows must be added in class order, because each takes its number from the current count. The
// object names set here are the ones rowLabel(), rowWell() and classColorChanged() search for, so
// they have to change together.
void VexaModelActions::addClassItem(QListWidget *list, const QString &name, const QColor &color)
{
    if (!list)
        return;
    const int row = list->count();
    const bool unknownRow = row == 0;
    VexaProject *project = workbench().project();

    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *ind = new QLabel(QStringLiteral("%1").arg(row), widget);
    ind->setObjectName(QStringLiteral("ind"));
    ind->setFixedWidth(40);
    auto *label = new QLabel(name, widget);
    label->setObjectName(QStringLiteral("classname"));
    auto *mark = new QLabel(widget);
    mark->setObjectName(QStringLiteral("foreground"));
    mark->setFixedWidth(20);
    // The flags are asked for by name, so the class has to be in the project before its row is
    // built, as addClassAndSelect() does.
    if (project)
        mark->setText(classMark(project->isForegroundClass(name), project->isClassIncluded(name), unknownRow));
    auto *well = new VexaColorWell(color, widget);
    well->setObjectName(QStringLiteral("colorwell"));
    if (unknownRow) {
        // Unlabelled pixels stay transparent whatever the user does.
        well->setEditable(false);
        well->setAlpha(0);
    } else {
        well->setShowAlpha(true);
        well->setAlpha(color.alpha());
        // This keeps the well's alpha in line with the view's. A row built while views is unset
        // does not get the connection.
        if (views)
            connect(views, &VexaViewActions::alphaChanged, well, &VexaColorWell::setAlpha);
        // Connected after the first alpha is set, so that building the row cannot run
        // classColorChanged().
        connect(well, &VexaColorWell::colorChanged, this, &VexaModelActions::classColorChanged);
    }
    layout->addWidget(ind);
    layout->addWidget(label);
    layout->addWidget(mark);
    layout->addWidget(well);

    auto *item = new QListWidgetItem(list);
    // A list item does not take its height from the widget placed on it, so the hint is set by
    // hand.
    item->setSizeHint(widget->minimumSizeHint());
    // The list takes over the widget, which was created without a parent.
    list->setItemWidget(item, widget);
}

// Needed after a removal: when row 2 of 0 to 4 goes, the rows numbered 3 and 4 become 2 and 3.
// Only the number labels are rewritten.
void VexaModelActions::renumberClassItems(QListWidget *list)
{
    if (!list)
        return;
    for (int row = 0; row < list->count(); ++row) {
        if (QLabel *ind = rowLabel(list, row, "ind"))
            ind->setText(QStringLiteral("%1").arg(row));
    }
}

// The list's current row where it names one of the project's classes, else -1.
static int currentClassRow(VexaWorkbench &bench, QListWidget **listOut = nullptr)
{
    auto *list = bench.find<QListWidget>(QStringLiteral("classList"));
    if (listOut)
        *listOut = list;
    const int row = list ? list->currentRow() : -1;
    VexaProject *project = bench.project();
    // A result of 0 or more also proves that the project and the list exist, and callers use both
    // without testing again. With 5 class names, row 5 gives -1.
    return project && row >= 0 && row < project->classNames.size() ? row : -1;
}

// A new class goes last in the project and in the list, and becomes the class being drawn.
static void addClassAndSelect(VexaModelActions &actions, const QString &name, const QColor &color)
{
    VexaWorkbench &bench = actions.workbench();
    // The caller must have made sure there is a project. A refusal returns before the list is
    // touched, so list and project keep the same length.
    if (bench.project()->addClass(name, color) != 0)
        return;
    auto *list = bench.find<QListWidget>(QStringLiteral("classList"));
    actions.addClassItem(list, name, color);
    if (list)
        list->setCurrentRow(list->count() - 1);
    bench.updateActions();
}

void VexaModelActions::on_actionClassAdd_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    bool ok = false;
    const QString name =
        workbench().prompts().getText(QStringLiteral("Add class"), QStringLiteral("Class name:"), QString(), &ok);
    if (!ok || name.isEmpty())
        return;
    // Reported here because addClassAndSelect() returns without a message when the project refuses
    // a class.
    if (project->hasClass(name)) {
        workbench().prompts().warning(QStringLiteral("Warning"), QStringLiteral("Class already exists."),
                                      QMessageBox::Ok);
        return;
    }
    // The count before adding is the index the new class will get: with 4 names, the colour is the
    // one for index 4. Without the view actions it is opaque.
    const QColor color = VexaProject::defaultClassColor(project->classNames.size(), views ? views->alpha : 255);
    if (color.isValid())
        addClassAndSelect(*this, name, color);
}

void VexaModelActions::on_actionClassAddAuto_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    const QString name = project->newClassName();
    addClassAndSelect(*this, name,
                      VexaProject::defaultClassColor(project->classNames.size(), views ? views->alpha : 255));
}

// The index is ignored, and the class edited is that of the list's current row.
void VexaModelActions::editClassItem(QModelIndex)
{
    on_actionClassEditName_triggered();
}

// Names are stored or shown in several places, so an accepted new name is carried to the image
// view, the row, the confusion matrix, the segmenter and the plot. Cancelling or a refusal by the
// project changes none of them.
void VexaModelActions::on_actionClassEditName_triggered()
{
    VexaProject *project = workbench().project();
    QListWidget *list = nullptr;
    const int row = currentClassRow(workbench(), &list);
    if (row < 0)
        return;
    const QString oldName = project->classNames.at(row);
    bool ok = false;
    const QString newName = workbench().prompts().getText(QStringLiteral("Change class name"),
                                                          QStringLiteral("New class name:"), oldName, &ok);
    // The rename is attempted only after the prompt was accepted, because the test stops at the
    // first true condition.
    if (!ok || project->renameClass(oldName, newName) != 0)
        return;
    if (auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget")))
        view->changeClassName(oldName, newName);
    if (QLabel *label = rowLabel(list, row, "classname"))
        label->setText(newName);
    if (VexaClassifier *classifier = project->classifier) {
        if (classifier->roc)
            refreshConfmat(classifier->roc);
        if (VexaSegmenter *segmenter = project->segmenter) {
            // The segmenter gets the changed names before the object panel reads from it; the
            // other order would show the old ones. Without a classifier there are no decision
            // names to give, and this is skipped.
            segmenter->setDecisions(classifier->classNames, classifier->rejectUnseen, project->classNames,
                                    project->classForeground);
            project->segmenterRefreshed();
            if (auto *panel = workbench().find<VexaObjectWidget>(QStringLiteral("objectWidget")))
                panel->updateFromSegmenter();
        }
    }
    if (auto *plot = workbench().find<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        plot->changeClassName(oldName, newName);
}

// The class that removing or merging would take away: the list's current row, never "Unknown" (refused with a
// message naming what was asked).
static bool classToTakeAway(VexaWorkbench &bench, const char *verb, QListWidget **list, int *row, QString *name)
{
    *list = bench.find<QListWidget>(QStringLiteral("classList"));
    *row = *list ? (*list)->currentRow() : -1;
    // The name comes from the row's label, so a missing list, no current row or a row without its
    // label all end here. A true result tells the caller that project, list and row can be used.
    QLabel *label = rowLabel(*list, *row, "classname");
    if (!bench.project() || !label)
        return false;
    *name = label->text();
    if (*name == kUnknown) {
        bench.displayMessage(QStringLiteral("Class \"Unknown\" cannot be %1").arg(QLatin1String(verb)));
        return false;
    }
    return true;
}

// What removing and merging share once the project has changed its classes.
static void afterClassRemoved(VexaModelActions &actions, QListWidget *list, int row, const QString &message)
{
    VexaWorkbench &bench = actions.workbench();
    // takeItem() removes the row but leaves the item to the caller, hence the delete. The project
    // must already have dropped the class, or the rows would no longer match its indices.
    delete list->takeItem(row);
    actions.renumberClassItems(list);
    bench.displayMessage(message);
    VexaProject *project = bench.project();
    auto *view = bench.find<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (view && project) {
        // Read after the row has gone, since taking it out can move the list's current row.
        view->currentClass = list ? list->currentRow() : 0;
        view->updateClassList(project->classNames, project->classColors);
        if (actions.views) {
            // Rows below the removed one have moved up by one, so the labels on show are fetched
            // again before the repaint. The regions layer gets its labels from the object actions
            // instead.
            const int layer = actions.views->labelLayerShown;
            if (layer == labelsLayer)
                actions.views->currentImageLabelsChanged();
            else if (layer == regionsLayer && actions.objects)
                actions.objects->setObjLabToImageWidget(project->image(project->currentImage));
        }
        view->repaintPixmap();
    }
    // Earlier undo steps are dropped because the class numbering has changed since they were
    // taken.
    if (actions.views)
        actions.views->undoClear();
    bench.updateActions();
}

// Removing a class is merging it into "Unknown", so it shares its checks and its follow-up with
// on_actionMergeClassTo_triggered().
void VexaModelActions::on_actionClassRemove_triggered()
{
    QListWidget *list = nullptr;
    int row = -1;
    QString name;
    if (!classToTakeAway(workbench(), "deleted", &list, &row, &name))
        return;
    VexaProject *project = workbench().project();
    // Only a class with samples needs consent, and Cancel is the default button, so pressing Enter
    // does not remove it. A class without samples goes at once.
    if (project->classSampleCount(name) > 0) {
        QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("Removing class"),
                        QMessageBox::Yes | QMessageBox::Cancel, workbench().dialogParent());
        box.setInformativeText(
            QStringLiteral("Do you want to remove class \"%1\"? All its samples will will be labeled 'Unknown'")
                .arg(name));
        box.setDefaultButton(QMessageBox::Cancel);
        if (workbench().prompts().exec(box) != QMessageBox::Yes)
            return;
    }
    // Any answer but 0 leaves the list as it was, so the row is taken out only together with the
    // class.
    if (project->mergeClass(name, kUnknown) != 0)
        return;
    afterClassRemoved(*this, list, row, QStringLiteral("Class \"%1\" removed").arg(name.toHtmlEscaped()));
}

void VexaModelActions::on_actionMergeClassTo_triggered()
{
    QListWidget *list = nullptr;
    int row = -1;
    QString name;
    if (!classToTakeAway(workbench(), "merged", &list, &row, &name))
        return;
    VexaProject *project = workbench().project();
    // A copy is filtered, not the project's own list. With "Unknown", A and B, merging A offers
    // just B; with "Unknown" and A alone nothing is left, and the message points to removal
    // instead.
    QStringList candidates = project->classNames;
    candidates.removeAll(kUnknown);
    candidates.removeAll(name);
    if (candidates.isEmpty()) {
        workbench().displayMessage(QStringLiteral("<font color=\"yellow\">Cannot merge '%1' class. Use 'Remove "
                                                  "class' if you wish to delete it.</font>")
                                       .arg(name.toHtmlEscaped()));
        return;
    }
    bool ok = false;
    const QString target =
        workbench().prompts().getItem(QStringLiteral("Merge '%1' class into").arg(name),
                                      QStringLiteral("'%1' becomes:").arg(name), candidates, 0, false, &ok);
    // The answer must be one of the names offered, so no other text reaches mergeClass().
    if (!ok || !candidates.contains(target) || project->mergeClass(name, target) != 0)
        return;
    afterClassRemoved(
        *this, list, row,
        QStringLiteral("Class \"%1\" merged into \"%2\"").arg(name.toHtmlEscaped(), target.toHtmlEscaped()));
}

void VexaModelActions::on_actionClassForegroundFlip_triggered()
{
    VexaProject *project = workbench().project();
    QListWidget *list = nullptr;
    const int row = currentClassRow(workbench(), &list);
    if (row < 0)
        return;
    const QString name = project->classNames.at(row);
    if (project->setClassForeground(name, !project->isForegroundClass(name)) != 0)
        return;
    // The flags are read back from the project after the change. In row 0 the mark can be "F" but
    // never gains an "X".
    if (QLabel *mark = rowLabel(list, row, "foreground"))
        mark->setText(classMark(project->isForegroundClass(name), project->isClassIncluded(name), row == 0));
    if (auto *panel = workbench().find<VexaObjectWidget>(QStringLiteral("objectWidget")))
        panel->updateFromSegmenter();
    // The foreground flag matters to the objects and visualization layers, so only these are
    // redrawn; labels and decisions stay as drawn.
    if (views && (views->labelLayerShown == objectsLayer || views->labelLayerShown == visualizationLayer))
        views->currentImageLabelsChanged();
}

void VexaModelActions::on_actionClassExcludeFromTrainingFlip_triggered()
{
    VexaProject *project = workbench().project();
    QListWidget *list = nullptr;
    const int row = currentClassRow(workbench(), &list);
    if (row < 0)
        return;
    const QString name = project->classNames.at(row);
    // The flag concerns training, so apart from the mark only the action states are refreshed and
    // no layer is redrawn.
    if (project->setClassIncluded(name, !project->isClassIncluded(name)) != 0)
        return;
    if (QLabel *mark = rowLabel(list, row, "foreground"))
        mark->setText(row == 0 ? QString()
                               : classMark(project->isForegroundClass(name), project->isClassIncluded(name), false));
    workbench().updateActions();
}

// The signal brings only the well, so the class is found through the name label in the same row
// widget. This still works after rows have been removed and renumbered.
void VexaModelActions::classColorChanged(VexaColorWell *well)
{
    VexaProject *project = workbench().project();
    QWidget *rowWidget = well ? well->parentWidget() : nullptr;
    QLabel *label = rowWidget ? rowWidget->findChild<QLabel *>(QStringLiteral("classname")) : nullptr;
    if (!project || !label)
        return;
    const QString name = label->text();
    const QColor color = well->color();
    project->setClassColor(name, color);
    auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (view)
        view->setClassColor(name, color);
    // The first test asks whether the hook is set, the second whether there is a camera at the
    // moment.
    if (VexaAcquisition *camera = currentCamera ? currentCamera() : nullptr)
        camera->setClassColor(name, color);
    if (auto *plot = workbench().find<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        plot->updateClassColor(name, color);
    if (auto *list = workbench().find<QListWidget>(QStringLiteral("classList"))) {
        for (int row = 0; row < list->count(); ++row) {
            // The row is found by comparing the wells themselves, and the recoloured class becomes
            // the current one.
            if (rowWell(list, row) == well) {
                list->setCurrentRow(row);
                break;
            }
        }
    }
    // A scan held in memory during a scan sub-mode shows its own labels.
    const bool scanShown = views && views->modeWord && (views->modeWord() & 2) && !views->memoryScanMask.isNull();
    if (views && view && !view->imageLayer.isNull() && !scanShown)
        views->currentImageLabelsChanged();
}

// Recolours the class of the pixel under the cursor, whichever row is current in the list, and
// does nothing in layers other than labels and decisions.
void VexaModelActions::on_actionClassRandomColor_triggered()
{
    VexaProject *project = workbench().project();
    auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!project || !view || !views)
        return;
    const int label = view->labelAtCursor;
    int classIndex = -1;
    if (views->labelLayerShown == labelsLayer) {
        // Unlabelled pixels have no colour to change. Negative or too large values are caught by
        // the range test further down.
        if (label == 0)
            return;
        classIndex = label;
    } else if (views->labelLayerShown == decisionsLayer && project->classifier) {
        if (label < 0 || label >= project->classifier->classNames.size())
            return;
        // Translated by name, since the two numberings differ: with classifier names {A, B} and
        // project names {Unknown, A, B}, value 1 means B, which is project index 2.
        classIndex = project->classIndex(project->classifier->classNames.at(label));
    } else {
        return;
    }
    if (classIndex < 0 || classIndex >= project->classNames.size())
        return;
    const QString name = project->classNames.at(classIndex);
    const QColor color = randomClassColor(views->alpha);
    project->setClassColor(name, color);
    view->setClassColor(name, color);
    if (VexaAcquisition *camera = currentCamera ? currentCamera() : nullptr)
        camera->setClassColor(name, color);
    if (auto *plot = workbench().find<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        plot->updateClassColor(name, color);
    // The class index serves as the row number here, which holds as long as rows and project
    // classes stay in the same order.
    if (VexaColorWell *well = rowWell(workbench().find<QListWidget>(QStringLiteral("classList")), classIndex))
        well->setColor(color);
    if (!view->imageLayer.isNull())
        views->currentImageLabelsChanged();
}

void VexaModelActions::on_actionClassEditColor_triggered()
{
    const QColor color = workbench().prompts().getColor(Qt::white, QStringLiteral("Select color"));
    if (color.isValid())
        workbench().setProgress(QStringLiteral("Color: %1").arg(color.name()), 0);
}

// Makes the class of the pixel under the cursor the list's current one, reading the pixel value by
// layer as on_actionClassRandomColor_triggered() does.
void VexaModelActions::on_actionUseThisClass_triggered()
{
    VexaProject *project = workbench().project();
    auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"));
    auto *list = workbench().find<QListWidget>(QStringLiteral("classList"));
    if (!project || !view || !views || !list)
        return;
    const int label = view->labelAtCursor;
    if (views->labelLayerShown == labelsLayer) {
        // Unlike recolouring, value 0 is accepted and selects "Unknown".
        if (label >= 0 && label < list->count())
            list->setCurrentRow(label);
    } else if (views->labelLayerShown == decisionsLayer && project->classifier) {
        const QStringList &decisions = project->classifier->classNames;
        // A value the classifier has no name for falls back to "Unknown".
        if (label < 0 || label >= decisions.size()) {
            list->setCurrentRow(0);
            return;
        }
        // A decision that is no project class leaves no row current.
        list->setCurrentRow(project->classIndex(decisions.at(label)));
    }
}

// A list that is too short keeps its current row: with 3 rows, asking for row 3 does nothing.
static void selectClassRow(VexaWorkbench &bench, int row)
{
    auto *list = bench.find<QListWidget>(QStringLiteral("classList"));
    if (list && list->count() > row)
        list->setCurrentRow(row);
}

// Row 0 is "Unknown", so this goes back to the class of unlabelled pixels.
void VexaModelActions::on_actionclass_0_triggered()
{
    selectClassRow(workbench(), 0);
}

void VexaModelActions::on_actionclass_1_triggered()
{
    selectClassRow(workbench(), 1);
}

void VexaModelActions::on_actionclass_2_triggered()
{
    selectClassRow(workbench(), 2);
}

void VexaModelActions::on_actionclass_3_triggered()
{
    selectClassRow(workbench(), 3);
}

void VexaModelActions::on_actionclass_4_triggered()
{
    selectClassRow(workbench(), 4);
}

void VexaModelActions::on_actionclass_5_triggered()
{
    selectClassRow(workbench(), 5);
}

void VexaModelActions::on_actionclass_6_triggered()
{
    selectClassRow(workbench(), 6);
}

void VexaModelActions::on_actionclass_7_triggered()
{
    selectClassRow(workbench(), 7);
}

void VexaModelActions::on_actionclass_8_triggered()
{
    selectClassRow(workbench(), 8);
}

// Rows from 10 on have no action of their own and are reached through the list or
// on_actionUseThisClass_triggered().
void VexaModelActions::on_actionclass_9_triggered()
{
    selectClassRow(workbench(), 9);
}

void VexaModelActions::on_actionViewClassList_toggled(bool checked)
{
    // The dock is known here only as a QWidget, so its slot is called by name. The name and the
    // bool argument are checked at run time, not by the compiler.
    if (QWidget *dock = workbench().widget(QStringLiteral("Classes")))
        QMetaObject::invokeMethod(dock, "toggleView", Q_ARG(bool, checked));
}

void VexaModelActions::updateClassItemStyles(int ind)
{
    auto *list = workbench().find<QListWidget>(QStringLiteral("classList"));
    if (!list)
        return;
    qInfo().noquote() << "ucis 1" << ind;
    // All rows are restyled, not just the new one, so that the row that was current before gets
    // its white text back.
    for (int row = 0; row < list->count(); ++row) {
        qInfo().noquote() << "ucis 2" << row;
        if (QWidget *widget = list->itemWidget(list->item(row)))
            widget->setStyleSheet(row == ind ? QStringLiteral("QLabel{color:#000;}")
                                             : QStringLiteral("QLabel{color:#fff;}"));
    }
    qInfo().noquote() << "ucis 3";
    VexaProject *project = workbench().project();
    auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"));
    // The view's class follows the list here only while the RectHover tool is active.
    if (view && view->tool == RectHover)
        view->currentClass = ind;
    qInfo().noquote() << "ucis 4";
    // With no segmenter, or a row outside the project's classes, the report panel keeps the name
    // it had.
    if (project && project->segmenter && ind >= 0 && ind < project->classNames.size()) {
        // The report panel names the class it reports on.
        if (QObject *report = workbench().find<QObject>(QStringLiteral("objRepWidget")))
            report->setProperty("currentClassName", project->classNames.at(ind));
    }
    qInfo().noquote() << "ucis e";
    workbench().updateActions();
}

void VexaModelActions::showClassContextMenu(const QPoint &pos)
{
    VexaProject *project = workbench().project();
    const int row = currentClassRow(workbench());
    QMenu menu(QStringLiteral("Context menu"), workbench().dialogParent());
    auto add = [this, &menu](const char *name) {
        QAction *action = workbench().action(QLatin1String(name));
        if (action) {
            // The actions belong to the window and outlive this menu, so the hidden shortcut stays
            // set on them afterwards.
            action->setShortcutVisibleInContextMenu(false);
            menu.addAction(action);
        }
        return action;
    };
    add("actionClassAdd");
    // Without a valid row the name is empty and the menu still opens, so a class can be added to
    // an empty list.
    const QString name = row >= 0 ? project->classNames.at(row) : QString();
    QAction *rejectUnseen = workbench().action(QStringLiteral("actionRejectUnseen"));
    VexaClassifier *classifier = project ? project->classifier : nullptr;
    const int layer = views ? views->labelLayerShown : 0;
    // The slider is offered only where its effect can be seen: decisions or objects on show, and
    // rejection of unseen data switched on.
    if ((layer == decisionsLayer || layer == objectsLayer) && classifier && rejectUnseen && rejectUnseen->isChecked()) {
        const int c = classifier->classNames.indexOf(name);
        if (c >= 0) {
            auto *slider = new QSlider(Qt::Horizontal, &menu);
            slider->setSingleStep(1);
            if (classifier->rejectionLevelCount > 0 && size_t(c) < classifier->rejectionLevelIndex.size()) {
                // Positions are level indices starting at 0, so 20 levels give a range of 0 to 19.
                // Without levels for this class the slider is shown but disabled.
                slider->setRange(0, classifier->rejectionLevelCount - 1);
                slider->setValue(classifier->rejectionLevelIndex[size_t(c)]);
            } else {
                slider->setEnabled(false);
            }
            // Connected after the value is set, so opening the menu does not itself change the
            // rejection level.
            connect(slider, &QSlider::valueChanged, this, &VexaModelActions::classRejectIndChanged);
            auto *widgetAction = new QWidgetAction(&menu);
            widgetAction->setDefaultWidget(slider);
            menu.addAction(widgetAction);
        }
    }
    add("actionClassEditName");
    add("actionClassEditColor");
    add("actionClassRemove");
    add("actionMergeClassTo");
    const bool foreground = project && project->isForegroundClass(name);
    // The text names what a click will do, the opposite of the present state. It is set at each
    // opening because one action serves all classes.
    if (QAction *flip = add("actionClassForegroundFlip"))
        flip->setText(foreground ? QStringLiteral("Set class as background")
                                 : QStringLiteral("Set class as foreground"));
    const bool included = !project || project->isClassIncluded(name);
    if (QAction *exclude = add("actionClassExcludeFromTrainingFlip"))
        exclude->setText(included ? QStringLiteral("Exclude class from training")
                                  : QStringLiteral("Include class in training"));
    add("actionCopyClassTable");
    QWidget *dock = workbench().widget(QStringLiteral("Classes"));
    // The call returns only when the menu closes, so the menu and slider on this stack frame live
    // long enough. The position is relative to the dock; without one it is taken as a screen
    // position.
    menu.exec(dock ? dock->mapToGlobal(pos) : pos);
}

// Receives the slider position from showClassContextMenu() and applies it to the list's current
// class while the menu is still open.
void VexaModelActions::classRejectIndChanged(int ind)
{
    VexaProject *project = workbench().project();
    const int row = currentClassRow(workbench());
    if (row < 0 || !project->classifier)
        return;
    VexaClassifier *classifier = project->classifier;
    // The level is stored by the classifier's own index, so the project class is looked up by
    // name. A class the classifier was not trained on gives -1 and is left alone.
    const int c = classifier->classNames.indexOf(project->classNames.at(row));
    if (c < 0)
        return;
    classifier->setClassRejectionLevel(c, ind);
    // Cached decisions were made with the old level, so they are dropped before the labels are
    // asked for again; otherwise the view could show the old result.
    project->invalidateDecisionCache();
    if (views)
        views->currentImageLabelsChanged();
}
