#pragma once

#include "objects/VexaSegmenter.h"
#include <QString>
#include <QWidget>

// The object settings panel: the segmenter's settings for images and the live stream.
class VexaObjectWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaObjectWidget(QWidget *parent = nullptr);
    // While set, every settings change also asks for the objects again; the window clears it while it builds itself
    // and while a live acquisition runs.
    bool updateOnChange = true;

signals:
    void minObjectSizeChanged(int size);
    void updateObjects();
    void updateDisplayObjectList(bool display);
    void objectOutputChanged(VexaObjOutput output);
};
