#pragma once
// A regressor of the project's two variables that any linear model gives back exactly, for scenes of four bands
// whose every pixel's spectrum is b * 1000 + t (writeEnviScene's scenes): a training set on that line teaches
// sugar = band 0 and acid = band 3 / 2.

#include "data/VexaDataSet.h"
#include "models/VexaRegressor.h"
#include "project/VexaProject.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Installs the trained regressor in the project; empty, or why the training failed.
inline QString vexaGiveLinearRegressor(VexaProject *p)
{
    const int bands = 4;
    p->regVarNames = QStringList{"sugar", "acid"};
    auto *set = new VexaDataSet(false, 8, bands, 2, p);
    for (int j = 0; j < 8; ++j) {
        for (int b = 0; b < bands; ++b)
            set->data[j * bands + b] = float(b * 1000 + 3 * j);
        set->targets[j * 2] = float(3 * j);
        set->targets[j * 2 + 1] = float(3000 + 3 * j) / 2;
        set->objectNames << QStringLiteral("s%1").arg(j);
    }
    p->regressor = new VexaRegressor();
    p->regressor->setRegVarList(p->regVarNames);
    p->regressor->setTrainingSet(set);
    const int32_t allBands[bands] = {0, 1, 2, 3};
    if (p->regressor->setBandSelection(bands, allBands) != 0)
        return QStringLiteral("band selection refused");
    return p->regressor->train(0, 1) == 0 ? QString() : p->regressor->lastMessage;
}
