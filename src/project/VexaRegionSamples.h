#pragma once
// Mean spectra of segmented objects, straight from a cube's sample buffer: the regression samples of point
// annotations (a whole object, or its pixels near the point) and the mean spectrum of every object of an image.
// The label plane is the segmenter's (one object label per pixel, row after row, the cube's width x lines; 0 off
// the objects, objects 1 to objectCount). Failures set the project's lastErrorCode and lastErrorMessage.

#include <cstdint>

class VexaDataSet;
class VexaImage;
class VexaProject;
class VexaSpectralCube;

// Data row pointToRegion[objectToPoint[k]] of set becomes the mean spectrum of object k, for every object k owned
// by a point (objectToPoint[k] not -1); object areas come from the project's segmenter. The rows start zeroed.
// 0, -43201 (no kernel for the sample type) or -43202 (nor for the layout).
int extractRegionSamples(VexaProject *project, VexaDataSet *set, const int32_t *labels, int objectCount,
                         const int *objectToPoint, const int *pointToRegion, VexaSpectralCube *cube);

// As extractRegionSamples, but a region is the part of the point's object within the project's regRadius of the
// point (inclusive); regionPixels (zeroed by the caller) receives the pixel count of every region.
// 0, -43211 or -43212.
int extractObjectRegionSamples(VexaProject *project, VexaImage *image, VexaDataSet *set, const int32_t *labels,
                               int objectCount, const int *objectToPoint, const int *pointToRegion, int *regionPixels,
                               VexaSpectralCube *cube);

// Row k - 1 of spectra (objectCount x bands, zeroed by the caller) becomes the mean spectrum of object k.
// 0, -43221 or -43222.
int extractObjectSpectra(VexaProject *project, const int32_t *labels, int objectCount, float *spectra,
                         VexaSpectralCube *cube);
