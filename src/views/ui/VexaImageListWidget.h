#pragma once

#include <QString>
#include <QWidget>

class QListWidget;

// The image list panel: the project's images above one pseudo row for the live acquisition and the scan held in
// memory. The window reads both lists by object name.
class VexaImageListWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaImageListWidget(QWidget *parent = nullptr);
    QListWidget *imageList() const { return m_imageList; }
    QListWidget *acquisitionList() const { return m_acquisitionList; }

public slots:
    void setAcquisitionItemSelected();

private:
    QListWidget *m_imageList = nullptr;
    QListWidget *m_acquisitionList = nullptr;
};
