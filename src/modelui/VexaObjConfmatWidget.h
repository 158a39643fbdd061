#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

// How well object detection finds the labelled regions: regions of each ground-truth class (rows) matched to
// objects of each decided class (columns), with found / not-found / total per class, matched / not-matched /
// total per decision and the overall figures in the corner. It only shows and describes counts; the object
// confusion run computes them. The counts of n classes are n * (n + 6) + 6 ints: row r at r * (n + 3) (n matrix
// cells, found, not found, total), then from B = n * (n + 3) three rows of n + 2 (per decision, then the objects
// and regions figures of all classes): matched, not matched, total.
class VexaObjConfmatWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaObjConfmatWidget(QWidget *parent = nullptr);

    static int countSize(int classCount) { return classCount * (classCount + 6) + 6; }

    void setObjConfmat(int classCount, const int *counts, const QStringList &classNames, int imageCount);
    void clear();
    void setDark(bool dark);
    void setFontSize(int pointSize);
    QSize imageSize() const { return minimumSize(); }
    QString hoverText() const;
    QString confmatText() const;

    int fontSize() const { return m_fontSize; }
    int cellSize() const { return m_cell; }
    int classCount() const { return m_n; }
    int imageCount() const { return m_imageCount; }
    bool hasData() const { return m_n > 0 && !m_counts.empty(); }

signals:
    void objConfmatHoverOverField(int fieldInd, int count, int classInd, int decInd);
    void displayMessage(QString str);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    enum class Hover { None, Cell, RegionSummary, DecisionSummary, Corner };
    void applyMinimumSize();
    int at(int index) const { return m_counts[size_t(index)]; }

    int m_n = 0;
    std::vector<int> m_counts;
    QStringList m_classNames;
    int m_imageCount = 0;
    int m_fontSize = 9;
    QFont m_font;
    int m_cell = 0;
    Hover m_hover = Hover::None;
    int m_hoverRow = -1;
    int m_hoverColumn = -1;
    int m_hoverSummaryColumn = -1;
    int m_hoverSummaryRow = -1;
    int m_hoverCornerCell = -1;
    bool m_hoverRegionsSide = false;
    QColor m_textColor;
    QColor m_backgroundColor;
};
