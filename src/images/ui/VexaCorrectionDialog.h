#pragma once
// Marks the white-reference target in a scan: one band of an ENVI scan is shown with a chosen display maximum,
// the user drags a rectangle over the target, and OK computes the mean spectrum of that rectangle, which the
// caller then writes as the white reference.

#include <QDialog>
#include <QRect>
#include <QRgb>
#include <QString>
#include <QVector>

class VexaSpectralCube;

namespace Ui {
class VexaCorrectionDialog;
}

class VexaCorrectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit VexaCorrectionDialog(QWidget *parent = nullptr);
    ~VexaCorrectionDialog() override;

    // Loads the scan of a header path (".hdr" optional) with the data file of that name and extension, and
    // shows its current band; failure leaves the dialog empty with a red message.
    void loadImage(const QString &path, const QString &extension);

    QString imagePath;
    QString dataExtension;
    VexaSpectralCube *cube = nullptr; // owned
    QVector<QRgb> colorTable;
    int band = 0;
    QRect selection;             // the rectangle accepted, as marked (read after an accepted run)
    QVector<float> meanSpectrum; // of selection, within the scan

signals:
    void displayMessage(QString message);

public slots:
    void on_edBand_valueChanged(int value);
    void on_edMaxValue_valueChanged(double value);
    void accept() override;

private:
    void showBand(double maximum);

    Ui::VexaCorrectionDialog *ui;
};
