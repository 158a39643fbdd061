#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "models/VexaROC.h"

// One confusion matrix of a classifier: true classes as rows, decisions as columns, coloured by rate, with the
// class errors (or true sample counts), the precisions (or decision counts) and the mean error (or total).
// Bound to the classifier's operating points it is also their editor: the wheel changes costs, Ctrl and the
// wheel move constraint thresholds, a double click adds or removes a constraint and a click on a marker
// switches it; a change that leaves no admissible operating point is undone with a beep.
class VexaConfmatWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaConfmatWidget(QWidget *parent = nullptr);

    // values: classCount x decisionCount, the entry of true class r and decision c at c * classCount + r, in the
    // order of classNames; displayNames give the order in which the classes are shown.
    void setConfmat(int classCount, int decisionCount, const float *values, const QStringList &classNames,
                    const QStringList &displayNames);
    // classCount x decisionCount costs in the layout of the counts; after setConfmat.
    void setCosts(const float *costs);
    // Not owned; makes the panel editable for the rest of its life.
    void setROC(VexaROC *roc);
    void setShowNormalized(bool on);
    void setDark(bool dark);
    void setFontSize(int pointSize);
    void clear();

    bool hasData() const { return m_n > 0 && m_m > 0; }
    QString currentClassName() const;
    QString currentDecisionName() const;
    QString confmatText() const;
    QSize imageSize() const { return minimumSize(); }

    int fontSize() const { return m_fontSize; }
    int cellSize() const { return m_cell; }
    bool showNormalized() const { return m_showNormalized; }
    bool isReadOnly() const { return m_readOnly; }
    VexaROC *roc() const { return m_roc; }
    int classCount() const { return m_n; }
    int decisionCount() const { return m_m; }
    float meanClassError() const { return m_meanClassError; }
    int totalSampleCount() const { return m_total; }
    // The data index (order of the class names) of a shown row or column; -1 when nothing is shown there.
    int dataIndex(int displayPosition) const;
    float cost(int classIndex, int decisionIndex) const;

    // What the pointer is over: a matrix cell, a class-error cell, a decision-total cell (both flags for the
    // corner), with the row and column in display order.
    bool cellHovered() const { return m_hoverCell; }
    bool classErrorHovered() const { return m_hoverClassError; }
    bool decisionTotalHovered() const { return m_hoverDecisionTotal; }
    int hoveredRow() const { return m_hoverRow; }
    int hoveredColumn() const { return m_hoverColumn; }
    // The errors view selects samples through the hover state without the pointer.
    void setHoverState(bool cell, bool classError, bool decisionTotal, int row, int column);

    // Highlights the hovered element and reports moves (the "Current image" page).
    bool highlightEnabled = false;
    // The refusal of a change is heard, not shown; tests listen here.
    std::function<void()> beep;

signals:
    void costUpdated(int classInd, int decInd, float val);
    void curopUpdated(VexaROC *pROC);
    void opPointUpdated();
    void highlightSamples();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void recompute();
    void applyMinimumSize();
    // Data indices of the hovered cell; false when it is not a shown cell of the matrix.
    bool hoveredCell(int *classIndex, int *decisionIndex) const;
    float rate(int classIndex, int decisionIndex) const { return m_rates[size_t(decisionIndex) * m_n + classIndex]; }
    float count(int classIndex, int decisionIndex) const { return m_counts[size_t(decisionIndex) * m_n + classIndex]; }
    float classError(int classIndex) const;
    float precision(int decisionIndex) const;
    // Applies the constraints and chooses the best operating point; when none is admissible the change is
    // undone and the choice made again. False when it was refused.
    bool reselect(const std::function<void()> &undo);
    bool editable() const { return !m_readOnly && m_roc && hasData(); }

    int m_n = 0;
    int m_m = 0;
    std::vector<float> m_counts;
    std::vector<float> m_rates;
    std::vector<float> m_trueCounts;
    std::vector<float> m_decisionCounts;
    std::vector<float> m_costs;
    int m_total = 0;
    float m_meanClassError = 0.0f;
    QStringList m_classNames;
    QStringList m_displayNames;
    std::vector<int> m_map;
    VexaROC *m_roc = nullptr;
    bool m_readOnly = true;
    bool m_showNormalized = true;
    int m_fontSize = 9;
    QFont m_font;
    QFont m_smallFont;
    int m_cell = 0;
    bool m_hoverCell = false;
    bool m_hoverClassError = false;
    bool m_hoverDecisionTotal = false;
    int m_hoverRow = -1;
    int m_hoverColumn = -1;
    QColor m_textColor;
    QColor m_backgroundColor;
};
