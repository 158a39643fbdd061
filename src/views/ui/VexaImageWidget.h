#pragma once

#include <QList>
#include <QRect>
#include <QRgb>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QScrollArea;
class QImage;

// The image view: the current image with its label, decision and object layers, shown inside the central dock's
// scroll area, which it scrolls while zooming. It reports strokes and positions; the window routes them.
class VexaImageWidget : public QWidget {
    Q_OBJECT

public:
    VexaImageWidget(QScrollArea *area, QWidget *parent = nullptr);
    QList<QRect> sessionRegions;
    int brushSize = 1;
    int maskBrushSize = 1;
    int labelLayerShown = 0;
    int alpha() const { return m_alpha; }
    int currentClass() const { return m_currentClass; }
    bool showSaturatedAsPattern() const { return m_saturatedAsPattern; }

signals:
    void positionChanged(int x, int y, int band, QString text);
    void bandUpdateRequested(int delta);
    void labelStrokeFinished(QString className);
    void addLabelImageToUndoList(QImage &labelImage);
    void viewSpectralCube();
    void labelCTableUpdated(QVector<QRgb> &colorTable);
    void annotationPointPositionUpdated(int index, int x, int y);
    void objLabUpdated(int count, int *labels, QStringList *names, QStringList *classNames);
    void displayMessage(QString message);
    void currentAnnPointEditRequested();
    void sepLabelStrokeFinished();
    void maskStrokeStarting();
    void maskStrokeFinished();

public slots:
    void setAlpha(int alpha);
    void selectClass(int classIndex);
    void setShowSaturatedAsPattern(bool pattern);

private:
    QScrollArea *m_area = nullptr;
    int m_alpha = 255;
    int m_currentClass = 0;
    bool m_saturatedAsPattern = true;
};
