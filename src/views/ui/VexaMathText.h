#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>

class QPainter;

// Renders the small subset of TeX the spectral-index formulas are written in: fractions, sub- and superscripts,
// square roots, \left( \right) pairs, \textcolor, \sf, Greek letters and the usual operators. Anything else is
// drawn as its plain text so that an unknown command stays visible rather than vanishing.
class VexaMathText {
public:
    struct Node;

    VexaMathText();
    ~VexaMathText();

    void setFontSize(double points);
    double fontSize() const { return m_fontSize; }
    void setFontColor(const QColor &color) { m_color = color; }
    QColor fontColor() const { return m_color; }

    // Parses text; text outside $...$ is plain, inside it is mathematics.
    void parse(const QString &text);
    QSizeF size(const QPaintDevice *device = nullptr) const;
    // Draws with the top-left corner of the formula's box at (x, y).
    void draw(QPainter &painter, double x, double y) const;

private:
    double m_fontSize = 12;
    QColor m_color = Qt::black;
    std::shared_ptr<Node> m_root;
};

// A label that shows one formula.
class VexaMathTextLabel : public QWidget {
    Q_OBJECT

public:
    explicit VexaMathTextLabel(QWidget *parent = nullptr);
    VexaMathText *getMathText() { return &m_math; }
    QString math() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setMath(const QString &text, bool doRepaint = true);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VexaMathText m_math;
    QString m_text;
};
