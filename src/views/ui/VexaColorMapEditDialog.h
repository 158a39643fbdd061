#pragma once

#include <QDialog>
#include <QString>

class VexaColorMap;
class VexaColorMapEditWidget;

namespace Ui {
class VexaColorMapEditDialog;
}

// The non-modal dialog in which a colour map is named and its stops edited on the colour bar and in explicit
// index and position fields; the window mirrors its stop selection into the panels that show the same map.
class VexaColorMapEditDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaColorMapEditDialog(QWidget *parent = nullptr);
    ~VexaColorMapEditDialog() override;

    QString name() const;
    // The name the map had when the dialog opened; a duplicate opens under a new name but refers to its origin.
    QString originalName(bool useOverride) const;
    VexaColorMap *colorMap() const;
    void setRange(int first, int last);
    VexaColorMapEditWidget *colorMapEdit() const;

signals:
    void colorMapIndexChanged(int index);
    void colorMapReplaceIndexChanged(int index);
    void colorMapChanged();

public slots:
    void setName(QString name);
    void setOriginalNameOverride(QString name);
    void setColorMap(VexaColorMap *colorMap);
    void setCurrentIndex(int index);
    void setReplaceIndex(int index);

private:
    void updateControls();

    Ui::VexaColorMapEditDialog *ui;
    QString m_originalName;
    QString m_originalNameOverride;
};
