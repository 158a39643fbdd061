#pragma once
// One constraint on an entry of the normalised confusion matrix: a minimum rate for a correct decision, a
// maximum rate for an error. Operating points that violate an enabled constraint are not admissible.

#include <QObject>
#include <QString>

#include <cstdint>

class VexaROCConstrain : public QObject {
    Q_OBJECT
public:
    explicit VexaROCConstrain(QObject *parent = nullptr);

    void setEnabled(bool flag) { enabled = flag; }

    int32_t kind = 0;
    QString className;
    QString decisionName;
    float threshold = 0.0f;
    bool enabled = true;
};
