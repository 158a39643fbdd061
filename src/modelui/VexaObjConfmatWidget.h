#pragma once

#include <QString>
#include <QWidget>

// The object confusion matrix: objects found against object labels, by class.
class VexaObjConfmatWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaObjConfmatWidget(QWidget *parent = nullptr);
    void setFontSize(int pointSize);
    int fontSize() const { return m_fontSize; }

signals:
    void displayMessage(QString message);
    void objConfmatHoverOverField(int trueClass, int decision, int x, int y);

private:
    int m_fontSize = 9;
};
