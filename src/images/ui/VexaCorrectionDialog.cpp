#include "images/ui/VexaCorrectionDialog.h"

#include "images/VexaSpectralCube.h"
#include "views/ui/VexaImageWidget.h"

#include "ui_VexaCorrectionDialog.h"

#include <QApplication>
#include <QSignalBlocker>

VexaCorrectionDialog::VexaCorrectionDialog(QWidget *parent) : QDialog(parent), ui(new Ui::VexaCorrectionDialog)
{
    colorTable.resize(256);
    for (int i = 0; i < 255; ++i)
        colorTable[i] = qRgb(i, i, i);
    colorTable[255] = 0x00FFFFFF;
    // A caller that named the dialog keeps its name; the form would rename it.
    const QString name = objectName();
    ui->setupUi(this);
    if (!name.isEmpty())
        setObjectName(name);
    // The view scrolls its scroll area while zooming, so it is given the form's area, as the main view is.
    ui->imageWidget->scrollArea = ui->scrollArea;
}

VexaCorrectionDialog::~VexaCorrectionDialog()
{
    delete ui;
    delete cube;
}

void VexaCorrectionDialog::loadImage(const QString &path, const QString &extension)
{
    imagePath = path.endsWith(QLatin1String(".hdr")) ? path.left(path.size() - 4) : path;
    dataExtension = extension;
    delete cube;
    cube = new VexaSpectralCube();
    if (cube->loadEnvi(imagePath, QStringLiteral(".hdr"), dataExtension, false) != 0) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n %2")
                                .arg(imagePath, cube->loadLog));
        delete cube;
        cube = nullptr;
        return;
    }
    cube->colorTable = &colorTable;
    meanSpectrum = QVector<float>(cube->bands, 0.0f);
    if (band < 0 || band > cube->bands - 1)
        band = 0;
    {
        // The controls are set up first and the band is drawn once below.
        const QSignalBlocker blockBand(ui->edBand);
        const QSignalBlocker blockMax(ui->edMaxValue);
        ui->edBand->setMaximum(cube->bands - 1);
        ui->edBand->setValue(band);
        ui->edMaxValue->setValue(1000);
    }
    showBand(ui->edMaxValue->value());
    ui->imageWidget->setSelectionTool(SelectionRectangle);
    ui->imageWidget->selectionRect = QRect(10, 10, 20, 30);
    ui->imageWidget->update();
}

void VexaCorrectionDialog::showBand(double maximum)
{
    if (!cube)
        return;
    ui->imageWidget->setImage(cube->bandImage(band, 0.0f, float(maximum)));
}

void VexaCorrectionDialog::on_edBand_valueChanged(int value)
{
    band = value;
    showBand(ui->edMaxValue->value());
}

void VexaCorrectionDialog::on_edMaxValue_valueChanged(double value)
{
    showBand(value);
}

void VexaCorrectionDialog::accept()
{
    selection = ui->imageWidget->selectionRect;
    QApplication::restoreOverrideCursor();
    if (cube) {
        // The default rectangle, or one drawn past the edge, may reach outside a small scan: the mean is taken
        // over the part inside it, and an empty part leaves the spectrum at zero.
        const QRect inside = selection.normalized() & QRect(0, 0, cube->width, cube->lines);
        if (!inside.isEmpty())
            cube->meanSpectrum(inside.x(), inside.y(), inside.width(), inside.height(), meanSpectrum.data());
    }
    QDialog::accept();
}
