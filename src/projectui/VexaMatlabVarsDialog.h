#pragma once
// Asks which variable of a MAT file is the spectral cube and which one holds its wavelengths. Only what the file
// says about its variables is read (names, classes, dimensions), never their data, and the file is closed again
// before the dialog shows.

#include <QDialog>
#include <QList>
#include <QStringList>

namespace Ui {
class VexaMatlabVarsDialog;
}

class VexaMatlabVarsDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaMatlabVarsDialog(const QString &fileName, QWidget *parent = nullptr);
    ~VexaMatlabVarsDialog() override;

    QString cubeVariable() const;
    // Empty when the chosen cube has no vector of its band count.
    QString wavelengthVariable() const;

    QString fileName;
    QStringList variableNames;
    QList<int> cubeBandCounts; // the third dimension of a variable of exactly three, else 0
    QList<int> vectorLengths;  // the longer side of a two-dimensional double or single variable, else 0

signals:
    // Sent through the event loop: the constructor reads the file before anyone can be connected.
    void displayMessage(QString message);

public slots:
    void updateWavelengthCombo(int cubeInd);

private:
    void loadVariables();
    void report(const QString &message);

    Ui::VexaMatlabVarsDialog *ui;
};
