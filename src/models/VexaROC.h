#pragma once
// The operating points of a classifier: a fixed set of weight vectors by which the soft outputs are multiplied
// before the arg-max, with the confusion matrix each gives on the training samples. Costs and constraints pick
// the current point, so the user changes the decision rule without retraining.

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QRect;
class VexaAFDataSet;
class VexaROCConstrain;

class VexaROC : public QObject {
    Q_OBJECT
public:
    explicit VexaROC(QObject *parent = nullptr);
    ~VexaROC() override;

    // Class names and count from the soft-output set, count random weight vectors (randu x 1000, default engine,
    // seeded by the caller), unit costs and zero counts.
    void initOperatingPoints(const VexaAFDataSet &outputs, int count);
    // Counts, for every point, the (true class, decision) pairs of the set's soft outputs and labels.
    void countConfusions(const VexaAFDataSet &outputs);
    void normalizeConfusions();

    void applyConstraints();
    void chooseBestOperatingPoint();
    void nextOperatingPoint();
    void previousOperatingPoint();
    // The C weights / C x C counts of the current point; null when no point is current.
    const float *currentWeights() const;
    const float *currentConfmat() const;
    // A new object (owned by the caller) holding only the current point; null when no point is current.
    VexaROC *copyCurrentOperatingPoint() const;

    float cost(int t, int d) const;
    void setClassDecEntryCost(int t, int d, float value);
    void setClassCostOffset(int t, float value);
    float classCostOffset(int t) const;
    void resetCosts();

    static QString constraintKey(const QString &className, const QString &decisionName);
    void setConstraint(const QString &className, const QString &decisionName, float value);
    void removeConstraint(const QString &className, const QString &decisionName);
    void removeAllConstraints();
    bool hasConstraint(const QString &className, const QString &decisionName) const;
    bool hasConstraintKey(const QString &key) const;
    VexaROCConstrain *constraintFor(const QString &className, const QString &decisionName) const;
    VexaROCConstrain *constraint(const QString &key) const;
    float constraintValue(const QString &className, const QString &decisionName) const; // -1 when none
    float constraintValueByKey(const QString &key) const;
    void setConstraintsEnabled(bool flag);
    void moveConstraintsTo(VexaROC *target);

    // Intersection over union of a labelled region (x, y, width, height: columns x .. x + width - 1) and a detected
    // object's inclusive box; never above 1.
    static float boxIntersectionOverUnion(const QRect &region, int top, int bottom, int left, int right);

    std::vector<float> costs; // C x C, entry (t, d) at t + d * C
    int32_t operatingPointCount = 0;
    int32_t admissibleCount = 0;
    int32_t classCount = 0;
    int32_t current = -1;
    QStringList classNames;
    QMap<QString, VexaROCConstrain *> constraints; // owned
    std::vector<float> weights;                    // N x C, point k at k * C
    std::vector<float> confusions;                 // N x C x C, point k at k * C * C, entry (t, d) at t + d * C
    std::vector<float> normalizedConfusions;       // same layout
    std::vector<uint8_t> excluded;                 // N flags; empty until constraints were applied

signals:
    void displayMessage(QString text);
};
