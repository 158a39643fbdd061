/*
 * Edits the object report settings of a project through combo boxes and a list. A choice in
 * comboRep is checked by refusal and, when accepted, becomes a project item with its parameters
 * and a new list row. Choices of location and of represented pixels are written straight into the
 * project. The project pointer doubles as a switch: while it is null the slots store nothing, and
 * the refilling methods set it aside for that purpose. The three current names are read at the
 * moment a representation is added, so they must be set before.
 */
#include "objects/ui/VexaObjRepWidget.h"

#include "objects/VexaObjRepItem.h"
#include "project/VexaProject.h"

#include "ui_VexaObjRepWidget.h"

#include <QListWidget>

namespace {

// A warning line of the log; outside texts (names from project files) are escaped first.
QString warning(const QString &text)
{
    return QStringLiteral("<font color=\"yellow\"><b>%1</b></font>").arg(text);
}

// Kinds travel as item data, but refusal compares the texts themselves, so rewording an entry
// means changing it there too. The prompt with -1 must stay in row 0, where the combo is reset.
const struct {
    const char *text;
    int kind;
} representationKinds[] = {
    {"Add representation", -1},
    {"Mean spectrum", 1},
    {"Standard deviation per band", 33},
    {"SNR per band", 34},
    {"Spectral feature histogram", 2},
    {"Spectral feature mean", 3},
    {"Foreground pixel count", 4},
    {"Class fraction", 5},
    {"Regression output", 20},
    {"Object count", 6},
    {"Object shape: Feret diameter", 30},
    {"Object shape moments", 31},
    {"Object shape circularity", 32},
};

// The kinds that may occur once, with the message that refuses a second one.
const struct {
    int kind;
    const char *message;
} singleKinds[] = {
    {6, "Object count already present"},
    {30, "Object Feret diameter already present"},
    {31, "Object shape moments already present"},
    {32, "Object shape circularity already present"},
};

} // namespace

VexaObjRepWidget::VexaObjRepWidget(QWidget *parent) : QWidget(parent), ui(new Ui::VexaObjRepWidget)
{
    // Also connects the on_... slots by name, so filling the combos below already runs them.
    ui->setupUi(this);
    // The window connects to the panel before it hands over a project: fill the choices with no project set.
    for (const auto &k : representationKinds)
        ui->comboRep->addItem(QString::fromLatin1(k.text), k.kind);
    ui->comboLocation->addItem(QStringLiteral("Computed by object segmentation"), 0);
    ui->comboLocation->addItem(QStringLiteral("Fixed by image regions"), 1);
    ui->comboLocation->addItem(QStringLiteral("Fixed by template regions"), 2);
    updateWhatItems(0);
}

VexaObjRepWidget::~VexaObjRepWidget()
{
    delete ui;
}

// Shows nothing by itself: the panel follows the new project once updateFromProject runs.
void VexaObjRepWidget::setProject(VexaProject *p)
{
    project = p;
}

QListWidget *VexaObjRepWidget::representationList() const
{
    return ui->listRep;
}

int VexaObjRepWidget::currentRepresentationRow() const
{
    return ui->listRep->currentRow();
}

void VexaObjRepWidget::takeRepresentation(int row)
{
    // takeItem passes ownership to the caller, hence the delete; a row out of range gives null,
    // which delete accepts. The project's own list is not touched here.
    delete ui->listRep->takeItem(row);
}

void VexaObjRepWidget::updateWhatItems(int location)
{
    // Clearing and adding items changes the current index and so runs the slot that stores.
    // Without the null pointer a refill would overwrite the project's saved choice.
    VexaProject *kept = project;
    project = nullptr;
    ui->comboWhat->clear();
    if (location == 0) {
        ui->comboWhat->addItem(QStringLiteral("Object pixels"), 1);
    } else if (location == 1 || location == 2) {
        // The data values, not the rows, are what the project stores. Row 0 carries 3 here, so
        // moving from location 0 to 1 stores 3.
        ui->comboWhat->addItem(QStringLiteral("All pixels inside a region"), 3);
        ui->comboWhat->addItem(QStringLiteral("All foreground pixels inside a region"), 0);
        ui->comboWhat->addItem(QStringLiteral("All object pixels inside a region"), 1);
        ui->comboWhat->addItem(QStringLiteral("Pixels of objects with centroids inside a region"), 2);
    }
    if (ui->comboWhat->count() > 0)
        ui->comboWhat->setCurrentIndex(0);
    // Puts back what was found, which is null when updateFromProject is the caller.
    project = kept;
}

void VexaObjRepWidget::storeLocationAndWhat()
{
    if (!project)
        return;
    project->objRepLocation = ui->comboLocation->currentData().toInt();
    project->objRepWhat = ui->comboWhat->currentData().toInt();
}

void VexaObjRepWidget::updateFromProject()
{
    if (!project)
        return;
    VexaProject *p = project;
    project = nullptr;
    if (p->objRepLocation >= 0 && p->objRepLocation <= 2)
        ui->comboLocation->setCurrentIndex(ui->comboLocation->findData(p->objRepLocation));
    // Called directly because the slot runs only if the index really changed. It has to precede
    // findData, since the choices depend on the location.
    updateWhatItems(ui->comboLocation->currentData().toInt());
    const int what = ui->comboWhat->findData(p->objRepWhat);
    // A stored value not offered for this location leaves the first choice showing, and the
    // project keeps its value.
    if (what >= 0)
        ui->comboWhat->setCurrentIndex(what);
    ui->listRep->clear();
    ui->listRep->addItems(p->objRepNames);
    ui->comboRep->setCurrentIndex(0);
    currentFeatureName.clear();
    currentClassName.clear();
    currentRegVarName.clear();
    project = p;
}

void VexaObjRepWidget::on_comboLocation_currentIndexChanged(int)
{
    updateWhatItems(ui->comboLocation->currentData().toInt());
    storeLocationAndWhat();
}

void VexaObjRepWidget::on_comboWhat_currentIndexChanged(int)
{
    storeLocationAndWhat();
}

QString VexaObjRepWidget::refusal(const QString &text, int kind) const
{
    if (text == QLatin1String("Regression output") && currentRegVarName.isEmpty())
        return QStringLiteral("No regression variable selected");
    const bool feature =
        text == QLatin1String("Spectral feature mean") || text == QLatin1String("Spectral feature histogram");
    if (feature && currentFeatureName.isEmpty())
        return QStringLiteral("No spectral feature selected.");
    // The suffix picks the kind, 3 for the mean and 2 for the histogram, so one feature may have
    // both but neither twice.
    if (feature && project->objRepUsesSpectralFeature(currentFeatureName, text.endsWith(QLatin1String("mean")) ? 3 : 2))
        return QStringLiteral("%1 for '%2' is already defined").arg(text, currentFeatureName.toHtmlEscaped());
    if (text == QLatin1String("Class fraction") && !project->isForegroundClass(currentClassName))
        return QStringLiteral("Class '%1' is not set as foreground").arg(currentClassName.toHtmlEscaped());
    // Comparing with the bare text works because these kinds are stored without a name in
    // brackets.
    for (const auto &single : singleKinds)
        if (single.kind == kind && project->objRepNames.contains(text))
            return QString::fromLatin1(single.message);
    return QString();
}

void VexaObjRepWidget::on_comboRep_currentIndexChanged(QString text)
{
    const int kind = ui->comboRep->currentData().toInt();
    if (!project || kind < 0)
        return;
    const QString refused = refusal(text, kind);
    if (!refused.isEmpty()) {
        emit displayMessage(warning(refused));
    } else {
        QString name = text;
        if (kind == 2 || kind == 3)
            name += QStringLiteral(" (%1)").arg(currentFeatureName);
        else if (kind == 20)
            name += QStringLiteral(" (%1)").arg(currentRegVarName);
        else if (kind == 5)
            name += QStringLiteral(" (%1)").arg(currentClassName);
        VexaObjRepItem *item = project->addObjRep(kind, name);
        // The run of the report looks the parameters up by these same keys.
        if (kind == 2 || kind == 3)
            item->setParameter(QStringLiteral("specFeatName"), currentFeatureName);
        if (kind == 2)
            item->setParameter(QStringLiteral("binCount"), 20);
        if (kind == 5)
            item->setParameter(QStringLiteral("className"), currentClassName);
        if (kind == 20)
            item->setParameter(QStringLiteral("regVarName"), currentRegVarName);
        ui->listRep->addItem(name);
        emit updateAppActions();
    }
    // Back to the prompt, so that the same entry can be chosen again; the nested call ends early
    // on kind -1.
    ui->comboRep->setCurrentIndex(0);
}
