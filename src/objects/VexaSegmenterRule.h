#pragma once
// One decision rule of the segmenter: the object gets `decisionName` when the rule fires. Kinds: 0 disabled,
// 1 "size of" (pixels of the decision > intThreshold), 2 "fraction of" (their fraction > realThreshold),
// 3 "regression output" (mean output > realThreshold). `enabled` only matters for the second rule.

#include <QString>
#include <cstdint>

struct VexaSegmenterRule {
    enum Kind : int32_t { Disabled = 0, SizeOf = 1, FractionOf = 2, RegressionOutput = 3 };

    bool enabled = false;
    QString decisionName;
    int32_t kind = Disabled;
    int32_t intThreshold = 0;
    float realThreshold = 0.0f;
};
