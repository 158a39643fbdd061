/*
 * Turns one frame of spectra into raw predictions and one display byte per pixel. Both entry
 * points hand displayCodes a bands-first array: one transposes the caller's frame, the other
 * passes it as it is and empties it afterwards. displayCodes predicts through the device copies,
 * checks the result's shape, fills the caller's values buffer and derives the display codes from
 * that buffer.
 */
#include "models/VexaRegressor.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaComputeException.h"

#include <QDebug>

#include <cmath>
#include <cstring>
#include <stdexcept>

void VexaRegressor::displayCodes(const vx::Array &X, int P, const uint8_t *decisions, uint8_t *display, float *values,
                                 int targetClass, float lower, float upper, int variable)
{
    if (X.dims(1) != P)
        throw std::invalid_argument("regression frame " + X.dims().toString() + " for " + std::to_string(P) +
                                    " pixels");
    const vx::Array Yin = predict(X, true);
    const vx::Array Y = Yin.type() == vx::DType::f32 ? Yin : Yin.as(vx::DType::f32);
    const int64_t V = Y.dims(0);
    if (Y.dims(1) != P)
        throw vx::Exception("regression frame: predictions " + Y.dims().toString() + " for " + std::to_string(P) +
                            " pixels");
    // V is known only after the prediction. Both checks come before the copy, so a throw here
    // leaves values and display untouched.
    if (variable < 0 || variable >= V)
        throw std::invalid_argument("regression frame: variable " + std::to_string(variable) + " of predictions " +
                                    Y.dims().toString());
    std::memcpy(values, Y.constData<float>(), sizeof(float) * size_t(V) * size_t(P));
    const float scale = 253.0f / (upper - lower);
    const float shift = lower * 253.0f / (upper - lower);
    // Without a range to scale into, a value within the bounds takes the lowest code.
    const bool scalable = std::isfinite(scale) && std::isfinite(shift);
    for (int j = 0; j < P; ++j) {
        if (decisions[j] != targetClass) {
            display[j] = 0;
            continue;
        }
        const float v = values[size_t(j) * size_t(V) + size_t(variable)];
        if (v < lower) {
            display[j] = 1;
        } else if (v > upper) {
            display[j] = 254;
        } else if (decisions[j] == 255) {
            // The bounds were tested first, so a pixel decided 255 still gets 1 or 254 when its
            // value lies outside them.
            display[j] = 255;
        } else if (!scalable) {
            display[j] = 1;
        } else {
            // Maps lower to 1 and upper to 254: with bounds 0 and 10, scale is 25.3 and a value of
            // 5 gives ceil(127.5) = 128. A NaN value fails both bound tests, can arrive here and
            // then ends as 0.
            const float code = std::ceil(1.0f + scale * v - shift);
            // The cast of a NaN or out-of-range code would be undefined.
            display[j] = std::isnan(code) ? uint8_t(0) : uint8_t(std::fmin(std::fmax(code, 0.0f), 255.0f));
        }
    }
}

void VexaRegressor::applyToFrame(const vx::Array &frame, int P, const uint8_t *decisions, uint8_t *display,
                                 float *values, int targetClass, float lower, float upper, int variable)
{
    displayCodes(vx::transpose(frame), P, decisions, display, values, targetClass, lower, upper, variable);
}

void VexaRegressor::applyToFrameBandsFirst(vx::Array &frame, int P, const uint8_t *decisions, uint8_t *display,
                                           float *values, int targetClass, float lower, float upper, int variable)
{
    qDebug().noquote() << "apply reg 1 " << frame.dims(0) << frame.dims(1);
    displayCodes(frame, P, decisions, display, values, targetClass, lower, upper, variable);
    qDebug().noquote() << "apply reg 3 ";
    // Reached only when displayCodes returns; after an exception the caller still holds the frame.
    frame = vx::Array();
}
