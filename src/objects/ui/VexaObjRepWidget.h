#pragma once

#include <QString>
#include <QWidget>

class QListWidget;
class VexaProject;

namespace Ui {
class VexaObjRepWidget;
}

// The object report panel ("Feature extraction"): where the objects of a report come from, which of their pixels
// are represented, and the representations measured for every object. It edits the project directly; the window
// hands it the current class, spectral feature and regression variable that new representations take.
//
// Panels of libraries below this one reach it by object name through its properties and invokable refill.
class VexaObjRepWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString currentClassName MEMBER currentClassName)
    Q_PROPERTY(QString currentFeatureName MEMBER currentFeatureName)
    Q_PROPERTY(QString currentRegVarName MEMBER currentRegVarName)

public:
    explicit VexaObjRepWidget(QWidget *parent = nullptr);
    ~VexaObjRepWidget() override;

    void setProject(VexaProject *project);
    // Shows the project's location, what is represented and representations; clears the three current names.
    Q_INVOKABLE void updateFromProject();
    QListWidget *representationList() const;
    int currentRepresentationRow() const;
    void takeRepresentation(int row);

    QString currentClassName;
    QString currentFeatureName;
    QString currentRegVarName;

signals:
    void displayMessage(QString message);
    void updateAppActions();

private slots:
    void on_comboRep_currentIndexChanged(QString arg1);
    void on_comboLocation_currentIndexChanged(int index);
    void on_comboWhat_currentIndexChanged(int index);

private:
    // Refills the what-is-represented choices of a location, the first one current, storing nothing meanwhile.
    void updateWhatItems(int location);
    void storeLocationAndWhat();
    // The reason a representation of that panel text is refused now, or an empty text when it may be added.
    QString refusal(const QString &text, int kind) const;

    Ui::VexaObjRepWidget *ui = nullptr;
    VexaProject *project = nullptr;
};
