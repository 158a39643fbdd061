#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QListWidget;

namespace Ui {
class VexaImageListWidget;
}

// The content of the "Images" dock: the project's images, and above them a one-row list with the pseudo item
// through which the user goes back from the images to the camera's live view or to a scan held in memory. The
// two lists never hold a selection at the same time.
class VexaImageListWidget : public QWidget {
    Q_OBJECT

public:
    // Kind of the pseudo item.
    enum PseudoItem : int {
        LiveBelt = 17,
        LiveWaterfall = 18,
        ScanInMemory = 20,
        LiveView = 24,
    };
    // Marks the pseudo item for the item delegate.
    static constexpr int PseudoItemRole = Qt::UserRole + 10;

    explicit VexaImageListWidget(QWidget *parent = nullptr);
    ~VexaImageListWidget() override;

    QListWidget *imageList() const { return m_imageList; }
    QListWidget *acquisitionList() const { return m_acquisitionList; }

    bool isLiveAcquisitionSelected() const;
    bool isScanInMemorySelected() const;

    int pseudoItem = LiveBelt;
    // Bit 0 for row 0 of the pseudo list; bits 1 and 2 would be rows the form does not make.
    uint8_t pseudoRowsVisible = 0;

public slots:
    void setAcquisitionItemVisible(bool visible);
    void setAcquisitionItemEnabled(bool enabled);
    void setAcquisitionItem(int item);
    void setAcquisitionItemSelected();
    void updateList();

private:
    std::unique_ptr<Ui::VexaImageListWidget> ui;
    QListWidget *m_imageList = nullptr;
    QListWidget *m_acquisitionList = nullptr;
};
