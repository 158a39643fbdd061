#pragma once

#include <QColor>
#include <QLabel>

// A small colour swatch that opens a colour chooser when clicked. The alpha is kept apart from the colour so
// that it survives a colour chosen in a chooser that offers no alpha channel.
class VexaColorWell : public QLabel {
    Q_OBJECT

public:
    explicit VexaColorWell(QWidget *parent = nullptr);
    explicit VexaColorWell(QColor color, QWidget *parent = nullptr);

    bool showAlpha() const { return m_showAlpha; }
    void setShowAlpha(bool showAlpha) { m_showAlpha = showAlpha; }

signals:
    void colorChanged(VexaColorWell *ptr);

public slots:
    void selectColor();
    QColor color() const { return m_color; }
    void setColor(QColor color);
    void setAlpha(int alpha);
    int alpha() const { return m_alpha; }
    void setEditable(bool editable = true) { m_editable = editable; }
    bool editable() const { return m_editable; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QColor m_color = QColor(255, 0, 0);
    int m_alpha = 255;
    bool m_editable = true;
    bool m_showAlpha = false;
};
